// Runs one descriptor operation of the library with fcntl, ioctl, readv, writev and pipe2
// interposed, and prints the calls it made, one per line:
//
//   fd_calls cloexec-set | cloexec-unset | dup | readv | writev | pipe | nonblocking
//   fd_calls fatal-literal | fatal-formatted
//
// Exit status 0 when the operation itself succeeded. The fatal scenarios abort; their `write`
// calls (descriptor and length) are printed as they happen, straight to descriptor 1, and so is
// "allocation" for each call of libc's allocator meanwhile (not under a sanitizer that owns
// malloc): a fatal error may be raised where the heap cannot be used.
#include <lumo/std/io/pipe.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/os/fd/owned.hpp>
#include <lumo/std/sys/fd/unix.hpp>

#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/uio.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "support/sanitizer.hpp"

namespace {
// Calls are recorded only around the operation.
bool logging = false;
// Allocations are reported only in the fatal scenarios, whose logging does not allocate.
bool watch_heap = false;
// Filled by the interposers in call order and printed by main once the operation is over. Adding a
// line allocates, so the fatal scenarios print theirs directly and leave this list alone.
std::vector<std::string> calls;

template <class F>
F real(const char* name) {
    // RTLD_NEXT searches the objects after this program, so an interposer gets libc's function and
    // not itself, which would recurse forever. Callers keep the result in a function-local static,
    // so the lookup runs once per wrapper.
    return reinterpret_cast<F>(dlsym(RTLD_NEXT, name));
}

const char* fcntl_cmd(int cmd) {
    switch (cmd) {
        case F_GETFD: return "F_GETFD";
        case F_SETFD: return "F_SETFD";
        case F_GETFL: return "F_GETFL";
        case F_SETFL: return "F_SETFL";
        case F_DUPFD: return "F_DUPFD";
        case F_DUPFD_CLOEXEC: return "F_DUPFD_CLOEXEC";
        default: return "other";
    }
}

int log_fcntl(const char* name, int fd, int cmd, long arg) {
    using Fn = int (*)(int, int, ...);
    static Fn next = real<Fn>(name);
    if (logging) {
        // These two commands take no argument, so the value handed in means nothing and is left
        // out: F_GETFD gives "fcntl F_GETFD", while F_SETFD with 1 gives "fcntl F_SETFD 1". Both
        // entry points are recorded as "fcntl", whichever was called.
        bool with_arg = cmd != F_GETFD && cmd != F_GETFL;
        calls.push_back(std::string("fcntl ") + fcntl_cmd(cmd) + (with_arg ? " " + std::to_string(arg) : ""));
    }
    return next(fd, cmd, arg);
}
}  // namespace

extern "C" {
int fcntl(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    return log_fcntl("fcntl", fd, cmd, arg);
}
int fcntl64(int fd, int cmd, ...) {
    va_list ap;
    va_start(ap, cmd);
    long arg = va_arg(ap, long);
    va_end(ap);
    return log_fcntl("fcntl64", fd, cmd, arg);
}
int ioctl(int fd, unsigned long request, ...) noexcept {
    using Fn = int (*)(int, unsigned long, ...);
    static Fn next = real<Fn>("ioctl");
    va_list ap;
    va_start(ap, request);
    void* arg = va_arg(ap, void*);
    va_end(ap);
    if (logging) {
        std::string what = request == FIONBIO ? "FIONBIO" : std::to_string(request);
        // Reads the argument as a pointer to int, as FIONBIO passes it. A logged request with
        // another kind of argument would need its own case here.
        calls.push_back("ioctl " + what + " " + std::to_string(*static_cast<int*>(arg)));
    }
    return next(fd, request, arg);
}
ssize_t readv(int fd, const struct iovec* iov, int count) {
    using Fn = ssize_t (*)(int, const struct iovec*, int);
    static Fn next = real<Fn>("readv");
    // The call comes before the record because the line includes its result; a failure shows as
    // "-> -1".
    ssize_t r = next(fd, iov, count);
    if (logging) calls.push_back("readv " + std::to_string(count) + " -> " + std::to_string(r));
    return r;
}
ssize_t writev(int fd, const struct iovec* iov, int count) {
    using Fn = ssize_t (*)(int, const struct iovec*, int);
    static Fn next = real<Fn>("writev");
    ssize_t r = next(fd, iov, count);
    if (logging) calls.push_back("writev " + std::to_string(count) + " -> " + std::to_string(r));
    return r;
}
ssize_t write(int fd, const void* buf, size_t n) {
    using Fn = ssize_t (*)(int, const void*, size_t);
    static Fn next = real<Fn>("write");
    ssize_t r = next(fd, buf, n);
    // Only standard error is reported, so the report on descriptor 1 and the "allocation" lines
    // are not reported in turn.
    if (logging && fd == 2) {
        // On the stack: the line must not allocate itself.
        char line[48];
        // At most 30 bytes: 8 for "write 2 ", 20 digits for a 64-bit length, the newline and the
        // terminator.
        int len = snprintf(line, sizeof line, "write %d %zu\n", fd, n);
        (void)next(1, line, static_cast<size_t>(len));
    }
    return r;
}
#ifndef LUMO_TEST_SANITIZED_MALLOC
// glibc's own entry points, declared by name: a dlsym lookup inside malloc could itself allocate
// and recurse.
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
static void note_allocation() {
    // Writes a fixed 11-byte literal, since formatting or buffering here could allocate and come
    // back to this function.
    if (watch_heap) (void)write(1, "allocation\n", 11);
}
void* malloc(size_t n) {
    note_allocation();
    return __libc_malloc(n);
}
void* calloc(size_t a, size_t b) {
    note_allocation();
    return __libc_calloc(a, b);
}
void* realloc(void* p, size_t n) {
    note_allocation();
    return __libc_realloc(p, n);
}
#endif
int pipe2(int fds[2], int flags) noexcept {
    using Fn = int (*)(int*, int);
    static Fn next = real<Fn>("pipe2");
    if (logging) calls.push_back(std::string("pipe2 ") + (flags == O_CLOEXEC ? "O_CLOEXEC" : std::to_string(flags)));
    return next(fds, flags);
}
}

