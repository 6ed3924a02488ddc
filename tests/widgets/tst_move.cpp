// tst_move.cpp: the interactive move ends when the application loses the focus, button still
// held; and each step of a card's move repaints the board once, over the card's old and new
// squares only, the controls above the card still drawn over it.
#include "support/gamewindows.h"
#include "support/mouse.h"

#include "platform/move.h"

#include <QPaintEvent>
#include <QBackingStore>
#include <QScopeGuard>

#include <memory>
#include <vector>

namespace {

// Every paint event of the board and of what lies on it, the region in board coordinates.
class BoardPaints : public QObject {
public:
    struct Paint {
        QWidget* widget;
        QRegion region;
    };

    explicit BoardPaints(QWidget* board) : m_board(board) { qApp->installEventFilter(this); }
    ~BoardPaints() override { stop(); }
    void stop() { qApp->removeEventFilter(this); }

    std::vector<Paint> paints;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && watched->isWidgetType()) {
            auto* widget = static_cast<QWidget*>(watched);
            if (widget == m_board || m_board->isAncestorOf(widget))
                paints.push_back({widget, static_cast<QPaintEvent*>(event)->region().translated(widget->mapTo(m_board, QPoint()))});
        }
        return false;
    }

private:
    QWidget* m_board;
};

QString nameOf(const QWidget* widget)
{
    return widget ? widget->objectName() : QStringLiteral("nothing");
}

long long area(const QRegion& region)
{
    long long pixels = 0;
    for (const QRect& r : region)
        pixels += static_cast<long long>(r.width()) * r.height();
    return pixels;
}

} // namespace

class TestMove : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    SyntheticMouse pointer;

    // Points are in `over`'s coordinates.
    void mouse(QWidget* over, const QPoint& at, Qt::MouseButtons state, QEvent::Type type)
    {
        pointer.send(over->window()->windowHandle(), over->mapTo(over->window(), at), state, type);
    }

