/*
 * Appends a timed line per mark to a file named by the environment, which is read once, at the
 * first mark.
 */
#include "toolkit/StartTrace.h"

#include <time.h>

#include <cstdio>
#include <cstdlib>

namespace {

long long NowNs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<long long>(t.tv_sec) * 1000000000LL + t.tv_nsec;
}

struct Trace {
    std::FILE* file = nullptr;
    long long t0 = 0;
    Trace() {
        const char* path = std::getenv("KORVAL_TRACE_START");
        if (path == nullptr || *path == '\0') return;
        file = std::fopen(path, "a");
        const char* given = std::getenv("KORVAL_TRACE_T0");
        t0 = given != nullptr ? std::atoll(given) : 0;
        // A start time that is absent, not a number or not positive becomes the present moment.
        if (t0 <= 0) t0 = NowNs();
    }
};

}  // namespace

void StartMark(const char* name) {
    static const Trace trace;
    if (trace.file == nullptr) return;
    std::fprintf(trace.file, "%.2f %s\n", static_cast<double>(NowNs() - trace.t0) / 1e6, name);
    // Flushed at once, so that earlier marks survive a crash.
    std::fflush(trace.file);
}
