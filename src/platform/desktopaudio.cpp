// desktopaudio.cpp: the wave-audio service on the desktop's sound server (libpulse, which also
// reaches PipeWire) and, where none runs, ALSA's "default" device.
//
// Everything that talks to the server or the device runs on one audio thread, in libpulse's
// plain main loop: connecting (a hung server must never hold the UI thread), following the
// sinks, creating a stream for each sound. The UI thread decodes the file, hands it over and
// reads the device count from an atomic.
#include "platform/sound.h"
#include "platform/wavfile.h"

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>
#include <pulse/version.h>

#include <dlfcn.h>
#include <pthread.h>
#include <signal.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace platform {
namespace {

using Clock = std::chrono::steady_clock;
using SharedSound = std::shared_ptr<const wav::Sound>;

// How long the first count waits for the audio thread's first answer. A server answers
// within a few milliseconds, a few tens on a loaded machine; one that is stopped never does,
// and then the chime is skipped rather than the window kept away.
constexpr auto kFirstAnswerWait = std::chrono::milliseconds(250);
// With no server and no card, looked for again at most this often.
constexpr auto kRetryPace = std::chrono::seconds(1);

// ALSA prints its complaints on stderr unless given somewhere else to put them.
void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

// libpulse prints its errors on stderr (a cookie it cannot write, a line of client.conf it
// cannot read), whatever level is set. Only its log target, in the library beside it that has
// no public header, sends them nowhere. Its type counts 3 both where it means "nowhere" (a
// build with the systemd journal, as Debian's) and where it means a file, here /dev/null.
void silencePulse()
{
    struct LogTarget {
        int type;
        const char* file;
    };
    using SetTarget = int (*)(LogTarget*);
    if (std::atoi(pa_get_library_version()) < 9)
        return;
    if (auto set = reinterpret_cast<SetTarget>(dlsym(RTLD_DEFAULT, "pa_log_set_target"))) {
        LogTarget nowhere {3, "/dev/null"};
        set(&nowhere);
    }
}

unsigned countAlsaCards()
{
    unsigned cards = 0;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        ++cards;
    return cards;
}

// One sound on ALSA's "default" device, written without blocking from the audio thread's loop.
class AlsaPlayer {
public:
    ~AlsaPlayer() { stop(); }

    void start(SharedSound sound)
    {
        stop();
        snd_pcm_format_t format = SND_PCM_FORMAT_S16;
        if (sound->sample == wav::Sample::S32)
            format = SND_PCM_FORMAT_S32;
        else if (sound->sample == wav::Sample::Float)
            format = SND_PCM_FORMAT_FLOAT;
        if (snd_pcm_open(&pcm_, "default", SND_PCM_STREAM_PLAYBACK, SND_PCM_NONBLOCK) < 0) {
            pcm_ = nullptr;
            return;
        }
        // The plug layer converts rate, format and channels to what the card takes.
        if (snd_pcm_set_params(pcm_, format, SND_PCM_ACCESS_RW_INTERLEAVED, sound->channels, sound->rate, 1,
                               100000) < 0) {
            stop();
            return;
        }
        sound_ = std::move(sound);
        written_ = 0;
    }

    bool playing() const { return pcm_ != nullptr; }

    // Writes what the device has room for; closes it once the sound has been heard.
    void feed()
    {
        if (!pcm_)
            return;
        const auto total = snd_pcm_uframes_t(sound_->frames());
        while (written_ < total) {
            const snd_pcm_sframes_t n = snd_pcm_writei(pcm_, sound_->bytes.data() + written_ * sound_->frameBytes(),
                                                       total - written_);
            if (n == -EAGAIN)
                return;
            if (n < 0) {
                if (snd_pcm_recover(pcm_, int(n), 1) < 0) {
                    stop();
                    return;
                }
                continue;
            }
            written_ += snd_pcm_uframes_t(n);
        }
        // A sound shorter than the buffer has not reached the start threshold.
        if (snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
            snd_pcm_start(pcm_);
        snd_pcm_sframes_t delay = 0;
        if (snd_pcm_state(pcm_) != SND_PCM_STATE_RUNNING || snd_pcm_delay(pcm_, &delay) < 0 || delay <= 0)
            stop();
    }

    void stop()
    {
        if (pcm_) {
            snd_pcm_drop(pcm_);
            snd_pcm_close(pcm_);
        }
        pcm_ = nullptr;
        sound_.reset();
    }

private:
    snd_pcm_t* pcm_ = nullptr;
    SharedSound sound_;
    snd_pcm_uframes_t written_ = 0;
};

class DesktopAudioOutput final : public AudioOutput {
public:
    DesktopAudioOutput() : loop_(pa_mainloop_new())
    {
        thread_ = std::thread([this] { run(); });
        live = this;
        static const bool registered = std::atexit([] { if (live) live->stopThread(); }) == 0;
        (void)registered;
    }

