// gamewindows.h: the game's windows built as the program builds them, in a working folder
// of their own with a recording audio output, and a pointer that drives them through the
// window system, for widget tests.
#pragma once

// Before the windows' headers: each setupUi's parameter bears the name of a window's
// program-wide reference, which it would shadow.
#include "ui_Apropos.h"
#include "ui_Unit2.h"
#include "ui_les_vorlane.h"

#include "Apropos.h"
#include "Unit2.h"
#include "les_vorlane.h"
#include "childrun.h"
#include "lesvorlane.h"
#include "mouse.h"
#include "recordingaudio.h"
#include "toolkit.h"
#include "trywait.h"

#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <initializer_list>
#include <memory>
#include <vector>

// A fresh working folder for the game while it lives: the sound cues look there.
class WorkingFolder {
public:
    WorkingFolder() : m_previous(QDir::currentPath()) { QDir::setCurrent(m_folder.path()); }
    ~WorkingFolder() { QDir::setCurrent(m_previous); }

    QString filePath(const QString& name) const { return m_folder.filePath(name); }
    QString path() const { return m_folder.path(); }
    // An empty file: enough for a cue that only looks before it plays.
    bool touch(const QString& name) const { return QFile(filePath(name)).open(QIODevice::WriteOnly); }

private:
    QTemporaryDir m_folder;
    QString m_previous;
};

// The windows' application owns the test program's toolkit while they live, and gives it back.
struct GameWindows {
    TApplication application{std::move(testToolkit())};
    GameWindows() { createWindows(application); }
    ~GameWindows() { testToolkit() = application.releaseToolkit(); }
    GameWindows(const GameWindows&) = delete;
    GameWindows& operator=(const GameWindows&) = delete;

    // Shows the main window as the event loop does, and waits until it is on screen.
    static bool showMain()
    {
        Vorlane->Show();
        return QTest::qWaitForWindowExposed(Vorlane);
    }
};

// What every widget test starts from: a fresh working folder holding the given sound files
// (empty ones: enough for a cue, which only looks before it plays), an audio output installed
// before the windows exist, since the main window's creation already plays the chime, and
// the three windows. The windows go first, the folder last.
class GameFixture {
public:
    // With a RecordingAudio of that many devices, reached through `audio`.
    explicit GameFixture(const QStringList& soundFiles = {}, unsigned devices = 1)
        : GameFixture(soundFiles, recorder(devices))
    {
    }

    // With an output of the test's own; `audio` is then null.
    GameFixture(const QStringList& soundFiles, std::unique_ptr<platform::AudioOutput> output)
        : audio(dynamic_cast<RecordingAudio*>(output.get())), ready(prepare(folder, soundFiles, std::move(output)))
    {
    }

    WorkingFolder folder;
    RecordingAudio* const audio;
    const bool ready; // false when a sound file could not be made
    GameWindows windows;

private:
    static std::unique_ptr<platform::AudioOutput> recorder(unsigned devices)
    {
        auto recording = std::make_unique<RecordingAudio>();
        recording->setDeviceCount(devices);
        return recording;
    }

    static bool prepare(const WorkingFolder& folder, const QStringList& soundFiles,
                        std::unique_ptr<platform::AudioOutput> output)
    {
        bool made = true;
        for (const QString& name : soundFiles)
            made = folder.touch(name) && made;
        platform::setAudioOutput(std::move(output));
        return made;
    }
};

// A mouse that behaves like a real one: a press on a card blocks until its release, so the
// rest of each gesture is queued before the press. Points are in board coordinates.
class Pointer {
public:
    // Presses at the first point, moves through the others and releases at the last.
    void gesture(std::initializer_list<QPoint> path, Qt::MouseButton button = Qt::LeftButton,
                 Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const std::vector<QPoint> points(path);
        QTimer::singleShot(0, [this, points, button, mods] {
            for (std::size_t i = 1; i < points.size(); ++i)
                send(points[i], button, QEvent::MouseMove, button, mods);
            send(points.back(), {}, QEvent::MouseButtonRelease, button, mods);
        });
        send(points.front(), button, QEvent::MouseButtonPress, button, mods);
    }

