// sound.h: the wave-audio service and the file test that the sound cues rely on.
#pragma once

#include "audio/output.h"

#include <memory>
#include <string>

inline constexpr unsigned SND_ASYNC = 0x0001;

// Number of wave-output devices; 0 when there is none or audio cannot start.
unsigned waveOutGetNumDevs();

// Plays a WAV file once, in the background: returns at once, and stops whatever
// sound still plays. A file that cannot be read or played gives silence.
// Returns nonzero when a device took the request; the file is read later, off this thread.
int sndPlaySoundA(const char* name, unsigned flags);

// True only for a regular file (not a folder) of that name; a bare name is
// looked up in the current working directory.
bool FileExists(const std::string& name);

namespace platform {

// The audio device behind the two calls above: the desktop's sound server or ALSA in the
// game (src/audio/), a recording stand-in in tests.
using AudioOutput = audio::Output;

AudioOutput& audioOutput();
// Replaces the output for the rest of the run (tests); nullptr goes back to the desktop's.
void setAudioOutput(std::unique_ptr<AudioOutput> output);

// Starts the audio output now, connecting on its own thread, so that it is ready by the
// first cue; without it the first call above starts it. Call from the UI thread.
void startAudio();

// Stops any sound and releases the sound server or device; the next call starts it
// again. Optional at the end of main: without it the sound simply ends with the process.
void shutdownAudio();

} // namespace platform
