// Runs random-byte requests against a pretend kernel and prints the calls that reached it, one
// per line, with "-- <request>" before each request's calls:
//
//   random_calls <kernel> <request>...
//
// The kernel is made by interposing libc's getrandom, syscall, open, poll and read:
//   ok            getrandom works          nosys / eperm    getrandom fails with ENOSYS / EPERM
//   no-insecure   GRND_INSECURE is EINVAL   unseeded         as no-insecure, and GRND_NONBLOCK is EAGAIN
//   eintr         the first call is EINTR   short            each call fills at most 5 bytes
//   eio           every call fails with EIO  blocking-eagain  a call without flags fails with EAGAIN
//   nosys-no-urandom, nosys-no-random     as nosys, and opening that device fails with ENOENT
//   nosys-poll-fails, nosys-poll-eintr, nosys-poll-hup   as nosys, and poll fails / is
//                                         interrupted once / reports POLLIN|POLLHUP
//   nosys-urandom-eof, nosys-urandom-eintr  as nosys, and reading the device gives 0 bytes /
//                                         is interrupted once, then reads 3 bytes at a time
// Requests: keys (hashmap_random_keys), fill (SystemRng, 32 bytes), empty-keys, empty-fill
// (zero bytes either way). A fill prints "zero" if its bytes all came back zero.
// Exit status 0 when every request ran; 2 for an unknown argument; a panic ends it as panics do.
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/random/system_rng.hpp>
#include <lumo/std/sys/random/linux.hpp>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <unistd.h>

#include <string>

#undef linux

namespace {

std::string kernel;
int urandom_fd = -1;
int random_fd = -1;
int getrandom_calls = 0;
int poll_calls = 0;
int read_calls = 0;

bool is(const char* k) { return kernel == k; }
bool nosys_kernel() { return kernel.rfind("nosys", 0) == 0; }

void log(const char* fmt, ...) {
    char line[256];
    va_list ap;
    va_start(ap, fmt);
    int n = vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    // Unbuffered, so that the lines before a panic are kept.
    if (n > 0) (void)!::write(1, line, static_cast<size_t>(n));
}

template <class Fn>
Fn next(const char* name) {
    return reinterpret_cast<Fn>(dlsym(RTLD_NEXT, name));
}

ssize_t fake_getrandom(void* buf, size_t len, unsigned int flags) {
    log("getrandom %zu %u\n", len, flags);
    ++getrandom_calls;
    auto fail = [](int e) {
        errno = e;
        return static_cast<ssize_t>(-1);
    };
    if (nosys_kernel()) return fail(ENOSYS);
    if (is("eperm")) return fail(EPERM);
    if (is("eio")) return fail(EIO);
    if ((is("no-insecure") || is("unseeded")) && (flags & 4) != 0) return fail(EINVAL);
    if (is("unseeded") && (flags & 1) != 0) return fail(EAGAIN);
    if (is("blocking-eagain") && flags == 0) return fail(EAGAIN);
    if (is("eintr") && getrandom_calls == 1) return fail(EINTR);
    if (is("short") && len > 5) len = 5;
    static auto real = next<ssize_t (*)(void*, size_t, unsigned int)>("getrandom");
    return real(buf, len, flags);
}

int opened(const char* path, int flags) {
    log("open %s%s\n", path, (flags & O_CLOEXEC) ? " cloexec" : "");
    std::string p = path;
    if ((p == "/dev/urandom" && is("nosys-no-urandom")) || (p == "/dev/random" && is("nosys-no-random"))) {
        errno = ENOENT;
        return -1;
    }
    return -2;
}

}  // namespace

extern "C" ssize_t getrandom(void* buf, size_t len, unsigned int flags) { return fake_getrandom(buf, len, flags); }

extern "C" long syscall(long number, ...) noexcept {
    va_list ap;
    va_start(ap, number);
    long a[6];
    for (long& x : a) x = va_arg(ap, long);
    va_end(ap);
    if (number == SYS_getrandom) {
        log("syscall ");
        return fake_getrandom(reinterpret_cast<void*>(a[0]), static_cast<size_t>(a[1]), static_cast<unsigned>(a[2]));
    }
    static auto real = next<long (*)(long, ...)>("syscall");
    return real(number, a[0], a[1], a[2], a[3], a[4], a[5]);
}

