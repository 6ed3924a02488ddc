// tst_menubar.cpp: what the late-Alt filter (accessibility/latealt.cpp) relies on in Qt's menu
// bar, checked on Qt 6.4.2 and 6.8.2. A failure here means the toolkit changed: the filter's
// synthetic FocusOut may then be needless, or no longer enough.
#include <QApplication>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>

class TestMenuBar : public QObject {
    Q_OBJECT

    struct Window {
        QMainWindow main;
        QPushButton* button = new QPushButton(QStringLiteral("B"), &main);
        QMenuBar* bar = main.menuBar();
        QWidget other;

        Window()
        {
            bar->addMenu(QStringLiteral("&Fichier"))->addAction(QStringLiteral("&Redémarrer"));
            bar->addAction(QStringLiteral("&A propos"));
            main.setCentralWidget(button);
            main.show();
            button->setFocus();
            other.setGeometry(700, 0, 50, 50);
        }

        // Alt pressed alone, as the bridge's late copies come to the window once another one
        // is active: the bar takes the focus of its window.
        bool inNavigation()
        {
            QTest::keyPress(&main, Qt::Key_Alt);
            QTest::keyRelease(&main, Qt::Key_Alt);
            return main.focusWidget() == bar && bar->activeAction();
        }

        bool leaveActive()
        {
            other.show();
            other.activateWindow();
            return QTest::qWaitForWindowActive(&other) && !main.isActiveWindow();
        }
    };

private slots:
    // While its window is inactive, the focus moved off the bar tells the bar nothing: it stays
    // in navigation. Should Qt tell it, the filter's own FocusOut is needless.
    void focusMovedInAnInactiveWindowKeepsNavigation()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(&window.main));
        QVERIFY(window.leaveActive());
        QVERIFY(window.inNavigation());
        window.button->setFocus(Qt::OtherFocusReason);
        QCOMPARE(window.main.focusWidget(), window.button);
        QVERIFY2(window.bar->activeAction(), "Qt now ends the bar's navigation itself: the filter's FocusOut can go");
    }

    // A FocusOut sent to the bar ends its navigation, active window or not.
    void sentFocusOutEndsNavigation()
    {
        Window window;
        QVERIFY(QTest::qWaitForWindowActive(&window.main));
        QVERIFY(window.leaveActive());
        QVERIFY(window.inNavigation());
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(window.bar, &out);
        QVERIFY(!window.bar->activeAction());
    }
};

QTEST_MAIN(TestMenuBar)
#include "tst_menubar.moc"
