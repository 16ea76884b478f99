// Private to the library. The process-wide pthread key whose destructor runs at thread exit:
// the library's destructor list, then the release of the current-thread handle.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>

#include <pthread.h>

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::key::racy {

// LazyKey: a pthread key made on first use by whichever thread gets there; 0 means not made
// yet (so a key that comes back as 0 is replaced), and the key is never deleted.
class LazyKey {
public:
    using Dtor = void (*)(void*);
    constexpr explicit LazyKey(Dtor dtor) : dtor_(dtor) {}
    pthread_key_t force() {
        usize k = key_.load(core::sync::atomic::Ordering::Acquire);
        return k != KEY_SENTVAL ? static_cast<pthread_key_t>(k) : lazy_init();
    }
    // created(): whether any thread made the key yet.
    bool created() const { return key_.load(core::sync::atomic::Ordering::Acquire) != KEY_SENTVAL; }

    static constexpr usize KEY_SENTVAL = 0;

private:
    // lazy_init(): makes the key, keeping the first one stored when threads race.
    pthread_key_t lazy_init();

    core::sync::atomic::AtomicUsize key_{KEY_SENTVAL};
    Dtor dtor_;
};

}  // namespace lumo::std::sys::thread_local_::key::racy

namespace lumo::inline LUMO_ABI::std::sys::thread_local_::guard::key {

// enable(): makes sure run() is called when this thread exits (its value for the guard key set
// to 1). "Unexpected TLS failure" when the key cannot be set.
void enable();

// run(): the guard key's destructor: the fallback destructors newest first (also those they
// register), the list freed, then the current-thread handle released. A panic inside ends the
// process ("initialization or cleanup bug").
void run(void*);

// key_created(): whether the process made the guard key (for the test that nothing is made
// when nothing needs it).
bool key_created();

}  // namespace lumo::std::sys::thread_local_::guard::key
