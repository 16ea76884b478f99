// Native threads: a pthread with a chosen stack size running the library's start routine.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/thread/spawnhook.hpp>
#include <lumo/std/thread/thread.hpp>

#include <pthread.h>

namespace lumo::inline LUMO_ABI::std::thread::lifecycle {

// ThreadInit: what a new thread starts from: its handle and its start routine.
struct ThreadInit {
    Thread handle;
    spawnhook::BoxFnOnce start;
};
static_assert(sizeof(ThreadInit) == 24);

}  // namespace lumo::std::thread::lifecycle

namespace lumo::inline LUMO_ABI::std::thread::lifecycle::spawn_unchecked {
// MIN: where spawning code keeps its default stack size (plus 1; 0 = not computed yet).
LUMO_API extern constinit usize MIN;
}  // namespace lumo::std::thread::lifecycle::spawn_unchecked

namespace lumo::inline LUMO_ABI::std::sys::thread::unix {

// The platform's smallest stack (PTHREAD_STACK_MIN) when the C library cannot say.
inline constexpr usize DEFAULT_MIN_STACK_SIZE = 0x4000;

class Thread {
public:
    // new_(): a thread with a stack of at least `stack` bytes (raised to the C library's minimum
    // and, when refused, to a multiple of the page size) that installs init's handle as its
    // current thread, names itself after it and runs its start routine. Errors: InvalidInput
    // "invalid stack size" when the size is refused twice; the OS error of pthread_create. On an
    // error `init`, start routine included, has been destroyed.
    LUMO_API static core::io::Result<Thread> new_(usize stack, ::lumo::alloc::boxed::Box<std::thread::lifecycle::ThreadInit> init);

    Thread(Thread&& o) noexcept : id_(o.id_), live_(o.live_) { o.live_ = false; }
    Thread& operator=(Thread&&) = delete;
    Thread(const Thread&) = delete;
    // Dropping a thread that was not joined detaches it.
    ~Thread() {
        if (live_) detach();
    }

    // join(): waits for the thread to end; a failure panics with "failed to join thread: {error}".
    LUMO_API void join() &&;
    pthread_t id() const { return id_; }

private:
    explicit Thread(pthread_t id) : id_(id), live_(true) {}
    LUMO_API void detach();
    pthread_t id_;
    bool live_;
};

}  // namespace lumo::std::sys::thread::unix
