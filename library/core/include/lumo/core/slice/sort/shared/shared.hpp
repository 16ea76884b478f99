// What both sorting families share: how elements move, the guards that put elements back when
// a comparison panics, and the search for a run at the front of a slice.
//
// Every routine takes its comparison as `F& is_less`, an IsLess. Elements move in one of two
// ways, chosen once per sort by IsLess::BITWISE_MOVES:
//  * bitwise: a move copies the bytes, and the bytes may stand in for the element while the
//    original stays where it was (the small sort and the stable partition work on such
//    copies and write the results back over the originals). For elements that are trivially
//    relocatable: every copy but one is abandoned without being destroyed.
//  * by construction: a move constructs the destination from the source and destroys the
//    source, and no element ever exists twice; the guards track exactly where each one is.
//    For every other element type. A move constructor that panics ends the process (moves are
//    noexcept), as it does when a Vec grows.
// Either way a comparison that panics, or a comparison that is no total order, leaves every
// element in the slice exactly once.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

#include <new>
#include <type_traits>

namespace lumo::inline LUMO_ABI::core::slice::sort::shared {

// IsLess: the less-than predicate of one sort and how that sort moves elements.
template <class Less, bool Bitwise>
struct IsLess {
    Less less;
    static constexpr bool BITWISE_MOVES = Bitwise;
    template <class T>
    bool operator()(const T& a, const T& b) {
        return static_cast<bool>(less(a, b));
    }
};

// The predicate `!is_less(b, a)` (a <= b), moving elements as is_less does: what the
// equal-partition steps put on the left.
template <class F>
struct NotLessSwapped {
    F& is_less;
    template <class T>
    bool operator()(const T& a, const T& b) {
        return !is_less(b, a);
    }
};
template <class F>
IsLess<NotLessSwapped<F>, F::BITWISE_MOVES> not_less_swapped(F& is_less) {
    return {NotLessSwapped<F>{is_less}};
}

// Slot<T>: room for one T that holds no element yet.
template <class T>
struct Slot {
    alignas(T) unsigned char bytes[sizeof(T)];
    T* get() { return reinterpret_cast<T*>(bytes); }
};

// select(): `c ? a : b` without a branch. The hot loops pick their source or destination with a
// comparison that is right half of the time on random input; a branch would be mispredicted
// that often, and compilers keep the ternary as a branch at times.
template <class T>
inline T* select(bool c, T* a, T* b) {
    auto ia = reinterpret_cast<__UINTPTR_TYPE__>(a);
    auto ib = reinterpret_cast<__UINTPTR_TYPE__>(b);
    __UINTPTR_TYPE__ mask = static_cast<__UINTPTR_TYPE__>(0) - static_cast<__UINTPTR_TYPE__>(c);
    return reinterpret_cast<T*>(ib ^ ((ia ^ ib) & mask));
}

// SlotArray<T, N>: room for N elements in one array (indexing past one Slot<T> would leave it).
template <class T, usize N>
struct SlotArray {
    alignas(T) unsigned char bytes[N * sizeof(T)];
    T* get() { return reinterpret_cast<T*>(bytes); }
};

// move_to(): the element at `src` goes to the empty `dst` (dst != src); `src` is empty after it
// (bitwise: `src` still holds the bytes, which may be read as a stand-in).
template <bool B, class T>
inline void move_to(T* dst, T* src) noexcept {
    if constexpr (B) {
        __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), sizeof(T));
    } else {
        ::new (static_cast<void*>(dst)) T(static_cast<T&&>(*src));
        src->~T();
    }
}
// move_range(): n elements, non-overlapping.
template <bool B, class T>
inline void move_range(T* dst, T* src, usize n) noexcept {
    if constexpr (B) {
        if (n != 0) __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
    } else {
        for (usize i = 0; i < n; ++i) move_to<B>(dst + i, src + i);
    }
}
// swap_at(): exchanges two elements (a != b).
template <bool B, class T>
inline void swap_at(T* a, T* b) noexcept {
    Slot<T> tmp;
    move_to<B>(tmp.get(), a);
    move_to<B>(a, b);
    move_to<B>(b, tmp.get());
}
// reverse(): the n elements in reverse order.
template <bool B, class T>
void reverse(T* v, usize n) noexcept {
    if (n < 2) return;
    for (usize i = 0, j = n - 1; i < j; ++i, --j) swap_at<B>(v + i, v + j);
}

// MoveOnDrop: when destroyed, moves `len` elements from `src` to `dst`: where elements that a
// panicking comparison left elsewhere go back to. `len = 0` disarms it.
template <bool B, class T>
struct MoveOnDrop {
    T* src;
    T* dst;
    usize len;
    ~MoveOnDrop() { move_range<B>(dst, src, len); }
};

// GapGuard: one element lifted out to `value`; when destroyed it fills the gap at `pos`, which
// follows the element as the other elements shift. `value = nullptr` disarms it.
template <bool B, class T>
struct GapGuard {
    T* pos;
    T* value;
    ~GapGuard() {
        if (value != nullptr) move_to<B>(pos, value);
    }
};

// floor(log2(n | 1)): the recursion limits of both quicksorts are twice this.
inline constexpr u32 ilog2_or_one(usize n) { return 63u - static_cast<u32>(__builtin_clzll(static_cast<u64>(n | 1))); }

// ExistingRun: the length of the run at the front and whether it strictly descends.
struct ExistingRun {
    usize len;
    bool descending;
};

// find_existing_run(): the longest strictly descending (when v[1] < v[0]) or non-descending
// run at the front of v. Fewer than 2 elements: the whole slice, not descending.
template <class T, class F>
ExistingRun find_existing_run(const T* v, usize len, F& is_less) {
    if (len < 2) return {len, false};
    usize run = 2;
    bool descending = is_less(v[1], v[0]);
    if (descending) {
        while (run < len && is_less(v[run], v[run - 1])) ++run;
    } else {
        while (run < len && !is_less(v[run], v[run - 1])) ++run;
    }
    return {run, descending};
}

// The predicates of the program-facing forms.
// LessByCompare: `compare(a, b)` returns bool (a is less than b) or an ordering (less than 0:
// a is less than b), as std::strong_ordering and its kin or a strcmp-style int do.
template <class C>
struct LessByCompare {
    C& compare;
    template <class T>
    bool operator()(const T& a, const T& b) {
        if constexpr (::std::is_same_v<::std::remove_cvref_t<decltype(compare(a, b))>, bool>)
            return compare(a, b);
        else
            return compare(a, b) < 0;
    }
};
// LessByKey: key(a) < key(b).
template <class K>
struct LessByKey {
    K& key;
    template <class T>
    bool operator()(const T& a, const T& b) {
        return key(a) < key(b);
    }
};
// LessNatural: a < b.
struct LessNatural {
    template <class T>
    bool operator()(const T& a, const T& b) {
        return a < b;
    }
};

}  // namespace lumo::core::slice::sort::shared
