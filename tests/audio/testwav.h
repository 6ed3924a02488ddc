// testwav.h: builds WAV files byte by byte for the audio tests, good ones and broken ones.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string>

namespace testwav {

// Builds a WAV in memory as a string: samples encodes a signal into bytes, and wav wraps these in
// the format and data chunks under a RIFF header. Every number goes through little-endian writers,
// whatever the host's byte order. Layout lets a test add chunks or declare a false data length
// while the bytes stay as given.
inline void put16(std::string& out, unsigned v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

inline void put32(std::string& out, std::uint32_t v)
{
    put16(out, v & 0xffff);
    put16(out, v >> 16);
}

struct Format {
    unsigned tag = 1; // 1 integer PCM, 3 IEEE float
    unsigned channels = 2;
    std::uint32_t rate = 44100;
    unsigned bits = 16;
    // Bytes in one frame over all channels: 4 for 16-bit stereo.
    unsigned blockAlign() const { return channels * bits / 8; }
};

// Encodes frames of a signal in [-1, 1]; 8-bit PCM is unsigned, as in every WAV.
inline std::string samples(const Format& f, std::size_t frames,
                           const std::function<double(std::size_t frame, unsigned channel)>& signal)
{
    std::string out;
    out.reserve(frames * f.blockAlign());
    for (std::size_t i = 0; i < frames; ++i) {
        for (unsigned c = 0; c < f.channels; ++c) {
            const double v = std::clamp(signal(i, c), -1.0, 1.0);
            if (f.tag == 3) {
                const float x = float(v);
                std::uint32_t bitsOf;
                std::memcpy(&bitsOf, &x, 4);
                put32(out, bitsOf);
            } else if (f.bits == 8) {
                // Silence is 128, and the clamped range maps to 1 through 255.
                out += char(std::lround(128 + v * 127));
            } else {
                // For 16 bits the scale is 32767, so full swing is -32767 to 32767 and rounding
                // cannot overflow.
                const double scale = std::ldexp(1.0, int(f.bits) - 1) - 1;
                const auto s = std::uint32_t(std::int32_t(std::lround(v * scale)));
                for (unsigned b = 0; b < f.bits / 8; ++b)
                    out += char((s >> (8 * b)) & 0xff);
            }
        }
    }
    return out;
}

struct Layout {
    std::string beforeFormat; // whole chunks, e.g. a LIST chunk
    std::string afterData;
    long long declaredData = -1; // -1: the real length
};

inline std::string chunk(const char* id, const std::string& body)
{
    std::string out(id, 4);
    // The size leaves out the padding byte added below, which keeps the next chunk on an even
    // offset: a 3-byte body declares 3 and takes 4.
    put32(out, std::uint32_t(body.size()));
    out += body;
    if (body.size() & 1)
        out += '\0';
    return out;
}

inline std::string wav(const Format& f, const std::string& data, const Layout& layout = {})
{
    std::string fmt;
    put16(fmt, f.tag);
    put16(fmt, f.channels);
    put32(fmt, f.rate);
    put32(fmt, f.rate * f.blockAlign());
    put16(fmt, f.blockAlign());
    put16(fmt, f.bits);
    // The data chunk is written by hand because chunk() would declare the real length.
    std::string body = "WAVE" + layout.beforeFormat + chunk("fmt ", fmt) + "data";
    put32(body, std::uint32_t(layout.declaredData < 0 ? data.size() : layout.declaredData));
    body += data;
    if (data.size() & 1)
        body += '\0';
    body += layout.afterData;
    std::string out = "RIFF";
    // This size is that of the real body, even when the data length is false. It counts from
    // "WAVE" on: 36 bytes plus the data in a plain file.
    put32(out, std::uint32_t(body.size()));
    return out + body;
}

} // namespace testwav
