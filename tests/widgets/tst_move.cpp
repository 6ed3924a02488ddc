// tst_move.cpp: the interactive move ends when the application loses the focus, button still held.
#include "platform/move.h"

#include "support/mouse.h"

#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

class TestMove : public QObject {
    Q_OBJECT

    QWidget board;
    QWidget* card = nullptr;
    SyntheticMouse pointer;

    void mouse(const QPoint& at, Qt::MouseButtons state, QEvent::Type type)
    {
        pointer.send(board.windowHandle(), at, state, type);
    }

private slots:
    void init()
    {
        board.resize(300, 300);
        card = new QWidget(&board);
        card->setGeometry(10, 10, 50, 50);
        board.show();
        QVERIFY(QTest::qWaitForWindowActive(&board));
    }

    void cleanup()
    {
        delete card;
        if (QGuiApplication::mouseButtons())
            mouse({200, 200}, {}, QEvent::MouseButtonRelease);
    }

    void endsOnFocusLoss()
    {
        const QPoint grabbed(30, 30);
        mouse(grabbed, Qt::LeftButton, QEvent::MouseButtonPress);
        QVERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton);

        // Steps taken from inside the move; gone with this frame, should the move end early.
        QPoint whenFocusLeft;
        bool releasedByWatchdog = false;
        QTimer follow, leave, watchdog;
        for (QTimer* timer : {&follow, &leave, &watchdog})
            timer->setSingleShot(true);
        connect(&follow, &QTimer::timeout, [&] { mouse({80, 60}, Qt::LeftButton, QEvent::MouseMove); });
        connect(&leave, &QTimer::timeout, [&] {
            whenFocusLeft = card->pos();
            // What Qt tells the application when another program takes the focus; the offscreen
            // platform has no other program to give it to.
            QEvent deactivate(QEvent::ApplicationDeactivate);
            QCoreApplication::sendEvent(qApp, &deactivate);
        });
        // Only a move that missed the focus loss still runs by now; the release ends it.
        connect(&watchdog, &QTimer::timeout, [&] {
            releasedByWatchdog = true;
            mouse({150, 150}, {}, QEvent::MouseButtonRelease);
        });
        follow.start(20);
        leave.start(60);
        watchdog.start(2000);
        platform::runInteractiveMove(card, board.mapToGlobal(grabbed), Qt::LeftButton);

        QVERIFY2(!releasedByWatchdog, "the move went on after the application lost the focus");
        QVERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton); // it ended with the button still down
        QCOMPARE(whenFocusLeft, QPoint(60, 40));
        QCOMPARE(card->pos(), whenFocusLeft);
        // The pointer no longer drags the card.
        mouse({120, 120}, Qt::LeftButton, QEvent::MouseMove);
        QCoreApplication::processEvents();
        QCOMPARE(card->pos(), whenFocusLeft);
    }
};

QTEST_MAIN(TestMove)
#include "tst_move.moc"
