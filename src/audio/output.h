// output.h: the audio output as the game's sound calls see it: a device count and a file to play.
#pragma once

#include <memory>
#include <string>

namespace audio {

class Output {
public:
    virtual ~Output() = default;
    virtual unsigned deviceCount() = 0;
    // Stops what plays and starts this file from its beginning, in the background; false when
    // there is no device to take it. Whether the file plays is found out later, off this thread.
    virtual bool play(const std::string& path) = 0;
};

// The desktop's sound server, or ALSA where none answers, on an audio thread started now.
std::unique_ptr<Output> makeDesktopOutput();

} // namespace audio
