// The saved arguments and the load-time capture that fills them.
#include <lumo/std/sys/args/unix.hpp>

#include <lumo/core/sync/atomic.hpp>

namespace lumo::inline LUMO_ABI::std::sys::args::unix::imp {

namespace {

// Relaxed atomics rather than plain words: the stores happen before other threads exist, but a
// program that calls init() late (a second runtime entry) must not make readers race.
core::sync::atomic::Atomic<i64> saved_argc{0};
core::sync::atomic::Atomic<const char* const*> saved_argv{nullptr};

void init_wrapper(int argc, char** argv, char** /*envp*/) {
    init(static_cast<i64>(argc), argv);
}

}  // namespace

// The section name makes the linker sort this entry before the unnumbered .init_array entries
// (the toolchain's frame registration and every C++ initializer of the object).
[[gnu::used, gnu::section(".init_array.00000")]] const InitFn ARGV_INIT_ARRAY = &init_wrapper;

void init(i64 argc, const char* const* argv) {
    saved_argc.store(argc, core::sync::atomic::Ordering::Relaxed);
    saved_argv.store(argv, core::sync::atomic::Ordering::Relaxed);
}

i64 argc() { return saved_argc.load(core::sync::atomic::Ordering::Relaxed); }
const char* const* argv() { return saved_argv.load(core::sync::atomic::Ordering::Relaxed); }

}  // namespace lumo::std::sys::args::unix::imp
