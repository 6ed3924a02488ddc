// firstplacement.cpp: placing a window as it first shows, and the compositor's hint to open it
// over the game.
#include "placement/firstplacement.h"

#include "placement/x11frame.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <QWindow>

#include <algorithm>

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

// Where this is not X11, the platform frames the window a few milliseconds after it shows;
// later changes of the frame leave the window where it is. Two seconds leave room for a
// platform that frames late on a loaded machine; after them, a move is the player's own.
static constexpr qint64 framingTime = 2000;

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
        } else if (watched != m_window) {
            watched->removeEventFilter(this);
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
        m_hidden = m_shown;
        m_x11.reset();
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
    if (m_shown && !m_hidden && !m_settled && m_sinceShown.elapsed() < framingTime)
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
    const QSize frameExtra(frame.left() + frame.right(), frame.top() + frame.bottom());
    // A window whose description gives no size (the message box) keeps its own.
    const QSize client = m_outerSize.isValid() ? m_outerSize - frameExtra
                         : m_clientSize.isValid() ? m_clientSize
                                                  : m_window->size();
    if (frame == m_appliedFrame && client == m_appliedClient)
        return;
    m_appliedFrame = frame;
    m_appliedClient = client;

    const QSize outer = client + frameExtra;
    QPoint topLeft = m_designedTopLeft;
    if (m_mode == ScreenCenter) {
        const QScreen* screen = m_window->screen() ? m_window->screen() : QGuiApplication::primaryScreen();
        const QRect area = screen ? screen->geometry() : QRect(QPoint(), outer);
        topLeft = QPoint(area.left() + std::max(0, (area.width() - outer.width()) / 2),
                         area.top() + std::max(0, (area.height() - outer.height()) / 2));
    }
    m_window->setGeometry(QRect(topLeft + QPoint(frame.left(), frame.top()), client));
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
