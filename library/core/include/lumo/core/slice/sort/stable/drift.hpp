// drift::sort: the stable sort's run finder and merge policy. Natural runs of at least the
// minimum good length are kept; stretches without one are left unsorted and combined lazily
// while they fit in the scratch, so the stable quicksort sorts large blocks; runs are merged
// along a merge tree whose node depths come from the run boundaries (powersort).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/sort/shared/shared.hpp>
#include <lumo/core/slice/sort/stable/merge.hpp>
#include <lumo/core/slice/sort/stable/quicksort.hpp>

namespace lumo::inline LUMO_ABI::core::slice::sort::stable::drift {

// Up to this length squared the minimum good run length is min(len - len/2, 64).
inline constexpr usize MIN_SQRT_RUN_LEN = 64;
// The run stack: merge-tree depths are at most 64, strictly rising on the stack, plus the
// first (empty) run.
inline constexpr usize RUN_STACK_LEN = 66;

// DriftsortRun: a run as one word: its length shifted left by 1, bit 0 set when it is sorted
// (clear: a stretch whose sorting is put off).
class DriftsortRun {
public:
    static constexpr DriftsortRun new_sorted(usize len) { return DriftsortRun((static_cast<u64>(len) << 1) | 1); }
    static constexpr DriftsortRun new_unsorted(usize len) { return DriftsortRun(static_cast<u64>(len) << 1); }
    constexpr usize len() const { return static_cast<usize>(word_ >> 1); }
    constexpr bool sorted() const { return (word_ & 1) != 0; }
    constexpr DriftsortRun() : word_(0) {}

private:
    constexpr explicit DriftsortRun(u64 w) : word_(w) {}
    u64 word_;
};

// sqrt_approx(): about sqrt(n): with k = floor(log2(n | 1)) and s = ceil(k / 2),
// (2^s + (n >> s)) / 2, one Newton step from 2^s.
constexpr usize sqrt_approx(usize n) {
    u32 k = shared::ilog2_or_one(n);
    u32 s = (1 + k) / 2;
    return ((static_cast<usize>(1) << s) + (n >> s)) / 2;
}

// merge_tree_scale_factor(): ceil(2^62 / n), which maps positions 0..n onto 0..2^62.
constexpr u64 merge_tree_scale_factor(usize n) { return ((static_cast<u64>(1) << 62) + n - 1) / n; }

// merge_tree_depth(): the desired depth of the merge node between the runs left..mid and
// mid..right: the leading zero bits where the scaled midpoints first differ.
constexpr u8 merge_tree_depth(usize left, usize mid, usize right, u64 scale_factor) {
    u64 x = static_cast<u64>(left) + mid;
    u64 y = static_cast<u64>(mid) + right;
    u64 diff = (scale_factor * x) ^ (scale_factor * y);
    return diff == 0 ? 64 : static_cast<u8>(__builtin_clzll(diff));
}

// stable_quicksort(): the stable quicksort with the limit 2 * floor(log2(len | 1)).
template <class T, class F>
void stable_quicksort(T* v, usize len, T* scratch, usize scratch_len, F& is_less) {
    quicksort::quicksort(v, len, scratch, scratch_len, 2 * shared::ilog2_or_one(len), static_cast<const T*>(nullptr),
                         is_less);
}

// logical_merge(): combines two adjacent runs over v[0..len]. Two unsorted runs that fit in the
// scratch together stay one unsorted run; otherwise each unsorted side is quicksorted and the
// two are merged.
template <class T, class F>
DriftsortRun logical_merge(T* v, usize len, T* scratch, usize scratch_len, DriftsortRun left, DriftsortRun right,
                           F& is_less) {
    bool fits = len <= scratch_len;
    if (!fits || left.sorted() || right.sorted()) {
        if (!left.sorted()) stable_quicksort(v, left.len(), scratch, scratch_len, is_less);
        if (!right.sorted()) stable_quicksort(v + left.len(), right.len(), scratch, scratch_len, is_less);
        merge::merge(v, len, scratch, scratch_len, left.len(), is_less);
        return DriftsortRun::new_sorted(len);
    }
    return DriftsortRun::new_unsorted(len);
}

// create_run(): the run that starts at v: an existing run of at least min_good_run_len (reversed
// when it strictly descends), else in eager mode up to 32 elements small-sorted, else an unsorted
// stretch of min_good_run_len.
template <class T, class F>
DriftsortRun create_run(T* v, usize len, T* scratch, usize scratch_len, usize min_good_run_len, bool eager_sort,
                        F& is_less) {
    if (len >= min_good_run_len) {
        shared::ExistingRun run = shared::find_existing_run(v, len, is_less);
        if (run.len >= min_good_run_len) {
            if (run.descending) shared::reverse<F::BITWISE_MOVES>(v, run.len);
            return DriftsortRun::new_sorted(run.len);
        }
    }
    if (eager_sort) {
        usize eager_len = len < shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD ? len
                                                                                : shared::smallsort::SMALL_SORT_GENERAL_THRESHOLD;
        // Through the quicksort, whose first step is the small sort at this length.
        quicksort::quicksort(v, eager_len, scratch, scratch_len, 0, static_cast<const T*>(nullptr), is_less);
        return DriftsortRun::new_sorted(eager_len);
    }
    return DriftsortRun::new_unsorted(len < min_good_run_len ? len : min_good_run_len);
}

// sort(): sorts v[0..len] stably with a scratch of at least max(len - len/2, 48) elements.
template <class T, class F>
void sort(T* v, usize len, T* scratch, usize scratch_len, bool eager_sort, F& is_less) {
    if (len < 2) return;
    usize min_good_run_len;
    if (len <= MIN_SQRT_RUN_LEN * MIN_SQRT_RUN_LEN) {
        usize half_up = len - len / 2;
        min_good_run_len = half_up < MIN_SQRT_RUN_LEN ? half_up : MIN_SQRT_RUN_LEN;
    } else {
        min_good_run_len = sqrt_approx(len);
    }

    DriftsortRun runs[RUN_STACK_LEN];
    u8 desired_depths[RUN_STACK_LEN];
    usize stack_len = 0;

    u64 scale_factor = merge_tree_scale_factor(len);
    usize scan = 0;
    DriftsortRun prev_run = DriftsortRun::new_sorted(0);
    for (;;) {
        DriftsortRun next_run;
        u8 desired_depth;
        if (scan < len) {
            next_run = create_run(v + scan, len - scan, scratch, scratch_len, min_good_run_len, eager_sort, is_less);
            desired_depth = merge_tree_depth(scan - prev_run.len(), scan, scan + next_run.len(), scale_factor);
        } else {
            next_run = DriftsortRun::new_sorted(0);
            desired_depth = 0;
        }

        // Merge the nodes left of prev_run that want to be deeper than the node between
        // prev_run and next_run.
        while (stack_len > 1 && desired_depths[stack_len - 1] >= desired_depth) {
            DriftsortRun left = runs[stack_len - 1];
            usize merged_len = left.len() + prev_run.len();
            usize merge_start = scan - merged_len;
            prev_run = logical_merge(v + merge_start, merged_len, scratch, scratch_len, left, prev_run, is_less);
            --stack_len;
        }
        runs[stack_len] = prev_run;
        desired_depths[stack_len] = desired_depth;
        ++stack_len;

        if (scan >= len) break;
        scan += next_run.len();
        prev_run = next_run;
    }

    if (!prev_run.sorted()) stable_quicksort(v, len, scratch, scratch_len, is_less);
}

}  // namespace lumo::core::slice::sort::stable::drift
