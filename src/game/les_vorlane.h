// les_vorlane.h: the main window, where the cards are dragged and the game is shown.
#pragma once

#include "platform/controls.h"
#include "platform/forms.h"
#include "rules/cards.h"
#include "rules/game.h"

#include <array>
#include <memory>

namespace Ui {
// Joins the controls built from a description to the game state that the main window holds. Its
// public slots take the object that sent the event, and the mouse slots also take the button, the
// modifiers and the position. The private helpers work on one card at a time, passed as its panel.
// Other code gets the controls and the state through const references.
class TVorlane;
}

class TVorlane : public TForm {
    Q_OBJECT

public:
    explicit TVorlane(QWidget* parent = nullptr);
    // Must be defined where Ui::TVorlane is complete: m_ui deletes one, and this header only
    // forward-declares it.
    ~TVorlane() override;

    // The controls by their names in the description, which builds them as the window's children.
    const Ui::TVorlane& ui() const { return *m_ui; }

    // The cards in the order of the card table.
    std::array<TPanel*, rules::cardCount> cards() const;
    // The state the window shows; only the handlers change it.
    const rules::Game& game() const { return m_game; }

public slots:
    void FormCreate(QObject* Sender);
    // From here to leaproposClick the sender may be null, so that they can be called directly;
    // their bodies cannot count on one.
    void arretmusiqueClick(QObject* Sender = nullptr);
    void Redemarrer1Click(QObject* Sender = nullptr);
    void Voirlaformetermine1Click(QObject* Sender = nullptr);
    void sortirClick(QObject* Sender = nullptr);
    void leaproposClick(QObject* Sender = nullptr);

    // The numbers skip 6, so they are names and not positions: Panel7Click is the sixth of these
    // slots.
    void Panel1Click(QObject* Sender);
    void Panel2Click(QObject* Sender);
    void Panel3Click(QObject* Sender);
    void Panel4Click(QObject* Sender);
    void Panel5Click(QObject* Sender);
    void Panel7Click(QObject* Sender);
    void Panel8Click(QObject* Sender);
    void Panel9Click(QObject* Sender);
    void Panel10Click(QObject* Sender);
    void Panel11Click(QObject* Sender);
    void Panel12Click(QObject* Sender);
    void Panel13Click(QObject* Sender);

    void Panel1MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    // The extra E is part of the slot's name, and a connection must spell it the same way.
    void Panel2MouseEDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel3MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel4MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel5MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel7MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel8MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel9MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel10MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel11MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel12MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);
    void Panel13MouseDown(QObject* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y);

    void avoirgagneClick(QObject* Sender);

private:
    using Evaluation = void (TVorlane::*)(QObject*);

    void speakWhereabouts();
    void evaluate(TPanel* card, QObject* Sender);
    // The evaluation is a pointer to a member such as &TVorlane::Panel1Click; the mouse slots have
    // another signature and do not fit.
    void drag(TPanel* card, QObject* Sender, Evaluation evaluation);

    // Owns only this object: the controls are the window's children, deleted later by the QObject
    // base.
    std::unique_ptr<Ui::TVorlane> m_ui;
    rules::Game m_game;
};

// Handed to CreateForm by createWindows before Apropo and pourgagne, so it is set first of the
// three.
extern TVorlane* Vorlane;
