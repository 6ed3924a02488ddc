// accessibility.cpp: the dialog role a description can ask for, what a widget tells beyond Qt's
// own interface (its name from its place, its cover, places without a widget), and the spoken
// notification.
#include "accessibility/accessibility.h"

#include <QAccessible>
#include <QAccessibleObject>
#include <QAccessibleWidget>
#include <QApplication>
#include <QLabel>
#include <QPointer>
#include <QWidget>
#include <QWindow>

#include <utility>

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

// Holds a widget's Spoken as its child, and tells the reader when the widget moves: a reader
// keeps what it was told of a name and of "showing".
class SpokenHolder : public QObject {
public:
    SpokenHolder(QWidget* widget, Spoken how) : QObject(widget), spoken(std::move(how))
    {
        if (spoken.name || spoken.covered)
            widget->installEventFilter(this);
    }

    static const SpokenHolder* of(const QObject* object)
    {
        for (const QObject* child : object->children())
            if (auto* holder = dynamic_cast<const SpokenHolder*>(child))
                return holder;
        return nullptr;
    }

    const Spoken spoken;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Move && watched == parent()) {
            if (spoken.name) {
                QAccessibleEvent named(watched, QAccessible::NameChanged);
                QAccessible::updateAccessibility(&named);
            }
            // Qt's bridge tells a reader of "showing" by these, not by a change of state.
            if (spoken.covered) {
                QAccessibleEvent shown(watched, spoken.covered() ? QAccessible::ObjectHide : QAccessible::ObjectShow);
                QAccessible::updateAccessibility(&shown);
            }
        }
        return false;
    }
};

// One of a widget's places. It has no object: the reader's bridge knows it by its id.
class AccessiblePlace : public QAccessibleInterface {
public:
    AccessiblePlace(QWidget* owner, std::size_t index) : m_owner(owner), m_index(index) {}

    bool isValid() const override { return m_owner && SpokenHolder::of(m_owner); }
    QObject* object() const override { return nullptr; }
    QWindow* window() const override { return m_owner ? m_owner->window()->windowHandle() : nullptr; }
    QAccessibleInterface* parent() const override { return QAccessible::queryAccessibleInterface(m_owner); }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int childCount() const override { return 0; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
    QString text(QAccessible::Text t) const override { return t == QAccessible::Name ? place().name : QString(); }
    void setText(QAccessible::Text, const QString&) override {}
    QRect rect() const override
    {
        const QRect r = place().rect;
        return m_owner ? QRect(m_owner->mapToGlobal(r.topLeft()), r.size()) : QRect();
    }
    // As a panel is: a label's role would be spoken after its words.
    QAccessible::Role role() const override { return QAccessible::Client; }
    QAccessible::State state() const override { return {}; }

private:
    SpokenPlace place() const
    {
        const SpokenHolder* holder = m_owner ? SpokenHolder::of(m_owner) : nullptr;
        if (!holder || !holder->spoken.places)
            return {};
        const std::vector<SpokenPlace> places = holder->spoken.places();
        return m_index < places.size() ? places[m_index] : SpokenPlace{};
    }

    QPointer<QWidget> m_owner;
    std::size_t m_index;
};

// A widget as its Spoken tells it. Its children are listed from the top one down, the places
// last: a reader that takes the first child at a point (Orca's mouse review) finds the one seen
// there. Its places are made once, as many as it first has, and stay registered with Qt's
// cache, which ends them.
class SpokenWidget : public QAccessibleWidget {
public:
    SpokenWidget(QWidget* widget, const SpokenHolder* holder)
        : QAccessibleWidget(widget), m_holder(holder), m_leaf(holder->spoken.leaf)
    {
        if (holder->spoken.places)
            for (std::size_t i = 0; i < holder->spoken.places().size(); ++i) {
                auto* place = new AccessiblePlace(widget, i);
                QAccessible::registerAccessibleInterface(place);
                m_places.push_back(place);
            }
    }

    QString text(QAccessible::Text t) const override
    {
        if (t == QAccessible::Name && m_holder->spoken.name)
            return m_holder->spoken.name();
        return QAccessibleWidget::text(t);
    }
    QAccessible::State state() const override
    {
        QAccessible::State state = QAccessibleWidget::state();
        if (m_holder->spoken.covered && m_holder->spoken.covered())
            state.invisible = true;
        return state;
    }
    int childCount() const override { return m_leaf ? 0 : widgets() + static_cast<int>(m_places.size()); }
    QAccessibleInterface* child(int index) const override
    {
        if (m_leaf || index < 0)
            return nullptr;
        if (index < widgets())
            return QAccessibleWidget::child(widgets() - 1 - index);
        const auto place = static_cast<std::size_t>(index - widgets());
        return place < m_places.size() ? m_places[place] : nullptr;
    }
    int indexOfChild(const QAccessibleInterface* child) const override
    {
        if (m_leaf)
            return -1;
        for (std::size_t i = 0; i < m_places.size(); ++i)
            if (m_places[i] == child)
                return widgets() + static_cast<int>(i);
        const int widget = QAccessibleWidget::indexOfChild(child);
        return widget < 0 ? -1 : widgets() - 1 - widget;
    }
    QAccessibleInterface* childAt(int x, int y) const override
    {
        if (m_leaf)
            return nullptr;
        for (int i = 0; i < widgets(); ++i) {
            QAccessibleInterface* c = child(i);
            if (c && !c->state().invisible && c->rect().contains(x, y))
                return c;
        }
        for (QAccessibleInterface* place : m_places)
            if (place->rect().contains(x, y))
                return place;
        return nullptr;
    }

private:
    int widgets() const { return QAccessibleWidget::childCount(); }

    const SpokenHolder* m_holder;
    bool m_leaf;
    std::vector<QAccessibleInterface*> m_places;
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
    if (const SpokenHolder* holder = SpokenHolder::of(object))
        return new SpokenWidget(static_cast<QWidget*>(object), holder);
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

void speakAs(QWidget* widget, Spoken spoken)
{
    installAccessibleRoles();
    new SpokenHolder(widget, std::move(spoken));
    // Setting a name, as a description does, already makes Qt's own.
    QAccessibleInterface* made = QAccessible::queryAccessibleInterface(widget);
    if (made && !dynamic_cast<SpokenWidget*>(made))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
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