namespace {
using lumo::u8;
using lumo::std::sys::fd::unix::FileDesc;
namespace slice = lumo::core::slice;

// Keeps the setup and the printing around an operation out of the record. What `op` returns
// becomes the exit status.
template <class F>
bool logged(F&& op) {
    logging = true;
    bool ok = op();
    logging = false;
    return ok;
}
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) return 2;
    std::string what = argv[1];
    bool ok = false;
    if (what == "cloexec-set" || what == "cloexec-unset") {
        // The scenario's name gives the state the descriptor starts in; both scenarios then make
        // the same set_cloexec call.
        int fd = open("/dev/null", O_RDONLY | (what == "cloexec-set" ? O_CLOEXEC : 0));
        FileDesc d = FileDesc::from_raw_fd(fd);
        ok = logged([&] { return d.set_cloexec().is_ok(); });
    } else if (what == "dup") {
        ok = logged([] { return lumo::std::os::fd::BorrowedFd::borrow_raw(0).try_clone_to_owned().is_ok(); });
    } else if (what == "readv" || what == "writev") {
        int fds[2];
        if (pipe(fds) != 0) return 3;
        FileDesc r = FileDesc::from_raw_fd(fds[0]);
        FileDesc w = FileDesc::from_raw_fd(fds[1]);
        // One slice per byte makes 2000 slices, more than the 1024 that Linux accepts in one call,
        // so the recorded count shows what the library passes on. The slices point into `bytes`,
        // which must not be resized after this.
        std::vector<u8> bytes(2000, 'v');
        std::vector<lumo::core::io::IoSlice> out;
        std::vector<lumo::core::io::IoSliceMut> in;
        for (u8& b : bytes) {
            out.emplace_back(slice::Slice<u8>(&b, 1));
            in.emplace_back(slice::SliceMut<u8>(&b, 1));
        }
        if (what == "readv") {
            // Fills the pipe before logging starts, so the read finds data and does not block.
            // 2000 bytes fit in a pipe's default capacity.
            if (write(fds[1], bytes.data(), bytes.size()) != 2000) return 3;
            ok = logged([&] { return r.read_vectored(slice::Slice<lumo::core::io::IoSliceMut>(in.data(), in.size())).is_ok(); });
        } else {
            ok = logged([&] { return w.write_vectored(slice::Slice<lumo::core::io::IoSlice>(out.data(), out.size())).is_ok(); });
        }
    } else if (what == "pipe") {
        ok = logged([] { return lumo::std::io::pipe().is_ok(); });
    } else if (what == "nonblocking") {
        int fd = open("/dev/null", O_RDONLY | O_CLOEXEC);
        FileDesc d = FileDesc::from_raw_fd(fd);
        // If switching on fails, switching off is not tried and its calls are missing from the
        // output.
        ok = logged([&] { return d.set_nonblocking(true).is_ok() && d.set_nonblocking(false).is_ok(); });
    } else if (what == "fatal-literal") {
        (void)write(1, "", 0);  // resolves the real write before logging starts
        // Set directly and not through logged(), because the next call does not return. The write
        // above must come first: its dlsym lookup might allocate, which would be reported as the
        // library's doing.
        logging = watch_heap = true;
        lumo::std::rt::fatal_error_abort<"out of TLS keys">();
    } else if (what == "fatal-formatted") {
        (void)write(1, "", 0);
        logging = watch_heap = true;
        // Unlike the literal case, this message has an argument to format, so the output also
        // shows whether formatting touches the heap.
        lumo::std::rt::fatal_error_abort<"failed to initiate panic, error {}">(7);
    } else {
        return 2;
    }
    // Printed even when the operation failed, so a status of 1 still comes with the calls that led
    // to it.
    for (const std::string& c : calls) printf("%s\n", c.c_str());
    return ok ? 0 : 1;
}
