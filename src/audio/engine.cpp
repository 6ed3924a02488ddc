// engine.cpp: the audio thread: the desktop's sound server through libpulse (which also
// reaches PipeWire) or, where none answers, ALSA's "default" device, as the model decides.
//
// Everything runs in libpulse's plain main loop: connecting (a hung server must never hold
// the UI thread), following the sinks, reading and decoding a file, a stream for each sound.
#include "audio/engineapi.h"
#include "audio/pulselog.h"
#include "audio/watch.h"
#include "audio/wavfile.h"

#include <alsa/asoundlib.h>
#include <pulse/context.h>
#include <pulse/proplist.h>
#include <pulse/introspect.h>
#include <pulse/mainloop.h>
#include <pulse/stream.h>
#include <pulse/subscribe.h>

#include <pthread.h>
#include <signal.h>
#include <sys/eventfd.h>

#include <algorithm>
#include <cstdlib>
#include <memory>
#include <vector>

namespace audio {
namespace {

using SharedSound = std::shared_ptr<const wav::Sound>;

// ALSA prints its complaints on stderr unless given somewhere else to put them.
void silentAlsa(const char*, int, const char*, int, const char*, ...) {}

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
            // A full buffer: prepared, alsa-lib answers 0, and a nonblocking PCM below its start
            // threshold (which snd_pcm_set_params puts near the buffer's size) never starts itself.
            if (n == -EAGAIN || n == 0) {
                if (written_ > 0 && snd_pcm_state(pcm_) == SND_PCM_STATE_PREPARED)
                    snd_pcm_start(pcm_);
                return;
            }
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

// The application as the desktop's mixer shows it, on the connection and on every stream.
pa_proplist* gameProperties()
{
    pa_proplist* properties = pa_proplist_new();
    pa_proplist_sets(properties, PA_PROP_APPLICATION_NAME, "Vorlane");
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ID, VORLANE_APP_ID);
    pa_proplist_sets(properties, PA_PROP_APPLICATION_ICON_NAME, VORLANE_APP_ID);
    pa_proplist_sets(properties, PA_PROP_MEDIA_ROLE, "game");
    return properties;
}

// The longest the loop sleeps for a tick: the host's back-off is shorter still.
constexpr std::int64_t kLongestSleepMs = 60000;

class Engine {
public:
    explicit Engine(const VorlaneAudioHost& host)
        : host_(host), loop_(pa_mainloop_new()), properties_(gameProperties()),
          watch_(serverSocket(std::getenv("PULSE_SERVER"), std::getenv("PULSE_RUNTIME_PATH"),
                              std::getenv("XDG_RUNTIME_DIR")),
                 "/dev/snd")
    {
    }

    ~Engine()
    {
        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        if (watching_)
            api->io_free(watching_);
        if (woken_)
            api->io_free(woken_);
        pa_proplist_free(properties_);
        pa_mainloop_free(loop_);
    }

    void run()
    {
        // Signals belong to the UI thread; a write to a closed socket is an error here, not a death.
        sigset_t all;
        sigfillset(&all);
        pthread_sigmask(SIG_BLOCK, &all, nullptr);
        snd_lib_error_set_handler(silentAlsa);
        silencePulseLog();

        pa_mainloop_api* api = pa_mainloop_get_api(loop_);
        if (watch_.fd() >= 0)
            watching_ = api->io_new(api, watch_.fd(), PA_IO_EVENT_INPUT, onWatched, this);
        woken_ = api->io_new(api, host_.wakeFd, PA_IO_EVENT_INPUT, onWoken, this);
        event(VORLANE_AUDIO_START, 0, watch_.watchesSocket());
        while (takeRequest()) {
            int timeout = -1; // microseconds
            if (alsa_.playing())
                timeout = 10000;
            else if (wakeAtMs_ >= 0)
                timeout = int(std::clamp<std::int64_t>(wakeAtMs_ - nowMs(), 0, kLongestSleepMs) * 1000);
            if (pa_mainloop_prepare(loop_, timeout) < 0 || pa_mainloop_poll(loop_) < 0
                || pa_mainloop_dispatch(loop_) < 0)
                break;
            releaseDropped();
            if (alsa_.playing()) {
                alsa_.feed();
                if (!alsa_.playing())
                    event(VORLANE_AUDIO_SOUND_ENDED);
            }
            event(VORLANE_AUDIO_TICK);
        }
        dropStream();
        dropContext();
        releaseDropped();
        alsa_.stop();
        // Nothing plays any more, whatever ended the loop.
        host_.report(host_.self, VORLANE_AUDIO_FINISHED, nowMs(), 0, 0);
    }

private:
    // Tells the host, and does what it answers.
    VorlaneAudioAnswer event(VorlaneAudioEvent what, unsigned count = 0, bool flag = false)
    {
        const VorlaneAudioAnswer answer = host_.report(host_.self, what, nowMs(), count, flag);
        wakeAtMs_ = answer.wakeAtMs;
        if (answer.stopSound) {
            dropStream();
            alsa_.stop();
        }
        if (answer.countCards)
            event(VORLANE_AUDIO_CARDS_COUNTED, countAlsaCards());
        if (answer.connect)
            connectPulse();
        return answer;
    }

