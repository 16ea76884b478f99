// RwLock<T> without poisoning: many readers or one writer.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/sync/nonpoison/mutex.hpp>
#include <lumo/std/sys/sync/rwlock/futex.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::nonpoison {

template <class T>
class RwLockReadGuard;
template <class T>
class RwLockWriteGuard;

// Locking happens in inner_, and the guard built straight afterwards takes over the matching
// unlock. A guard keeps a plain pointer to its lock, so the lock must outlive it and stay at the
// same address.
template <class T>
class RwLock {
public:
    constexpr RwLock() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit RwLock(T value) : data_(static_cast<T&&>(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // read(): blocks until this thread holds a read lock. Panics "too many active read locks
    // on RwLock" past 0x3FFFFFFE readers.
    RwLockReadGuard<T> read() const {
        inner_.read();
        return RwLockReadGuard<T>(*this);
    }
    core::result::Result<RwLockReadGuard<T>, WouldBlock> try_read() const {
        if (!inner_.try_read()) return core::result::Err(WouldBlock{});
        // The temporary guard is moved into the result; the move empties it, so its destructor
        // does not release the lock just taken.
        return core::result::Ok(RwLockReadGuard<T>(*this));
    }
    // write(): blocks until this thread holds the write lock.
    RwLockWriteGuard<T> write() const {
        inner_.write();
        return RwLockWriteGuard<T>(*this);
    }
    core::result::Result<RwLockWriteGuard<T>, WouldBlock> try_write() const {
        if (!inner_.try_write()) return core::result::Err(WouldBlock{});
        return core::result::Ok(RwLockWriteGuard<T>(*this));
    }
    // Takes no lock: the caller must have exclusive access, with no guard alive and no other
    // thread using the lock.
    T& get_mut() { return data_; }

    // raw(): the underlying futex lock, for tests of its state.
    const sys::sync::rwlock::futex::RwLock& raw() const { return inner_; }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;
    // Locked through const references: a lock is for sharing.
    mutable sys::sync::rwlock::futex::RwLock inner_;
    // Mutable because write() is const, yet its guard hands out a plain T& through a const pointer
    // to the lock.
    mutable T data_;
};

template <class T>
class [[nodiscard]] RwLockReadGuard {
public:
    // Clearing the source leaves one guard to unlock. A moved-from guard may only be destroyed,
    // since dereferencing it would go through null.
    RwLockReadGuard(RwLockReadGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    RwLockReadGuard& operator=(RwLockReadGuard&&) = delete;
    RwLockReadGuard(const RwLockReadGuard&) = delete;
    ~RwLockReadGuard() {
        if (lock_ != nullptr) lock_->inner_.read_unlock();
    }
    // The const here is what keeps readers from modifying the value: data_ is mutable, so a T&
    // would compile too.
    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    // Does not lock: the read lock must already be held, because the destructor will release it.
    explicit RwLockReadGuard(const RwLock<T>& lock) : lock_(&lock) {}
    const RwLock<T>* lock_;
};

template <class T>
class [[nodiscard]] RwLockWriteGuard {
public:
    RwLockWriteGuard(RwLockWriteGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    // Also runs while a panic unwinds and leaves no mark, so the next holder may find a
    // half-finished update.
    ~RwLockWriteGuard() {
        if (lock_ != nullptr) lock_->inner_.write_unlock();
    }
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    explicit RwLockWriteGuard(const RwLock<T>& lock) : lock_(&lock) {}
    const RwLock<T>* lock_;
};

}  // namespace lumo::std::sync::nonpoison

namespace lumo::inline LUMO_ABI::core::fmt {
// "RwLock { data: <value>, .. }", "<locked>" while a writer holds it.
template <class T>
    requires HasDebug<T>
struct Debug<std::sync::nonpoison::RwLock<T>> {
    static Result fmt(const std::sync::nonpoison::RwLock<T>& l, Formatter& f) {
        // r keeps its read lock until fmt returns, so no writer can change the value while it is
        // being formatted.
        auto r = l.try_read();
        builders::DebugStruct d = f.debug_struct(Str("RwLock"));
        if (r.is_ok()) {
            d.field(Str("data"), *r.value_unchecked());
        } else {
            d.field_with(Str("data"), [](Formatter& g) { return g.write_str(Str("<locked>")); });
        }
        return d.finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
