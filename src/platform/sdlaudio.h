// sdlaudio.h: what the SDL2 wave player refuses and how it decodes, shared with its tests and fuzzer.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

struct SDL_AudioSpec;

namespace platform::sdlaudio {

// The game's cues last seconds. A WAV longer than this, or with more sample bytes,
// is refused before its samples are read, so a huge or lying file cannot fill
// memory: converting to the device's format briefly takes up to about four times
// the converted size (21 MB for two minutes at 44.1 kHz stereo).
inline constexpr std::uint32_t kMaxSeconds = 120;
inline constexpr std::uint64_t kMaxDataBytes = 64ull << 20;

// What playing a file does once its bytes are read, without a device: the same
// checks, SDL's decoding and the conversion to `target`. Empty when refused.
std::vector<std::uint8_t> decodeWav(std::span<const std::uint8_t> bytes, const SDL_AudioSpec& target);

} // namespace platform::sdlaudio
