// sdlaudio.cpp: the wave-audio service on SDL2: checks a WAV, converts it for the device, feeds it from SDL's callback.
//
// SDL2 rather than Qt Multimedia: QSoundEffect cut 100-120 ms off the end of every
// sound, stopped feeding while the UI thread was busy, and hung the process after an
// empty or truncated WAV.
#include "platform/sdlaudio.h"
#include "platform/sound.h"

#include <SDL.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <mutex>
#include <vector>

namespace platform {
namespace {

using Bytes = std::vector<Uint8>;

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

// Reads up to size bytes at offset; fewer only at the end of the file or on an error.
std::size_t readAt(int fd, std::uint64_t offset, void* into, std::size_t size)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, static_cast<char*>(into) + done, size - done,
                                  static_cast<off_t>(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += static_cast<std::size_t>(n);
    }
    return done;
}

std::uint32_t le32(const Uint8* p)
{
    return std::uint32_t(p[0]) | std::uint32_t(p[1]) << 8 | std::uint32_t(p[2]) << 16
         | std::uint32_t(p[3]) << 24;
}

std::uint16_t le16(const Uint8* p) { return std::uint16_t(p[0] | p[1] << 8); }

void putLe32(Bytes& out, std::size_t at, std::uint64_t value)
{
    for (int i = 0; i < 4; ++i)
        out[at + i] = Uint8(value >> (8 * i));
}

// Reads like readAt, from the file or from bytes already in memory.
using ReadAt = std::function<std::size_t(std::uint64_t offset, void* into, std::size_t size)>;

bool isRiffWave(const ReadAt& read)
{
    Uint8 head[12];
    return read(0, head, 12) == 12 && std::memcmp(head, "RIFF", 4) == 0
        && std::memcmp(head + 8, "WAVE", 4) == 0;
}

// What the walk over the chunks found: the fmt chunk's body, as much of it as SDL reads,
// and where the samples lie.
struct WavChunks {
    Bytes format;
    std::uint64_t dataOffset = 0;
    std::uint64_t dataSize = 0; // as much as the file holds, whatever the chunk claims
};

// Reads chunk headers up to the data chunk (at most 256), and the first fmt chunk before it.
bool findChunks(std::uint64_t fileSize, const ReadAt& read, WavChunks& found)
{
    std::uint64_t offset = 12;
    for (int chunk = 0; chunk < 256 && found.dataOffset == 0; ++chunk) {
        Uint8 header[8];
        if (read(offset, header, 8) != 8)
            return false;
        const std::uint64_t length = le32(header + 4);
        if (std::memcmp(header, "fmt ", 4) == 0 && found.format.empty()) {
            // SDL reads no more than 1046 bytes of it (MS ADPCM coefficients).
            found.format.resize(std::min<std::uint64_t>(length, 1046));
            if (read(offset + 8, found.format.data(), found.format.size()) != found.format.size())
                return false;
        } else if (std::memcmp(header, "data", 4) == 0) {
            found.dataOffset = offset + 8;
            found.dataSize = std::min(length, fileSize > found.dataOffset ? fileSize - found.dataOffset : 0);
        }
        offset += 8 + length + (length & 1);
    }
    return found.dataOffset != 0 && found.format.size() >= 16;
}

// The format's own sanity, and the limits on length, before any sample is read.
bool formatAcceptable(const WavChunks& found)
{
    const Uint8* format = found.format.data();
    const unsigned channels = le16(format + 2);
    const std::uint32_t rate = le32(format + 4);
    const unsigned blockAlign = le16(format + 12);
    if (channels < 1 || channels > 8 || rate < 1000 || rate > 384000 || blockAlign == 0)
        return false;
    // SDL takes one block for one frame of plain samples, yet only checks that a frame is a
    // whole number of blocks: a smaller block would make it read past the samples.
    unsigned tag = le16(format);
    if (tag == 0xFFFE && found.format.size() >= 26) // extensible: the real tag opens the sub-format
        tag = le16(format + 24);
    const unsigned bits = le16(format + 14);
    const bool plain = tag == 1 || tag == 3 || tag == 6 || tag == 7; // PCM, float, A-law, mu-law
    if (plain && blockAlign * 8 != channels * bits)
        return false;
    // No encoding SDL decodes packs a sample frame in more than one block, so this
    // bounds the length before anything is read; the decoded length is checked again.
    return found.dataSize <= sdlaudio::kMaxDataBytes
        && found.dataSize / blockAlign <= std::uint64_t(sdlaudio::kMaxSeconds) * rate;
}

// RIFF header, the fmt chunk and a data chunk holding the samples the file has.
void buildCompactWav(const WavChunks& found, const ReadAt& read, Bytes& wav)
{
    const Bytes& format = found.format;
    const std::size_t formatChunk = 8 + format.size() + (format.size() & 1);
    wav.assign(12 + formatChunk + 8 + found.dataSize, 0);
    std::memcpy(wav.data(), "RIFFxxxxWAVEfmt ", 16);
    putLe32(wav, 16, format.size());
    std::memcpy(wav.data() + 20, format.data(), format.size());
    const std::size_t dataHeader = 12 + formatChunk;
    std::memcpy(wav.data() + dataHeader, "data", 4);
    const std::size_t got = read(found.dataOffset, wav.data() + dataHeader + 8, found.dataSize);
    putLe32(wav, dataHeader + 4, got);
    wav.resize(dataHeader + 8 + got);
    putLe32(wav, 4, wav.size() - 8);
}

// SDL_LoadWAV allocates whatever length the data chunk claims (up to 4 GiB) before
// reading it. So the chunks are walked by hand, reading only headers and the fmt
// chunk, the limits are applied, and SDL gets a compact copy in memory holding only
// the fmt chunk and the samples present.
bool compactWav(std::uint64_t fileSize, const ReadAt& read, Bytes& wav)
{
    WavChunks found;
    if (!isRiffWave(read) || !findChunks(fileSize, read, found) || !formatAcceptable(found))
        return false;
    buildCompactWav(found, read, wav);
    return true;
}

// Opening a FIFO by name would block, hence O_NONBLOCK and regular files only.
bool readCheckedWav(const std::string& path, Bytes& wav)
{
    const FileHandle file(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (file.get() < 0)
        return false;
    struct stat info {};
    if (::fstat(file.get(), &info) != 0 || !S_ISREG(info.st_mode))
        return false;
    const int fd = file.get();
    return compactWav(static_cast<std::uint64_t>(info.st_size),
                      [fd](std::uint64_t offset, void* into, std::size_t size) {
                          return readAt(fd, offset, into, size);
                      },
                      wav);
}

// Decodes the compact WAV, freeing it, and converts it to the device's format;
// false leaves `out` empty.
bool convertForDevice(Bytes& wav, const SDL_AudioSpec& device, Bytes& out)
{
    out.clear();
    SDL_AudioSpec loaded {};
    Uint8* samples = nullptr;
    Uint32 length = 0;
    if (!SDL_LoadWAV_RW(SDL_RWFromConstMem(wav.data(), int(wav.size())), 1, &loaded, &samples, &length))
        return false;
    Bytes().swap(wav);

    const Uint32 frameBytes = SDL_AUDIO_BITSIZE(loaded.format) / 8 * loaded.channels;
    const Uint64 frames = frameBytes ? length / frameBytes : 0;
    bool ok = frames > 0 && frames <= Uint64(sdlaudio::kMaxSeconds) * Uint64(loaded.freq);

    // SDL_AudioCVT rather than SDL_AudioStream: in SDL 2.26 the stream's flush drops
    // the last few hundred frames whenever it resamples; the converter keeps them all.
    SDL_AudioCVT cvt;
    const int needed = ok ? SDL_BuildAudioCVT(&cvt, loaded.format, loaded.channels, loaded.freq,
                                              device.format, device.channels, device.freq)
                          : -1;
    const Uint64 bytes = frames * frameBytes;
    if (needed == 0) {
        out.assign(samples, samples + bytes);
    } else if (needed > 0 && bytes * Uint64(cvt.len_mult) <= Uint64(SDL_MAX_SINT32)) {
        out.resize(std::size_t(bytes * Uint64(cvt.len_mult)));
        std::memcpy(out.data(), samples, std::size_t(bytes));
        cvt.buf = out.data();
        cvt.len = int(bytes);
        ok = SDL_ConvertAudio(&cvt) == 0 && cvt.len_cvt > 0;
        if (ok) {
            out.resize(std::size_t(cvt.len_cvt));
            out.shrink_to_fit();
        }
    } else {
        ok = false;
    }
    SDL_FreeWAV(samples);
    if (!ok)
        out.clear();
    return ok;
}

bool loadForDevice(const std::string& path, const SDL_AudioSpec& device, Bytes& out)
{
    out.clear();
    Bytes wav;
    return readCheckedWav(path, wav) && convertForDevice(wav, device, out);
}

void SDLCALL discardLog(void*, int, SDL_LogPriority, const char*) {}

using Clock = std::chrono::steady_clock;

// SDL is started on a thread of its own, and started again there whenever it has no
// device: starting it costs milliseconds (ALSA's device-name hints alone take most of
// them), which a cue on the UI thread must not pay. SDL picks its driver only when it
// starts, so a sound server that comes up after SDL settled on an ALSA without devices
// is found only by starting SDL again.
class SdlAudioOutput final : public AudioOutput {
public:
    SdlAudioOutput()
    {
        // The game prints nothing; SDL would otherwise log to stderr and take SIGINT/SIGTERM.
        SDL_LogSetOutputFunction(discardLog, nullptr);
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        // An SDL thread rather than a std::thread: SDL frees the error text it keeps per
        // thread only for threads of its own.
        starter_ = SDL_CreateThread(
            [](void* self) { static_cast<SdlAudioOutput*>(self)->run(); return 0; }, "vorlane-audio", this);
        if (!starter_) { // no thread to be had: SDL here, once
            startSdl();
            firstStartDone_ = true;
        }
        live = this;
        static const bool held = std::atexit(holdLiveForExit) == 0;
        (void)held;
    }

    // Runs only when the output is replaced or shut down on purpose, never from a
    // static destructor (see audioOutput()).
    ~SdlAudioOutput() override
    {
        if (live == this)
            live = nullptr;
        {
            const std::lock_guard lock(state_);
            stopping_ = true;
        }
        wake_.notify_all();
        SDL_WaitThread(starter_, nullptr);
        const std::lock_guard lock(sdl_);
        stopSdl();
    }

    unsigned deviceCount() override
    {
        waitForFirstStart();
        // Held by the starter only while it starts SDL: no device to offer until it is done.
        std::unique_lock lock(sdl_, std::try_to_lock);
        if (!lock.owns_lock())
            return 0;
        const unsigned count = countDevices();
        if (count == 0)
            askForRestart();
        return count;
    }

    bool play(const std::string& path) override
    {
        // Not a try-lock: a cue comes here only after a count found a device, and the
        // starter then takes the lock only for a moment, to see that SDL needs nothing.
        waitForFirstStart();
        const std::lock_guard lock(sdl_);
        if (!openDevice())
            return false;
        Bytes fresh;
        const bool ok = loadForDevice(path, obtained_, fresh);
        // Even a file that cannot play stops the sound before it.
        SDL_LockAudioDevice(device_);
        sound_.swap(fresh);
        position_ = 0;
        SDL_UnlockAudioDevice(device_);
        return ok; // the previous sound is freed here, outside the device lock
    }

    // Waits for a start of SDL under way and keeps SDL from being started again, so that
    // the process does not end in the middle of SDL loading or unloading its drivers.
    void holdForExit()
    {
        sdl_.lock(); // never released: the process is ending
    }

private:
    static inline SdlAudioOutput* live = nullptr; // the UI thread's: the output in use
    static void holdLiveForExit()
    {
        if (live)
            live->holdForExit();
    }

    // The starter thread: SDL at once, then again, at most once a second, for as long
    // as it has no device.
    void run()
    {
        std::unique_lock state(state_);
        while (!stopping_) {
            state.unlock();
            bool usable = false;
            {
                const std::lock_guard lock(sdl_);
                usable = countDevices() > 0;
                // The device is opened by the first play, not here: opened early it would
                // stream silence, and the chime would wait behind what was buffered of it.
                if (!usable) {
                    stopSdl();
                    startSdl();
                    usable = countDevices() > 0;
                }
            }
            state.lock();
            firstStartDone_ = true;
            wake_.notify_all();
            restartWanted_ = !usable;
            const auto next = Clock::now() + kRestartPace;
            wake_.wait(state, [&] { return stopping_ || restartWanted_; });
            wake_.wait_until(state, next, [&] { return stopping_; });
        }
    }

    void waitForFirstStart()
    {
        if (firstStartSeen_)
            return;
        std::unique_lock state(state_);
        wake_.wait(state, [&] { return firstStartDone_; });
        firstStartSeen_ = true;
    }

    void askForRestart()
    {
        {
            const std::lock_guard lock(state_);
            if (restartWanted_)
                return;
            restartWanted_ = true;
        }
        wake_.notify_all();
    }

    // With sdl_ held, as everything below.
    void startSdl() { started_ = SDL_InitSubSystem(SDL_INIT_AUDIO) == 0; }

    void stopSdl()
    {
        closeDevice();
        if (started_)
            SDL_QuitSubSystem(SDL_INIT_AUDIO);
        started_ = false;
    }

    unsigned countDevices() const
    {
        if (!started_)
            return 0;
        const int count = SDL_GetNumAudioDevices(0);
        return count > 0 ? unsigned(count) : 0;
    }

    // Opened once and kept; never with no device, where ALSA would print its complaints
    // on stderr. A failed opening is tried again at the next cue.
    bool openDevice()
    {
        if (device_ && SDL_GetAudioDeviceStatus(device_) == SDL_AUDIO_STOPPED) {
            // SDL stops a device only when it is gone (its sound server ended, its card
            // was pulled), and a stopped device never plays again. From then on every
            // cue tries the default device anew, so the sound comes back with the server;
            // while it is away the attempt fails at once (its socket refuses).
            closeDevice();
        }
        if (device_)
            return true;
        if (countDevices() == 0)
            return false;
        SDL_AudioSpec want {};
        want.freq = 44100;
        want.format = AUDIO_S16SYS;
        want.channels = 2;
        want.samples = 1024;
        want.callback = feed;
        want.userdata = this;
        device_ = SDL_OpenAudioDevice(nullptr, 0, &want, &obtained_, SDL_AUDIO_ALLOW_ANY_CHANGE);
        if (!device_)
            return false;
        SDL_PauseAudioDevice(device_, 0);
        return true;
    }

    // With the device closed its callback no longer runs: what it was playing goes too, so
    // that a device opened later, perhaps in another format, does not start with its rest.
    void closeDevice()
    {
        if (device_)
            SDL_CloseAudioDevice(device_);
        device_ = 0;
        Bytes().swap(sound_);
        position_ = 0;
    }

    // SDL's audio thread, with the device lock held.
    static void SDLCALL feed(void* userdata, Uint8* stream, int length)
    {
        auto* self = static_cast<SdlAudioOutput*>(userdata);
        const auto wanted = std::size_t(length);
        std::size_t copied = 0;
        if (self->position_ < self->sound_.size()) {
            copied = std::min(wanted, self->sound_.size() - self->position_);
            std::memcpy(stream, self->sound_.data() + self->position_, copied);
            self->position_ += copied;
        }
        std::memset(stream + copied, self->obtained_.silence, wanted - copied);
    }

    static constexpr auto kRestartPace = std::chrono::seconds(1);

    std::mutex sdl_; // every SDL call but the callback's; the starter holds it while SDL starts
    bool started_ = false;
    SDL_AudioDeviceID device_ = 0;
    SDL_AudioSpec obtained_ {};
    Bytes sound_;              // guarded by the device lock
    std::size_t position_ = 0; // guarded by the device lock

    std::mutex state_; // the starter's flags
    std::condition_variable wake_;
    bool firstStartDone_ = false;
    bool restartWanted_ = false;
    bool stopping_ = false;
    bool firstStartSeen_ = false; // the UI thread's own
    SDL_Thread* starter_ = nullptr;
};

} // namespace

std::vector<std::uint8_t> sdlaudio::decodeWav(std::span<const std::uint8_t> bytes,
                                              const SDL_AudioSpec& target)
{
    const auto read = [bytes](std::uint64_t offset, void* into, std::size_t size) -> std::size_t {
        if (offset >= bytes.size())
            return 0;
        const auto n = std::size_t(std::min<std::uint64_t>(size, bytes.size() - offset));
        if (n > 0)
            std::memcpy(into, bytes.data() + offset, n);
        return n;
    };
    Bytes wav;
    Bytes out;
    if (compactWav(bytes.size(), read, wav))
        convertForDevice(wav, target, out);
    return out;
}

std::unique_ptr<AudioOutput> makeSdlAudioOutput()
{
    return std::make_unique<SdlAudioOutput>();
}

} // namespace platform
