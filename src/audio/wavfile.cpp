// wavfile.cpp: the checks libsndfile leaves to its caller, then libsndfile's decoders.
#include "audio/wavfile.h"

#include <sndfile.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>

namespace audio::wav {
namespace {

// Every accepted encoding decodes to at least as many bytes as it takes in the file, so a
// file this much larger than the decoded limit (room for other chunks) is refused unread.
constexpr std::uint64_t kMaxFileBytes = kMaxDataBytes + (1u << 20);

class FileHandle {
public:
    explicit FileHandle(int fd) : fd_(fd) {}
    ~FileHandle() { if (fd_ >= 0) ::close(fd_); }
    FileHandle(const FileHandle&) = delete;
    FileHandle& operator=(const FileHandle&) = delete;
    int get() const { return fd_; }
private:
    int fd_;
};

using ReadAt = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t size)>;

std::uint32_t le32(const unsigned char* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16 | std::uint32_t(p[3]) << 24;
}

void appendChunk(std::vector<unsigned char>& out, const char* id, const std::vector<unsigned char>& body,
                 std::uint64_t declared)
{
    out.insert(out.end(), id, id + 4);
    for (int i = 0; i < 4; ++i)
        out.push_back(static_cast<unsigned char>(declared >> (8 * i)));
    out.insert(out.end(), body.begin(), body.end());
    if (body.size() & 1)
        out.push_back(0);
}

// What libsndfile reads: a WAV holding only the file's fmt and fact chunks and its samples,
// the samples read from the file where they lie. libsndfile trusts the lengths inside the
// other chunks (a LIST item claiming 4 GiB in a file of 61 bytes kept it reading for
// minutes), so it never sees them.
class CompactWav {
public:
    // False when the file holds no fmt chunk followed by a data chunk.
    bool build(std::uint64_t fileSize, ReadAt readAt)
    {
        unsigned char head[12];
        if (readAt(0, head, 12) != 12 || std::memcmp(head, "RIFF", 4) != 0 || std::memcmp(head + 8, "WAVE", 4) != 0)
            return false;
        std::vector<unsigned char> format, fact;
        bool haveFormat = false, haveFact = false;
        std::uint64_t at = 12;
        for (int chunk = 0; chunk < 1024; ++chunk) {
            unsigned char header[8];
            if (readAt(at, header, 8) != 8)
                return false;
            const std::uint64_t length = le32(header + 4);
            const std::uint64_t body = at + 8;
            if (std::memcmp(header, "data", 4) == 0) {
                if (!haveFormat)
                    return false;
                dataOffset_ = body;
                dataSize_ = std::min(length, fileSize > body ? fileSize - body : 0);
                prefix_.assign(head, head + 12);
                // libsndfile reads a fact chunk's 4 bytes whatever its length, then the pad byte
                // after an odd one: shorter than 4, it lands inside the samples and may take them
                // for chunks (a LIST there kept it looping). A frame count needs the 4 bytes.
                if (haveFact && fact.size() < 4)
                    return false;
                appendChunk(prefix_, "fmt ", format, format.size());
                if (haveFact)
                    appendChunk(prefix_, "fact", fact, fact.size());
                appendChunk(prefix_, "data", {}, dataSize_);
                size_ = prefix_.size() + dataSize_;
                const std::uint64_t riff = size_ - 8;
                for (int i = 0; i < 4; ++i)
                    prefix_[4 + i] = static_cast<unsigned char>(riff >> (8 * i));
                readAt_ = std::move(readAt);
                // Decoding reads each byte once, in blocks of a few bytes at the least; the
                // header a few times over. Beyond that libsndfile is going round in circles.
                callsLeft_ = 256 + size_ / 2;
                bytesLeft_ = (256u << 10) + 4 * size_;
                return true;
            }
            // Only the first of each; a fmt chunk is a few dozen bytes (MS ADPCM's coefficients).
            const bool isFormat = !haveFormat && std::memcmp(header, "fmt ", 4) == 0 && length <= 4096;
            const bool isFact = !haveFact && std::memcmp(header, "fact", 4) == 0 && length <= 64;
            if (isFormat || isFact) {
                std::vector<unsigned char>& into = isFormat ? format : fact;
                into.resize(std::size_t(length));
                if (readAt(body, into.data(), into.size()) != into.size())
                    return false;
                (isFormat ? haveFormat : haveFact) = true;
            }
            at = body + length + (length & 1);
        }
        return false;
    }

