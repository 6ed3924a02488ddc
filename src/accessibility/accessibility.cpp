// accessibility.cpp: the dialog role a description can ask for, and the spoken notification.
#include "accessibility/accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QWidget>
#include <QWindow>

namespace accessibility {

namespace {

// The holder of a window's opening words; no widget, so nothing of it is drawn.
class OpeningWords : public QObject {
public:
    OpeningWords(QWidget* window, const QString& words) : QObject(window), m_words(words) {}
    QWidget* window() const { return static_cast<QWidget*>(parent()); }
    QString words() const { return m_words; }

private:
    QString m_words;
};

OpeningWords* openingWordsOf(const QWidget* window)
{
    if (window)
        for (QObject* child : window->children())
            if (auto* words = dynamic_cast<OpeningWords*>(child))
                return words;
    return nullptr;
}

class AccessibleWords : public QAccessibleObject {
public:
    explicit AccessibleWords(OpeningWords* words) : QAccessibleObject(words) {}

    QWindow* window() const override { return holder()->window()->windowHandle(); }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(holder()->window()); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? holder()->words() : QString(); }
    QAccessible::Role role() const override { return QAccessible::StaticText; }
    // Where the window is, showing while it shows.
    QRect rect() const override { return parent() ? parent()->rect() : QRect(); }
    QAccessible::State state() const override
    {
        QAccessible::State state;
        state.invisible = !holder()->window()->isVisible();
        return state;
    }

private:
    OpeningWords* holder() const { return static_cast<OpeningWords*>(object()); }
};

class AccessibleAnnouncement : public QAccessibleObject {
public:
    explicit AccessibleAnnouncement(Announcement* announcement) : QAccessibleObject(announcement) {}

    QWindow* window() const override
    {
        const QWidget* owner = announcement()->owner();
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
    Announcement* announcement() const { return static_cast<Announcement*>(object()); }
};

} // namespace

// Orca 48 (Debian 13, Qt 6.8) reads an alert's description as it opens, and of its labels
// only those of three words or more; Orca 43 (Debian 12, Qt 6.4) reads all its labels, and
// the description after them too. Each release's screen reader is told what it reads once.
QString alertText(const QString& text)
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    return text;
#else
    (void)text;
    return {};
#endif
}

namespace {

// What a window's labels say, in the order of its description, as one text.
QString labelsSaid(const QWidget* window)
{
    QStringList said;
    for (QLabel* label : window->findChildren<QLabel*>())
        if (QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(label))
            if (const QString name = iface->text(QAccessible::Name).simplified(); !name.isEmpty())
                said << name;
    return said.join(u' ');
}

// A window that a screen reader reads as it opens, named by its title where its description
// gives no name: Qt 6.4 and 6.8 fell back to the title themselves, Qt 6.11 names it "".
class AccessibleWindow : public QAccessibleWidget {
public:
    using QAccessibleWidget::QAccessibleWidget;

    // The opening words come first, before the widgets.
    int childCount() const override { return QAccessibleWidget::childCount() + (words() ? 1 : 0); }
    QAccessibleInterface* child(int index) const override
    {
        if (OpeningWords* w = words()) {
            if (index == 0)
                return QAccessible::queryAccessibleInterface(w);
            --index;
        }
        return QAccessibleWidget::child(index);
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        OpeningWords* w = words();
        if (!w)
            return QAccessibleWidget::indexOfChild(child);
        if (child && child->object() == w)
            return 0;
        const int index = QAccessibleWidget::indexOfChild(child);
        return index < 0 ? index : index + 1;
    }

    QString text(QAccessible::Text t) const override
    {
        const QString told = QAccessibleWidget::text(t);
        if (!told.isEmpty())
            return told;
        if (t == QAccessible::Name && widget()->accessibleName().isEmpty())
            return widget()->windowTitle();
        if (t == QAccessible::Description && role() == QAccessible::AlertMessage)
            return alertText(labelsSaid(widget()));
        return told;
    }

private:
    OpeningWords* words() const { return openingWordsOf(widget()); }
};

QAccessibleInterface* accessibleFor(const QString&, QObject* object)
{
    if (auto* announcement = qobject_cast<Announcement*>(object))
        return new AccessibleAnnouncement(announcement);
    if (auto* words = dynamic_cast<OpeningWords*>(object))
        return new AccessibleWords(words);
    // Asked once for each class up the hierarchy: the most derived one answers.
    if (!object || !object->isWidgetType())
        return nullptr;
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

void setOpeningWords(QWidget* window, const QString& words)
{
    installAccessibleRoles();
    delete openingWordsOf(window);
    new OpeningWords(window, words);
}

QString openingWords(const QWidget* window)
{
    const OpeningWords* words = openingWordsOf(window);
    return words ? words->words() : QString();
}

void installAccessibleRoles()
{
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
    return static_cast<QWidget*>(parent());
}

void Announcement::announce(const QString& text)
{
    withdraw();
    m_text = text;
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
    // Qt's own announcement, which Orca 48 speaks by itself, without the notification's role.
    // Told for the focused widget of the owner's window where there is one: Orca 48 drops a
    // second announcement from a program within 100 ms unless its source has the focus (the
    // stop notice pressed right after a drop's total was lost so).
    QWidget* focused = QApplication::focusWidget();
    QObject* source = focused && focused->window() == owner()->window() ? focused : static_cast<QObject*>(owner());
    QAccessibleAnnouncementEvent event(source, text);
    QAccessible::updateAccessibility(&event);
#else
    send(this, QAccessible::NameChanged);
    m_showing = true;
    send(this, QAccessible::ObjectShow);
#endif
}

void Announcement::withdraw()
{
    if (!m_showing)
        return;
    m_showing = false;
    send(this, QAccessible::ObjectHide);
}

} // namespace accessibility
