// ReentrantLock<T>: a lock the owning thread may take again while it holds it (the standard
// streams use one, so that printing from inside a print does not deadlock). Its guard gives
// shared access only, since the same thread may hold several guards at once.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::reentrant_lock {

namespace detail {
// current_thread_id(): the calling thread's ThreadId as a number (never 0).
LUMO_API u64 current_thread_id() noexcept;
// panic_lock_count_overflow(): "lock count overflow in reentrant mutex".
[[noreturn]] LUMO_API void panic_lock_count_overflow(const core::panic::Location& loc);
}  // namespace detail

template <class T>
class ReentrantLockGuard;

template <class T>
class ReentrantLock {
public:
    constexpr ReentrantLock() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit ReentrantLock(T value) : data_(static_cast<T&&>(value)) {}
    ReentrantLock(const ReentrantLock&) = delete;
    ReentrantLock& operator=(const ReentrantLock&) = delete;

    // lock(): blocks until this thread owns the lock, at once when it already does. Panics
    // with "lock count overflow in reentrant mutex" past 2^32 - 1 nested guards.
    ReentrantLockGuard<T> lock(const core::panic::Location& loc = core::panic::Location::caller()) const {
        u64 me = detail::current_thread_id();
        if (owner_.load(core::sync::atomic::Ordering::Relaxed) == me) {
            if (depth_ == ~u32(0)) detail::panic_lock_count_overflow(loc);
            ++depth_;
        } else {
            mutex_.lock();
            owner_.store(me, core::sync::atomic::Ordering::Relaxed);
            depth_ = 1;
        }
        return ReentrantLockGuard<T>(*this);
    }
    // try_lock(): the lock if this thread owns it or it is free now; None otherwise, also when
    // the nesting count is at its maximum.
    core::option::Option<ReentrantLockGuard<T>> try_lock() const {
        u64 me = detail::current_thread_id();
        if (owner_.load(core::sync::atomic::Ordering::Relaxed) == me) {
            if (depth_ == ~u32(0)) return core::option::None;
            ++depth_;
        } else {
            if (!mutex_.try_lock()) return core::option::None;
            owner_.store(me, core::sync::atomic::Ordering::Relaxed);
            depth_ = 1;
        }
        return core::option::Option<ReentrantLockGuard<T>>(ReentrantLockGuard<T>(*this));
    }
    T& get_mut() { return data_; }

    // owner(): the owning thread's id, 0 when unowned (for tests and debugging output).
    u64 owner() const { return owner_.load(core::sync::atomic::Ordering::Relaxed); }

private:
    friend class ReentrantLockGuard<T>;
    void unlock() const {
        if (--depth_ == 0) {
            owner_.store(0, core::sync::atomic::Ordering::Relaxed);
            mutex_.unlock();
        }
    }

    // Locked through const references: a lock is for sharing. Only the owner can find its own
    // id in owner_, so relaxed accesses suffice; the mutex orders the data.
    mutable core::sync::atomic::Atomic<u64> owner_{0};
    mutable sys::sync::mutex::futex::Mutex mutex_;
    mutable u32 depth_ = 0;
    mutable T data_;
};

// ReentrantLockGuard<T>: shared access while held; must be dropped on the owning thread.
template <class T>
class [[nodiscard]] ReentrantLockGuard {
public:
    ReentrantLockGuard(ReentrantLockGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    ReentrantLockGuard& operator=(ReentrantLockGuard&&) = delete;
    ReentrantLockGuard(const ReentrantLockGuard&) = delete;
    ~ReentrantLockGuard() {
        if (lock_ != nullptr) lock_->unlock();
    }
    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class ReentrantLock<T>;
    explicit ReentrantLockGuard(const ReentrantLock<T>& lock) : lock_(&lock) {}
    const ReentrantLock<T>* lock_;
};

}  // namespace lumo::std::sync::reentrant_lock

namespace lumo::inline LUMO_ABI::std::sync {
using reentrant_lock::ReentrantLock;
using reentrant_lock::ReentrantLockGuard;
}  // namespace lumo::std::sync

namespace lumo::inline LUMO_ABI::core::fmt {
// "ReentrantLock { data: <value>, .. }", "<locked>" while another thread owns it.
template <class T>
    requires HasDebug<T>
struct Debug<std::sync::reentrant_lock::ReentrantLock<T>> {
    static Result fmt(const std::sync::reentrant_lock::ReentrantLock<T>& l, Formatter& f) {
        auto g = l.try_lock();
        builders::DebugStruct d = f.debug_struct(Str("ReentrantLock"));
        if (g.is_some()) {
            d.field(Str("data"), **g);
        } else {
            d.field_with(Str("data"), [](Formatter& h) { return h.write_str(Str("<locked>")); });
        }
        return d.finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
