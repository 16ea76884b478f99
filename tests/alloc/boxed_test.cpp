// Box, BoxSlice, BoxStr and BoxAny: ownership (each value destroyed exactly once), alignment,
// copies, type identity and downcasting.
#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/alloc/vec/vec.hpp>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"
#include "support/type_ids.hpp"

using lumo::Str;
using lumo::usize;
using lumo::alloc::boxed::Box;
using lumo::alloc::boxed::BoxAny;
using lumo::alloc::boxed::BoxSlice;
using lumo::alloc::boxed::BoxStr;
using lumo::alloc::boxed::TypeId;

namespace {

// Live is the number of existing objects and destroyed the number of destructor calls. No move
// constructor is declared, so moving a Counted by value would copy it and add a destruction; the
// exact counts in the tests thus also show that Box moves its pointer and not the value.
struct Counted {
    static inline int live = 0;
    static inline int destroyed = 0;
    int value;
    explicit Counted(int v) : value(v) { ++live; }
    Counted(const Counted& o) : value(o.value) { ++live; }
    Counted& operator=(const Counted&) = default;
    ~Counted() {
        --live;
        ++destroyed;
    }
    bool operator==(const Counted& o) const { return value == o.value; }
};

class BoxOwnership : public ::testing::Test {
protected:
    void SetUp() override { Counted::live = Counted::destroyed = 0; }
    void TearDown() override { EXPECT_EQ(Counted::live, 0); }
};

// An alignment of 128 is above what malloc guarantees, so a Box of it depends on the aligned
// allocation route.
struct alignas(128) Wide {
    int v;
};

namespace other {
// Same name, size and alignment as the Counted above but another namespace, so only the qualified
// type can tell the two apart.
struct Counted {
    int value;
};
}  // namespace other

// The same name, size and alignment as the Payload of tests/support/type_ids.cpp.
struct Payload {
    int v;
};

using lumo::core::option::None;
using lumo::core::option::Option;

// A list whose links own the rest of it; copying is deleted by hand. Assigning a link over the
// one that owns it is the case where the old value holds the source. The texts live on the heap,
// so a link read after it was freed shows under AddressSanitizer.
struct Link {
    static inline int live = 0;
    std::string text;
    Option<Box<Link>> next;
    explicit Link(int v) : text("link " + std::to_string(v) + " of a list, on the heap") { ++live; }
    Link(const Link&) = delete;
    // The moved-from link is still destroyed later, so the new one is counted too. It is left
    // without its text and its next link.
    Link(Link&& o) noexcept : text(std::move(o.text)), next(std::move(o.next)) { ++live; }
    Link& operator=(Link&&) = default;
    ~Link() { --live; }
};

// A binary tree that copies: its node type is incomplete where Option<Box<Tree>> is declared.
struct Tree {
    static inline int live = 0;
    int value;
    Option<Box<Tree>> left, right;
    // The subtrees are taken by value and moved in, so a caller can pass temporaries or leave them
    // out for a leaf.
    explicit Tree(int v, Option<Box<Tree>> l = None, Option<Box<Tree>> r = None)
        : value(v), left(std::move(l)), right(std::move(r)) {
        ++live;
    }
    // Copying a child's Option<Box<Tree>> calls this constructor again for the child's node, so
    // one copy clones the whole subtree.
    Tree(const Tree& o) : value(o.value), left(o.left), right(o.right) { ++live; }
    Tree(Tree&& o) noexcept : value(o.value), left(std::move(o.left)), right(std::move(o.right)) { ++live; }
    Tree& operator=(const Tree&) = default;
    Tree& operator=(Tree&&) = default;
    ~Tree() { --live; }
};

// A node whose children are a boxed slice.
struct Branch {
    static inline int live = 0;
    std::string text;
    BoxSlice<Branch> kids;
    // The number starts at index 7 of the text, which is where the test reads it.
    explicit Branch(int v) : text("branch " + std::to_string(v) + ", long enough for the heap") { ++live; }
    Branch(const Branch&) = delete;
    Branch(Branch&& o) noexcept : text(std::move(o.text)), kids(std::move(o.kids)) { ++live; }
    Branch& operator=(Branch&&) = default;
    ~Branch() { --live; }
};

// Meant for temporaries and moved values: for those T is deduced as a plain type, and the value is
// moved into its new block.
template <class T>
Box<T> boxed(T&& v) {
    return Box<T>::new_(std::move(v));
}

// The list 1 -> 2 -> ... -> n.
Option<Box<Link>> list(int n) {
    Option<Box<Link>> head;
    // Builds from the back: each new link takes the list made so far as its next, so link 1 is
    // made last and becomes the head. With n below 1 the list is empty.
    for (int v = n; v >= 1; --v) {
        Link l(v);
        l.next = std::move(head);
        head = boxed(std::move(l));
    }
    return head;
}
std::string texts(const Option<Box<Link>>& head) {
    std::string out;
    // Walks the list by pointer, so no link is moved or copied. Index 5 is the digit right after
    // "link ", so the result is correct for one-digit numbers: the list 1 to 4 gives "1234".
    for (const Option<Box<Link>>* at = &head; at->is_some(); at = &at->unwrap()->next)
        out += at->unwrap()->text.substr(5, 1);
    return out;
}

Option<Box<Tree>> leaf(int v) { return boxed(Tree(v)); }
// In order, with parentheses around each subtree: "((1) 2 (3))".
std::string shape(const Option<Box<Tree>>& t) {
    if (t.is_none()) return "";
    const Tree& n = *t.unwrap();
    // A space is written only beside a child that exists: node 6 with just a left leaf 5 gives
    // "((5) 6)".
    return "(" + shape(n.left) + (n.left.is_some() ? " " : "") + std::to_string(n.value) +
           (n.right.is_some() ? " " : "") + shape(n.right) + ")";
}

// Each node type has its own live counter, reset before the test. A positive number at the end is
// a leak, a negative one a double destruction.
template <class T>
class Owned : public ::testing::Test {
protected:
    void SetUp() override { T::live = 0; }
    void TearDown() override { EXPECT_EQ(T::live, 0) << "a node leaked or was destroyed twice"; }
};
using LinkedList = Owned<Link>;
using BoxTree = Owned<Tree>;
using BranchTree = Owned<Branch>;

}  // namespace

