// Vec<T>: capacity rules, element operations and their panics, elements that need their move
// constructor, aliasing of a Vec's own elements, conversions and comparison.
#include <lumo/alloc/vec/vec.hpp>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"
#include "support/sanitizer.hpp"

using lumo::u8;
using lumo::usize;
using lumo::alloc::collections::TryReserveError;
using lumo::alloc::vec::Vec;

namespace {

// The conversion wraps to the largest value, so adding a length of 1 or more overflows.
constexpr usize USIZE_MAX = static_cast<usize>(-1);

// An element of exactly N bytes with alignment 1, so that the growth rule can be tested on either
// side of a size limit.
template <usize N>
struct Bytes {
    u8 b[N];
};

// Copies the elements so that contents can be compared with a literal list and printed on failure.
// T has to be copyable.
template <class T>
std::vector<T> to_std(const Vec<T>& v) {
    return std::vector<T>(v.begin(), v.end());
}

using lumo_test::REAL_MALLOC;

// Counts live objects, so that every test can check that each element was destroyed once.
struct Tracked {
    // Shared by all objects of the type. Every constructor adds one and the destructor takes one
    // away, so the count differs from the number of elements when one is lost or destroyed twice.
    static inline int live = 0;
    std::string text;
    explicit Tracked(std::string t) : text(std::move(t)) { ++live; }
    Tracked(const Tracked& o) : text(o.text) { ++live; }
    // A moved-from object is still an object that has to be destroyed, so moving counts the new
    // one and leaves the old one in the count.
    Tracked(Tracked&& o) noexcept : text(std::move(o.text)) { ++live; }
    // Assignment replaces the text of an object that is already counted, so the defaulted
    // operators leave the counter alone.
    Tracked& operator=(const Tracked&) = default;
    Tracked& operator=(Tracked&&) = default;
    ~Tracked() { --live; }
    bool operator==(const Tracked& o) const { return text == o.text; }
};

// Checks the balance around each test. The Vecs are locals of the test body, so they are gone when
// TearDown() runs and the count must be back at 0. SetUp() resets it, so that one failed test does
// not make the next one fail too.
class TrackedVec : public ::testing::Test {
protected:
    void SetUp() override { Tracked::live = 0; }
    void TearDown() override { EXPECT_EQ(Tracked::live, 0) << "an element leaked or was destroyed twice"; }
    // Each temporary is moved into the Vec and destroyed at the end of its statement, so the live
    // count after make() is the number of items.
    static Vec<Tracked> make(std::initializer_list<const char*> items) {
        Vec<Tracked> v;
        for (const char* s : items) v.push(Tracked(s));
        return v;
    }
    static std::vector<std::string> texts(const Vec<Tracked>& v) {
        std::vector<std::string> out;
        for (const Tracked& t : v) out.push_back(t.text);
        return out;
    }
};

// Trees whose nodes own their children in a Vec: assigning a child's list over its parent's
// list is the case where the old value holds the source. Names are long enough to live on the
// heap, so a node read after it was freed shows under AddressSanitizer.
struct Node {
    static inline int live = 0;
    std::string name;
    // Node is still incomplete here. Vec must not need the size or the traits of its element type
    // just to be a member.
    Vec<Node> kids;
    // The prefix "node " has five characters, so the letter given is name[5], which shape() reads
    // back.
    explicit Node(std::string n) : name("node " + std::move(n) + " of a tree, on the heap") { ++live; }
    Node(const Node& o) : name(o.name), kids(o.kids) { ++live; }
    // Takes over the children's block, so the subtree stays where it is and no new child nodes are
    // counted.
    Node(Node&& o) noexcept : name(std::move(o.name)), kids(std::move(o.kids)) { ++live; }
    Node& operator=(const Node&) = default;
    Node& operator=(Node&&) = default;
    ~Node() { --live; }
};
// The same tree with copying deleted by hand.
struct MoveNode {
    static inline int live = 0;
    std::string name;
    Vec<MoveNode> kids;
    explicit MoveNode(std::string n) : name("node " + std::move(n) + " of a tree, on the heap") { ++live; }
    // Declaring this deleted, along with the move operations, makes any hidden copy inside Vec's
    // move paths a compile error for this type.
    MoveNode(const MoveNode&) = delete;
    MoveNode(MoveNode&& o) noexcept : name(std::move(o.name)), kids(std::move(o.kids)) { ++live; }
    MoveNode& operator=(MoveNode&&) = default;
    ~MoveNode() { --live; }
};

// tree<N>("a(b c(d) e)"): a list of nodes, each with its children in parentheses.
template <class N>
Vec<N> parse_tree(const char*& p) {
    // p is a reference, so the nested calls advance one common cursor. A call ends at the end of
    // the text or at a closing parenthesis, which it leaves for its caller to step over.
    Vec<N> out;
    while (*p != 0 && *p != ')') {
        if (*p == ' ') {
            ++p;
            continue;
        }
        N n(std::string(1, *p++));
        if (*p == '(') {
            ++p;
            // After the nested call p stands on the matching ')', and the second step skips it.
            // The text must therefore have balanced parentheses; without the closing one this step
            // would go past the terminator.
            n.kids = parse_tree<N>(p);
            ++p;
        }
        out.push(std::move(n));
    }
    return out;
}
template <class N>
Vec<N> tree(const char* text) {
    // text is this function's own copy of the pointer, so the cursor moves without changing
    // anything for the caller.
    return parse_tree<N>(text);
}
// The inverse: "a(b c(d) e)".
template <class N>
std::string shape(const Vec<N>& v) {
    std::string out;
    for (const N& n : v) {
        if (!out.empty()) out += ' ';
        // Needs a name of at least six characters, with the letter after "node ". The tests that
        // rename a node keep that form.
        out += n.name[5];
        if (!n.kids.is_empty()) out += "(" + shape(n.kids) + ")";
    }
    return out;
}

// The same balance check as for Tracked, with the counter of whichever node type the suite is run
// for.
template <class N>
class TreeOfVecs : public ::testing::Test {
protected:
    void SetUp() override { N::live = 0; }
    void TearDown() override { EXPECT_EQ(N::live, 0) << "a node leaked or was destroyed twice"; }
};

}  // namespace

