// Atomic<T>: an integer or boolean that threads share, over the compiler's atomic builtins (the
// C++ library's <atomic> is ten times the size of everything else a program includes from here).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/primitive.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::sync::atomic {

// Ordering: the memory orderings of the C++ memory model, by their usual names.
enum class Ordering : int {
    Relaxed = __ATOMIC_RELAXED,
    Acquire = __ATOMIC_ACQUIRE,
    Release = __ATOMIC_RELEASE,
    AcqRel = __ATOMIC_ACQ_REL,
    SeqCst = __ATOMIC_SEQ_CST,
};

namespace detail {
// The ordering a failed compare-exchange may use: the success ordering without its release part.
constexpr int failure_order(Ordering o) {
    return o == Ordering::AcqRel    ? __ATOMIC_ACQUIRE
           : o == Ordering::Release ? __ATOMIC_RELAXED
                                    : static_cast<int>(o);
}
template <class T>
concept Atomizable = (::std::is_integral_v<T> || ::std::is_pointer_v<T>) && (sizeof(T) <= 8);
}  // namespace detail

// Atomic<T>: T is an integer of up to 64 bits, bool, or a pointer. Same size and alignment as T
// (aligned to its size, so every access is lock-free).
template <detail::Atomizable T>
class Atomic {
public:
    constexpr Atomic() noexcept : v_() {}
    constexpr explicit Atomic(T v) noexcept : v_(v) {}
    Atomic(const Atomic&) = delete;
    Atomic& operator=(const Atomic&) = delete;

    T load(Ordering o) const noexcept { return __atomic_load_n(&v_, static_cast<int>(o)); }
    void store(T v, Ordering o) noexcept { __atomic_store_n(&v_, v, static_cast<int>(o)); }
    // swap(): stores v, returning the previous value.
    T swap(T v, Ordering o) noexcept { return __atomic_exchange_n(&v_, v, static_cast<int>(o)); }
    // compare_exchange(): stores `desired` if the value is `current`; returns whether it did and
    // leaves the value seen in `current`. The weak form may fail spuriously (use it in loops).
    bool compare_exchange(T& current, T desired, Ordering success, Ordering failure) noexcept {
        return __atomic_compare_exchange_n(&v_, &current, desired, false, static_cast<int>(success),
                                           static_cast<int>(failure));
    }
    bool compare_exchange_weak(T& current, T desired, Ordering success, Ordering failure) noexcept {
        return __atomic_compare_exchange_n(&v_, &current, desired, true, static_cast<int>(success),
                                           static_cast<int>(failure));
    }
    bool compare_exchange(T& current, T desired, Ordering o) noexcept {
        return __atomic_compare_exchange_n(&v_, &current, desired, false, static_cast<int>(o), detail::failure_order(o));
    }
    // The read-modify-write operations return the previous value; integers wrap.
    T fetch_add(T v, Ordering o) noexcept requires(!::std::is_same_v<T, bool>) {
        return __atomic_fetch_add(&v_, v, static_cast<int>(o));
    }
    T fetch_sub(T v, Ordering o) noexcept requires(!::std::is_same_v<T, bool>) {
        return __atomic_fetch_sub(&v_, v, static_cast<int>(o));
    }
    T fetch_and(T v, Ordering o) noexcept requires ::std::is_integral_v<T> {
        return __atomic_fetch_and(&v_, v, static_cast<int>(o));
    }
    T fetch_or(T v, Ordering o) noexcept requires ::std::is_integral_v<T> {
        return __atomic_fetch_or(&v_, v, static_cast<int>(o));
    }
    T fetch_xor(T v, Ordering o) noexcept requires ::std::is_integral_v<T> {
        return __atomic_fetch_xor(&v_, v, static_cast<int>(o));
    }

    // as_ptr(): the value's address (a futex word, for example).
    T* as_ptr() const noexcept { return const_cast<T*>(&v_); }
    // get_mut(): plain access while no other thread can see the value.
    T& get_mut() noexcept { return v_; }

private:
    alignas(sizeof(T)) T v_;
};

using AtomicBool = Atomic<bool>;
using AtomicU8 = Atomic<u8>;
using AtomicU16 = Atomic<u16>;
using AtomicU32 = Atomic<u32>;
using AtomicU64 = Atomic<u64>;
using AtomicUsize = Atomic<usize>;
using AtomicI8 = Atomic<i8>;
using AtomicI16 = Atomic<i16>;
using AtomicI32 = Atomic<i32>;
using AtomicI64 = Atomic<i64>;
using AtomicIsize = Atomic<isize>;
template <class T>
using AtomicPtr = Atomic<T*>;

// fence(): orders the accesses around it as `o` says.
inline void fence(Ordering o) noexcept { __atomic_thread_fence(static_cast<int>(o)); }

}  // namespace lumo::core::sync::atomic

namespace lumo::inline LUMO_ABI::core::fmt {
// An atomic prints its current value (a relaxed load) exactly as the plain value's Debug does.
template <class T>
    requires HasDebug<T>
struct Debug<sync::atomic::Atomic<T>> {
    static Result fmt(const sync::atomic::Atomic<T>& a, Formatter& f) {
        return Debug<T>::fmt(a.load(sync::atomic::Ordering::Relaxed), f);
    }
};
}  // namespace lumo::core::fmt
