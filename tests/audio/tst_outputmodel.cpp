// tst_outputmodel.cpp: the audio layer's decisions, one scenario a row, on an injected clock
// in milliseconds and a card count set by the row; no server, no ALSA.
#include "audio/outputmodel.h"

#include <QTest>

#include <string>
#include <vector>

using audio::Millis;
using audio::OutputModel;
using audio::Route;

namespace {

enum class Ev {
    Start,      // the thread starts
    Answered,   // the server is connected with n sinks
    Lost,       // the server cannot be reached, or went away
    Tick,       // the thread wakes
    Cue,        // a playable file is asked for
    Unplayable, // a file that cannot play is asked for
    Ended,      // the sound has been played
    Count,      // the UI thread counts
    Wake,       // when the thread must wake next
    Cards,      // ALSA's card count becomes n (what snd_card_next would find)
};

// One event at a time on the injected clock, and the model's reply: the steps it asks for
// ("connect", "stop"), a cue's route, a count ("count N", or "wait T": wait until T, then
// ask again), or when the thread wakes ("wake T", "no wake").
struct Step {
    Millis at;
    Ev ev;
    unsigned n;
    const char* reply;
};

using Script = std::vector<Step>;

std::string said(const audio::Steps& steps)
{
    std::string out = steps.connect ? "connect" : "";
    if (steps.stopSound)
        out += out.empty() ? "stop" : " stop";
    return out;
}

const char* routeName(Route route)
{
    switch (route) {
    case Route::Server: return "server";
    case Route::Alsa: return "alsa";
    case Route::None: break;
    }
    return "none";
}

} // namespace

Q_DECLARE_METATYPE(Script)

class TestOutputModel : public QObject {
    Q_OBJECT
private slots:
    void transitions_data();
    void transitions();
};

