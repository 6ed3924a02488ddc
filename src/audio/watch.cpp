// watch.cpp: inotify on the server's socket and ALSA's device folder.
#include "audio/watch.h"

#include <sys/inotify.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>

namespace audio {
namespace {

// Turns inotify events into a set of change bits. The constructor lists its targets and arms each
// on its folder or, when that cannot be watched, on the parent; read() then drains the queue,
// matches events to targets by watch descriptor, and moves a target between the two as its folder
// comes and goes. Targets may share one descriptor, so it is removed only once no other target
// holds it.
constexpr std::uint32_t kFolderMask = IN_CREATE | IN_DELETE | IN_MOVED_TO | IN_MOVED_FROM | IN_ATTRIB
                                    | IN_DELETE_SELF | IN_MOVE_SELF | IN_ONLYDIR;
constexpr std::uint32_t kParentMask = IN_CREATE | IN_MOVED_TO | IN_ONLYDIR;

// "/dev/snd" gives "/dev", "/dev" gives "/", and a bare "snd" gives ".".
std::string parentOf(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == 0 ? "/" : slash == std::string::npos ? "." : path.substr(0, slash);
}

std::string nameIn(const std::string& path)
{
    const auto slash = path.find_last_of('/');
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool set(const char* value)
{
    return value && *value;
}

} // namespace

std::optional<std::string> serverSocket(const char* pulseServer, const char* pulseRuntimePath,
                                        const char* xdgRuntimeDir)
{
    // A non-empty first argument decides alone: "unix:/run/p" gives "/run/p", while "tcp:host"
    // gives nothing rather than falling through to the folders below.
    if (set(pulseServer)) {
        std::string server = pulseServer;
        if (server.starts_with("unix:"))
            server.erase(0, 5);
        if (!server.starts_with('/') || server.find_first_of(" \t") != std::string::npos)
            return std::nullopt;
        return server;
    }
    if (set(pulseRuntimePath) && pulseRuntimePath[0] == '/')
        return std::string(pulseRuntimePath) + "/native";
    if (set(xdgRuntimeDir) && xdgRuntimeDir[0] == '/')
        return std::string(xdgRuntimeDir) + "/pulse/native";
    return std::nullopt;
}

FolderWatch::FolderWatch(const std::optional<std::string>& socket, const std::string& devices)
    : fd_(inotify_init1(IN_NONBLOCK | IN_CLOEXEC))
{
    if (socket)
        targets_.push_back({parentOf(*socket), nameIn(*socket), Socket});
    targets_.push_back({devices, "", Devices});
    for (Target& target : targets_)
        arm(target);
}

FolderWatch::~FolderWatch()
{
    if (fd_ >= 0)
        ::close(fd_);
}

// True as well while only the parent is watched; false without a socket target, without inotify,
// or when neither folder could be watched.
bool FolderWatch::watchesSocket() const
{
    for (const Target& target : targets_)
        if (target.change == Socket)
            return target.wd >= 0;
    return false;
}

void FolderWatch::arm(Target& target)
{
    if (fd_ < 0)
        return;
    target.wd = inotify_add_watch(fd_, target.folder.c_str(), kFolderMask);
    target.onParent = target.wd < 0;
    if (target.onParent)
        target.wd = inotify_add_watch(fd_, parentOf(target.folder).c_str(), kParentMask);
}

// inotify gives one watch to a folder however often it is added: kept while another target has it.
void FolderWatch::release(Target& target)
{
    const int wd = target.wd;
    // Cleared before the search, or the target would find itself and the watch would never be
    // removed.
    target.wd = -1;
    for (const Target& other : targets_)
        if (other.wd == wd)
            return;
    inotify_rm_watch(fd_, wd);
}

// Relies on the descriptor being non-blocking: an empty queue makes ::read fail, which ends the
// loop, as does a missing inotify.
unsigned FolderWatch::read()
{
    unsigned changes = None;
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd_, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        for (ssize_t at = 0; at < n;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            // Events vary in size: len counts the name with its padding, and is 0 for an event on
            // the folder itself.
            at += ssize_t(sizeof(inotify_event) + event->len);
            const std::string name = event->len ? event->name : "";
            for (Target& target : targets_) {
                if (event->wd != target.wd)
                    continue;
                if (target.onParent) {
                    // The folder was made: watched from now on, and whatever it holds is news.
                    if (name == nameIn(target.folder)) {
                        // Released first, because arm() overwrites wd and the parent's watch would
                        // be left behind.
                        release(target);
                        arm(target);
                        changes |= target.change;
                    }
                } else if (event->mask & (IN_DELETE_SELF | IN_MOVE_SELF | IN_IGNORED)) {
                    // IN_IGNORED means the kernel has already dropped this watch, so there is
                    // nothing left to remove.
                    if (!(event->mask & IN_IGNORED))
                        release(target);
                    arm(target); // gone: its parent is watched for it again
                    changes |= target.change;
                } else if (target.name.empty() || name == target.name) {
                    changes |= target.change;
                }
            }
        }
    }
    return changes;
}

} // namespace audio
