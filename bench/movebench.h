// movebench.h: drags a card through the window system along a fixed path, timing, counting and weighing each move.
#pragma once

#include "probe.h"

#include <QApplication>
#include <QEventLoop>
#include <QPaintEvent>
#include <QTest>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <cmath>
#include <cstring>
#include <functional>
#include <string>

namespace bench {

// Where the card's top-left corner goes, in board coordinates: down the middle column (over
// four cards, under the centre piece), up and left under the lower-left mask, along the
// middle row (over eight cards, under the centre piece again) and back to the start under
// the upper-right mask. `moves` steps of equal length, each changing the position.
inline std::vector<QPoint> cardPath(QPoint start, int moves)
{
    const std::vector<QPointF> corners{start, {312, 440}, {24, 224}, {600, 224}, start};
    double length = 0;
    for (std::size_t i = 1; i < corners.size(); ++i)
        length += std::hypot(corners[i].x() - corners[i - 1].x(), corners[i].y() - corners[i - 1].y());
    std::vector<QPoint> path{start};
    std::size_t leg = 1;
    double legStart = 0;
    for (int step = 1; step <= moves; ++step) {
        const double at = length * step / moves;
        auto legLength = [&] {
            return std::hypot(corners[leg].x() - corners[leg - 1].x(), corners[leg].y() - corners[leg - 1].y());
        };
        while (leg + 1 < corners.size() && at > legStart + legLength()) {
            legStart += legLength();
            ++leg;
        }
        const double t = std::min(1.0, (at - legStart) / legLength());
        const QPointF p = corners[leg - 1] + (corners[leg] - corners[leg - 1]) * t;
        path.push_back(p.toPoint());
    }
    return path;
}

// Adds up the pixels of every paint event's region in one window while it is on.
class PaintMeter : public QObject {
public:
    explicit PaintMeter(QWidget* window) : m_window(window) {}
    void start() { qApp->installEventFilter(this); }
    void stop() { qApp->removeEventFilter(this); }
    long long pixels = 0;
    long long events = 0;

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (event->type() == QEvent::Paint && object->isWidgetType()
            && static_cast<QWidget*>(object)->window() == m_window) {
            ++events;
            for (const QRect& r : static_cast<QPaintEvent*>(event)->region())
                pixels += static_cast<long long>(r.width()) * r.height();
        }
        return false;
    }

private:
    QWidget* m_window;
};

// The same synthetic mouse the game's tests use: QtTest's entry to the window system, with
// time stamps far enough apart that no two presses make a double click.
class MoveBench {
public:
    MoveBench(QWidget* board, QWidget* card, std::function<void()> restart)
        : m_board(board), m_card(card), m_restart(std::move(restart)), m_start(card->pos())
    {
    }

    // What the drags do: each move is timed with the repaint it causes, done before the next.
    struct Drag {
        std::vector<std::int64_t> moveNs;
        bool followed = true; // the card was where the path puts it after every move
    };

    Drag drag(int moves, bool counted = false, bool checked = false)
    {
        const std::vector<QPoint> path = cardPath(m_start, moves);
        const QPoint grab(36, 36);
        Drag result;
        result.moveNs.reserve(path.size());
        bool done = false;
        // A press on a game card blocks until its release, so the rest of the gesture is
        // queued before the press; on the floor the press returns and the loop runs it.
        QTimer::singleShot(0, qApp, [&] {
            if (counted)
                startCounting();
            for (std::size_t i = 1; i < path.size(); ++i) {
                const std::int64_t t0 = nowNs();
                send(path[i] + grab, Qt::LeftButton, Qt::NoButton, QEvent::MouseMove);
                QCoreApplication::sendPostedEvents();
                result.moveNs.push_back(nowNs() - t0);
                if (checked && m_card->pos() != path[i])
                    result.followed = false;
            }
            if (counted)
                stopCounting();
            send(path.back() + grab, Qt::NoButton, Qt::LeftButton, QEvent::MouseButtonRelease);
            done = true;
        });
        m_time += 1000;
        send(path.front() + grab, Qt::LeftButton, Qt::LeftButton, QEvent::MouseButtonPress);
        while (!done)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCoreApplication::sendPostedEvents();
        return result;
    }

    void restart()
    {
        m_restart();
        QCoreApplication::sendPostedEvents();
    }

    // Runs what `mode` asks and reports it: "time" (wall time per move, repainted area, the
    // stacking order kept), "count" (one drag for callgrind) or "memory" (resident set and
    // heap before and after 10,000 moves and 1,000 restarts, after a warm-up).
    void run(const std::string& mode)
    {
        const QObjectList stacking = m_board->children();
        constexpr int moves = 1000;
        drag(moves);
        restart();
        if (mode == "count") {
            drag(moves, true);
            report("moves", moves);
        } else if (mode == "time") {
            PaintMeter meter(m_board->window());
            meter.start();
            const Drag checked = drag(moves, false, true);
            meter.stop();
            restart();
            report("painted_px_per_move", meter.pixels / moves);
            report("paints_per_move_x100", meter.events * 100 / moves);
            report("followed_path", checked.followed ? 1 : 0);
            std::vector<std::int64_t> all;
            for (int i = 0; i < 5; ++i) {
                const Drag timed = drag(moves);
                restart();
                all.insert(all.end(), timed.moveNs.begin(), timed.moveNs.end());
            }
            report("move_median_ns", percentile(all, 0.5));
            report("move_p99_ns", percentile(all, 0.99));
            report("move_max_ns", percentile(all, 1.0));
        } else if (mode == "memory") {
            constexpr int restartsPerDrag = 100;
            for (int i = 0; i < restartsPerDrag; ++i)
                restart();
            const long rssBefore = residentKb();
            const long long heapBefore = heapInUse();
            for (int block = 0; block < 10; ++block) {
                drag(moves);
                for (int i = 0; i < restartsPerDrag; ++i)
                    restart();
            }
            report("rss_before_kb", rssBefore);
            report("rss_after_kb", residentKb());
            report("heap_before_bytes", heapBefore);
            report("heap_after_bytes", heapInUse());
        }
        report("stacking_kept", m_board->children() == stacking ? 1 : 0);
    }

private:
    void send(QPoint boardPoint, Qt::MouseButtons state, Qt::MouseButton button, QEvent::Type type)
    {
        QWindow* window = m_board->window()->windowHandle();
        const QPoint local = m_board->mapTo(m_board->window(), boardPoint);
        m_time += 8;
        qt_handleMouseEvent(window, local, window->mapToGlobal(local), state, button, type, Qt::NoModifier, m_time);
    }

    QWidget* m_board;
    QWidget* m_card;
    std::function<void()> m_restart;
    QPoint m_start;
    int m_time = 100000;
};

// The benchmarks' one option, read by their own main before the program starts.
inline std::string modeFrom(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "--mode") == 0)
            return argv[i + 1];
    return "time";
}

} // namespace bench