// Two named types (with linkage, unlike those of the unnamed namespace above) of one size and
// alignment.
namespace boxed_test {
struct Meters {
    double v;
};
struct Seconds {
    double v;
};
}  // namespace boxed_test
using boxed_test::Meters;
using boxed_test::Seconds;

TEST_F(BoxOwnership, DestroysTheValueOnceAndMovesTheOwnership) {
    {
        Box<Counted> a = Box<Counted>::new_(5);
        EXPECT_EQ(a->value, 5);
        Box<Counted> b = static_cast<Box<Counted>&&>(a);
        // A moved-from Box holds null, so its destructor has nothing to release and it can be
        // assigned again, as happens two lines below.
        EXPECT_EQ(a.as_ptr(), nullptr);
        EXPECT_EQ((*b).value, 5);
        a = static_cast<Box<Counted>&&>(b);
        EXPECT_EQ(Counted::live, 1);
        a = Box<Counted>::new_(6);
        // The count of 1 also shows that new_() built the value 6 directly in its block; a
        // temporary would have added a destruction.
        EXPECT_EQ(Counted::destroyed, 1) << "assignment destroyed the old value";
        EXPECT_EQ(a->value, 6);
    }
    EXPECT_EQ(Counted::destroyed, 2);
}

TEST_F(BoxOwnership, CopiesCloneTheValueIntoANewBlock) {
    Box<Counted> a = Box<Counted>::new_(1);
    Box<Counted> b = a;
    EXPECT_NE(a.as_ptr(), b.as_ptr());
    EXPECT_TRUE(a == b);
    b->value = 2;
    EXPECT_EQ(a->value, 1);
    Counted* block = a.as_ptr();
    a = b;
    // The allocation is reused and the value is assigned over the old one, so pointers to a's
    // value stay good and still two objects are alive.
    EXPECT_EQ(a.as_ptr(), block) << "copy assignment clones into the existing block";
    EXPECT_EQ(a->value, 2);
    EXPECT_EQ(Counted::live, 2);
}

TEST_F(BoxOwnership, RawPointersRoundTrip) {
    Box<Counted> a = Box<Counted>::new_(9);
    Counted* raw = static_cast<Box<Counted>&&>(a).into_raw();
    // into_raw() gives up the ownership without destroying the value; from_raw() must take it
    // back, or the value and its block would leak.
    EXPECT_EQ(Counted::live, 1);
    Box<Counted> back = Box<Counted>::from_raw(raw);
    EXPECT_EQ(back->value, 9);
}

