// The stable sort: insertion sort up to 20 elements, driftsort beyond. driftsort_main sizes the
// scratch, takes it from a 4096-byte stack buffer when it fits and from a heap buffer otherwise.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/shared/smallsort.hpp>
#include <lumo/core/slice/sort/stable/drift.hpp>

#include <concepts>

namespace lumo::inline LUMO_ABI::core::slice::sort::stable {

// Up to this length the stable sort is insertion sort.
inline constexpr usize MAX_LEN_ALWAYS_INSERTION_SORT = 20;
// The scratch covers the whole slice while it stays under this many bytes, and half of it
// beyond.
inline constexpr usize MAX_FULL_ALLOC_BYTES = 8'000'000;
// The stack buffer of driftsort_main, in bytes.
inline constexpr usize STACK_SCRATCH_BYTES = 4096;
// Up to this length drift::sort small-sorts its runs right away (eager mode).
inline constexpr usize EAGER_SORT_MAX_LEN = 2 * shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD;

// BufGuard: a block of `n` uninitialized elements that the heap layer provides (freed when the
// buffer is destroyed; its failures are those of allocation).
template <class Buf, class T>
concept BufGuard = requires(Buf& b, usize n) {
    { Buf::with_capacity(n) } -> ::std::same_as<Buf>;
    { b.as_uninit_ptr() } -> ::std::same_as<T*>;
};

// scratch_len(): the scratch of driftsort_main for len elements of elem_size bytes:
// max(len - len/2, min(len, 8,000,000 / elem_size)), and never less than the small sort needs.
constexpr usize scratch_len(usize len, usize elem_size) {
    usize max_full_alloc = MAX_FULL_ALLOC_BYTES / elem_size;
    usize full = len < max_full_alloc ? len : max_full_alloc;
    usize half_up = len - len / 2;
    usize n = half_up > full ? half_up : full;
    return n > shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN ? n : shared::smallsort::SMALL_SORT_GENERAL_SCRATCH_LEN;
}

// driftsort_main(): sorts v[0..len] with a scratch from the stack buffer (its whole capacity)
// when scratch_len() fits there, else from BufT; eager mode up to 64 elements. Kept out of line
// so that short sorts do not carry the stack buffer.
template <class T, class F, class BufT>
    requires BufGuard<BufT, T>
[[gnu::noinline]] void driftsort_main(T* v, usize len, F& is_less) {
    usize alloc_len = scratch_len(len, sizeof(T));
    bool eager_sort = len <= EAGER_SORT_MAX_LEN;
    constexpr usize stack_capacity = STACK_SCRATCH_BYTES / sizeof(T);
    if constexpr (stack_capacity != 0) {
        if (alloc_len <= stack_capacity) {
            shared::SlotArray<T, stack_capacity> stack_buf;
            drift::sort(v, len, stack_buf.get(), stack_capacity, eager_sort, is_less);
            return;
        }
    }
    BufT heap_buf = BufT::with_capacity(alloc_len);
    drift::sort(v, len, heap_buf.as_uninit_ptr(), alloc_len, eager_sort, is_less);
}

// sort(): sorts v[0..len] by is_less, keeping equal elements in their order.
template <class T, class F, class BufT>
    requires BufGuard<BufT, T>
void sort(T* v, usize len, F& is_less) {
    if (len < 2) return;
    if (len <= MAX_LEN_ALWAYS_INSERTION_SORT) {
        shared::smallsort::insertion_sort_shift_left(v, len, 1, is_less);
        return;
    }
    driftsort_main<T, F, BufT>(v, len, is_less);
}

}  // namespace lumo::core::slice::sort::stable
