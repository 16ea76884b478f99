// The exit guard.
#include <lumo/core/panicking.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <std/src/sys/exit/exit.hpp>

#include <errno.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::exit {

namespace {
// The token of the thread that claimed exit; null while nobody exits. The address of a
// thread's errno is a token that every thread has, without allocating or asking for an id.
constinit core::sync::atomic::Atomic<int*> EXIT_OWNER{nullptr};
}  // namespace

void unique_thread_exit() {
    int* token = &errno;
    int* expected = nullptr;
    if (EXIT_OWNER.compare_exchange(expected, token, core::sync::atomic::Ordering::AcqRel,
                                    core::sync::atomic::Ordering::Acquire))
        return;
    if (expected == token) core::panicking::panic_nounwind(Str("std::process::exit called re-entrantly"));
    for (;;) ::pause();
}

}  // namespace lumo::std::sys::exit
