// accessibility.cpp: the dialog role a description can ask for, and the spoken notification.
#include "platform/accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QWidget>
#include <QWindow>

namespace platform {

namespace {

// Keeps no copy of the notification: name, visibility and window are read from the Announcement at
// each query, so its fields must be set before an event goes out.
class AccessibleAnnouncement : public QAccessibleObject {
public:
    explicit AccessibleAnnouncement(Announcement* announcement) : QAccessibleObject(announcement) {}

    QWindow* window() const override
    {
        const QWidget* owner = announcement()->owner();
        // Null until the owner's top-level window has a native handle.
        return owner && owner->window() ? owner->window()->windowHandle() : nullptr;
    }
    QAccessibleInterface* parent() const override
    {
        return QAccessible::queryAccessibleInterface(announcement()->owner());
    }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override
    {
        return t == QAccessible::Name ? announcement()->text() : QString();
    }
    QAccessible::Role role() const override { return QAccessible::Notification; }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !announcement()->showing();
        return state;
    }

private:
    // The cast holds because accessibleFor builds this interface only for an object that
    // qobject_cast has found to be an Announcement.
    Announcement* announcement() const { return static_cast<Announcement*>(object()); }
};

// A window that a screen reader reads as it opens, named by its title where its description
// gives no name: Qt 6.4 and 6.8 fell back to the title themselves, Qt 6.11 names it "".
class AccessibleWindow : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    QString text(QAccessible::Text t) const override
    {
        const QString told = QAccessibleWidget::text(t);
        // The title steps in only for an empty Name with no accessible name set: a window titled
        // "Options" then reads "Options", while a Description query keeps the base answer.
        if (t != QAccessible::Name || !told.isEmpty() || !widget()->accessibleName().isEmpty())
            return told;
        return widget()->windowTitle();
    }
};

// Qt owns the interface returned here; null passes the question on, so other widgets keep their
// usual one. Announcements are tested first, since the widget check would turn them away.
QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    if (auto* announcement = qobject_cast<Announcement*>(object))
        return new AccessibleAnnouncement(announcement);
    // Asked once for each class up the hierarchy: the most derived one answers.
    if (!object || !object->isWidgetType())
        return nullptr;
    // Qt caches the interface, so the property must be set before the window is first queried.
    // Unset, it gives an empty string and matches neither role.
    const QString role = object->property("accessibleRole").toString();
    if (role == QLatin1String("dialog"))
        return new AccessibleWindow(static_cast<QWidget*>(object), QAccessible::Dialog);
    if (role == QLatin1String("alert"))
        return new AccessibleWindow(static_cast<QWidget*>(object), QAccessible::AlertMessage);
    return nullptr;
}

void send(QObject* object, QAccessible::Event type)
{
    QAccessibleEvent event(object, type);
    QAccessible::updateAccessibility(&event);
}

} // namespace

void installAccessibleRoles()
{
    // The static's initialiser runs once, so many announcements still install a single factory.
    static const bool installed = [] {
        QAccessible::installFactory(accessibleFor);
        return true;
    }();
    (void)installed;
}

Announcement::Announcement(QWidget* owner) : QObject(owner)
{
    installAccessibleRoles();
}

QWidget* Announcement::owner() const
{
    // Holds as long as the announcement is never reparented: the constructor makes the owner its
    // QObject parent, which also deletes it.
    return static_cast<QWidget*>(parent());
}

void Announcement::announce(const QString& text)
{
    // A notification still showing is hidden first, so announcing "A" then "B" sends name, show,
    // hide, name, show, and even a repeated text is shown anew.
    withdraw();
    m_text = text;
    send(this, QAccessible::NameChanged);
    m_showing = true;
    send(this, QAccessible::ObjectShow);
}

void Announcement::withdraw()
{
    if (!m_showing)
        return;
    // Cleared before the event, so that a query it prompts already finds the state invisible; the
    // text stays readable.
    m_showing = false;
    send(this, QAccessible::ObjectHide);
}

} // namespace platform
