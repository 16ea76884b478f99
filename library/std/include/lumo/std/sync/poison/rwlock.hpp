// RwLock<T>: many readers or one writer. A writer that panics while holding the write guard
// poisons the lock; a panicking reader does not (it cannot have changed the value).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/std/sync/poison/flag.hpp>
#include <lumo/std/sys/sync/rwlock/futex.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::std::sync::poison {

template <class T>
class RwLockReadGuard;
template <class T>
class RwLockWriteGuard;

template <class T>
class RwLock {
public:
    constexpr RwLock() requires ::std::is_default_constructible_v<T> : data_() {}
    constexpr explicit RwLock(T value) : data_(static_cast<T&&>(value)) {}
    RwLock(const RwLock&) = delete;
    RwLock& operator=(const RwLock&) = delete;

    // read(): blocks until this thread holds a read lock; Err(PoisonError) (still holding it)
    // when poisoned. Panics "too many active read locks on RwLock" past 0x3FFFFFFE readers.
    LockResult<RwLockReadGuard<T>> read() const {
        inner_.read();
        return detail::map_result(poison_.get(), RwLockReadGuard<T>(*this));
    }
    // try_read(): a read lock if a new reader may join now.
    TryLockResult<RwLockReadGuard<T>> try_read() const {
        if (!inner_.try_read()) return core::result::Err(TryLockError<RwLockReadGuard<T>>::would_block());
        return detail::to_try_result(detail::map_result(poison_.get(), RwLockReadGuard<T>(*this)));
    }
    // write(): blocks until this thread holds the write lock; Err(PoisonError) when poisoned.
    LockResult<RwLockWriteGuard<T>> write() const {
        inner_.write();
        Guard g = poison_.guard();
        return detail::map_result(poison_.get(), RwLockWriteGuard<T>(*this, g));
    }
    // try_write(): the write lock if the lock is free now.
    TryLockResult<RwLockWriteGuard<T>> try_write() const {
        if (!inner_.try_write()) return core::result::Err(TryLockError<RwLockWriteGuard<T>>::would_block());
        Guard g = poison_.guard();
        return detail::to_try_result(detail::map_result(poison_.get(), RwLockWriteGuard<T>(*this, g)));
    }
    bool is_poisoned() const { return poison_.get(); }
    void clear_poison() { poison_.clear(); }
    T& get_mut() { return data_; }

    // raw(): the underlying futex lock, for tests of its state.
    const sys::sync::rwlock::futex::RwLock& raw() const { return inner_; }

private:
    friend class RwLockReadGuard<T>;
    friend class RwLockWriteGuard<T>;

    // Locked through const references: a lock is for sharing.
    mutable sys::sync::rwlock::futex::RwLock inner_;
    mutable Flag poison_;
    mutable T data_;
};

// RwLockReadGuard<T>: shared access while a read lock is held.
template <class T>
class [[nodiscard]] RwLockReadGuard {
public:
    RwLockReadGuard(RwLockReadGuard&& other) noexcept : lock_(other.lock_) { other.lock_ = nullptr; }
    RwLockReadGuard& operator=(RwLockReadGuard&&) = delete;
    RwLockReadGuard(const RwLockReadGuard&) = delete;
    ~RwLockReadGuard() {
        if (lock_ != nullptr) lock_->inner_.read_unlock();
    }
    const T& operator*() const { return lock_->data_; }
    const T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    explicit RwLockReadGuard(const RwLock<T>& lock) : lock_(&lock) {}
    const RwLock<T>* lock_;
};

// RwLockWriteGuard<T>: exclusive access while the write lock is held.
template <class T>
class [[nodiscard]] RwLockWriteGuard {
public:
    RwLockWriteGuard(RwLockWriteGuard&& other) noexcept : lock_(other.lock_), poison_(other.poison_) {
        other.lock_ = nullptr;
    }
    RwLockWriteGuard& operator=(RwLockWriteGuard&&) = delete;
    RwLockWriteGuard(const RwLockWriteGuard&) = delete;
    ~RwLockWriteGuard() {
        if (lock_ == nullptr) return;
        lock_->poison_.done(poison_);
        lock_->inner_.write_unlock();
    }
    T& operator*() const { return lock_->data_; }
    T* operator->() const { return &lock_->data_; }

private:
    friend class RwLock<T>;
    RwLockWriteGuard(const RwLock<T>& lock, Guard poison) : lock_(&lock), poison_(poison) {}
    const RwLock<T>* lock_;
    Guard poison_;
};

}  // namespace lumo::std::sync::poison

namespace lumo::inline LUMO_ABI::core::fmt {
// "RwLock { data: <value>, poisoned: false, .. }", "<locked>" while a writer holds it.
template <class T>
    requires HasDebug<T>
struct Debug<std::sync::poison::RwLock<T>> {
    static Result fmt(const std::sync::poison::RwLock<T>& l, Formatter& f) {
                builders::DebugStruct d = f.debug_struct(Str("RwLock"));
        auto r = l.try_read();
        if (r.is_ok()) {
            d.field(Str("data"), *r.value_unchecked());
        } else if (!r.error_unchecked().is_would_block()) {
            d.field(Str("data"), *r.error_unchecked().poisoned()->get_ref());
        } else {
            d.field_with(Str("data"), [](Formatter& g) { return g.write_str(Str("<locked>")); });
        }
        d.field(Str("poisoned"), l.is_poisoned());
        return d.finish_non_exhaustive();
    }
};
}  // namespace lumo::core::fmt
