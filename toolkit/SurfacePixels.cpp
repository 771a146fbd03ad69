#include "toolkit/SurfacePixels.h"

#include <pthread.h>
#include <sched.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <thread>
#include <utility>

namespace {

constexpr std::size_t kHuge = 2 * 1024 * 1024;

struct Reserve {
    std::thread maker;
    std::shared_ptr<SurfacePixels> pixels;

    void giveUp() {
        if (maker.joinable()) maker.join();
        pixels.reset();
    }
    // A program that ends before its first paint waits for the thread.
    ~Reserve() { giveUp(); }
};

// Work done ahead runs only on a processor nothing else wants: it must not
// slow down the program's own start, the window system or the window
// manager. Work nobody got round to is done by whoever needs it.
void OnlyWhenIdle() {
    sched_param none{};
    pthread_setschedparam(pthread_self(), SCHED_IDLE, &none);
}

Reserve& TheReserve() {
    static Reserve reserve;
    return reserve;
}

}  // namespace

std::shared_ptr<SurfacePixels> SurfacePixels::Make(std::size_t bytes) {
    if (bytes == 0) return nullptr;
    // Starting on a huge page's boundary (one more mapped, then trimmed), so
    // that every whole 2 MiB of it can be one; the rest is in small pages,
    // not rounded up to a huge one.
    const std::size_t page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    const std::size_t span = (bytes + page - 1) / page * page;
    void* mapped = mmap(nullptr, span + kHuge, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) return nullptr;
    auto* start = static_cast<unsigned char*>(mapped);
    auto* data = reinterpret_cast<unsigned char*>((reinterpret_cast<std::uintptr_t>(start) + kHuge - 1) / kHuge * kHuge);
    if (data > start) munmap(start, static_cast<std::size_t>(data - start));
    munmap(data + span, static_cast<std::size_t>(start + kHuge - data));
    madvise(data, span, MADV_HUGEPAGE);
    madvise(data, span, MADV_DONTFORK);
    return std::shared_ptr<SurfacePixels>(new SurfacePixels(data, span));
}

SurfacePixels::~SurfacePixels() { munmap(data_, size_); }

QImage ImageOn(const std::shared_ptr<SurfacePixels>& pixels, int width, int height) {
    auto* keep = new std::shared_ptr<SurfacePixels>(pixels);
    return QImage(pixels->data(), width, height, static_cast<qsizetype>(width) * 4, QImage::Format_RGB32,
                  [](void* p) { delete static_cast<std::shared_ptr<SurfacePixels>*>(p); }, keep);
}

void ReserveSurface(int width, int height) {
    Reserve& r = TheReserve();
    if (r.pixels != nullptr || width <= 0 || height <= 0) return;
    // Whole huge pages: a few more bytes, touched on the thread, rather than
    // hundreds of small pages' faults for the last stretch.
    const std::size_t bytes = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4;
    r.pixels = SurfacePixels::Make((bytes + kHuge - 1) / kHuge * kHuge);
    if (r.pixels == nullptr) return;
    // 0xFF in every byte: white, opaque.
    r.maker = std::thread([p = r.pixels.get()] {
        OnlyWhenIdle();
        std::memset(p->data(), 0xFF, p->size());
    });
}

namespace {
struct Populating {
    std::thread worker;
    ~Populating() {
        if (worker.joinable()) worker.join();
    }
};
Populating& ThePopulating() {
    static Populating p;
    return p;
}
}  // namespace

void PopulateAhead(void* data, std::size_t bytes) {
    Populating& p = ThePopulating();
    if (p.worker.joinable()) p.worker.join();
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    const auto first = (reinterpret_cast<std::uintptr_t>(data) + page - 1) / page * page;
    const auto end = (reinterpret_cast<std::uintptr_t>(data) + bytes) / page * page;
    if (end <= first) return;
    p.worker = std::thread([first, end] {
        OnlyWhenIdle();
        constexpr std::uintptr_t kStep = 512 * 1024;
        for (std::uintptr_t hi = end; hi > first;) {
            const std::uintptr_t lo = hi - first > kStep ? hi - kStep : first;
            // Pages already there are left alone; the call fails harmlessly
            // where the memory has gone meanwhile.
            if (madvise(reinterpret_cast<void*>(lo), hi - lo, MADV_POPULATE_WRITE) != 0) return;
            hi = lo;
        }
    });
}

std::shared_ptr<SurfacePixels> TakeReservedPixels(std::size_t bytes) {
    Reserve& r = TheReserve();
    if (r.pixels == nullptr) return nullptr;
    if (bytes > r.pixels->size()) {
        r.giveUp();
        return nullptr;
    }
    r.maker.join();
    return std::exchange(r.pixels, nullptr);
}
