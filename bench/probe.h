// probe.h: the clock, callgrind's switch and the memory figures every benchmark reports with.
#pragma once

#include <valgrind/callgrind.h>

#include <sys/resource.h>
#include <unistd.h>

#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <vector>

namespace bench {

inline std::int64_t nowNs()
{
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Under callgrind only the instrumented stretches count; outside valgrind these do nothing.
// Instrumentation (unlike collection) is global, so threads that Qt or the audio layer start are
// switched with the main one.
inline void startCounting() { CALLGRIND_START_INSTRUMENTATION; }
inline void stopCounting() { CALLGRIND_STOP_INSTRUMENTATION; }

inline long peakResidentKb()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

inline long residentKb()
{
    long pages = 0;
    long resident = 0;
    std::ifstream("/proc/self/statm") >> pages >> resident;
    return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Bytes the allocator hands out at the moment: a leak shows here to the byte, where the
// resident set moves by whole pages and keeps freed memory.
inline long long heapInUse()
{
    return static_cast<long long>(mallinfo2().uordblks);
}

// The figures go to standard output as "bench: key value" lines for run.sh.
inline void report(const char* key, long long value)
{
    std::printf("bench: %s %lld\n", key, value);
    std::fflush(stdout);
}

inline long long percentile(std::vector<std::int64_t> values, double fraction)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    const auto at = static_cast<std::size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[std::min(at, values.size() - 1)];
}

} // namespace bench
