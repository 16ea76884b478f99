// A program entered through the runtime, one scenario per run (the scenario is argv[1]):
//
//   startup_probe fds                 descriptors 0 to 2 as main sees them, written to descriptor 3
//   startup_probe sigpipe MODE        SIGPIPE in main and in children spawned both ways
//   startup_probe disposition         (no runtime) this process's SIGPIPE action: ign or dfl
//   startup_probe identity A B ...    the main thread's name and id, the saved arguments
//   startup_probe return N            main returns N
//   startup_probe panic               main prints "before" without a newline, then panics
//   startup_probe payload-drop-panics main unwinds with a payload whose destructor panics
//   startup_probe late-print [early]  an exit handler prints without a newline and _exits at once
//   startup_probe segv-handler [own]  the SIGSEGV and SIGBUS actions main finds
//   startup_probe overflow            main recurses without end (its process id goes to stdout first)
//   startup_probe exit N              main prints "partial" without a newline, then exit(N)
//   startup_probe exit-reentrant      an exit handler calls exit during exit on the same thread
//   startup_probe return-reentrant    an exit handler calls exit after main returned
//   startup_probe exit-race           a second thread calls exit while the first one exits
//
// PROBE_POLL=einval|efault makes poll() fail with that error, PROBE_OPEN=fail makes opening
// /dev/null fail, PROBE_SIGNAL=fail makes signal() fail (each only for the library's start-up,
// which is their only caller in those runs).
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/env/args.hpp>
#include <lumo/std/io/print.hpp>
#include <lumo/std/panic/panic_hook.hpp>
#include <lumo/std/process/command.hpp>
#include <lumo/std/process/exit.hpp>
#include <lumo/std/rt/lang_start.hpp>
#include <lumo/std/thread/builder.hpp>
#include <lumo/std/thread/current.hpp>

#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "support/overflow.hpp"

using lumo::i32;
using lumo::u8;
using lumo::Str;
namespace io = lumo::std::io;
namespace rt = lumo::std::rt;

extern "C" int poll(struct pollfd* fds, nfds_t n, int timeout) {
    const char* how = getenv("PROBE_POLL");
    if (how != nullptr && strcmp(how, "einval") == 0) {
        errno = EINVAL;
        return -1;
    }
    if (how != nullptr && strcmp(how, "efault") == 0) {
        errno = EFAULT;
        return -1;
    }
    return static_cast<int>(syscall(SYS_poll, fds, n, timeout));
}

extern "C" int open(const char* path, int flags, ...) {
    mode_t mode = 0;
    if ((flags & O_CREAT) != 0 || (flags & O_TMPFILE) == O_TMPFILE) {
        va_list ap;
        va_start(ap, flags);
        mode = static_cast<mode_t>(va_arg(ap, int));
        va_end(ap);
    }
    const char* how = getenv("PROBE_OPEN");
    if (how != nullptr && strcmp(path, "/dev/null") == 0) {
        errno = EACCES;
        return -1;
    }
    return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags, mode));
}

extern "C" sighandler_t signal(int sig, sighandler_t handler) {
    if (getenv("PROBE_SIGNAL") != nullptr) {
        errno = EINVAL;
        return SIG_ERR;
    }
    using Signal = sighandler_t (*)(int, sighandler_t);
    static Signal next = reinterpret_cast<Signal>(dlsym(RTLD_NEXT, "signal"));
    return next(sig, handler);
}

namespace {

int ARGC = 0;
char** ARGV = nullptr;

void put(int fd, const std::string& s) { (void)!write(fd, s.data(), s.size()); }

Str text(const std::string& s) {
    return Str::from_utf8_unchecked(lumo::core::slice::Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size()));
}

const char* disposition(int sig) {
    struct sigaction a = {};
    sigaction(sig, nullptr, &a);
    return a.sa_handler == SIG_IGN ? "ign" : a.sa_handler == SIG_DFL ? "dfl" : "other";
}

// One line per standard descriptor: "N null rw" for /dev/null opened for reading and writing
// (plus "cloexec" when it would not survive exec), "N other" for anything else. Then which of
// them share one open file: O_APPEND is set through the first /dev/null descriptor and read
// back through each ("shared N..." lists those that see it).
void fds() {
    struct stat null_st;
    stat("/dev/null", &null_st);
    std::string out;
    int first = -1;
    for (int fd = 0; fd < 3; ++fd) {
        struct stat st;
        if (fstat(fd, &st) != 0) {
            out += std::to_string(fd) + " closed\n";
            continue;
        }
        bool null = S_ISCHR(st.st_mode) && st.st_rdev == null_st.st_rdev;
        if (!null) {
            out += std::to_string(fd) + " other\n";
            continue;
        }
        if (first == -1) first = fd;
        int fl = fcntl(fd, F_GETFL);
        int fdfl = fcntl(fd, F_GETFD);
        out += std::to_string(fd) + " null" + ((fl & O_ACCMODE) == O_RDWR ? " rw" : " not-rw") +
               ((fdfl & FD_CLOEXEC) != 0 ? " cloexec" : "") + "\n";
    }
    if (first != -1) {
        fcntl(first, F_SETFL, fcntl(first, F_GETFL) | O_APPEND);
        out += "shared";
        for (int fd = 0; fd < 3; ++fd) {
            int fl = fcntl(fd, F_GETFL);
            if (fl != -1 && (fl & O_APPEND) != 0) out += " " + std::to_string(fd);
        }
        out += "\n";
    }
    put(3, out);
}

