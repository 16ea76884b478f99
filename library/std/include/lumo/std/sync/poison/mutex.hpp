// Mutex<T>: a value that one thread at a time reaches, through the guard lock() returns. A
// thread that panics while holding the guard poisons the mutex: later lock() calls still lock
// but return the guard inside a PoisonError.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/std/sync/poison/flag.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::poison {

template <class T>
class MutexGuard;
class Condvar;

template <class T>
class Mutex {
public:
    constexpr Mutex() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit Mutex(T value) : data_(static_cast<T&&>(value)) {}
    Mutex(const Mutex&) = delete;
    Mutex& operator=(const Mutex&) = delete;

    // lock(): blocks until this thread holds the lock. Err(PoisonError) when poisoned; the lock
    // is held in both cases. Locking it again on the same thread deadlocks.
    LockResult<MutexGuard<T>> lock() const {
        inner_.lock();
        return guard();
    }
    // try_lock(): the lock if it is free now; TryLockError::would_block() otherwise.
    TryLockResult<MutexGuard<T>> try_lock() const {
        if (!inner_.try_lock()) return core::result::Err(TryLockError<MutexGuard<T>>::would_block());
        LockResult<MutexGuard<T>> r = guard();
        return detail::to_try_result(static_cast<LockResult<MutexGuard<T>>&&>(r));
    }
    // is_poisoned(): whether a holder panicked (and the poison was not cleared since).
    bool is_poisoned() const { return poison_.get(); }
    // clear_poison(): forgets the poisoning, for a caller that has repaired the data.
    void clear_poison() { poison_.clear(); }
    // get_mut(): the value, when no other reference to the mutex can exist.
    T& get_mut() { return data_; }

    // raw(): the underlying futex lock, for tests of its state.
    const sys::sync::mutex::futex::Mutex& raw() const { return inner_; }

private:
    friend class MutexGuard<T>;
    friend class Condvar;
    LockResult<MutexGuard<T>> guard() const {
        Guard g = poison_.guard();
        return detail::map_result(poison_.get(), MutexGuard<T>(*this, g));
    }

    // Locked through const references: a lock is for sharing.
    mutable sys::sync::mutex::futex::Mutex inner_;
    mutable Flag poison_;
    mutable T data_;
};

// MutexGuard<T>: access to the value while the lock is held; unlocks when destroyed. It must be
// destroyed on the thread that locked.
template <class T>
class [[nodiscard]] MutexGuard {
public:
    MutexGuard(MutexGuard&& other) noexcept : lock_(other.lock_), poison_(other.poison_) { other.lock_ = nullptr; }
    MutexGuard& operator=(MutexGuard&&) = delete;
    MutexGuard(const MutexGuard&) = delete;
    ~MutexGuard() {
        if (lock_ == nullptr) return;
        lock_->poison_.done(poison_);
        lock_->inner_.unlock();
    }

    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class Mutex<T>;
    friend class Condvar;
    MutexGuard(const Mutex<T>& lock, Guard poison) : lock_(&lock), poison_(poison) {}

    const Mutex<T>* lock_;
    Guard poison_;
};

}  // namespace lumo::std::sync::poison

namespace lumo::inline LUMO_ABI::core::fmt {
// "Mutex { data: <value>, poisoned: false, .. }", or "<locked>" for the data when another
// holder has it (Debug never blocks).
template <class T>
    requires HasDebug<T>
struct Debug<std::sync::poison::Mutex<T>> {
    static Result fmt(const std::sync::poison::Mutex<T>& m, Formatter& f) {
                builders::DebugStruct d = f.debug_struct(Str("Mutex"));
        auto r = m.try_lock();
        if (r.is_ok()) {
            d.field(Str("data"), *r.value_unchecked());
        } else if (!r.error_unchecked().is_would_block()) {
            d.field(Str("data"), *r.error_unchecked().poisoned()->get_ref());
        } else {
            d.field_with(Str("data"), [](Formatter& g) { return g.write_str(Str("<locked>")); });
        }
        d.field(Str("poisoned"), m.is_poisoned());
        return d.finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
