// move.cpp: the interactive move, a nested event loop that owns the mouse until the release.
#include "platform/move.h"

#include <QApplication>
#include <QEventLoop>
#include <QMouseEvent>
#include <QPointer>
#include <QWidget>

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
    InteractiveMove(QWidget* control, const QPoint& grabbedAt, Qt::MouseButton button)
        : m_control(control), m_offset(grabbedAt - control->mapToGlobal(QPoint(0, 0))), m_button(button)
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
            follow(mouse->globalPosition().toPoint());
            if (event->type() == QEvent::MouseButtonRelease && mouse->button() == m_button)
                finish();
            return false;
        }
        return watched->isWidgetType();
    }

private:
    void follow(const QPoint& global)
    {
        if (!m_control || !m_control->parentWidget())
            return;
        const QPoint topLeft = m_control->parentWidget()->mapFromGlobal(global - m_offset);
        if (topLeft != m_control->pos())
            m_control->move(topLeft);
    }

    void finish() { m_loop.quit(); }

    QPointer<QWidget> m_control;
    QPoint m_offset;
    Qt::MouseButton m_button;
    QEventLoop m_loop;
};

} // namespace

void runInteractiveMove(QWidget* control, const QPoint& grabbedAt, Qt::MouseButton button)
{
    InteractiveMove(control, grabbedAt, button).run();
}

} // namespace platform
