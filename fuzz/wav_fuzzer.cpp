// wav_fuzzer.cpp: feeds arbitrary bytes to the audio layer's WAV reader and checks what it promises.
#include "audio/wavfile.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>

namespace {

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "wav::decode broke its promise: %s\n", promise);
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace audio::wav;
    const Sound sound = decode(std::span<const std::uint8_t>(data, size));
    if (sound.empty())
        return 0;
    if (size < 12 || std::memcmp(data, "RIFF", 4) != 0 || std::memcmp(data + 8, "WAVE", 4) != 0)
        broken("only a RIFF WAVE file is read");
    if (sound.channels < 1 || sound.channels > 8 || sound.rate < 1000 || sound.rate > 384000)
        broken("channels and rate within what the sound server and ALSA take");
    if (sound.bytes.size() % sound.frameBytes() != 0)
        broken("whole frames");
    if (sound.frames() > std::uint64_t(kMaxSeconds) * sound.rate || sound.bytes.size() > kMaxDataBytes)
        broken("no longer than the longest sound allowed");
    // No accepted encoding spends fewer than 4 bits on a sample; a block cut short by the end
    // of the file still decodes whole, and a block is at most 64 KiB.
    if (sound.frames() * sound.channels > 2 * (std::uint64_t(size) + 65536) + 16)
        broken("no more samples than the bytes can encode");
    // Every byte of the samples is read, so that the sanitizers see any that was not written.
    std::uint8_t sum = 0;
    for (std::uint8_t byte : sound.bytes)
        sum = std::uint8_t(sum ^ byte);
    volatile std::uint8_t sink = sum;
    (void)sink;
    return 0;
}
