// Stable sorting (insertion sort up to 20, driftsort beyond) on slices, arrays and Vecs:
// identical order to std::stable_sort over input shapes, lengths and element sizes; the scratch
// rules; the run and merge policy; and every element exactly once after a comparison that
// throws (as an unwinding panic will) or is no total order. The unstable forms of this layer
// move the library's owning types bitwise.
#include <lumo/alloc/slice/sort.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>

#include <gtest/gtest.h>

#include <malloc.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/sanitizer.hpp"
#include "support/sort_cases.hpp"

namespace core = lumo::core;
namespace sort = lumo::core::slice::sort;
namespace aslice = lumo::alloc::slice;
using lumo::u64;
using lumo::usize;
using lumo::alloc::string::String;
using lumo::alloc::vec::Vec;
using lumo_test::sort_cases::Big;
using lumo_test::sort_cases::Counted;
using lumo_test::sort_cases::Rec32;
using lumo_test::sort_cases::Shape;
using lumo_test::sort_cases::Raise;
using lumo_test::sort_cases::raise_name;
using lumo_test::sort_cases::Thrown;

namespace {

template <class T>
core::slice::SliceMut<T> mut(std::vector<T>& v) {
    // The slice borrows the vector's storage, so the vector must not be resized while a sort works
    // on it.
    return core::slice::SliceMut<T>(v.data(), v.size());
}

std::string where(Shape s, usize n) { return std::string(lumo_test::sort_cases::shape_name(s)) + " n=" + std::to_string(n); }

// The counter is held by pointer, so copies of the comparator made on the way into the sort all
// add to the same total.
struct Counting {
    usize* calls;
    template <class T>
    bool operator()(const T& a, const T& b) const {
        ++*calls;
        return a < b;
    }
};

// Looks at the key alone, so records with equal keys are ties and only their ids tell them apart.
template <class T>
bool by_key(const T& a, const T& b) {
    return a.key < b.key;
}

// The ids of the records in order.
template <class T>
std::vector<u64> ids(const std::vector<T>& v) {
    std::vector<u64> out;
    for (const T& x : v) out.push_back(x.id);
    return out;
}

}  // namespace

TEST(SliceSortStable, SameOrderAsStdStableSortOverShapesLengthsAndSizes) {
    for (usize n : lumo_test::sort_cases::lengths()) {
        for (Shape s : lumo_test::sort_cases::SHAPES) {
            std::vector<u64> k = lumo_test::sort_cases::keys(s, n, 1);
            std::vector<u64> ours = k, theirs = k;
            aslice::sort(mut(ours));
            std::stable_sort(theirs.begin(), theirs.end());
            ASSERT_EQ(ours, theirs) << where(s, n);

            // Records with many equal keys: the ids show the order of equal ones.
            std::vector<Rec32> r(n);
            // At most 97 distinct keys, so longer inputs must contain ties. The id is the input
            // position, and pad repeats it so that a record put together from two others shows.
            for (usize i = 0; i < n; ++i) r[i] = Rec32{k[i] % 97, i, {i, ~i}};
            std::vector<Rec32> want = r;
            // A stable sort has exactly one correct result for a given input, so the ids can be
            // compared position by position.
            std::stable_sort(want.begin(), want.end(), by_key<Rec32>);
            aslice::sort_by(mut(r), by_key<Rec32>);
            ASSERT_EQ(ids(r), ids(want)) << where(s, n);
            for (const Rec32& x : r) ASSERT_EQ(x.pad[0], x.id) << "a record was torn, " << where(s, n);

            // 16-byte pairs take the 8-element networks of the small sort.
            struct Pair {
                u64 key, id;
            };
            std::vector<Pair> p(n);
            for (usize i = 0; i < n; ++i) p[i] = {k[i] % 13, i};
            std::vector<Pair> pw = p;
            std::stable_sort(pw.begin(), pw.end(), by_key<Pair>);
            // The key form has to give the same order as a comparator on that key. With 13
            // distinct keys nearly every length has ties.
            aslice::sort_by_key(mut(p), [](const Pair& x) { return x.key; });
            ASSERT_EQ(ids(p), ids(pw)) << where(s, n);
        }
    }
}

