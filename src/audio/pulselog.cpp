// pulselog.cpp: libpulse's log target, set through the one library that has it.
#include "audio/pulselog.h"

#include <pulse/version.h>

#include <dlfcn.h>

#include <cstdlib>

namespace audio {

// Only the log target of libpulsecommon, which libpulse links and which has no public header,
// sends the errors nowhere. Its type counts 3 both where it means "nowhere" (a build with the
// systemd journal, as Debian's) and where it means a file, here /dev/null. tst_pulselog fails
// when a libpulse stops printing without it, or prints with it.
void silencePulseLog()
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

} // namespace audio