    ~DesktopAudioOutput() override
    {
        if (live == this)
            live = nullptr;
        stopThread();
        if (!abandoned_)
            pa_mainloop_free(loop_);
    }

    unsigned deviceCount() override
    {
        waitForFirstAnswer();
        return devices_.load();
    }

    bool play(const std::string& path) override
    {
        waitForFirstAnswer();
        if (devices_.load() == 0)
            return false;
        auto sound = std::make_shared<const wav::Sound>(wav::readFile(path));
        const bool playable = !sound->empty();
        {
            // Even a file that cannot play stops the sound before it.
            const std::lock_guard lock(mutex_);
            request_ = std::move(sound);
            requested_ = true;
        }
        pa_mainloop_wakeup(loop_);
        return playable;
    }

private:
    static inline DesktopAudioOutput* live = nullptr; // the UI thread's: the output in use

    void waitForFirstAnswer()
    {
        if (firstCountDone_)
            return;
        firstCountDone_ = true;
        std::unique_lock lock(mutex_);
        answered_.wait_for(lock, kFirstAnswerWait, [this] { return firstAnswer_; });
    }

    // At exit, or when replaced: the sound ends here, before the libraries are unloaded.
    void stopThread()
    {
        if (!thread_.joinable())
            return;
        {
            const std::lock_guard lock(mutex_);
            stopping_ = true;
        }
        pa_mainloop_wakeup(loop_);
        std::unique_lock lock(mutex_);
        const bool ended = answered_.wait_for(lock, std::chrono::seconds(1), [this] { return finished_; });
        lock.unlock();
        if (ended) {
            thread_.join();
        } else { // stuck inside a library: left to end with the process, its loop with it
            thread_.detach();
            abandoned_ = true;
        }
    }

    void run()
    {
        // Signals belong to the UI thread; a write to a closed socket is an error here, not a death.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        snd_lib_error_set_handler(silentAlsa);
        silencePulse();

        connectPulse();
        while (!takeRequest()) {
            int timeout = -1; // microseconds
            if (alsa_.playing())
                timeout = 10000;
            else if (retryAt_)
                timeout = int(std::clamp<long long>(
                    std::chrono::duration_cast<std::chrono::microseconds>(*retryAt_ - Clock::now()).count(), 0,
                    1000000));
            if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0
                || pa_mainloop_dispatch(loop_) < 0)
                break;
            releaseDropped();
            alsa_.feed();
            if (retryAt_ && Clock::now() >= *retryAt_)
                retry();
        }
        devices_.store(0); // nothing plays any more, whatever ended the loop
        dropStream();
        dropContext();
        releaseDropped();
        alsa_.stop();
        const std::lock_guard lock(mutex_);
        finished_ = true;
        answered_.notify_all();
    }

    // Plays or stops what the UI thread asked for last; true when the thread is to end.
    bool takeRequest()
    {
        SharedSound sound;
        {
            const std::lock_guard lock(mutex_);
            if (stopping_)
                return true;
            if (!requested_)
                return false;
            requested_ = false;
            sound = std::move(request_);
        }
        dropStream();
        alsa_.stop();
        if (sound->empty())
            return false;
        if (context_ && pa_context_get_state(context_) == PA_CONTEXT_READY)
            startStream(std::move(sound));
        else if (alsaCards_ > 0)
            alsa_.start(std::move(sound));
        return false;
    }

