// tst_announcements.cpp: what the windows tell a screen reader by themselves: the notifications
// the total and the stop notice show, and the roles and words of the two other windows. What Orca
// makes of them is e2e_orca's; offscreen Qt sends no accessibility event, so the state is read.
#include "support/gamewindows.h"

#include "accessibility/accessibility.h"
#include "rules/shape.h"

#include <QAccessible>

namespace {

const accessibility::Announcement* announcementOf(const TLabel* label)
{
    return label->findChild<accessibility::Announcement*>(QString(), Qt::FindDirectChildrenOnly);
}

// What a screen reader finds of a label's notification: empty while it does not show.
QString shown(const TLabel* label)
{
    const accessibility::Announcement* announcement = announcementOf(label);
    if (!announcement)
        return "(not announced)";
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(const_cast<accessibility::Announcement*>(announcement));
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

    // The About window an alert (Orca reads all its labels as it opens), the finished shape a
    // dialog whose description, like its picture's, is the cross in words; the main window as it was.
    void windowRoles()
    {
        const QString shape = QString::fromStdString(rules::describeSolvedCross());
        QVERIFY(!shape.isEmpty());
        QCOMPARE(QAccessible::queryAccessibleInterface(Vorlane)->role(), QAccessible::Window);
        QCOMPARE(QAccessible::queryAccessibleInterface(Apropo)->role(), QAccessible::AlertMessage);
        QCOMPARE(QAccessible::queryAccessibleInterface(Apropo)->text(QAccessible::Name), QString("A propos."));
        const QAccessibleInterface* window = QAccessible::queryAccessibleInterface(pourgagne);
        QCOMPARE(window->role(), QAccessible::Dialog);
        QCOMPARE(window->text(QAccessible::Description), shape);
        QCOMPARE(QAccessible::queryAccessibleInterface(pourgagne->ui().Image1)->text(QAccessible::Description), shape);
    }
};

VORLANE_TEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
