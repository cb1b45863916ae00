// Work that a window hands to a thread of its own, so that the window keeps painting and
// answering meanwhile; the window watches how far it has come and may ask it to stop.
//
//   WorkProgress     how far the work has come, and the request to stop it
//   BackgroundWork   the work's thread
#pragma once

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <exception>
#include <functional>
#include <thread>
#include <utility>

namespace sec2qlm {

// Shared between the work's thread and the window's: the work counts, the window reads and
// cancels.
struct WorkProgress {
    std::atomic<std::uint64_t> done{0};
    std::atomic<std::uint64_t> total{0}; // 0 when not known: a pipe or a device
    std::atomic<bool> cancelled{false};

    // How far, in thousandths; -1 while the total is not known.
    int permille() const {
        const std::uint64_t all = total.load();
        if (all == 0)
            return -1;
        return static_cast<int>(std::min<std::uint64_t>(done.load(), all) * 1000 / all);
    }
};

// Runs one piece of work on a thread of its own from construction on. The window learns that
// it has finished from `wake`, called on the work's thread at its end, and then calls
// join(), which hands on anything the work threw.
class BackgroundWork {
public:
    BackgroundWork(std::function<void()> work, std::function<void()> wake)
        : work_(std::move(work))
        , wake_(std::move(wake))
        , thread_([this] {
            try {
                work_();
            } catch (...) {
                failure_ = std::current_exception();
            }
            finished_ = true;
            wake_();
        }) {}
    BackgroundWork(const BackgroundWork&) = delete;
    BackgroundWork& operator=(const BackgroundWork&) = delete;
    ~BackgroundWork() {
        if (thread_.joinable())
            thread_.join();
    }

    bool finished() const { return finished_; }
    void join() {
        thread_.join();
        if (failure_)
            std::rethrow_exception(failure_);
    }

private:
    std::function<void()> work_;
    std::function<void()> wake_;
    std::exception_ptr failure_;
    std::atomic<bool> finished_{false};
    std::thread thread_; // last: it starts once the rest is ready
};

} // namespace sec2qlm
