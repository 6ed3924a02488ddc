// firstpaint.h: notes the first paint of a window and ends the program one loop turn later.
#pragma once

#include "probe.h"

#include <QApplication>
#include <QEvent>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace bench {

// Set at the top of main; the start-up figures count from there to the moment the first
// paint event reaches the window or one of its children.
inline std::int64_t mainStartedNs = 0;
inline std::int64_t firstPaintNs = 0;

// The start-up benchmarks end here: under callgrind the stretch up to the first paint is the
// first dump, the rest of that frame the final one, and nothing after the frame counts.
inline void dumpAtPaint() { CALLGRIND_DUMP_STATS; }
inline void quitAfterFrame()
{
    stopCounting();
    QCoreApplication::quit();
}

// Installed on the application as it is created, before any window exists.
class FirstPaintWatcher : public QObject {
public:
    FirstPaintWatcher(std::function<bool(QWidget*)> watched, std::function<void()> atPaint = dumpAtPaint,
                      std::function<void()> afterFrame = quitAfterFrame)
        : m_watched(std::move(watched)), m_atPaint(std::move(atPaint)), m_afterFrame(std::move(afterFrame))
    {
    }

protected:
    bool eventFilter(QObject* object, QEvent* event) override
    {
        if (!m_seen && event->type() == QEvent::Paint && object->isWidgetType()
            && m_watched(static_cast<QWidget*>(object))) {
            m_seen = true;
            firstPaintNs = nowNs();
            m_atPaint();
            QTimer::singleShot(0, qApp, [this] {
                // Out of the way of every later event (the moves are measured).
                qApp->removeEventFilter(this);
                m_afterFrame();
            });
        }
        return false;
    }

private:
    std::function<bool(QWidget*)> m_watched;
    std::function<void()> m_atPaint;
    std::function<void()> m_afterFrame;
    bool m_seen = false;
};

inline void reportStartup()
{
    report("startup_paint_ns", firstPaintNs - mainStartedNs);
    report("peak_rss_kb", peakResidentKb());
}

} // namespace bench
