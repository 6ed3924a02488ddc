// engineapi.h: the boundary of the audio engine (libvorlane-audio.so), plain C types only. The
// engine reports what it saw to its host and carries out the answer; the decisions are the
// host's (outputmodel.h), which the engine never sees.
#pragma once

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

enum VorlaneAudioEvent {
    VORLANE_AUDIO_START,           // flag: a change of the server's socket will be reported
    VORLANE_AUDIO_SERVER_ANSWERED, // count: the server's sinks
    VORLANE_AUDIO_SERVER_LOST,     // cannot be reached, or has gone away
    VORLANE_AUDIO_SOCKET_CHANGED,  // the server's socket, or its folder, was made or changed
    VORLANE_AUDIO_DEVICES_CHANGED, // ALSA's device folder changed
    VORLANE_AUDIO_CARDS_COUNTED,   // count: ALSA's cards, counted as an answer asked
    VORLANE_AUDIO_TICK,            // the engine woke up
    VORLANE_AUDIO_CUE,             // flag: the requested file decoded; the answer's route says where it plays
    VORLANE_AUDIO_SOUND_ENDED,     // played to its end, or its output failed it
    VORLANE_AUDIO_FINISHED,        // the engine is ending: nothing plays from now on
};

enum VorlaneAudioRoute { VORLANE_AUDIO_NOWHERE, VORLANE_AUDIO_TO_SERVER, VORLANE_AUDIO_TO_ALSA };

struct VorlaneAudioAnswer {
    int connect;      // start connecting to the sound server
    int stopSound;    // end the sound that plays now
    int countCards;   // count ALSA's cards and report them
    int route;        // to a cue: a VorlaneAudioRoute
    int64_t wakeAtMs; // report a tick at this time at the latest (steady clock); -1: no need
};

struct VorlaneAudioHost {
    void* self;
    // Readable (an eventfd) when a request waits; the engine reads it empty.
    int wakeFd;
    struct VorlaneAudioAnswer (*report)(void* self, int event, int64_t nowMs, unsigned count, int flag);
    // The next request: 1 with the file's name in *path (kept by the host until the next call),
    // 0 when none waits, -1 when the engine is to end.
    int (*request)(void* self, const char** path);
    // Nonzero when another request, or the end, came after the one being decoded.
    int (*superseded)(void* self);
};

// The audio thread's body: plays what is requested until request() says to end.
void vorlane_audio_run(const struct VorlaneAudioHost* host);

#ifdef __cplusplus
}

#include <chrono>

namespace audio {

// Milliseconds on the steady clock both sides of the boundary read.
inline std::int64_t nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

} // namespace audio
#endif
