// Arc and Weak: the block layout, counting, the last owner's destruction, weak upgrades, const
// shared access and copy-on-write, counter overflow and where it is reported, and sharing across
// threads.
#include <lumo/alloc/sync/arc.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::sync::Arc;
using lumo::alloc::sync::Weak;
using lumo::core::alloc::Layout;

namespace {

// 2^63 - 1 on a 64-bit target. The tests use it both as the size limit of a block and as the
// highest count allowed for a counter.
constexpr usize ISIZE_MAX = static_cast<usize>(-1) >> 1;

// Live goes up in each constructor and down in the destructor, so it is the number of existing
// objects. Copies goes up only in the copy constructor, which lets a test tell a moved value from
// a copied one. Both are atomic, so values may be made and destroyed on different threads.
struct Counted {
    static inline std::atomic<int> live{0};
    static inline std::atomic<int> copies{0};
    int value;
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) {
        ++live;
        ++copies;
    }
    // The source of a move still runs its own destructor later, so the new object has to be
    // counted as well.
    Counted(Counted&& o) noexcept : value(o.value) { ++live; }
    ~Counted() { --live; }
};

class ArcOwnership : public ::testing::Test {
protected:
    void SetUp() override { Counted::live = Counted::copies = 0; }
    // Runs after the test body has returned and its local owners are gone: a positive number means
    // a leaked value, a negative one a value destroyed twice.
    void TearDown() override { EXPECT_EQ(Counted::live.load(), 0); }
};

Layout L(usize size, usize align) { return Layout::from_size_align(size, align).unwrap(); }

// The start of the block that holds `value`, found as Arc::from_raw() finds it.
template <class T>
u8* block_of(const Arc<T>& a) {
    // The handle gives out the address of the value, which lies DATA_OFFSET bytes into the block,
    // behind the counters. The const is cast away because the tests write to those counters.
    return const_cast<u8*>(reinterpret_cast<const u8*>(a.as_ptr())) - lumo::alloc::sync::ArcInner<T>::DATA_OFFSET;
}
// leaked(): `a` with one counter set past MAX_REFCOUNT, as if 2^63 owners or handles had been
// leaked (through the block's atomic counters); `w` gets a handle first when given.
enum Counter { STRONG, WEAK };
template <class T>
Arc<T> leaked(Arc<T> a, Counter which, Weak<T>* w = nullptr) {
    // The handle has to be made before the counter is raised: with WEAK, a downgrade() afterwards
    // would itself overflow.
    if (w != nullptr) *w = Arc<T>::downgrade(a);
    auto& inner = *reinterpret_cast<lumo::alloc::sync::ArcInner<T>*>(block_of(a));
    (which == STRONG ? inner.strong : inner.weak).store(ISIZE_MAX + 1, lumo::core::sync::atomic::Ordering::Relaxed);
    // A parameter taken by value is moved out on return, so the raised strong counter is not
    // touched; a copy would panic here, before the test gets to its own line.
    return a;
}

}  // namespace

TEST(ArcLayout, CountersThenTheValueAtSixteenRoundedUp) {
    struct Case {
        Layout value, block;
    };
    // The two counters take 16 bytes, the value starts at 16 rounded up to its alignment, and the
    // total is rounded up to the larger of 8 and that alignment. For L(4, 32) the value starts at
    // 32 and ends at 36, which makes 64; for L(100, 8) it ends at 116, which makes 120.
    const Case cases[] = {
        {L(0, 1), L(16, 8)},    {L(1, 1), L(24, 8)},   {L(4, 4), L(24, 8)},     {L(8, 8), L(24, 8)},
        {L(9, 1), L(32, 8)},    {L(16, 16), L(32, 16)}, {L(4, 32), L(64, 32)},  {L(64, 64), L(128, 64)},
        {L(100, 8), L(120, 8)}, {L(1, 4096), L(8192, 4096)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lumo::alloc::sync::arcinner_layout_for_value_layout(c.value), c.block)
            << c.value.size() << "/" << c.value.align();
        // Rc uses the same block rule, so one table serves both functions.
        EXPECT_EQ(lumo::alloc::rc::rc_inner_layout_for_value_layout(c.value), c.block);
    }
}