TEST(SliceSortStable, ElementsThatMoveByConstructionOwningTypesAndLargeElements) {
    // 20 and 21 lie on either side of the switch from insertion sort to driftsort; 0 and 1 have
    // nothing to compare.
    for (usize n : {0, 1, 2, 20, 21, 33, 64, 65, 100, 500, 3000}) {
        for (Shape s : lumo_test::sort_cases::SHAPES) {
            std::vector<u64> k = lumo_test::sort_cases::keys(s, n, 2);
            // std::string keeps short texts inside itself: it moves by construction.
            std::vector<std::pair<std::string, usize>> text(n);
            for (usize i = 0; i < n; ++i) text[i] = {std::to_string(k[i] % 300), i};
            auto want = text;
            // Compares the text only. The index in second takes no part in the order, so the
            // equality check on whole pairs below tests stability too.
            auto first = [](const auto& a, const auto& b) { return a.first < b.first; };
            std::stable_sort(want.begin(), want.end(), first);
            aslice::sort_by(mut(text), first);
            ASSERT_EQ(text, want) << where(s, n);

            // The library's String is trivially relocatable: it moves bitwise, owning its bytes.
            Vec<String> strings;
            std::vector<std::string> expect;
            for (usize i = 0; i < n; ++i) {
                std::string t = "text number " + std::to_string(k[i] % 1000) + " of the list";
                strings.push(String::from(lumo::Str(t.data(), t.size())));
                expect.push_back(t);
            }
            std::stable_sort(expect.begin(), expect.end());
            // Equal strings cannot be told apart, so this part checks content and order but not
            // stability. A string lost or held twice by the bitwise moves would show as wrong
            // content.
            aslice::sort(strings);
            for (usize i = 0; i < n; ++i)
                ASSERT_EQ(std::string(strings[i].as_str().data(), strings[i].len()), expect[i]) << where(s, n);

            // 520 bytes: the scratch always comes from the heap.
            std::vector<Big> big(n);
            for (usize i = 0; i < n; ++i) {
                big[i].key = k[i] % 50;
                big[i].id = i;
                // The fill repeats the low byte of the id, so a byte from the middle of the record
                // can be checked against the record it came with.
                std::memset(big[i].fill, static_cast<int>(i & 0xff), sizeof big[i].fill);
            }
            std::vector<Big> bw = big;
            std::stable_sort(bw.begin(), bw.end(), by_key<Big>);
            aslice::sort_by(mut(big), by_key<Big>);
            ASSERT_EQ(ids(big), ids(bw)) << where(s, n);
            for (const Big& x : big) ASSERT_EQ(x.fill[100], static_cast<unsigned char>(x.id & 0xff));
        }
    }
}

TEST(SliceSortStable, FormsOnSlicesArraysAndVecs) {
    // Natural order, a comparator returning an ordering, one returning bool, a key.
    Vec<int> v = {5, 3, 9, 1, 3, 7, 2, 8, 6, 4, 0, 11, 10, 12, 15, 14, 13, 19, 18, 17, 16, 20, 22, 21};
    // The 24 elements are past the insertion sort limit. want also serves for descending order
    // when read from its end, because the two equal 3s are interchangeable.
    std::vector<int> want(v.begin(), v.end());
    std::sort(want.begin(), want.end());
    Vec<int> a = v;
    aslice::sort(a);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.begin()));
    // Every form starts again from the unsorted v; otherwise it would be given the result of the
    // one before.
    a = v;
    // Swapping the operands reverses the ordering, so the result is descending.
    aslice::sort_by(a, [](int x, int y) { return y <=> x; });
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.rbegin()));
    a = v;
    aslice::sort_by_key(a, [](int x) { return x % 5; });
    // Many values share a remainder, so the check is on the order of the keys and not on one exact
    // sequence.
    EXPECT_TRUE(std::is_sorted(a.begin(), a.end(), [](int x, int y) { return x % 5 < y % 5; }));
    a = v;
    aslice::sort_unstable_by(a, [](int x, int y) { return x > y; });
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.rbegin()));
    a = v;
    aslice::sort_unstable(a);
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.begin()));
    a = v;
    // Negated keys in ascending order give the values in descending order. This call passes a
    // slice where the others pass the Vec.
    aslice::sort_unstable_by_key(a.as_mut_slice(), [](int x) { return -x; });
    EXPECT_TRUE(std::equal(a.begin(), a.end(), want.rbegin()));

    int arr[] = {3, 1, 2, 3, 1, 2, 0};
    aslice::sort(arr);
    EXPECT_EQ(std::vector<int>(std::begin(arr), std::end(arr)), (std::vector<int>{0, 1, 1, 2, 2, 3, 3}));
    // Each sort of arr starts from the result of the last, here an ascending array that has to be
    // turned round.
    aslice::sort_by(arr, [](int x, int y) { return x > y; });
    EXPECT_EQ(std::vector<int>(std::begin(arr), std::end(arr)), (std::vector<int>{3, 3, 2, 2, 1, 1, 0}));
    aslice::sort_unstable(arr);
    EXPECT_EQ(std::vector<int>(std::begin(arr), std::end(arr)), (std::vector<int>{0, 1, 1, 2, 2, 3, 3}));

    // Equal keys keep their order under sort_by_key.
    struct Item {
        int key;
        char name;
    };
    Item items[] = {{2, 'a'}, {1, 'b'}, {2, 'c'}, {1, 'd'}, {0, 'e'}, {2, 'f'}};
    // Key 0 gives e, key 1 gives b then d, and key 2 gives a, c, f, each group in input order:
    // "ebdacf". The names take no part in the comparison.
    aslice::sort_by_key(items, [](const Item& i) { return i.key; });
    std::string order;
    for (const Item& i : items) order += i.name;
    EXPECT_EQ(order, "ebdacf");
}