// The first push allocates the minimum capacity for the element size; later pushes double.
template <class T>
class FirstPush : public ::testing::Test {};
using ElementSizes = ::testing::Types<Bytes<1>, Bytes<2>, Bytes<16>, Bytes<1024>, Bytes<1025>, Bytes<2000>>;
TYPED_TEST_SUITE(FirstPush, ElementSizes);

TYPED_TEST(FirstPush, AllocatesTheMinimumCapacityThenDoubles) {
    // Bytes<1024> and Bytes<1025> stand on both sides of the limit: the first still starts with 4
    // elements, the second with 1. Single bytes start with 8.
    const usize expected_first = sizeof(TypeParam) == 1 ? 8 : sizeof(TypeParam) <= 1024 ? 4 : 1;
    Vec<TypeParam> v;
    EXPECT_EQ(v.capacity(), 0u);
    v.push(TypeParam{});
    EXPECT_EQ(v.capacity(), expected_first);
    while (v.len() < expected_first) v.push(TypeParam{});
    // Filling up to the capacity must not grow the block; the next push does, and doubles it.
    EXPECT_EQ(v.capacity(), expected_first);
    v.push(TypeParam{});
    EXPECT_EQ(v.capacity(), 2 * expected_first);
}

TEST(VecCapacity, ReserveGrowsToTwiceTheCapacityOrTheRequest) {
    struct Case {
        usize len, additional, expected;
    };
    // All rows start from a capacity of 8. If len + additional fits, nothing changes (3 + 5 = 8).
    // Otherwise the larger of that sum and twice the capacity is taken: 8 + 10 = 18 beats 16, but
    // 3 + 6 = 9 does not.
    const Case cases[] = {{8, 10, 18}, {8, 1, 16}, {8, 0, 8}, {3, 5, 8}, {3, 6, 16}, {0, 0, 8}};
    for (const Case& c : cases) {
        Vec<u8> v;
        v.reserve_exact(8);
        for (usize i = 0; i < c.len; ++i) v.push(static_cast<u8>(i));
        ASSERT_EQ(v.capacity(), 8u);
        v.reserve(c.additional);
        EXPECT_EQ(v.capacity(), c.expected) << "len " << c.len << " +" << c.additional;
        // The elements must have come along when the block was replaced.
        for (usize i = 0; i < c.len; ++i) ASSERT_EQ(v[i], i);
    }
    Vec<u8> empty;
    empty.reserve(0);
    EXPECT_EQ(empty.capacity(), 0u) << "nothing to reserve allocates nothing";
}

