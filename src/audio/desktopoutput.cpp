// desktopoutput.cpp: the UI thread's side of the audio layer. It counts from the model and
// hands over a file's name; reading, decoding and playing happen on the audio thread.
#include "audio/channel.h"
#include "audio/output.h"

#include <cstdlib>
#include <memory>
#include <thread>

namespace audio {
namespace {

class DesktopOutput final : public Output {
public:
    DesktopOutput()
    {
        // The thread holds the channel too: one stuck inside a library may outlive this object.
        thread_ = std::thread([channel = channel_] { runEngine(*channel); });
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

    const std::shared_ptr<Channel> channel_ = std::make_shared<Channel>(countAlsaCards);
    std::thread thread_;
};

} // namespace

std::unique_ptr<Output> makeDesktopOutput()
{
    return std::make_unique<DesktopOutput>();
}

} // namespace audio
