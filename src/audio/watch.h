// watch.h: the folders the audio thread sleeps on (inotify): the sound server's socket and
// ALSA's device nodes, each watched through its parent folder while it does not exist.
#pragma once

#include <optional>
#include <string>
#include <vector>

namespace audio {

// The socket libpulse connects to first: the one PULSE_SERVER names, when it names a single
// local socket, else PULSE_RUNTIME_PATH's or XDG_RUNTIME_DIR's. Empty when the server is found
// some other way (a host, a list, no runtime folder), which no folder can tell.
std::optional<std::string> serverSocket(const char* pulseServer, const char* pulseRuntimePath,
                                        const char* xdgRuntimeDir);

class FolderWatch {
public:
    enum Change : unsigned { None = 0, Socket = 1, Devices = 2 };

    // socket: a file whose making or removal counts; devices: a folder whose every change does.
    FolderWatch(const std::optional<std::string>& socket, const std::string& devices);
    ~FolderWatch();
    FolderWatch(const FolderWatch&) = delete;
    FolderWatch& operator=(const FolderWatch&) = delete;

    // Readable when something changed; -1 without inotify.
    int fd() const { return fd_; }
    bool watchesSocket() const;
    // What changed since the last call (Change bits); never blocks.
    unsigned read();

private:
    struct Target {
        std::string folder;
        std::string name; // in folder; empty: any
        Change change;
        int wd = -1;
        bool onParent = false; // folder missing: its parent is watched for it
    };
    void arm(Target& target);
    void release(Target& target);

    int fd_ = -1;
    std::vector<Target> targets_;
};

} // namespace audio