TEST(BoxLayout, OveralignedValuesAreAligned) {
    for (int i = 0; i < 8; ++i) {
        Box<Wide> w = Box<Wide>::new_(Wide{i});
        EXPECT_EQ(reinterpret_cast<std::uintptr_t>(w.as_ptr()) % 128, 0u);
        EXPECT_EQ(w->v, i);
    }
}

TEST(BoxFormat, FormatsAsItsValue) {
    EXPECT_EQ(lumo_test::fmt<"{} {:?}">(Box<int>::new_(3), Box<Str>::new_("q")), "3 \"q\"");
    EXPECT_EQ(lumo_test::fmt<"{}">(BoxStr::from("text")), "text");
}

TEST_F(BoxOwnership, BoxSliceOwnsExactlyItsElements) {
    lumo::alloc::vec::Vec<Counted> v;
    for (int i = 0; i < 5; ++i) v.push(Counted(i));
    BoxSlice<Counted> b = static_cast<lumo::alloc::vec::Vec<Counted>&&>(v).into_boxed_slice();
    // The vector may have moved its elements while growing and while giving up its spare room;
    // five objects alive shows that it left none behind.
    EXPECT_EQ(Counted::live, 5);
    EXPECT_EQ(b.len(), 5u);
    EXPECT_EQ(b[4].value, 4);
    BoxSlice<Counted> c = b;
    EXPECT_EQ(Counted::live, 10);
    EXPECT_TRUE(b == c);
    c[0].value = 100;
    EXPECT_FALSE(b == c);
    BoxSlice<Counted> moved = static_cast<BoxSlice<Counted>&&>(c);
    EXPECT_TRUE(c.is_empty());
    EXPECT_EQ(moved[0].value, 100);
    // With five elements, index 5 is the first one out of range. The check panics with both
    // numbers instead of reading past the block.
    auto msg = lumo_test::panic_message([&] { (void)b[5]; });
    EXPECT_EQ(msg, "index out of bounds: the len is 5 but the index is 5");
}

TEST(BoxSliceCopy, FromCopiesIntoAnExactBlock) {
    const int src[] = {1, 2, 3};
    BoxSlice<int> b = BoxSlice<int>::from(lumo::core::slice::Slice<int>(src));
    EXPECT_EQ(b.len(), 3u);
    EXPECT_NE(b.data(), src);
    EXPECT_EQ(b[1], 2);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(b), "[1, 2, 3]");
    // An empty slice has no elements to copy and gives an empty box.
    EXPECT_TRUE(BoxSlice<int>::from(lumo::core::slice::Slice<int>()).is_empty());
}

TEST(TypeIdentity, IsFixedAtBuildTimeAndTellsTypesApart) {
    // The static_asserts hold at compile time, so TypeId::of() and its comparison must stay usable
    // in constant expressions.
    static_assert(TypeId::of<int>() == TypeId::of<int>());
    static_assert(TypeId::of<const int>() == TypeId::of<int>(), "qualifiers do not make a type");
    static_assert(TypeId::of<int>() != TypeId::of<unsigned>());
    static_assert(TypeId::of<int*>() != TypeId::of<int>());
    static_assert(TypeId::of<int[3]>() != TypeId::of<int[4]>());
    static_assert(TypeId::of<Counted>() != TypeId::of<other::Counted>());
    static_assert(TypeId::of<Str>() != TypeId::of<lumo::alloc::string::String>());
    static_assert(TypeId::of<Box<int>>() != TypeId::of<Box<long>>());
    EXPECT_NE(TypeId::of<Str>().as_u128(), 0u);
}

TEST_F(BoxOwnership, BoxAnyDowncastsOnlyToItsOwnType) {
    BoxAny any = BoxAny::new_<Counted>(7);
    EXPECT_TRUE(any.is<Counted>());
    EXPECT_FALSE(any.is<other::Counted>()) << "same size, same alignment, another type";
    EXPECT_FALSE(any.is<int>());
    EXPECT_EQ(any.type_id(), TypeId::of<Counted>());
    // The table keeps the size and alignment of the type that was put in, which BoxAny itself no
    // longer names.
    EXPECT_EQ(any.vtable().size, sizeof(Counted));
    EXPECT_EQ(any.vtable().align, alignof(Counted));
    EXPECT_TRUE(any.downcast_ref<int>().is_none());
    EXPECT_EQ(any.downcast_ref<Counted>()->value, 7);

    // downcast() consumes the box whatever the outcome. On a mismatch the Err carries the same box
    // back, so the value survives and can be tried again as another type.
    auto wrong = static_cast<BoxAny&&>(any).downcast<int>();
    ASSERT_TRUE(wrong.is_err());
    BoxAny again = static_cast<decltype(wrong)&&>(wrong).unwrap_err();
    EXPECT_EQ(Counted::live, 1) << "a failed downcast gives the value back";
    auto right = static_cast<BoxAny&&>(again).downcast<Counted>();
    ASSERT_TRUE(right.is_ok());
    Box<Counted> b = static_cast<decltype(right)&&>(right).unwrap();
    EXPECT_EQ(b->value, 7);
    // The value went through a failed and a successful downcast and was handed on by pointer, so
    // no object was destroyed on the way.
    EXPECT_EQ(Counted::destroyed, 0);
}