TEST(VecCapacity, ReserveExactAndShrinkGiveExactCapacities) {
    Vec<int> v = Vec<int>::with_capacity(3);
    EXPECT_EQ(v.capacity(), 3u);
    // Exact reservation counts from the length, which is 0 here, so 5 is the new capacity and not
    // 3 + 5. With two elements, 3 more still fit in 5, and 4 more need 6.
    v.reserve_exact(5);
    EXPECT_EQ(v.capacity(), 5u);
    v.push(1);
    v.push(2);
    v.reserve_exact(3);
    EXPECT_EQ(v.capacity(), 5u) << "enough room already";
    v.reserve_exact(4);
    EXPECT_EQ(v.capacity(), 6u);
    v.shrink_to(4);
    EXPECT_EQ(v.capacity(), 4u);
    v.shrink_to(0);
    EXPECT_EQ(v.capacity(), 2u) << "never below the length";
    v.clear();
    v.shrink_to_fit();
    EXPECT_EQ(v.capacity(), 0u);
    // Without a block the pointer is not null but has the value of the alignment, so it stays
    // non-null and aligned although nothing may be read through it.
    EXPECT_EQ(reinterpret_cast<usize>(v.as_ptr()), alignof(int)) << "released: dangling again";
}

TEST(VecCapacity, TryReserveReportsInsteadOfPanicking) {
    Vec<lumo::u64> v = {1, 2, 3};
    // Three ways to overflow. USIZE_MAX + 3 and USIZE_MAX - 2 + 3 wrap in the element count.
    // (USIZE_MAX >> 1) / 8 is 2^60 - 1, so the count of 2^60 + 2 is fine, but at 8 bytes each it
    // exceeds the largest allowed size in bytes.
    EXPECT_EQ(v.try_reserve(USIZE_MAX).unwrap_err(), TryReserveError::capacity_overflow());
    EXPECT_EQ(v.try_reserve_exact(USIZE_MAX - 2).unwrap_err(), TryReserveError::capacity_overflow());
    EXPECT_EQ(v.try_reserve_exact((USIZE_MAX >> 1) / 8).unwrap_err(), TryReserveError::capacity_overflow());
    EXPECT_TRUE(Vec<lumo::u64>::try_with_capacity(USIZE_MAX / 4).is_err());
    if (REAL_MALLOC) {
        // 2^59 + 3 elements of 8 bytes stay below the size limit, so the request goes to the
        // allocator. Its refusal must be reported with the layout of the whole new block, not just
        // of the added part.
        auto r = v.try_reserve(usize{1} << 59);
        ASSERT_TRUE(r.is_err());
        EXPECT_EQ(*r.error_unchecked().layout(), lumo::core::alloc::Layout::from_size_align((usize{3} + (usize{1} << 59)) * 8, 8).unwrap());
    }
    EXPECT_TRUE(v.try_reserve(10).is_ok());
    EXPECT_GE(v.capacity(), 13u);
    EXPECT_EQ(to_std(v), (std::vector<lumo::u64>{1, 2, 3})) << "a failed reservation keeps the elements";
}

// The extend_from_slice case passes a slice of USIZE_MAX bytes, which no memory holds: the
// reservation panics before a byte is copied, but GCC follows the constant length into the copy
// after it and warns about that copy (its size, its overlap), which never runs. A length that
// reaches the copy fits the reserved block, so it cannot wrap.
#if !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#pragma GCC diagnostic ignored "-Wrestrict"
#endif
TEST(VecCapacity, InfallibleReservationPanicsWithCapacityOverflowAtTheCaller) {
    // The offset of 3 points at the reserve() call below. No line may be added between here and
    // that call without changing the offset.
    const int line = __LINE__ + 3;
    auto loc = lumo_test::panic_location([] {
        Vec<lumo::u32> v;
        v.reserve(USIZE_MAX);
    });
    ASSERT_TRUE(loc.has_value());
    EXPECT_THAT(*loc, ::testing::HasSubstr("vec_test.cpp:" + std::to_string(line) + ":"));

    // Each size fails in its own way. 2^63 elements of 2 bytes make 2^64, which wraps to 0.
    // USIZE_MAX / 8 elements of 8 bytes do not wrap but exceed the limit for one block. In the
    // last case the length of 1 plus USIZE_MAX wraps.
    const struct {
        const char* name;
        void (*run)();
    } cases[] = {
        {"reserve", [] { Vec<u8>().reserve(USIZE_MAX); }},
        {"reserve_exact", [] { Vec<lumo::u16>().reserve_exact(USIZE_MAX / 2 + 1); }},
        {"with_capacity", [] { (void)Vec<lumo::u64>::with_capacity(USIZE_MAX / 8); }},
        {"extend_from_slice", [] {
             Vec<u8> v = {1};
             v.extend_from_slice(lumo::core::slice::Slice<u8>(v.data(), USIZE_MAX));
         }},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo_test::panic_message(c.run), "capacity overflow") << c.name;
}
#if !defined(__clang__)
#pragma GCC diagnostic pop
#endif

