// tst_gameplay.cpp: scoring, the win, restart and the dragging of cards, driven through the
// window system as a player's mouse would.
#include "support/gamewindows.h"

#include <QScreen>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace {

TPanel* card(const char* name)
{
    return Vorlane->cards()[static_cast<std::size_t>(*rules::indexOf(name))];
}

QPoint slotOf(const char* name)
{
    const rules::Card& c = rules::cards[static_cast<std::size_t>(*rules::indexOf(name))];
    return {c.slot.left, c.slot.top};
}

QPoint startOf(const char* name)
{
    const rules::Card& c = rules::cards[static_cast<std::size_t>(*rules::indexOf(name))];
    return {c.start.left, c.start.top};
}

QStringList stackingOrder()
{
    QStringList order;
    for (QObject* child : Vorlane->ui().Panel0->children())
        order << child->objectName();
    return order;
}

} // namespace

class TestGameplay : public QObject {
    Q_OBJECT

    std::unique_ptr<GameFixture> game;
    RecordingAudio* audio = nullptr;
    std::unique_ptr<MessageBoxWatcher> boxes;
    Pointer pointer;

    int melodies() const { return static_cast<int>(std::count(audio->played().begin(), audio->played().end(), "melodie.wav")); }

    // Presses a card where it shows and drops it with its top-left at `topLeft`.
    void drop(const char* name, QPoint topLeft)
    {
        TPanel* panel = card(name);
        const QPoint centre = panel->pos() + QPoint(36, 36);
        QVERIFY2(Vorlane->ui().Panel0->childAt(centre) == panel, name); // the test presses what it means to
        pointer.pause();
        pointer.drag(panel, topLeft);
        QCOMPARE(panel->pos(), topLeft);
    }

    // From the start layout to the solved cross; every card is on top where it is pressed.
    void solve()
    {
        for (const char* name : {"Panel11", "Panel5", "Panel12", "Panel13"})
            drop(name, slotOf(name));
        drop("Panel1", {312, 8}); // out of the way: the other eight chase each other's slots
        for (const char* name : {"Panel4", "Panel8", "Panel7", "Panel10", "Panel3", "Panel2", "Panel9", "Panel1"})
            drop(name, slotOf(name));
    }

private slots:
    void initTestCase()
    {
        game = std::make_unique<GameFixture>(QStringList{"melodie.wav"});
        QVERIFY(game->ready);
        audio = game->audio;
        QVERIFY(GameWindows::showMain());
        boxes = std::make_unique<MessageBoxWatcher>();
    }

    void cleanupTestCase()
    {
        boxes.reset();
        game.reset();
    }

    void init()
    {
        audio->clear();
        boxes->clear();
    }

    void cleanup() { Vorlane->Redemarrer1Click(); }

    // Only the pressed card counts: Panel2 lies inside its top range, and so do four others.
    void firstPressScoresOnlyThatCard()
    {
        QCOMPARE(Vorlane->ui().Label1->text(), QString("xxxxx"));
        const QPoint before = Vorlane->ui().Panel2->pos();
        pointer.click(before + QPoint(36, 36));
        QCOMPARE(Vorlane->ui().Panel2->pos(), before);
        QCOMPARE(Vorlane->ui().Label1->text(), QString("1"));
        QCOMPARE(Vorlane->ui().Label1->size(), Vorlane->ui().Label1->sizeHint());
        QCOMPARE(Vorlane->game().placement(1).score, 1);
        QCOMPARE(melodies(), 1);
    }

    void dropStaysWhereItFalls()
    {
        drop("Panel1", slotOf("Panel1") + QPoint(5, 3));
        QCOMPARE(Vorlane->game().placement(0).score, 2); // 389 and 227 lie inside 376..392 and 216..232
        QCOMPARE(Vorlane->game().currentTotal(), 2);
        drop("Panel1", {393, 224});
        QCOMPARE(Vorlane->game().placement(0).score, 1);
        drop("Panel1", {376, 232});
        QCOMPARE(Vorlane->game().placement(0).score, 2);
    }