static int open_common(const char* name, const char* path, int flags, mode_t mode) {
    bool device = strcmp(path, "/dev/urandom") == 0 || strcmp(path, "/dev/random") == 0;
    if (device) {
        int r = opened(path, flags);
        if (r == -1) return -1;
    }
    static auto real_open = next<int (*)(const char*, int, ...)>("open");
    static auto real_open64 = next<int (*)(const char*, int, ...)>("open64");
    int fd = (strcmp(name, "open") == 0 ? real_open : real_open64)(path, flags, mode);
    if (device && strcmp(path, "/dev/urandom") == 0) urandom_fd = fd;
    if (device && strcmp(path, "/dev/random") == 0) random_fd = fd;
    return fd;
}

extern "C" int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    return open_common("open", path, flags, mode);
}

extern "C" int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    mode_t mode = (flags & O_CREAT) ? static_cast<mode_t>(va_arg(ap, int)) : 0;
    va_end(ap);
    return open_common("open64", path, flags, mode);
}

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    bool on_random = n == 1 && fds[0].fd == random_fd && random_fd >= 0;
    if (on_random) {
        log("poll /dev/random %d %d\n", fds[0].events, timeout);
        ++poll_calls;
        if (is("nosys-poll-fails")) {
            errno = EINVAL;
            return -1;
        }
        if (is("nosys-poll-eintr") && poll_calls == 1) {
            errno = EINTR;
            return -1;
        }
    }
    static auto real = next<int (*)(struct pollfd*, nfds_t, int)>("poll");
    int r = real(fds, n, timeout);
    if (on_random && is("nosys-poll-hup") && r == 1) fds[0].revents = POLLIN | POLLHUP;
    return r;
}

extern "C" ssize_t read(int fd, void* buf, size_t len) {
    if (fd == urandom_fd && urandom_fd >= 0) {
        log("read /dev/urandom %zu\n", len);
        ++read_calls;
        if (is("nosys-urandom-eof")) return 0;
        if (is("nosys-urandom-eintr")) {
            if (read_calls == 1) {
                errno = EINTR;
                return -1;
            }
            if (len > 3) len = 3;
        }
    }
    static auto real = next<ssize_t (*)(int, void*, size_t)>("read");
    return real(fd, buf, len);
}

extern "C" int close(int fd) {
    if (fd == random_fd && random_fd >= 0) {
        log("close /dev/random\n");
        random_fd = -1;
    }
    static auto real = next<int (*)(int)>("close");
    return real(fd);
}

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    kernel = argv[1];
    const char* kernels[] = {"ok", "nosys", "eperm", "no-insecure", "unseeded", "eintr", "short", "eio",
                             "blocking-eagain", "nosys-no-urandom", "nosys-no-random", "nosys-poll-fails",
                             "nosys-poll-eintr", "nosys-poll-hup", "nosys-urandom-eof", "nosys-urandom-eintr"};
    bool known = false;
    for (const char* k : kernels) known = known || kernel == k;
    if (!known) return 2;
    for (int i = 2; i < argc; ++i) {
        std::string request = argv[i];
        log("-- %s\n", request.c_str());
        if (request == "keys") {
            (void)lumo::std::sys::random::linux::hashmap_random_keys();
        } else if (request == "fill") {
            unsigned char b[32] = {};
            lumo::std::random::SystemRng rng;
            rng.fill_bytes(lumo::core::slice::SliceMut<unsigned char>(b, sizeof b));
            bool zero = true;
            for (unsigned char c : b) zero = zero && c == 0;
            if (zero) log("zero\n");
        } else if (request == "empty-keys" || request == "empty-fill") {
            unsigned char b[1] = {0};
            lumo::std::sys::random::linux::getrandom(lumo::core::slice::SliceMut<unsigned char>(b, 0),
                                                     request == "empty-keys");
        } else {
            return 2;
        }
    }
    return 0;
}
