// A small X client that times the screen for the desktop benchmark: it gives
// the input itself (a pointer press, a key, a window resize, or starting a
// program) and then reads a few pixels of the root window about every
// millisecond until they show what was waited for. It prints the time from
// the input to the change, in milliseconds.
//
//   bench_screenwatch --at X,Y [--at X,Y ...] [--spread R] --until COND [--tolerance T]
//                     INPUT [--timeout MS] [--interval US]
//   COND:  change         any of the sampled pixels leaves its colour before the input
//          white          all of them become white
//          colour:RRGGBB  all of them come within the tolerance of that colour
//   (several points: a picture painted in parts counts once the last point shows it)
//   --also X,Y,0xRRGGBB with white or colour: that one pixel must have that colour too
//                       (a line that the paint waited for must be drawn)
//   INPUT: --click X,Y [--rest MS]   the pointer moved there, rested, then a press and a release
//          --key NAME                a key pressed and released (Right, Left, Return, space, Next)
//          --resize WINDOW,W,H       the window's size changed by a configure request
//          --run [--kill] PROGRAM ARGS...   the program started (fork and exec); --kill
//                                    ends it once the change is seen
//   --shot FILE   writes the screen as it was when the change was seen (a PPM), to look at
//   probes (no input, no timing):
//          --pixel X,Y               prints the pixel's colour as R,G,B
//          --find-black X,Y0,Y1      prints the first row from Y0 to Y1 whose pixel at X is black
//
// The sampled pixels are nine a point: the point and eight around it at R
// pixels (default 8) across and down, read with one small GetImage. A poll
// costs the X server a 17 x 17 copy a point; nothing is read between polls.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

[[noreturn]] void Fail(const char* what, const std::string& detail = {}) {
    std::fprintf(stderr, "bench_screenwatch: %s%s%s\n", what, detail.empty() ? "" : ": ", detail.c_str());
    std::exit(2);
}

double Now() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

void SleepUs(long us) {
    timespec t{us / 1000000, (us % 1000000) * 1000};
    nanosleep(&t, nullptr);
}

struct Rgb {
    int r = 0, g = 0, b = 0;
};

struct Screen {
    xcb_connection_t* c = nullptr;
    xcb_screen_t* screen = nullptr;
    std::uint32_t rmask = 0, gmask = 0, bmask = 0;
    int rshift = 0, gshift = 0, bshift = 0;

