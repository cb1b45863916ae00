// The temporary file that a stop must remove, kept where a signal handler (POSIX) or the
// console's handler thread (Windows) may read it: a fixed buffer filled before it is armed, and
// a lock-free flag, so that taking it calls nothing that could wait or allocate.
#pragma once

#include <atomic>
#include <cstddef>
#include <string_view>

namespace sec2qlm {

template <typename Char, std::size_t Capacity> class PendingRemoval {
public:
    static_assert(std::atomic<bool>::is_always_lock_free);

    // Remembers `path` in the system's own form; a path too long to hold is not remembered.
    void arm(std::basic_string_view<Char> path) {
        armed_ = false;
        if (path.empty() || path.size() >= Capacity)
            return;
        path.copy(path_, path.size());
        path_[path.size()] = Char{};
        armed_ = true;
    }
    void disarm() { armed_ = false; }
    // The path to remove, once: nothing when none is armed.
    const Char* take() { return armed_.exchange(false) ? path_ : nullptr; }

private:
    Char path_[Capacity] = {};
    std::atomic<bool> armed_{false};
};

} // namespace sec2qlm