    // A caller's wish to stop, asked at every read: a new cue wins over the decode of the last.
    void abandonWhen(std::function<bool()> abandon) { abandon_ = std::move(abandon); }
    // True once a read or seek was refused, for a spent budget or an abandoned decode.
    bool cut() const { return cut_; }

    static SF_VIRTUAL_IO io()
    {
        SF_VIRTUAL_IO io {};
        io.get_filelen = [](void* self) { return sf_count_t(static_cast<CompactWav*>(self)->size_); };
        io.seek = [](sf_count_t offset, int whence, void* self) { return static_cast<CompactWav*>(self)->seek(offset, whence); };
        io.read = [](void* into, sf_count_t count, void* self) { return static_cast<CompactWav*>(self)->read(into, count); };
        io.write = [](const void*, sf_count_t, void*) { return sf_count_t(0); };
        io.tell = [](void* self) { return sf_count_t(static_cast<CompactWav*>(self)->position_); };
        return io;
    }

private:
    // Every read and seek is paid for; once the budget is spent libsndfile gets only end of file
    // and errors, which end its loops.
    bool pay(std::uint64_t bytes)
    {
        if (cut_ || callsLeft_ == 0 || bytes > bytesLeft_ || (abandon_ && abandon_())) {
            cut_ = true;
            return false;
        }
        --callsLeft_;
        bytesLeft_ -= bytes;
        return true;
    }

    sf_count_t seek(sf_count_t offset, int whence)
    {
        if (!pay(0))
            return -1;
        const sf_count_t base = whence == SEEK_CUR ? sf_count_t(position_) : whence == SEEK_END ? sf_count_t(size_) : 0;
        if (offset < -base)
            return -1;
        position_ = std::uint64_t(base + offset);
        return sf_count_t(position_);
    }

    sf_count_t read(void* into, sf_count_t count)
    {
        if (count <= 0 || !pay(std::uint64_t(count)))
            return 0;
        auto* out = static_cast<unsigned char*>(into);
        std::size_t done = 0;
        if (position_ < prefix_.size()) {
            done = std::min(std::size_t(count), prefix_.size() - std::size_t(position_));
            std::memcpy(out, prefix_.data() + position_, done);
            position_ += done;
        }
        if (std::uint64_t(count) > done && position_ < size_) {
            const auto wanted = std::size_t(std::min<std::uint64_t>(std::uint64_t(count) - done, size_ - position_));
            const std::size_t got = readAt_(dataOffset_ + (position_ - prefix_.size()), out + done, wanted);
            position_ += got;
            done += got;
        }
        return sf_count_t(done);
    }

