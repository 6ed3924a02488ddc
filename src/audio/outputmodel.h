// outputmodel.h: the audio layer's decisions: where a cue plays, when the sound server is tried
// again, when ALSA's cards are counted, and what the device count is. No library calls: the
// audio thread reports what the server, its socket's folder and ALSA's device folder did, the
// model answers, the thread carries the answer out.
#pragma once

#include <cstdint>
#include <optional>

namespace audio {

// Milliseconds on a steady clock; the model never reads a clock itself.
using Millis = std::int64_t;

enum class Route { None, Server, Alsa };

// What the audio thread must do after an event.
struct Steps {
    bool connect = false;    // start connecting to the sound server
    bool stopSound = false;  // end the sound that plays now: its output went, or must be let go
    bool countCards = false; // count ALSA's cards and report them with cardsCounted()
    bool operator==(const Steps&) const = default;
};

class OutputModel {
public:
    // A server answers within a few milliseconds, a few tens on a loaded machine; one that is
    // stopped never does, and then the chime is skipped rather than the window kept away.
    static constexpr Millis kFirstCountWait = 250;
    // Without a socket to watch, the server is tried again after this, then twice as long after
    // each failure, up to kRetryLongest.
    static constexpr Millis kRetryFirst = 1000;
    static constexpr Millis kRetryLongest = 32000;
    // After a change in the socket's folder, the tries that follow a failure: a server may
    // bind its socket a moment before it listens.
    static constexpr int kTriesAfterChange = 3;

    // ---- Events of the audio thread
    // socketWatched: a change of the server's socket is reported (socketChanged); otherwise the
    // server is tried again on the back-off.
    Steps start(Millis now, bool socketWatched);
    // The server is connected and has this many sinks (again whenever a sink comes or goes).
    Steps serverAnswered(unsigned sinks);
    // The server cannot be reached, or has gone away.
    Steps serverLost(Millis now);
    // The server's socket, or the folder it lives in, was made, removed or changed.
    Steps socketChanged(Millis now);
    // ALSA's device folder changed: a card came or went.
    Steps devicesChanged();
    // ALSA's cards, counted as a step asked.
    Steps cardsCounted(unsigned cards);
    // The thread woke up; call at least at wakeAt().
    Steps tick(Millis now);
    // When the thread must wake for tick() at the latest; empty: only for an event.
    std::optional<Millis> wakeAt() const { return retryAt_; }

    // A cue: where it plays (None: nowhere). Whatever played before has been stopped. Without a
    // server, one is tried at once (by tick()): a player at the game is worth a try.
    Route cue(bool playable, Millis now);
    // The sound has been played to its end, or its output failed it.
    void soundEnded() { playing_ = Route::None; }
    Route playing() const { return playing_; }
    // The audio thread has ended: no device from now on.
    void close();

    // ---- The count the game sees (UI thread)
    struct Count {
        std::optional<unsigned> devices; // empty: wait until waitUntil, then ask again
        Millis waitUntil = 0;
    };
    Count count(Millis now);
    // The devices of the output in use: the server's sinks, else ALSA's cards.
    unsigned devices() const;
    bool answered() const { return answered_; }

private:
    Steps connect();

    bool socketWatched_ = false;
    bool connecting_ = false;
    bool recheck_ = false; // the socket changed during a connection: try again if it fails
    bool serverUp_ = false;
    unsigned sinks_ = 0;
    unsigned cards_ = 0;
    bool cardsKnown_ = false; // counted since the device folder last changed
    bool answered_ = false;
    std::optional<Millis> retryAt_;
    Millis retryDelay_ = kRetryFirst;
    int triesLeft_ = 0; // with a watched socket
    std::optional<Millis> firstAsked_;
    bool firstCountGiven_ = false;
    Route playing_ = Route::None;
};

} // namespace audio