TEST_F(BoxOwnership, BoxAnyDestroysThroughItsTable) {
    {
        BoxAny a = BoxAny::new_<Counted>(1);
        BoxAny b(Box<Counted>::new_(2));
        // The value 1 is destroyed here although no type is named; the ownership of the value 2
        // moves over, and b is left with nothing to destroy.
        a = static_cast<BoxAny&&>(b);
        EXPECT_EQ(Counted::destroyed, 1);
        EXPECT_EQ(a.downcast_ref<Counted>()->value, 2);
    }
    EXPECT_EQ(Counted::destroyed, 2);
    BoxAny text = BoxAny::new_<lumo::alloc::string::String>(lumo::alloc::string::String::from("payload"));
    EXPECT_TRUE(text.downcast_ref<lumo::alloc::string::String>()->as_str() == Str("payload"));
    BoxAny wide = BoxAny::new_<Wide>(Wide{3});
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(wide.as_ptr()) % 128, 0u);
    EXPECT_EQ(lumo_test::fmt<"{:?}">(wide), "Any { .. }");
}

TEST_F(LinkedList, MovingALinkOverTheLinkThatOwnsIt) {
    Option<Box<Link>> head = list(4);
    ASSERT_EQ(texts(head), "1234");
    // Box from a Box inside the old value.
    Box<Link>& first = *head;
    // The source is a member of link 1, which first owns and is about to destroy. The pointer must
    // be taken out of it before link 1 is released; afterwards links 2, 3 and 4 remain.
    first = std::move(*first->next);
    EXPECT_EQ(texts(head), "234");
    EXPECT_EQ(Link::live, 3);
    // Option from an Option inside the old value, down to the end.
    head = std::move(head.unwrap()->next);
    EXPECT_EQ(texts(head), "34");
    EXPECT_EQ(Link::live, 2);
    while (head.is_some()) head = std::move(head.unwrap()->next);
    EXPECT_EQ(Link::live, 0);
}

TEST_F(BoxTree, CopyingAndMovingASubtreeOverItsRoot) {
    static_assert(std::is_copy_constructible_v<Tree> && std::is_copy_assignable_v<Tree>);
    // Six nodes: 4 at the root, 2 on the left with leaves 1 and 3, and 6 on the right with a left
    // leaf 5. The copy doubles them to 12.
    Option<Box<Tree>> t = boxed(Tree(4, boxed(Tree(2, leaf(1), leaf(3))), boxed(Tree(6, leaf(5), None))));
    ASSERT_EQ(shape(t), "(((1) 2 (3)) 4 ((5) 6))");
    Option<Box<Tree>> copy = t;
    EXPECT_EQ(Tree::live, 12) << "copies are deep";
    // Option copy from inside the old value.
    copy = copy.unwrap()->left;
    EXPECT_EQ(shape(copy), "((1) 2 (3))");
    // The copy shrank from six nodes to the three below its left child, so 6 + 3 are alive.
    EXPECT_EQ(Tree::live, 9);
    // Box copy from inside the old value: clones into the root's block.
    Box<Tree>& root = *copy;
    const Tree* block = root.as_ptr();
    // The right leaf is owned by the very node it replaces, so it has to be cloned before the
    // root's old children are released. The copy then has one node, and 6 + 1 are alive.
    root = *root->right;
    EXPECT_EQ(shape(copy), "(3)");
    EXPECT_EQ(root.as_ptr(), block);
    EXPECT_EQ(Tree::live, 7);
    // Moves.
    t = std::move(t.unwrap()->right);
    EXPECT_EQ(shape(t), "((5) 6)");
    Box<Tree>& r = *t;
    // The same hazard with a move: t now holds only leaf 5, and the one-node copy makes the second
    // live node.
    r = std::move(*r->left);
    EXPECT_EQ(shape(t), "(5)");
    EXPECT_EQ(Tree::live, 2);
    copy = t;
    // Changing the copy must leave t as it was, which shows that the assignment before it cloned
    // the node.
    copy.unwrap()->value = 8;
    EXPECT_EQ(shape(t), "(5)");
    EXPECT_EQ(shape(copy), "(8)");
}

