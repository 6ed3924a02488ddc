// tst_firstplace.cpp: what a window's first showing does on each kind of window manager, from
// the events the X11 code would feed it, in the screen's pixels, with the clock injected.
#include "placement/firstplace.h"

#include <QTest>

#include <variant>
#include <vector>

using namespace firstplace;

// Qt Test keeps table cells as QVariant, so each type used in a column has to be declared as a
// metatype, and that at global scope, outside any namespace.
Q_DECLARE_METATYPE(firstplace::Manager)
Q_DECLARE_METATYPE(firstplace::Description)
Q_DECLARE_METATYPE(firstplace::Size)
Q_DECLARE_METATYPE(firstplace::Edges)
Q_DECLARE_METATYPE(firstplace::Rect)

namespace {

// Rectangles are x, y, width, height. Most expected numbers below follow from centring in this
// 1280 x 1024 area.
const Rect screen{0, 0, 1280, 1024};
// The flag asks for centring, and the two numbers after it are a corner used when it is false. Of
// the two optional sizes the first includes the frame and the second is the client's alone. With
// neither, as for the box, the window's own size counts.
const Description mainWindow{true, 0, 0, Size{760, 700}, std::nullopt};
const Description about{true, 703, 190, std::nullopt, Size{306, 251}};
const Description finished{false, 336, 188, Size{409, 361}, std::nullopt};
const Description box{true, 0, 0, std::nullopt, std::nullopt};

// Frames measured on Debian 12 (left, top, right, bottom).
const Edges openbox{1, 20, 1, 5};
const Edges kwin{0, 41, 0, 0};
const Edges xfwm4{5, 29, 5, 5};
const Edges twm{2, 31, 2, 2};

// One event and the step it must give.
struct Before { std::optional<Edges> told; };
// The geometry is where the client stands as it maps. The two frames come from different sources,
// the extents the manager has set and the window tree, and either may be absent.
struct Mapped { Rect geometry; std::optional<Edges> extents; std::optional<Edges> tree; };
struct ExtentsSet { Edges frame; };
struct Moved { Rect geometry; };
struct Tick {};
using Event = std::variant<Before, Mapped, ExtentsSet, Moved, Tick>;
// One line of a script: the time in milliseconds, the event, the step it must return, and whether
// the window is still held back from drawing afterwards.
struct Expect {
    std::int64_t at;
    Event event;
    Step step;
    bool holding;
};
using Script = std::vector<Expect>;

// These three build the expected steps: move without drawing, draw without moving, and do neither.
Step place(Rect r) { return {r, false}; }
const Step paint{std::nullopt, true};
const Step nothing{};

} // namespace

// Has to follow the definition of Script, so it cannot stand with the declarations at the top.
Q_DECLARE_METATYPE(Script)

class TestFirstPlace : public QObject {
    Q_OBJECT

private slots:
    void clientFor_data()
    {
        QTest::addColumn<Description>("description");
        QTest::addColumn<Size>("own");
        QTest::addColumn<Edges>("frame");
        QTest::addColumn<Rect>("screenArea");
        QTest::addColumn<Rect>("client");
        // An own size unlike any described one. It must not influence the rows whose description
        // gives a size, so a mix-up would show in the result.
        const Size any{100, 50};
        // The outer 760 x 700 is centred at (1280 - 760) / 2 = 260 and (1024 - 700) / 2 = 162. The
        // client lies inside the frame at 260 + 1 and 162 + 20, and keeps 760 - 2 by 700 - 25.
        QTest::newRow("outer size, centred by it") << mainWindow << any << openbox << screen << Rect{261, 182, 758, 675};
        QTest::newRow("no frame") << mainWindow << any << Edges{} << screen << Rect{260, 162, 760, 700};
        // The frame is added to the client size before centring: (1024 - 251 - 41) / 2 = 366 is
        // the outer top, and the client starts 41 lower, at 407. The corner 703, 190 of the
        // description plays no part.
        QTest::newRow("client size, centred by the outer") << about << any << kwin << screen << Rect{487, 407, 306, 251};
        // Not centred: the frame's corner goes to 336, 188, so the client starts at 336 + 5 and
        // 188 + 29, and the outer 409 x 361 shrinks by 10 and 34.
        QTest::newRow("designed outer corner") << finished << any << xfwm4 << screen << Rect{341, 217, 399, 327};
        // (1024 - 72 - 41) / 2 is 455.5 and counts as 455, so the client's top is 455 + 41 = 496.
        QTest::newRow("own size (the box)") << box << Size{112, 72} << kwin << screen << Rect{584, 496, 112, 72};
        // Centring 760 x 700 in 640 x 512 would give a negative corner. The frame is put at 0, 0
        // instead, which keeps its title bar on the screen, and the size is not reduced to fit.
        QTest::newRow("larger than the screen: at its corner")
            << mainWindow << any << xfwm4 << Rect{0, 0, 640, 512} << Rect{5, 29, 750, 666};
        // Centred within the screen's own 1920 x 1080 and then shifted by its origin: (1920 - 306)
        // / 2 = 807 is added to 1280.
        QTest::newRow("on a second screen") << about << any << Edges{} << Rect{1280, 0, 1920, 1080}
                                            << Rect{1280 + 807, 414, 306, 251};
        // At scale 2 the description doubles and the frame does not: 5 and 29 device pixels
        // would be 2.5 and 14.5 of the toolkit's, and rounding them lost one pixel each way.
        const Description doubled{true, 0, 0, Size{1520, 1400}, std::nullopt};
        QTest::newRow("scale 2, odd frame") << doubled << any << xfwm4 << Rect{0, 0, 2560, 2048}
                                            << Rect{520 + 5, 324 + 29, 1510, 1366};
    }

