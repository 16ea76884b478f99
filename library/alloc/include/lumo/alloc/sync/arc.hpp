// Arc<T>: a value on the heap shared by atomically counted owners; Weak<T>: a handle that does
// not keep the value alive.
//
// The block: a strong and a weak counter (atomic machine words, 16 bytes), then the value at
// offset 16 rounded up to its alignment; the block's alignment is max(8, the value's). The weak
// counter holds one extra count for all the strong owners together.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::alloc::sync {

using ::lumo::core::alloc::Layout;
using ::lumo::core::panic::CallSite;
using ::lumo::core::panic::Location;
using ::lumo::core::sync::atomic::Ordering;

// arcinner_layout_for_value_layout(): the block of an Arc holding a value of `layout`: 16 bytes
// of counters, the value at 16 rounded up to its alignment, alignment max(8, its alignment),
// size padded to that alignment. Panics with "capacity overflow" past the isize limit.
LUMO_API Layout arcinner_layout_for_value_layout(Layout layout, const Location& loc = Location::caller());
// panic_arc_overflow(): "Arc counter overflow".
[[noreturn]] LUMO_API void panic_arc_overflow(const Location& loc = Location::caller());

// Counts above this mean the counter is about to overflow (some owner leaked copies).
inline constexpr usize MAX_REFCOUNT = static_cast<usize>(-1) >> 1;

// ArcInner<T>: the block.
template <class T>
struct ArcInner {
    core::sync::atomic::AtomicUsize strong;
    core::sync::atomic::AtomicUsize weak;
    // In a union so that the block's end does not destroy the value again: the last strong
    // owner destroys the value, the last weak count releases the block.
    union {
        T data;
    };

    template <class... A>
    explicit ArcInner(A&&... args) : strong(1), weak(1), data(static_cast<A&&>(args)...) {}
    ArcInner(const ArcInner&) = delete;
    ArcInner& operator=(const ArcInner&) = delete;
    ~ArcInner() {}

    // Where the value starts: 16 rounded up to its alignment.
    static constexpr usize DATA_OFFSET = (16 + alignof(T) - 1) & ~(alignof(T) - 1);
};

template <class T>
class Weak;

// Arc<T>: a shared owner. Copying adds an owner (relaxed increment; a count past MAX_REFCOUNT
// panics with "Arc counter overflow" at the caller); the last owner destroys the value, and the
// block goes when no Weak remains either. Every owner reaches the value as const: it is changed
// through get_mut() or make_mut(), or by the value itself (atomics, locks). A moved-from Arc is
// empty.
template <class T>
class Arc {
    static_assert(!::std::is_reference_v<T> && !::std::is_array_v<T> && !::std::is_void_v<T>);

public:
    // new_(): the value T(args...) in a new block; allocation failure ends the process, a
    // panicking constructor releases the block.
    template <class... A>
    static Arc new_(A&&... args) {
        // Checked here rather than in the class, which a recursive T (`struct Node {
        // Option<Arc<Node>> next; }`) instantiates while it is still incomplete.
        static_assert(sizeof(ArcInner<T>) == ((ArcInner<T>::DATA_OFFSET + sizeof(T) + alignof(ArcInner<T>) - 1) &
                                              ~(alignof(ArcInner<T>) - 1)) &&
                          alignof(ArcInner<T>) == (alignof(T) > 8 ? alignof(T) : 8),
                      "the block is counters, then the value at 16 rounded up to its alignment");
        constexpr Layout layout = Layout::new_<ArcInner<T>>();
        u8* p = ::lumo::alloc::alloc::alloc(layout);
        if (p == nullptr) [[unlikely]]
            ::lumo::alloc::alloc::handle_alloc_error(layout);
        struct Guard {
            u8* p;
            ~Guard() {
                if (p != nullptr) ::lumo::alloc::alloc::dealloc(p, Layout::new_<ArcInner<T>>());
            }
        } guard{p};
        ArcInner<T>* inner = ::new (static_cast<void*>(p)) ArcInner<T>(static_cast<A&&>(args)...);
        guard.p = nullptr;
        return Arc(inner);
    }