TEST_F(BranchTree, MovingAChildsSliceOverItsParentsSlice) {
    // With with_kids_at at 0 or more, the first branch gets two children, whatever the number is;
    // the number only sets their labels, so 1 gives 10 and 11. The default of -1 adds none.
    auto kids = [](std::initializer_list<int> values, int with_kids_at = -1) {
        lumo::alloc::vec::Vec<Branch> v;
        for (int x : values) v.push(Branch(x));
        if (with_kids_at >= 0) {
            lumo::alloc::vec::Vec<Branch> g;
            g.push(Branch(with_kids_at * 10));
            g.push(Branch(with_kids_at * 10 + 1));
            v[0].kids = std::move(g).into_boxed_slice();
        }
        return std::move(v).into_boxed_slice();
    };
    BoxSlice<Branch> top = kids({1, 2, 3}, 1);
    ASSERT_EQ(Branch::live, 5);
    // The slice on the right belongs to element 0 of the slice being replaced. It must be taken
    // out before the three old branches are destroyed; of the five, the two children are left.
    top = std::move(top[0].kids);
    ASSERT_EQ(top.len(), 2u);
    EXPECT_EQ(top[0].text.substr(7, 2), "10");
    EXPECT_EQ(top[1].text.substr(7, 2), "11");
    EXPECT_EQ(Branch::live, 2);
}

TEST_F(BoxOwnership, BoxAnyMovedOverTheValueThatOwnsIt) {
    struct Holder {
        BoxAny inner;
    };
    BoxAny any = BoxAny::new_<Holder>(Holder{BoxAny::new_<Counted>(5)});
    EXPECT_EQ(Counted::live, 1);
    // The inner box sits inside the Holder that any owns, so it has to be moved out before the
    // Holder is destroyed. One live Counted shows that it was neither lost nor doubled.
    any = std::move(any.downcast_ref<Holder>()->inner);
    ASSERT_TRUE(any.is<Counted>());
    EXPECT_EQ(any.downcast_ref<Counted>()->value, 5);
    EXPECT_EQ(Counted::live, 1);
}

// Types without linkage that the compiler names alike are told apart by their anchors; named
// types keep the value of their name alone.
TEST(TypeIdentity, TypesWithoutLinkageThatShareANameDiffer) {
    auto first = [] { return 1; };
    auto second = [] { return 2; };
    using F = decltype(first);
    using S = decltype(second);
    static_assert(!TypeId::of<F>().has_linkage() && TypeId::of<Meters>().has_linkage());
    static_assert(TypeId::of<Meters>() != TypeId::of<Seconds>(), "same size and alignment, another name");
    // (Compared at run time: the anchors' addresses are not constants under GCC's sanitizers.)
    EXPECT_EQ(TypeId::of<F>(), TypeId::of<F>());
    EXPECT_NE(TypeId::of<F>(), TypeId::of<S>()) << "two lambdas of one function";
    BoxAny any = BoxAny::new_<F>(first);
    EXPECT_TRUE(any.is<F>());
    // The two lambdas have the same size and alignment, so nothing but the identity can refuse
    // this cast.
    EXPECT_TRUE(any.downcast_ref<S>().is_none()) << "the wrong lambda";
    EXPECT_EQ((*any.downcast_ref<F>())(), 1);

    // Two local structs of one name in two blocks.
    BoxAny local = BoxAny::new_<int>(0);
    // Only a starting value: Local cannot be named outside its block, so its identity is stored
    // here for the comparison in the next block.
    TypeId first_local = TypeId::of<int>();
    {
        struct Local {
            int v;
        };
        local = BoxAny::new_<Local>(Local{5});
        first_local = TypeId::of<Local>();
        EXPECT_EQ(local.downcast_ref<Local>()->v, 5);
    }
    {
        struct Local {
            int v;
        };
        EXPECT_NE(TypeId::of<Local>(), first_local);
        // Both structs hold one int, so a wrong match would read a plausible 5 and go unnoticed.
        EXPECT_TRUE(local.downcast_ref<Local>().is_none()) << "another block's struct of the same name";
    }

    // Same-named structs of the unnamed namespaces of two files.
    BoxAny theirs = lumo_test::payload_from_another_file(7);
    // Both files use the name Payload in an unnamed namespace, which makes them separate types in
    // spite of the same spelling and layout.
    EXPECT_NE(lumo_test::payload_type_from_another_file(), TypeId::of<Payload>());
    EXPECT_TRUE(theirs.downcast_ref<Payload>().is_none()) << "another file's Payload";
    EXPECT_EQ(theirs.type_id(), lumo_test::payload_type_from_another_file());
    // A named type is the same type in every file.
    EXPECT_EQ(lumo_test::named_payload_type_from_another_file(), TypeId::of<lumo_test::NamedPayload>());

    BoxAny meters = BoxAny::new_<Meters>(Meters{1.5});
    EXPECT_TRUE(meters.downcast_ref<Seconds>().is_none());
    EXPECT_EQ(meters.downcast_ref<Meters>()->v, 1.5);
}