TEST(SliceSortStable, TwentyElementsAreInsertionSortedAndTwentyOneGoToDriftsort) {
    // Reversed input: insertion sort compares every pair, n(n-1)/2 = 190 for 20; driftsort
    // finds one strictly descending run of 21 and reverses it: 20 comparisons.
    std::vector<u64> v20(20), v21(21);
    // Filling from the back makes the values fall from 19 to 0, and from 20 to 0 in the next line.
    std::iota(v20.rbegin(), v20.rend(), 0);
    std::iota(v21.rbegin(), v21.rend(), 0);
    usize calls = 0;
    aslice::sort_by(mut(v20), Counting{&calls});
    EXPECT_EQ(calls, 190u);
    // Cleared because both sorts count into the same variable.
    calls = 0;
    aslice::sort_by(mut(v21), Counting{&calls});
    EXPECT_EQ(calls, 20u);
    EXPECT_TRUE(std::is_sorted(v20.begin(), v20.end()));
    EXPECT_TRUE(std::is_sorted(v21.begin(), v21.end()));
}

TEST(SliceSortStable, ScratchComesFromTheStackWhenItFitsIn4096Bytes) {
    if (!lumo_test::REAL_MALLOC) GTEST_SKIP() << "the sanitizer's allocator keeps its own accounts";
    // The comparison looks at the heap's bytes in use while the sort runs.
    auto heap_growth_during_sort = [](auto& v) {
        using T = std::remove_reference_t<decltype(v[0])>;
        // Read after the vector exists, so only what the sort itself takes is counted. The heap is
        // sampled at comparisons alone: a block taken and freed between two of them goes unseen.
        // during starts at before and only rises, so the subtraction cannot wrap.
        usize before = mallinfo2().uordblks;
        usize during = before;
        aslice::sort_by(mut(v), [&](const T& a, const T& b) {
            during = std::max<usize>(during, mallinfo2().uordblks);
            return a.key < b.key;
        });
        return during - before;
    };
    // 21 records of 32 bytes: the scratch is max(11, 21, 48) = 48 elements, 1536 bytes: stack.
    std::vector<Rec32> small(21);
    for (usize i = 0; i < small.size(); ++i) small[i] = {21 - i, i, {}};
    // The keys fall from 21 to 1; putting 100 in place of 18 breaks that descending run.
    small[3].key = 100;  // no single run
    EXPECT_EQ(heap_growth_during_sort(small), 0u);
    // 128 of them (4096 bytes) still fit; 129 do not.
    std::vector<Rec32> fits(128), over(129);
    // 7919 shares no factor with 128 or with 129, so both inputs are a scattered arrangement of
    // distinct keys with no long run. The scratch is as long as the input here: 128 * 32 = 4096
    // bytes just fits, 129 * 32 = 4128 does not.
    for (usize i = 0; i < 128; ++i) fits[i] = {(i * 7919) % 128, i, {}};
    for (usize i = 0; i < 129; ++i) over[i] = {(i * 7919) % 129, i, {}};
    EXPECT_EQ(heap_growth_during_sort(fits), 0u);
    EXPECT_GE(heap_growth_during_sort(over), 129u * sizeof(Rec32));
    // 520-byte elements: 48 of them never fit.
    std::vector<Big> big(21);
    // 5 and 21 share no factor, so the keys are again distinct and out of order.
    for (usize i = 0; i < big.size(); ++i) big[i].key = (i * 5) % 21, big[i].id = i;
    EXPECT_GE(heap_growth_during_sort(big), 48u * sizeof(Big));
}