TEST(ArcLayout, ABlockPastTheSizeLimitIsACapacityOverflow) {
    // 2^63 - 16 is a valid size alone, but the 16 bytes of counters bring it to 2^63, one past the
    // limit.
    const Layout too_big = L(ISIZE_MAX - 15, 8);
    EXPECT_EQ(lumo_test::panic_message([&] { (void)lumo::alloc::sync::arcinner_layout_for_value_layout(too_big); }),
              "capacity overflow");
    EXPECT_EQ(lumo_test::panic_message([&] { (void)lumo::alloc::rc::rc_inner_layout_for_value_layout(too_big); }),
              "capacity overflow");
    // The largest value at alignment 8 that still fits: 2^63 - 24 plus 16 is 2^63 - 8, which is
    // ISIZE_MAX - 7.
    EXPECT_EQ(lumo::alloc::sync::arcinner_layout_for_value_layout(L(ISIZE_MAX - 23, 8)).size(), ISIZE_MAX - 7);
}

template <class T>
class ArcBlock : public ::testing::Test {};
// With an alignment above 16, this type and the next make the value start later than directly
// behind the counters: at 32 and at 64.
struct alignas(32) Align32 {
    char c;
};
struct alignas(64) Align64 {
    char c[100];
};
using BlockTypes = ::testing::Types<u8, lumo::u32, lumo::u64, lumo::u128, Align32, Align64>;
TYPED_TEST_SUITE(ArcBlock, BlockTypes);

TYPED_TEST(ArcBlock, MatchesTheLayoutRuleInMemory) {
    Arc<TypeParam> a = Arc<TypeParam>::new_();
    Layout rule = lumo::alloc::sync::arcinner_layout_for_value_layout(Layout::new_<TypeParam>());
    u8* block = block_of(a);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(block) % rule.align(), 0u);
    // Alignments up to 16 divide 16, so the value follows the counters directly; for a larger
    // power of two, 16 rounded up is the alignment itself.
    EXPECT_EQ(reinterpret_cast<const u8*>(a.as_ptr()) - block, static_cast<std::ptrdiff_t>(16 % alignof(TypeParam) == 0 ? 16 : alignof(TypeParam)));
    EXPECT_EQ(sizeof(lumo::alloc::sync::ArcInner<TypeParam>), rule.size());
    // The counters are the first two words.
    Arc<TypeParam> b = a;
    Weak<TypeParam> w = Arc<TypeParam>::downgrade(a);
    usize words[2];
    // The counters are read as raw bytes, so the test depends on their place in the block and not
    // on ArcInner's member names. The strong owners share one weak count among them, so a single
    // Weak makes the second word 2.
    std::memcpy(words, block, sizeof words);
    EXPECT_EQ(words[0], 2u) << "strong";
    EXPECT_EQ(words[1], 2u) << "weak, plus one for the strong owners";
}

TEST_F(ArcOwnership, TheLastOwnerDestroysTheValue) {
    Arc<Counted> a = Arc<Counted>::new_(4);
    EXPECT_EQ(Arc<Counted>::strong_count(a), 1u);
    {
        Arc<Counted> b = a;
        Arc<Counted> c = b;
        EXPECT_EQ(Arc<Counted>::strong_count(a), 3u);
        EXPECT_TRUE(Arc<Counted>::ptr_eq(a, c));
        EXPECT_EQ(c->value, 4);
    }
    EXPECT_EQ(Arc<Counted>::strong_count(a), 1u);
    EXPECT_EQ(a->value, 4);
    // A move hands over the ownership and leaves the counter at 1; the old handle is not used
    // again before its destructor runs.
    Arc<Counted> moved = static_cast<Arc<Counted>&&>(a);
    EXPECT_EQ(Arc<Counted>::strong_count(moved), 1u);
    moved = Arc<Counted>::new_(6);
    EXPECT_EQ(Counted::live.load(), 1) << "reassigning dropped the only owner of the old value";
    Arc<Counted> other = Arc<Counted>::new_(7);
    // Copy assignment lets go of the value 6, whose only owner was moved, and then shares the
    // value 7, so one object is left with two owners.
    moved = other;
    EXPECT_EQ(Counted::live.load(), 1);
    EXPECT_EQ(Arc<Counted>::strong_count(other), 2u);
    // Self-assignment, written with a cast that changes nothing. Taking and releasing an owner
    // must cancel out, so the count stays at 2.
    moved = static_cast<Arc<Counted>&>(moved);
    EXPECT_EQ(Arc<Counted>::strong_count(other), 2u);
}