    void winAndAfter()
    {
        const QStringList order = stackingOrder();
        solve();
        QCOMPARE(Vorlane->game().currentTotal(), 24);
        QCOMPARE(Vorlane->ui().Label1->text(), QString("24"));
        QCOMPARE(stackingOrder(), order);
        QCOMPARE(boxes->seen().size(), std::size_t(1));
        const MessageBoxWatcher::Seen box = boxes->seen().front();
        QCOMPARE(box.text, QString("Gagné"));
        QCOMPARE(box.title, Application->Title());
        QCOMPARE(box.icon, QMessageBox::NoIcon);
        QCOMPARE(box.buttons, QStringList{"OK"});
        const QRect screen = QGuiApplication::primaryScreen()->geometry();
        QCOMPARE(box.frame.topLeft(), QPoint((screen.width() - box.frame.width()) / 2,
                                             (screen.height() - box.frame.height()) / 2));

        // Out of its window: no message; back in: the message again; a plain press too.
        drop("Panel2", slotOf("Panel2") + QPoint(20, 0));
        QCOMPARE(Vorlane->game().currentTotal(), 23);
        QCOMPARE(boxes->seen().size(), std::size_t(1));
        drop("Panel2", slotOf("Panel2"));
        QCOMPARE(Vorlane->game().currentTotal(), 24);
        QCOMPARE(boxes->seen().size(), std::size_t(2));
        pointer.pause();
        pointer.click(slotOf("Panel3") + QPoint(36, 36));
        QCOMPARE(boxes->seen().size(), std::size_t(3));

        // Restart puts everything back and leaves the label alone.
        Vorlane->Redemarrer1Click();
        QCOMPARE(Vorlane->ui().Label1->text(), QString("24"));
        for (std::size_t i = 0; i < rules::cards.size(); ++i)
            QCOMPARE(Vorlane->cards()[i]->pos(), QPoint(rules::cards[i].start.left, rules::cards[i].start.top));
        drop("Panel9", {160, 300});
        QCOMPARE(Vorlane->ui().Label1->text(), QString("1"));
    }

    void restartSeparatesStackedCards()
    {
        drop("Panel11", {100, 260});
        drop("Panel12", {100, 260});
        QCOMPARE(Vorlane->ui().Panel11->pos(), Vorlane->ui().Panel12->pos());
        Vorlane->Redemarrer1Click();
        QCOMPARE(Vorlane->ui().Panel11->pos(), startOf("Panel11"));
        QCOMPARE(Vorlane->ui().Panel12->pos(), startOf("Panel12"));
    }

    // A card dropped in a quadrant vanishes under the mask, which then takes the presses.
    void masksHideAndTakePresses()
    {
        drop("Panel13", {100, 380});
        const QImage board = Vorlane->ui().Panel0->grab().toImage();
        QCOMPARE(QColor(board.pixel(136, 416)), QColor(Qt::white));
        const int total = Vorlane->game().currentTotal();
        const QString shown = Vorlane->ui().Label1->text();
        audio->clear();
        pointer.pause();
        pointer.gesture({{136, 416}, {200, 260}, {348, 260}});
        QCOMPARE(Vorlane->ui().Panel13->pos(), QPoint(100, 380));
        QCOMPARE(Vorlane->game().currentTotal(), total);
        QCOMPARE(Vorlane->ui().Label1->text(), shown);
        QCOMPARE(melodies(), 0);
        // The centre piece and the white board take presses and do nothing too.
        pointer.pause();
        pointer.gesture({{348, 260}, {348, 300}});
        pointer.pause();
        pointer.gesture({{5, 5}, {60, 60}});
        QCOMPARE(melodies(), 0);
    }

    // The second press of a double click is a press like any other.
    void doubleClickIsTwoPresses()
    {
        const QPoint at = Vorlane->ui().Panel9->pos() + QPoint(36, 36);
        pointer.pause();
        pointer.click(at);
        pointer.click(at);
        QCOMPARE(melodies(), 2);
    }

    void everyButtonAndModifierDrags_data()
    {
        QTest::addColumn<Qt::MouseButton>("button");
        QTest::addColumn<Qt::KeyboardModifiers>("mods");
        QTest::newRow("right") << Qt::RightButton << Qt::KeyboardModifiers();
        QTest::newRow("middle") << Qt::MiddleButton << Qt::KeyboardModifiers();
        QTest::newRow("shift") << Qt::LeftButton << Qt::KeyboardModifiers(Qt::ShiftModifier);
        QTest::newRow("ctrl alt right") << Qt::RightButton << Qt::KeyboardModifiers(Qt::ControlModifier | Qt::AltModifier);
    }

    void everyButtonAndModifierDrags()
    {
        QFETCH(Qt::MouseButton, button);
        QFETCH(Qt::KeyboardModifiers, mods);
        pointer.pause();
        pointer.drag(Vorlane->ui().Panel4, slotOf("Panel4"), button, mods);
        QCOMPARE(Vorlane->ui().Panel4->pos(), slotOf("Panel4"));
        QCOMPARE(Vorlane->game().placement(3).score, 2);
        QCOMPARE(melodies(), 1);
        QVERIFY(!QApplication::activePopupWidget()); // no context menu
    }

    // Nothing keeps a card on the board; it is scored where it ends.
    void offTheBoard()
    {
        drop("Panel11", {-30, -20});
        QCOMPARE(Vorlane->game().placement(9).score, 0);
        drop("Panel11", {640, 470}); // its right and bottom parts beyond the board's edges
        QCOMPARE(Vorlane->game().placement(9).score, 0);
        drop("Panel11", {596, 224});
        QCOMPARE(Vorlane->game().placement(9).score, 2);
    }

