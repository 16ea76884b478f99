// The guard key and the thread-exit sequence it drives.
#include <std/src/sys/thread_local_/guard.hpp>
#include <std/src/sys/thread_local_/list.hpp>

#include <lumo/std/rt/fatal.hpp>

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::key::racy {

using core::sync::atomic::Ordering;

pthread_key_t LazyKey::lazy_init() {
    pthread_key_t made;
    if (pthread_key_create(&made, dtor_) != 0) rt::fatal_error_abort<"out of TLS keys">();
    if (made == KEY_SENTVAL) {
        // 0 is the marker of "not made yet": take another key and give 0 back.
        pthread_key_t second;
        if (pthread_key_create(&second, dtor_) != 0) rt::fatal_error_abort<"out of TLS keys">();
        if (pthread_key_delete(made) != 0) rt::fatal_error_abort<"Unexpected TLS failure">();
        if (second == KEY_SENTVAL) rt::fatal_error_abort<"assertion failed: key as usize != KEY_SENTVAL">();
        made = second;
    }
    usize expected = KEY_SENTVAL;
    if (key_.compare_exchange(expected, static_cast<usize>(made), Ordering::Release, Ordering::Acquire)) return made;
    // Another thread stored its key first.
    if (pthread_key_delete(made) != 0) rt::fatal_error_abort<"Unexpected TLS failure">();
    return static_cast<pthread_key_t>(expected);
}

}  // namespace lumo::std::sys::thread_local_::key::racy

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::guard::key {

namespace {
constinit thread_local_::key::racy::LazyKey KEY(&run);
}  // namespace

void enable() {
    // Any non-null value makes the C library call run() at exit.
    if (pthread_setspecific(KEY.force(), reinterpret_cast<void*>(1)) != 0)
        rt::fatal_error_abort<"Unexpected TLS failure">();
}

bool key_created() { return KEY.created(); }

void run(void*) {
    struct AbortOnUnwind {
        bool armed = true;
        ~AbortOnUnwind() {
            if (armed) rt::fatal_error_abort<"initialization or cleanup bug">();
        }
    } guard;
    destructors::list::run_all();
    release_current_thread();
    guard.armed = false;
}

}  // namespace lumo::std::sys::thread_local_::guard::key
