// The non-poisoning locks: the same locks without the memory of a panicking holder, so lock()
// returns the guard itself. The failure of a non-blocking attempt is WouldBlock.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/sys/sync/mutex/futex.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::nonpoison {

// WouldBlock: a try_lock, try_read or try_write found the lock taken.
struct WouldBlock {};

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

    // lock(): blocks until this thread holds the lock; locking it again on the same thread
    // deadlocks.
    MutexGuard<T> lock() const {
        inner_.lock();
        return MutexGuard<T>(*this);
    }
    // try_lock(): the lock if it is free now.
    core::result::Result<MutexGuard<T>, WouldBlock> try_lock() const {
        if (!inner_.try_lock()) return core::result::Err(WouldBlock{});
        return core::result::Ok(MutexGuard<T>(*this));
    }
    T& get_mut() { return data_; }

    // raw(): the underlying futex lock, for tests of its state.
    const sys::sync::mutex::futex::Mutex& raw() const { return inner_; }

private:
    friend class MutexGuard<T>;
    friend class Condvar;
    // Locked through const references: a lock is for sharing.
    mutable sys::sync::mutex::futex::Mutex inner_;
    mutable T data_;
};

// MutexGuard<T>: access to the value while the lock is held; unlocks when destroyed, on the
// thread that locked.
template <class T>
class [[nodiscard]] MutexGuard {
public:
    MutexGuard(MutexGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    MutexGuard& operator=(MutexGuard&&) = delete;
    MutexGuard(const MutexGuard&) = delete;
    ~MutexGuard() {
        if (lock_ != nullptr) lock_->inner_.unlock();
    }
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class Mutex<T>;
    friend class Condvar;
    explicit MutexGuard(const Mutex<T>& lock) : lock_(&lock) {}
    const Mutex<T>* lock_;
};

}  // namespace lumo::std::sync::nonpoison

namespace lumo::inline LUMO_ABI::core::fmt {
// "try_lock failed because the operation would block"; Debug "WouldBlock".
template <>
struct Display<std::sync::nonpoison::WouldBlock> {
    LUMO_API static Result fmt(const std::sync::nonpoison::WouldBlock&, Formatter& f);
};
template <>
struct Debug<std::sync::nonpoison::WouldBlock> {
    LUMO_API static Result fmt(const std::sync::nonpoison::WouldBlock&, Formatter& f);
};
// "Mutex { data: <value>, .. }", "<locked>" while another holder has it.
template <class T>
    requires HasDebug<T>
struct Debug<std::sync::nonpoison::Mutex<T>> {
    static Result fmt(const std::sync::nonpoison::Mutex<T>& m, Formatter& f) {
        auto r = m.try_lock();
        builders::DebugStruct d = f.debug_struct(Str("Mutex"));
        if (r.is_ok()) {
            d.field(Str("data"), *r.value_unchecked());
        } else {
            d.field_with(Str("data"), [](Formatter& g) { return g.write_str(Str("<locked>")); });
        }
        return d.finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