    Screen() {
        c = xcb_connect(nullptr, nullptr);
        if (xcb_connection_has_error(c)) Fail("cannot open the display", std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "");
        screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        // The colour masks of the root window's visual.
        for (auto d = xcb_screen_allowed_depths_iterator(screen); d.rem; xcb_depth_next(&d)) {
            for (auto v = xcb_depth_visuals_iterator(d.data); v.rem; xcb_visualtype_next(&v)) {
                if (v.data->visual_id == screen->root_visual) {
                    rmask = v.data->red_mask;
                    gmask = v.data->green_mask;
                    bmask = v.data->blue_mask;
                }
            }
        }
        if (rmask == 0) Fail("the root window's visual has no colour masks");
        rshift = __builtin_ctz(rmask);
        gshift = __builtin_ctz(gmask);
        bshift = __builtin_ctz(bmask);
        const xcb_setup_t* setup = xcb_get_setup(c);
        if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) Fail("only an LSB-first X server is read");
    }
    ~Screen() { xcb_disconnect(c); }

    // The pixels of a w x h rectangle of the root window, row by row.
    std::vector<Rgb> grab(int x, int y, int w, int h) const {
        xcb_generic_error_t* err = nullptr;
        xcb_get_image_reply_t* r = xcb_get_image_reply(
            c, xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, screen->root, static_cast<int16_t>(x), static_cast<int16_t>(y),
                             static_cast<uint16_t>(w), static_cast<uint16_t>(h), ~0u),
            &err);
        if (r == nullptr) Fail("GetImage failed (is the rectangle on the screen?)");
        const int bytes = xcb_get_image_data_length(r);
        const std::uint8_t* data = xcb_get_image_data(r);
        if (bytes < w * h * 4) Fail("only a 32-bit pixel format is read");
        const int stride = bytes / h;
        std::vector<Rgb> out;
        out.reserve(static_cast<std::size_t>(w * h));
        for (int j = 0; j < h; ++j) {
            for (int i = 0; i < w; ++i) {
                std::uint32_t p;
                std::memcpy(&p, data + j * stride + i * 4, 4);
                out.push_back({static_cast<int>((p & rmask) >> rshift), static_cast<int>((p & gmask) >> gshift),
                               static_cast<int>((p & bmask) >> bshift)});
            }
        }
        std::free(r);
        return out;
    }

    // Waits until the server has handled every request sent so far.
    void sync() const { std::free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr)); }

    void fake(std::uint8_t type, std::uint8_t detail, int x = 0, int y = 0) const {
        xcb_test_fake_input(c, type, detail, XCB_CURRENT_TIME, type == XCB_MOTION_NOTIFY ? screen->root : XCB_NONE,
                            static_cast<int16_t>(x), static_cast<int16_t>(y), 0);
    }

    xcb_keycode_t keycode(std::uint32_t keysym) const {
        const xcb_setup_t* setup = xcb_get_setup(c);
        const int count = setup->max_keycode - setup->min_keycode + 1;
        xcb_get_keyboard_mapping_reply_t* m = xcb_get_keyboard_mapping_reply(
            c, xcb_get_keyboard_mapping(c, setup->min_keycode, static_cast<uint8_t>(count)), nullptr);
        if (m == nullptr) Fail("no keyboard mapping");
        const xcb_keysym_t* syms = xcb_get_keyboard_mapping_keysyms(m);
        xcb_keycode_t found = 0;
        for (int k = 0; k < count && found == 0; ++k) {
            for (int s = 0; s < m->keysyms_per_keycode; ++s) {
                if (syms[k * m->keysyms_per_keycode + s] == keysym) {
                    found = static_cast<xcb_keycode_t>(setup->min_keycode + k);
                    break;
                }
            }
        }
        std::free(m);
        if (found == 0) Fail("no key gives the keysym");
        return found;
    }
};

std::uint32_t Keysym(const std::string& name) {
    static const std::array<std::pair<const char*, std::uint32_t>, 8> table = {{{"Right", 0xff53},
                                                                                 {"Left", 0xff51},
                                                                                 {"Up", 0xff52},
                                                                                 {"Down", 0xff54},
                                                                                 {"Return", 0xff0d},
                                                                                 {"Escape", 0xff1b},
                                                                                 {"Next", 0xff56},
                                                                                 {"space", 0x20}}};
    for (const auto& [n, sym] : table) {
        if (name == n) return sym;
    }
    Fail("unknown key", name);
}

