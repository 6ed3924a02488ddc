// tst_announcements.cpp: what the windows tell a screen reader by themselves: the notifications
// the total and the stop notice show (Qt's announcements from Qt 6.8 on), and the roles and words
// of the two other windows. What Orca makes of them is e2e_orca's.
#include "support/gamewindows.h"
#include "support/spoken.h"

#include "accessibility/accessibility.h"
#include "rules/shape.h"

#include <QAccessible>

class TestAnnouncements : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    const TLabel* total = nullptr;
    const TLabel* notice = nullptr;

private slots:
    void initTestCase()
    {
        listenToAnnouncements();
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
        total = Vorlane->ui().Label1;
        notice = Vorlane->ui().Label5;
    }

    void cleanupTestCase()
    {
        game.reset();
        QAccessible::installUpdateHandler(nullptr);
    }
    void cleanup()
    {
        Vorlane->Redemarrer1Click();
        spoken(total);
        spoken(notice);
    }

    // Its text set as it was built, and the window shown: no news. The other labels are not announced.
    void nothingAtStart()
    {
        QCOMPARE(spoken(total), QStringList());
        QCOMPARE(spoken(notice), QStringList());
        QVERIFY(!Vorlane->ui().Label2->findChild<accessibility::Announcement*>());
    }

#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Told for the widget with the focus: Orca 48 drops a second announcement from a program
    // within 100 ms unless it comes from there.
    void announcedForTheFocus()
    {
        Vorlane->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(Vorlane));
        Vorlane->ui().arretmusique->setFocus();
        VORLANE_TRY_COMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        announcedBesideTheFocus.clear();
        Vorlane->Panel2Click(nullptr);
        Vorlane->arretmusiqueClick();
        QCOMPARE(spoken(total), QStringList{"Total actuel : 1"});
        QCOMPARE(spoken(notice), QStringList{"La musique va s'arrêter"});
        QCOMPARE(announcedBesideTheFocus, QStringList());
    }
#endif

    void evaluationTellsTheTotalWithItsCaption()
    {
        Vorlane->Panel2Click(nullptr);
        QCOMPARE(spoken(total), QStringList{"Total actuel : 1"});
        Vorlane->Panel3Click(nullptr);
        QCOMPARE(spoken(total), QStringList{"Total actuel : 2"});
    }

    void stopNoticeWhileItShows()
    {
        Vorlane->arretmusiqueClick();
        QCOMPARE(spoken(notice), QStringList{"La musique va s'arrêter"});
        Vorlane->Redemarrer1Click();
        QCOMPARE(spoken(notice), QStringList());
    }

    // Nothing new while the window is hidden, nor when it shows again.
    void nothingFromAHiddenWindow()
    {
        Vorlane->Panel2Click(nullptr);
        Vorlane->hide();
        Vorlane->Panel3Click(nullptr);
        Vorlane->arretmusiqueClick();
        QVERIFY(GameWindows::showMain());
        QCOMPARE(spoken(total), QStringList{"Total actuel : 1"});
        QCOMPARE(spoken(notice), QStringList());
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
                 accessibility::alertText("Freeware Tornafel Version 1.00 mailto:vorlane@example.org Un petit jeu de cartes en croix."));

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

VORLANE_TEST_MAIN(TestAnnouncements)
#include "tst_announcements.moc"
