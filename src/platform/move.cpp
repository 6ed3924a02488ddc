// move.cpp: the interactive move, a nested event loop that owns the mouse until the release.
#include "platform/move.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <cmath>

bool ReleaseCapture()
{
    if (QWidget* grabber = QWidget::mouseGrabber())
        grabber->releaseMouse();
    return true;
}

namespace platform {
namespace {

class InteractiveMove : public QObject {
public:
    InteractiveMove(QWidget* control, const QPointF& grabbedAt, Qt::MouseButton button)
        : m_control(control), m_grabbedAt(grabbedAt), m_button(button)
    {
    }

    void run()
    {
        // The button may be up already when its release was handled before we got here.
        if (!(QGuiApplication::mouseButtons() & m_button))
            return;
        qApp->installEventFilter(this);
        m_loop.exec();
        qApp->removeEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseMove:
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseButtonRelease:
            break;
        case QEvent::ApplicationDeactivate:
            // Without focus the release may never come.
            finish();
            return false;
        default:
            return false;
        }
        auto* mouse = static_cast<QMouseEvent*>(event);
        // Window-level events carry every pointer position, also outside our windows;
        // they go on to the window so that its own bookkeeping of the press stays right,
        // and no widget is told of them.
        if (watched->isWindowType()) {
            follow(static_cast<QWindow*>(watched), *mouse);
            if (event->type() == QEvent::MouseButtonRelease && mouse->button() == m_button)
                finish();
            return false;
        }
        return watched->isWidgetType();
    }

private:
    // Reckoned from the pointer's place in its window, as the window system gave it, and
    // rounded once: at a scale of 2 a pointer on an odd screen pixel lies half-way into one of
    // ours, and a global position, or a window's place, rounded on its own can be a pixel off
    // (Qt 6.8 put a card dragged at scale 2 one pixel beside where Qt 6.4 put it).
    void follow(QWindow* window, const QMouseEvent& mouse)
    {
        QWidget* parent = m_control ? m_control->parentWidget() : nullptr;
        if (!parent)
            return;
        QPointF inParent;
        if (window == parent->window()->windowHandle())
            inParent = mouse.position() - QPointF(parent->mapTo(parent->window(), QPoint(0, 0)));
        else
            inParent = parent->mapFromGlobal(mouse.globalPosition());
        const QPointF corner = inParent - m_grabbedAt;
        const QPoint topLeft(static_cast<int>(std::floor(corner.x() + 0.5)), static_cast<int>(std::floor(corner.y() + 0.5)));
        if (topLeft != m_control->pos())
            m_control->move(topLeft);
    }

    void finish() { m_loop.quit(); }

    QPointer<QWidget> m_control;
    QPointF m_grabbedAt;
    Qt::MouseButton m_button;
    QEventLoop m_loop;
};

} // namespace

void runInteractiveMove(QWidget* control, const QPointF& grabbedAt, Qt::MouseButton button)
{
    InteractiveMove(control, grabbedAt, button).run();
}

} // namespace platform