TEST(VecIndexPanics, UseTheirOwnMessagesWithIndexAndLength) {
    // Inserting and splitting accept an index equal to the length, removing does not. So
    // insert_mut(4) on three elements and remove(3) are both the first index that is refused.
    const struct {
        void (*run)();
        const char* expected;
    } cases[] = {
        {[] { Vec<int>{1, 2, 3}.insert(5, 0); }, "insertion index (is 5) should be <= len (is 3)"},
        {[] { Vec<int>{1, 2, 3}.insert_mut(4, 0); }, "insertion index (is 4) should be <= len (is 3)"},
        {[] { (void)Vec<int>{1, 2, 3}.remove(3); }, "removal index (is 3) should be < len (is 3)"},
        {[] { (void)Vec<int>().remove(0); }, "removal index (is 0) should be < len (is 0)"},
        {[] { (void)Vec<int>{1, 2}.swap_remove(7); }, "swap_remove index (is 7) should be < len (is 2)"},
        {[] { (void)Vec<int>{1, 2}.split_off(3); }, "`at` split index (is 3) should be <= len (is 2)"},
        {[] {
             // Indexing a mutable Vec and a const one are separate operators; this case and the
             // next check both.
             Vec<int> v{1, 2};
             (void)v[2];
         },
         "index out of bounds: the len is 2 but the index is 2"},
        {[] {
             const Vec<int> v;
             (void)v[0];
         },
         "index out of bounds: the len is 0 but the index is 0"},
    };
    for (const auto& c : cases) EXPECT_EQ(lumo_test::panic_message(c.run), c.expected);
}

TEST(VecIndexPanics, ReportTheCallersLocation) {
    // The number is that of the assignment three lines further down, so the lambda's lines up to
    // it have to stay together.
    const int index_line = __LINE__ + 3;
    auto index_loc = lumo_test::panic_location([] {
        Vec<int> v{1};
        v[1] = 2;
    });
    ASSERT_TRUE(index_loc.has_value());
    EXPECT_THAT(*index_loc, ::testing::HasSubstr("vec_test.cpp:" + std::to_string(index_line) + ":"));
    // Here the failing call has to be on the very next line.
    const int insert_line = __LINE__ + 1;
    auto insert_loc = lumo_test::panic_location([] { Vec<int>().insert(1, 1); });
    ASSERT_TRUE(insert_loc.has_value());
    EXPECT_THAT(*insert_loc, ::testing::HasSubstr("vec_test.cpp:" + std::to_string(insert_line) + ":"));
}

TEST(VecOps, PushPopInsertRemoveSwapRemove) {
    Vec<int> v;
    for (int i = 0; i < 5; ++i) v.push(i);
    v.insert(0, 10);
    // The length is 6 at this point, so this inserts at the end, which is allowed. The insertion
    // at 3 then shifts five elements up.
    v.insert(6, 20);
    v.insert(3, 30);
    EXPECT_EQ(to_std(v), (std::vector<int>{10, 0, 1, 30, 2, 3, 4, 20}));
    EXPECT_EQ(v.remove(0), 10);
    EXPECT_EQ(v.remove(6), 20);
    // The last element, 4, moves into the gap at index 1. That is why the order becomes 0, 4, 30,
    // 2, 3 and no other element moves.
    EXPECT_EQ(v.swap_remove(1), 1);
    EXPECT_EQ(to_std(v), (std::vector<int>{0, 4, 30, 2, 3}));
    EXPECT_EQ(v.swap_remove(4), 3) << "the last element needs no move";
    EXPECT_EQ(*v.pop(), 2);
    EXPECT_EQ(to_std(v), (std::vector<int>{0, 4, 30}));
    // insert_mut() returns a reference to the new element in its place, so the addition turns the
    // stored 7 into 8.
    v.insert_mut(1, 7) += 1;
    EXPECT_EQ(to_std(v), (std::vector<int>{0, 8, 4, 30}));
    v.clear();
    EXPECT_TRUE(v.pop().is_none());
    EXPECT_TRUE(v.first().is_none());
    EXPECT_TRUE(v.get(0).is_none());
}

TEST(VecOps, SplitOffMovesTheTailIntoAnExactVec) {
    Vec<int> v = {1, 2, 3, 4, 5};
    // The spare room makes sure that the tail's capacity of 3 comes from its own length and not
    // from this Vec's capacity.
    v.reserve(20);
    Vec<int> tail = v.split_off(2);
    EXPECT_EQ(to_std(v), (std::vector<int>{1, 2}));
    EXPECT_EQ(to_std(tail), (std::vector<int>{3, 4, 5}));
    EXPECT_EQ(tail.capacity(), 3u);
    // Splitting at the length is allowed and gives an empty tail.
    Vec<int> none = v.split_off(2);
    EXPECT_TRUE(none.is_empty());

    // At 0 the whole block moves; this Vec gets a fresh one of the same capacity.
    usize cap = v.capacity();
    // The address is noted to tell a moved block from copied elements.
    const int* block = v.as_ptr();
    Vec<int> all = v.split_off(0);
    EXPECT_EQ(all.as_ptr(), block);
    EXPECT_EQ(to_std(all), (std::vector<int>{1, 2}));
    EXPECT_TRUE(v.is_empty());
    EXPECT_EQ(v.capacity(), cap);
}