TEST(SliceSortStable, ScratchSizeAndRunPolicyFigures) {
    using sort::stable::scratch_len;
    // max(len - len/2, min(len, 8,000,000 / size)), at least 48.
    EXPECT_EQ(scratch_len(21, 8), 48u);
    // The budget of 8,000,000 bytes allows 1,000,000 elements of 8 bytes, so a short input gets
    // scratch for its full length. At 2,000,000 the budget and the half are equal, and beyond that
    // the half decides.
    EXPECT_EQ(scratch_len(1000, 8), 1000u);
    EXPECT_EQ(scratch_len(1'000'000, 8), 1'000'000u);
    EXPECT_EQ(scratch_len(2'000'000, 8), 1'000'000u);
    EXPECT_EQ(scratch_len(10'000'000, 8), 5'000'000u);
    EXPECT_EQ(scratch_len(1001, 1'000'000), 501u);  // min(len, 8) loses to the half
    // The half is 15 and the budget allows 8, so the minimum of 48 applies, more than the input's
    // own length.
    EXPECT_EQ(scratch_len(30, 1'000'000), 48u);

    using sort::stable::drift::sqrt_approx;
    // An estimate, not the exact root of 100. The figures match the mean of a nearby power of two
    // p and n / p: (128 + 78) / 2 = 103 here, and (1024 + 976) / 2 = 1000 for a million.
    EXPECT_EQ(sqrt_approx(10000), 103u);
    EXPECT_EQ(sqrt_approx(4097), 64u);
    EXPECT_EQ(sqrt_approx(1'000'000), 1000u);
    EXPECT_EQ(sqrt_approx(0), 0u);

    using sort::stable::drift::DriftsortRun;
    EXPECT_EQ(DriftsortRun::new_sorted(10).len(), 10u);
    EXPECT_TRUE(DriftsortRun::new_sorted(10).sorted());
    EXPECT_FALSE(DriftsortRun::new_unsorted(10).sorted());
    // A length above 32 bits must come back whole, although the run also carries its sorted flag.
    EXPECT_EQ(DriftsortRun::new_unsorted(usize(1) << 40).len(), usize(1) << 40);

    // Merge-tree depths: the node between the two halves of a slice is the root (depth 1 after
    // rescaling to 2^62, as positions double), quarters one deeper.
    using sort::stable::drift::merge_tree_depth;
    using sort::stable::drift::merge_tree_scale_factor;
    u64 f = merge_tree_scale_factor(1024);
    EXPECT_EQ(f, u64(1) << 52);
    // The depths match the leading zeros of the xor of two scaled sums, left + mid and mid +
    // right. Here 512 and 1536 scale to 2^61 and 2^62 + 2^61, whose xor is 2^62: one leading zero.
    // For the first quarter, 256 and 768 give 2^61 and so depth 2.
    EXPECT_EQ(merge_tree_depth(0, 512, 1024, f), 1);
    EXPECT_EQ(merge_tree_depth(0, 256, 512, f), 2);
    EXPECT_EQ(merge_tree_depth(512, 768, 1024, f), 2);
    EXPECT_LT(merge_tree_depth(0, 1, 2, merge_tree_scale_factor(2)), 64);
}

