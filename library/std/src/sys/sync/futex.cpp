#include <std/src/sys/sync/futex.hpp>

#include <std/src/sys/pal/unix/time.hpp>

#include <errno.h>
#include <linux/futex.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::sync::futex {

using core::sync::atomic::Ordering;

bool futex_wait(const Futex& word, u32 expected, core::option::Option<core::time::Duration> timeout) {
    // An absolute deadline, so that an interrupted wait resumes with the time that is left. A
    // deadline that overflows means waiting without one.
    struct timespec deadline;
    const struct timespec* deadline_ptr = nullptr;
    if (timeout.is_some()) {
        core::option::Option<pal::unix::time::Timespec> at =
            pal::unix::time::read_clock(CLOCK_MONOTONIC).checked_add_duration(*timeout);
        if (at.is_some()) {
            deadline.tv_sec = at->tv_sec();
            deadline.tv_nsec = at->tv_nsec();
            deadline_ptr = &deadline;
        }
    }
    for (;;) {
        if (word.load(Ordering::Relaxed) != expected) return true;
        long r = ::syscall(SYS_futex, word.as_ptr(), FUTEX_WAIT_BITSET | FUTEX_PRIVATE_FLAG, expected,
                           deadline_ptr, nullptr, static_cast<u32>(FUTEX_BITSET_MATCH_ANY));
        if (r >= 0) return true;
        int e = errno;
        if (e == EINTR) continue;
        // EAGAIN (the value changed before the kernel looked) and anything else count as woken.
        return e != ETIMEDOUT;
    }
}

bool futex_wake(const Futex& word) {
    return ::syscall(SYS_futex, word.as_ptr(), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 1) > 0;
}

void futex_wake_all(const Futex& word) {
    ::syscall(SYS_futex, word.as_ptr(), FUTEX_WAKE | FUTEX_PRIVATE_FLAG, 0x7FFFFFFF);
}

}  // namespace lumo::std::sys::sync::futex