TEST(VecOps, TruncateResizeAppendExtend) {
    Vec<int> v = {1, 2, 3, 4};
    // A length above the current one is ignored: truncate() can shorten but does not extend.
    v.truncate(9);
    EXPECT_EQ(v.len(), 4u);
    v.truncate(2);
    EXPECT_EQ(to_std(v), (std::vector<int>{1, 2}));
    v.resize(5, 9);
    EXPECT_EQ(to_std(v), (std::vector<int>{1, 2, 9, 9, 9}));
    // When resize() shortens, the fill value is not used; the first element stays 1.
    v.resize(1, 0);
    EXPECT_EQ(to_std(v), (std::vector<int>{1}));
    Vec<int> more = {5, 6};
    // append() takes the elements out of the other Vec, which stays usable but empty.
    v.append(more);
    EXPECT_TRUE(more.is_empty());
    EXPECT_EQ(to_std(v), (std::vector<int>{1, 5, 6}));
    const int extra[] = {7, 8};
    v.extend_from_slice(extra);
    EXPECT_EQ(to_std(v), (std::vector<int>{1, 5, 6, 7, 8}));
    EXPECT_EQ(*v.last(), 8);
    EXPECT_EQ(*v.first(), 1);
}

// Pushing or extending from the Vec's own elements while the block has to grow: the source is
// read before (or found again after) the move.
TEST(VecAliasing, OwnElementsSurviveGrowth) {
    Vec<std::string> v;
    v.push("first element, long enough to live on the heap");
    while (v.len() < v.capacity()) v.push("filler");
    // The loop above has filled the block, so this push must grow it while its argument refers to
    // an element inside. The string has to be copied before the old block goes away.
    v.push(v[0]);
    EXPECT_EQ(v[v.len() - 1], "first element, long enough to live on the heap");

    Vec<int> n = {1, 2, 3};
    n.shrink_to_fit();
    // Shrinking first removes all spare room, so each of the following calls has to move the
    // block. Here the source slice is the whole Vec; further down it is a part, and then a single
    // element passed by reference.
    n.extend_from_slice(n.as_slice());
    EXPECT_EQ(to_std(n), (std::vector<int>{1, 2, 3, 1, 2, 3}));
    n.shrink_to_fit();
    n.extend_from_slice(n.as_slice().slice(1, 3));
    EXPECT_EQ(to_std(n), (std::vector<int>{1, 2, 3, 1, 2, 3, 2, 3}));
    n.shrink_to_fit();
    // The fill value is read four times, for the elements 8 to 11, after the block has grown from
    // 8; it must still be the old n[0].
    n.resize(12, n[0]);
    EXPECT_EQ(n[11], 1);
    n.shrink_to_fit();
    // Two dangers at once: the block is full and has to grow, and all elements shift up by one,
    // the source included.
    n.insert(0, n[11]);
    EXPECT_EQ(n[0], 1);
}

TEST_F(TrackedVec, ElementsWithMoveConstructorsSurviveEveryOperation) {
    // Fixes the premise of the test: elements of this type have to be moved one by one with their
    // constructor and cannot be carried over as plain bytes.
    static_assert(!lumo::alloc::raw_vec::TRIVIALLY_RELOCATABLE<Tracked>);
    Vec<Tracked> v = make({"a", "b", "c", "d", "e", "f"});
    v.reserve(100);
    v.shrink_to_fit();
    v.insert(2, Tracked("x"));
    EXPECT_EQ(v.remove(0).text, "a");
    // The last element, "f", fills the gap at the front, which explains the order checked next.
    EXPECT_EQ(v.swap_remove(0).text, "b");
    EXPECT_EQ(texts(v), (std::vector<std::string>{"f", "x", "c", "d", "e"}));
    Vec<Tracked> tail = v.split_off(3);
    EXPECT_EQ(texts(tail), (std::vector<std::string>{"d", "e"}));
    v.append(tail);
    // After the append the three remaining and the two returned elements are all in v. Had tail
    // kept moved-from objects, the count would be higher.
    EXPECT_EQ(Tracked::live, 5);
    EXPECT_EQ(v.pop()->text, "e");
    // Destroys the three elements after "f"; the popped "e" was a temporary and is already gone,
    // so one object is left.
    v.truncate(1);
    EXPECT_EQ(texts(v), (std::vector<std::string>{"f"}));
    EXPECT_EQ(Tracked::live, 1);
}

