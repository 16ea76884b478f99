// Stack overflow detection: the per-thread alternate signal stacks, the process-wide record of
// each thread's guard range, and the fault handler that reads it.
#include <lumo/alloc/collections/btree/map.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/sync/poison/mutex.hpp>
#include <lumo/std/sys/pal/unix/stack_overflow.hpp>
#include <lumo/std/thread/current.hpp>
#include <std/src/sys/pal/unix/stack_overflow.hpp>
#include <std/src/sys/stdio/unix.hpp>
#include <std/src/thread/inner.hpp>

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/auxv.h>
#include <sys/mman.h>
#include <unistd.h>

#ifndef AT_MINSIGSTKSZ
#define AT_MINSIGSTKSZ 51
#endif

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::stack_overflow {

using core::sync::atomic::Ordering;

namespace {

[[noreturn, gnu::cold]] void assert_failed(int left, int right, const core::panic::Location& loc) {
    core::panicking::panic_fmt(core::fmt::format_args<"assertion `left == right` failed\n  left: {}\n right: {}">(left, right),
                               loc);
}

// The page size start-up cached; 0 before.
constinit usize PAGE = 0;
// Set once start-up installed the fault handler for at least one signal; while clear no thread
// gets an alternate stack or a record.
constinit core::sync::atomic::AtomicBool ALTSTACK_IN_USE{false};
// The main thread's alternate stack, which lives until the process ends.
constinit void* MAIN_ALTSTACK = nullptr;

// The address of the calling thread's errno: a per-thread token that is always there, even in
// a signal handler.
usize current_token() { return reinterpret_cast<usize>(&errno); }

// S: the signal stack's usable size (the kernel's minimum for a signal frame, at least 8 KiB).
usize sigstack_size() {
    usize min = static_cast<usize>(getauxval(AT_MINSIGSTKSZ));
    return min > 8192 ? min : 8192;
}

}  // namespace

namespace thread_info {
namespace {

struct ThreadInfo {
    core::option::Option<::lumo::alloc::string::String> name;
    usize guard_start;
    usize guard_end;
    u64 tid;
};
using Map = ::lumo::alloc::collections::btree::BTreeMap<usize, ThreadInfo>;

// The map is never destroyed: the fault handler may read it while the process exits.
union MapSlot {
    Map records;
    constexpr MapSlot() : records() {}
    ~MapSlot() {}
};
constinit MapSlot INFO;
// Serialises the threads that change the map; poisoning is ignored (no holder leaves the map
// half-changed).
constinit const ::lumo::std::sync::poison::Mutex<u8> WRITERS{0};
// 0 when free, otherwise the token of the thread inside the map. Writers take it after
// WRITERS; the fault handler takes only this word, so it never waits on a sleeping lock.
constinit core::sync::atomic::AtomicUsize LOCK{0};

::lumo::std::sync::poison::MutexGuard<u8> lock_writers() {
    auto r = WRITERS.lock();
    if (r.is_ok()) return static_cast<::lumo::std::sync::poison::MutexGuard<u8>&&>(r.value_unchecked());
    return static_cast<::lumo::std::sync::poison::PoisonError<::lumo::std::sync::poison::MutexGuard<u8>>&&>(r.error_unchecked())
        .into_inner();
}

// Takes LOCK for a writer that holds WRITERS: the only other holder can be a thread in the
// fault handler, which either aborts or returns into a fault that kills the process.
void take_lock_word(usize token) {
    for (;;) {
        usize expected = 0;
        if (LOCK.compare_exchange(expected, token, Ordering::Acquire, Ordering::Relaxed)) return;
        if (expected == token)
            core::panicking::panic(Str("internal error: entered unreachable code: the thread info setup logic isn't recursive"),
                                   LUMO_HERE);
        pause();
    }
}

// The name to record: the handle's (or "main"); no handle is made here.
core::option::Option<::lumo::alloc::string::String> current_name() {
    using namespace std::thread::current_;
    usize slot = CURRENT;
    if (slot > DESTROYED) {
        std::thread::Thread t = std::thread::Thread::clone_from_raw(reinterpret_cast<const void*>(slot));
        core::option::Option<core::str::Str> n = t.name();
        if (n.is_some()) return ::lumo::alloc::string::String::from(*n);
        return core::option::None;
    }
    core::option::Option<std::thread::ThreadId> main = std::thread::main_thread::get();
    if (main.is_some() && id::ID != 0 && id::ID == main->as_u64()) return ::lumo::alloc::string::String::from(Str("main"));
    return core::option::None;
}

}  // namespace

void set_current_info(usize start, usize end) {
    u64 tid = std::thread::thread::gettid();
    core::option::Option<::lumo::alloc::string::String> name = current_name();
    usize token = current_token();
    auto guard = lock_writers();
    take_lock_word(token);
    core::option::Option<ThreadInfo> old =
        INFO.records.insert(token, ThreadInfo{static_cast<core::option::Option<::lumo::alloc::string::String>&&>(name), start, end, tid});
    LOCK.store(0, Ordering::Release);
    (void)guard;
    // `old` (and its name) goes after the word is free.
}

namespace {

void remove_current_info() {
    usize token = current_token();
    auto guard = lock_writers();
    take_lock_word(token);
    core::option::Option<ThreadInfo> old = INFO.records.remove(token);
    LOCK.store(0, Ordering::Release);
    (void)guard;
}

}  // namespace

// fault(): the fault handler's reading of the map for a fault at `addr`; returns only when
// the fault is not this thread's overflow.
void fault(usize addr) {
    usize token = current_token();
    bool taken = false;
    for (u32 i = 0; i < 10000000; ++i) {
        usize expected = 0;
        if (LOCK.compare_exchange(expected, token, Ordering::Acquire, Ordering::Relaxed)) {
            taken = true;
            break;
        }
        if (expected == token) rt::fatal_error_abort<"a thread received SIGSEGV while modifying its stack overflow information">();
        __builtin_ia32_pause();
    }
    stdio::unix::Stderr err;
    if (!taken) {
        (void)err.write_fmt(core::fmt::format_args<"deadlock in SIGSEGV handler">());
        return;
    }
    core::option::Option<const ThreadInfo&> info = INFO.records.get(token);
    if (info.is_some() && info->guard_start <= addr && addr < info->guard_end) {
        // The word stays taken: no writer may change the map under the report.
        core::str::Str name = info->name.is_some() ? info->name->as_str() : Str("<unknown>");
        (void)err.write_fmt(core::fmt::format_args<"\nthread '{}' ({}) has overflowed its stack\n">(name, info->tid));
        rt::fatal_error_abort<"stack overflow">();
    }
    LOCK.store(0, Ordering::Release);
}

}  // namespace thread_info

namespace imp {

// signal_handler(): runs on the thread's alternate stack. An overflow is reported and aborts;
// any other fault gets the default action back, so the faulting instruction runs again and the
// signal ends the process as it would have without the library.
void signal_handler(int signum, siginfo_t* info, void*) {
    usize addr = reinterpret_cast<usize>(info->si_addr);
    if (addr != 0) thread_info::fault(addr);
    struct sigaction action = {};
    (void)sigaction(signum, &action, nullptr);
}

Handler make_handler(bool main_thread) {
    if (!ALTSTACK_IN_USE.load(Ordering::Relaxed)) return Handler(nullptr);
    if (!main_thread) {
        pthread_attr_t attr;
        if (pthread_getattr_np(pthread_self(), &attr) == 0) {
            usize guard = 0;
            int r = pthread_attr_getguardsize(&attr, &guard);
            if (r != 0) assert_failed(r, 0, LUMO_HERE);
            if (guard == 0) core::panicking::panic(Str("there is no guard page"), LUMO_HERE);
            void* addr = nullptr;
            usize size = 0;
            r = pthread_attr_getstack(&attr, &addr, &size);
            if (r != 0) assert_failed(r, 0, LUMO_HERE);
            r = pthread_attr_destroy(&attr);
            if (r != 0) assert_failed(r, 0, LUMO_HERE);
            // The C library may count the guard inside the reported stack or below it: cover
            // one guard size on either side of the reported start.
            usize a = reinterpret_cast<usize>(addr);
            thread_info::set_current_info(a - guard, a + guard);
        }
    }
    stack_t current = {};
    (void)sigaltstack(nullptr, &current);
    // A stack of someone else's (a sanitizer's, the program's) stays in place.
    if ((current.ss_flags & SS_DISABLE) == 0) return Handler(nullptr);

    usize page = PAGE;
    usize size = sigstack_size();
    void* map = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (map == MAP_FAILED)
        core::panicking::panic_fmt(core::fmt::format_args<"failed to allocate an alternative stack: {}">(io::from_errno()), LUMO_HERE);
    if (mprotect(map, page, PROT_NONE) != 0)
        core::panicking::panic_fmt(core::fmt::format_args<"failed to set up alternative stack guard page: {}">(io::from_errno()),
                                   LUMO_HERE);
    void* data = static_cast<u8*>(map) + page;
    stack_t stack = {};
    stack.ss_sp = data;
    stack.ss_size = size;
    stack.ss_flags = 0;
    (void)sigaltstack(&stack, nullptr);
    return Handler(data);
}

}  // namespace imp

Handler::~Handler() {
    if (!live_) return;
    if (data_ != nullptr) {
        usize size = sigstack_size();
        stack_t stack = {};
        stack.ss_flags = SS_DISABLE;
        // Some kernels check the size even when disabling.
        stack.ss_size = size;
        (void)sigaltstack(&stack, nullptr);
        (void)munmap(static_cast<u8*>(data_) - PAGE, size + PAGE);
    }
    thread_info::remove_current_info();
}

void init() {
    long ps = sysconf(_SC_PAGESIZE);
    PAGE = ps > 0 ? static_cast<usize>(ps) : 0;

    // The main thread's guard: the page below its lowest stack address, rounded to a page.
    bool have_guard = false;
    usize guard_start = 0, guard_end = 0;
    pthread_attr_t attr;
    if (pthread_getattr_np(pthread_self(), &attr) == 0) {
        void* addr = nullptr;
        usize size = 0;
        int r = pthread_attr_getstack(&attr, &addr, &size);
        if (r != 0) assert_failed(r, 0, LUMO_HERE);
        r = pthread_attr_destroy(&attr);
        if (r != 0) assert_failed(r, 0, LUMO_HERE);
        if (PAGE == 0) core::panicking::panic_const::panic_const_rem_by_zero(LUMO_HERE);
        usize a = reinterpret_cast<usize>(addr);
        usize rem = a % PAGE;
        usize rounded = rem == 0 ? a : a + (PAGE - rem);
        guard_start = rounded - PAGE;
        guard_end = rounded;
        have_guard = true;
    }

    const int signals[] = {SIGSEGV, SIGBUS};
    for (int signum : signals) {
        struct sigaction old = {};
        (void)sigaction(signum, nullptr, &old);
        if (old.sa_handler != SIG_DFL) continue;
        if (!ALTSTACK_IN_USE.load(Ordering::Relaxed)) {
            ALTSTACK_IN_USE.store(true, Ordering::Relaxed);
            MAIN_ALTSTACK = imp::make_handler(true).leak();
            if (have_guard) thread_info::set_current_info(guard_start, guard_end);
        }
        struct sigaction action = {};
        sigemptyset(&action.sa_mask);
        action.sa_sigaction = &imp::signal_handler;
        action.sa_flags = SA_SIGINFO | SA_ONSTACK;
        (void)sigaction(signum, &action, nullptr);
    }
}

}  // namespace lumo::std::sys::pal::unix::stack_overflow
