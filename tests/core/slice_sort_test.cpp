// Unstable sorting (ipnsort and its quicksort, partition, pivots and heapsort) and the small
// sorts that both families share: agreement with std::sort over input shapes, lengths and
// element sizes; the comparator forms; the fixed steps the algorithms take; and every element
// exactly once after a comparison that throws or panics (and unwinds) or is no total
// order.
#include <lumo/core/panicking.hpp>
#include <lumo/core/slice/sort.hpp>
#include <lumo/core/str/str.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <compare>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sort_cases.hpp"

namespace slice = lumo::core::slice;
namespace sort = lumo::core::slice::sort;
using lumo::u64;
using lumo::usize;
using lumo_test::sort_cases::Big;
using lumo_test::sort_cases::Counted;
using lumo_test::sort_cases::Rec32;
using lumo_test::sort_cases::Shape;
using lumo_test::sort_cases::Raise;
using lumo_test::sort_cases::raise_name;
using lumo_test::sort_cases::Thrown;

namespace {

template <class T>
slice::SliceMut<T> mut(std::vector<T>& v) {
    return slice::SliceMut<T>(v.data(), v.size());
}

// A comparison that counts its calls.
struct Counting {
    usize* calls;
    template <class T>
    bool operator()(const T& a, const T& b) const {
        ++*calls;
        return a < b;
    }
};

template <class T, bool Bitwise = true, class Less>
auto is_less_of(Less less) {
    return sort::shared::IsLess<Less, Bitwise>{less};
}

std::string where(Shape s, usize n) { return std::string(lumo_test::sort_cases::shape_name(s)) + " n=" + std::to_string(n); }

}  // namespace

TEST(SliceSortUnstable, AgreesWithStdSortOverShapesLengthsAndSizes) {
    for (usize n : lumo_test::sort_cases::lengths()) {
        for (Shape s : lumo_test::sort_cases::SHAPES) {
            std::vector<u64> k = lumo_test::sort_cases::keys(s, n, 1);
            // 8-byte integers: the sorted permutation itself.
            std::vector<u64> ours = k, theirs = k;
            slice::sort_unstable(mut(ours));
            std::sort(theirs.begin(), theirs.end());
            ASSERT_EQ(ours, theirs) << where(s, n);

            // Bytes, with many equal keys.
            std::vector<std::uint8_t> b8(n), b8s;
            for (usize i = 0; i < n; ++i) b8[i] = static_cast<std::uint8_t>(k[i] * 31);
            b8s = b8;
            slice::sort_unstable(mut(b8));
            std::sort(b8s.begin(), b8s.end());
            ASSERT_EQ(b8, b8s) << where(s, n);

            // 32-byte records by key: sorted, and every record there once.
            std::vector<Rec32> r(n);
            for (usize i = 0; i < n; ++i) r[i] = Rec32{k[i] % 1000, i, {i, ~i}};
            slice::sort_unstable_by_key(mut(r), [](const Rec32& x) { return x.key; });
            ASSERT_TRUE(std::is_sorted(r.begin(), r.end(), [](const Rec32& a, const Rec32& b) { return a.key < b.key; }))
                << where(s, n);
            ASSERT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(
                lumo_test::sort_cases::sorted_ids(r.data(), n)))
                << where(s, n);
            for (const Rec32& x : r) ASSERT_EQ(x.pad[0], x.id) << "a record was torn, " << where(s, n);
        }
    }
}

