// sound.cpp: the wave-audio calls and the file test, routed to the current audio output.
#include "platform/sound.h"

#include <filesystem>

namespace platform {
namespace {

// Deliberately never destroyed by a static destructor: the output stops its audio thread
// at exit itself, before the sound libraries are unloaded.
AudioOutput* current = nullptr;

} // namespace

AudioOutput& audioOutput()
{
    if (!current)
        current = audio::makeDesktopOutput().release();
    return *current;
}

void setAudioOutput(std::unique_ptr<AudioOutput> output)
{
    delete current;
    current = output.release();
}

void startAudio()
{
    audioOutput();
}

void shutdownAudio()
{
    setAudioOutput(nullptr);
}

} // namespace platform

unsigned waveOutGetNumDevs()
{
    return platform::audioOutput().deviceCount();
}

// Always asynchronous: SND_ASYNC is the only flag the game passes.
int sndPlaySoundA(const char* name, unsigned /*flags*/)
{
    if (!name)
        return 0;
    return platform::audioOutput().play(name) ? 1 : 0;
}

bool FileExists(const std::string& name)
{
    std::error_code error;
    return !name.empty() && std::filesystem::is_regular_file(name, error);
}