TEST_F(TrackedVec, CopiesAreDeepAndCopyAssignmentReusesTheBlock) {
    Vec<Tracked> a = make({"one", "two", "three"});
    Vec<Tracked> b = a;
    EXPECT_EQ(texts(b), texts(a));
    EXPECT_EQ(b.capacity(), 3u) << "a copy is exact";
    // Changing the copy must not show in a, which would happen if both shared a block or an
    // element.
    b[0].text = "changed";
    EXPECT_EQ(a[0].text, "one");

    Vec<Tracked> c = make({"p", "q", "r", "s", "t"});
    const Tracked* block = c.as_ptr();
    // Three elements go into a block that held five. The surplus two have to be destroyed, which
    // the fixture's count confirms at the end.
    c = a;
    EXPECT_EQ(c.as_ptr(), block) << "the target's block sufficed";
    EXPECT_EQ(texts(c), texts(a));
    Vec<Tracked> small = make({"z"});
    // Leaves room for one element, so this assignment cannot reuse the block and has to take a new
    // one.
    small.shrink_to_fit();
    small = c;
    EXPECT_EQ(texts(small), texts(a));

    Vec<Tracked> moved = static_cast<Vec<Tracked>&&>(a);
    EXPECT_TRUE(a.is_empty());
    EXPECT_EQ(a.capacity(), 0u);
    EXPECT_EQ(moved.len(), 3u);
    // A moved-from Vec holds nothing but is still valid, so it can be assigned to again.
    a = static_cast<Vec<Tracked>&&>(moved);
    EXPECT_EQ(texts(a), (std::vector<std::string>{"one", "two", "three"}));
}

TEST(VecCopy, BytesCopyAssignmentClearsThenReservesByTheAmortizedRule) {
    Vec<u8> src;
    for (int i = 0; i < 20; ++i) src.push(static_cast<u8>(i));
    Vec<u8> dst = {1, 2};
    dst.shrink_to_fit();
    dst = src;
    EXPECT_EQ(to_std(dst), to_std(src));
    // The old capacity is 2 and doubling gives 4, so the 20 needed decide. The source's own
    // capacity, which grew by doubling to 32, is not copied.
    EXPECT_EQ(dst.capacity(), 20u);
    Vec<u8> roomy = Vec<u8>::with_capacity(64);
    const u8* block = roomy.as_ptr();
    roomy = src;
    EXPECT_EQ(roomy.as_ptr(), block);
    EXPECT_EQ(roomy.capacity(), 64u);
}

TEST(VecAlignment, OveralignedElementsStayAligned) {
    struct alignas(64) Wide {
        int v;
    };
    Vec<Wide> v;
    for (int i = 0; i < 50; ++i) {
        v.push(Wide{i});
        // Checked after each push, since every growth may put the block at a new address; a plain
        // allocation would not promise a multiple of 64.
        ASSERT_EQ(reinterpret_cast<std::uintptr_t>(v.as_ptr()) % 64, 0u);
    }
    for (int i = 0; i < 50; ++i) ASSERT_EQ(v[i].v, i);
    v.shrink_to_fit();
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(v.as_ptr()) % 64, 0u);
    EXPECT_EQ(v[49].v, 49);
}

TEST(VecConversions, BoxedSliceIsExactAndConvertsBack) {
    Vec<int> v = Vec<int>::with_capacity(10);
    v.push(1);
    v.push(2);
    v.push(3);
    lumo::alloc::boxed::BoxSlice<int> b = static_cast<Vec<int>&&>(v).into_boxed_slice();
    EXPECT_EQ(b.len(), 3u);
    EXPECT_EQ(b[2], 3);
    EXPECT_EQ(v.capacity(), 0u);
    Vec<int> back = static_cast<lumo::alloc::boxed::BoxSlice<int>&&>(b).into_vec();
    EXPECT_EQ(back.capacity(), 3u) << "the boxed slice kept exactly its length";
    EXPECT_EQ(to_std(back), (std::vector<int>{1, 2, 3}));

    // There is capacity but no element. The boxed slice releases the block, and its pointer takes
    // the alignment's value, as in an empty Vec.
    auto empty = Vec<int>::with_capacity(5).into_boxed_slice();
    EXPECT_TRUE(empty.is_empty());
    EXPECT_EQ(reinterpret_cast<usize>(empty.data()), alignof(int)) << "length 0 keeps no block";

    const lumo::u16 raw[] = {4, 5};
    Vec<lumo::u16> copied = Vec<lumo::u16>::from(raw);
    EXPECT_EQ(copied.capacity(), 2u);
    // The Vec gives up ownership here, so the block would leak if the parts were dropped. They go
    // back unchanged to from_raw_parts(), because the capacity is needed to free the block
    // correctly.
    auto parts = static_cast<Vec<lumo::u16>&&>(copied).into_raw_parts();
    Vec<lumo::u16> rebuilt = Vec<lumo::u16>::from_raw_parts(parts.ptr, parts.len, parts.capacity);
    EXPECT_EQ(rebuilt[1], 5);
}