TEST(SliceSortUnstable, ElementsThatMoveByConstructionAndLargeElements) {
    for (usize n : {0, 1, 2, 7, 16, 17, 31, 32, 33, 64, 100, 500, 3000}) {
        for (Shape s : lumo_test::sort_cases::SHAPES) {
            std::vector<u64> k = lumo_test::sort_cases::keys(s, n, 2);
            // Short strings live inside the string object, so a byte copy of one would point
            // into the slot it came from.
            std::vector<std::string> text(n);
            for (usize i = 0; i < n; ++i) text[i] = std::to_string(k[i] % 5000);
            std::vector<std::string> expect = text;
            std::sort(expect.begin(), expect.end());
            slice::sort_unstable(mut(text));
            ASSERT_EQ(text, expect) << where(s, n);

            // 520 bytes: the small sort's scratch would not fit on the stack.
            std::vector<Big> big(n);
            for (usize i = 0; i < n; ++i) {
                big[i].key = k[i] % 300;
                big[i].id = i;
                std::memset(big[i].fill, static_cast<int>(i & 0xff), sizeof big[i].fill);
            }
            slice::sort_unstable_by(mut(big), [](const Big& a, const Big& b) { return a.key <=> b.key; });
            ASSERT_TRUE(std::is_sorted(big.begin(), big.end(), [](const Big& a, const Big& b) { return a.key < b.key; }));
            ASSERT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(
                lumo_test::sort_cases::sorted_ids(big.data(), n)));
            for (const Big& x : big) ASSERT_EQ(x.fill[503], static_cast<unsigned char>(x.id & 0xff));
        }
    }
}

TEST(SliceSortUnstable, ComparatorFormsAndArrays) {
    // compare returning bool, an ordering, an int; by key; natural order; descending.
    int a[] = {5, -3, 9, 0, 9, 2, -8, 7, 1, 4, 6, 3, 8, -1, 2, 0, 11, -20, 30, 15, 14, 13, 12, 10};
    std::vector<int> want(std::begin(a), std::end(a));
    std::sort(want.begin(), want.end());

    int b[std::size(a)];
    std::copy(std::begin(a), std::end(a), b);
    slice::sort_unstable(b);
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), want.begin()));

    std::copy(std::begin(a), std::end(a), b);
    slice::sort_unstable_by(b, [](int x, int y) { return x <=> y; });
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), want.begin()));

    std::copy(std::begin(a), std::end(a), b);
    slice::sort_unstable_by(b, [](int x, int y) { return x < y ? -1 : x > y ? 1 : 0; });
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), want.begin()));

    std::copy(std::begin(a), std::end(a), b);
    slice::sort_unstable_by(b, [](int x, int y) { return x > y; });
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), want.rbegin()));

    std::copy(std::begin(a), std::end(a), b);
    slice::sort_unstable_by_key(b, [](int x) { return -x; });
    EXPECT_TRUE(std::equal(std::begin(b), std::end(b), want.rbegin()));

    // A weak ordering: case-insensitive text.
    std::vector<std::string> words = {"b", "A", "c", "a", "B"};
    slice::sort_unstable_by(mut(words), [](const std::string& x, const std::string& y) {
        return std::tolower(x[0]) <=> std::tolower(y[0]) == 0 ? std::weak_ordering::equivalent
               : std::tolower(x[0]) < std::tolower(y[0])    ? std::weak_ordering::less
                                                            : std::weak_ordering::greater;
    });
    for (usize i = 1; i < words.size(); ++i) EXPECT_LE(std::tolower(words[i - 1][0]), std::tolower(words[i][0]));
}

TEST(SliceSortUnstable, ARunThatIsTheWholeSliceTakesOnePass) {
    for (usize n : {2, 3, 33, 1000}) {
        // Strictly descending: reversed in place, n - 1 comparisons.
        std::vector<u64> v(n);
        std::iota(v.rbegin(), v.rend(), 0);
        usize calls = 0;
        slice::sort_unstable_by(mut(v), Counting{&calls});
        EXPECT_EQ(calls, n - 1);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end()));

        // Non-descending with equal neighbours: n - 1 comparisons, not a single move.
        std::vector<Counted> c;
        for (usize i = 0; i < n; ++i) c.emplace_back(i / 3, i);
        long live_before = Counted::live;
        calls = 0;
        slice::sort_unstable_by(mut(c), [&](const Counted& x, const Counted& y) { return ++calls, x.key < y.key; });
        EXPECT_EQ(calls, n - 1);
        EXPECT_EQ(Counted::live, live_before);
        for (usize i = 0; i < n; ++i) EXPECT_EQ(c[i].id, i) << "the slice was touched";
    }
    // Descending but with a tie: not strictly descending, so it is no run and gets sorted.
    std::vector<u64> t = {5, 4, 4, 3, 2, 1};
    slice::sort_unstable(mut(t));
    EXPECT_EQ(t, (std::vector<u64>{1, 2, 3, 4, 4, 5}));
}

