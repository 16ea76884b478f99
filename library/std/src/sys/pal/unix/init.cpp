// Standard descriptors and SIGPIPE, set up by start-up.
#include <lumo/core/panicking.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/rt/lang_start.hpp>
#include <std/src/sys/pal/unix/abort.hpp>
#include <std/src/sys/pal/unix/init.hpp>

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix {

namespace {

// Written once by start-up, before the program has other threads; read when spawning.
constinit core::sync::atomic::AtomicBool SIGPIPE_EXPLICITLY_SET{false};

// Reopens a closed standard descriptor: the lowest free number is the closed one, so a
// duplicate of the /dev/null opened for an earlier one lands there, and so does the open.
// `replacement` is -1 until this start-up opened /dev/null.
void reopen(int& replacement) {
    if (replacement != -1 && ::dup(replacement) != -1) return;
    // No O_CLOEXEC: these are the standard descriptors, which children inherit.
    int fd = ::open("/dev/null", O_RDWR, 0);
    if (fd == -1) abort_internal();
    replacement = fd;
}

}  // namespace

void sanitize_standard_fds() {
    int replacement = -1;
    struct pollfd fds[3] = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
    for (;;) {
        if (::poll(fds, 3, 0) != -1) {
            for (const struct pollfd& p : fds) {
                if ((p.revents & POLLNVAL) != 0) reopen(replacement);
            }
            return;
        }
        int e = errno;
        if (e == EINTR) continue;
        // poll() may be unusable here (a sandbox, too few resources): ask each descriptor.
        if (e == EINVAL || e == EAGAIN || e == ENOMEM) {
            for (int fd = 0; fd < 3; ++fd) {
                if (::fcntl(fd, F_GETFD) == -1 && errno == EBADF) reopen(replacement);
            }
            return;
        }
        abort_internal();
    }
}

void reset_sigpipe(u8 mode) {
    sighandler_t handler = SIG_IGN;
    bool set = true;
    switch (mode) {
    case rt::sigpipe::DEFAULT:
        set = false;
        break;
    case rt::sigpipe::INHERIT:  // signal() is not called
        break;
    case rt::sigpipe::IGNORE:
        break;
    case rt::sigpipe::RESET:
        handler = SIG_DFL;
        break;
    default:
        core::panicking::panic(Str("internal error: entered unreachable code"), LUMO_HERE);
    }
    if (mode != rt::sigpipe::INHERIT && ::signal(SIGPIPE, handler) == SIG_ERR)
        rt::fatal_error_abort<"assertion failed: signal(libc::SIGPIPE, handler) != libc::SIG_ERR">();
    SIGPIPE_EXPLICITLY_SET.store(set, core::sync::atomic::Ordering::Relaxed);
}

bool sigpipe_explicitly_set() { return SIGPIPE_EXPLICITLY_SET.load(core::sync::atomic::Ordering::Relaxed); }

}  // namespace lumo::std::sys::pal::unix