TEST(SliceSortStable, MergeTakesTheShorterRunThroughTheScratchAndSkipsWhatDoesNotFit) {
    auto is_less = sort::shared::IsLess<bool (*)(const Rec32&, const Rec32&), true>{by_key<Rec32>};
    for (usize mid : {1, 3, 10, 17, 19}) {
        std::vector<Rec32> v(20);
        // Keys below 7 on the left and below 5 on the right give ties within each run and between
        // the two.
        for (usize i = 0; i < 20; ++i) v[i] = {i < mid ? i * 2 % 7 : (i * 3) % 5, i, {}};
        std::sort(v.begin(), v.begin() + mid, by_key<Rec32>);
        std::sort(v.begin() + mid, v.end(), by_key<Rec32>);
        // std::sort may reorder equal keys, so the ids are numbered again once both runs are
        // sorted. From here an id is a position in the merge's input.
        for (usize i = 0; i < 20; ++i) v[i].id = i;
        std::vector<Rec32> want(20);
        // std::merge takes ties from the first range first, which is the order a stable merge has
        // to give.
        std::merge(v.begin(), v.begin() + mid, v.begin() + mid, v.end(), want.begin(), by_key<Rec32>);
        // Ten slots are enough for every mid, since the shorter of two runs in 20 elements has at
        // most 10.
        std::vector<sort::shared::Slot<Rec32>> scratch(10);
        std::vector<Rec32> m = v;
        sort::stable::merge::merge(m.data(), 20, scratch[0].get(), 10, mid, is_less);
        EXPECT_EQ(ids(m), ids(want)) << "mid " << mid;
        // The shorter run does not fit: nothing happens.
        std::vector<Rec32> n = v;
        usize shorter = std::min(mid, 20 - mid);
        // One slot too few for the shorter run, down to a scratch length of 0 when mid is 1 or 19.
        // The input must come back unchanged.
        sort::stable::merge::merge(n.data(), 20, scratch[0].get(), shorter - 1, mid, is_less);
        EXPECT_EQ(ids(n), ids(v)) << "mid " << mid;
    }
}

TEST(SliceSortStable, PartitionKeepsBothSidesInInputOrder) {
    std::mt19937_64 rng(3);
    for (usize n : {1, 2, 10, 33, 200}) {
        for (int round = 0; round < 10; ++round) {
            for (bool pivot_goes_left : {false, true}) {
                std::vector<Counted> v;
                for (usize i = 0; i < n; ++i) v.emplace_back(rng() % 6, i);
                usize pivot_pos = rng() % n;
                // Copied before the partition, which may put another element at pivot_pos.
                u64 pk = v[pivot_pos].key, pid = v[pivot_pos].id;
                std::vector<sort::shared::Slot<Counted>> scratch(n);
                auto is_less = sort::shared::IsLess<bool (*)(const Counted&, const Counted&), false>{by_key<Counted>};
                auto part = sort::stable::quicksort::stable_partition(v.data(), n, scratch[0].get(), n, pivot_pos,
                                                                      pivot_goes_left, is_less);
                // Left: key < pivot (and the pivot itself when it goes left), ids rising.
                EXPECT_EQ(v[part.pivot_pos].id, pid);
                // The flag decides only the pivot's own side. Other elements with an equal key go
                // right either way, as the loop below checks.
                EXPECT_EQ(part.pivot_pos < part.num_left, pivot_goes_left);
                for (usize i = 0; i < n; ++i) {
                    // The pivot is left out because its key is not less than itself, yet it may
                    // stand on the left.
                    if (i == part.pivot_pos) continue;
                    EXPECT_EQ(i < part.num_left, v[i].key < pk) << i;
                }
                for (usize i = 1; i < n; ++i) {
                    // The ids may fall only at the seam between the two sides. The pivot is
                    // included here, so it too keeps its place in input order.
                    if (i != part.num_left) {
                        EXPECT_LT(v[i - 1].id, v[i].id) << "order lost at " << i;
                    }
                }
            }
        }
    }
    EXPECT_EQ(Counted::faults, 0);
}

TEST(SliceSortStable, FewDistinctKeysAreFinishedByEqualPartitions) {
    // 100 000 elements with 4 distinct keys: the ancestor rule puts each key's elements aside
    // once it is a pivot twice, so the work stays near a few passes per key rather than n log n.
    const usize n = 100000;
    std::vector<u64> v = lumo_test::sort_cases::keys(Shape::FewDistinct, n, 4);
    usize calls = 0;
    // Sortedness is checked along with the count, since a low number of comparisons proves nothing
    // about an unsorted result.
    aslice::sort_by(mut(v), Counting{&calls});
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));
    EXPECT_LT(calls, 8 * n);  // n log2 n would be 1.7 million
}