// What a child spawned by Command finds: through posix_spawn, and through fork and exec
// (forced by a pre_exec step).
std::string child_disposition(bool fork_way) {
    lumo::std::process::Command c(ARGV[0]);
    c.arg("disposition");
    if (fork_way) c.pre_exec([]() -> lumo::core::io::Result<void> { return lumo::core::result::Ok(); });
    auto out = c.output();
    if (out.is_err()) return "spawn-failed";
    const auto& bytes = out.value_unchecked().stdout;
    return std::string(reinterpret_cast<const char*>(bytes.as_slice().data()), bytes.len());
}

void sigpipe() {
    std::string spawned = child_disposition(false), forked = child_disposition(true);
    io::println<"main={} spawn={} fork={}">(text(disposition(SIGPIPE)), text(spawned), text(forked));
}

void identity() {
    lumo::std::thread::Thread t = lumo::std::thread::current();
    auto main = lumo::std::thread::main_thread::get();
    io::println<"name={} main-id={}">(t.name().unwrap_or(Str("<none>")),
                                      Str(main.is_some() && *main == t.id() ? "current" : "other"));
    for (auto a : lumo::std::env::args()) io::println<"arg={}">(a.as_str());
}

const char* action(int sig) {
    struct sigaction a = {};
    sigaction(sig, nullptr, &a);
    if (a.sa_handler == SIG_DFL) return "default";
    if ((a.sa_flags & SA_SIGINFO) != 0 && (a.sa_flags & SA_ONSTACK) != 0) return "library";
    return "own";
}

void own_segv(int) { _exit(42); }

// A payload whose destructor panics.
struct PanickyPayload {
    ~PanickyPayload() noexcept(false) { lumo::std::panicking::begin_panic("payload destructor"); }
};

// exit-race: the main thread claims exit first; its exit handler then lets the other thread
// call exit and waits until that call has had time to come back (it must not).
std::atomic<bool> go{false};
std::atomic<bool> other_calling{false};

void late_handler() {
    io::print<"late">();
    _exit(0);
}
void exit_again() { lumo::std::process::exit(9); }
void let_the_other_exit() {
    go.store(true);
    while (!other_calling.load()) usleep(1000);
    usleep(50000);
    put(1, "handler done\n");
}

int run() {
    std::string s = ARGV[1];
    if (s == "fds") fds();
    else if (s == "sigpipe") sigpipe();
    else if (s == "identity") identity();
    else if (s == "return") return atoi(ARGV[2]);
    else if (s == "panic") {
        io::print<"before">();
        lumo::std::panicking::begin_panic("main went wrong");
    } else if (s == "payload-drop-panics") {
        lumo::std::panic::resume_unwind(lumo::alloc::boxed::BoxAny::new_<PanickyPayload>());
    } else if (s == "late-print") {
        if (ARGC > 2) io::print<"early ">();
        atexit(&late_handler);
    } else if (s == "segv-handler") {
        io::println<"segv={} bus={}">(text(action(SIGSEGV)), text(action(SIGBUS)));
    } else if (s == "overflow") {
        put(1, std::to_string(getpid()) + "\n");
        return lumo_test::overflow_stack(0);
    } else if (s == "exit") {
        io::print<"partial">();
        lumo::std::process::exit(atoi(ARGV[2]));
    } else if (s == "exit-reentrant") {
        atexit(&exit_again);
        lumo::std::process::exit(7);
    } else if (s == "return-reentrant") {
        atexit(&exit_again);
    } else if (s == "exit-race") {
        atexit(&let_the_other_exit);
        auto other = lumo::std::thread::Builder().spawn([] {
            while (!go.load()) usleep(1000);
            other_calling.store(true);
            lumo::std::process::exit(5);
        });
        (void)other;
        lumo::std::process::exit(3);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    ARGC = argc;
    ARGV = argv;
    if (argc < 2) return 2;
    std::string s = argv[1];
    if (s == "disposition") {
        printf("%s", disposition(SIGPIPE));
        return 0;
    }
    if (s == "segv-handler" && argc > 2) {
        struct sigaction a = {};
        a.sa_handler = &own_segv;
        sigemptyset(&a.sa_mask);
        sigaction(SIGSEGV, &a, nullptr);
    }
    u8 mode = rt::sigpipe::DEFAULT;
    if (s == "sigpipe") mode = static_cast<u8>(atoi(argv[2]));
    return rt::lang_start(run, argc, argv, mode);
}
