// playprobe.cpp: drives the sound calls from the command line for the sound-server test.
// Usage: playprobe (count | timed-count | play FILE | wait MS | cues N MS FILE | until-device N MS | await)...
// Reports each step on stdout. "until-device" counts every MS ms, at most N times, until there
// is a device; "await" waits for a line on stdin.
// "cues" makes N cues as the game does (the count, then the file played when there is a
// device), MS apart, and reports what each cost the calling thread.
#include "platform/sound.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    using Clock = std::chrono::steady_clock;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "count") == 0) {
            std::printf("devices %u\n", waveOutGetNumDevs());
        } else if (std::strcmp(argv[i], "timed-count") == 0) {
            const auto start = Clock::now();
            const unsigned devices = waveOutGetNumDevs();
            const std::chrono::duration<double, std::milli> took = Clock::now() - start;
            std::printf("devices %u in %.3f ms\n", devices, took.count());
        } else if (std::strcmp(argv[i], "play") == 0 && i + 1 < argc) {
            const char* file = argv[++i];
            const auto start = Clock::now();
            const int result = sndPlaySoundA(file, SND_ASYNC);
            const std::chrono::duration<double, std::milli> took = Clock::now() - start;
            std::printf("play %s -> %d in %.1f ms\n", file, result, took.count());
        } else if (std::strcmp(argv[i], "cues") == 0 && i + 3 < argc) {
            const int count = std::atoi(argv[i + 1]);
            const auto pause = std::chrono::milliseconds(std::atoi(argv[i + 2]));
            const char* file = argv[i + 3];
            i += 3;
            std::vector<double> took;
            int played = 0;
            for (int n = 0; n < count; ++n) {
                const auto start = Clock::now();
                if (waveOutGetNumDevs() != 0)
                    played += sndPlaySoundA(file, SND_ASYNC);
                took.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
                std::this_thread::sleep_for(pause);
            }
            std::sort(took.begin(), took.end());
            if (!took.empty())
                std::printf("cues %d played %d: median %.4f ms, 99th %.4f ms, max %.4f ms\n", count, played,
                            took[took.size() / 2], took[took.size() * 99 / 100], took.back());
        } else if (std::strcmp(argv[i], "until-device") == 0 && i + 2 < argc) {
            const int most = std::atoi(argv[i + 1]);
            const auto pause = std::chrono::milliseconds(std::atoi(argv[i + 2]));
            i += 2;
            unsigned devices = 0;
            int counts = 0;
            while (counts < most && (devices = waveOutGetNumDevs()) == 0) {
                ++counts;
                std::this_thread::sleep_for(pause);
            }
            std::printf("devices %u after %d counts\n", devices, counts);
        } else if (std::strcmp(argv[i], "await") == 0) {
            char line[64];
            if (!std::fgets(line, sizeof line, stdin))
                return 3;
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
