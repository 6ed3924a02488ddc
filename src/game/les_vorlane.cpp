// les_vorlane.cpp: the main window's handlers: they ask the game, then show the total, play
// the cues, open the win box and move the cards.

// Before the window's header: setupUi's parameter is named Vorlane, and would shadow the
// program-wide Vorlane declared there.
#include "ui_les_vorlane.h"

#include "les_vorlane.h"

#include "Apropos.h"
#include "Unit2.h"
#include "accessibility/accessibility.h"
#include "platform/dialogs.h"
#include "platform/move.h"
#include "platform/sound.h"
#include "rules/whereabouts.h"

#include <algorithm>

// Turns clicks and drags on the main window into calls on the one rules::Game it holds, then shows
// what the game answers. A press on a card runs drag(), which moves the panel and then calls that
// card's click handler; this leads to evaluate(), which hands the game the new position, and on to
// avoirgagneClick() for the melody, total and win box. Handlers that open or close the other two
// windows use their globals, so those windows must be built first.
TVorlane* Vorlane = nullptr;

// Both sounds are optional: no device or no file only means silence.
static void soundCue(const char* name)
{
    if (waveOutGetNumDevs() == 0)
        return;
    if (!FileExists(name))
        return;
    // SND_ASYNC asks for a return while the sound still plays, so the melody does not hold up the
    // total.
    sndPlaySoundA(name, SND_ASYNC);
}

TVorlane::TVorlane(QWidget* parent) : TForm(parent), m_ui(std::make_unique<Ui::TVorlane>())
{
    m_ui->setupUi(this);
    speakWhereabouts();
}

// Under the pointer, a screen reader finds each card where it lies from the flower, and whether
// it scores there, and not at all under the white corners; the flower; on the board, under the
// cards, the cross's places, each with the card that belongs there, and the rest outside the cross.
void TVorlane::speakWhereabouts()
{
    const auto panels = cards();
    for (std::size_t i = 0; i < panels.size(); ++i) {
        TPanel* card = panels[i];
        const rules::Card& rule = rules::cards[i];
        const auto at = [card] { return rules::Point{card->left(), card->top()}; };
        accessibility::speakAs(card, {.name = [at, &rule] { return QString::fromStdString(rules::cardWhereabouts(rule, at())); },
                                 .covered = [at] { return rules::hiddenAt(at()); },
                                 .places = {},
                                 .leaf = false});
    }
    // The flower's name is its panel's; the picture filling it has none.
    accessibility::speakAs(m_ui->Panelx, {.name = {}, .covered = {}, .places = {}, .leaf = true});
    accessibility::speakAs(m_ui->Panel0, {.name = {}, .covered = {}, .places = [this] {
        std::vector<accessibility::SpokenPlace> places;
        for (const rules::Card& rule : rules::cards)
            places.push_back({QRect(rule.slot.left, rule.slot.top, rules::cardSize, rules::cardSize),
                              QString::fromStdString(rules::placeOf(rule))});
        // Under all the others, the rest of the board.
        places.push_back({m_ui->Panel0->rect(), QStringLiteral("Hors de la croix")});
        return places;
    }, .leaf = false});
}

TVorlane::~TVorlane()
{
    // Another instance may have taken the global; it is cleared only if it still points here.
    if (Vorlane == this)
        Vorlane = nullptr;
}

std::array<TPanel*, rules::cardCount> TVorlane::cards() const
{
    const Ui::TVorlane& c = *m_ui;
    // The place in this list is the card's index in rules::cards and in the game. There is no
    // Panel6, so from Panel7 on the index is two less than the number: Panel7 is 5, Panel13 is 11.
    return {c.Panel1, c.Panel2, c.Panel3, c.Panel4, c.Panel5, c.Panel7, c.Panel8, c.Panel9, c.Panel10, c.Panel11, c.Panel12, c.Panel13};
}

void TVorlane::FormCreate(QObject*)
{
    soundCue("ding.wav");
}

void TVorlane::arretmusiqueClick(QObject*)
{
    m_game.stopMusic();
    m_ui->Label5->show();
}

void TVorlane::Redemarrer1Click(QObject*)
{
    m_game.restart();
    m_ui->Label5->hide();
    const auto panels = cards();
    // Sets the positions directly instead of through evaluate(), so no melody, total or win check
    // follows from here.
    for (std::size_t i = 0; i < panels.size(); ++i) {
        panels[i]->setTop(rules::cards[i].start.top);
        panels[i]->setLeft(rules::cards[i].start.left);
    }
}