TEST(SliceSortUnstable, AllEqualKeysFinishInTheEqualPartition) {
    // The quicksort itself on n equal keys: one ordinary partition (nothing is less), then the
    // pivot equals the ancestor and one equal partition finishes the rest: about 2n comparisons
    // where recursing would take n log n.
    const usize n = 20000;
    std::vector<u64> v(n, 7);
    usize calls = 0;
    auto is_less = is_less_of<u64>(Counting{&calls});
    sort::unstable::quicksort::quicksort(v.data(), n, static_cast<const u64*>(nullptr), 2 * sort::shared::ilog2_or_one(n),
                                         is_less);
    // (Each pseudo-median of 20 000 elements takes 27 medians of three.)
    EXPECT_LT(calls, 2 * n + 400);
    EXPECT_GT(calls, 2 * n - 10);

    // Through the entry: one smaller element in front breaks the run.
    std::vector<u64> w(n, 7);
    w[0] = 9;
    calls = 0;
    slice::sort_unstable_by(mut(w), Counting{&calls});
    EXPECT_LT(calls, 3 * n);
    EXPECT_TRUE(std::is_sorted(w.begin(), w.end()));
}

TEST(SliceSortUnstable, HeapsortAndTheLimitThatCallsIt) {
    for (usize n : {0, 1, 2, 3, 10, 33, 100, 1000}) {
        for (Shape s : lumo_test::sort_cases::SHAPES) {
            std::vector<u64> v = lumo_test::sort_cases::keys(s, n, 3), want = v;
            std::sort(want.begin(), want.end());
            auto is_less = is_less_of<u64>(sort::shared::LessNatural{});
            std::vector<u64> h = v;
            sort::unstable::heapsort::heapsort(h.data(), n, is_less);
            EXPECT_EQ(h, want) << where(s, n);
            // Limit 0: the quicksort hands everything past the small sort to heapsort.
            std::vector<u64> q = v;
            sort::unstable::quicksort::quicksort(q.data(), n, static_cast<const u64*>(nullptr), 0, is_less);
            EXPECT_EQ(q, want) << where(s, n);
        }
    }
}

TEST(SliceSortUnstable, PartitionPutsTheLessElementsFirstAndThePivotBetween) {
    std::mt19937_64 rng(4);
    for (usize n : {1, 2, 3, 9, 64, 65, 300}) {
        for (int round = 0; round < 20; ++round) {
            std::vector<Counted> v;
            for (usize i = 0; i < n; ++i) v.emplace_back(rng() % 10, i);
            usize pivot_pos = rng() % n;
            u64 pivot_key = v[pivot_pos].key;
            u64 pivot_id = v[pivot_pos].id;
            auto is_less = is_less_of<Counted, false>([](const Counted& a, const Counted& b) { return a.key < b.key; });
            usize num_lt = sort::unstable::quicksort::partition(v.data(), n, pivot_pos, is_less);
            EXPECT_EQ(v[num_lt].id, pivot_id);
            for (usize i = 0; i < num_lt; ++i) EXPECT_LT(v[i].key, pivot_key);
            for (usize i = num_lt + 1; i < n; ++i) EXPECT_GE(v[i].key, pivot_key);
            EXPECT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(lumo_test::sort_cases::sorted_ids(v.data(), n)));
        }
    }
    EXPECT_EQ(Counted::faults, 0);
}