TEST(TypeIdentity, PrintsItsOneHundredTwentyEightBitValue) {
    // The width 34 counts the "0x" and 32 hexadecimal digits, four bits each for 128 bits. The
    // zero fill keeps the length fixed, so values with leading zeros print in full, which the
    // length check below relies on.
    EXPECT_EQ(lumo_test::fmt<"{:?}">(TypeId::of<Meters>()),
              lumo_test::fmt<"TypeId({:#034x})">(TypeId::of<Meters>().as_u128()));
    std::string shown = lumo_test::fmt<"{:?}">(TypeId::of<lumo::alloc::string::String>());
    EXPECT_EQ(shown.size(), std::string("TypeId(0x)").size() + 32) << shown;
    // A type without linkage prints its hash mixed with its anchor: two lambdas print apart.
    auto a = [] {};
    auto b = [] {};
    EXPECT_NE(lumo_test::fmt<"{:?}">(TypeId::of<decltype(a)>()), lumo_test::fmt<"{:?}">(TypeId::of<decltype(b)>()));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(TypeId::of<decltype(a)>()), lumo_test::fmt<"{:?}">(TypeId::of<decltype(a)>()));
}

// A named type's identity is fixed by its name: another program, built separately, prints the
// same values (tests/programs/type_ids.cpp).
TEST(TypeIdentity, NamedTypesHaveTheSameIdentityInAnotherProgram) {
    std::string path = LUMO_TEST_PROGRAMS_DIR "/type_ids";
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        // The path is given twice, as the file to run and as argv[0]. The end marker is cast
        // because a variadic call does not convert a bare null to a pointer. If execl() returns,
        // it has failed, and 127 makes the check below fail.
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        _exit(127);
    });
    ASSERT_TRUE(r.exited() && r.exit_code() == 0) << r.err;
    std::vector<std::string> theirs;
    std::istringstream lines(r.out);
    for (std::string line; std::getline(lines, line);) theirs.push_back(line);
    // The types must stand in the order in which the program prints them, one on each line, as the
    // two lists are compared element by element.
    const std::vector<std::string> ours = {
        lumo_test::fmt<"{:?}">(TypeId::of<lumo::alloc::string::String>()),
        lumo_test::fmt<"{:?}">(TypeId::of<lumo::alloc::vec::Vec<lumo::u8>>()),
        lumo_test::fmt<"{:?}">(TypeId::of<lumo::i32>()),
        lumo_test::fmt<"{:?}">(TypeId::of<lumo_test::NamedPayload>()),
    };
    EXPECT_EQ(theirs, ours);
}

TEST_F(BoxOwnership, BoxRoundTripsThroughBoxAny) {
    Box<Counted> b = Box<Counted>::new_(11);
    const Counted* block = b.as_ptr();
    BoxAny any(std::move(b));
    // The BoxAny takes over the block of the Box, so the address stays the same and no value is
    // constructed.
    EXPECT_EQ(any.as_ptr(), block);
    auto wrong = std::move(any).downcast<other::Counted>();
    ASSERT_TRUE(wrong.is_err());
    // error_unchecked() does not test the result itself; the assertion above it makes sure that
    // there is an error to take the box from.
    auto back = std::move(wrong).error_unchecked().downcast<Counted>();
    ASSERT_TRUE(back.is_ok());
    Box<Counted> again = std::move(back).unwrap();
    EXPECT_EQ(again.as_ptr(), block) << "the same block, never copied";
    EXPECT_EQ(again->value, 11);
    EXPECT_EQ(Counted::live, 1);
    EXPECT_EQ(Counted::destroyed, 0);
}
