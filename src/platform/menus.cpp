// menus.cpp: automatic access keys (an item whose caption has no ampersand gets the first
// letter or digit of its caption that no sibling has taken), and the focus kept off a bare menu
// bar.
#include "platform/menus.h"

#include <QAction>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QMenuBar>
#include <QTimer>
#include <QWindow>

#include <optional>
#include <set>
#include <utility>

namespace platform {
namespace {

// The position of the access key in a caption, "&&" being a plain ampersand.
std::optional<qsizetype> accessKeyAt(const QString& caption)
{
    for (qsizetype i = 0; i + 1 < caption.size(); ++i) {
        if (caption[i] != '&')
            continue;
        if (caption[i + 1] == '&') {
            ++i;
            continue;
        }
        return i + 1;
    }
    return std::nullopt;
}

std::optional<char16_t> keyOf(QChar c)
{
    const char16_t upper = c.toUpper().unicode();
    if ((upper >= u'A' && upper <= u'Z') || (upper >= u'0' && upper <= u'9'))
        return upper;
    return std::nullopt;
}

} // namespace

QStringList withAccessKeys(const QStringList& captions)
{
    std::set<char16_t> taken;
    for (const QString& caption : captions)
        if (const auto at = accessKeyAt(caption))
            if (const auto key = keyOf(caption[*at]))
                taken.insert(*key);

    QStringList result;
    for (const QString& caption : captions) {
        QString text = caption;
        if (!accessKeyAt(caption)) {
            for (qsizetype i = 0; i < caption.size(); ++i) {
                const auto key = keyOf(caption[i]);
                if (key && taken.insert(*key).second) {
                    text.insert(i, '&');
                    break;
                }
            }
        }
        result << text;
    }
    return result;
}

static void assignAccessKeys(const QList<QAction*>& actions)
{
    QStringList captions;
    for (const QAction* action : actions)
        captions << action->text();
    const QStringList keyed = withAccessKeys(captions);
    for (qsizetype i = 0; i < actions.size(); ++i) {
        actions[i]->setText(keyed[i]);
        if (QMenu* menu = actions[i]->menu())
            assignAccessKeys(menu->actions());
    }
}

void assignAccessKeys(QMenuBar* bar)
{
    assignAccessKeys(bar->actions());
}

namespace {

// Looks again, once the event loop is idle, after whatever may have moved the focus: the bar
// gives it up (or not) only after it has handled the key or the click itself.
class FocusKeeper : public QObject {
public:
    explicit FocusKeeper(QMainWindow* window) : QObject(window), m_window(window) { qApp->installEventFilter(this); }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
            if (ofWindow(watched) && !qobject_cast<QMenuBar*>(watched))
                m_clickedElsewhere = true;
            break;
        case QEvent::WindowActivate:
            if (watched == m_window) {
                // Whatever window showed before has had its turn.
                m_otherWindowShown = false;
                lookAgain();
            }
            break;
        case QEvent::KeyRelease:
        case QEvent::MouseButtonRelease:
        case QEvent::FocusIn:
            if (ofWindow(watched))
                lookAgain();
            break;
        case QEvent::Hide:
            if (qobject_cast<QMenu*>(watched))
                lookAgain();
            break;
        case QEvent::Show:
            if (watched != m_window && watched->isWidgetType() && static_cast<QWidget*>(watched)->isWindow() &&
                !qobject_cast<QMenu*>(watched))
                m_otherWindowShown = true;
            break;
        default:
            break;
        }
        return false;
    }

private:
    bool ofWindow(QObject* watched) const
    {
        if (watched->isWidgetType())
            return static_cast<QWidget*>(watched)->window() == m_window;
        return watched == m_window->windowHandle();
    }

    void lookAgain()
    {
        if (m_pending)
            return;
        m_pending = true;
        QTimer::singleShot(0, this, [this] {
            m_pending = false;
            keep();
            m_clickedElsewhere = false;
        });
    }

    QWidget* firstControl() const
    {
        for (QWidget* w = m_window->nextInFocusChain(); w && w != m_window; w = w->nextInFocusChain())
            if (w->window() == m_window && (w->focusPolicy() & Qt::TabFocus) && w->isVisibleTo(m_window) &&
                w->isEnabled() && !qobject_cast<QMenuBar*>(w))
                return w;
        return nullptr;
    }

    void keep()
    {
        // A window that an item has just shown is about to be activated, and moving the focus
        // here first would keep this one active; the focus is mended when this one is active again.
        const bool otherWindowShown = std::exchange(m_otherWindowShown, false);
        if (otherWindowShown || !m_window->isActiveWindow() || QApplication::activePopupWidget())
            return;
        QWidget* focus = m_window->focusWidget();
        // An item chosen on the bar: the player is in the menu, and the arrows move along it,
        // until a click elsewhere, which Qt's bar does not take as leaving it. The bar leaves
        // on losing the focus.
        if (auto* bar = qobject_cast<QMenuBar*>(focus); bar && bar->activeAction() && !m_clickedElsewhere)
            return;
        QWidget* control = firstControl();
        if (control && focus != control)
            control->setFocus(Qt::OtherFocusReason);
    }

    QMainWindow* m_window;
    bool m_pending = false;
    bool m_clickedElsewhere = false;
    bool m_otherWindowShown = false;
};

} // namespace

void keepFocusOnFirstControl(QMainWindow* window)
{
    new FocusKeeper(window);
}

} // namespace platform
