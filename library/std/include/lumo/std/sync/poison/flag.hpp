// Poisoning: a lock remembers that a thread panicked while holding it, and later lock calls
// report it (they still lock). The flag and the error values the poisoning front types return.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/panicking/panic_count.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::sync::poison {

// Guard: whether the thread was already panicking when it took the lock. Only a panic that
// begins while the lock is held poisons it.
struct Guard {
    bool panicking;
};

// Flag: the poison byte of a lock. Relaxed: the lock's own acquire and release order it.
class Flag {
public:
    constexpr Flag() noexcept : failed_(false) {}
    Flag(const Flag&) = delete;
    Flag& operator=(const Flag&) = delete;

    // guard(): the poison guard for a lock just taken.
    Guard guard() const { return Guard{std::panicking::panicking()}; }
    // done(): called before unlocking; poisons when a panic began while the guard was held.
    void done(const Guard& g) {
        if (!g.panicking && std::panicking::panicking()) failed_.store(true, core::sync::atomic::Ordering::Relaxed);
    }
    bool get() const { return failed_.load(core::sync::atomic::Ordering::Relaxed); }
    void clear() { failed_.store(false, core::sync::atomic::Ordering::Relaxed); }

private:
    core::sync::atomic::Atomic<bool> failed_;
};

// PoisonError<G>: the lock was poisoned; it is held all the same, through the guard inside.
template <class G>
class PoisonError {
public:
    explicit PoisonError(G guard) : guard_(static_cast<G&&>(guard)) {}

    // into_inner(): the guard, to go on using the data despite the poisoning.
    G into_inner() && { return static_cast<G&&>(guard_); }
    const G& get_ref() const { return guard_; }
    G& get_mut() { return guard_; }

private:
    G guard_;
};

// TryLockError<G>: a non-blocking attempt failed, or locked a poisoned lock.
template <class G>
class TryLockError {
public:
    enum class Kind : u8 { Poisoned, WouldBlock };

    static TryLockError would_block() { return TryLockError(); }
    explicit TryLockError(PoisonError<G> e) : poisoned_(static_cast<PoisonError<G>&&>(e)) {}

    Kind kind() const { return poisoned_.is_some() ? Kind::Poisoned : Kind::WouldBlock; }
    bool is_would_block() const { return poisoned_.is_none(); }
    // poisoned(): the poison error when the lock was taken but poisoned.
    core::option::Option<PoisonError<G>>& poisoned() { return poisoned_; }

private:
    TryLockError() = default;
    core::option::Option<PoisonError<G>> poisoned_;
};

// The results of the poisoning locks: the guard, or the error that still carries it.
template <class G>
using LockResult = core::result::Result<G, PoisonError<G>>;
template <class G>
using TryLockResult = core::result::Result<G, TryLockError<G>>;

namespace detail {
// The lock result for a guard just made.
template <class G>
LockResult<G> map_result(bool poisoned, G guard) {
    if (poisoned) return core::result::Err(PoisonError<G>(static_cast<G&&>(guard)));
    return core::result::Ok(static_cast<G&&>(guard));
}
// The try-lock result for a lock just taken.
template <class G>
TryLockResult<G> to_try_result(LockResult<G>&& r) {
    if (r.is_err()) return core::result::Err(TryLockError<G>(static_cast<LockResult<G>&&>(r).error_unchecked()));
    return core::result::Ok(static_cast<LockResult<G>&&>(r).value_unchecked());
}
LUMO_API core::fmt::Result fmt_poison_display(core::fmt::Formatter& f);
LUMO_API core::fmt::Result fmt_would_block_display(core::fmt::Formatter& f);
}  // namespace detail

}  // namespace lumo::std::sync::poison

namespace lumo::inline LUMO_ABI::core::fmt {
// "poisoned lock: another task failed inside"; Debug hides the guard: "PoisonError { .. }".
template <class G>
struct Display<std::sync::poison::PoisonError<G>> {
    static Result fmt(const std::sync::poison::PoisonError<G>&, Formatter& f) {
        return std::sync::poison::detail::fmt_poison_display(f);
    }
};
template <class G>
struct Debug<std::sync::poison::PoisonError<G>> {
    static Result fmt(const std::sync::poison::PoisonError<G>&, Formatter& f) {
        return f.debug_struct(Str("PoisonError")).finish_non_exhaustive();
    }
};
// The poison message, or "try_lock failed because the operation would block"; Debug is
// "Poisoned(..)" or "WouldBlock".
template <class G>
struct Display<std::sync::poison::TryLockError<G>> {
    static Result fmt(const std::sync::poison::TryLockError<G>& e, Formatter& f) {
        return e.is_would_block() ? std::sync::poison::detail::fmt_would_block_display(f)
                                  : std::sync::poison::detail::fmt_poison_display(f);
    }
};
template <class G>
struct Debug<std::sync::poison::TryLockError<G>> {
    static Result fmt(const std::sync::poison::TryLockError<G>& e, Formatter& f) {
        if (e.is_would_block()) return f.write_str(Str("WouldBlock"));
        return f.debug_tuple(Str("Poisoned")).finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