TEST(SliceSortUnstable, PivotIsTheMedianOfThreeCandidatesOrOfPseudoMedians) {
    auto is_less = is_less_of<int>(sort::shared::LessNatural{});
    // median3 over every order of three distinct values and with ties.
    const int cases[][4] = {{1, 2, 3, 2}, {1, 3, 2, 2}, {2, 1, 3, 2}, {2, 3, 1, 2}, {3, 1, 2, 2},
                            {3, 2, 1, 2}, {1, 1, 2, 1}, {2, 1, 1, 1}, {1, 2, 2, 2}, {5, 5, 5, 5}};
    for (const auto& c : cases) {
        EXPECT_EQ(*sort::shared::pivot::median3(&c[0], &c[1], &c[2], is_less), c[3]) << c[0] << c[1] << c[2];
    }
    // Below 64 elements the candidates are v[0], v[4 * (len / 8)] and v[7 * (len / 8)].
    std::vector<int> v(40, 0);
    v[0] = 3;
    v[20] = 1;
    v[35] = 2;
    EXPECT_EQ(sort::shared::pivot::choose_pivot(v.data(), v.size(), is_less), 35u);
    // From 64 on each candidate is itself a median of three: len 64, eighth 8, the candidate at
    // 0 is the median of v[0], v[4], v[7].
    std::vector<int> w(64);
    std::iota(w.begin(), w.end(), 0);
    w[0] = 100;
    w[4] = 50;
    w[7] = 60;  // median of (100, 50, 60) at index 7
    usize got = sort::shared::pivot::choose_pivot(w.data(), w.size(), is_less);
    // Candidates: 60 (index 7), the median of w[32], w[36], w[39] (36) and of w[56], w[60],
    // w[63] (60 at index 60). Neither 60 is less than the other, so the median of (60, 36, 60)
    // is max(b, c): the third.
    EXPECT_EQ(got, 60u);
}

TEST(SliceSortSmall, NetworkOfFourIsStableOverEveryOrderAndTie) {
    // Every assignment of keys from {0,1,2,3} to four positions (256 inputs, ties included).
    for (int code = 0; code < 256; ++code) {
        Rec32 in[4], out[4];
        for (int i = 0; i < 4; ++i) in[i] = Rec32{static_cast<u64>((code >> (2 * i)) & 3), static_cast<u64>(i), {}};
        usize calls = 0;
        auto is_less = is_less_of<Rec32>([&](const Rec32& a, const Rec32& b) { return ++calls, a.key < b.key; });
        sort::shared::smallsort::sort4_stable(in, out, is_less);
        EXPECT_EQ(calls, 5u);
        std::vector<Rec32> want(in, in + 4);
        std::stable_sort(want.begin(), want.end(), [](const Rec32& a, const Rec32& b) { return a.key < b.key; });
        for (int i = 0; i < 4; ++i) EXPECT_EQ(out[i].id, want[i].id) << "code " << code;
    }
}

TEST(SliceSortSmall, GeneralSmallSortIsStableForEveryPresortPath) {
    // Lengths 2..32 cover the 1-, 4- and 8-element presorts (8 only for elements of at most 16
    // bytes from 16 on: u64 pairs take it, 32-byte records do not).
    struct Pair {
        u64 key, id;
    };
    std::mt19937_64 rng(5);
    for (usize n = 2; n <= 32; ++n) {
        for (int round = 0; round < 30; ++round) {
            std::vector<Pair> p(n);
            std::vector<Rec32> r(n);
            for (usize i = 0; i < n; ++i) {
                u64 k = rng() % (round % 2 ? 3 : 1000);
                p[i] = {k, i};
                r[i] = {k, i, {}};
            }
            std::vector<Pair> pw = p;
            std::stable_sort(pw.begin(), pw.end(), [](const Pair& a, const Pair& b) { return a.key < b.key; });
            {
                sort::shared::SlotArray<Pair, 48> scratch;
                auto is_less = is_less_of<Pair>([](const Pair& a, const Pair& b) { return a.key < b.key; });
                sort::shared::smallsort::small_sort_general(p.data(), n, scratch.get(), 48, is_less);
            }
            {
                sort::shared::SlotArray<Rec32, 48> scratch;
                auto is_less = is_less_of<Rec32>([](const Rec32& a, const Rec32& b) { return a.key < b.key; });
                sort::shared::smallsort::small_sort_general(r.data(), n, scratch.get(), 48, is_less);
            }
            for (usize i = 0; i < n; ++i) {
                ASSERT_EQ(p[i].id, pw[i].id) << "n=" << n;
                ASSERT_EQ(r[i].id, pw[i].id) << "n=" << n;
            }
        }
    }
}

