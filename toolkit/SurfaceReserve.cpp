#include "toolkit/SurfaceReserve.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <utility>

namespace {

struct Reserve {
    std::thread maker;
    void* pixels = nullptr;
    std::size_t bytes = 0;

    void giveUp() {
        if (maker.joinable()) maker.join();
        if (pixels != nullptr) munmap(pixels, bytes);
        pixels = nullptr;
        bytes = 0;
    }
    // A program that ends before its first paint waits for the thread.
    ~Reserve() { giveUp(); }
};

Reserve& TheReserve() {
    static Reserve reserve;
    return reserve;
}

constexpr std::size_t kHuge = 2 * 1024 * 1024;

void Unmap(void* info) {
    auto* r = static_cast<std::pair<void*, std::size_t>*>(info);
    munmap(r->first, r->second);
    delete r;
}

}  // namespace

void ReserveSurface(int width, int height) {
    Reserve& r = TheReserve();
    if (r.pixels != nullptr || width <= 0 || height <= 0) return;
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    // In whole huge pages where the kernel offers them: a few faults for the
    // screen's worth rather than one for every 4 KiB, each of which would
    // also stand in the way of the application's own mappings meanwhile.
    const std::size_t span = (bytes + kHuge - 1) / kHuge * kHuge;
    void* mapped = mmap(nullptr, span + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return;
    auto* start = static_cast<char*>(mapped);
    auto* pixels = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) / kHuge * kHuge);
    if (pixels > start) munmap(start, static_cast<std::size_t>(pixels - start));
    munmap(pixels + span, static_cast<std::size_t>(start + span + kHuge - (pixels + span)));
    madvise(pixels, span, MADV_HUGEPAGE);
    // Qt starts helpers (a session bus's launcher) by fork and exec while
    // the window is built: pages written before a fork would each be copied
    // again at their next write, undoing the work. The child never needs them.
    madvise(pixels, span, MADV_DONTFORK);
    r.pixels = pixels;
    r.bytes = span;
    r.maker = std::thread([pixels, span] { std::memset(pixels, 0xFF, span); });
}

QImage TakeReservedSurface(int width, int height) {
    Reserve& r = TheReserve();
    if (r.pixels == nullptr) return {};
    const std::size_t need = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    if (width <= 0 || height <= 0 || need > r.bytes) {
        r.giveUp();
        return {};
    }
    r.maker.join();
    auto* mapping = new std::pair<void*, std::size_t>(std::exchange(r.pixels, nullptr), std::exchange(r.bytes, 0));
    return QImage(static_cast<uchar*>(mapping->first), width, height, width * 4, QImage::Format_RGB32, Unmap, mapping);
}