// The first difference decides, so {1, 2, 3} sorts before {1, 3} although it is longer. If there
// is none, the shorter one comes first.
TEST(VecCompare, EqualityAndLexicographicOrder) {
    Vec<int> a = {1, 2, 3};
    Vec<int> b = {1, 2, 3};
    Vec<int> c = {1, 2};
    Vec<int> d = {1, 3};
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == c);
    EXPECT_TRUE(c < a);
    EXPECT_TRUE(a < d);
    EXPECT_TRUE(Vec<int>() < c);
    const int arr[] = {1, 2, 3};
    EXPECT_TRUE(a == lumo::core::slice::Slice<int>(arr));
}

TEST(VecDebug, FormatsAsAList) {
    Vec<int> v = {1, -2, 3};
    EXPECT_EQ(lumo_test::fmt<"{:?}">(v), "[1, -2, 3]");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Vec<int>()), "[]");
    // The alternate form puts each element on a line of its own, indented and followed by a comma.
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(Vec<int>{7}), "[\n    7,\n]");
    Vec<Vec<u8>> nested = {Vec<u8>{1}, Vec<u8>{}};
    EXPECT_EQ(lumo_test::fmt<"{:?}">(nested), "[[1], []]");
}

TEST(VecIteration, RangeForVisitsEveryElementInOrder) {
    Vec<int> v = {3, 1, 4, 1, 5};
    int sum = 0;
    for (int& x : v) {
        // x is a reference, so the doubling stays in the Vec; the const loop below sees the
        // changed values. The sum is 2 * 14 = 28.
        x *= 2;
        sum += x;
    }
    EXPECT_EQ(sum, 28);
    const Vec<int>& cv = v;
    std::vector<int> seen;
    for (int x : cv) seen.push_back(x);
    EXPECT_EQ(seen, (std::vector<int>{6, 2, 8, 2, 10}));
    EXPECT_EQ(v.as_mut_slice()[4], 10);
}

TEST(VecMoveOnly, HoldsElementsThatCannotBeCopied) {
    Vec<lumo::alloc::boxed::Box<int>> v;
    for (int i = 0; i < 10; ++i) v.push(lumo::alloc::boxed::Box<int>::new_(i));
    v.insert(0, lumo::alloc::boxed::Box<int>::new_(-1));
    // The Vec now starts with -1 and 0. After removing the 0 and popping the 9 it holds -1 and 1
    // to 8, so index 5, where it is split, holds 5.
    EXPECT_EQ(*v.remove(1), 0);
    EXPECT_EQ(**v.pop(), 9);
    Vec<lumo::alloc::boxed::Box<int>> tail = v.split_off(5);
    EXPECT_EQ(*tail[0], 5);
    EXPECT_EQ(*v[0], -1);
    // Copying such a Vec does not compile (tests/compile_fail/vocabulary_errors.cpp); the copy
    // operations are not constrained, so that recursive element types work (VecRecursive).
}

TEST(VecCopy, ElementsWithoutCopyAssignmentAreRebuilt) {
    // The const member removes the assignment operators, so copying over a Vec of this type has to
    // destroy the old elements and construct new ones in their place.
    struct Fixed {
        const int v;
        bool operator==(const Fixed& o) const { return v == o.v; }
    };
    Vec<Fixed> a = {Fixed{1}, Fixed{2}};
    Vec<Fixed> b = {Fixed{7}};
    b = a;
    EXPECT_TRUE(a == b);
}

// A Vec of nodes whose type is incomplete where the Vec member is declared: it compiles, and
// copies and moves like any other element type.
using NodeKinds = ::testing::Types<Node, MoveNode>;
TYPED_TEST_SUITE(TreeOfVecs, NodeKinds);

TYPED_TEST(TreeOfVecs, MovingAChildsListOverItsParentsList) {
    using N = TypeParam;
    Vec<N> t = tree<N>("a(b(c d) e) f");
    // The source list belongs to node a, which this assignment destroys. The list must be taken
    // out before the old elements are released. Nodes a and f go; b, c, d and e remain.
    t = std::move(t[0].kids);
    EXPECT_EQ(shape(t), "b(c d) e");
    EXPECT_EQ(N::live, 4);
    // Node d has no children, so b ends up with an empty list and both c and d are destroyed,
    // again including the owner of the source.
    t[0].kids = std::move(t[0].kids[1].kids);
    EXPECT_EQ(shape(t), "b e");
    EXPECT_EQ(N::live, 2);
    // Assigning the empty list of the last node empties the whole tree, down to a count of 0.
    t = std::move(t[1].kids);
    EXPECT_TRUE(t.is_empty());
    EXPECT_EQ(N::live, 0);
}

