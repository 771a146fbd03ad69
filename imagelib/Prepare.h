// Pictures decoded ahead of need on a thread of their own: when the pointer
// rests on a box, that topic's picture is decoded at the size it will be kept
// at, so that the press which follows finds it ready.
//
// Only the decode runs on the thread, through the same code and with the same
// size the picture library uses, so a prepared picture is the very picture a
// press would read. A prepared picture serves only the same file, unchanged
// (device, inode, size and modification time as when it was read), at the
// same size. Each request supersedes the work of the one before that is not
// done; the results of superseded work are dropped. At most two prepared
// pictures are kept.
#pragma once

#include <sys/types.h>

#include <QImage>
#include <QSize>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

class PicturePreparer {
public:
    PicturePreparer() = default;
    // Waits for the decode under way, if any, and ends the thread.
    ~PicturePreparer();
    PicturePreparer(const PicturePreparer&) = delete;
    PicturePreparer& operator=(const PicturePreparer&) = delete;

    // Decodes path at show (device pixels, ratio of them a logical pixel) on
    // the thread, unless a picture ready or under way serves already.
    void prepare(const std::string& path, QSize show, int ratio);
    // The work asked for and not yet done is dropped.
    void cancel();
    // The prepared picture of path at show, when the file is still what was
    // read: a decode of it under way is waited for. True when image and full
    // were set.
    bool take(const std::string& path, QSize show, int ratio, QImage& image, QSize& full);

    // For tests and benchmarks: waits until no work is asked for or under
    // way; the prepared pictures held; the decodes the thread has run.
    void waitIdle();
    int readyCount() const;
    int threadDecodes() const;

    static constexpr std::size_t kKept = 2;

private:
    // What identifies a file's contents without reading them.
    struct Stamp {
        dev_t dev = 0;
        ino_t ino = 0;
        off_t size = -1;
        std::int64_t mtimeNs = 0;
        bool operator==(const Stamp&) const = default;
    };
    static std::optional<Stamp> StampOf(const std::string& path);

    struct Job {
        std::string path;
        QSize show;
        int ratio = 1;
        std::uint64_t generation = 0;
        bool same(const std::string& p, QSize s, int r) const { return path == p && show == s && ratio == r; }
    };
    struct Ready {
        Job job;
        Stamp stamp;
        QImage image;
        QSize full;
    };

    void run();

    mutable std::mutex mutex_;
    std::condition_variable wake_;  // work asked for, or the end
    std::condition_variable done_;  // a decode ended
    std::optional<Job> asked_;      // not started yet
    std::optional<Job> running_;    // under way on the thread
    std::deque<Ready> ready_;       // newest last, at most kKept
    std::uint64_t generation_ = 0;
    int threadDecodes_ = 0;
    bool stop_ = false;
    std::thread thread_;  // started with the first request
};
