// wav_fuzzer.cpp: feeds arbitrary bytes to the audio layer's WAV decoding and checks what it promises.
#include "platform/sdlaudio.h"

#include <SDL.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

namespace {

[[noreturn]] void broken(const char* promise)
{
    std::fprintf(stderr, "decodeWav broke its promise: %s\n", promise);
    std::abort();
}

// The player asks for the first; SDL_AUDIO_ALLOW_ANY_CHANGE lets a driver give any other.
constexpr struct {
    int freq;
    SDL_AudioFormat format;
    Uint8 channels;
} kTargets[] = {
    {44100, AUDIO_S16SYS, 2},
    {48000, AUDIO_F32SYS, 2},
    {22050, AUDIO_U8, 1},
    {96000, AUDIO_S32SYS, 6},
};

std::uint32_t le32(const std::uint8_t* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
         | std::uint32_t(p[3]) << 24;
}

unsigned le16(const std::uint8_t* p) { return unsigned(p[0] | p[1] << 8); }

// What the player must do with an input, read here on its own from the header.
struct Expectation {
    enum Kind { Unknown, Refused, Bounded, Exact } kind = Unknown;
    std::uint32_t rate = 0;
    std::uint64_t frames = 0; // Exact: the frames present; Bounded: the most any decoder yields
};

Expectation expect(std::span<const std::uint8_t> in)
{
    const auto refused = Expectation {Expectation::Refused};
    if (in.size() < 12 || std::memcmp(in.data(), "RIFF", 4) != 0
        || std::memcmp(in.data() + 8, "WAVE", 4) != 0)
        return refused;

    // The first fmt chunk and the first data chunk, among the first 256 chunks.
    const std::uint8_t* format = nullptr;
    std::uint64_t formatLength = 0;
    std::uint64_t dataBytes = 0;
    bool data = false;
    std::uint64_t at = 12;
    for (int chunk = 0; chunk < 256 && !data; ++chunk) {
        if (at + 8 > in.size())
            return refused;
        const std::uint8_t* header = in.data() + at;
        const std::uint64_t length = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0 && !format) {
            // The player would take a later one in place of an empty one: too unusual to predict.
            if (length == 0)
                return {};
            if (at + 8 + std::min<std::uint64_t>(length, 1046) > in.size())
                return refused;
            format = header + 8;
            formatLength = length;
        } else if (std::memcmp(header, "data", 4) == 0) {
            data = true;
            dataBytes = std::min<std::uint64_t>(length, in.size() - (at + 8));
        }
        at += 8 + length + (length & 1);
    }
    if (!data || !format || formatLength < 16)
        return refused;

    const unsigned tag = le16(format);
    const unsigned channels = le16(format + 2);
    const std::uint32_t rate = le32(format + 4);
    const unsigned blockAlign = le16(format + 12);
    const unsigned bits = le16(format + 14);
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000 || blockAlign == 0)
        return refused;
    if (dataBytes > platform::sdlaudio::kMaxDataBytes
        || dataBytes / blockAlign > std::uint64_t(platform::sdlaudio::kMaxSeconds) * rate)
        return refused;

    const bool integer = tag == 1 && (bits == 8 || bits == 16 || bits == 24 || bits == 32);
    const bool real = tag == 3 && bits == 32;
    if ((integer || real) && blockAlign * 8 == channels * bits) {
        const std::uint64_t frames = dataBytes / blockAlign;
        return frames == 0 ? refused : Expectation {Expectation::Exact, rate, frames};
    }
    // No encoding SDL decodes spends fewer than 4 bits on a sample (block headers spend
    // more); two frames of slack for a cut-off last block.
    return {Expectation::Bounded, rate, dataBytes * 2 / channels + 2};
}

} // namespace

// Nothing of SDL is initialised: its WAV decoders and SDL_AudioCVT need no subsystem.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::span<const std::uint8_t> in(data, size);
    const Expectation expected = expect(in);
    for (const auto& t : kTargets) {
        SDL_AudioSpec target {};
        target.freq = t.freq;
        target.format = t.format;
        target.channels = t.channels;
        const std::vector<std::uint8_t> out = platform::sdlaudio::decodeWav(in, target);
        const std::size_t frameBytes = SDL_AUDIO_BITSIZE(t.format) / 8 * t.channels;
        if (out.size() % frameBytes != 0)
            broken("whole frames in the target format");
        const std::uint64_t frames = out.size() / frameBytes;
        if (expected.kind == Expectation::Refused) {
            if (!out.empty())
                broken("a WAV it cannot play, or longer than the limits, is refused");
            continue;
        }
        if (frames > std::uint64_t(platform::sdlaudio::kMaxSeconds) * std::uint64_t(t.freq))
            broken("no more than the longest sound allowed");
        if (expected.kind == Expectation::Unknown)
            continue;
        // SDL's resampler rounds down, through a ratio in floating point that may lose
        // one frame more; a sound shorter than a frame at the target rate is refused.
        const std::uint64_t scaled = expected.frames * std::uint64_t(t.freq) / expected.rate;
        const bool sameRate = expected.rate == std::uint32_t(t.freq);
        const std::uint64_t fewest = sameRate || scaled == 0 ? scaled : scaled - 1;
        if (expected.kind == Expectation::Exact && (frames > scaled || frames < fewest))
            broken("a plain PCM or float WAV plays as many frames as its data chunk holds");
        if (expected.kind == Expectation::Bounded && frames > scaled)
            broken("no more frames than the data chunk can encode");
    }
    return 0;
}