TEST_F(ArcOwnership, WeakUpgradesOnlyWhileTheValueLives) {
    Weak<Counted> w;
    {
        Arc<Counted> a = Arc<Counted>::new_(1);
        w = Arc<Counted>::downgrade(a);
        Weak<Counted> w2 = w;
        // Counts w and w2 but not the weak count that the strong owners hold together.
        EXPECT_EQ(Arc<Counted>::weak_count(a), 2u);
        EXPECT_EQ(w.strong_count(), 1u);
        EXPECT_EQ(w.weak_count(), 2u);
        auto up = w.upgrade();
        ASSERT_TRUE(up.is_some());
        EXPECT_EQ((*up)->value, 1);
        EXPECT_EQ(Arc<Counted>::strong_count(a), 2u);
    }
    EXPECT_EQ(Counted::live.load(), 0) << "a Weak does not keep the value";
    EXPECT_TRUE(w.upgrade().is_none());
    EXPECT_EQ(w.strong_count(), 0u);
    // The handle w still exists, but once the value is gone weak_count() reports 0.
    EXPECT_EQ(w.weak_count(), 0u);
    // A Weak made by new_() has no value behind it, so upgrading gives None from the start.
    EXPECT_TRUE(Weak<Counted>::new_().upgrade().is_none());
}

TEST_F(ArcOwnership, GetMutOnlyForTheSoleOwnerWithoutWeaks) {
    Arc<Counted> a = Arc<Counted>::new_(1);
    ASSERT_TRUE(Arc<Counted>::get_mut(a).is_some());
    Arc<Counted>::get_mut(a)->value = 2;
    {
        Arc<Counted> b = a;
        EXPECT_TRUE(Arc<Counted>::get_mut(a).is_none());
    }
    {
        Weak<Counted> w = Arc<Counted>::downgrade(a);
        // A Weak could be upgraded to a second owner while the mutable reference is in use, so
        // get_mut() refuses even though the strong count is 1.
        EXPECT_TRUE(Arc<Counted>::get_mut(a).is_none());
    }
    EXPECT_TRUE(Arc<Counted>::get_mut(a).is_some());
    EXPECT_EQ(Arc<Counted>::weak_count(a), 0u);
    EXPECT_EQ(a->value, 2);
}

TEST_F(ArcOwnership, RawPointersRoundTrip) {
    Arc<Counted> a = Arc<Counted>::new_(3);
    Arc<Counted> b = a;
    // into_raw() consumes the handle but not its share of the count, so the strong count stays at
    // 2. from_raw() takes that share back without adding one; without it the value would leak and
    // TearDown() would report it.
    const Counted* raw = static_cast<Arc<Counted>&&>(b).into_raw();
    EXPECT_EQ(Arc<Counted>::strong_count(a), 2u);
    Arc<Counted> back = Arc<Counted>::from_raw(raw);
    EXPECT_TRUE(Arc<Counted>::ptr_eq(a, back));
}