void TVorlane::Voirlaformetermine1Click(QObject*)
{
    pourgagne->Show();
}

void TVorlane::sortirClick(QObject*)
{
    Apropo->Close();
    pourgagne->Close();
    Application->Halt(0);
}

void TVorlane::leaproposClick(QObject*)
{
    Apropo->Show();
}

void TVorlane::evaluate(TPanel* card, QObject* Sender)
{
    const auto panels = cards();
    const auto i = static_cast<std::size_t>(std::find(panels.begin(), panels.end(), card) - panels.begin());
    m_game.evaluate(i, card->left(), card->top());
    // Gone for the eye under the white corners, and so for the ear, with the total.
    m_ui->Label1->setSpokenBefore(rules::hiddenAt({card->left(), card->top()}) ? QStringLiteral("Carte cachée.") : QString());
    avoirgagneClick(Sender);
}

void TVorlane::avoirgagneClick(QObject*)
{
    if (m_game.melodyPlays())
        soundCue("melodie.wav");
    // The total is written before the win message is asked for, so the label is already up to date
    // when the message appears.
    m_ui->Label1->setText(QString::number(m_game.computeTotal()));
    if (m_game.won())
        ShowMessage(QStringLiteral("Gagné"));
}

void TVorlane::drag(TPanel* card, QObject* Sender, Evaluation evaluation)
{
    // The Win32 way to drag a control by its face: give up the mouse capture, then ask for a
    // caption move.
    ReleaseCapture();
    // Perform() masks off the low four bits, where HTCAPTION lies, before it compares with
    // SC_MOVE. It also ends the panel's press, so no Click follows the drag; the evaluation is
    // therefore called by hand below, once the card has its new position.
    card->Perform(WM_SYSCOMMAND, SC_MOVE | HTCAPTION, 0);
    (this->*evaluation)(Sender);
}

// Each card has its own handlers, as the window description binds them by name.
void TVorlane::Panel1Click(QObject* Sender) { evaluate(m_ui->Panel1, Sender); }
void TVorlane::Panel2Click(QObject* Sender) { evaluate(m_ui->Panel2, Sender); }
void TVorlane::Panel3Click(QObject* Sender) { evaluate(m_ui->Panel3, Sender); }
void TVorlane::Panel4Click(QObject* Sender) { evaluate(m_ui->Panel4, Sender); }
void TVorlane::Panel5Click(QObject* Sender) { evaluate(m_ui->Panel5, Sender); }
void TVorlane::Panel7Click(QObject* Sender) { evaluate(m_ui->Panel7, Sender); }
void TVorlane::Panel8Click(QObject* Sender) { evaluate(m_ui->Panel8, Sender); }
void TVorlane::Panel9Click(QObject* Sender) { evaluate(m_ui->Panel9, Sender); }
void TVorlane::Panel10Click(QObject* Sender) { evaluate(m_ui->Panel10, Sender); }
void TVorlane::Panel11Click(QObject* Sender) { evaluate(m_ui->Panel11, Sender); }
void TVorlane::Panel12Click(QObject* Sender) { evaluate(m_ui->Panel12, Sender); }
void TVorlane::Panel13Click(QObject* Sender) { evaluate(m_ui->Panel13, Sender); }

// Each handler pairs a panel with its own click handler; a mismatch would move one card and
// evaluate another. The button is not looked at, so whichever one was pressed starts the drag.
void TVorlane::Panel1MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel1, Sender, &TVorlane::Panel1Click); }
void TVorlane::Panel2MouseEDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel2, Sender, &TVorlane::Panel2Click); }
void TVorlane::Panel3MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel3, Sender, &TVorlane::Panel3Click); }
void TVorlane::Panel4MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel4, Sender, &TVorlane::Panel4Click); }
void TVorlane::Panel5MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel5, Sender, &TVorlane::Panel5Click); }
void TVorlane::Panel7MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel7, Sender, &TVorlane::Panel7Click); }
void TVorlane::Panel8MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel8, Sender, &TVorlane::Panel8Click); }
void TVorlane::Panel9MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel9, Sender, &TVorlane::Panel9Click); }
void TVorlane::Panel10MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel10, Sender, &TVorlane::Panel10Click); }
void TVorlane::Panel11MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel11, Sender, &TVorlane::Panel11Click); }
void TVorlane::Panel12MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel12, Sender, &TVorlane::Panel12Click); }
void TVorlane::Panel13MouseDown(QObject* Sender, Qt::MouseButton, Qt::KeyboardModifiers, int, int) { drag(m_ui->Panel13, Sender, &TVorlane::Panel13Click); }
