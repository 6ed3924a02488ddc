// firstplacement.cpp: placing a window as it first shows, and the compositor's hint to open it
// over the game.
#include "placement/firstplacement.h"

#include "placement/x11frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

namespace placement {

FirstPlacement::FirstPlacement(QWidget* window, Mode mode, QPoint designedTopLeft, QSize outerSize, QSize clientSize)
    : m_window(window), m_mode(mode), m_designedTopLeft(designedTopLeft), m_outerSize(outerSize), m_clientSize(clientSize)
{
    window->installEventFilter(this);
}

void FirstPlacement::setMode(Mode mode)
{
    if (!m_shown)
        m_mode = mode;
}


bool FirstPlacement::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Show:
        if (watched == m_window && !m_shown) {
            m_shown = true;
            m_sinceShown.start();
            place();
            // The native window shows last, when the widget has taken its final size and
            // hints (the message box sets both as it shows): the window manager frames by them.
            if (QWindow* handle = m_window->windowHandle())
                handle->installEventFilter(this);
        } else if (watched != m_window && !m_nativeShown) {
            m_nativeShown = true;
            // Sent before the window maps: there is still time to ask for the frame. On X11
            // the frame is the window manager's word alone, never Qt's guess: no mend here.
            m_settled = true;
            m_x11 = placeOnX11(m_window, description());
            if (!m_x11) {
                m_settled = false;
                place();
            }
        }
        break;
    case QEvent::Hide:
        // A spontaneous hide leaves the window shown (Qt 6.8 sends one while mutter 48 takes it
        // for minimised before it first maps): its first place goes on.
        if (event->spontaneous() && m_window->isVisible())
            break;
        m_hidden = m_shown;
        m_x11.reset();
        break;
    case QEvent::Expose:
        // Qt's Wayland platform makes the decorations it draws itself, and so knows their
        // frame, only as the window is first exposed.
        if (watched != m_window)
            mend();
        break;
    case QEvent::Move:
    case QEvent::Resize:
        // A window that sizes itself as it shows (the message box) is placed again by its size.
        mend();
        break;
    default:
        break;
    }
    return false;
}

void FirstPlacement::mend()
{
    if (m_shown && !m_hidden && !m_settled && m_sinceShown.elapsed() < firstplace::FirstPlace::mendMs)
        place();
}

firstplace::Description FirstPlacement::description() const
{
    firstplace::Description d;
    d.centred = m_mode == ScreenCenter;
    d.designedLeft = m_designedTopLeft.x();
    d.designedTop = m_designedTopLeft.y();
    if (m_outerSize.isValid())
        d.outer = firstplace::Size{m_outerSize.width(), m_outerSize.height()};
    else if (m_clientSize.isValid())
        d.client = firstplace::Size{m_clientSize.width(), m_clientSize.height()};
    return d;
}

// Before the native window shows, and where this is not X11: by the frame Qt knows.
void FirstPlacement::place()
{
    const QWindow* handle = m_window->windowHandle();
    const QMargins frame = handle ? handle->frameMargins() : QMargins();
    // Qt reads a frame from the window tree while the window is being reparented.
    if (frame.left() < 0 || frame.top() < 0 || frame.right() < 0 || frame.bottom() < 0)
        return;
    // A window whose description gives no size (the message box) keeps its own.
    const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->geometry() : QRect();
    const firstplace::Rect target = firstplace::clientFor(
        description(), {m_window->width(), m_window->height()}, {frame.left(), frame.top(), frame.right(), frame.bottom()},
        {area.x(), area.y(), area.width(), area.height()});
    const QSize client(target.width, target.height);
    if (frame == m_appliedFrame && client == m_appliedClient)
        return;
    m_appliedFrame = frame;
    m_appliedClient = client;
    m_window->setGeometry(target.x, target.y, target.width, target.height);
}

void openOver(QWidget* window, const QWidget* main)
{
    if (!QGuiApplication::platformName().startsWith(QLatin1String("wayland")))
        return;
    if (!main || main == window || !main->windowHandle())
        return;
    // Only the native window's hint: a widget parent would also tie the window's lifetime,
    // stacking and closing to the main window.
    window->winId();
    window->windowHandle()->setTransientParent(main->windowHandle());
}

} // namespace placement
