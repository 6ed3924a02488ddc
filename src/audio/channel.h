// channel.h: what the UI thread and the audio thread share. The engine (libpulse, ALSA,
// libsndfile) sees the game through this alone, so it can live in a library of its own.
#pragma once

#include "audio/outputmodel.h"

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>

namespace audio {

inline Millis nowMs()
{
    using namespace std::chrono;
    return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

struct Channel {
    std::mutex mutex; // guards everything below
    std::condition_variable changed; // the model answered, or the engine ended
    OutputModel model;
    std::string request; // the file to play next, by the name the game gave
    bool requested = false;
    bool stopping = false;
    bool finished = false;
    // Set by the engine while its loop runs: wakes it for a request.
    void (*wake)(void*) = nullptr;
    void* wakeWith = nullptr;
};

// The audio thread's body: plays what is requested until stopping is set, then sets finished.
void runEngine(Channel& channel);

} // namespace audio
