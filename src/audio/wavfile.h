// wavfile.h: reads a WAV file into samples the sound server or ALSA takes as they are.
#pragma once

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

namespace audio::wav {

// The game's cues last seconds. A WAV longer than this, or whose samples would take more
// bytes once decoded, is refused before its samples are read, so a huge or lying file
// cannot fill memory.
inline constexpr std::uint32_t kMaxSeconds = 120;
inline constexpr std::uint64_t kMaxDataBytes = 64ull << 20;

// The sample type a file is decoded to: the smallest that holds its samples exactly.
enum class Sample { S16, S32, Float };

// Interleaved frames in native byte order, at the file's own rate and channel count.
struct Sound {
    Sample sample = Sample::S16;
    unsigned channels = 0;
    std::uint32_t rate = 0;
    std::vector<std::uint8_t> bytes;

    bool empty() const { return bytes.empty(); }
    std::size_t frameBytes() const { return channels * (sample == Sample::S16 ? 2u : 4u); }
    std::size_t frames() const { return empty() ? 0 : bytes.size() / frameBytes(); }
};

// Asked as the decode goes: true gives up on the file, which is then refused.
using Abandon = std::function<bool()>;

// The bytes of a WAV file decoded; empty when refused. Whatever the bytes, the work is bounded
// by the file's size: a few reads of each byte and no more frames than the header declares.
Sound decode(std::span<const std::uint8_t> bytes, Abandon abandon = {});

// The same for a file by name: regular files only, opened without blocking (a FIFO or a
// device is refused, never waited for), through symlinks but not a loop of them.
Sound readFile(const std::string& path, Abandon abandon = {});

} // namespace audio::wav
