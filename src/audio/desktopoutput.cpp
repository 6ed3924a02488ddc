// desktopoutput.cpp: the UI thread's side of the audio layer and the engine's host. It counts
// from the model and hands over a file's name; the engine reads, decodes and plays it on the
// audio thread, reporting what it saw through engineapi.h, and the model answers here.
#include "audio/engineapi.h"
#include "audio/output.h"
#include "audio/outputmodel.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include <dlfcn.h>

namespace audio {
namespace {

// What the UI thread and the audio thread share.
struct Channel {
    Channel() : wakeFd(eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~Channel()
    {
        if (wakeFd >= 0)
            ::close(wakeFd);
    }
    Channel(const Channel&) = delete;
    Channel& operator=(const Channel&) = delete;

    void wake() const { eventfd_write(wakeFd, 1); }

    std::mutex mutex; // guards everything below
    std::condition_variable changed; // the model answered, or the engine ended
    OutputModel model;
    std::string request; // the file to play next, by the name the game gave
    std::string taken;   // the one the engine reads now
    bool requested = false;
    bool stopping = false;
    bool finished = false;
    const int wakeFd;
};

VorlaneAudioAnswer answer(Steps steps, const OutputModel& model, Route route = Route::None)
{
    const auto wakeAt = model.wakeAt();
    return {steps.connect, steps.stopSound, steps.countCards, int(route), wakeAt ? *wakeAt : -1};
}

// The engine's reports, told to the model under the lock; a count that waits wakes with them.
VorlaneAudioAnswer report(void* self, int event, std::int64_t now, unsigned count, int flag)
{
    auto& channel = *static_cast<Channel*>(self);
    const std::lock_guard lock(channel.mutex);
    OutputModel& model = channel.model;
    channel.changed.notify_all();
    switch (VorlaneAudioEvent(event)) {
    case VORLANE_AUDIO_START: return answer(model.start(now, flag != 0), model);
    case VORLANE_AUDIO_SERVER_ANSWERED: return answer(model.serverAnswered(count), model);
    case VORLANE_AUDIO_SERVER_LOST: return answer(model.serverLost(now), model);
    case VORLANE_AUDIO_SOCKET_CHANGED: return answer(model.socketChanged(now), model);
    case VORLANE_AUDIO_DEVICES_CHANGED: return answer(model.devicesChanged(), model);
    case VORLANE_AUDIO_CARDS_COUNTED: return answer(model.cardsCounted(count), model);
    case VORLANE_AUDIO_TICK: return answer(model.tick(now), model);
    case VORLANE_AUDIO_CUE: {
        const Route route = model.cue(flag != 0, now);
        return answer({}, model, route);
    }
    case VORLANE_AUDIO_SOUND_ENDED: model.soundEnded(); break;
    case VORLANE_AUDIO_FINISHED:
        model.close();
        channel.finished = true;
        break;
    }
    return answer({}, model);
}

int request(void* self, const char** path)
{
    auto& channel = *static_cast<Channel*>(self);
    const std::lock_guard lock(channel.mutex);
    if (channel.stopping)
        return -1;
    if (!channel.requested)
        return 0;
    channel.requested = false;
    channel.taken = std::move(channel.request);
    *path = channel.taken.c_str();
    return 1;
}

int superseded(void* self)
{
    auto& channel = *static_cast<Channel*>(self);
    const std::lock_guard lock(channel.mutex);
    return channel.requested || channel.stopping;
}

using RunEngine = void (*)(const VorlaneAudioHost*);

// On the audio thread, while Qt starts on the UI thread: libpulse, ALSA, libsndfile and the
// codecs load here, not before main.
RunEngine openEngine()
{
    void* library = dlopen(VORLANE_AUDIO_LIBRARY, RTLD_NOW | RTLD_LOCAL);
    if (!library)
        return nullptr;
    return reinterpret_cast<RunEngine>(dlsym(library, "vorlane_audio_run"));
}

class DesktopOutput final : public Output {
public:
    DesktopOutput()
    {
        // The thread holds the channel too: one stuck inside a library may outlive this object.
        thread_ = std::thread([channel = channel_] {
            const RunEngine run = channel->wakeFd >= 0 ? openEngine() : nullptr;
            if (run) {
                const VorlaneAudioHost host {channel.get(), channel->wakeFd, report, request, superseded};
                run(&host);
                return;
            }
            // No engine, no sound: the count is 0 at once, and the output ends as the engine would.
            report(channel.get(), VORLANE_AUDIO_FINISHED, nowMs(), 0, 0);
        });
        live = this;
        static const bool registered = std::atexit([] { if (live) live->stopThread(); }) == 0;
        (void)registered;
    }

    ~DesktopOutput() override
    {
        if (live == this)
            live = nullptr;
        stopThread();
    }

    unsigned deviceCount() override
    {
        std::unique_lock lock(channel_->mutex);
        return count(lock);
    }

    bool play(const std::string& path) override
    {
        std::unique_lock lock(channel_->mutex);
        if (count(lock) == 0)
            return false;
        // Even a file that cannot play stops the sound before it: the engine sees to that.
        channel_->request = path;
        channel_->requested = true;
        channel_->wake();
        return true;
    }

private:
    static inline DesktopOutput* live = nullptr; // the UI thread's: the output in use

    unsigned count(std::unique_lock<std::mutex>& lock)
    {
        for (;;) {
            const OutputModel::Count count = channel_->model.count(nowMs());
            if (count.devices)
                return *count.devices;
            channel_->changed.wait_until(lock, std::chrono::steady_clock::time_point(
                                                  std::chrono::milliseconds(count.waitUntil)));
        }
    }

    // At exit, or when replaced: the sound ends here, before the libraries are unloaded.
    void stopThread()
    {
        if (!thread_.joinable())
            return;
        std::unique_lock lock(channel_->mutex);
        channel_->stopping = true;
        channel_->wake();
        const bool ended = channel_->changed.wait_for(lock, std::chrono::seconds(1), [this] { return channel_->finished; });
        lock.unlock();
        if (ended) {
            thread_.join();
        } else { // stuck inside a library: left to end with the process
            thread_.detach();
        }
    }

    const std::shared_ptr<Channel> channel_ = std::make_shared<Channel>();
    std::thread thread_;
};

} // namespace

std::unique_ptr<Output> makeDesktopOutput()
{
    return std::make_unique<DesktopOutput>();
}

} // namespace audio
