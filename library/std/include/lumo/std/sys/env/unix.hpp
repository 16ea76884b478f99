// The process environment through the C library, under one process-wide reader-writer lock so
// that the library's own readers and writers never race (code that calls the C library directly
// is not covered).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/ffi/os_str.hpp>
#include <lumo/std/sync/poison/rwlock.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::sys::env::unix {

using ::lumo::std::ffi::os_str::OsStr;
using ::lumo::std::ffi::os_str::OsString;

// EnvLock: the environment lock guards no value of its own; the C library's environment is
// what it protects.
struct EnvLock {};
using EnvReadGuard = ::lumo::std::sync::poison::RwLockReadGuard<EnvLock>;
using EnvWriteGuard = ::lumo::std::sync::poison::RwLockWriteGuard<EnvLock>;

// env_read_lock(), env_write_lock(): the environment lock's two sides. Lookups, listings and
// spawning (which hands `environ` to the child) read; setting and removing write. A poisoned
// lock is entered all the same; a writer that panics poisons it as any lock.
[[nodiscard]] LUMO_API EnvReadGuard env_read_lock();
[[nodiscard]] LUMO_API EnvWriteGuard env_write_lock();

// getenv_visit(): when `key` is set, calls `visit(ctx, value)` with the value's bytes while the
// read lock is held, and returns true; false when it is absent or holds a NUL byte. Nothing is
// copied or allocated (for names shorter than 384 bytes), which is what code on the
// allocation-failure path needs.
LUMO_API bool getenv_visit(OsStr key, void (*visit)(void* ctx, core::slice::Slice<u8> value), void* ctx);

// getenv_with(): `op(value bytes)` run under the read lock, or None when the variable is absent
// (or its name holds a NUL byte). `op` must not touch the environment.
template <class F>
auto getenv_with(OsStr key, F&& op) -> core::option::Option<::std::invoke_result_t<F&, core::slice::Slice<u8>>> {
    using R = ::std::invoke_result_t<F&, core::slice::Slice<u8>>;
    static_assert(!::std::is_void_v<R>, "getenv_with() needs an operation that returns a value");
    struct Ctx {
        ::std::remove_reference_t<F>* op;
        core::option::Option<R> out;
    } ctx{&op, core::option::None};
    (void)getenv_visit(
        key, [](void* c, core::slice::Slice<u8> v) { static_cast<Ctx*>(c)->out = (*static_cast<Ctx*>(c)->op)(v); },
        &ctx);
    return static_cast<core::option::Option<R>&&>(ctx.out);
}

// getenv(): a copy of the value of `key`, taken under the read lock; None when it is absent or
// when the name holds a NUL byte.
[[nodiscard]] LUMO_API core::option::Option<OsString> getenv(OsStr key);

// setenv(): sets `key` to `value`, always overwriting, under the write lock. A NUL byte in
// either fails with "file name contained an unexpected NUL byte" before the lock is taken; the
// C library's refusal (an empty name or one holding "=": EINVAL) is the OS error.
[[nodiscard]] LUMO_API core::io::Result<void> setenv(OsStr key, OsStr value);

// unsetenv(): removes `key` under the write lock; the same failures as setenv().
[[nodiscard]] LUMO_API core::io::Result<void> unsetenv(OsStr key);

// EnvPair: one variable of a snapshot, name first.
using EnvPair = ::std::pair<OsString, OsString>;

// Env: a snapshot of the whole environment, consumed from the front or the back; the cursors
// meet in the middle. Later changes to the environment do not reach it.
class LUMO_OWNER Env {
public:
    Env() noexcept = default;
    explicit Env(::lumo::alloc::vec::Vec<EnvPair>&& pairs) noexcept
        : pairs_(static_cast<::lumo::alloc::vec::Vec<EnvPair>&&>(pairs)), front_(0), back_(pairs_.len()) {}

    core::option::Option<EnvPair> next() {
        if (front_ == back_) return core::option::None;
        return static_cast<EnvPair&&>(pairs_.data()[front_++]);
    }
    core::option::Option<EnvPair> next_back() {
        if (front_ == back_) return core::option::None;
        return static_cast<EnvPair&&>(pairs_.data()[--back_]);
    }
    // len(): the pairs not taken yet; remaining(): those pairs, in order.
    usize len() const { return back_ - front_; }
    core::slice::Slice<EnvPair> remaining() const LUMO_LIFETIMEBOUND {
        return core::slice::Slice<EnvPair>(pairs_.data() + front_, back_ - front_);
    }

private:
    ::lumo::alloc::vec::Vec<EnvPair> pairs_;
    usize front_ = 0;
    usize back_ = 0;
};

// env(): the snapshot, taken under the read lock. Each `environ` entry of at least two bytes
// is cut at the first "=" from its second byte on (so a name may start with "="): "=A=B" is
// ("=A", "B"), "K=" is ("K", ""); entries without such a sign ("X", "=") are left out. A null
// `environ` gives an empty snapshot.
[[nodiscard]] LUMO_API Env env();

}  // namespace lumo::std::sys::env::unix

#pragma pop_macro("None")
