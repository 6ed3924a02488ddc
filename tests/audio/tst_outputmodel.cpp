// tst_outputmodel.cpp: the audio layer's decisions, one scenario a row, on an injected clock
// in milliseconds and the events the audio thread reports; no server, no ALSA.
#include "audio/outputmodel.h"

#include <QTest>

#include <string>
#include <vector>

using audio::Millis;
using audio::OutputModel;
using audio::Route;

namespace {

enum class Ev {
    Start,      // the thread starts; n 1: the server's socket is watched, 0: it cannot be
    Answered,   // the server is connected with n sinks
    Lost,       // the server cannot be reached, or went away
    Socket,     // the server's socket was made or changed
    Devices,    // ALSA's device folder changed
    Counted,    // ALSA's cards, counted as asked: n
    Tick,       // the thread wakes
    Cue,        // a playable file is asked for
    Unplayable, // a file that cannot play is asked for
    Ended,      // the sound has been played
    Count,      // the UI thread counts
    Wake,       // when the thread must wake next
};

// One event at a time on the injected clock, and the model's reply: the steps it asks for
// ("connect", "stop", "count cards"), a cue's route, a count ("count N", or "wait T": wait
// until T, then ask again), or when the thread wakes ("wake T", "no wake").
struct Step {
    Millis at;
    Ev ev;
    unsigned n;
    const char* reply;
};

using Script = std::vector<Step>;

std::string said(const audio::Steps& steps)
{
    std::string out;
    for (const auto& [asked, word] : {std::pair {steps.connect, "connect"}, {steps.stopSound, "stop"},
                                      {steps.countCards, "count cards"}})
        if (asked)
            out += (out.empty() ? "" : " ") + std::string(word);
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
    static_assert(OutputModel::kRetryFirst == 1000 && OutputModel::kRetryLongest == 32000
                      && OutputModel::kTriesAfterChange == 3 && OutputModel::kFirstCountWait == 250,
                  "the rows below are written for these");

    QTest::newRow("server up") << Script {
        {0, Ev::Start, 1, "connect"}, {4, Ev::Answered, 2, ""}, {5, Ev::Count, 0, "count 2"},
        {6, Ev::Cue, 0, "server"}, {7, Ev::Wake, 0, "no wake"}, {5000, Ev::Tick, 0, ""},
        // A sink that goes: the count follows it, and with none left nothing plays.
        {5001, Ev::Answered, 0, ""}, {5002, Ev::Count, 0, "count 0"}, {5003, Ev::Cue, 0, "none"},
        // ALSA's cards are the server's business while it runs.
        {5004, Ev::Devices, 0, ""},
    };
    QTest::newRow("no server, the socket watched: asleep until the socket comes") << Script {
        {0, Ev::Start, 1, "connect"}, {2, Ev::Lost, 0, "count cards"}, {3, Ev::Counted, 0, ""},
        {4, Ev::Count, 0, "count 0"}, {5, Ev::Wake, 0, "no wake"}, {60000, Ev::Tick, 0, ""},
        {70000, Ev::Socket, 0, "connect"}, {70002, Ev::Answered, 1, ""}, {70003, Ev::Count, 0, "count 1"},
        {70004, Ev::Cue, 0, "server"},
    };
    QTest::newRow("a socket that refuses at first: three more tries, then asleep") << Script {
        {0, Ev::Start, 1, "connect"}, {1, Ev::Lost, 0, "count cards"}, {1, Ev::Counted, 0, ""},
        {100, Ev::Socket, 0, "connect"}, {101, Ev::Lost, 0, ""}, {102, Ev::Wake, 0, "wake 1101"},
        {1101, Ev::Tick, 0, "connect"}, {1102, Ev::Lost, 0, ""}, {1103, Ev::Wake, 0, "wake 3102"},
        {3102, Ev::Tick, 0, "connect"}, {3103, Ev::Lost, 0, ""}, {3104, Ev::Wake, 0, "wake 7103"},
        {7103, Ev::Tick, 0, "connect"}, {7104, Ev::Lost, 0, ""}, {7105, Ev::Wake, 0, "no wake"},
    };
    QTest::newRow("the socket changes during a connection: tried again when it fails") << Script {
        {0, Ev::Start, 1, "connect"}, {1, Ev::Socket, 0, ""}, {2, Ev::Lost, 0, "connect count cards"},
        {3, Ev::Counted, 1, ""}, {4, Ev::Answered, 1, ""}, {5, Ev::Socket, 0, ""},
    };
    QTest::newRow("no socket to watch: a back-off up to 32 s, and a cue tries at once") << Script {
        {0, Ev::Start, 0, "connect"}, {1, Ev::Lost, 0, "count cards"}, {1, Ev::Counted, 1, ""},
        {2, Ev::Wake, 0, "wake 1001"}, {1001, Ev::Tick, 0, "connect"}, {1002, Ev::Lost, 0, ""},
        {1003, Ev::Wake, 0, "wake 3002"}, {3002, Ev::Tick, 0, "connect"}, {3003, Ev::Lost, 0, ""},
        {7003, Ev::Tick, 0, "connect"}, {7004, Ev::Lost, 0, ""}, {15004, Ev::Tick, 0, "connect"},
        {15005, Ev::Lost, 0, ""}, {31005, Ev::Tick, 0, "connect"}, {31006, Ev::Lost, 0, ""},
        {31007, Ev::Wake, 0, "wake 63006"}, {63006, Ev::Tick, 0, "connect"}, {63007, Ev::Lost, 0, ""},
        {63008, Ev::Wake, 0, "wake 95007"},
        // The server that came meanwhile takes the card from the cue's sound on ALSA.
        {70000, Ev::Cue, 0, "alsa"}, {70001, Ev::Wake, 0, "wake 70000"}, {70001, Ev::Tick, 0, "connect"},
        {70003, Ev::Answered, 1, "stop"}, {70004, Ev::Cue, 0, "server"},
    };
    QTest::newRow("server gone with a card: ALSA, and the server again once its socket comes") << Script {
        {0, Ev::Start, 1, "connect"}, {3, Ev::Answered, 1, ""}, {100, Ev::Cue, 0, "server"},
        // Tried again at 1, 2 and 4 s, as after a change of the socket: its new one may have
        // come before the news that the old server went.
        {500, Ev::Lost, 0, "stop count cards"}, {500, Ev::Counted, 1, ""}, {501, Ev::Count, 0, "count 1"},
        {501, Ev::Wake, 0, "wake 1500"},
        // Tried again although ALSA has a card and plays: a retry made only without cards
        // stays on ALSA for good here.
        {502, Ev::Cue, 0, "alsa"}, {503, Ev::Wake, 0, "wake 502"}, {503, Ev::Tick, 0, "connect"},
        {504, Ev::Lost, 0, ""}, {505, Ev::Wake, 0, "wake 1504"}, {1504, Ev::Tick, 0, "connect"},
        {1505, Ev::Lost, 0, ""}, {3505, Ev::Tick, 0, "connect"}, {3506, Ev::Lost, 0, ""},
        {3507, Ev::Wake, 0, "no wake"},
        // The sound still on ALSA is stopped: the card is the server's now.
        {2000, Ev::Socket, 0, "connect"}, {2002, Ev::Answered, 3, "stop"}, {2003, Ev::Count, 0, "count 3"},
        {2004, Ev::Cue, 0, "server"}, {2005, Ev::Wake, 0, "no wake"},
        // With a server and no sink, nothing plays: ALSA would fight the server for the card.
        {2500, Ev::Answered, 0, ""}, {2501, Ev::Cue, 0, "none"},
    };
    QTest::newRow("a card that goes and comes: counted when the device folder changes, not at a retry")
        << Script {
        {0, Ev::Start, 1, "connect"}, {1, Ev::Lost, 0, "count cards"}, {1, Ev::Counted, 1, ""},
        {2, Ev::Count, 0, "count 1"}, {3, Ev::Cue, 0, "alsa"}, {4, Ev::Tick, 0, "connect"},
        {5, Ev::Lost, 0, ""}, {10, Ev::Devices, 0, "count cards"}, {10, Ev::Counted, 0, "stop"},
        {11, Ev::Count, 0, "count 0"}, {12, Ev::Cue, 0, "none"}, {13, Ev::Tick, 0, "connect"},
        {14, Ev::Lost, 0, ""}, {1500, Ev::Devices, 0, "count cards"}, {1500, Ev::Counted, 1, ""},
        {1501, Ev::Count, 0, "count 1"}, {1502, Ev::Cue, 0, "alsa"},
    };
    QTest::newRow("the device folder changed while the server ran: counted when it goes") << Script {
        {0, Ev::Start, 1, "connect"}, {1, Ev::Lost, 0, "count cards"}, {1, Ev::Counted, 1, ""},
        {2, Ev::Socket, 0, "connect"}, {3, Ev::Answered, 1, ""}, {4, Ev::Devices, 0, ""},
        {5, Ev::Lost, 0, "count cards"}, {5, Ev::Counted, 2, ""}, {6, Ev::Count, 0, "count 2"},
    };
    QTest::newRow("stopped server: the first count gives up at 250 ms, then the true count") << Script {
        {0, Ev::Start, 1, "connect"}, {0, Ev::Wake, 0, "no wake"},
        {40, Ev::Count, 0, "wait 290"}, {289, Ev::Count, 0, "wait 290"}, {290, Ev::Count, 0, "count 0"},
        // Only the first count waits; the chime was skipped, the window goes on.
        {291, Ev::Count, 0, "count 0"}, {292, Ev::Cue, 0, "none"}, {5000, Ev::Tick, 0, ""},
        {9000, Ev::Answered, 1, ""}, {9001, Ev::Count, 0, "count 1"}, {9002, Ev::Cue, 0, "server"},
    };
    QTest::newRow("the first count waits for the first answer, or the cards after a loss") << Script {
        {0, Ev::Start, 1, "connect"}, {0, Ev::Count, 0, "wait 250"}, {30, Ev::Lost, 0, "count cards"},
        {30, Ev::Count, 0, "wait 250"}, {31, Ev::Counted, 1, ""}, {31, Ev::Count, 0, "count 1"},
    };
    QTest::newRow("a connection that hangs while on ALSA: a card that goes still stops the sound")
        << Script {
        {0, Ev::Start, 1, "connect"}, {1, Ev::Lost, 0, "count cards"}, {1, Ev::Counted, 1, ""},
        {2, Ev::Cue, 0, "alsa"}, {3, Ev::Tick, 0, "connect"}, {1500, Ev::Cue, 0, "alsa"},
        {1501, Ev::Wake, 0, "no wake"}, {1600, Ev::Devices, 0, "count cards"}, {1600, Ev::Counted, 0, "stop"},
        {1601, Ev::Count, 0, "count 0"}, {2500, Ev::Answered, 1, ""}, {2501, Ev::Cue, 0, "server"},
    };
    QTest::newRow("a file that cannot play") << Script {
        {0, Ev::Start, 1, "connect"}, {1, Ev::Answered, 1, ""}, {2, Ev::Unplayable, 0, "none"},
        {3, Ev::Lost, 0, "count cards"}, // nothing was playing, so nothing to stop
    };
}

void TestOutputModel::transitions()
{
    QFETCH(Script, script);
    OutputModel model;
    for (std::size_t i = 0; i < script.size(); ++i) {
        const Step& step = script[i];
        std::string reply;
        switch (step.ev) {
        case Ev::Start: reply = said(model.start(step.at, step.n == 1)); break;
        case Ev::Answered: reply = said(model.serverAnswered(step.n)); break;
        case Ev::Lost: reply = said(model.serverLost(step.at)); break;
        case Ev::Socket: reply = said(model.socketChanged(step.at)); break;
        case Ev::Devices: reply = said(model.devicesChanged()); break;
        case Ev::Counted: reply = said(model.cardsCounted(step.n)); break;
        case Ev::Tick: reply = said(model.tick(step.at)); break;
        case Ev::Cue: reply = routeName(model.cue(true, step.at)); break;
        case Ev::Unplayable: reply = routeName(model.cue(false, step.at)); break;
        case Ev::Ended: model.soundEnded(); break;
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
