#include <cstdio>
#include <cstdlib>
#include <string_view>

#include "toolkit/zApp.h"

int main(int argc, char** argv) {
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool headlessPlatform = platform != nullptr && (std::string_view(platform).starts_with("offscreen"));
    if (!headlessPlatform && std::getenv("DISPLAY") == nullptr && std::getenv("WAYLAND_DISPLAY") == nullptr) {
        std::fprintf(stderr, "korval: no display (neither DISPLAY nor WAYLAND_DISPLAY is set); start it on a desktop or under Xvfb\n");
        return 2;
    }
    return zAppRun(argc, argv);
}