namespace {

// Sorts once to count the comparisons, then sorts the same input again and raises at a chosen
// comparison each time. This relies on the sort making the same comparisons for the same input, so
// that every chosen number is reached.
template <class SortFn>
void throw_at_every_point(SortFn sort_fn, usize n, Shape s) {
    std::vector<u64> k = lumo_test::sort_cases::keys(s, n, 6);
    usize total = 0;
    {
        std::vector<Counted> v;
        for (usize i = 0; i < n; ++i) v.emplace_back(k[i] % 40, i);
        sort_fn(v, [&](const Counted& a, const Counted& b) { return ++total, a.key < b.key; });
    }
    // Long sorts are sampled: 1000 comparisons give a step of 6 and about 167 raise points. Up to
    // 300, every comparison is tried.
    usize step = total > 300 ? total / 150 : 1;
    for (Raise how : lumo_test::sort_cases::RAISES) {
        for (usize throw_at = 1; throw_at <= total; throw_at += step) {
            // Taken before the vector exists. The inner block destroys the vector before the last
            // check, so the count must then be back at this value.
            long live_before = Counted::live;
            {
                std::vector<Counted> v;
                for (usize i = 0; i < n; ++i) v.emplace_back(k[i] % 40, i);
                usize calls = 0;
                ASSERT_TRUE(lumo_test::sort_cases::raised(how, [&] {
                    sort_fn(v, [&](const Counted& a, const Counted& b) {
                        // Raises once, at exactly this call. raised() must report it, so the sort
                        // may not swallow it.
                        if (++calls == throw_at) lumo_test::sort_cases::raise(how);
                        return a.key < b.key;
                    });
                }));
                // Exactly n live elements means that nothing was destroyed in the slice or left
                // alive in the scratch. The count alone would miss one element lost and another
                // doubled, which the id check below catches.
                ASSERT_EQ(Counted::live, live_before + static_cast<long>(n))
                    << where(s, n) << " " << raise_name(how) << " at " << throw_at;
                ASSERT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(lumo_test::sort_cases::sorted_ids(v.data(), n)))
                    << where(s, n) << " " << raise_name(how) << " at " << throw_at;
            }
            ASSERT_EQ(Counted::live, live_before);
        }
    }
    ASSERT_EQ(Counted::faults, 0);
}

}  // namespace

TEST(SliceSortStable, ThrowingComparisonLeavesEveryElementOnce) {
    // The form under test is passed in as a callable, so the helper itself names no particular
    // sort.
    auto sort_fn = [](std::vector<Counted>& v, auto less) { aslice::sort_by(mut(v), less); };
    for (usize n : {2, 20, 21, 32, 33, 64, 65, 200, 1000, 5000})
        for (Shape s : {Shape::Random, Shape::FewDistinct, Shape::Sawtooth, Shape::SortedTailRandom})
            throw_at_every_point(sort_fn, n, s);

    // Bitwise moves: the copies in the scratch are abandoned, the slice keeps every record.
    for (usize n : {21, 33, 64, 100, 700, 5000}) {
        std::vector<u64> k = lumo_test::sort_cases::keys(Shape::Random, n, 7);
        // There is no counting run here; 12 * n is just an upper bound. Where throw_at is beyond
        // the comparisons made, nothing is thrown, the sort completes, and the records must still
        // be a permutation. For 5000 records the step is 313, about 190 points.
        for (usize throw_at = 1; throw_at < 12 * n; throw_at += 1 + n / 16) {
            std::vector<Rec32> r(n);
            for (usize i = 0; i < n; ++i) r[i] = {k[i] % 20, i, {}};
            usize calls = 0;
            try {
                aslice::sort_by(mut(r), [&](const Rec32& a, const Rec32& b) {
                    if (++calls == throw_at) throw Thrown{};
                    return a.key < b.key;
                });
            } catch (const Thrown&) {
            }
            ASSERT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(lumo_test::sort_cases::sorted_ids(r.data(), n)))
                << "n=" << n << " throw at " << throw_at;
        }
    }
}

TEST(SliceSortStable, ComparisonThatIsNoTotalOrderLeavesAPermutation) {
    std::mt19937_64 rng(8);
    for (usize n : {3, 21, 33, 64, 65, 100, 500, 5000}) {
        for (int round = 0; round < 6; ++round) {
            std::vector<Counted> v;
            for (usize i = 0; i < n; ++i) v.emplace_back(rng() % 7, i);
            aslice::sort_by(mut(v), [&](const Counted& a, const Counted& b) {
                // Six rounds use each comparison twice: random answers, a symmetric one that puts
                // both a before b and b before a, and one that even puts an element before itself.
                switch (round % 3) {
                    case 0: return (rng() & 1) != 0;
                    case 1: return a.key != b.key;
                    default: return true;
                }
            });
            // No order is defined for such comparisons, so only the presence of each id once is
            // checked.
            ASSERT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(lumo_test::sort_cases::sorted_ids(v.data(), n)));
        }
    }
    // Checked once at the end because the counter is static and gathers over all lengths and
    // rounds.
    EXPECT_EQ(Counted::faults, 0);
}