    Arc(const Arc& o, CallSite where = CallSite()) : inner_(o.inner_) {
        if (inner_ != nullptr) increment_strong(inner_, where);
    }
    Arc(Arc&& o) noexcept : inner_(o.inner_) { o.inner_ = nullptr; }
    // An assignment has no caller position: an overflow here reports this header's line.
    Arc& operator=(const Arc& o) {
        if (inner_ != o.inner_) {
            Arc copy(o, LUMO_HERE);
            swap(copy);
        }
        return *this;
    }
    Arc& operator=(Arc&& o) noexcept {
        if (this != &o) {
            Arc gone(static_cast<Arc&&>(*this));
            inner_ = o.inner_;
            o.inner_ = nullptr;
        }
        return *this;
    }
    ~Arc() { release(); }

    const T& operator*() const { return inner_->data; }
    const T* operator->() const { return &inner_->data; }
    const T* as_ptr() const { return &inner_->data; }
    void swap(Arc& o) noexcept {
        ArcInner<T>* t = inner_;
        inner_ = o.inner_;
        o.inner_ = t;
    }

    // strong_count(): the owners now (a snapshot).
    static usize strong_count(const Arc& a) { return a.inner_->strong.load(Ordering::Relaxed); }
    // weak_count(): the Weak handles now (a snapshot).
    static usize weak_count(const Arc& a) {
        usize n = a.inner_->weak.load(Ordering::Relaxed);
        // usize maximum: get_mut() holds the counter locked, which it does only at 1.
        return n == static_cast<usize>(-1) ? 0 : n - 1;
    }
    // ptr_eq(): the two share one block.
    static bool ptr_eq(const Arc& a, const Arc& b) { return a.inner_ == b.inner_; }
    // downgrade(): a Weak handle to the same block; a weak count past MAX_REFCOUNT panics with
    // "Arc counter overflow" at the caller.
    static Weak<T> downgrade(const Arc& a, CallSite where = CallSite());
    // get_mut(): the value when this is the only owner and no Weak exists; None otherwise.
    static core::option::Option<T&> get_mut(Arc& a) {
        if (!a.is_unique()) return core::option::None;
        return a.inner_->data;
    }
    // make_mut(): the value for changing, copied on write: in place when this is the only owner
    // and no Weak exists; with other owners, `a` moves to a new block holding a copy of the value
    // (the others keep the old one); with Weak handles but no other owner, the value moves to a
    // new block and the handles no longer upgrade. Allocation failure ends the process.
    static T& make_mut(Arc& a) {
        static_assert(::std::is_copy_constructible_v<T>, "Arc<T>::make_mut() copies the value: T must be copyable");
        if constexpr (::std::is_copy_constructible_v<T>) {
            ArcInner<T>* inner = a.inner_;
            usize one = 1;
            // Strong count 1 -> 0 locks out Weak::upgrade() while we look. Acquire: the last uses
            // of the value by owners that are gone happen before it is changed here.
            if (!inner->strong.compare_exchange(one, 0, Ordering::Acquire, Ordering::Relaxed)) {
                a = Arc::new_(static_cast<const T&>(inner->data));
            } else if (inner->weak.load(Ordering::Relaxed) != 1) {
                // The strong count stays 0, so the handles see the value as gone; they keep the
                // block.
                Arc moved = Arc::new_(static_cast<T&&>(inner->data));
                inner->data.~T();
                a.inner_ = ::std::exchange(moved.inner_, nullptr);
                Weak<T>::release_block(inner);
            } else {
                inner->strong.store(1, Ordering::Release);
            }
        }
        return a.inner_->data;
    }

