// opening.cpp: a window that opens is presented once by a screen reader.
#include "accessibility/opening.h"

#include <QAccessible>
#include <QApplication>
#include <QEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QWidget>

namespace accessibility {
namespace {

void filter(QAccessibleEvent* event);

// Watches the windows that show, and the player's own acts; lives as long as the application.
class Opening : public QObject {
public:
    explicit Opening(QObject* application) : QObject(application) { application->installEventFilter(this); }

    QPointer<QWidget> window; // showing, not yet active
    bool focusInMenu = false; // the focus last told was in a menu or the menu bar

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::Show:
            if (watched->isWidgetType()) {
                auto* shown = static_cast<QWidget*>(watched);
                const Qt::WindowType type = shown->windowType();
                if (shown->isWindow() && type != Qt::Popup && type != Qt::ToolTip && !shown->isActiveWindow()
                    && !shown->testAttribute(Qt::WA_ShowWithoutActivating))
                    window = shown;
            }
            break;
        case QEvent::WindowActivate:
        case QEvent::Hide:
            if (watched == window)
                window = nullptr;
            break;
        case QEvent::KeyPress:
        case QEvent::MouseButtonPress:
            if (event->spontaneous())
                window = nullptr;
            break;
        default:
            break;
        }
        return false;
    }
};

QAccessible::UpdateHandler next = nullptr; // the handler installed before this one

Opening* opening()
{
    static QPointer<Opening> watcher;
    if (!watcher && qApp)
        watcher = new Opening(qApp);
    return watcher;
}

bool inMenu(const QObject* object)
{
    return qobject_cast<const QMenu*>(object) || qobject_cast<const QMenuBar*>(object);
}

// Of a window other than the one on its way to the focus.
bool meanwhile(const QAccessibleEvent* event)
{
    const QObject* object = event->object();
    if (!opening() || !opening()->window || !object || !object->isWidgetType())
        return false;
    const bool activation = event->type() == QAccessible::StateChanged
                            && static_cast<const QAccessibleStateChangeEvent*>(event)->changedStates().active;
    return (event->type() == QAccessible::Focus || activation)
           && static_cast<const QWidget*>(object)->window() != opening()->window;
}

void forward(QAccessibleEvent* event)
{
    if (next) {
        next(event);
        return;
    }
    // Qt's own bridge takes the events that no handler takes.
    QAccessible::installUpdateHandler(nullptr);
    QAccessible::updateAccessibility(event);
    QAccessible::installUpdateHandler(filter);
}

void filter(QAccessibleEvent* event)
{
    if (meanwhile(event))
        return;
    Opening* watcher = opening();
    if (watcher && event->type() == QAccessible::Focus) {
        const bool wasInMenu = watcher->focusInMenu;
        watcher->focusInMenu = inMenu(event->object());
        if (wasInMenu && !watcher->focusInMenu && event->object() && event->object()->isWidgetType()) {
            // The item's window shows only after the menu has given the focus back; told late, the
            // focus is told only where it still is (a loaded machine may have moved it on by then).
            QPointer<QWidget> widget = static_cast<QWidget*>(event->object());
            const int child = event->child();
            QMetaObject::invokeMethod(
                qApp,
                [widget, child] {
                    if (!widget || !widget->hasFocus())
                        return;
                    QAccessibleEvent late(widget.data(), QAccessible::Focus);
                    late.setChild(child);
                    if (!meanwhile(&late))
                        forward(&late);
                },
                Qt::QueuedConnection);
            return;
        }
    }
    forward(event);
}

} // namespace

void presentOpeningWindowsOnce()
{
    static const bool installed = [] {
        next = QAccessible::installUpdateHandler(filter);
        return true;
    }();
    (void)installed;
}

} // namespace accessibility
