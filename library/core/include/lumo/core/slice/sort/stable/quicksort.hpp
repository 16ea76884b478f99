// The stable quicksort: partitions through the scratch, keeping both sides in input order, with
// the same pivot choice as the unstable one and an equal-partition step against the left
// ancestor pivot. After 2 * log2(len) bad partitions it hands over to drift::sort in eager mode.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/pivot.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/shared/smallsort.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::slice::sort::stable::drift {
template <class T, class F>
void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less);
}  // namespace lumo::core::slice::sort::stable::drift

namespace lumo::inline LUMO_ABI::core::slice::sort::stable::quicksort {

// PartitionState: the scan of a stable partition. Elements before `scan` went to the scratch:
// the left ones to the front in order, the right ones from the back down. Moving by
// construction, destroying an armed state puts them back into v (a panicking comparison).
template <bool B, class T>
struct PartitionState {
    T* v;
    T* scratch;
    usize len;
    usize scan = 0;
    usize num_left = 0;
    bool armed = !B;
    ~PartitionState() {
        if (!armed) return;
        usize num_right = scan - num_left;
        shared::move_range<B>(v, scratch, num_left);
        shared::move_range<B>(v + num_left, scratch + len - num_right, num_right);
    }
    // One element to its side; returns where it went.
    T* partition_one(bool towards_left) {
        usize num_right = scan - num_left;
        T* dst = shared::select(towards_left, scratch + num_left, scratch + len - 1 - num_right);
        shared::move_to<B>(dst, v + scan);
        num_left += towards_left;
        ++scan;
        return dst;
    }
};

// The result of a stable partition: the length of the left side and where the pivot went.
struct Partitioned {
    usize num_left;
    usize pivot_pos;
};

// stable_partition(): moves the elements e of v[0..len] with is_less(e, pivot) before the
// others, both sides in input order, through a scratch of at least len elements. The pivot
// itself (at pivot_pos) is not compared with itself: it goes left when pivot_goes_left.
template <class T, class F>
Partitioned stable_partition(T* v, usize len, T* scratch, usize scratch_len, usize pivot_pos, bool pivot_goes_left,
                             F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    if (scratch_len < len || pivot_pos >= len) __builtin_trap();
    // Bitwise a copy of the pivot's bytes, which the stores into the scratch cannot reach (so
    // compilers keep it in registers); by construction the pivot is read where it moved to.
    shared::Slot<T> pivot_bytes;
    const T* pivot = v + pivot_pos;
    if constexpr (B) {
        __builtin_memcpy(static_cast<void*>(pivot_bytes.get()), static_cast<const void*>(pivot), sizeof(T));
        pivot = pivot_bytes.get();
    }
    T* pivot_in_scratch = nullptr;
    PartitionState<B, T> st{v, scratch, len};
    usize loop_end = pivot_pos;
    for (;;) {
        if constexpr (sizeof(T) <= 16) {
            while (st.scan + 3 < loop_end) {
                st.partition_one(is_less(v[st.scan], *pivot));
                st.partition_one(is_less(v[st.scan], *pivot));
                st.partition_one(is_less(v[st.scan], *pivot));
                st.partition_one(is_less(v[st.scan], *pivot));
            }
        }
        while (st.scan < loop_end) st.partition_one(is_less(v[st.scan], *pivot));
        if (loop_end == len) break;
        pivot_in_scratch = st.partition_one(pivot_goes_left);
        if constexpr (!B) pivot = pivot_in_scratch;
        loop_end = len;
    }
    st.armed = false;

    // The left side back in order, the right side in reverse order of its writing.
    usize num_left = st.num_left;
    usize pivot_scratch_pos = static_cast<usize>(pivot_in_scratch - scratch);
    usize pivot_final = pivot_scratch_pos < num_left ? pivot_scratch_pos : num_left + (len - 1 - pivot_scratch_pos);
    shared::move_range<B>(v, scratch, num_left);
    for (usize i = 0; i < len - num_left; ++i) shared::move_to<B>(v + num_left + i, scratch + len - 1 - i);
    return {num_left, pivot_final};
}

// PivotCopy: the pivot as the left ancestor of the right side, which moves while that side is
// sorted. Bitwise a copy of the bytes; by construction a copy made with the copy constructor, or,
// for elements that cannot be copied, no ancestor (the right side then finds its equal elements
// through its own empty partitions).
template <bool B, class T, bool Copyable = ::std::is_copy_constructible_v<T>>
class PivotCopy {
public:
    explicit PivotCopy(const T& p) { __builtin_memcpy(static_cast<void*>(slot_.get()), static_cast<const void*>(&p), sizeof(T)); }
    PivotCopy(const PivotCopy&) = delete;
    PivotCopy& operator=(const PivotCopy&) = delete;
    const T* get() { return slot_.get(); }

private:
    shared::Slot<T> slot_;
};
template <class T>
class PivotCopy<false, T, true> {
public:
    explicit PivotCopy(const T& p) { ::new (static_cast<void*>(slot_.get())) T(p); }
    PivotCopy(const PivotCopy&) = delete;
    PivotCopy& operator=(const PivotCopy&) = delete;
    ~PivotCopy() { slot_.get()->~T(); }
    const T* get() { return slot_.get(); }

private:
    shared::Slot<T> slot_;
};
template <class T>
class PivotCopy<false, T, false> {
public:
    explicit PivotCopy(const T&) {}
    const T* get() { return nullptr; }
};

// quicksort(): sorts v[0..len] stably with a scratch of at least max(len, 48) elements.
// `left_ancestor` is a pivot of an enclosing call no greater than every element of v (or null).
template <class T, class F>
void quicksort(T* v, usize len, T* scratch, usize scratch_len, u32 limit, const T* left_ancestor, F& is_less) {
    constexpr bool B = F::BITWISE_MOVES;
    for (;;) {
        if (len <= shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD) {
            shared::smallsort::small_sort_general(v, len, scratch, scratch_len, is_less);
            return;
        }
        if (limit == 0) {
            drift::sort(v, len, scratch, scratch_len, true, is_less);
            return;
        }
        --limit;

        usize pivot_pos = shared::pivot::choose_pivot(v, len, is_less);

        // A pivot equal to the ancestor: its equal elements go left and are final.
        bool equal_partition = left_ancestor != nullptr && !is_less(*left_ancestor, v[pivot_pos]);
        Partitioned p{0, pivot_pos};
        if (!equal_partition) {
            p = stable_partition(v, len, scratch, scratch_len, pivot_pos, false, is_less);
            equal_partition = p.num_left == 0;
        }
        if (equal_partition) {
            // An empty left side left v as it was, so pivot_pos still finds the pivot.
            auto is_le = shared::not_less_swapped(is_less);
            Partitioned eq = stable_partition(v, len, scratch, scratch_len, pivot_pos, true, is_le);
            v += eq.num_left;
            len -= eq.num_left;
            left_ancestor = nullptr;
            continue;
        }

        PivotCopy<B, T> pivot_copy(v[p.pivot_pos]);
        quicksort(v + p.num_left, len - p.num_left, scratch, scratch_len, limit, pivot_copy.get(), is_less);
        len = p.num_left;
    }
}

}  // namespace lumo::core::slice::sort::stable::quicksort

#include <lumo/core/slice/sort/stable/drift.hpp>