    void clientFor()
    {
        QFETCH(Description, description);
        QFETCH(Size, own);
        QFETCH(Edges, frame);
        QFETCH(Rect, screenArea);
        QFETCH(Rect, client);
        const Rect got = firstplace::clientFor(description, own, frame, screenArea);
        QCOMPARE(got, client);
        // The outer size is the described one, to the pixel.
        if (description.outer)
            QCOMPARE((Size{got.width + frame.left + frame.right, got.height + frame.top + frame.bottom}), *description.outer);
    }

    void showing_data()
    {
        QTest::addColumn<Manager>("manager");
        QTest::addColumn<Description>("description");
        QTest::addColumn<Script>("script");
        const Rect guess{260, 162, 760, 700}; // placed as if there were no frame
        // The outer box stays at 260, 162, so the client moves down by the 41 pixels of title bar
        // and loses them in height: 203 and 659.
        const Rect kwinPlace{260, 203, 760, 659};
        const Rect xfwm4Place{265, 191, 750, 666};

        // The frame is known before mapping, so the first place is final and nothing is held.
        // Extents that differ later, here 4 on each side, no longer move the window.
        QTest::newRow("told before mapping: maps at its place, draws at once")
            << Manager::Answers << mainWindow
            << Script{{0, Before{openbox}, place({261, 182, 758, 675}), false},
                      {5, Mapped{{261, 182, 758, 675}, openbox, std::nullopt}, nothing, false},
                      {9, ExtentsSet{Edges{4, 4, 4, 4}}, nothing, false}};
        // The window maps at the guess and waits. When the frame arrives it is placed anew, and at
        // 232 the position is right but the height and width are still the old ones, so it goes on
        // waiting until the whole rectangle matches.
        QTest::newRow("answer too late (xfwm4 at its first launch): held until framed and placed")
            << Manager::Answers << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {210, Mapped{guess, std::nullopt, std::nullopt}, nothing, true},
                      {230, ExtentsSet{xfwm4}, place(xfwm4Place), true},
                      {232, Moved{{265, 191, 760, 700}}, nothing, true},
                      {233, Moved{xfwm4Place}, paint, false},
                      {500, ExtentsSet{xfwm4}, nothing, false}};
        // The mapping already brings the extents, so the place is sent at once. The move at 8 ms
        // reports the outer position with the old size, which does not end the hold.
        QTest::newRow("KWin: extents set as it maps; the frame moves first, then the client")
            << Manager::Extents << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {3, Mapped{{0, 0, 760, 700}, kwin, std::nullopt}, place(kwinPlace), true},
                      {8, Moved{{260, 162, 760, 700}}, nothing, true},
                      {12, Moved{kwinPlace}, paint, false}};
        QTest::newRow("KWin: extents after the mapping")
            << Manager::Extents << about
            << Script{{0, Before{std::nullopt}, place({487, 386, 306, 251}), true},
                      {3, Mapped{{0, 0, 306, 251}, std::nullopt, std::nullopt}, nothing, true},
                      {6, ExtentsSet{kwin}, place({487, 407, 306, 251}), true},
                      {9, Moved{{487, 407, 306, 251}}, paint, false}};
        // 188 + 41 = 229 and 361 - 41 = 320, which is just where the client was mapped. There is
        // no move to ask for or wait for, so it draws at the mapping.
        QTest::newRow("the frame puts it where it stands: draws at once")
            << Manager::Extents << finished
            << Script{{0, Before{std::nullopt}, place({336, 188, 409, 361}), true},
                      {4, Mapped{{336, 229, 409, 320}, kwin, std::nullopt}, paint, false}};
        // With no extents listed, the frame seen in the window tree counts: 162 + 31 = 193 and 700
        // - 33 = 667. Extents set later overrule it and move the window, without a second paint.
        QTest::newRow("twm: the window tree's frame")
            << Manager::Unlisted << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {2, Mapped{guess, std::nullopt, twm}, place({262, 193, 756, 667}), true},
                      {4, Moved{{262, 193, 756, 667}}, paint, false},
                      // Extents it never sets, were they set, would still be its word.
                      {30, ExtentsSet{Edges{1, 1, 1, 1}}, place({261, 163, 758, 698}), false}};
        // For this manager, mapping with neither extents nor a frame in the tree means there will
        // be none. Under Manager::Extents the same mapping keeps the window held.
        QTest::newRow("not reparented: no frame, draws at once")
            << Manager::Unlisted << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {2, Mapped{guess, std::nullopt, std::nullopt}, paint, false}};
        // weston's Xwayland sets no extents: its frame window's shadow is not subtracted.
        QTest::newRow("silent manager: no frame, never held, never mended")
            << Manager::Silent << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), false},
                      {3, Mapped{{38, 59, 760, 700}, std::nullopt, Edges{38, 59, 38, 38}}, nothing, false},
                      {25, Moved{{38, 59, 760, 700}}, nothing, false}};
        QTest::newRow("no window manager")
            << Manager::None << about
            << Script{{0, Before{std::nullopt}, place({487, 386, 306, 251}), false},
                      {1, Mapped{{487, 386, 306, 251}, std::nullopt, std::nullopt}, nothing, false}};
        // The bound runs from the mapping at 3 ms: one millisecond before it the tick does
        // nothing, at the bound it draws. A frame that comes later still corrects the place, but
        // the window is no longer held, so the move that follows needs no answer.
        QTest::newRow("never framed: draws after the bound, then mends while it may")
            << Manager::Extents << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {3, Mapped{guess, std::nullopt, std::nullopt}, nothing, true},
                      {3 + FirstPlace::holdMs - 1, Tick{}, nothing, true},
                      {3 + FirstPlace::holdMs, Tick{}, paint, false},
                      {3 + FirstPlace::holdMs + 100, ExtentsSet{kwin}, place(kwinPlace), false},
                      {3 + FirstPlace::holdMs + 101, Moved{kwinPlace}, nothing, false}};
        // The mend time also runs from the mapping at 3 ms. At its end a frame of 30 instead of 41
        // pixels no longer causes a move.
        QTest::newRow("a frame changed after the mend time is the player's")
            << Manager::Extents << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {3, Mapped{{0, 0, 760, 700}, kwin, std::nullopt}, place(kwinPlace), true},
                      {5, Moved{kwinPlace}, paint, false},
                      {3 + FirstPlace::mendMs - 1, ExtentsSet{kwin}, nothing, false},
                      {3 + FirstPlace::mendMs, ExtentsSet{Edges{0, 30, 0, 0}}, nothing, false}};
        // mutter 48 answers "no frame" before mapping and sets its frame as it maps (Debian 13).
        const Edges mutter48{0, 39, 0, 0};
        const Rect mutterPlace{260, 201, 760, 661};
        // The bound counts from the mapping, which a loaded mutter 48 made 1.5 s after the showing:
        // counted from the showing, the window drew unframed as it mapped.
        QTest::newRow("mutter 48: no frame before mapping is not final; held until framed")
            << Manager::FramesOnMapping << mainWindow
            << Script{{0, Before{Edges{}}, place(guess), true},
                      {FirstPlace::holdMs, Tick{}, nothing, true},
                      {1500, Mapped{guess, Edges{}, std::nullopt}, nothing, true},
                      {1500, ExtentsSet{Edges{}}, nothing, true},
                      {1525, ExtentsSet{mutter48}, place(mutterPlace), true},
                      {1527, Moved{mutterPlace}, paint, false}};
        // Unlike an empty frame, a real one told before mapping settles the place, so the window
        // maps there without being held.
        QTest::newRow("mutter 48: a frame it tells before mapping is final")
            << Manager::FramesOnMapping << mainWindow
            << Script{{0, Before{mutter48}, place(mutterPlace), false},
                      {3, Mapped{mutterPlace, mutter48, std::nullopt}, nothing, false}};
        // The outer top is (1024 - 251 - 39) / 2 = 367, so the client belongs at 367 + 39 = 406,
        // 20 lower than where it mapped.
        QTest::newRow("mutter 48: framed by the time it maps")
            << Manager::FramesOnMapping << about
            << Script{{0, Before{Edges{}}, place({487, 386, 306, 251}), true},
                      {20, Mapped{{487, 386, 306, 251}, mutter48, std::nullopt}, place({487, 406, 306, 251}), true},
                      {22, Moved{{487, 406, 306, 251}}, paint, false}};
        // The repeat must neither ask for the place a second time nor end the hold; the move to
        // the place does that.
        QTest::newRow("the same extents again change nothing")
            << Manager::Extents << mainWindow
            << Script{{0, Before{std::nullopt}, place(guess), true},
                      {3, Mapped{{0, 0, 760, 700}, kwin, std::nullopt}, place(kwinPlace), true},
                      {4, ExtentsSet{kwin}, nothing, true},
                      {5, Moved{kwinPlace}, paint, false}};
    }

    // Replays a script on one FirstPlace, so each step depends on the events before it. The times
    // come from the script, and no real waiting takes place.
    void showing()
    {
        QFETCH(Manager, manager);
        QFETCH(Description, description);
        QFETCH(Script, script);
        FirstPlace first(manager, description, Size{112, 72}, screen);
        bool mapped = false;
        for (std::size_t i = 0; i < script.size(); ++i) {
            const Expect& e = script[i];
            mapped = mapped || std::holds_alternative<Mapped>(e.event);
            // Each event type goes to its own method. The branches are chosen at compile time
            // because the events have different members, and Tick, which has none, takes the last
            // one.
            const Step got = std::visit(
                [&](const auto& event) -> Step {
                    using T = std::decay_t<decltype(event)>;
                    if constexpr (std::is_same_v<T, Before>)
                        return first.beforeMapping(event.told);
                    else if constexpr (std::is_same_v<T, Mapped>)
                        return first.mapped(event.geometry, event.extents, event.tree, e.at);
                    else if constexpr (std::is_same_v<T, ExtentsSet>)
                        return first.extents(event.frame, e.at);
                    else if constexpr (std::is_same_v<T, Moved>)
                        return first.moved(event.geometry, e.at);
                    else
                        return first.tick(e.at);
                },
                e.event);
            const QByteArray where = "event " + QByteArray::number(qulonglong(i)) + " at " + QByteArray::number(e.at) + " ms";
            QVERIFY2(got == e.step, where + ": " + describe(got) + ", expected " + describe(e.step));
            QVERIFY2(first.holding() == e.holding, where + (e.holding ? ": should hold" : ": should not hold"));
            // The bound counts from the mapping, so a window held before it has no time to wake at
            // yet. Once mapped, a wake-up must exist exactly as long as the hold does.
            QVERIFY2(first.wakeAt().has_value() == (e.holding && mapped), where + ": a wake-up only while mapped and held");
        }
    }

    // The two flags say which of the request and the extents the manager lists. The rows expect
    // Silent without the extents, even for Mutter, and for Weston even with them.
    void managerFor_data()
    {
        QTest::addColumn<bool>("requestListed");
        QTest::addColumn<bool>("extentsListed");
        QTest::addColumn<QString>("name");
        QTest::addColumn<Manager>("manager");
        QTest::newRow("openbox") << true << true << "Openbox" << Manager::Answers;
        QTest::newRow("xfwm4") << true << true << "Xfwm4" << Manager::Answers;
        QTest::newRow("mutter on X11") << true << true << "Mutter" << Manager::FramesOnMapping;
        QTest::newRow("GNOME Shell") << true << true << "GNOME Shell" << Manager::FramesOnMapping;
        // The name has to match as a whole; a mere prefix falls back to what the two flags say.
        QTest::newRow("a name that only starts like mutter's") << true << true << "Mutter (Muffin)" << Manager::Answers;
        // Extents without the request: the manager cannot be asked before mapping, so its frame is
        // awaited afterwards.
        QTest::newRow("KWin 5.27") << false << true << "KWin" << Manager::Extents;
        QTest::newRow("weston 10") << false << false << "Weston WM" << Manager::Silent;
        QTest::newRow("weston 14, its extents with the shadow") << false << true << "Weston WM" << Manager::Silent;
        QTest::newRow("mutter without the extents listed") << true << false << "Mutter" << Manager::Silent;
    }

    void managerFor()
    {
        QFETCH(bool, requestListed);
        QFETCH(bool, extentsListed);
        QFETCH(QString, name);
        QFETCH(Manager, manager);
        QCOMPARE(firstplace::managerFor(requestListed, extentsListed, name.toStdString()), manager);
    }

private:
    // Spells out a step for failure messages, for example "no paint, place 260,203 760x659". The
    // place is left out when the step has none.
    static QByteArray describe(const Step& s)
    {
        QByteArray text = s.paint ? "paint" : "no paint";
        if (s.place)
            text += QByteArray(", place ") + QByteArray::number(s.place->x) + "," + QByteArray::number(s.place->y) + " "
                    + QByteArray::number(s.place->width) + "x" + QByteArray::number(s.place->height);
        return text;
    }
};

// The events are plain values, so a main() without a GUI is enough and the test runs with no X
// server.
QTEST_GUILESS_MAIN(TestFirstPlace)
#include "tst_firstplace.moc"