TEST(ArcOverflow, ACountPastTheMaximumPanics) {
    auto msg = lumo_test::panic_message([] {
        Arc<int> a = Arc<int>::new_(1);
        usize huge = ISIZE_MAX + 1;
        // The strong counter is the first word of the block, and the weak counter, written further
        // down, is the second. 2^63 is one more than the highest permitted count.
        std::memcpy(block_of(a), &huge, sizeof huge);  // as if 2^63 owners were leaked
        Arc<int> b = a;
    });
    EXPECT_EQ(msg, "Arc counter overflow");
    auto weak_msg = lumo_test::panic_message([] {
        Arc<int> a = Arc<int>::new_(1);
        usize huge = ISIZE_MAX + 1;
        std::memcpy(block_of(a) + sizeof(usize), &huge, sizeof huge);
        (void)Arc<int>::downgrade(a);
    });
    EXPECT_EQ(weak_msg, "Arc counter overflow");
}

TEST_F(ArcOwnership, OwnersOnManyThreadsDestroyTheValueOnce) {
    Arc<Counted> shared = Arc<Counted>::new_(42);
    std::atomic<int> seen{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        // The capture makes one owner for the thread, on the main thread and before the new one
        // starts, so the value cannot go away while threads are being launched.
        threads.emplace_back([copy = shared, &seen]() mutable {
            for (int i = 0; i < 2000; ++i) {
                Arc<Counted> local = copy;
                Weak<Counted> w = Arc<Counted>::downgrade(local);
                auto up = w.upgrade();
                // Since local holds the value, the upgrade must succeed in each round. Relaxed
                // order is enough for the tally because it is read after the threads are joined.
                if (up.is_some() && (*up)->value == 42) seen.fetch_add(1, std::memory_order_relaxed);
            }
        });
    }
    // Joining waits for the threads' owners and handles to be released; the exact counts below
    // hold only after that.
    for (auto& t : threads) t.join();
    EXPECT_EQ(seen.load(), 8 * 2000);
    EXPECT_EQ(Arc<Counted>::strong_count(shared), 1u);
    EXPECT_EQ(Arc<Counted>::weak_count(shared), 0u);
    EXPECT_EQ(Counted::live.load(), 1);
}

TEST(ArcFormat, FormatsAsItsValue) {
    EXPECT_EQ(lumo_test::fmt<"{} {:?}">(Arc<int>::new_(8), Arc<lumo::Str>::new_("s")), "8 \"s\"");
}

TEST_F(ArcOwnership, SharedOwnersReachTheValueOnlyAsConst) {
    using A = Arc<Counted>;
    // Even a non-const Arc gives const access, as other owners may be reading the same value.
    // Mutable access goes through get_mut(), which may give None, or make_mut(), which may move to
    // another block.
    static_assert(std::is_same_v<decltype(*std::declval<A&>()), const Counted&>);
    static_assert(std::is_same_v<decltype(*std::declval<const A&>()), const Counted&>);
    static_assert(std::is_same_v<decltype(std::declval<A&>().operator->()), const Counted*>);
    static_assert(std::is_same_v<decltype(std::declval<A&>().as_ptr()), const Counted*>);
    static_assert(std::is_same_v<decltype(std::declval<A&&>().into_raw()), const Counted*>);
    static_assert(std::is_same_v<decltype(A::get_mut(std::declval<A&>())), lumo::core::option::Option<Counted&>>);
    static_assert(std::is_same_v<decltype(A::make_mut(std::declval<A&>())), Counted&>);
    // Assigning through an owner does not compile: tests/compile_fail/vocabulary_errors.cpp.
    A a = A::new_(1);
    EXPECT_EQ(a->value, 1);
}

TEST_F(ArcOwnership, MakeMutChangesInPlaceOnlyForTheSoleOwner) {
    Arc<Counted> a = Arc<Counted>::new_(1);
    const Counted* block = a.as_ptr();
    Arc<Counted>::make_mut(a).value = 2;
    EXPECT_EQ(a.as_ptr(), block) << "the only owner changes the value where it is";
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(Counted::copies.load(), 0);
    EXPECT_EQ(Arc<Counted>::strong_count(a), 1u);
    // get_mut() succeeds only with one owner and no Weak, so this also shows that make_mut() put
    // both counters back.
    EXPECT_TRUE(Arc<Counted>::get_mut(a).is_some()) << "the counters are as they were";
}

