// outputmodel.h: the audio layer's decisions: where a cue plays, when the sound server is tried
// again, and what the device count is. No library calls: the audio thread reports what the
// server and ALSA did, the model answers, the thread carries the answer out.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

namespace audio {

// Milliseconds on a steady clock; the model never reads a clock itself.
using Millis = std::int64_t;

enum class Route { None, Server, Alsa };

// What the audio thread must do after an event.
struct Steps {
    bool connect = false;   // start connecting to the sound server
    bool stopSound = false; // end the sound that plays now: its output went, or must be let go
    bool operator==(const Steps&) const = default;
};

class OutputModel {
public:
    // A server answers within a few milliseconds, a few tens on a loaded machine; one that is
    // stopped never does, and then the chime is skipped rather than the window kept away.
    static constexpr Millis kFirstCountWait = 250;
    // The server is tried again, and ALSA's cards counted again, at most this often.
    static constexpr Millis kRetryPace = 1000;

    // alsaCards: ALSA's card count, asked only while the server does not answer.
    explicit OutputModel(std::function<unsigned()> alsaCards);

    // ---- Events of the audio thread
    Steps start(Millis now);
    // The server is connected and has this many sinks (again whenever a sink comes or goes).
    Steps serverAnswered(unsigned sinks);
    // The server cannot be reached, or has gone away.
    Steps serverLost(Millis now);
    // The thread woke up; call at least at wakeAt().
    Steps tick(Millis now);
    // When the thread must wake for tick() at the latest; empty: only for an event.
    std::optional<Millis> wakeAt() const { return retryAt_; }

    // A cue: where it plays (None: nowhere). Whatever played before has been stopped.
    Route cue(bool playable);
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
    void countCards();

    std::function<unsigned()> alsaCards_;
    bool connecting_ = false;
    bool serverUp_ = false;
    unsigned sinks_ = 0;
    unsigned cards_ = 0;
    bool answered_ = false;
    std::optional<Millis> retryAt_;
    std::optional<Millis> firstAsked_;
    bool firstCountGiven_ = false;
    Route playing_ = Route::None;
};

} // namespace audio