void TestOutputModel::transitions_data()
{
    QTest::addColumn<Script>("script");
    static_assert(OutputModel::kRetryPace == 1000 && OutputModel::kFirstCountWait == 250,
                  "the rows below are written for these");

    QTest::newRow("server up") << Script {
        {0, Ev::Start, 0, "connect"}, {4, Ev::Answered, 2, ""}, {5, Ev::Count, 0, "count 2"},
        {6, Ev::Cue, 0, "server"}, {7, Ev::Wake, 0, "no wake"}, {5000, Ev::Tick, 0, ""},
        // A sink that goes: the count follows it, and with none left nothing plays.
        {5001, Ev::Answered, 0, ""}, {5002, Ev::Count, 0, "count 0"}, {5003, Ev::Cue, 0, "none"},
    };
    QTest::newRow("server gone with a card: ALSA, the server tried again at the pace") << Script {
        {0, Ev::Cards, 1, ""}, {0, Ev::Start, 0, "connect"}, {3, Ev::Answered, 1, ""},
        {100, Ev::Cue, 0, "server"},
        {500, Ev::Lost, 0, "stop"}, {501, Ev::Count, 0, "count 1"}, {502, Ev::Cue, 0, "alsa"},
        {503, Ev::Wake, 0, "wake 1500"}, {1499, Ev::Tick, 0, ""},
        // Tried again although ALSA has a card and plays: a retry made only without cards
        // stays on ALSA for good here.
        {1500, Ev::Tick, 0, "connect"}, {1501, Ev::Lost, 0, ""}, {1502, Ev::Count, 0, "count 1"},
        {1503, Ev::Wake, 0, "wake 2501"}, {2501, Ev::Tick, 0, "connect"},
        {2502, Ev::Lost, 0, ""}, {3502, Ev::Tick, 0, "connect"},
    };
    QTest::newRow("server back: the next cue goes to it, and ALSA lets the card go") << Script {
        {0, Ev::Cards, 1, ""}, {0, Ev::Start, 0, "connect"}, {2, Ev::Lost, 0, ""},
        {3, Ev::Count, 0, "count 1"}, {800, Ev::Cue, 0, "alsa"},
        {1002, Ev::Tick, 0, "connect"},
        // The sound still on ALSA is stopped: the card is the server's now.
        {1010, Ev::Answered, 3, "stop"}, {1011, Ev::Count, 0, "count 3"}, {1012, Ev::Cue, 0, "server"},
        {1013, Ev::Wake, 0, "no wake"},
        // With a server and no sink, nothing plays: ALSA would fight the server for the card.
        {1500, Ev::Answered, 0, ""}, {1501, Ev::Cue, 0, "none"},
    };
    QTest::newRow("server back while nothing plays") << Script {
        {0, Ev::Cards, 2, ""}, {0, Ev::Start, 0, "connect"}, {1, Ev::Lost, 0, ""},
        {2, Ev::Cue, 0, "alsa"}, {400, Ev::Ended, 0, ""},
        {1001, Ev::Tick, 0, "connect"}, {1003, Ev::Answered, 1, ""}, {1004, Ev::Cue, 0, "server"},
        // Gone once more mid-sound: that sound goes with it, the next is ALSA's.
        {1100, Ev::Lost, 0, "stop"}, {1101, Ev::Cue, 0, "alsa"}, {1102, Ev::Count, 0, "count 2"},
    };
    QTest::newRow("a card that goes and comes") << Script {
        {0, Ev::Cards, 1, ""}, {0, Ev::Start, 0, "connect"}, {1, Ev::Lost, 0, ""},
        {2, Ev::Count, 0, "count 1"}, {3, Ev::Cue, 0, "alsa"},
        {10, Ev::Cards, 0, ""}, {1001, Ev::Tick, 0, "connect"},
        {1002, Ev::Lost, 0, "stop"}, {1003, Ev::Count, 0, "count 0"}, {1004, Ev::Cue, 0, "none"},
        {1500, Ev::Cards, 1, ""}, {1600, Ev::Count, 0, "count 0"}, // counted at the pace, not at each count
        {2002, Ev::Tick, 0, "connect"}, {2003, Ev::Lost, 0, ""}, {2004, Ev::Count, 0, "count 1"},
        {2005, Ev::Cue, 0, "alsa"},
    };
    QTest::newRow("no server and no card") << Script {
        {0, Ev::Cards, 0, ""}, {0, Ev::Start, 0, "connect"}, {1, Ev::Lost, 0, ""},
        {2, Ev::Count, 0, "count 0"}, {3, Ev::Cue, 0, "none"}, {4, Ev::Wake, 0, "wake 1001"},
        {1001, Ev::Tick, 0, "connect"}, {1002, Ev::Lost, 0, ""}, {1003, Ev::Count, 0, "count 0"},
        {2002, Ev::Tick, 0, "connect"},
    };
    QTest::newRow("stopped server: the first count gives up at 250 ms, then the true count") << Script {
        {0, Ev::Cards, 1, ""}, {0, Ev::Start, 0, "connect"}, {0, Ev::Wake, 0, "no wake"},
        {40, Ev::Count, 0, "wait 290"}, {289, Ev::Count, 0, "wait 290"}, {290, Ev::Count, 0, "count 0"},
        // Only the first count waits; the chime was skipped, the window goes on.
        {291, Ev::Count, 0, "count 0"}, {292, Ev::Cue, 0, "none"}, {5000, Ev::Tick, 0, ""},
        {9000, Ev::Answered, 1, ""}, {9001, Ev::Count, 0, "count 1"}, {9002, Ev::Cue, 0, "server"},
    };
    QTest::newRow("the first count waits for no more than the first answer") << Script {
        {0, Ev::Start, 0, "connect"}, {0, Ev::Count, 0, "wait 250"}, {30, Ev::Answered, 1, ""},
        {30, Ev::Count, 0, "count 1"},
    };
    QTest::newRow("a connection that hangs while on ALSA: the cards are still counted") << Script {
        {0, Ev::Cards, 1, ""}, {0, Ev::Start, 0, "connect"}, {1, Ev::Lost, 0, ""},
        {2, Ev::Cue, 0, "alsa"}, {1001, Ev::Tick, 0, "connect"},
        {1500, Ev::Cue, 0, "alsa"}, {1600, Ev::Cards, 0, ""},
        {2001, Ev::Tick, 0, "stop"}, {2002, Ev::Count, 0, "count 0"}, {2003, Ev::Cue, 0, "none"},
        {2500, Ev::Answered, 1, ""}, {2501, Ev::Cue, 0, "server"},
    };
    QTest::newRow("a file that cannot play") << Script {
        {0, Ev::Start, 0, "connect"}, {1, Ev::Answered, 1, ""}, {2, Ev::Unplayable, 0, "none"},
        {3, Ev::Lost, 0, ""}, // nothing was playing, so nothing to stop
    };
}

void TestOutputModel::transitions()
{
    QFETCH(Script, script);
    unsigned cards = 0;
    OutputModel model([&cards] { return cards; });
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Step& step = script[i];
        std::string reply;
        switch (step.ev) {
        case Ev::Start: reply = said(model.start(step.at)); break;
        case Ev::Answered: reply = said(model.serverAnswered(step.n)); break;
        case Ev::Lost: reply = said(model.serverLost(step.at)); break;
        case Ev::Tick: reply = said(model.tick(step.at)); break;
        case Ev::Cue: reply = routeName(model.cue(true)); break;
        case Ev::Unplayable: reply = routeName(model.cue(false)); break;
        case Ev::Ended: model.soundEnded(); break;
        case Ev::Cards: cards = step.n; break;
        case Ev::Count: {
            const OutputModel::Count count = model.count(step.at);
            reply = count.devices ? "count " + std::to_string(*count.devices) : "wait " + std::to_string(count.waitUntil);
            break;
        }
        case Ev::Wake: {
            const auto at = model.wakeAt();
            reply = at ? "wake " + std::to_string(*at) : "no wake";
            break;
        }
        }
        const QByteArray where = QByteArray("step ") + QByteArray::number(qulonglong(i)) + " at " + QByteArray::number(step.at) + " ms";
        QVERIFY2(reply == step.reply, (where + ": \"" + reply.c_str() + "\", expected \"" + step.reply + "\"").constData());
    }
}

QTEST_GUILESS_MAIN(TestOutputModel)
#include "tst_outputmodel.moc"
