// Native threads over pthreads, and the start routine every spawned thread begins in.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/rt/fatal.hpp>
#include <lumo/std/sys/thread/unix.hpp>
#include <lumo/std/thread/current.hpp>
#include <std/src/sys/pal/unix/stack_overflow.hpp>
#include <std/src/sys/thread_local_/guard.hpp>
#include <std/src/thread/inner.hpp>

#include <dlfcn.h>
#include <errno.h>
#include <string.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::thread::lifecycle::spawn_unchecked {
// Starting a thread passes one heap block from Thread::new_ to thread_start. new_ settles the
// stack size, gives up ownership of the block and hands its raw address to pthread_create. On the
// new thread, thread_start takes ownership back, installs the current handle and OS id, sets the
// name, frees the block and runs the routine. If creation fails, new_ takes the block back itself.
constinit usize MIN = 0;
}  // namespace lumo::std::thread::lifecycle::spawn_unchecked

namespace lumo::inline LUMO_ABI::std::sys::thread::unix {

using core::sync::atomic::Ordering;
using std::thread::lifecycle::ThreadInit;

namespace {

[[noreturn, gnu::cold]] void assert_failed(int left, int right, const core::panic::Location& loc) {
    core::panicking::panic_fmt(core::fmt::format_args<"assertion `left == right` failed\n  left: {}\n right: {}">(left, right),
                               loc);
}

// __pthread_get_minstack: 1 not looked up yet, 0 absent, otherwise its address.
using MinStackFn = usize (*)(const pthread_attr_t*);
constinit core::sync::atomic::AtomicUsize MIN_STACK_FN{1};

// The lookup result is cached, including 0 for a missing symbol, so dlsym is not repeated once a
// result is stored. Racing threads may both look it up, but they store the same value, so relaxed
// ordering is enough.
usize min_stack_size(const pthread_attr_t* attr) {
    usize f = MIN_STACK_FN.load(Ordering::Relaxed);
    if (f == 1) {
        f = reinterpret_cast<usize>(dlsym(RTLD_DEFAULT, "__pthread_get_minstack"));
        MIN_STACK_FN.store(f, Ordering::Relaxed);
    }
    if (f == 0) return DEFAULT_MIN_STACK_SIZE;
    return reinterpret_cast<MinStackFn>(f)(attr);
}

// Installs the new thread's handle as its current thread; the slot takes `t`'s reference.
void set_current(std::thread::Thread t) {
    using namespace std::thread::current_;
    u64 want = t.id().as_u64();
    // An id already stored is accepted if it equals the handle's own; a different id or a filled
    // slot aborts the process.
    if (CURRENT != NONE || (id::ID != 0 && id::ID != want))
        rt::fatal_error_abort<"current thread handle already set during thread spawn">();
    id::ID = want;
    // Enabled before the slot is filled, so that the reference stored next is released at thread
    // exit.
    thread_local_::guard::key::enable();
    CURRENT = reinterpret_cast<usize>(static_cast<std::thread::Thread&&>(t).into_raw());
}

// The guard is declared first and so destroyed last: a panic unwinding out of any later step
// reaches its destructor while armed and cannot escape into the C library's frames.
void* thread_start(void* arg) {
    struct AbortOnUnwind {
        bool armed = true;
        ~AbortOnUnwind() {
            if (armed) core::panicking::panic_cannot_unwind();
        }
    } guard;
    ::lumo::alloc::boxed::Box<ThreadInit> init = ::lumo::alloc::boxed::Box<ThreadInit>::from_raw(static_cast<ThreadInit*>(arg));
    set_current(init->handle);
    std::thread::thread::Inner& inner = std::thread::thread::inner_of(init->handle);
    if (!inner.os_id.set(std::thread::thread::gettid())) rt::fatal_error_abort<"thread OS id already set">();
    if (core::option::Option<core::str::Str> name = init->handle.name(); name.is_some()) {
        // The kernel keeps 15 bytes and the terminator; longer names are cut, even inside a
        // character.
        char buf[16] = {};
        memcpy(buf, name->as_ptr(), name->len() < 15 ? name->len() : 15);
        (void)pthread_setname_np(pthread_self(), buf);
    }
    // Moving the routine out lets the start block be freed before the routine runs, rather than
    // staying allocated for the thread's whole life.
    std::thread::spawnhook::BoxFnOnce start = static_cast<std::thread::spawnhook::BoxFnOnce&&>(init->start);
    { ::lumo::alloc::boxed::Box<ThreadInit> gone = static_cast<::lumo::alloc::boxed::Box<ThreadInit>&&>(init); }
    {
        // The alternate stack and guard record live exactly as long as the thread's function.
        sys::pal::unix::stack_overflow::Handler overflow = sys::pal::unix::stack_overflow::imp::make_handler(false);
        static_cast<std::thread::spawnhook::BoxFnOnce&&>(start).call_once();
    }
    guard.armed = false;
    return nullptr;
}

}  // namespace

core::io::Result<Thread> Thread::new_(usize stack, ::lumo::alloc::boxed::Box<ThreadInit> init) {
    pthread_attr_t attr;
    int r = pthread_attr_init(&attr);
    if (r != 0) assert_failed(r, 0, LUMO_HERE);
    usize min = min_stack_size(&attr);
    // The request is only raised, never lowered: asking for 0 gives the minimum.
    usize size = stack > min ? stack : min;
    r = pthread_attr_setstacksize(&attr, size);
    if (r != 0) {
        if (r != EINVAL) assert_failed(r, EINVAL, LUMO_HERE);
        // Some C libraries want whole pages: round up and try once more.
        usize page = static_cast<usize>(sysconf(_SC_PAGESIZE));
        // The mask works because a page size is a power of two: with 4096-byte pages, 20000
        // becomes 20480. If the addition wraps, the result is below size, which the next test
        // rejects.
        usize rounded = (size + page - 1) & ~(page - 1);
        if (rounded < size || pthread_attr_setstacksize(&attr, rounded) != 0) {
            pthread_attr_destroy(&attr);
            return core::result::Err(core::io::Error(core::io::const_error::INVALID_STACK_SIZE));
        }
    }
    // Past this point no Box owns the block. Once pthread_create succeeds the new thread may
    // already have freed it, so raw must not be touched on that path.
    ThreadInit* raw = static_cast<::lumo::alloc::boxed::Box<ThreadInit>&&>(init).into_raw();
    pthread_t native;
    r = pthread_create(&native, &attr, &thread_start, raw);
    if (r != 0) {
        // The thread never started: its start block (and routine) go here.
        ::lumo::alloc::boxed::Box<ThreadInit> gone = ::lumo::alloc::boxed::Box<ThreadInit>::from_raw(raw);
        pthread_attr_destroy(&attr);
        // pthread_create returns its error code instead of setting errno, so r is what gets
        // converted.
        return core::result::Err(io::from_os_code(r));
    }
    r = pthread_attr_destroy(&attr);
    if (r != 0) assert_failed(r, 0, LUMO_HERE);
    return core::result::Ok(Thread(native));
}

void Thread::join() && {
    // Cleared before the join, so it is already false if the failure below panics.
    live_ = false;
    int r = pthread_join(id_, nullptr);
    if (r != 0) core::panicking::panic_fmt(core::fmt::format_args<"failed to join thread: {}">(io::from_os_code(r)), LUMO_HERE);
}

void Thread::detach() {
    live_ = false;
    (void)pthread_detach(id_);
}

}  // namespace lumo::std::sys::thread::unix
