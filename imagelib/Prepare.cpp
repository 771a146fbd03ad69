/*
 * Runs one worker thread that decodes requested pictures ahead of time, one after another. A
 * request moves from asked_ to running_ and, if its decode succeeds and nothing has superseded it,
 * into ready_, where take() finds it. mutex_ guards these three and generation_, and is let go
 * while a file is decoded. cancel(), and prepare() for anything but the job under way, raise
 * generation_, which makes the result of an older job unwanted.
 */
#include "imagelib/Prepare.h"

#include <sys/stat.h>

#include "imagelib/Decode.h"

// stop_ is set under the mutex so that the worker cannot miss it between testing and sleeping. The
// join waits until the lock is let go, since run() takes the mutex again after a decode.
PicturePreparer::~PicturePreparer() {
    {
        const std::lock_guard<std::mutex> held(mutex_);
        stop_ = true;
        asked_.reset();
    }
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

std::optional<PicturePreparer::Stamp> PicturePreparer::StampOf(const std::string& path) {
    struct stat st {};
    if (path.empty() || ::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
    return Stamp{st.st_dev, st.st_ino, st.st_size,
                 static_cast<std::int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec};
}

void PicturePreparer::prepare(const std::string& path, QSize show, int ratio) {
    const std::optional<Stamp> now = StampOf(path);
    {
        const std::lock_guard<std::mutex> held(mutex_);
        if (stop_) return;
        // Under way for this very request and not superseded: let it finish.
        if (running_ && running_->same(path, show, ratio) && running_->generation == generation_) {
            asked_.reset();
        } else {
            // The decode under way is not interrupted: with job 4 running and generation_ now 5,
            // run() sees the difference at the end and drops the picture.
            ++generation_;
            asked_.reset();
            bool served = false;
            for (const Ready& r : ready_) served = served || (r.job.same(path, show, ratio) && now && r.stamp == *now);
            if (!served && now) {
                asked_ = Job{path, show, ratio, generation_};
                if (!thread_.joinable()) thread_ = std::thread([this] { run(); });
            }
        }
    }
    wake_.notify_one();
    done_.notify_all();
}

void PicturePreparer::cancel() {
    {
        const std::lock_guard<std::mutex> held(mutex_);
        // Also keeps take() from waiting for a decode that is no longer wanted.
        ++generation_;
        asked_.reset();
    }
    done_.notify_all();
}

bool PicturePreparer::take(const std::string& path, QSize show, int ratio, QImage& image, QSize& full) {
    const std::optional<Stamp> now = StampOf(path);
    if (!now) return false;
    std::unique_lock<std::mutex> lock(mutex_);
    // Asked for but not started (the thread is busy with older work): the
    // caller reads it sooner itself.
    if (asked_ && asked_->same(path, show, ratio)) {
        asked_.reset();
        done_.notify_all();
    }
    // Under way: waiting for it is sooner than reading it again.
    if (running_ && running_->same(path, show, ratio) && running_->generation == generation_) {
        const std::uint64_t g = running_->generation;
        // The wait lets go of the mutex so that run() can finish. g is kept because running_ may
        // already hold another job on waking. The decode may have failed, so ready_ is still
        // searched below.
        done_.wait(lock, [&] { return !running_ || running_->generation != g; });
    }
    for (auto it = ready_.begin(); it != ready_.end(); ++it) {
        if (!it->job.same(path, show, ratio) || !(it->stamp == *now)) continue;
        image = it->image;  // shared, not copied
        full = it->full;
        // The picture used last is the one kept longest.
        Ready r = std::move(*it);
        ready_.erase(it);
        ready_.push_back(std::move(r));
        return true;
    }
    return false;
}

void PicturePreparer::run() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stop_ || asked_.has_value(); });
        if (stop_) return;
        running_ = std::move(asked_);
        // A moved-from optional still counts as set; without the reset the worker would take up an
        // empty job next.
        asked_.reset();
        const Job job = *running_;
        lock.unlock();

        Ready r{job, {}, {}, {}};
        bool ok = false;
        if (const std::optional<Stamp> before = StampOf(job.path)) {
            ok = imagelib::DecodeFile(job.path.c_str(), job.show, r.image, r.full, job.ratio) == imagelib::Result::Ok;
            // A file changed while it was read is not kept: the press reads it.
            const std::optional<Stamp> after = StampOf(job.path);
            ok = ok && after && *after == *before;
            r.stamp = *before;
        }

        lock.lock();
        ++threadDecodes_;
        running_.reset();
        if (ok && job.generation == generation_) {
            // An entry for the same request, read from an older state of the file, gives way to
            // the new one instead of using up a place.
            std::erase_if(ready_, [&job](const Ready& x) { return x.job.same(job.path, job.show, job.ratio); });
            ready_.push_back(std::move(r));
            while (ready_.size() > kKept) ready_.pop_front();
        }
        done_.notify_all();
    }
}

void PicturePreparer::waitIdle() {
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [this] { return !asked_ && !running_; });
}

int PicturePreparer::readyCount() const {
    const std::lock_guard<std::mutex> held(mutex_);
    return static_cast<int>(ready_.size());
}

int PicturePreparer::threadDecodes() const {
    const std::lock_guard<std::mutex> held(mutex_);
    return threadDecodes_;
}
