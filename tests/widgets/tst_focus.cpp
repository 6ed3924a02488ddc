// tst_focus.cpp: each window's one button has the keyboard focus whenever the window is active
// and no menu is open, however the player went into the menu bar and out of it.
#include "support/gamewindows.h"

#include <QMenu>
#include <QMenuBar>

#include <memory>

namespace {

// Keys go where a real keyboard's would: to an open menu, else to the active window.
void key(const QString& step)
{
    QWidget* popup = QApplication::activePopupWidget();
    QWindow* window = popup ? popup->windowHandle() : QApplication::activeWindow()->windowHandle();
    const QKeySequence sequence(step);
    const QKeyCombination combination = sequence[0];
    QTest::keyClick(window, combination.key(), combination.keyboardModifiers());
}

// A press and release on the board's white upper-left corner, where nothing takes the focus.
void clickElsewhere(SyntheticMouse& mouse)
{
    const QPoint at = Vorlane->ui().Panel0->mapTo(Vorlane, QPoint(100, 100));
    mouse.press(Vorlane->windowHandle(), at);
    mouse.release(Vorlane->windowHandle(), at);
    mouse.pause();
}

bool menuOpen()
{
    return QApplication::activePopupWidget() || Vorlane->menuBar()->activeAction();
}

} // namespace

class TestFocus : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    SyntheticMouse mouse;

    static bool activateMain()
    {
        Vorlane->activateWindow();
        return QTest::qWaitForWindowActive(Vorlane);
    }

private slots:
    void initTestCase()
    {
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
    }

    void cleanupTestCase() { game.reset(); }

    void cleanup()
    {
        while (QWidget* popup = QApplication::activePopupWidget())
            popup->close();
        Apropo->hide();
        pourgagne->hide();
        Vorlane->Redemarrer1Click();
        // Each row from the button, whatever the one before left.
        Vorlane->ui().arretmusique->setFocus();
    }

    // Each way into the menu bar and out of it; "click" is a click on the board. Space then
    // presses the button: the stop notice shows.
    void backOnTheButtonAfterTheMenuBar_data()
    {
        QTest::addColumn<QStringList>("steps");
        QTest::newRow("Alt, Escape") << QStringList{"Alt", "Esc"};
        QTest::newRow("Alt, Alt") << QStringList{"Alt", "Alt"};
        QTest::newRow("Alt, Alt+F, Escape, Escape") << QStringList{"Alt", "Alt+F", "Esc", "Esc"};
        QTest::newRow("Alt+F, Escape, Escape") << QStringList{"Alt+F", "Esc", "Esc"};
        QTest::newRow("Alt+F, Right, Escape") << QStringList{"Alt+F", "Right", "Esc"};
        QTest::newRow("Alt+F, Alt") << QStringList{"Alt+F", "Alt"};
        QTest::newRow("Alt, click") << QStringList{"Alt", "click"};
        QTest::newRow("Alt, Alt+F, click") << QStringList{"Alt", "Alt+F", "click"};
        QTest::newRow("Alt+F, Escape, click") << QStringList{"Alt+F", "Esc", "click"};
    }

    void backOnTheButtonAfterTheMenuBar()
    {
        QFETCH(QStringList, steps);
        QVERIFY(activateMain());
        QCOMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        for (const QString& step : steps) {
            if (step == "click")
                clickElsewhere(mouse);
            else
                key(step);
            QCoreApplication::processEvents();
        }
        VORLANE_TRY_VERIFY(!menuOpen());
        QVERIFY(Vorlane->isActiveWindow());
        VORLANE_TRY_COMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        key("Space");
        QVERIFY(Vorlane->ui().Label5->isVisible());
    }

    // While the bar is entered, it has the focus (the arrows move along it); the rule waits.
    void barKeepsTheFocusWhileEntered()
    {
        QVERIFY(activateMain());
        key("Alt");
        VORLANE_TRY_VERIFY(Vorlane->menuBar()->activeAction());
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), Vorlane->menuBar());
        key("Right");
        QCOMPARE(Vorlane->menuBar()->activeAction(), Vorlane->menuBar()->actions().at(1));
        key("Esc");
        VORLANE_TRY_COMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
    }

    // A secondary window opened from the menu bar hands the focus back to the main window's
    // button when it closes, and its own only button has the focus while it shows.
    void secondaryWindows_data()
    {
        QTest::addColumn<QStringList>("open");
        QTest::addColumn<QString>("window");
        QTest::newRow("About by Alt+A") << QStringList{"Alt+A"} << "Apropo";
        QTest::newRow("About after Alt") << QStringList{"Alt", "Alt+A"} << "Apropo";
        QTest::newRow("finished shape by Alt+F, V") << QStringList{"Alt+F", "V"} << "pourgagne";
        QTest::newRow("finished shape after Alt") << QStringList{"Alt", "Alt+F", "V"} << "pourgagne";
    }

    void secondaryWindows()
    {
        QFETCH(QStringList, open);
        QFETCH(QString, window);
        TForm* secondary = window == "Apropo" ? static_cast<TForm*>(Apropo) : pourgagne;
        QWidget* button = window == "Apropo" ? static_cast<QWidget*>(Apropo->ui().commande1) : pourgagne->ui().gagne;
        QVERIFY(activateMain());
        for (const QString& step : open)
            key(step);
        QVERIFY(QTest::qWaitForWindowActive(secondary));
        VORLANE_TRY_COMPARE(QApplication::focusWidget(), button);
        // Alt pressed alone in a window without a menu bar leaves its button alone.
        key("Alt");
        QCoreApplication::processEvents();
        QCOMPARE(QApplication::focusWidget(), button);
        key("Return");
        QVERIFY(!secondary->isVisible());
        // The window manager's part: without one, nothing activates the main window again.
        QVERIFY(activateMain());
        VORLANE_TRY_VERIFY(!menuOpen());
        VORLANE_TRY_COMPARE(QApplication::focusWidget(), Vorlane->ui().arretmusique);
        key("Space");
        QVERIFY(Vorlane->ui().Label5->isVisible());
    }
};

QTEST_MAIN(TestFocus)
#include "tst_focus.moc"