    static void onWatched(pa_mainloop_api*, pa_io_event*, int, pa_io_event_flags_t, void* self)
    {
        auto* out = static_cast<Engine*>(self);
        const unsigned changes = out->watch_.read();
        if (changes & FolderWatch::Socket)
            out->event(VORLANE_AUDIO_SOCKET_CHANGED);
        if (changes & FolderWatch::Devices)
            out->event(VORLANE_AUDIO_DEVICES_CHANGED);
    }

    // A request waits: taken after this dispatch.
    static void onWoken(pa_mainloop_api*, pa_io_event*, int fd, pa_io_event_flags_t, void*)
    {
        eventfd_t count = 0;
        eventfd_read(fd, &count);
    }

    // Plays or stops what the UI thread asked for last; false when the thread is to end.
    bool takeRequest()
    {
        for (;;) {
            const char* name = nullptr;
            const int request = host_.request(host_.self, &name);
            if (request <= 0)
                return request == 0;
            const std::string path = name;
            dropStream();
            alsa_.stop();
            // A cue that comes while the file is decoded wins, as it would over one that plays.
            auto sound = std::make_shared<const wav::Sound>(
                wav::readFile(path, [this] { return host_.superseded(host_.self) != 0; }));
            if (host_.superseded(host_.self))
                continue;
            const int route = event(VORLANE_AUDIO_CUE, 0, !sound->empty()).route;
            if (route == VORLANE_AUDIO_TO_SERVER)
                startStream(std::move(sound));
            else if (route == VORLANE_AUDIO_TO_ALSA)
                alsa_.start(std::move(sound));
            if (route != VORLANE_AUDIO_NOWHERE && !stream_ && !alsa_.playing())
                event(VORLANE_AUDIO_SOUND_ENDED);
        }
    }

    void lost()
    {
        dropStream();
        dropContext();
        event(VORLANE_AUDIO_SERVER_LOST);
    }

    // ---- The sound server

    void connectPulse()
    {
        dropContext();
        context_ = pa_context_new_with_proplist(pa_mainloop_get_api(loop_), "Vorlane", properties_);
        if (!context_) {
            lost();
            return;
        }
        pa_context_set_state_callback(context_, onContextState, this);
        // Never start a server of its own: the session has one, or has none on purpose. And
        // no PA_CONTEXT_NOFAIL, with which libpulse would wait for one on D-Bus.
        if (pa_context_connect(context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0)
            lost();
    }

    static void onContextState(pa_context* context, void* self)
    {
        auto* out = static_cast<Engine*>(self);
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
            out->lost();
            break;
        default:
            break;
        }
    }

    static void onSinkEvent(pa_context* context, pa_subscription_event_type_t event, std::uint32_t, void* self)
    {
        auto* out = static_cast<Engine*>(self);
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
        auto* out = static_cast<Engine*>(self);
        if (context != out->context_)
            return;
        if (!eol && info) {
            ++out->sinksSeen_;
            return;
        }
        out->listing_ = false;
        const unsigned sinks = eol > 0 ? out->sinksSeen_ : 0;
        out->event(VORLANE_AUDIO_SERVER_ANSWERED, sinks);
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
        stream_ = pa_stream_new_with_proplist(context_, "Vorlane", &spec, &map, properties_);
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

    // The sound on the server is over: played, or its stream failed.
    void streamEnded()
    {
        dropStream();
        event(VORLANE_AUDIO_SOUND_ENDED);
    }

    static void onStreamState(pa_stream* stream, void* self)
    {
        auto* out = static_cast<Engine*>(self);
        const pa_stream_state_t state = pa_stream_get_state(stream);
        if (stream == out->stream_ && (state == PA_STREAM_FAILED || state == PA_STREAM_TERMINATED))
            out->streamEnded();
    }

    static void onWritable(pa_stream* stream, std::size_t room, void* self)
    {
        auto* out = static_cast<Engine*>(self);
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
        auto* out = static_cast<Engine*>(self);
        if (stream == out->stream_)
            out->streamEnded();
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

    const VorlaneAudioHost host_;
    pa_mainloop* const loop_;
    pa_proplist* const properties_;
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
    AlsaPlayer alsa_;
    FolderWatch watch_;
    pa_io_event* watching_ = nullptr;
    pa_io_event* woken_ = nullptr;
    std::int64_t wakeAtMs_ = -1;
};

} // namespace
} // namespace audio

extern "C" [[gnu::visibility("default")]] void vorlane_audio_run(const VorlaneAudioHost* host)
{
    audio::Engine(*host).run();
}
