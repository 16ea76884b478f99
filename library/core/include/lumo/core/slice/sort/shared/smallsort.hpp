// Sorting of short slices, the base case of both quicksorts: insertion sort, the stable
// 4-element network, 8 elements as two networks and a merge, and the general small sort that
// presorts both halves into a scratch and merges them back from both ends at once.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::shared::smallsort {

// Slices of at most this many elements go to the small sort.
inline constexpr usize SMALL_SORT_GENERAL_THRESHOLD = 32;
// The small sort's scratch: the slice plus 16 elements of temporary room for the two
// 8-element networks.
inline constexpr usize SMALL_SORT_GENERAL_SCRATCH_LEN = SMALL_SORT_GENERAL_THRESHOLD + 16;
// The most that a sort puts on the stack, in bytes.
inline constexpr usize MAX_STACK_ARRAY_SIZE = 4096;
// Where the scratch of the small sort would not fit on the stack, the unstable sort uses
// insertion sort for slices of at most this many elements instead.
inline constexpr usize SMALL_SORT_FALLBACK_THRESHOLD = 16;

// panic_on_ord_violation(): panics with "user-provided comparison function does not correctly
// implement a total order". The small sort calls it after it has put every element back.
[[noreturn]] LUMO_API void panic_on_ord_violation();

// insert_tail(): sorts begin..=tail when begin..tail is sorted, shifting tail left past every
// element greater than it.
template <class T, class F>
[[gnu::always_inline]] inline void insert_tail(T* begin, T* tail, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    T* sift = tail - 1;
    if (!is_less(*tail, *sift)) return;
    Slot<T> tmp;
    move_to<B>(tmp.get(), tail);
    // A panicking comparison leaves the lifted element in the gap.
    GapGuard<B, T> gap{tail, tmp.get()};
    for (;;) {
        move_to<B>(gap.pos, sift);
        gap.pos = sift;
        if (sift == begin) break;
        --sift;
        if (!is_less(*tmp.get(), *sift)) break;
    }
}

// insertion_sort_shift_left(): sorts v[0..len] when v[0..offset] is sorted (0 < offset <= len).
template <class T, class F>
void insertion_sort_shift_left(T* v, usize len, usize offset, F& is_less) {
    for (usize i = offset; i < len; ++i) insert_tail(v, v + i, is_less);
}

// sort4_stable(): moves v[0..4] sorted to dst[0..4]: five comparisons, all made before the
// first move, and one move per element.
template <class T, class F>
[[gnu::always_inline]] inline void sort4_stable(T* v, T* dst, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    // Two ordered pairs a <= b and c <= d.
    bool c1 = is_less(v[1], v[0]);
    bool c2 = is_less(v[3], v[2]);
    T* a = v + c1;  // pointer arithmetic, no branch
    T* b = v + !c1;
    T* c = v + 2 + c2;
    T* d = v + 2 + !c2;
    // The minimum and the maximum, and the two left in between in input order.
    bool c3 = is_less(*c, *a);
    bool c4 = is_less(*d, *b);
    T* min = select(c3, c, a);
    T* max = select(c4, b, d);
    T* unknown_left = select(c3, a, select(c4, c, b));
    T* unknown_right = select(c4, d, select(c3, b, c));
    bool c5 = is_less(*unknown_right, *unknown_left);
    T* lo = select(c5, unknown_right, unknown_left);
    T* hi = select(c5, unknown_left, unknown_right);
    move_to<B>(dst, min);
    move_to<B>(dst + 1, lo);
    move_to<B>(dst + 2, hi);
    move_to<B>(dst + 3, max);
}

// RemainingToGap: while elements are merged by construction, the ones not merged yet, moved
// into the hole between the two output cursors if a comparison panics.
template <class T>
struct RemainingToGap {
    T* left;
    T* left_end;
    T* right;
    T* right_end;
    T* out;
    ~RemainingToGap() {
        usize nl = static_cast<usize>(left_end - left);
        move_range<false>(out, left, nl);
        move_range<false>(out + nl, right, static_cast<usize>(right_end - right));
    }
};

