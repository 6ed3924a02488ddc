// desktopoutput.cpp: the UI thread's side of the audio layer. It counts from the model and
// hands over a file's name; reading, decoding and playing happen on the audio thread.
#include "audio/channel.h"
#include "audio/output.h"

#include <cstdlib>
#include <memory>
#include <thread>

#include <dlfcn.h>

namespace audio {
namespace {

using RunEngine = void (*)(Channel*);

// On the audio thread, while Qt starts on the UI thread: libpulse, ALSA, libsndfile and the
// codecs load here, not before main. RTLD_DEEPBIND looks the engine's symbols up in its own
// libraries first, so its lookups pass over none of the game's others; AddressSanitizer
// refuses it, so that build takes the plain lookup.
RunEngine openEngine()
{
    int flags = RTLD_NOW | RTLD_LOCAL;
#if !defined(__SANITIZE_ADDRESS__)
    flags |= RTLD_DEEPBIND;
#endif
    void* library = dlopen(VORLANE_AUDIO_LIBRARY, flags);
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
            if (const RunEngine run = openEngine()) {
                run(channel.get());
                return;
            }
            // No engine, no sound: the count is 0 at once, and the output ends as the engine would.
            const std::lock_guard lock(channel->mutex);
            channel->model.close();
            channel->finished = true;
            channel->changed.notify_all();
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
        if (channel_->wake)
            channel_->wake(channel_->wakeWith);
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
        if (channel_->wake)
            channel_->wake(channel_->wakeWith);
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