    // into_raw(): gives up this ownership; the value's address, for from_raw().
    const T* into_raw() && {
        const T* p = &inner_->data;
        inner_ = nullptr;
        return p;
    }
    // from_raw(): takes back an ownership given up by into_raw().
    static Arc from_raw(const T* value) {
        return Arc(reinterpret_cast<ArcInner<T>*>(const_cast<u8*>(reinterpret_cast<const u8*>(value)) -
                                                  ArcInner<T>::DATA_OFFSET));
    }

    friend bool operator==(const Arc& a, const Arc& b) requires ::std::equality_comparable<T> {
        return a.inner_->data == b.inner_->data;
    }

private:
    friend class Weak<T>;
    explicit Arc(ArcInner<T>* inner) : inner_(inner) {}

    static void increment_strong(ArcInner<T>* inner, CallSite where) {
        // Relaxed: a new owner comes from an existing one, which already orders the block.
        usize old = inner->strong.fetch_add(1, Ordering::Relaxed);
        if (old > MAX_REFCOUNT) [[unlikely]]
            panic_arc_overflow(where.location());
    }
    void release() {
        ArcInner<T>* inner = inner_;
        if (inner == nullptr) return;
        inner_ = nullptr;
        if (inner->strong.fetch_sub(1, Ordering::Release) != 1) return;
        // Acquire pairs with every owner's release, so their uses of the value happen before
        // its destruction. (A load rather than a fence: race detectors understand it.)
        (void)inner->strong.load(Ordering::Acquire);
        drop_slow(inner);
    }
    [[gnu::noinline]] static void drop_slow(ArcInner<T>* inner) {
        inner->data.~T();
        // The strong owners' shared weak count.
        Weak<T>::release_block(inner);
    }
    bool is_unique() {
        // Lock the weak counter at usize maximum while checking, so no Weak can be made from a
        // Weak that is being upgraded meanwhile.
        usize one = 1;
        if (!inner_->weak.compare_exchange(one, static_cast<usize>(-1), Ordering::Acquire,
                                                  Ordering::Relaxed))
            return false;
        bool unique = inner_->strong.load(Ordering::Acquire) == 1;
        inner_->weak.store(1, Ordering::Release);
        return unique;
    }

    ArcInner<T>* inner_;
};

// Weak<T>: keeps the block but not the value. upgrade() gives an Arc while the value lives.
template <class T>
class Weak {
public:
    // A Weak that never upgrades and owns nothing.
    Weak() noexcept : inner_(dangling()) {}
    static Weak new_() noexcept { return Weak(); }

    // Copying adds a weak count; past MAX_REFCOUNT it panics with "Arc counter overflow" at the
    // caller.
    Weak(const Weak& o, CallSite where = CallSite()) : inner_(o.inner_) {
        if (inner_ != dangling()) {
            usize old = inner_->weak.fetch_add(1, Ordering::Relaxed);
            if (old > MAX_REFCOUNT) [[unlikely]]
                panic_arc_overflow(where.location());
        }
    }
    Weak(Weak&& o) noexcept : inner_(o.inner_) { o.inner_ = dangling(); }
    // An assignment has no caller position: an overflow here reports this header's line.
    Weak& operator=(const Weak& o) {
        if (inner_ != o.inner_) {
            Weak copy(o, LUMO_HERE);
            ArcInner<T>* t = inner_;
            inner_ = copy.inner_;
            copy.inner_ = t;
        }
        return *this;
    }
    Weak& operator=(Weak&& o) noexcept {
        if (this != &o) {
            Weak gone(static_cast<Weak&&>(*this));
            inner_ = o.inner_;
            o.inner_ = dangling();
        }
        return *this;
    }
    ~Weak() {
        if (inner_ != dangling()) release_block(inner_);
    }

