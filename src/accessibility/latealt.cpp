// latealt.cpp: menus that stay open under a screen reader, whose bridge hands Alt on late.
#include "accessibility/latealt.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QTimer>

namespace accessibility {
namespace {

// While an accessibility client listens, Qt's bridge on Linux holds back every key press and
// release until the registry has answered over D-Bus, then posts a copy of it. Shortcuts act at
// once on the real event, so Alt+F may open its menu before the copy of the Alt press arrives;
// the copy then reaches the open menu, and a menu closes on Alt. A copy is told from a real
// press by not being spontaneous; it is dropped when no real Alt press came since the menu opened.
//
// Alt+A, whose item has no menu, shows a window at once too. The copies of its Alt press and
// release then reach the bar as an Alt pressed alone, which puts it in keyboard navigation and
// gives it the focus of its window, by then inactive: back in that window, the focus was on the
// bar and not where it had been. Copies of Alt after such an item are dropped as well, and should
// the bar hold the focus all the same, it leaves navigation and the focus goes back.
class LateAltFilter : public QObject {
public:
    explicit LateAltFilter(QMenuBar* bar) : QObject(bar), m_bar(bar) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            // The real press comes to the window first, then to its focus widget: count it once.
            if (event->spontaneous() && watched->isWindowType() && isAlt(event)) {
                ++m_altPresses;
                m_itemWithoutMenu = false;
            }
            break;
        case QEvent::Shortcut:
            if (watched == m_bar && itemWithoutMenu(static_cast<QShortcutEvent*>(event)->key())) {
                m_itemWithoutMenu = true;
                m_altPressesAtItem = m_altPresses;
                QWidget* focus = m_bar->window()->focusWidget();
                m_focusBefore = focus == m_bar ? nullptr : focus;
                QTimer::singleShot(0, this, [this] { giveFocusBack(); });
            }
            break;
        case QEvent::Show:
            if (qobject_cast<QMenu*>(watched))
                m_altPressesAtOpening = m_altPresses;
            break;
        case QEvent::WindowActivate:
            if (watched == m_bar->window())
                giveFocusBack();
            break;
        case QEvent::KeyPress:
            if (event->spontaneous() || !isAlt(event))
                break;
            return lateAfterItem() || (qobject_cast<QMenu*>(watched) && m_altPresses == m_altPressesAtOpening);
        case QEvent::KeyRelease:
            return !event->spontaneous() && isAlt(event) && lateAfterItem();
        default:
            break;
        }
        return false;
    }

private:
    static bool isAlt(const QEvent* event)
    {
        const int key = static_cast<const QKeyEvent*>(event)->key();
        return key == Qt::Key_Alt || key == Qt::Key_Meta;
    }

    bool itemWithoutMenu(const QKeySequence& key) const
    {
        for (const QAction* action : m_bar->actions())
            if (!action->menu() && QKeySequence::mnemonic(action->text()) == key)
                return true;
        return false;
    }

    bool lateAfterItem() const { return m_itemWithoutMenu && m_altPresses == m_altPressesAtItem; }

    void giveFocusBack()
    {
        if (!m_itemWithoutMenu || m_bar->window()->focusWidget() != m_bar)
            return;
        // The bar leaves navigation on losing the focus; while its window is inactive it is told
        // of no loss, so it is told directly.
        QFocusEvent out(QEvent::FocusOut, Qt::OtherFocusReason);
        QCoreApplication::sendEvent(m_bar, &out);
        if (m_focusBefore)
            m_focusBefore->setFocus(Qt::OtherFocusReason);
        else
            m_bar->clearFocus();
    }

    QMenuBar* m_bar;
    QPointer<QWidget> m_focusBefore;
    quint64 m_altPresses = 0;
    quint64 m_altPressesAtOpening = 0;
    quint64 m_altPressesAtItem = 0;
    bool m_itemWithoutMenu = false;
};

} // namespace

void keepMenusOpenOnLateAlt(QMenuBar* bar)
{
    new LateAltFilter(bar);
}

} // namespace accessibility