TEST(SliceSortSmall, InconsistentMergeIsReportedWithEveryElementStillInTheSource) {
    // Random answers make the two-ended merge's cursors miss each other now and then. The merge
    // says so instead of panicking, and its source still holds every element once, which is
    // what the small sort restores from. By construction the merge never takes an element twice
    // and its cursors always meet.
    std::mt19937_64 rng(11);
    for (usize n : {2, 3, 8, 9, 31, 32}) {
        int reported = 0;
        for (int round = 0; round < 200; ++round) {
            std::vector<Rec32> src(n), dst(n);
            for (usize i = 0; i < n; ++i) src[i] = {i, i, {}};
            auto random = is_less_of<Rec32>([&](const Rec32&, const Rec32&) { return (rng() & 1) != 0; });
            reported += !sort::shared::smallsort::bidirectional_merge(src.data(), n, dst.data(), random);
            for (usize i = 0; i < n; ++i) ASSERT_EQ(src[i].id, i);

            std::vector<sort::shared::Slot<Counted>> raw(n), out(n);
            for (usize i = 0; i < n; ++i) ::new (static_cast<void*>(raw[i].get())) Counted(i, i);
            auto random_c = is_less_of<Counted, false>([&](const Counted&, const Counted&) { return (rng() & 1) != 0; });
            EXPECT_TRUE(sort::shared::smallsort::bidirectional_merge(raw[0].get(), n, out[0].get(), random_c));
            std::vector<u64> ids;
            for (usize i = 0; i < n; ++i) ids.push_back(out[i].get()->id);
            std::sort(ids.begin(), ids.end());
            EXPECT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(ids));
            for (usize i = 0; i < n; ++i) out[i].get()->~Counted();
        }
        if (n >= 8) {
            EXPECT_GT(reported, 0) << "n=" << n;
        }
    }
    EXPECT_EQ(Counted::faults, 0);
}