    void answer(unsigned devices)
    {
        devices_.store(devices);
        const std::lock_guard lock(mutex_);
        if (!firstAnswer_) {
            firstAnswer_ = true;
            answered_.notify_all();
        }
    }

    // ---- The sound server

    void connectPulse()
    {
        retryAt_.reset();
        context_ = pa_context_new(pa_mainloop_get_api(loop_), "Vorlane");
        if (!context_) {
            pulseFailed();
            return;
        }
        pa_context_set_state_callback(context_, onContextState, this);
        // Never start a server of its own: the session has one, or has none on purpose. And
        // no PA_CONTEXT_NOFAIL, with which libpulse would wait for one on D-Bus.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            pulseFailed();
    }

    static void onContextState(pa_context* context, void* self)
    {
        auto* out = static_cast<DesktopAudioOutput*>(self);
        if (context != out->context_)
            return;
        switch (pa_context_get_state(context)) {
        case PA_CONTEXT_READY:
            pa_context_set_subscribe_callback(context, onSinkEvent, self);
            pa_operation_unref(pa_context_subscribe(context, PA_SUBSCRIPTION_MASK_SINK, nullptr, nullptr));
            out->countSinks();
            break;
        case PA_CONTEXT_FAILED:
        case PA_CONTEXT_TERMINATED:
            out->pulseFailed();
            break;
        default:
            break;
        }
    }

    // No server, or it went away: ALSA's cards then, and the server again later.
    void pulseFailed()
    {
        dropStream();
        dropContext();
        alsaCards_ = countAlsaCards();
        answer(alsaCards_);
        retryAt_ = Clock::now() + kRetryPace;
    }

    void retry()
    {
        retryAt_.reset();
        if (alsa_.playing()) { // not in the middle of a sound
            retryAt_ = Clock::now() + kRetryPace;
            return;
        }
        alsaCards_ = countAlsaCards();
        if (alsaCards_ > 0) {
            answer(alsaCards_);
            retryAt_ = Clock::now() + kRetryPace; // a card may go, and the server come then
            return;
        }
        connectPulse();
    }

    static void onSinkEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t, void* self)
    {
        auto* out = static_cast<DesktopAudioOutput*>(self);
        // A sink that comes or goes; a change of its volume does not count.
        if (context == out->context_ && (event & PA_SUBSCRIPTION_EVENT_TYPE_MASK) != PA_SUBSCRIPTION_EVENT_CHANGE)
            out->countSinks();
    }

    void countSinks()
    {
        if (listing_) {
            relist_ = true;
            return;
        }
        listing_ = true;
        sinksSeen_ = 0;
        if (pa_operation* op = pa_context_get_sink_info_list(context_, onSinkInfo, this))
            pa_operation_unref(op);
        else
            listing_ = false;
    }

    static void onSinkInfo(pa_context* context, const pa_sink_info* info, int eol, void* self)
    {
        auto* out = static_cast<DesktopAudioOutput*>(self);
        if (context != out->context_)
            return;
        if (!eol && info) {
            ++out->sinksSeen_;
            return;
        }
        out->listing_ = false;
        out->answer(eol > 0 ? out->sinksSeen_ : 0);
        if (out->relist_) {
            out->relist_ = false;
            out->countSinks();
        }
    }

    void startStream(SharedSound sound)
    {
        pa_sample_spec spec {};
        spec.format = sound->sample == wav::Sample::S16   ? PA_SAMPLE_S16NE
                    : sound->sample == wav::Sample::S32 ? PA_SAMPLE_S32NE
                                                        : PA_SAMPLE_FLOAT32NE;
        spec.rate = sound->rate;
        spec.channels = std::uint8_t(sound->channels);
        pa_channel_map map;
        if (!pa_sample_spec_valid(&spec) || !pa_channel_map_init_extend(&map, spec.channels, PA_CHANNEL_MAP_WAVEEX))
            return;
        stream_ = pa_stream_new(context_, "Vorlane", &spec, &map);
        if (!stream_)
            return;
        playing_ = std::move(sound);
        written_ = 0;
        draining_ = false;
        pa_stream_set_state_callback(stream_, onStreamState, this);
        pa_stream_set_write_callback(stream_, onWritable, this);
        // A short buffer: what it holds is what a new sound cuts off and what the first waits behind.
        pa_buffer_attr attr {};
        attr.maxlength = std::uint32_t(-1);
        attr.tlength = std::uint32_t(pa_usec_to_bytes(50000, &spec));
        attr.prebuf = std::uint32_t(-1);
        attr.minreq = std::uint32_t(-1);
        attr.fragsize = std::uint32_t(-1);
        if (pa_stream_connect_playback(stream_, nullptr, &attr, PA_STREAM_ADJUST_LATENCY, nullptr, nullptr) < 0)
            dropStream();
    }