TEST_F(ArcOwnership, MakeMutWithAnotherOwnerCopiesOnWrite) {
    Arc<Counted> a = Arc<Counted>::new_(1);
    Arc<Counted> b = a;
    // With b as a second owner, make_mut() copies the value into a new block and points a at it,
    // which leaves b as the sole owner of the old block. The reference stays good for the last
    // check because that call finds one owner and does not move the value again.
    Counted& mine = Arc<Counted>::make_mut(a);
    mine.value = 3;
    EXPECT_FALSE(Arc<Counted>::ptr_eq(a, b));
    EXPECT_EQ(a->value, 3);
    EXPECT_EQ(b->value, 1) << "the other owner keeps the old value";
    EXPECT_EQ(Counted::copies.load(), 1);
    EXPECT_EQ(Counted::live.load(), 2);
    EXPECT_EQ(Arc<Counted>::strong_count(a), 1u);
    EXPECT_EQ(Arc<Counted>::strong_count(b), 1u);
    EXPECT_EQ(&Arc<Counted>::make_mut(a), &mine) << "now the only owner: in place";
}

TEST_F(ArcOwnership, MakeMutWithAWeakOutstandingMovesTheValueAway) {
    Arc<Counted> a = Arc<Counted>::new_(1);
    Weak<Counted> w = Arc<Counted>::downgrade(a);
    Weak<Counted> w2 = w;
    const Counted* block = a.as_ptr();
    // There is no other strong owner that needs the old value, so it is moved and not copied. The
    // old block stays with the two handles, which is why the address changes and why they find no
    // value afterwards.
    Arc<Counted>::make_mut(a).value = 4;
    EXPECT_NE(a.as_ptr(), block) << "a new block";
    EXPECT_EQ(a->value, 4);
    EXPECT_EQ(Counted::copies.load(), 0) << "moved, not copied";
    EXPECT_EQ(Counted::live.load(), 1) << "the old value is gone";
    EXPECT_TRUE(w.upgrade().is_none()) << "the handles see no value";
    EXPECT_EQ(w.strong_count(), 0u);
    EXPECT_EQ(w2.weak_count(), 0u);
    EXPECT_EQ(Arc<Counted>::weak_count(a), 0u);
    EXPECT_EQ(Arc<Counted>::strong_count(a), 1u);
    EXPECT_TRUE(Arc<Counted>::get_mut(a).is_some());
}

