// onecard.cpp: preloaded into the game by the tests, ALSA's card enumeration reports one card
// (number 0) on a machine that has none, as a player's machine has.
//
// The tests point ALSA's "default" device at its file plugin over null (vorlane.alsacard), so
// nothing ever opens card 0 itself. Null takes every frame at once; a card does not. So the
// writes are also shaped here, in a fixed pattern, as a nonblocking card would answer them:
// - until the PCM runs, at most 700 frames a call, and the buffer full one frame short of the
//   start threshold: past that, 0 frames (what alsa-lib returns when a prepared PCM has no room),
//   so the PCM runs only if the game starts it;
// - once it runs, -EAGAIN for the first write (the buffer full), then every other write short
//   (613 frames).
// What reaches the device is what the game wrote, in order. At each close a line goes to
// $VORLANE_CARD_LOG: "frames=N started=0|1", whether the PCM ever ran.
#include <alsa/asoundlib.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <algorithm>
#include <map>
#include <mutex>
#include <vector>

extern "C" int snd_card_next(int* card)
{
    if (!card)
        return -EINVAL;
    *card = *card < 0 ? 0 : -1;
    return 0;
}

namespace {

// The game opens libasound from a library it dlopens: not in the global scope RTLD_NEXT searches.
void* real(const char* name)
{
    void* lib = dlopen("libasound.so.2", RTLD_NOW | RTLD_NOLOAD);
    void* symbol = lib ? dlsym(lib, name) : nullptr;
    if (!symbol) {
        std::fprintf(stderr, "onecard: no %s in libasound\n", name);
        std::abort();
    }
    return symbol;
}

template<typename F>
F* realFunction(const char* name)
{
    return reinterpret_cast<F*>(real(name));
}

struct Opening {
    snd_pcm_uframes_t frames = 0; // given to the device
    snd_pcm_uframes_t beforeRunning = 0;
    unsigned runningWrites = 0;
    bool started = false;
};

std::mutex mutex;
std::map<snd_pcm_t*, Opening> openings;

// alsa-lib's plugins call these same functions on their slaves: only the game's own calls are shaped.
thread_local int depth = 0;
struct Inside {
    Inside() { ++depth; }
    ~Inside() { --depth; }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
};

snd_pcm_state_t stateOf(snd_pcm_t* pcm)
{
    static auto* f = realFunction<snd_pcm_state_t(snd_pcm_t*)>("snd_pcm_state");
    return f(pcm);
}

void noteState(snd_pcm_t* pcm, Opening& o)
{
    const snd_pcm_state_t s = stateOf(pcm);
    if (s == SND_PCM_STATE_RUNNING || s == SND_PCM_STATE_XRUN || s == SND_PCM_STATE_DRAINING)
        o.started = true;
}

snd_pcm_uframes_t startThreshold(snd_pcm_t* pcm)
{
    static auto* current = realFunction<int(snd_pcm_t*, snd_pcm_sw_params_t*)>("snd_pcm_sw_params_current");
    static auto* get = realFunction<int(const snd_pcm_sw_params_t*, snd_pcm_uframes_t*)>(
        "snd_pcm_sw_params_get_start_threshold");
    static auto* size = realFunction<size_t()>("snd_pcm_sw_params_sizeof");
    std::vector<char> params(size());
    auto* sw = reinterpret_cast<snd_pcm_sw_params_t*>(params.data());
    snd_pcm_uframes_t threshold = 0;
    if (current(pcm, sw) < 0 || get(sw, &threshold) < 0)
        return 1;
    return threshold;
}

} // namespace

extern "C" snd_pcm_sframes_t snd_pcm_writei(snd_pcm_t* pcm, const void* buffer, snd_pcm_uframes_t size)
{
    static auto* f = realFunction<snd_pcm_sframes_t(snd_pcm_t*, const void*, snd_pcm_uframes_t)>("snd_pcm_writei");
    if (depth > 0)
        return f(pcm, buffer, size);
    const Inside inside;
    const std::lock_guard lock(mutex);
    Opening& o = openings[pcm];
    const snd_pcm_state_t state = stateOf(pcm);
    if (state == SND_PCM_STATE_PREPARED) {
        const snd_pcm_uframes_t room = startThreshold(pcm) - 1;
        if (o.beforeRunning >= room)
            return 0;
        size = std::min({size, room - o.beforeRunning, snd_pcm_uframes_t(700)});
    } else if (state == SND_PCM_STATE_RUNNING) {
        const unsigned call = o.runningWrites++;
        if (call == 0)
            return -EAGAIN;
        if (call % 2 == 1)
            size = std::min(size, snd_pcm_uframes_t(613));
    }
    const snd_pcm_sframes_t n = f(pcm, buffer, size);
    if (n > 0) {
        o.frames += snd_pcm_uframes_t(n);
        if (state == SND_PCM_STATE_PREPARED)
            o.beforeRunning += snd_pcm_uframes_t(n);
    }
    noteState(pcm, o);
    return n;
}

extern "C" int snd_pcm_start(snd_pcm_t* pcm)
{
    static auto* f = realFunction<int(snd_pcm_t*)>("snd_pcm_start");
    if (depth > 0)
        return f(pcm);
    const Inside inside;
    const std::lock_guard lock(mutex);
    const int result = f(pcm);
    noteState(pcm, openings[pcm]);
    return result;
}

namespace {

// Whether the PCM ran is noted before it stops, by either way of stopping it.
int noteStateThen(int (*stop)(snd_pcm_t*), snd_pcm_t* pcm)
{
    if (depth > 0)
        return stop(pcm);
    const Inside inside;
    const std::lock_guard lock(mutex);
    noteState(pcm, openings[pcm]);
    return stop(pcm);
}

} // namespace

extern "C" int snd_pcm_drop(snd_pcm_t* pcm)
{
    static auto* f = realFunction<int(snd_pcm_t*)>("snd_pcm_drop");
    return noteStateThen(f, pcm);
}

extern "C" int snd_pcm_drain(snd_pcm_t* pcm)
{
    static auto* f = realFunction<int(snd_pcm_t*)>("snd_pcm_drain");
    return noteStateThen(f, pcm);
}

extern "C" int snd_pcm_close(snd_pcm_t* pcm)
{
    static auto* f = realFunction<int(snd_pcm_t*)>("snd_pcm_close");
    if (depth > 0)
        return f(pcm);
    const Inside inside;
    {
        const std::lock_guard lock(mutex);
        Opening& o = openings[pcm];
        noteState(pcm, o);
        if (const char* path = std::getenv("VORLANE_CARD_LOG")) {
            const int fd = open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
            if (fd >= 0) {
                char line[64];
                const int length =
                    std::snprintf(line, sizeof line, "frames=%lu started=%d\n", o.frames, o.started ? 1 : 0);
                if (write(fd, line, size_t(length)) != length)
                    std::abort();
                close(fd);
            }
        }
        openings.erase(pcm);
    }
    return f(pcm);
}