    // Moving a card over others changes nothing of theirs.
    void onlyTheMovedCardChanges()
    {
        drop("Panel10", slotOf("Panel10"));
        const QPoint other = Vorlane->ui().Panel10->pos();
        drop("Panel8", slotOf("Panel10"));
        QCOMPARE(Vorlane->ui().Panel10->pos(), other);
        QCOMPARE(Vorlane->game().placement(8).score, 2);
        QCOMPARE(Vorlane->game().placement(6).score, 0);
        QCOMPARE(Vorlane->game().currentTotal(), 2);
    }

    // The move is a loop of its own: the About window's face and other timers go on while the
    // button is held. Counted in ticks, not in time, so that neither the machine's pace nor a
    // faked clock matters: the card is let go once, while held, the face has changed and a short
    // timer has ticked ten times. Should timers stop, a thread lets go after a bound instead, by
    // a queued call, which the move's loop runs even without timers.
    void timersTickDuringMove()
    {
        constexpr int wanted = 10;
        TPanel* panel = Vorlane->ui().Panel5;
        QWindow* window = Vorlane->windowHandle();
        const QPoint local = Vorlane->ui().Panel0->mapTo(Vorlane, panel->pos() + QPoint(36, 36));
        const QWidget* wink = Apropo->ui().borgne; // shown over the open face, or hidden
        SyntheticMouse held(800000); // past the pointer's clock: no double click
        bool holding = false;
        bool letGo = false;
        int ticks = 0;
        int faceChanges = 0;
        bool winking = !wink->isHidden();
        auto release = [&] {
            if (letGo)
                return;
            letGo = true;
            held.send(window, local + QPoint(10, 10), Qt::LeftButton, QEvent::MouseMove);
            held.release(window, local + QPoint(10, 10));
        };
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            if (holding && ++ticks >= wanted && faceChanges > 0)
                release();
        });
        // After the window's own handler, which shows the other face.
        // Its context is the local timer: Timer1 outlives this test, its captures do not.
        connect(Apropo->Timer1, &QTimer::timeout, &timer, [&] {
            if (holding && wink->isHidden() == winking)
                ++faceChanges;
            winking = !wink->isHidden();
        });
        timer.start(5);

        std::atomic<bool> done{false};
        std::atomic<bool> timedOut{false};
        std::thread watchdog([&] {
            for (int i = 0; i < 2000 && !done; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            if (!done) {
                timedOut = true;
                QMetaObject::invokeMethod(qApp, release, Qt::QueuedConnection);
            }
        });
        pointer.pause();
        holding = true;
        held.press(window, local); // returns when the move's loop ends
        holding = false;
        done = true;
        watchdog.join();

        QVERIFY2(!timedOut, qPrintable(QStringLiteral("after 20 s held: %1 ticks of %2, %3 face changes")
                                           .arg(ticks).arg(wanted).arg(faceChanges)));
        QVERIFY(letGo);
        QVERIFY(ticks >= wanted);
        QVERIFY(faceChanges >= 1);
        QCOMPARE(panel->pos(), QPoint(106, 234));
        QCOMPARE(melodies(), 1);
    }

    // Quit with the last card held on its slot: the press handler never resumes, so the card is
    // not scored, no melody plays and no box opens. Quit ends the process, so a child runs it.
    void quitWhileCardHeld()
    {
        if (!child::running()) {
            const child::Run run = child::run("quitWhileCardHeld");
            QVERIFY2(run.ended && run.status == QProcess::NormalExit, run.output.constData());
            QCOMPARE(run.exitCode, 0);
            QCOMPARE(run.steps.join(" | "), QByteArray("22, Panel1 held on its slot | quit | hidden Apropo | "
                                                       "destroyed pourgagne | destroyed Apropo | destroyed Vorlane | "
                                                       "sound released | toolkit ended | exit"));
            return;
        }
        for (const char* name : {"Panel11", "Panel5", "Panel12", "Panel13"})
            drop(name, slotOf(name));
        drop("Panel1", {312, 8});
        for (const char* name : {"Panel4", "Panel8", "Panel7", "Panel10", "Panel3", "Panel2", "Panel9"})
            drop(name, slotOf(name));
        QCOMPARE(Vorlane->game().currentTotal(), 22);
        Apropo->Show();
        QVERIFY(QTest::qWaitForWindowExposed(Apropo));
        QuitReport report;
        TPanel* held = card("Panel1");
        const QPoint grab(36, 36);
        pointer.pause();
        pointer.hold({held->pos() + grab, slotOf("Panel1") + grab}, [held] {
            if (held->pos() == slotOf("Panel1"))
                child::says("22, Panel1 held on its slot");
            child::says("quit");
            Vorlane->sortirClick();
            child::says("sortirClick returned");
        });
        child::says("the press handler returned");
    }
};

VORLANE_TEST_MAIN(TestGameplay)
#include "tst_gameplay.moc"
