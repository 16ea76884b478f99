// Reads a clock through the library with clock_gettime interposed, to show what one reading
// asks of the C library and what a failing or odd clock does:
//
//   clock_probe count                  prints "monotonic calls=N clock=C realtime calls=N clock=C"
//   clock_probe fail ERRNO instant|system   clock_gettime fails with ERRNO
//   clock_probe nsec VALUE instant|system   the reading's tv_nsec is VALUE; prints its Debug
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/io/print.hpp>
#include <lumo/std/time/instant.hpp>
#include <lumo/std/time/system_time.hpp>

#include <dlfcn.h>
#include <errno.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

namespace {
enum class Mode { Real, Fail, Nsec };
Mode mode = Mode::Real;
int fail_errno = 0;
long forced_nsec = 0;
int calls = 0;
clockid_t last_clock = -1;

using ClockGettime = int (*)(clockid_t, struct timespec*);
}  // namespace

extern "C" int clock_gettime(clockid_t clock, struct timespec* ts) noexcept {
    ++calls;
    last_clock = clock;
    if (mode == Mode::Fail) {
        errno = fail_errno;
        return -1;
    }
    static ClockGettime real = reinterpret_cast<ClockGettime>(dlsym(RTLD_NEXT, "clock_gettime"));
    int r = real(clock, ts);
    if (mode == Mode::Nsec) ts->tv_nsec = forced_nsec;
    return r;
}

int main(int argc, char** argv) {
    using lumo::std::time::Instant;
    using lumo::std::time::SystemTime;
    if (argc == 2 && strcmp(argv[1], "count") == 0) {
        calls = 0;
        (void)Instant::now();
        printf("monotonic calls=%d clock=%d ", calls, static_cast<int>(last_clock));
        calls = 0;
        (void)SystemTime::now();
        printf("realtime calls=%d clock=%d\n", calls, static_cast<int>(last_clock));
        return 0;
    }
    if (argc == 4 && (strcmp(argv[1], "fail") == 0 || strcmp(argv[1], "nsec") == 0)) {
        if (argv[1][0] == 'f') {
            mode = Mode::Fail;
            fail_errno = atoi(argv[2]);
        } else {
            mode = Mode::Nsec;
            forced_nsec = atol(argv[2]);
        }
        if (strcmp(argv[3], "instant") == 0) lumo::std::io::println<"{:?}">(Instant::now());
        else lumo::std::io::println<"{:?}">(SystemTime::now());
        return 0;
    }
    fprintf(stderr, "usage: clock_probe count | fail ERRNO instant|system | nsec VALUE instant|system\n");
    return 2;
}