    // upgrade(): a new owner while the value lives; None once the last owner is gone. A count
    // past MAX_REFCOUNT panics with "Arc counter overflow" at the caller.
    core::option::Option<Arc<T>> upgrade(CallSite where = CallSite()) const {
        if (inner_ == dangling()) return core::option::None;
        usize n = inner_->strong.load(Ordering::Relaxed);
        for (;;) {
            if (n == 0) return core::option::None;
            if (n > MAX_REFCOUNT) [[unlikely]]
                panic_arc_overflow(where.location());
            // Acquire on success: the value's state as the last release left it.
            if (inner_->strong.compare_exchange_weak(n, n + 1, Ordering::Acquire,
                                                     Ordering::Relaxed))
                return Arc<T>(inner_);
        }
    }
    // strong_count(): the owners now; 0 for a Weak from new_().
    usize strong_count() const {
        return inner_ == dangling() ? 0 : inner_->strong.load(Ordering::Relaxed);
    }
    // weak_count(): the Weak handles now (0 once no owner is left, or for new_()).
    usize weak_count() const {
        if (inner_ == dangling()) return 0;
        usize weak = inner_->weak.load(Ordering::Acquire);
        usize strong = inner_->strong.load(Ordering::Relaxed);
        if (strong == 0) return 0;
        return weak - 1;
    }
    static bool ptr_eq(const Weak& a, const Weak& b) { return a.inner_ == b.inner_; }

private:
    friend class Arc<T>;
    explicit Weak(ArcInner<T>* inner) : inner_(inner) {}
    static ArcInner<T>* dangling() { return reinterpret_cast<ArcInner<T>*>(static_cast<usize>(-1)); }
    // Drops one weak count; the last one releases the block.
    static void release_block(ArcInner<T>* inner) {
        if (inner->weak.fetch_sub(1, Ordering::Release) != 1) return;
        (void)inner->weak.load(Ordering::Acquire);
        inner->~ArcInner<T>();
        ::lumo::alloc::alloc::dealloc(reinterpret_cast<u8*>(inner), Layout::new_<ArcInner<T>>());
    }

    ArcInner<T>* inner_;
};

template <class T>
Weak<T> Arc<T>::downgrade(const Arc& a, CallSite where) {
    ArcInner<T>* inner = a.inner_;
    usize cur = inner->weak.load(Ordering::Relaxed);
    for (;;) {
        // Locked by get_mut() on another owner: wait for it.
        if (cur == static_cast<usize>(-1)) {
            cur = inner->weak.load(Ordering::Relaxed);
            continue;
        }
        if (cur > MAX_REFCOUNT) [[unlikely]]
            panic_arc_overflow(where.location());
        if (inner->weak.compare_exchange_weak(cur, cur + 1, Ordering::Acquire, Ordering::Relaxed))
            return Weak<T>(inner);
    }
}

}  // namespace lumo::alloc::sync

namespace lumo::inline LUMO_ABI::alloc::rc {

// rc_inner_layout_for_value_layout(): the block of a single-thread counted box holding a value
// of `layout`; the same rule as the Arc block (two word counters, then the value).
LUMO_API ::lumo::core::alloc::Layout rc_inner_layout_for_value_layout(
    ::lumo::core::alloc::Layout layout, const ::lumo::core::panic::Location& loc = ::lumo::core::panic::Location::caller());

}  // namespace lumo::alloc::rc

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <class T>
struct TriviallyRelocatable<sync::Arc<T>> : ::std::true_type {};
template <class T>
struct TriviallyRelocatable<sync::Weak<T>> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// An Arc formats as its value.
template <class T>
    requires HasDisplay<T>
struct Display<::lumo::alloc::sync::Arc<T>> {
    static Result fmt(const ::lumo::alloc::sync::Arc<T>& a, Formatter& f) { return Display<T>::fmt(*a, f); }
};
template <class T>
    requires HasDebug<T>
struct Debug<::lumo::alloc::sync::Arc<T>> {
    static Result fmt(const ::lumo::alloc::sync::Arc<T>& a, Formatter& f) { return Debug<T>::fmt(*a, f); }
};
}  // namespace lumo::core::fmt


#pragma pop_macro("None")
