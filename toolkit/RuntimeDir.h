// Qt wants a private runtime folder (XDG_RUNTIME_DIR) and warns on standard
// error when the session gives none, as for root on a plain console or in a
// build. A program that draws offscreen and ends on its own makes its own.
#pragma once

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

// When XDG_RUNTIME_DIR is not set: a new folder only this user can enter,
// removed at exit when nothing was left in it.
inline void EnsureRuntimeDir() {
    if (std::getenv("XDG_RUNTIME_DIR") != nullptr) return;
    static char made[4096];
    const char* tmp = std::getenv("TMPDIR");
    std::snprintf(made, sizeof made, "%s/korval-runtime-XXXXXX", tmp != nullptr && *tmp != '\0' ? tmp : "/tmp");
    if (::mkdtemp(made) == nullptr) return;
    std::atexit([] { ::rmdir(made); });
    ::setenv("XDG_RUNTIME_DIR", made, 1);
}