    // Presses at the first point and moves through the others; then, the button still down and
    // the press handler waiting in the move, runs `held`, and releases at the last point.
    void hold(std::initializer_list<QPoint> path, std::function<void()> held)
    {
        const std::vector<QPoint> points(path);
        QTimer::singleShot(0, [this, points, held] {
            for (std::size_t i = 1; i < points.size(); ++i)
                send(points[i], Qt::LeftButton, QEvent::MouseMove, Qt::LeftButton, Qt::NoModifier);
            held();
            send(points.back(), {}, QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoModifier);
        });
        send(points.front(), Qt::LeftButton, QEvent::MouseButtonPress, Qt::LeftButton, Qt::NoModifier);
    }

    // A press and release where the card lies, grabbed at its centre.
    void click(const QPoint& at, Qt::MouseButton button = Qt::LeftButton) { gesture({at, at}, button); }

    // Drags a card by its centre so that its top-left corner ends at `topLeft`.
    void drag(TPanel* card, const QPoint& topLeft, Qt::MouseButton button = Qt::LeftButton,
              Qt::KeyboardModifiers mods = Qt::NoModifier)
    {
        const QPoint grab(36, 36);
        const QPoint from = card->pos() + grab;
        const QPoint to = topLeft + grab;
        gesture({from, (from + to) / 2, to}, button, mods);
    }

    // Lets enough time pass that the next press is not part of a double click.
    void pause() { m_mouse.pause(); }

private:
    void send(const QPoint& boardPoint, Qt::MouseButtons state, QEvent::Type type, Qt::MouseButton button,
              Qt::KeyboardModifiers mods)
    {
        m_mouse.send(Vorlane->windowHandle(), Vorlane->ui().Panel0->mapTo(Vorlane, boardPoint), state, type, button,
                     mods);
    }

    SyntheticMouse m_mouse;
};

// Answers every message box that opens, recording what it showed. Assertions belong to the
// test after the box is gone, never inside the timer.
class MessageBoxWatcher : public QObject {
public:
    struct Seen {
        QString title;
        QString text;
        QMessageBox::Icon icon;
        QStringList buttons;
        QRect frame;
    };

    MessageBoxWatcher()
    {
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (!box || !box->isVisible())
                return;
            Seen seen{box->windowTitle(), box->text(), box->icon(), {}, box->frameGeometry()};
            for (QAbstractButton* button : box->buttons())
                seen.buttons << button->text();
            m_seen.push_back(seen);
            box->buttons().first()->click();
        });
        m_timer.start(5);
    }

    const std::vector<Seen>& seen() const { return m_seen; }
    void clear() { m_seen.clear(); }

private:
    QTimer m_timer;
    std::vector<Seen> m_seen;
};

// In a child run (childrun.h), tells the report what a Quit does, as it happens: the sounds
// played, the secondary windows hidden, a message box shown, each window destroyed, the sound
// output released, the toolkit's object ended, and the exit handlers reached (the exit ran the
// modules' shutdown).
class QuitReport : public QObject {
public:
    QuitReport()
    {
        platform::setAudioOutput(std::make_unique<Output>());
        qApp->installEventFilter(this);
        for (TForm* form : std::initializer_list<TForm*>{Vorlane, Apropo, pourgagne})
            connect(form, &QObject::destroyed, [name = nameOf(form)] { child::says("destroyed " + name); });
        connect(qApp, &QObject::destroyed, [] { child::says("toolkit ended"); });
        std::atexit([] { child::says("exit"); });
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() == QEvent::Hide && (watched == Apropo || watched == pourgagne))
            child::says("hidden " + nameOf(watched));
        else if (event->type() == QEvent::Show && qobject_cast<QMessageBox*>(watched))
            child::says("box");
        return false;
    }

private:
    class Output final : public platform::AudioOutput {
    public:
        ~Output() override { child::says("sound released"); }
        unsigned deviceCount() override { return 1; }
        bool play(const std::string& path) override
        {
            child::says("play " + QByteArray::fromStdString(path));
            return true;
        }
    };

    static QByteArray nameOf(const QObject* form)
    {
        return form == Vorlane ? "Vorlane" : form == Apropo ? "Apropo" : "pourgagne";
    }
};
