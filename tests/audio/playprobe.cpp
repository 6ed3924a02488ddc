// playprobe.cpp: drives the sound calls from the command line for the sound-server test.
// Usage: playprobe (count | play FILE | wait MS)...  Reports each step on stdout.
#include "platform/sound.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "count") == 0) {
            std::printf("devices %u\n", waveOutGetNumDevs());
        } else if (std::strcmp(argv[i], "play") == 0 && i + 1 < argc) {
            const char* file = argv[++i];
            const auto start = Clock::now();
            const int result = sndPlaySoundA(file, SND_ASYNC);
            const std::chrono::duration<double, std::milli> took = Clock::now() - start;
            std::printf("play %s -> %d in %.1f ms\n", file, result, took.count());
        } else if (std::strcmp(argv[i], "wait") == 0 && i + 1 < argc) {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::atoi(argv[++i])));
        } else {
            std::printf("unknown step %s\n", argv[i]);
            return 2;
        }
        std::fflush(stdout);
    }
    // Returning from main with a sound still playing is the game's own way out.
    return 0;
}