TYPED_TEST(TreeOfVecs, AppendingAChildsListToItsParentsList) {
    using N = TypeParam;
    // Full blocks, so that appending grows the parent's block and moves the child with it.
    Vec<N> t = tree<N>("a(b c(d(g h) e)) f");
    t.shrink_to_fit();
    ASSERT_EQ(t.capacity(), t.len());
    // t is full, so it needs a new block, and node a moves there with its list. A reference to
    // t[0].kids from before the move is stale, so the list has to be found again or taken out
    // first.
    t.append(t[0].kids);
    EXPECT_EQ(shape(t), "a f b c(d(g h) e)");
    EXPECT_TRUE(t[0].kids.is_empty()) << "the child's list was emptied";
    t[3].kids.shrink_to_fit();
    // The same one level deeper: d's children g and h join d itself in the list of c.
    t[3].kids.append(t[3].kids[0].kids);
    EXPECT_EQ(shape(t), "a f b c(d e g h)");
    t.append(t[3].kids);
    EXPECT_EQ(shape(t), "a f b c d e g h");
    EXPECT_EQ(N::live, 8);
    // With room to spare nothing moves.
    Vec<N> roomy = tree<N>("a(b c)");
    roomy.reserve(10);
    roomy.append(roomy[0].kids);
    EXPECT_EQ(shape(roomy), "a b c");
}

TEST(VecRecursive, TreesOfAnIncompleteNodeTypeCopyAndMove) {
    // Both node types must report these traits although they contain a Vec of themselves. The
    // first line keeps Node copyable; the second keeps MoveNode movable without exceptions and not
    // copyable.
    static_assert(std::is_copy_constructible_v<Node> && std::is_copy_assignable_v<Node>);
    static_assert(std::is_nothrow_move_constructible_v<MoveNode> && !std::is_copy_constructible_v<MoveNode>);
    Node::live = 0;
    {
        Vec<Node> t = tree<Node>("a(b(c) d) e");
        Vec<Node> copy = t;
        EXPECT_EQ(shape(copy), "a(b(c) d) e");
        // Renames a node in the copy, in the form shape() expects. The original must keep its b.
        copy[0].kids[0].name = "node x";
        EXPECT_EQ(shape(t), "a(b(c) d) e") << "copies are deep";
        EXPECT_EQ(shape(copy), "a(x(c) d) e");
        Vec<Node> moved = std::move(copy);
        EXPECT_TRUE(copy.is_empty());
        copy = moved;
        EXPECT_EQ(shape(copy), "a(x(c) d) e");
        // Three separate trees of five nodes each: t, moved and the copy made from it.
        EXPECT_EQ(Node::live, 15);
    }
    EXPECT_EQ(Node::live, 0);
}

TEST(VecAliasing, CopyingAChildsListOverItsParentsList) {
    Node::live = 0;
    {
        // Room after the old elements: the copies are made there, then moved down.
        Vec<Node> t = tree<Node>("a(b(c) d) e f");
        t.reserve(8);
        const Node* block = t.as_ptr();
        // The source list belongs to the first old element. The copies must exist before that
        // element is destroyed: 3 old and 2 new nodes fit into the 8 places reserved.
        t = t[0].kids;
        EXPECT_EQ(shape(t), "b(c) d");
        EXPECT_EQ(t.as_ptr(), block) << "the block had room for the copies";
        // No room: a new block.
        t.shrink_to_fit();
        // Two elements fill the block, so there is no place for even one copy beside them, and the
        // old block must live until the copy is made.
        t = t[0].kids;
        EXPECT_EQ(shape(t), "c");
        // The source owned through a grandchild, and clone_from.
        Vec<Node> u = tree<Node>("a(b(c(d e)))");
        // The list lies two levels down, so comparing the source with the Vec itself does not
        // reveal that destroying the old elements would free it.
        u.clone_from(u[0].kids[0].kids);
        EXPECT_EQ(shape(u), "c(d e)");
        u[0].kids = u[0].kids;
        EXPECT_EQ(shape(u), "c(d e)") << "assignment to itself";
        // One node is left in t, and u holds c with its two children.
        EXPECT_EQ(Node::live, 4);
    }
    // Checked outside the inner scope, after both trees have been destroyed; a leaked or doubly
    // destroyed node would leave another number.
    EXPECT_EQ(Node::live, 0);
}