std::vector<int> Numbers(const char* arg, std::size_t count) {
    std::vector<int> v;
    const char* p = arg;
    while (*p != '\0') {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 0);
        if (end == p) Fail("not a number list", arg);
        v.push_back(static_cast<int>(n));
        p = *end == ',' ? end + 1 : end;
        if (*end != ',' && *end != '\0') Fail("not a number list", arg);
    }
    if (v.size() != count) Fail("wrong count of numbers", arg);
    return v;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::pair<int, int>> points;
    struct Also {
        int x, y;
        Rgb colour;
    };
    std::vector<Also> also;
    int spread = 8, tolerance = 24;
    long timeoutMs = 20000, intervalUs = 1000;
    std::string until, input, key;
    int clickX = 0, clickY = 0, restMs = 0;
    std::vector<int> resize;
    std::vector<char*> program;
    bool kill = false;
    const char* shot = nullptr;

    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> const char* {
            if (i + 1 >= argc) Fail("a value is missing after", a);
            return argv[++i];
        };
        if (a == "--at") {
            const auto v = Numbers(next(), 2);
            points.emplace_back(v[0], v[1]);
        } else if (a == "--also") {
            const auto v = Numbers(next(), 3);
            const unsigned c = static_cast<unsigned>(v[2]);
            also.push_back({v[0], v[1], {static_cast<int>(c >> 16 & 255), static_cast<int>(c >> 8 & 255), static_cast<int>(c & 255)}});
        } else if (a == "--spread") {
            spread = std::atoi(next());
        } else if (a == "--until") {
            until = next();
        } else if (a == "--tolerance") {
            tolerance = std::atoi(next());
        } else if (a == "--timeout") {
            timeoutMs = std::atol(next());
        } else if (a == "--interval") {
            intervalUs = std::atol(next());
        } else if (a == "--click") {
            const auto v = Numbers(next(), 2);
            clickX = v[0];
            clickY = v[1];
            input = "click";
        } else if (a == "--shot") {
            shot = next();
        } else if (a == "--rest") {
            restMs = std::atoi(next());
        } else if (a == "--key") {
            key = next();
            input = "key";
        } else if (a == "--resize") {
            resize = Numbers(next(), 3);
            input = "resize";
        } else if (a == "--run") {
            input = "run";
            if (i + 1 < argc && std::strcmp(argv[i + 1], "--kill") == 0) {
                kill = true;
                ++i;
            }
            for (++i; i < argc; ++i) program.push_back(argv[i]);
            program.push_back(nullptr);
            if (program.size() < 2) Fail("--run needs a program");
        } else if (a == "--pixel") {
            const auto v = Numbers(next(), 2);
            Screen s;
            const Rgb p = s.grab(v[0], v[1], 1, 1)[0];
            std::printf("%d,%d,%d\n", p.r, p.g, p.b);
            return 0;
        } else if (a == "--find-black") {
            const auto v = Numbers(next(), 3);
            Screen s;
            const auto col = s.grab(v[0], v[1], 1, v[2] - v[1] + 1);
            for (std::size_t k = 0; k < col.size(); ++k) {
                if (col[k].r == 0 && col[k].g == 0 && col[k].b == 0) {
                    std::printf("%d\n", v[1] + static_cast<int>(k));
                    return 0;
                }
            }
            return 1;
        } else {
            Fail("unknown argument", a);
        }
    }
    if (points.empty() || until.empty() || input.empty()) Fail("--at, --until and an input are needed (see the source's head)");

    Rgb want;
    enum class Cond { Change, White, Colour } cond;
    if (until == "change") {
        cond = Cond::Change;
    } else if (until == "white") {
        cond = Cond::White;
        want = {255, 255, 255};
    } else if (until.rfind("colour:", 0) == 0 && until.size() == 13) {
        cond = Cond::Colour;
        const unsigned long v = std::strtoul(until.c_str() + 7, nullptr, 16);
        want = {static_cast<int>(v >> 16 & 255), static_cast<int>(v >> 8 & 255), static_cast<int>(v & 255)};
    } else {
        Fail("unknown condition", until);
    }

    Screen s;
    const int side = 2 * spread + 1;
    using Samples = std::vector<Rgb>;  // nine a point, point after point
    auto samples = [&] {
        Samples out;
        for (const auto& [px, py] : points) {
            const auto img = s.grab(px - spread, py - spread, side, side);
            for (int j = 0; j < 3; ++j)
                for (int i = 0; i < 3; ++i) out.push_back(img[static_cast<std::size_t>(j * spread * side + i * spread)]);
        }
        return out;
    };
    auto near = [tolerance](const Rgb& a, const Rgb& b) {
        return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
    };
    const Samples before = samples();
    auto holds = [&](const Samples& now) {
        if (cond == Cond::Change) {
            for (std::size_t k = 0; k < now.size(); ++k)
                if (!near(now[k], before[k])) return true;
            return false;
        }
        for (const Rgb& p : now)
            if (!near(p, want)) return false;
        for (const Also& a : also)
            if (!near(s.grab(a.x, a.y, 1, 1)[0], a.colour)) return false;
        return true;
    };
    if (cond != Cond::Change && holds(before)) Fail("the condition already holds before the input");

    double t0 = 0;
    pid_t child = -1;
    if (input == "click") {
        s.fake(XCB_MOTION_NOTIFY, 0, clickX, clickY);
        s.sync();
        SleepUs(static_cast<long>(restMs) * 1000);
        t0 = Now();
        s.fake(XCB_BUTTON_PRESS, 1);
        s.fake(XCB_BUTTON_RELEASE, 1);
        xcb_flush(s.c);
    } else if (input == "key") {
        const xcb_keycode_t code = s.keycode(Keysym(key));
        t0 = Now();
        s.fake(XCB_KEY_PRESS, code);
        s.fake(XCB_KEY_RELEASE, code);
        xcb_flush(s.c);
    } else if (input == "resize") {
        const std::uint32_t size[2] = {static_cast<std::uint32_t>(resize[1]), static_cast<std::uint32_t>(resize[2])};
        t0 = Now();
        xcb_configure_window(s.c, static_cast<xcb_window_t>(resize[0]), XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                             size);
        xcb_flush(s.c);
    } else {
        t0 = Now();
        child = fork();
        if (child == 0) {
            setpgid(0, 0);
            // The program's output must not hold the pipe the caller reads the figure from.
            const int null = open("/dev/null", O_WRONLY);
            dup2(null, 1);
            dup2(null, 2);
            // The moment of the exec, for a program that traces its start.
            setenv("KORVAL_TRACE_T0", std::to_string(static_cast<long long>(t0 * 1e6)).c_str(), 1);
            execvp(program[0], program.data());
            _exit(127);
        }
        if (child < 0) Fail("fork failed");
    }

    auto endChild = [&] {
        if (child <= 0 || !kill) return;
        ::kill(child, SIGTERM);
        for (int k = 0; k < 200; ++k) {
            if (waitpid(child, nullptr, WNOHANG) == child) return;
            SleepUs(10000);
        }
        ::kill(child, SIGKILL);
        waitpid(child, nullptr, 0);
    };
    for (;;) {
        const auto now = samples();
        const double t = Now();
        if (holds(now)) {
            std::printf(child > 0 && !kill ? "%.2f %d\n" : "%.2f\n", t - t0, static_cast<int>(child));
            std::fflush(stdout);
            if (shot != nullptr) {
                const int w = s.screen->width_in_pixels, h = s.screen->height_in_pixels;
                const auto all = s.grab(0, 0, w, h);
                if (std::FILE* f = std::fopen(shot, "wb")) {
                    std::fprintf(f, "P6\n%d %d\n255\n", w, h);
                    for (const Rgb& p : all) {
                        const unsigned char rgb[3] = {static_cast<unsigned char>(p.r), static_cast<unsigned char>(p.g),
                                                      static_cast<unsigned char>(p.b)};
                        std::fwrite(rgb, 1, 3, f);
                    }
                    std::fclose(f);
                }
            }
            endChild();
            return 0;
        }
        if (t - t0 > static_cast<double>(timeoutMs)) {
            std::string seen;
            for (std::size_t k = 0; k < points.size(); ++k) {
                const Rgb& p = now[k * 9 + 4];
                seen += " " + std::to_string(points[k].first) + "," + std::to_string(points[k].second) + " is " +
                        std::to_string(p.r) + "," + std::to_string(p.g) + "," + std::to_string(p.b) + ";";
            }
            std::fprintf(stderr, "bench_screenwatch: no %s within %ld ms (%s)\n", until.c_str(), timeoutMs, seen.c_str() + 1);
            endChild();
            return 1;
        }
        if (child > 0 && waitpid(child, nullptr, WNOHANG) == child) {
            std::fprintf(stderr, "bench_screenwatch: %s ended before the change\n", program[0]);
            return 1;
        }
        SleepUs(intervalUs);
    }
}
