// Parking the current thread, sleeping and yielding.
#include <lumo/core/panicking.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/thread/current.hpp>
#include <lumo/std/thread/functions.hpp>

#include <errno.h>
#include <sched.h>
#include <time.h>

namespace lumo::inline LUMO_ABI::std::thread::functions {

namespace {

// Parking must not unwind while it holds the handle.
struct AbortOnUnwind {
    // Stays true until the park call returns normally; an exception leaves it set, and the
    // destructor then ends the process.
    bool armed = true;
    ~AbortOnUnwind() {
        if (armed) rt::fatal_error_abort<"an irrecoverable error occurred while synchronizing threads">();
    }
};

// Reached only with codes other than 0 and EINTR. clock_nanosleep returns its error number
// directly, so errno is not read.
[[noreturn, gnu::cold]] void sleep_failed(int r) {
    core::panicking::panic_fmt(core::fmt::format_args<"assertion `left == right` failed\n  left: {}\n right: {}">(r, EINTR),
                               LUMO_HERE);
}

}  // namespace

void park() {
    AbortOnUnwind guard;
    current(LUMO_HERE).park();
    guard.armed = false;
}

void park_timeout(core::time::Duration d) {
    AbortOnUnwind guard;
    current(LUMO_HERE).park_timeout(d);
    guard.armed = false;
}

// 1500 ms splits into 1 s and 500000000 ns. The remainder is at most 999, so the product fits a
// u32 and stays below one second.
void park_timeout_ms(u32 ms) { park_timeout(core::time::Duration::new_(ms / 1000, (ms % 1000) * 1000000)); }

void sleep(core::time::Duration d) {
    u64 secs = d.as_secs();
    long nsecs = static_cast<long>(d.subsec_nanos());
    // 2^63 - 1, the largest second count a signed 64-bit time_t holds.
    constexpr u64 MAX_SECS = static_cast<u64>(~u64{0} >> 1);
    // Seconds beyond what one request holds are slept in further requests.
    while (secs > 0 || nsecs > 0) {
        struct timespec req;
        struct timespec rem = {0, 0};
        u64 now = secs < MAX_SECS ? secs : MAX_SECS;
        req.tv_sec = static_cast<time_t>(now);
        req.tv_nsec = nsecs;
        secs -= now;
        int r = clock_nanosleep(CLOCK_MONOTONIC, 0, &req, &rem);
        if (r == 0) {
            nsecs = 0;
        } else if (r == EINTR) {
            // secs no longer includes this request, so adding the remainder gives the whole time
            // left: 10 s interrupted after 4 s leaves 0 + 6.
            secs += static_cast<u64>(rem.tv_sec);
            nsecs = rem.tv_nsec;
        } else {
            sleep_failed(r);
        }
    }
}

void sleep_ms(u32 ms) { sleep(core::time::Duration::new_(ms / 1000, (ms % 1000) * 1000000)); }

void sleep_until(time::Instant deadline) {
    const sys::pal::unix::time::Timespec& t = deadline.as_timespec();
    // A time before the clock's zero has already passed. The kernel would refuse negative seconds
    // with EINVAL, and the loop below would panic.
    if (t.tv_sec() < 0) return;
    struct timespec ts;
    ts.tv_sec = static_cast<time_t>(t.tv_sec());
    ts.tv_nsec = static_cast<long>(t.tv_nsec());
    for (;;) {
        // The deadline is absolute, so a retry after a signal reuses ts unchanged and needs no
        // remainder.
        int r = clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &ts, nullptr);
        if (r == 0) return;
        if (r != EINTR)
            core::panicking::panic(Str("timespec is in range,\n                         clockid is valid and kernel should support it"),
                                   LUMO_HERE);
    }
}

void yield_now() { (void)sched_yield(); }

}  // namespace lumo::std::thread::functions