// bidirectional_merge(): merges the sorted halves src[0..len/2] and src[len/2..len] (len >= 2)
// into dst, len/2 steps from the front and len/2 from the back at once, the middle element of
// an odd length last. Returns false when the four cursors do not meet, which only a comparison
// that is no total order does; dst then holds some elements twice and others not at all (the
// caller still has them all in src).
//
// Merging by construction never takes an element twice: a side whose elements are all taken
// is not compared any more. For a total order that takes exactly what the bitwise merge takes,
// and the cursors always meet.
template <class T, class F>
[[gnu::always_inline]] inline bool bidirectional_merge(T* src, usize len, T* dst, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    usize half = len / 2;
    if constexpr (B) {
        T* left = src;
        T* right = src + half;
        T* left_end = src + half;  // the back cursors, one past the element they look at
        T* right_end = src + len;
        T* out = dst;
        T* out_rev = dst + len;
        // Every read stays inside src whatever the comparisons answer: each cursor moves at
        // most len/2 - 1 times before its last read.
        for (usize i = 0; i < half; ++i) {
            bool take_right = is_less(*right, *left);
            move_to<B>(out, select(take_right, right, left));
            right += take_right;
            left += !take_right;
            ++out;

            bool take_left = is_less(*(right_end - 1), *(left_end - 1));
            --out_rev;
            move_to<B>(out_rev, select(take_left, left_end - 1, right_end - 1));
            left_end -= take_left;
            right_end -= !take_left;
        }
        if (len % 2 != 0) {
            bool left_nonempty = left < left_end;
            move_to<B>(out, left_nonempty ? left : right);
            left += left_nonempty;
            right += !left_nonempty;
        }
        return left == left_end && right == right_end;
    } else {
        RemainingToGap<T> st{src, src + half, src + half, src + len, dst};
        T* out_rev = dst + len;
        for (usize i = 0; i < half; ++i) {
            bool take_right = st.left == st.left_end || (st.right != st.right_end && is_less(*st.right, *st.left));
            move_to<B>(st.out, take_right ? st.right : st.left);
            st.right += take_right;
            st.left += !take_right;
            ++st.out;

            bool take_left = st.right == st.right_end ||
                             (st.left != st.left_end && is_less(*(st.right_end - 1), *(st.left_end - 1)));
            --out_rev;
            move_to<B>(out_rev, take_left ? st.left_end - 1 : st.right_end - 1);
            st.left_end -= take_left;
            st.right_end -= !take_left;
        }
        if (len % 2 != 0) {
            bool left_nonempty = st.left < st.left_end;
            move_to<B>(st.out, left_nonempty ? st.left : st.right);
            st.left += left_nonempty;
            st.right += !left_nonempty;
            ++st.out;
        }
        return true;
    }
}

// sort8_stable(): moves v[0..8] sorted to dst[0..8], using tmp[0..8] for the two sorted
// quarters. False when the merge found the comparison inconsistent (bitwise moves only; v still
// holds every element then). By construction, a panicking comparison leaves all 8 in v.
template <class T, class F>
[[gnu::always_inline]] inline bool sort8_stable(T* v, T* dst, T* tmp, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    sort4_stable(v, tmp, is_less);
    if constexpr (B) {
        sort4_stable(v + 4, tmp + 4, is_less);
        return bidirectional_merge(tmp, 8, dst, is_less);
    } else {
        MoveOnDrop<B, T> first_back{tmp, v, 4};
        sort4_stable(v + 4, tmp + 4, is_less);
        first_back.len = 0;
        // The merge's own guard fills dst first; this one moves dst back to v.
        MoveOnDrop<B, T> all_back{dst, v, 8};
        bidirectional_merge(tmp, 8, dst, is_less);
        all_back.len = 0;
        return true;
    }
}

// small_sort_general(): sorts v[0..len] (len <= 32) with a scratch of at least len + 16
// elements: each half presorted into the scratch (8 elements by sort8_stable for elements of
// at most 16 bytes and len >= 16, else 4 by the network when len >= 8, else 1), extended by
// insertion, and merged back into v from both ends. A comparison found inconsistent puts every
// element back into v from the scratch and panics through panic_on_ord_violation(). The sort
// is stable.
template <class T, class F>
void small_sort_general(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    if (len < 2) return;
    if (scratch_len < len + 16) __builtin_trap();
    usize half = len / 2;

    // By construction, what has moved to the scratch goes back to v if a comparison panics;
    // bitwise, v keeps every original until the final merge.
    MoveOnDrop<B, T> left_back{scratch, v, 0};
    MoveOnDrop<B, T> right_back{scratch + half, v + half, 0};

    usize presorted;
    if (sizeof(T) <= 16 && len >= 16) {
        if (!sort8_stable(v, scratch, scratch + len, is_less)) panic_on_ord_violation();
        if constexpr (!B) left_back.len = 8;
        if (!sort8_stable(v + half, scratch + half, scratch + len + 8, is_less)) panic_on_ord_violation();
        if constexpr (!B) right_back.len = 8;
        presorted = 8;
    } else if (len >= 8) {
        sort4_stable(v, scratch, is_less);
        if constexpr (!B) left_back.len = 4;
        sort4_stable(v + half, scratch + half, is_less);
        if constexpr (!B) right_back.len = 4;
        presorted = 4;
    } else {
        move_to<B>(scratch, v);
        move_to<B>(scratch + half, v + half);
        if constexpr (!B) left_back.len = right_back.len = 1;
        presorted = 1;
    }

    for (usize i = presorted; i < half; ++i) {
        move_to<B>(scratch + i, v + i);
        if constexpr (!B) left_back.len = i + 1;
        insert_tail(scratch, scratch + i, is_less);
    }
    for (usize i = presorted; i < len - half; ++i) {
        move_to<B>(scratch + half + i, v + half + i);
        if constexpr (!B) right_back.len = i + 1;
        insert_tail(scratch + half, scratch + half + i, is_less);
    }

    if constexpr (B) {
        // The scratch holds every element once; v is written over from it.
        MoveOnDrop<B, T> restore{scratch, v, len};
        if (!bidirectional_merge(scratch, len, v, is_less)) {
            move_range<B>(v, scratch, len);
            restore.len = 0;
            panic_on_ord_violation();
        }
        restore.len = 0;
    } else {
        left_back.len = right_back.len = 0;
        bidirectional_merge(scratch, len, v, is_less);
    }
}

}  // namespace lumo::core::slice::sort::shared::smallsort