namespace {

// Sorts counted elements with a comparison that throws or panics at its `throw_at`-th call, and checks
// that afterwards the slice holds every element once and nothing leaked.
template <class SortFn>
void throw_at_every_point(SortFn sort_fn, usize n, Shape s) {
    std::vector<u64> k = lumo_test::sort_cases::keys(s, n, 6);
    // Count the comparisons of a full run first.
    usize total = 0;
    {
        std::vector<Counted> v;
        for (usize i = 0; i < n; ++i) v.emplace_back(k[i] % 50, i);
        sort_fn(v, [&](const Counted& a, const Counted& b) { return ++total, a.key < b.key; });
    }
    usize step = total > 300 ? total / 150 : 1;
    for (Raise how : lumo_test::sort_cases::RAISES) {
        for (usize throw_at = 1; throw_at <= total; throw_at += step) {
            long live_before = Counted::live;
            {
                std::vector<Counted> v;
                for (usize i = 0; i < n; ++i) v.emplace_back(k[i] % 50, i);
                usize calls = 0;
                ASSERT_TRUE(lumo_test::sort_cases::raised(how, [&] {
                    sort_fn(v, [&](const Counted& a, const Counted& b) {
                        if (++calls == throw_at) lumo_test::sort_cases::raise(how);
                        return a.key < b.key;
                    });
                }));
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

TEST(SliceSortUnstable, ThrowingComparisonLeavesEveryElementOnce) {
    auto sort_fn = [](std::vector<Counted>& v, auto less) { slice::sort_unstable_by(mut(v), less); };
    for (usize n : {2, 5, 8, 17, 32, 33, 64, 200, 1000})
        for (Shape s : {Shape::Random, Shape::FewDistinct, Shape::Sawtooth}) throw_at_every_point(sort_fn, n, s);

    // Bitwise moves (trivially copyable records): the byte copies in the scratch are
    // abandoned and the slice keeps one copy of each record.
    for (usize n : {9, 16, 32, 33, 100, 700}) {
        std::vector<u64> k = lumo_test::sort_cases::keys(Shape::Random, n, 7);
        for (usize throw_at = 1; throw_at < 8 * n; throw_at += 7) {
            std::vector<Rec32> r(n);
            for (usize i = 0; i < n; ++i) r[i] = {k[i] % 20, i, {}};
            usize calls = 0;
            try {
                slice::sort_unstable_by(mut(r), [&](const Rec32& a, const Rec32& b) {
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

TEST(SliceSortUnstable, ComparisonThatIsNoTotalOrderLeavesAPermutation) {
    // By construction the sort never panics for an inconsistent comparison; the elements end
    // in some order, each exactly once.
    std::mt19937_64 rng(8);
    for (usize n : {3, 8, 20, 33, 64, 100, 500, 2000}) {
        for (int round = 0; round < 8; ++round) {
            std::vector<Counted> v;
            for (usize i = 0; i < n; ++i) v.emplace_back(rng() % 7, i);
            // Random answers, answers that ignore the arguments' order, and "always less".
            slice::sort_unstable_by(mut(v), [&](const Counted& a, const Counted& b) {
                switch (round % 3) {
                    case 0: return (rng() & 1) != 0;
                    case 1: return a.key != b.key;
                    default: return true;
                }
            });
            ASSERT_TRUE(lumo_test::sort_cases::is_permutation_of_positions(lumo_test::sort_cases::sorted_ids(v.data(), n)));
        }
    }
    EXPECT_EQ(Counted::faults, 0);
}

namespace {

// The records the violation test sorts, global so that the SIGABRT handler can check them after
// the panic report.
Rec32 g_records[32];
usize g_records_len = 0;

void check_records_on_abort(int) {
    std::vector<u64> ids;
    for (usize i = 0; i < g_records_len; ++i) ids.push_back(g_records[i].id);
    std::sort(ids.begin(), ids.end());
    const char* verdict = lumo_test::sort_cases::is_permutation_of_positions(ids) ? "every element restored\n"
                                                                                  : "elements lost\n";
    ssize_t unused = write(2, verdict, std::strlen(verdict));
    (void)unused;
    signal(SIGABRT, SIG_DFL);
    raise(SIGABRT);
}

}  // namespace

TEST(SliceSortSmall, OrderViolationPanicsAfterRestoringEveryElement) {
    // Bitwise moves: the small sort notices when the merge cursors do not meet, writes the
    // scratch back over the slice and panics. The child checks the slice from its SIGABRT
    // handler, which runs after the panic report.
    lumo_test::ChildResult r = lumo_test::run_child([] {
        signal(SIGABRT, check_records_on_abort);
        std::mt19937_64 rng(9);
        for (int round = 0; round < 100000; ++round) {
            g_records_len = 20 + static_cast<usize>(round % 13);
            for (usize i = 0; i < g_records_len; ++i) g_records[i] = {rng() % 5, i, {}};
            slice::sort_unstable_by(slice::SliceMut<Rec32>(g_records, g_records_len),
                                    [&](const Rec32&, const Rec32&) { return (rng() & 1) != 0; });
        }
    });
    ASSERT_TRUE(r.signaled()) << r.err;
    EXPECT_NE(r.err.find(":\nuser-provided comparison function does not correctly implement a total order\n"),
              std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find("library/core/src/slice/sort/shared/smallsort.cpp:"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("every element restored\n"), std::string::npos) << r.err;
}

TEST(SliceSortUnstable, PanicInTheComparisonIsThePanicReported) {
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    std::vector<u64> v = lumo_test::sort_cases::keys(Shape::Random, 100, 10);
    std::vector<u64> before = v;
    usize calls = 0;
    auto r = lumo::std::panic::catch_unwind([&] {
        slice::sort_unstable_by(mut(v), [&](u64 a, u64 b) {
            if (++calls == 50) lumo::core::panicking::panic("comparison gave up", LUMO_HERE);
            return a < b;
        });
    });
    (void)lumo::std::panic::take_hook();
    ASSERT_TRUE(r.is_err());
    lumo::Str msg = lumo::std::panicking::payload_as_str(std::move(r).err()->as_any_ref());
    EXPECT_EQ(std::string(msg.data(), msg.len()), "comparison gave up");
    std::sort(v.begin(), v.end());
    std::sort(before.begin(), before.end());
    EXPECT_EQ(v, before) << "the slice holds its elements after the panic";
}