private slots:
    void initTestCase()
    {
        game = std::make_unique<GameFixture>();
        QVERIFY(GameWindows::showMain());
    }

    void cleanupTestCase() { game.reset(); }

    void endsOnFocusLoss()
    {
        QWidget board;
        board.resize(300, 300);
        auto* card = new QWidget(&board);
        card->setGeometry(10, 10, 50, 50);
        board.show();
        QVERIFY(QTest::qWaitForWindowActive(&board));
        const auto released = qScopeGuard([&] {
            if (QGuiApplication::mouseButtons())
                mouse(&board, {200, 200}, {}, QEvent::MouseButtonRelease);
        });

        const QPoint grabbed(30, 30);
        mouse(&board, grabbed, Qt::LeftButton, QEvent::MouseButtonPress);
        QVERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton);

        // Steps taken from inside the move; gone with this frame, should the move end early.
        QPoint whenFocusLeft;
        bool releasedByWatchdog = false;
        QTimer follow, leave, watchdog;
        for (QTimer* timer : {&follow, &leave, &watchdog})
            timer->setSingleShot(true);
        connect(&follow, &QTimer::timeout, [&] { mouse(&board, {80, 60}, Qt::LeftButton, QEvent::MouseMove); });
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
            mouse(&board, {150, 150}, {}, QEvent::MouseButtonRelease);
        });
        follow.start(20);
        leave.start(60);
        watchdog.start(2000);
        platform::runInteractiveMove(card, QPointF(card->mapFrom(&board, grabbed)), Qt::LeftButton);

        QVERIFY2(!releasedByWatchdog, "the move went on after the application lost the focus");
        QVERIFY(QGuiApplication::mouseButtons() & Qt::LeftButton); // it ended with the button still down
        QCOMPARE(whenFocusLeft, QPoint(60, 40));
        QCOMPARE(card->pos(), whenFocusLeft);
        // The pointer no longer drags the card.
        mouse(&board, {120, 120}, Qt::LeftButton, QEvent::MouseMove);
        QCoreApplication::processEvents();
        QCOMPARE(card->pos(), whenFocusLeft);
    }

    void stepPaintsOnce_data()
    {
        QTest::addColumn<QString>("card");
        QTest::addColumn<QPoint>("from"); // the card's top-left corner when the step begins
        QTest::addColumn<QPoint>("step");
        QTest::addColumn<QPoint>("grab"); // a point of the card that nothing lies over
        // Panel11 lies over every other card; masks take the columns x 312 and x 384.
        QTest::newRow("between the masks") << "Panel11" << QPoint(312, 10) << QPoint(0, 2) << QPoint(36, 36);
        QTest::newRow("off Panel1, onto the centre piece") << "Panel11" << QPoint(312, 158) << QPoint(0, 2) << QPoint(36, 20);
        QTest::newRow("under the card above it") << "Panel13" << QPoint(312, 434) << QPoint(0, -2) << QPoint(36, 50);
        QTest::newRow("up under a mask") << "Panel4" << QPoint(240, 222) << QPoint(-2, -2) << QPoint(30, 50);
        QTest::newRow("out over the board's edge") << "Panel11" << QPoint(-6, 250) << QPoint(-3, 1) << QPoint(20, 20);
        QTest::newRow("in the open margin") << "Panel11" << QPoint(-60, 226) << QPoint(-1, 0) << QPoint(64, 36);
    }

    void stepPaintsOnce()
    {
        QFETCH(QString, card);
        QFETCH(QPoint, from);
        QFETCH(QPoint, step);
        QFETCH(QPoint, grab);
        QWidget* const board = Vorlane->ui().Panel0;
        auto* const moved = board->findChild<TPanel*>(card);
        QVERIFY(moved);
        const auto restart = qScopeGuard([] { Vorlane->Redemarrer1Click(); });

        // The card is pressed one step before `from`, and the first step paints unwatched.
        moved->move(from - step);
        Vorlane->repaint();
        std::unique_ptr<BoardPaints> meter;
        bool painted = false;
        // Gone with this frame, should the press not start a move.
        QTimer during;
        during.setSingleShot(true);
        connect(&during, &QTimer::timeout, [&] {
            mouse(board, from + grab, Qt::LeftButton, QEvent::MouseMove);
            Vorlane->repaint();
            meter = std::make_unique<BoardPaints>(board);
            mouse(board, from + step + grab, Qt::LeftButton, QEvent::MouseMove);
            painted = QTest::qWaitFor([&] { return !meter->paints.empty(); }, 5000);
            // A paint put off until later belongs to the step too.
            QCoreApplication::sendPostedEvents();
            QCoreApplication::processEvents();
            meter->stop();
            mouse(board, from + step + grab, {}, QEvent::MouseButtonRelease);
        });
        during.start(0);
        pointer.pause(); // no double click with the row before
        mouse(board, from - step + grab, Qt::LeftButton, QEvent::MouseButtonPress);
        QVERIFY(meter);
        QVERIFY(painted);
        QCOMPARE(moved->pos(), from + step);

        const QSize size = moved->size();
        const QRegion changed = (QRegion(QRect(from, size)) | QRect(from + step, size)) & board->rect();
        QRegion seen;
        QString log;
        for (const BoardPaints::Paint& paint : meter->paints)
            log += QStringLiteral(" %1:%2").arg(nameOf(paint.widget)).arg(area(paint.region));
        for (const BoardPaints::Paint& paint : meter->paints) {
            QVERIFY2((paint.region - changed).isEmpty(),
                     qPrintable(nameOf(paint.widget) + " painted outside the card's two squares;" + log));
            QVERIFY2((paint.region & seen).isEmpty(), qPrintable(nameOf(paint.widget) + " painted over a paint;" + log));
            seen += paint.region;
        }
        // Each pixel is drawn by what lies on top there; only the moved card's own pixels may
        // be copied instead.
        for (const QRect& r : changed) {
            for (int y = r.top(); y <= r.bottom(); ++y) {
                for (int x = r.left(); x <= r.right(); ++x) {
                    const QPoint p(x, y);
                    QWidget* top = board->childAt(p);
                    top = top ? top : board;
                    QWidget* by = nullptr;
                    for (const BoardPaints::Paint& paint : meter->paints)
                        if (paint.region.contains(p))
                            by = paint.widget;
                    if (by != top && !(by == nullptr && top == moved))
                        QFAIL(qPrintable(QStringLiteral("%1,%2 painted by %3, under %4;%5")
                                             .arg(x).arg(y).arg(nameOf(by), nameOf(top), log)));
                }
            }
        }
        // What the window shows is what the board draws afresh, device pixel for device pixel.
        // The offscreen platform keeps the window's pixels in an image.
        QPaintDevice* const store = Vorlane->backingStore()->paintDevice();
        QVERIFY(store && store->devType() == QInternal::Image);
        const QImage fresh = board->grab().toImage().convertToFormat(QImage::Format_RGB32);
        const qreal dpr = fresh.devicePixelRatio();
        const QPoint at = (QPointF(board->mapTo(Vorlane, QPoint())) * dpr).toPoint();
        const QImage shown = static_cast<QImage*>(store)->copy(QRect(at, fresh.size())).convertToFormat(QImage::Format_RGB32);
        const QRect around = changed.boundingRect().adjusted(-2, -2, 2, 2);
        const QRect device = QRectF(QPointF(around.topLeft()) * dpr, QSizeF(around.size()) * dpr).toAlignedRect() & fresh.rect();
        for (int y = device.top(); y <= device.bottom(); ++y)
            for (int x = device.left(); x <= device.right(); ++x)
                if (shown.pixel(x, y) != fresh.pixel(x, y))
                    QFAIL(qPrintable(QStringLiteral("device pixel %1,%2 of the board shows %3, drawn afresh %4")
                                         .arg(x).arg(y).arg(shown.pixel(x, y), 0, 16).arg(fresh.pixel(x, y), 0, 16)));
    }
};

VORLANE_TEST_MAIN(TestMove)
#include "tst_move.moc"
