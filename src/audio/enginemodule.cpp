// enginemodule.cpp: the engine's entry points in libvorlane-audio.so, which the audio thread opens.
#include "audio/channel.h"

extern "C" [[gnu::visibility("default")]] void vorlane_audio_run(audio::Channel* channel)
{
    audio::runEngine(*channel);
}
