// The unstable quicksort: pseudo-median pivots, a branch-free cyclic Lomuto partition, an
// equal-partition step when the pivot equals an ancestor pivot (so that repeated keys finish in
// one pass), and heapsort after 2 * log2(len) bad partitions.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/pivot.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/shared/smallsort.hpp>
#include <lumo/core/slice/sort/unstable/heapsort.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::unstable::quicksort {

using shared::smallsort::MAX_STACK_ARRAY_SIZE;
using shared::smallsort::SMALL_SORT_FALLBACK_THRESHOLD;
using shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
using shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD;

// Whether the general small sort's scratch of T fits on the stack.
template <class T>
inline constexpr bool SMALL_SORT_ON_STACK = sizeof(T) * SMALL_SORT_GENERAL_SCRATCH_LEN <= MAX_STACK_ARRAY_SIZE;

// The length up to which the quicksort hands a slice of T to its small sort.
template <class T>
inline constexpr usize SMALL_SORT_THRESHOLD =
    SMALL_SORT_ON_STACK<T> ? SMALL_SORT_GENERAL_THRESHOLD : SMALL_SORT_FALLBACK_THRESHOLD;

// small_sort(): the general small sort with its scratch on the stack, or insertion sort for
// elements too large for that.
template <class T, class F>
void small_sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    if constexpr (SMALL_SORT_ON_STACK<T>) {
        shared::SlotArray<T, SMALL_SORT_GENERAL_SCRATCH_LEN> scratch;
        shared::smallsort::small_sort_general(v, len, scratch.get(), SMALL_SORT_GENERAL_SCRATCH_LEN, is_less);
    } else {
        shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
    }
}

// copy_maybe_same(): the bytes of *src to dst, which may be src itself. Through a temporary,
// which compilers keep in registers, where a memmove of the same size may become a call.
template <class T>
inline void copy_maybe_same(T* dst, const T* src) {
    shared::Slot<T> tmp;
    __builtin_memcpy(static_cast<void*>(tmp.get()), static_cast<const void*>(src), sizeof(T));
    __builtin_memcpy(static_cast<void*>(dst), static_cast<const void*>(tmp.get()), sizeof(T));
}

// partition_lomuto_branchless_cyclic(): moves the elements e of v[0..len] with is_less(e,
// pivot) to the front and returns their number. v[0] is lifted out, leaving a gap; each next
// element r is compared, the element at the left boundary moves into the gap, r moves to the
// boundary, and the gap moves to r's old place; the lifted element is treated last the same
// way. `pivot` lies outside v.
template <class T, class F>
usize partition_lomuto_branchless_cyclic(T* v, usize len, const T& pivot, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    if (len == 0) return 0;
    shared::Slot<T> lifted;
    shared::move_to<B>(lifted.get(), v);
    // A panicking comparison leaves the lifted element in the gap.
    shared::GapGuard<B, T> gap{v, lifted.get()};
    usize num_lt = 0;

    auto step = [&](T* right) {
        bool right_is_lt = is_less(*right, pivot);
        T* left = v + num_lt;
        if constexpr (B) {
            copy_maybe_same(gap.pos, left);
        } else {
            if (left != gap.pos) shared::move_to<B>(gap.pos, left);
        }
        shared::move_to<B>(left, right);
        gap.pos = right;
        num_lt += right_is_lt;
    };

    T* right = v + 1;
    T* end = v + len;
    if constexpr (sizeof(T) <= 16) {
        // Two steps per round for small elements.
        while (right + 1 < end) {
            step(right);
            step(right + 1);
            right += 2;
        }
    }
    for (; right < end; ++right) step(right);

    // The lifted element last: afterwards the gap is its slot outside v.
    T* held = lifted.get();
    bool held_is_lt = is_less(*held, pivot);
    T* left = v + num_lt;
    if constexpr (B) {
        copy_maybe_same(gap.pos, left);
    } else {
        if (left != gap.pos) shared::move_to<B>(gap.pos, left);
    }
    shared::move_to<B>(left, held);
    gap.value = nullptr;
    num_lt += held_is_lt;
    return num_lt;
}

// partition(): partitions v around the element at pivot_pos: returns num_lt, with the
// elements for which is_less(e, pivot) holds in v[0..num_lt], the pivot at v[num_lt] and the
// rest after it.
template <class T, class F>
usize partition(T* v, usize len, usize pivot_pos, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    if (len == 0) return 0;
    if (pivot_pos != 0) shared::swap_at<B>(v, v + pivot_pos);
    usize num_lt;
    if constexpr (B) {
        // A copy of the pivot's bytes that the stores into v cannot reach, so that compilers keep
        // it in registers.
        shared::Slot<T> pivot;
        __builtin_memcpy(static_cast<void*>(pivot.get()), static_cast<const void*>(v), sizeof(T));
        num_lt = partition_lomuto_branchless_cyclic(v + 1, len - 1, *pivot.get(), is_less);
    } else {
        num_lt = partition_lomuto_branchless_cyclic(v + 1, len - 1, *v, is_less);
    }
    if (num_lt != 0) shared::swap_at<B>(v, v + num_lt);
    return num_lt;
}

// quicksort(): sorts v[0..len]. `ancestor` is a pivot of an enclosing call that is known to be
// no greater than every element of v (or null); `limit` the unbalanced partitions left before
// heapsort takes over.
template <class T, class F>
void quicksort(T* v, usize len, const T* ancestor, u32 limit, F& is_less) {
    for (;;) {
        if (len <= SMALL_SORT_THRESHOLD<T>) {
            small_sort(v, len, is_less);
            return;
        }
        if (limit == 0) {
            heapsort::heapsort(v, len, is_less);
            return;
        }
        --limit;

        usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);

        // A pivot equal to the ancestor: every element <= pivot is equal to it and final.
        if (ancestor != nullptr && !is_less(*ancestor, v[pivot_pos])) {
            auto is_le = shared::not_less_swapped(is_less);
            usize num_le = partition(v, len, pivot_pos, is_le);
            v += num_le + 1;
            len -= num_le + 1;
            ancestor = nullptr;
            continue;
        }

        usize num_lt = partition(v, len, pivot_pos, is_less);
        quicksort(v, num_lt, ancestor, limit, is_less);
        ancestor = v + num_lt;
        v += num_lt + 1;
        len -= num_lt + 1;
    }
}

}  // namespace lumo::core::slice::sort::unstable::quicksort
