// mapwatch.cpp: launches a program and stamps the moment the X server maps its first
// top-level window, as a player would first see it: the whole process counts, from the
// exec through dynamic loading to the mapping.
//
// Usage: bench_mapwatch [--settle-ms N] [--idle-s S] COMMAND [ARGS...]
// Prints "bench: map_ns", "bench: cpu_at_map_ns" (all threads of the program, exited ones
// included) and "bench: peak_rss_kb" (the program's peak resident set N ms after the mapping,
// so that its first paint is in it), then ends the program. With --idle-s, first the program
// is left alone S seconds after that, and what it spent meanwhile is printed:
// "bench: idle_cpu_ns" and "bench: idle_wakeups" (the times its threads were put on a CPU).
#include <xcb/xcb.h>

#include <dirent.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>

namespace {

std::int64_t ns(const timespec& t)
{
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

std::int64_t monotonicNs()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return ns(t);
}

// The process's CPU clock sums every thread, those that have ended too, to the nanosecond;
// /proc/<pid>/stat counts in clock ticks, so it is only the fallback.
std::int64_t cpuNs(pid_t pid)
{
    clockid_t clock{};
    timespec t{};
    if (clock_getcpuclockid(pid, &clock) == 0 && clock_gettime(clock, &t) == 0)
        return ns(t);
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The command name may hold blanks; the fields after it are counted from its ")".
    std::istringstream fields(line.substr(line.rfind(')') + 2));
    std::string field;
    long long utime = 0, stime = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14)
            utime = std::atoll(field.c_str());
        if (i == 15)
            stime = std::atoll(field.c_str());
    }
    return (utime + stime) * (1000000000LL / sysconf(_SC_CLK_TCK));
}

long peakResidentKb(pid_t pid)
{
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string key;
    long value = 0;
    while (status >> key) {
        if (key == "VmHWM:") {
            status >> value;
            return value;
        }
        status.ignore(1 << 20, '\n');
    }
    return -1;
}

// Times the program's threads were scheduled in, from /proc/<pid>/task/*/schedstat's third field.
long long timesRun(pid_t pid)
{
    const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
    long long total = 0;
    DIR* folder = opendir(tasks.c_str());
    if (!folder)
        return -1;
    while (const dirent* entry = readdir(folder)) {
        if (entry->d_name[0] == '.')
            continue;
        std::ifstream stat(tasks + "/" + entry->d_name + "/schedstat");
        long long onCpu = 0, waiting = 0, slices = 0;
        if (stat >> onCpu >> waiting >> slices)
            total += slices;
    }
    closedir(folder);
    return total;
}

[[noreturn]] void fail(const char* what)
{
    std::fprintf(stderr, "bench_mapwatch: %s\n", what);
    std::exit(2);
}

} // namespace

int main(int argc, char** argv)
{
    int settleMs = 200;
    int idleS = 0;
    int first = 1;
    for (; first + 1 < argc; first += 2) {
        if (std::strcmp(argv[first], "--settle-ms") == 0)
            settleMs = std::atoi(argv[first + 1]);
        else if (std::strcmp(argv[first], "--idle-s") == 0)
            idleS = std::atoi(argv[first + 1]);
        else
            break;
    }
    if (first >= argc)
        fail("usage: bench_mapwatch [--settle-ms N] [--idle-s S] COMMAND [ARGS...]");

    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(connection))
        fail("cannot reach the X server");
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(connection, root, XCB_CW_EVENT_MASK, &mask);
    // A round trip: the selection is in force before the program starts.
    free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const std::int64_t launched = monotonicNs();
    const pid_t pid = fork();
    if (pid < 0)
        fail("cannot fork");
    if (pid == 0) {
        close(xcb_get_file_descriptor(connection));
        execvp(argv[first], argv + first);
        std::fprintf(stderr, "bench_mapwatch: cannot run %s: %s\n", argv[first], std::strerror(errno));
        _exit(127);
    }

    std::int64_t mapped = -1, cpu = -1;
    pollfd wait{xcb_get_file_descriptor(connection), POLLIN, 0};
    const std::int64_t deadline = launched + 20'000'000'000LL;
    while (mapped < 0) {
        xcb_generic_event_t* event = xcb_poll_for_event(connection);
        if (!event) {
            if (xcb_connection_has_error(connection))
                break;
            const std::int64_t left = deadline - monotonicNs();
            int status = 0;
            if (left <= 0 || waitpid(pid, &status, WNOHANG) == pid)
                break;
            poll(&wait, 1, 50);
            continue;
        }
        const std::unique_ptr<xcb_generic_event_t, decltype(&free)> owned(event, &free);
        if ((event->response_type & 0x7f) != XCB_MAP_NOTIFY)
            continue;
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(event);
        // Menus and tooltips bypass the window manager; the first real window does not.
        if (map->event != root || map->override_redirect)
            continue;
        mapped = monotonicNs();
        cpu = cpuNs(pid);
    }
    xcb_disconnect(connection);

    long peak = -1;
    long long idleCpu = -1, idleWakeups = -1;
    if (mapped >= 0) {
        usleep(static_cast<useconds_t>(settleMs) * 1000);
        peak = peakResidentKb(pid);
        if (idleS > 0) {
            const std::int64_t cpuBefore = cpuNs(pid);
            const long long runsBefore = timesRun(pid);
            sleep(static_cast<unsigned>(idleS));
            idleCpu = cpuNs(pid) - cpuBefore;
            idleWakeups = timesRun(pid) - runsBefore;
        }
    }
    kill(pid, SIGTERM);
    int status = 0;
    waitpid(pid, &status, 0);
    if (mapped < 0)
        fail("the program mapped no window");

    std::printf("bench: map_ns %lld\n", static_cast<long long>(mapped - launched));
    std::printf("bench: cpu_at_map_ns %lld\n", static_cast<long long>(cpu));
    std::printf("bench: peak_rss_kb %ld\n", peak);
    if (idleS > 0) {
        std::printf("bench: idle_cpu_ns %lld\n", idleCpu);
        std::printf("bench: idle_wakeups %lld\n", idleWakeups);
    }
    return 0;
}
