// accessibility.h: what a screen reader is told beyond what Qt's widgets tell by themselves.
#pragma once

#include <QObject>
#include <QRect>
#include <QString>

#include <functional>
#include <vector>

class QWidget;

namespace accessibility {

// Lets a window's description choose the role a screen reader sees: a window whose dynamic
// property "accessibleRole" reads "dialog" is a dialog, which Orca reads out as it opens.
// Idempotent; the windows call it before any of them exists.
void installAccessibleRoles();

// What an alert tells in its description: its texts for the screen reader of a release that
// reads an alert by its description, nothing for one that reads its labels.
QString alertText(const QString& text);

// Words a window's screen reader reads as the window opens, once, on Orca 43 and 48 alike: a
// label of the window's own that nothing draws. (Orca 48 says a dialog's description twice as
// it opens, and of its labels only those of three words or more; Orca 43 reads such a label
// where it has one, else the description.)
void setOpeningWords(QWidget* window, const QString& words);
QString openingWords(const QWidget* window);

// A place on a widget that has no widget of its own, as a screen reader finds it under the
// pointer: a rectangle in the widget's coordinates and its words. A place always shows, under
// the widget's children: a reader keeps what it was told of "showing", and Qt's bridge tells
// nothing of an object without one (a place covered, then uncovered, would stay silent).
struct SpokenPlace {
    QRect rect;
    QString name;
};

// What a screen reader is told of a widget where Qt's own interface tells too little. Each
// given function is asked afresh whenever the reader asks; a widget with a name or a cover
// tells the reader when it moves, since both follow its place. Nothing of it is drawn.
struct Spoken {
    std::function<QString()> name;
    // While true, the widget is not showing for the reader: something above covers all of it.
    std::function<bool()> covered;
    // Places beside the child widgets, under them: a child that shows where the pointer is
    // (the last one above the others) is found first, and the first place after it.
    std::function<std::vector<SpokenPlace>()> places;
    // No children for the reader: an unnamed picture that fills the widget would cover its name.
    bool leaf = false;
};

// Call before a screen reader first listens (an interface Qt made already is made anew).
void speakAs(QWidget* widget, Spoken spoken);

// What a screen reader speaks by itself, wherever the focus is: Orca 43 speaks a label's new
// text only when the label has the focus. From Qt 6.8 on, Qt's announcement for the owner;
// before, a notification that shows with the text, which is no widget, so nothing of it is
// ever drawn, and whose accessible parent is the widget it speaks for.
class Announcement : public QObject {
    Q_OBJECT

public:
    explicit Announcement(QWidget* owner);

    // Announces the text; before Qt 6.8, shows the notification anew with it, hidden first so
    // that it shows again when the text is the same.
    void announce(const QString& text);
    // No longer showing, which a screen reader does not speak.
    void withdraw();

    QWidget* owner() const;
    QString text() const { return m_text; }
    bool showing() const { return m_showing; }

private:
    QString m_text;
    bool m_showing = false;
};

} // namespace accessibility
