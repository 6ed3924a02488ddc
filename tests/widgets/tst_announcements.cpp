// tst_announcements.cpp: what the windows tell a screen reader by themselves: the notifications
// the total and the stop notice show, and the roles and words of the two other windows. What Orca
// makes of them is e2e_orca's; offscreen Qt sends no accessibility event, so the state is read.
#include "support/gamewindows.h"

#include "platform/accessibility.h"
#include "rules/shape.h"

#include <QAccessible>

namespace {

const platform::Announcement* announcementOf(const TLabel* label)
{
    return label->findChild<platform::Announcement*>(QString(), Qt::FindDirectChildrenOnly);
}

// What a screen reader finds of a label's notification: empty while it does not show.
QString shown(const TLabel* label)
{
    const platform::Announcement* announcement = announcementOf(label);
    if (!announcement)
        return "(not announced)";
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<platform::Announcement*>(announcement));
    if (!iface || iface->role() != QAccessible::Notification)
        return "(no notification)";
    return iface->state().invisible ? QString() : iface->text(QAccessible::Name);
}

} // namespace

class TestAnnouncements : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    const TLabel* total = nullptr;
    const TLabel* notice = nullptr;

private slots:
    void initTestCase()
    {
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
        total = Vorlane->ui().Label1;
        notice = Vorlane->ui().Label5;
    }

    void cleanupTestCase() { game.reset(); }
    void cleanup() { Vorlane->Redemarrer1Click(); }

    // Its text set as it was built, and the window shown: no news. The other labels are not announced.
    void nothingAtStart()
    {
        QCOMPARE(shown(total), QString());
        QCOMPARE(shown(notice), QString());
        QCOMPARE(shown(Vorlane->ui().Label2), QString("(not announced)"));
    }

    void evaluationTellsTheTotalWithItsCaption()
    {
        Vorlane->Panel2Click(nullptr);
        QCOMPARE(shown(total), QString("Total actuel : 1"));
        Vorlane->Panel3Click(nullptr);
        QCOMPARE(shown(total), QString("Total actuel : 2"));
    }

    void stopNoticeWhileItShows()
    {
        Vorlane->arretmusiqueClick();
        QCOMPARE(shown(notice), QString("La musique va s'arrêter"));
        Vorlane->Redemarrer1Click();
        QCOMPARE(shown(notice), QString());
    }

    // Nothing new while the window is hidden, nor when it shows again.
    void nothingFromAHiddenWindow()
    {
        Vorlane->Panel2Click(nullptr);
        Vorlane->hide();
        Vorlane->Panel3Click(nullptr);
        Vorlane->arretmusiqueClick();
        QVERIFY(GameWindows::showMain());
        QCOMPARE(shown(total), QString("Total actuel : 1"));
        QCOMPARE(shown(notice), QString());
    }

    // The About window an alert whose labels tell all its texts, and from Qt 6.8 on its
    // description too (Orca 43 reads the labels as it opens, Orca 48 the description); the finished shape a dialog with
    // the cross in words as a label of its own, once, and as its picture's description; the main
    // window as it was.
    void windowRoles()
    {
        const QString shape = QString::fromStdString(rules::describeSolvedCross());
        QVERIFY(!shape.isEmpty());
        QCOMPARE(QAccessible::queryAccessibleInterface(Vorlane)->role(), QAccessible::Window);
        QAccessibleInterface* about = QAccessible::queryAccessibleInterface(Apropo);
        QCOMPARE(about->role(), QAccessible::AlertMessage);
        QCOMPARE(about->text(QAccessible::Name), QString("A propos."));
        QCOMPARE(about->text(QAccessible::Description),
                 platform::alertText("Freeware Tornafel Version 1.00 mailto:vorlane@example.org Un petit jeu de cartes en croix."));

        QAccessibleInterface* window = QAccessible::queryAccessibleInterface(pourgagne);
        QCOMPARE(window->role(), QAccessible::Dialog);
        QCOMPARE(window->text(QAccessible::Description), QString());
        QStringList labels;
        for (int i = 0; i < window->childCount(); ++i) {
            QAccessibleInterface* child = window->child(i);
            QVERIFY(child);
            QCOMPARE(window->indexOfChild(child), i);
            QCOMPARE(child->parent()->object(), pourgagne);
            if (child->role() == QAccessible::StaticText)
                labels << child->text(QAccessible::Name);
        }
        QCOMPARE(labels, QStringList{shape});
        QCOMPARE(QAccessible::queryAccessibleInterface(pourgagne->ui().Image1)->text(QAccessible::Description), shape);
    }
};

QTEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
