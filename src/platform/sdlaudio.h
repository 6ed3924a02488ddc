// sdlaudio.h: what the SDL2 wave player refuses, shared with its tests.
#pragma once

#include <cstdint>

namespace platform::sdlaudio {

// The game's cues last seconds. A WAV longer than this, or with more sample bytes,
// is refused before its samples are read, so a huge or lying file cannot fill
// memory: converting to the device's format briefly takes up to about four times
// the converted size (21 MB for two minutes at 44.1 kHz stereo).
inline constexpr std::uint32_t kMaxSeconds = 120;
inline constexpr std::uint64_t kMaxDataBytes = 64ull << 20;

} // namespace platform::sdlaudio
