// The memory under the pane's surface. A screen's worth of new memory is
// slow to touch for the first time: the kernel hands over every page as it
// is first written, about 10 to 20 ms for a 1920 x 1080 screen, which a
// first paint or a resize would otherwise wait for. So the pixels are
//  - taken in huge pages where the kernel offers them (a few faults for a
//    screen rather than one for every 4 KiB),
//  - kept from forks (pages written before a fork would be copied again at
//    their next write; Qt starts helpers by fork and exec while the window is
//    built),
//  - for the first surface, touched ahead on a thread of their own, begun as
//    soon as the screen's size is known,
//  - kept across resizes: a surface that fits in the pixels it has is laid
//    out again in them.
// The threads run only on a processor nothing else wants: work ahead must
// not slow the start it is for, the window system or the window manager.
#pragma once

#include <QImage>

#include <cstddef>
#include <memory>

class SurfacePixels {
public:
    // At least bytes of untouched memory; null when none can be had.
    static std::shared_ptr<SurfacePixels> Make(std::size_t bytes);
    ~SurfacePixels();
    SurfacePixels(const SurfacePixels&) = delete;
    SurfacePixels& operator=(const SurfacePixels&) = delete;

    unsigned char* data() const { return data_; }
    std::size_t size() const { return size_; }

private:
    SurfacePixels(unsigned char* data, std::size_t size) : data_(data), size_(size) {}
    unsigned char* data_;
    std::size_t size_;
};

// An RGB32 image of width x height on pixels, which it keeps while it lives.
// The caller sees that width x height x 4 bytes fit.
QImage ImageOn(const std::shared_ptr<SurfacePixels>& pixels, int width, int height);

// Starts making white pixels for a surface of width x height device pixels
// (the whole screen: every first surface of a window on it fits). Does
// nothing while some are held or when the size is not positive.
void ReserveSurface(int width, int height);

// Has the kernel give memory that is about to be painted its pages now, on a
// thread of its own, from the end backwards (a painter that starts at the
// top meanwhile meets them half way): the window system's buffer of a
// window about to come up. What the memory holds is left as it is, so
// painting may go on meanwhile.
void PopulateAhead(void* data, std::size_t bytes);

// The reserved pixels, white, once they are made, when they hold at least
// bytes; null otherwise. The reserve is given up either way: only the first
// surface takes it.
std::shared_ptr<SurfacePixels> TakeReservedPixels(std::size_t bytes);