    static void onStreamState(pa_stream* stream, void* self)
    {
        auto* out = static_cast<DesktopAudioOutput*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (stream == out->stream_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            out->dropStream();
    }

    static void onWritable(pa_stream* stream, std::size_t room, void* self)
    {
        auto* out = static_cast<DesktopAudioOutput*>(self);
        if (stream != out->stream_ || out->draining_)
            return;
        const std::vector<std::uint8_t>& bytes = out->playing_->bytes;
        const std::size_t frame = out->playing_->frameBytes();
        std::size_t n = std::min(room, bytes.size() - out->written_);
        n -= n % frame;
        if (n > 0 && pa_stream_write(stream, bytes.data() + out->written_, n, nullptr, 0, PA_SEEK_RELATIVE) == 0)
            out->written_ += n;
        if (out->written_ == bytes.size()) {
            // Drained, the stream goes: the server holds nothing of a sound that has ended.
            out->draining_ = true;
            pa_operation_unref(pa_stream_drain(stream, onDrained, self));
        }
    }

    static void onDrained(pa_stream* stream, int, void* self)
    {
        auto* out = static_cast<DesktopAudioOutput*>(self);
        if (stream == out->stream_)
            out->dropStream();
    }

    // Disconnected at once (which silences it); unreferenced after the callbacks, in releaseDropped().
    void dropStream()
    {
        if (!stream_)
            return;
        pa_stream_set_state_callback(stream_, nullptr, nullptr);
        pa_stream_set_write_callback(stream_, nullptr, nullptr);
        pa_stream_disconnect(stream_);
        droppedStreams_.push_back(stream_);
        stream_ = nullptr;
        playing_.reset();
    }

    void dropContext()
    {
        if (!context_)
            return;
        pa_context_set_state_callback(context_, nullptr, nullptr);
        pa_context_set_subscribe_callback(context_, nullptr, nullptr);
        pa_context_disconnect(context_);
        droppedContexts_.push_back(context_);
        context_ = nullptr;
        listing_ = relist_ = false;
    }

    void releaseDropped()
    {
        for (pa_stream* stream : droppedStreams_)
            pa_stream_unref(stream);
        droppedStreams_.clear();
        for (pa_context* context : droppedContexts_)
            pa_context_unref(context);
        droppedContexts_.clear();
    }

    pa_mainloop* const loop_;
    std::thread thread_;

    // Shared with the UI thread.
    std::atomic<unsigned> devices_ {0};
    std::mutex mutex_;
    std::condition_variable answered_;
    bool firstAnswer_ = false;
    SharedSound request_;
    bool requested_ = false;
    bool stopping_ = false;
    bool finished_ = false;
    bool firstCountDone_ = false; // the UI thread's own
    bool abandoned_ = false;      // likewise

    // The audio thread's own.
    pa_context* context_ = nullptr;
    bool listing_ = false;
    bool relist_ = false;
    unsigned sinksSeen_ = 0;
    pa_stream* stream_ = nullptr;
    SharedSound playing_;
    std::size_t written_ = 0;
    bool draining_ = false;
    std::vector<pa_stream*> droppedStreams_;
    std::vector<pa_context*> droppedContexts_;
    std::optional<Clock::time_point> retryAt_;
    unsigned alsaCards_ = 0;
    AlsaPlayer alsa_;
};

} // namespace

std::unique_ptr<AudioOutput> makeDesktopAudioOutput()
{
    return std::make_unique<DesktopAudioOutput>();
}

} // namespace platform