// Counter overflow reports the caller's position: each case drives a counter past the limit (as
// if 2^63 owners had been leaked) and makes one more owner or handle on the case's own line;
// assignment, which has no caller position, reports its line in the library's header.
TEST(ArcOverflow, ReportsTheCallersPosition) {
    struct Case {
        const char* name;
        int line;
        void (*run)();
    };
    // __LINE__ and the operation that panics must stay on one source line in each entry; splitting
    // an entry would make the expected and the reported line differ.
    const Case cases[] = {
        {"copy", __LINE__, [] { Arc<int> a = leaked(Arc<int>::new_(1), STRONG); Arc<int> b = a; }},
        {"downgrade", __LINE__, [] { Arc<int> a = leaked(Arc<int>::new_(1), WEAK); (void)Arc<int>::downgrade(a); }},
        {"upgrade", __LINE__, [] { Weak<int> w; Arc<int> a = leaked(Arc<int>::new_(1), STRONG, &w); (void)w.upgrade(); }},
        {"weak copy", __LINE__, [] { Weak<int> w; Arc<int> a = leaked(Arc<int>::new_(1), WEAK, &w); Weak<int> w2 = w; }},
    };
    for (const Case& c : cases) {
        auto loc = lumo_test::panic_location(c.run);
        ASSERT_TRUE(loc.has_value()) << c.name;
        // The position has the form file:line:column. The check ends at the colon after the line,
        // so the column may change freely.
        EXPECT_THAT(*loc, ::testing::StartsWith(std::string(__FILE__) + ":" + std::to_string(c.line) + ":")) << c.name;
        // The case runs a second time to get the message; that works because each run makes its
        // own fresh Arc.
        EXPECT_EQ(lumo_test::panic_message(c.run), "Arc counter overflow") << c.name;
    }
    const struct {
        const char* name;
        void (*run)();
    } assignments[] = {
        {"assign", [] {
             Arc<int> a = leaked(Arc<int>::new_(1), STRONG);
             Arc<int> b = Arc<int>::new_(2);
             // Since b already has a value, this calls the assignment operator and not the copy
             // constructor. An operator has no room for an extra defaulted parameter that could
             // carry the caller's position.
             b = a;
         }},
        {"weak assign", [] {
             Weak<int> w, other;
             Arc<int> a = leaked(Arc<int>::new_(1), WEAK, &w);
             other = w;
         }},
    };
    for (const auto& c : assignments) {
        auto loc = lumo_test::panic_location(c.run);
        ASSERT_TRUE(loc.has_value()) << c.name;
        // Only the path is compared, so edits that move lines within the header do not break the
        // test.
        EXPECT_THAT(*loc, ::testing::StartsWith("library/alloc/include/lumo/alloc/sync/arc.hpp:")) << c.name;
    }
}

namespace {
// A persistent list whose nodes share their tails; the node type is incomplete where
// Option<Arc<Cons>> is declared.
struct Cons {
    static inline int live = 0;
    int head;
    lumo::core::option::Option<Arc<Cons>> tail;
    Cons(int h, lumo::core::option::Option<Arc<Cons>> t) : head(h), tail(std::move(t)) { ++live; }
    // Copying a node copies the handle to its tail and not the tail's nodes, so a copied list
    // shares everything behind its head.
    Cons(const Cons& o) : head(o.head), tail(o.tail) { ++live; }
    ~Cons() { --live; }
};
}  // namespace

TEST(ArcRecursive, ListsShareTailsAndCopyOnWrite) {
    using lumo::core::option::None;
    using lumo::core::option::Option;
    Cons::live = 0;
    {
        Arc<Cons> tail = Arc<Cons>::new_(3, None);
        Arc<Cons> a = Arc<Cons>::new_(1, tail);
        Arc<Cons> b = Arc<Cons>::new_(2, tail);
        // The three owners are the local handle and the tails of a and b.
        EXPECT_EQ(Arc<Cons>::strong_count(tail), 3u);
        Arc<Cons> a2 = a;
        // Both a and a2 own the head node, so make_mut() copies it; the copy's tail is a fourth
        // owner of the shared node.
        Arc<Cons>::make_mut(a2).head = 10;
        EXPECT_EQ(a->head, 1);
        EXPECT_EQ(a2->head, 10) << "the head node was copied";
        EXPECT_TRUE(Arc<Cons>::ptr_eq(a2->tail.unwrap(), tail)) << "the tail stays shared";
        EXPECT_EQ(Arc<Cons>::strong_count(tail), 4u);
        // The only owner of a list replaced by its own tail.
        Option<Arc<Cons>> list = Arc<Cons>::new_(5, Arc<Cons>::new_(6, None));
        // The source of this assignment lies inside the node that the target alone owns. The tail
        // has to be secured before the old node is released, or the read would hit freed memory.
        list = list.unwrap()->tail;
        ASSERT_TRUE(list.is_some());
        EXPECT_EQ(list.unwrap()->head, 6);
        EXPECT_EQ(Arc<Cons>::strong_count(list.unwrap()), 1u);
        // The nodes alive are 3, 1, 2, the changed copy 10, and 6; node 5 went away with the
        // assignment.
        EXPECT_EQ(Cons::live, 5);
    }
    EXPECT_EQ(Cons::live, 0);
}