    std::vector<unsigned char> prefix_;
    std::uint64_t dataOffset_ = 0;
    std::uint64_t dataSize_ = 0;
    std::uint64_t size_ = 0;
    std::uint64_t position_ = 0;
    ReadAt readAt_;
    std::uint64_t callsLeft_ = 0;
    std::uint64_t bytesLeft_ = 0;
    std::function<bool()> abandon_;
    bool cut_ = false;
};

// The encodings the game has always played; libsndfile knows more (GSM, G.72x, MPEG).
bool encodingAccepted(int format, Sample& sample)
{
    switch (format & SF_FORMAT_SUBMASK) {
    case SF_FORMAT_PCM_U8:
    case SF_FORMAT_PCM_16:
    case SF_FORMAT_ALAW:
    case SF_FORMAT_ULAW:
    case SF_FORMAT_IMA_ADPCM:
    case SF_FORMAT_MS_ADPCM:
        sample = Sample::S16;
        return true;
    case SF_FORMAT_PCM_24:
    case SF_FORMAT_PCM_32:
        sample = Sample::S32;
        return true;
    case SF_FORMAT_FLOAT:
        sample = Sample::Float;
        return true;
    default:
        return false;
    }
}

sf_count_t readFrames(SNDFILE* file, Sample sample, std::uint8_t* into, sf_count_t frames)
{
    switch (sample) {
    case Sample::S16: return sf_readf_short(file, reinterpret_cast<short*>(into), frames);
    case Sample::S32: return sf_readf_int(file, reinterpret_cast<int*>(into), frames);
    case Sample::Float: return sf_readf_float(file, reinterpret_cast<float*>(into), frames);
    }
    return 0;
}

Sound decodeWav(std::uint64_t fileSize, ReadAt readAt, Abandon abandon)
{
    CompactWav wav;
    if (!wav.build(fileSize, std::move(readAt)))
        return {};
    wav.abandonWhen(std::move(abandon));
    SF_VIRTUAL_IO io = CompactWav::io();
    SF_INFO info {};
    SNDFILE* file = sf_open_virtual(&io, SFM_READ, &info, &wav);
    if (!file)
        return {};
    Sound sound;
    const int major = info.format & SF_FORMAT_TYPEMASK;
    const bool acceptable = (major == SF_FORMAT_WAV || major == SF_FORMAT_WAVEX)
        && encodingAccepted(info.format, sound.sample)
        && info.channels >= 1 && info.channels <= 8 && info.samplerate >= 1000 && info.samplerate <= 384000;
    if (acceptable) {
        sound.channels = unsigned(info.channels);
        sound.rate = std::uint32_t(info.samplerate);
    }
    // The frame count comes from the header and may lie: it only refuses, never sizes a buffer.
    const std::uint64_t maxFrames = std::min<std::uint64_t>(std::uint64_t(kMaxSeconds) * sound.rate,
                                                            acceptable ? kMaxDataBytes / sound.frameBytes() : 0);
    if (!acceptable || info.frames < 0 || std::uint64_t(info.frames) > maxFrames) {
        sf_close(file);
        return {};
    }
    // Read block by block, so memory follows the samples actually there; never past the frames
    // declared, and no further once a read brings none.
    constexpr std::uint64_t kBlock = 4096;
    const auto declared = std::uint64_t(info.frames);
    const std::size_t frameBytes = sound.frameBytes();
    std::uint64_t frames = 0;
    while (frames < declared) {
        const std::uint64_t wanted = std::min(kBlock, declared - frames);
        sound.bytes.resize(std::size_t(frames + wanted) * frameBytes);
        const sf_count_t got = readFrames(file, sound.sample, sound.bytes.data() + frames * frameBytes,
                                          sf_count_t(wanted));
        if (got <= 0)
            break;
        frames += std::min(std::uint64_t(got), wanted);
    }
    sf_close(file);
    if (wav.cut() || frames == 0)
        return {};
    sound.bytes.resize(std::size_t(frames) * frameBytes);
    sound.bytes.shrink_to_fit();
    return sound;
}

// Reads up to size bytes at offset; fewer only at the end of the file or on an error.
std::size_t readAt(int fd, std::uint64_t offset, void* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(into) + done, size - done, off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += std::size_t(n);
    }
    return done;
}

} // namespace

Sound decode(std::span<const std::uint8_t> bytes, Abandon abandon)
{
    if (bytes.size() > kMaxFileBytes)
        return {};
    return decodeWav(bytes.size(), [bytes](std::uint64_t offset, void* into, std::size_t size) -> std::size_t {
        if (offset >= bytes.size())
            return 0;
        const auto n = std::size_t(std::min<std::uint64_t>(size, bytes.size() - offset));
        if (n > 0) // an empty fmt chunk reads nothing into nowhere
            std::memcpy(into, bytes.data() + offset, n);
        return n;
    }, std::move(abandon));
}

Sound readFile(const std::string& path, Abandon abandon)
{
    // Opening a FIFO by name would block, hence O_NONBLOCK and regular files only.
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    struct stat info {};
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode)
        || std::uint64_t(info.st_size) > kMaxFileBytes)
        return {};
    const int fd = file.get();
    return decodeWav(std::uint64_t(info.st_size), [fd](std::uint64_t offset, void* into, std::size_t size) {
        return readAt(fd, offset, into, size);
    }, std::move(abandon));
}

} // namespace audio::wav
