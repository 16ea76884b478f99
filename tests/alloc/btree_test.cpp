// BTreeMap<K, V>: node shapes after splits, merges and steals; lookups, entries, iteration from
// both ends, ranges, cursors and consuming iteration against std::map; every key and value
// dropped exactly once; a throwing comparison and a failed allocation leave the map as it was;
// text keys in byte order; the Debug forms.
#include <lumo/alloc/collections/btree/map.hpp>
#include <lumo/alloc/string/string.hpp>

#include <gtest/gtest.h>

#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <iterator>
#include <map>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sanitizer.hpp"
#include "support/sink.hpp"

using lumo::Str;
using lumo::u16;
using lumo::u64;
using lumo::usize;
using lumo::alloc::string::String;
using lumo::core::ops::Bound;
using lumo::core::ops::Excluded;
using lumo::core::ops::Included;
using lumo::core::ops::Unbounded;

namespace bt = lumo::alloc::collections::btree;
using bt::BTreeMap;

namespace {

// Turns the checker's message into a std::string, which is empty when no rule is broken. Tests
// compare it with "" so that a failure prints the name of the broken rule.
template <class K, class V>
std::string invariants(const BTreeMap<K, V>& m) {
    Str e = bt::detail::check_invariants(m);
    return std::string(e.data(), e.len());
}

// The text form is chosen by type: numbers through to_string, String as its raw bytes, and other
// types through a member called value. A key type without that member, such as Tagged, does not
// compile here.
template <class T>
std::string show_key(const T& k) {
    if constexpr (std::is_arithmetic_v<T>) return std::to_string(k);
    else if constexpr (std::is_same_v<T, String>) return std::string(k.as_str().data(), k.len());
    else return std::to_string(k.value);
}

// Writes a node before its children, so the text reads from the root down. The height passed in is
// that of n and falls by one per level; it must be exact, because it alone tells a leaf from an
// internal node.
template <class K, class V>
void shape_of(bt::node::RawNode* n, usize height, std::string& out) {
    using N = bt::node::Nodes<K, V>;
    out += '[';
    for (usize i = 0; i < n->len; ++i) {
        if (i) out += ' ';
        out += show_key(*N::key(n, i));
    }
    out += ']';
    // A leaf has no edge array behind its values, so the recursion has to stop before an edge is
    // read.
    if (height == 0) return;
    out += '(';
    // The loop includes len itself, because len keys separate len + 1 children.
    for (usize i = 0; i <= n->len; ++i) {
        if (i) out += ' ';
        shape_of<K, V>(N::edge(n, i), height - 1, out);
    }
    out += ')';
}
// shape(): every node's keys, children in parentheses: "[7]([1 2 3 4 5 6] [8 9 10 11 12])".
template <class K, class V>
std::string shape(const BTreeMap<K, V>& m) {
    bt::node::Root r = bt::detail::Inspect<K, V>::root(m);
    // A map without a root gives "", while an emptied map that kept its leaf gives "[]". The tests
    // rely on telling these two apart.
    if (r.node == nullptr) return "";
    std::string out;
    shape_of<K, V>(r.node, r.height, out);
    return out;
}
// Hands out the map's own node, null for a map without a root. The pointer is borrowed, and it
// goes stale when an insertion or removal replaces the root.
template <class K, class V>
bt::node::RawNode* root_node(const BTreeMap<K, V>& m) {
    return bt::detail::Inspect<K, V>::root(m).node;
}
// A root that is a leaf has height 0, so a height of 3 means four levels of nodes.
template <class K, class V>
usize height(const BTreeMap<K, V>& m) {
    return bt::detail::Inspect<K, V>::root(m).height;
}

// A failed write is recorded as a test failure, yet the text collected so far is still returned,
// so the caller's comparison shows how far it got.
template <class T>
std::string debug(const T& v) {
    lumo_test::StringSink s;
    EXPECT_TRUE(lumo::core::fmt::write<"{:?}">(s, v).is_ok());
    return s.text;
}
template <class T>
std::string pretty(const T& v) {
    lumo_test::StringSink s;
    EXPECT_TRUE(lumo::core::fmt::write<"{:#?}">(s, v).is_ok());
    return s.text;
}

// Each value is ten times its key, so a test can work out the expected value from the key. The
// keys must be distinct, since a repeated one would return the old value and fail the check.
BTreeMap<int, int> map_of(std::initializer_list<int> keys) {
    BTreeMap<int, int> m;
    for (int k : keys) EXPECT_TRUE(m.insert(k, k * 10).is_none());
    return m;
}
// Both ends are included, and a start above the end gives a map with no root: ascending(1, 0)
// inserts nothing. Inserting in rising order also fixes the node shapes that the tests below spell
// out.
BTreeMap<int, int> ascending(int from, int to, int step = 1) {
    BTreeMap<int, int> m;
    for (int k = from; k <= to; k += step) EXPECT_TRUE(m.insert(k, k * 10).is_none());
    return m;
}

template <class K, class V>
std::vector<std::pair<int, int>> contents(const BTreeMap<K, V>& m);

// The drop ledger: every object made gets an id; moves pass the id on. Dropping an id twice,
// touching a dropped or byte-moved object, or an id never dropped is an error.
struct Ledger {
    // Ids start at 1 because 0 marks an object whose id was moved away. reset() leaves the counter
    // running, so an id is not used again by a later test.
    static inline u64 next_id = 1;
    static inline std::map<u64, int> drops;  // id -> times dropped
    // Constructor runs minus destructor runs. Moved-from objects count too, since they still have
    // to be destroyed.
    static inline long live = 0;
    static inline std::vector<std::string> errors;
    // The values of dropped objects in the order they went. Moved-from objects are left out, so
    // the list shows the drops of real keys and values.
    static inline std::vector<int> drop_order;
    // Has to run while no counted object is alive: one that is dropped after the reset would push
    // live below zero.
    static void reset() {
        drops.clear();
        live = 0;
        errors.clear();
        drop_order.clear();
    }
    // The entry is made at once with a count of 0, so an object that is leaked shows up in check()
    // as dropped 0 times.
    static u64 make() {
        u64 id = next_id++;
        drops[id] = 0;
        return id;
    }
    // check(): every object made was dropped exactly once and none is alive.
    static std::string check() {
        std::string out;
        for (const std::string& e : errors) out += e + "; ";
        // A count of 0 is a leak and a count of 2 a double drop, and both are listed with the id.
        for (auto [id, n] : drops)
            if (n != 1) out += "object " + std::to_string(id) + " dropped " + std::to_string(n) + " times; ";
        // This finds what the drop counts miss: a moved-from object has id 0, so if it is not
        // destroyed only live tells.
        if (live != 0) out += std::to_string(live) + " objects alive; ";
        return out;
    }
};

// Counted: an int with an identity, moved only by its move constructor (it knows its own
// address, so a move by bytes is caught).
struct Counted {
    int value;
    u64 id;
    // Equals this as long as the object stands where it was constructed. A copy made by bytes
    // carries the old address along and fails the next check().
    const Counted* self;
    Counted(int v) : value(v), id(Ledger::make()), self(this) { ++Ledger::live; }
    // A copy is an object of its own with a fresh id, so original and copy must each be dropped
    // once.
    Counted(const Counted& o) : value(o.value), id(Ledger::make()), self(this) {
        o.check("copied");
        ++Ledger::live;
    }
    // The id travels to the new object and the source keeps 0, so one drop is owed for the two of
    // them. The source still needs its destructor run, which is why live goes up here as well.
    Counted(Counted&& o) noexcept : value(o.value), id(o.id), self(this) {
        o.check("moved");
        o.id = 0;
        ++Ledger::live;
    }
    // Declaring this also keeps the compiler from supplying a move assignment, so a container of
    // Counted must construct and destroy in place rather than assign.
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        check("dropped");
        // A moved-from object lowers live but is not entered as a drop, because its id now belongs
        // to another object.
        if (id != 0) {
            ++Ledger::drops[id];
            Ledger::drop_order.push_back(value);
        }
        // Makes a later check() at this address fail, as long as the bytes have not been
        // overwritten, so a second destruction or a late comparison is reported.
        self = nullptr;
        --Ledger::live;
    }
    // Records the error instead of failing on the spot, because it runs inside constructors and
    // destructors. The text comes out later through Ledger::check().
    void check(const char* what) const {
        if (self != this) Ledger::errors.push_back(std::string(what) + " an object that was moved by bytes or dropped");
    }
    // Both sides are checked first, so a search that reads a slot whose object was destroyed or
    // moved by bytes leaves an error in the ledger.
    friend std::strong_ordering operator<=>(const Counted& a, const Counted& b) {
        a.check("compared");
        b.check("compared");
        return a.value <=> b.value;
    }
    // Ids are ignored, since a copied map holds objects with ids of their own and must still equal
    // its source.
    friend bool operator==(const Counted& a, const Counted& b) { return a.value == b.value; }
};

// CountedBytes: the same ledger for a type the map moves by bytes (declared trivially
// relocatable below).
struct CountedBytes {
    int value;
    // There is no address of its own here. A move by bytes runs neither constructor nor
    // destructor, so id and live stay right without any help, whereas an address check would
    // report it.
    u64 id;
    CountedBytes(int v) : value(v), id(Ledger::make()) { ++Ledger::live; }
    CountedBytes(const CountedBytes& o) : value(o.value), id(Ledger::make()) { ++Ledger::live; }
    // This path is taken where a pair is handed over as an object, for instance into a returned
    // value. It keeps the same books as the move of Counted.
    CountedBytes(CountedBytes&& o) noexcept : value(o.value), id(o.id) {
        o.id = 0;
        ++Ledger::live;
    }
    CountedBytes& operator=(const CountedBytes&) = delete;
    ~CountedBytes() {
        if (id != 0) {
            ++Ledger::drops[id];
            Ledger::drop_order.push_back(value);
        }
        --Ledger::live;
    }
    friend std::strong_ordering operator<=>(const CountedBytes& a, const CountedBytes& b) { return a.value <=> b.value; }
    friend bool operator==(const CountedBytes& a, const CountedBytes& b) { return a.value == b.value; }
};

}  // namespace

// The specialization has to stand in a namespace that encloses the template, which is why the
// unnamed namespace is closed around it. It must also come before the first use of a map of
// CountedBytes, or the general template would already have been chosen.
template <>
struct lumo::alloc::raw_vec::TriviallyRelocatable<CountedBytes> : ::std::true_type {};

namespace {

// These three lines pin down which way of moving the later tests exercise: a function that moves
// keys one by one for Counted, and a null pointer, meaning a move by bytes, for CountedBytes and
// String.
static_assert(bt::node::NODE_LAYOUT<Counted, Counted>.relocate_key == &bt::node::relocate_overlapping<Counted>);
static_assert(bt::node::NODE_LAYOUT<CountedBytes, CountedBytes>.relocate_key == nullptr);
static_assert(bt::node::NODE_LAYOUT<String, u64>.relocate_key == nullptr);

// Tagged: a key whose tag is not part of its order, to tell stored keys from passed ones.
struct Tagged {
    int key;
    // Tagged{17, 1} and Tagged{17, 2} are the same key to the map, so the tag found afterwards
    // shows which of the two objects it holds.
    int tag;
    friend std::strong_ordering operator<=>(const Tagged& a, const Tagged& b) { return a.key <=> b.key; }
};
// Moody: an order that is not total (every seventh comparison says "less").
struct Moody {
    int v;
    friend std::strong_ordering operator<=>(const Moody& a, const Moody& b) {
        // The counter is shared by all comparisons and is not reset, so an answer depends on how
        // many came before. Even two equal keys compare as "less" on every seventh call, so a
        // search can pass a key that is present.
        static unsigned n = 0;
        if (++n % 7 == 0) return std::strong_ordering::less;
        return a.v <=> b.v;
    }
};
// Strict: comparing 13 panics.
struct Strict {
    int v;
    friend std::strong_ordering operator<=>(const Strict& a, const Strict& b) {
        // The check covers both sides, so the panic comes whether 13 is the key being searched for
        // or the one stored.
        if (a.v == 13 || b.v == 13) lumo::core::panicking::panic("thirteen is not comparable", LUMO_HERE);
        return a.v <=> b.v;
    }
};

// Clears the ledger before each test and judges it afterwards. TearDown runs once the test body
// has returned, so the maps and pairs local to the body are already gone and must have been
// dropped.
class LedgerTest : public ::testing::Test {
protected:
    void SetUp() override { Ledger::reset(); }
    void TearDown() override { EXPECT_EQ(Ledger::check(), ""); }
};

// Builds the key that stands for the number v in the type under test. value_of() is its inverse,
// and the pair of them lets one test body serve numbers, counted objects and text.
template <class K>
K make_key(int v) {
    if constexpr (std::is_same_v<K, String>) {
        // Room for the letter, any int with its sign, and the closing zero.
        char buf[16];
        // Padding makes byte order follow number order: k00000009 sorts before k00000010, whereas
        // "k9" would sort after "k10". This holds up to eight digits.
        std::snprintf(buf, sizeof buf, "k%08d", v);  // same order as v for v >= 0
        return String::from(Str(buf));
    } else {
        return K(v);
    }
}
// For text the leading k is skipped and stoi ignores the zeros, so "k00000042" gives 42. Larger
// number types are cut down to int, which is enough for the step counts used as values.
template <class T>
int value_of(const T& t) {
    if constexpr (std::is_arithmetic_v<T>) return static_cast<int>(t);
    else if constexpr (std::is_same_v<T, String>) return std::stoi(std::string(t.as_str().data() + 1, t.len() - 1));
    else return t.value;
}

// Lists the pairs in the map's own order as plain ints, so a map of any tested key type can be
// compared directly with the std::map overload below.
template <class K, class V>
std::vector<std::pair<int, int>> contents(const BTreeMap<K, V>& m) {
    std::vector<std::pair<int, int>> out;
    for (auto [k, v] : m) out.emplace_back(value_of(k), value_of(v));
    return out;
}
std::vector<std::pair<int, int>> contents(const std::map<int, int>& m) { return {m.begin(), m.end()}; }

}  // namespace

// ---------------------------------------------------------------------------------------------
// Layout and node shapes

TEST(BTreeMapNodes, LeafAndInternalLayout) {
    using Leaf = bt::node::LeafNode<u64, u64>;
    using Internal = bt::node::InternalNode<u64, u64>;
    // The offsets below are written out for 8-byte pointers. Shared code works on raw nodes
    // without knowing K and V, so these numbers are a contract between the typed and untyped views
    // of a node.
    EXPECT_EQ(bt::node::CAPACITY, 11u);
    EXPECT_EQ(bt::node::MIN_LEN, 5u);
    EXPECT_EQ(offsetof(Leaf, head), 0u);
    EXPECT_EQ(offsetof(bt::node::RawNode, parent), 0u);
    EXPECT_EQ(offsetof(bt::node::RawNode, parent_idx), 8u);
    EXPECT_EQ(offsetof(bt::node::RawNode, len), 10u);
    // The header uses 8 + 2 + 2 = 12 bytes and is padded to 16, which is where the first key
    // starts.
    EXPECT_EQ(offsetof(Leaf, keys), 16u);
    // Eleven keys of 8 bytes put the values at 16 + 88 = 104, and the whole leaf takes 16 + 176 =
    // 192 bytes.
    EXPECT_EQ(offsetof(Leaf, vals), 16u + 11 * 8);
    EXPECT_EQ(sizeof(Leaf), 16u + 2 * 11 * 8);
    // The edges come after a complete leaf, so keys and values lie at the same offsets in both
    // kinds of node and one accessor serves both.
    EXPECT_EQ(offsetof(Internal, edges), sizeof(Leaf));
    // An internal node has one edge more than it has keys, 12 pointers in all: 192 + 96 = 288
    // bytes.
    EXPECT_EQ(sizeof(Internal), sizeof(Leaf) + 12 * 8);
    // Keys of small alignment pack right after the two u16 fields.
    // The three header fields are one struct, padded to its pointer's alignment, so that the
    // shared object reads them the same way for every K and V.
    using Small = bt::node::LeafNode<u16, char>;
    EXPECT_EQ(offsetof(Small, keys), sizeof(bt::node::RawNode));
    // Eleven u16 keys take 22 bytes, and char has no alignment to pad for.
    EXPECT_EQ(offsetof(Small, vals), sizeof(bt::node::RawNode) + 22);
}

// A map can be empty in two ways, with a null root or with a leaf of length 0. Lookup, removal,
// iteration and insertion are tried on one or the other, as code that handles one form can still
// fail on the other.
TEST(BTreeMapShape, NewMapHasNoRootAndEmptiedMapKeepsAnEmptyLeaf) {
    BTreeMap<int, int> m;
    EXPECT_EQ(root_node(m), nullptr);
    EXPECT_TRUE(m.get(1).is_none());
    EXPECT_TRUE(m.remove(1).is_none());
    EXPECT_TRUE(m.iter().next().is_none());
    EXPECT_EQ(invariants(m), "");
    EXPECT_TRUE(m.insert(1, 2).is_none());
    EXPECT_EQ(m.remove(1), lumo::core::option::Some(2));
    EXPECT_EQ(shape(m), "[]");
    EXPECT_EQ(height(m), 0u);
    EXPECT_EQ(m.len(), 0u);
    EXPECT_EQ(invariants(m), "");
    EXPECT_TRUE(m.iter().next().is_none());
    EXPECT_TRUE(m.iter().next_back().is_none());
    EXPECT_TRUE(m.insert(3, 4).is_none());
    EXPECT_EQ(shape(m), "[3]");
}

// The key 12 belongs at edge 11 of a full leaf. The pair at index 6, key 7, goes up, the left leaf
// keeps 1 to 6, and 12 joins 8 to 11 on the right.
TEST(BTreeMapShape, AscendingKeysFillOneLeafAndTheTwelfthSplitsAtMiddleSix) {
    BTreeMap<int, int> m = ascending(1, 11);
    EXPECT_EQ(shape(m), "[1 2 3 4 5 6 7 8 9 10 11]");
    EXPECT_TRUE(m.insert(12, 120).is_none());
    EXPECT_EQ(shape(m), "[7]([1 2 3 4 5 6] [8 9 10 11 12])");
    EXPECT_EQ(height(m), 1u);
    EXPECT_EQ(invariants(m), "");
}

// A full leaf [10 .. 110] receives the key idx * 10 + 5 at edge idx.
TEST(BTreeMapShape, SplitTableOfAFullLeaf) {
    const char* const rest_low = "[60 70 80 90 100 110]";
    const char* const left_high = "[10 20 30 40 50 60]";
    // The pair that goes up is index 4 for edges 0 to 4, index 5 for edges 5 and 6, and index 6
    // from edge 7 on. Both halves then have at least five keys: at edge 0 the left has 4 + 1 and
    // the right 6, at edge 7 the left has 6 and the right 4 + 1.
    const std::string expected[12] = {
        std::string("[50]([5 10 20 30 40] ") + rest_low + ")",
        std::string("[50]([10 15 20 30 40] ") + rest_low + ")",
        std::string("[50]([10 20 25 30 40] ") + rest_low + ")",
        std::string("[50]([10 20 30 35 40] ") + rest_low + ")",
        std::string("[50]([10 20 30 40 45] ") + rest_low + ")",
        "[60]([10 20 30 40 50 55] [70 80 90 100 110])",  // the new pair stays left, pair 5 goes up
        "[60]([10 20 30 40 50] [65 70 80 90 100 110])",
        std::string("[70](") + left_high + " [75 80 90 100 110])",
        std::string("[70](") + left_high + " [80 85 90 100 110])",
        std::string("[70](") + left_high + " [80 90 95 100 110])",
        std::string("[70](") + left_high + " [80 90 100 105 110])",
        std::string("[70](") + left_high + " [80 90 100 110 115])",
    };
    for (int idx = 0; idx < 12; ++idx) {
        BTreeMap<int, int> m = ascending(10, 110, 10);
        // With idx 3 the key is 35, which lies between 30 and 40 and so belongs at edge 3. Edges 0
        // and 11 are the places before the first and after the last key.
        EXPECT_TRUE(m.insert(idx * 10 + 5, 0).is_none());
        EXPECT_EQ(shape(m), expected[idx]) << "edge " << idx;
        EXPECT_EQ(invariants(m), "") << "edge " << idx;
    }
}

// Keys 100, 200, ... 8200 inserted in order give a root of 11 keys (700, 1400, ..., 7700) over
// twelve leaves: leaf s < 11 holds 700s + 100 .. 700s + 600, leaf 11 holds 7800 .. 8200. Filling
// leaf s and splitting it carries its middle key to the full root at edge s, which splits by the
// same table.
TEST(BTreeMapShape, SplitTableOfAFullInternalNodeAndRootGrowth) {
    for (usize s = 0; s < 12; ++s) {
        // These are 82 keys: eleven leaves of 6, a last leaf of 5 and 11 keys in the root, 66 + 5
        // + 11.
        BTreeMap<int, int> m = ascending(100, 8200, 100);
        ASSERT_EQ(height(m), 1u);
        bt::node::Root r = bt::detail::Inspect<int, int>::root(m);
        ASSERT_EQ(r.node->len, 11u);
        // The first key of leaf s. For s = 2 it is 1500, and that leaf holds 1500 to 2000.
        const int base = 700 * static_cast<int>(s) + 100;
        // The number of keys that bring leaf s to 11: five on top of six, or six on top of five in
        // the last leaf. The loop must not split the leaf yet.
        const int fill = s < 11 ? 5 : 6;
        // The new keys lie between base and base + 100, so they land right after the first key of
        // leaf s and no other leaf changes.
        for (int j = 1; j <= fill; ++j) EXPECT_TRUE(m.insert(base + j, 0).is_none());
        ASSERT_EQ(height(m), 1u) << s;
        EXPECT_TRUE(m.insert(base + fill + 1, 0).is_none());
        // In leaves 0 to 10 the last insertion, base + 6, comes at edge 6, so index 5 goes up,
        // which is base + 5. In leaf 11 it is base + 7 at edge 7, so index 6 goes up, which is
        // base + 6.
        const int carried = s < 11 ? base + 5 : base + 6;
        // The root's keys with the carried one at s: which one goes up and where the halves part.
        std::vector<int> keys;
        for (int j = 0; j < 11; ++j) keys.push_back(700 * (j + 1));
        // The same choice as for a leaf, now made by the edge s at which the carried key enters
        // the root.
        const usize middle = s <= 4 ? 4 : s <= 6 ? 5 : 6;
        const int up = keys[middle];
        std::vector<int> left(keys.begin(), keys.begin() + middle);
        std::vector<int> right(keys.begin() + middle + 1, keys.end());
        // Up to edge 5 the carried key stays left at its own index. At edge 6 it becomes the first
        // key on the right; beyond that the right half starts at old index 7, so s = 9 gives
        // position 2.
        if (s <= 5) left.insert(left.begin() + s, carried);
        else right.insert(right.begin() + (s == 6 ? 0 : s - 7), carried);

        ASSERT_EQ(height(m), 2u) << s;
        // The root has to be read again, because the split put a new node above the one that r
        // pointed to.
        r = bt::detail::Inspect<int, int>::root(m);
        using N = bt::node::Nodes<int, int>;
        ASSERT_EQ(r.node->len, 1u);
        EXPECT_EQ(*N::key(r.node, 0), up) << s;
        bt::node::RawNode* halves[2] = {N::edge(r.node, 0), N::edge(r.node, 1)};
        const std::vector<int>* want[2] = {&left, &right};
        for (int h = 0; h < 2; ++h) {
            std::vector<int> got;
            for (usize i = 0; i < halves[h]->len; ++i) got.push_back(*N::key(halves[h], i));
            EXPECT_EQ(got, *want[h]) << "edge " << s << (h ? " right" : " left");
        }
        EXPECT_EQ(invariants(m), "") << s;
        // The 82 keys from the start, the ones that filled the leaf, and the one that split it.
        EXPECT_EQ(m.len(), 82u + static_cast<usize>(fill) + 1);
    }
}

// One row of the removal table: add goes in first, then remove is taken out in the order given,
// then the shape is compared. The name is printed when a row fails.
struct RemovalCase {
    const char* name;
    std::vector<int> add;
    std::vector<int> remove;
    const char* shape;
};

// From [7]([1 2 3 4 5 6] [8 9 10 11 12]).
TEST(BTreeMapShape, RemovalStealsAndMergesThroughTheParent) {
    // A leaf that falls to 4 keys merges with its sibling if both and the key between them fit in
    // 11, and takes one pair through the parent if not. A sibling of 6 gives 6 + 1 + 4 = 11 and
    // merges; a sibling of 7 gives 12 and lends a pair.
    const RemovalCase cases[] = {
        {"leaf of 5 with a left sibling of 7 steals one", {0}, {12}, "[6]([0 1 2 3 4 5] [7 8 9 10 11])"},
        {"leaf of 5 with a left sibling of 6 merges and the root goes", {}, {12}, "[1 2 3 4 5 6 7 8 9 10 11]"},
        {"first leaf steals from a right sibling of 7", {13, 14}, {1, 2}, "[8]([3 4 5 6 7] [9 10 11 12 13 14])"},
        {"first leaf merges with its right sibling", {}, {1, 2}, "[3 4 5 6 7 8 9 10 11 12]"},
        {"a key in the root is replaced by its predecessor", {}, {7}, "[6]([1 2 3 4 5] [8 9 10 11 12])"},
        // Taking the predecessor 5 merges the leaves through the root, moving 6 down a level
        // before it is replaced.
        {"a key in the root that moves down while its predecessor is taken", {}, {7, 6}, "[1 2 3 4 5 8 9 10 11 12]"},
        {"a leaf that keeps 5 keys is not rebalanced", {}, {1}, "[7]([2 3 4 5 6] [8 9 10 11 12])"},
    };
    for (const RemovalCase& c : cases) {
        // Every row starts from a map of its own, so a failing row does not disturb the next.
        BTreeMap<int, int> m = ascending(1, 12);
        ASSERT_EQ(shape(m), "[7]([1 2 3 4 5 6] [8 9 10 11 12])");
        for (int k : c.add) EXPECT_TRUE(m.insert(k, k * 10).is_none());
        for (int k : c.remove) EXPECT_EQ(m.remove(k), lumo::core::option::Some(k * 10)) << c.name;
        EXPECT_EQ(shape(m), c.shape) << c.name;
        EXPECT_EQ(invariants(m), "") << c.name;
    }
}

// Keys 10 .. 890 in order: root [490] over [70 140 210 280 350 420] and [560 630 700 770 840].
// Removing 850 merges the last two leaves, which leaves the right internal node with 4 keys.
TEST(BTreeMapShape, InternalNodesMergeOrStealAfterALeafMerge) {
    using N = bt::node::Nodes<int, int>;
    // Collects the keys of this one node and not of its children, so that each level can be
    // checked by itself.
    auto keys_of = [](bt::node::RawNode* n) {
        std::vector<int> out;
        for (usize i = 0; i < n->len; ++i) out.push_back(*N::key(n, i));
        return out;
    };
    {
        BTreeMap<int, int> m = ascending(10, 890, 10);
        bt::node::Root r = bt::detail::Inspect<int, int>::root(m);
        ASSERT_EQ(r.height, 2u);
        ASSERT_EQ(keys_of(r.node), std::vector<int>{490});
        ASSERT_EQ(keys_of(N::edge(r.node, 0)), (std::vector<int>{70, 140, 210, 280, 350, 420}));
        ASSERT_EQ(keys_of(N::edge(r.node, 1)), (std::vector<int>{560, 630, 700, 770, 840}));
        // The internal nodes merge (6 + 1 + 4 = 11) and the emptied root goes.
        EXPECT_TRUE(m.remove(850).is_some());
        // The copy of the root taken earlier no longer describes the tree, since the old root went
        // away in the merge.
        r = bt::detail::Inspect<int, int>::root(m);
        EXPECT_EQ(r.height, 1u);
        EXPECT_EQ(keys_of(r.node), (std::vector<int>{70, 140, 210, 280, 350, 420, 490, 560, 630, 700, 770}));
        // The merged leaf sits at the last edge. It holds 780 to 830, the former separator 840,
        // and 860 to 890: 6 + 1 + 4 = 11 keys.
        EXPECT_EQ(keys_of(N::edge(r.node, 11)), (std::vector<int>{780, 790, 800, 810, 820, 830, 840, 860, 870, 880, 890}));
        EXPECT_EQ(invariants(m), "");
    }
    {
        BTreeMap<int, int> m = ascending(10, 890, 10);
        // One more leaf split under the left internal node: [15 70 ... 420].
        for (int k = 11; k <= 16; ++k) EXPECT_TRUE(m.insert(k, k * 10).is_none());
        bt::node::Root r = bt::detail::Inspect<int, int>::root(m);
        // The first leaf held 10 to 60. Keys 11 to 15 fill it, and 16 arrives at edge 6, so index
        // 5, key 15, goes up and the left internal node now has 7 keys.
        ASSERT_EQ(keys_of(N::edge(r.node, 0)), (std::vector<int>{15, 70, 140, 210, 280, 350, 420}));
        // The last child of the left node is remembered by address, to show later that the node
        // itself changes parents and is not rebuilt.
        bt::node::RawNode* moved = N::edge(N::edge(r.node, 0), 7);
        // 7 + 1 + 4 = 12 do not fit: one pair comes over through the root, with its child.
        EXPECT_TRUE(m.remove(850).is_some());
        r = bt::detail::Inspect<int, int>::root(m);
        EXPECT_EQ(r.height, 2u);
        // The steal turns through the root: 490 comes down to the front of the right node and 420
        // takes its place.
        EXPECT_EQ(keys_of(r.node), std::vector<int>{420});
        EXPECT_EQ(keys_of(N::edge(r.node, 0)), (std::vector<int>{15, 70, 140, 210, 280, 350}));
        EXPECT_EQ(keys_of(N::edge(r.node, 1)), (std::vector<int>{490, 560, 630, 700, 770}));
        EXPECT_EQ(N::edge(N::edge(r.node, 1), 0), moved);
        EXPECT_EQ(invariants(m), "");
    }
}

// ---------------------------------------------------------------------------------------------
// Operations

TEST(BTreeMap, InsertingAPresentKeyReplacesTheValueAndKeepsTheStoredKey) {
    BTreeMap<Tagged, std::string> m;
    // Forty keys do not fit in one leaf, so the keys replaced below can lie in the root as well as
    // in leaves.
    for (int k = 0; k < 40; ++k) EXPECT_TRUE(m.insert(Tagged{k, 1}, "first").is_none());
    for (int k : {0, 17, 39}) {
        auto old = m.insert(Tagged{k, 2}, "second");
        ASSERT_TRUE(old.is_some());
        EXPECT_EQ(*old, "first");
        // The search key has tag 0, so the tag 1 found below can come only from the key stored
        // first, not from the search key or the second insertion.
        auto kv = m.get_key_value(Tagged{k, 0});
        ASSERT_TRUE(kv.is_some());
        EXPECT_EQ(kv->first.tag, 1);
        EXPECT_EQ(kv->second, "second");
    }
    EXPECT_EQ(m.len(), 40u);
}

TEST(BTreeMap, TextKeysCompareAsBytes) {
    BTreeMap<String, int> m;
    // The last letter starts with byte 0xC3, which is 195 and sorts after z at 122. If bytes were
    // compared as signed chars it would come first.
    const char* words[] = {"B", "AB", "A", "\xC3\xA9", "z", "", "AA"};
    for (int i = 0; i < 7; ++i) EXPECT_TRUE(m.insert(String::from(Str(words[i])), i).is_none());
    std::vector<std::string> order;
    for (auto [k, v] : m) order.emplace_back(k.as_str().data(), k.len());
    EXPECT_EQ(order, (std::vector<std::string>{"", "A", "AA", "AB", "B", "z", "\xC3\xA9"}));
    (void)m.remove(Str("\xC3\xA9"));
    // The values are the positions in the word list, so "B" has 0 and the empty text has 5.
    EXPECT_EQ(debug(m), R"({"": 5, "A": 2, "AA": 6, "AB": 1, "B": 0, "z": 4})");
    // Lookups take a view of the text; no String is built.
    EXPECT_EQ(*m.get(Str("AB")), 1);
    EXPECT_TRUE(m.get(Str("ABC")).is_none());
    EXPECT_TRUE(m.contains_key(Str("")));
    EXPECT_EQ(m.remove(Str("A")), lumo::core::option::Some(2));
    // The bounds are text views as well. "A" was removed above, so the range begins at "AA", and
    // "B" is shut out by its excluded bound.
    auto range = m.range(Included(Str("AA")), Excluded(Str("B")));
    std::vector<std::string> in_range;
    for (auto [k, v] : range) in_range.emplace_back(k.as_str().data(), k.len());
    EXPECT_EQ(in_range, (std::vector<std::string>{"AA", "AB"}));

    // Here the keys are views that own no text. The literals live as long as the program, so the
    // stored keys stay readable.
    BTreeMap<Str, int> views;
    for (const char* w : {"A", "AB", "B"}) EXPECT_TRUE(views.insert(Str(w), 0).is_none());
    EXPECT_EQ(debug(views), R"({"A": 0, "AB": 0, "B": 0})");
    EXPECT_TRUE(views.get("AB").is_some());
}

TEST(BTreeMap, DebugForms) {
    BTreeMap<int, int> m = map_of({3, 1, 2});
    EXPECT_EQ(debug(m), "{1: 10, 2: 20, 3: 30}");
    EXPECT_EQ(pretty(m), "{\n    1: 10,\n    2: 20,\n    3: 30,\n}");
    EXPECT_EQ(debug(BTreeMap<int, int>()), "{}");
    EXPECT_EQ(debug(m.iter()), "[(1, 10), (2, 20), (3, 30)]");
    auto it = m.iter();
    (void)it.next();
    // Printing shows the pairs that are still to come and takes the iterator as const, so it does
    // not use them up.
    EXPECT_EQ(debug(it), "[(2, 20), (3, 30)]");
    BTreeMap<int, BTreeMap<int, int>> nested;
    EXPECT_TRUE(nested.insert(1, map_of({5})).is_none());
    EXPECT_EQ(debug(nested), "{1: {5: 50}}");
}

TEST(BTreeMap, UnorderedKeyErrorText) {
    lumo_test::StringSink s;
    EXPECT_TRUE(lumo::core::fmt::write<"{}|{:?}">(s, bt::UnorderedKeyError{}, bt::UnorderedKeyError{}).is_ok());
    EXPECT_EQ(s.text, "key is not properly ordered relative to neighbors|UnorderedKeyError");
}

TEST(BTreeMap, FirstLastAndPop) {
    // Every round takes one key from each end, so after round k the keys k + 1 to 100 - k are left
    // and the fiftieth round empties the map.
    BTreeMap<int, int> m = ascending(1, 100);
    EXPECT_EQ(m.first_key_value()->first, 1);
    EXPECT_EQ(m.last_key_value()->second, 1000);
    for (int k = 1; k <= 50; ++k) {
        auto f = m.pop_first();
        ASSERT_TRUE(f.is_some());
        EXPECT_EQ(f->first, k);
        auto l = m.pop_last();
        ASSERT_TRUE(l.is_some());
        EXPECT_EQ(l->first, 101 - k);
        // Checked after each round, because popping at the ends shrinks the outermost leaves and
        // sets off steals and merges on both sides.
        ASSERT_EQ(invariants(m), "") << k;
    }
    EXPECT_TRUE(m.pop_first().is_none());
    EXPECT_TRUE(m.first_key_value().is_none());
    EXPECT_TRUE(m.last_key_value().is_none());
}

TEST(BTreeMap, GetMutAndIterMutChangeValuesInPlace) {
    BTreeMap<int, int> m = ascending(1, 60);
    *m.get_mut(7) = -7;
    // The pair is bound by value, yet adding to v changes the map, so the pair must carry a
    // reference. Key 7 goes from -7 to 0 and key 8 from 80 to 88.
    for (auto [k, v] : m.iter_mut()) v += k;
    EXPECT_EQ(*m.get(7), 0);
    EXPECT_EQ(*m.get(8), 88);
    auto r = m.range_mut(Included(10), Included(12));
    while (auto kv = r.next()) kv->second = 0;
    EXPECT_EQ(*m.get(11), 0);
    // Key 13 lies just past the included upper bound, so it keeps 130 + 13 = 143.
    EXPECT_EQ(*m.get(13), 143);
}

TEST(BTreeMapIter, BothEndsMeetAndTheLengthIsExact) {
    // The sizes cover a map without a root, a leaf of one key, a full leaf, the first split, and
    // deeper trees.
    for (int n : {0, 1, 11, 12, 100, 1000}) {
        BTreeMap<int, int> m = ascending(1, n);
        // Seeded with the size, so a failing mix of front and back steps can be repeated.
        std::mt19937 rng(n);
        auto it = m.iter();
        int lo = 1, hi = n;
        while (lo <= hi) {
            EXPECT_EQ(it.len(), static_cast<usize>(hi - lo + 1));
            if (rng() & 1) {
                auto kv = it.next();
                ASSERT_TRUE(kv.is_some());
                EXPECT_EQ(kv->first, lo++);
            } else {
                auto kv = it.next_back();
                ASSERT_TRUE(kv.is_some());
                EXPECT_EQ(kv->first, hi--);
            }
        }
        // Once the ends have met, neither may hand out a pair that the other has already given.
        EXPECT_TRUE(it.next().is_none());
        EXPECT_TRUE(it.next_back().is_none());
        EXPECT_EQ(it.len(), 0u);
    }
}

// Every pair of bounds around and on the keys 10, 20, ..., 300 against std::map.
TEST(BTreeMapRange, EveryBoundPairMatchesStdMap) {
    BTreeMap<int, int> m = ascending(10, 300, 10);
    std::map<int, int> ref;
    for (int k = 10; k <= 300; k += 10) ref[k] = k * 10;
    // With Open the number is ignored, so those combinations repeat the same range for each point.
    enum Kind { In, Ex, Open };
    auto make = [](Kind k, int v) -> Bound<int> {
        if (k == In) return Included(v);
        if (k == Ex) return Excluded(v);
        return Bound<int>(Unbounded);
    };
    std::vector<int> points = {0, 5, 10, 15, 150, 155, 160, 295, 300, 305};
    for (Kind lk : {In, Ex, Open})
        for (Kind uk : {In, Ex, Open})
            for (int a : points)
                for (int b : points) {
                    // Skips the pairs of bounds that panic: a start above the end, and equal ends
                    // that are both excluded. Equal ends with at least one included stay in.
                    if (lk != Open && uk != Open && (a > b || (a == b && lk == Ex && uk == Ex))) continue;
                    // lower_bound finds the first key not below a, which is where an included
                    // start begins; upper_bound finds the first key above a, for an excluded one.
                    // The upper end swaps the two.
                    auto first = lk == Open ? ref.begin() : lk == In ? ref.lower_bound(a) : ref.upper_bound(a);
                    auto last = uk == Open ? ref.end() : uk == In ? ref.upper_bound(b) : ref.lower_bound(b);
                    std::vector<int> want;
                    for (auto i = first; i != last && (lk == Open || uk == Open || i->first <= b); ++i) want.push_back(i->first);
                    std::vector<int> fwd, back;
                    for (auto [k, v] : m.range(make(lk, a), make(uk, b))) fwd.push_back(k);
                    // A second range is needed, since the forward walk has used up the first. Each
                    // key is put in front, so the backward walk can be compared with the same
                    // list.
                    auto r = m.range(make(lk, a), make(uk, b));
                    while (auto kv = r.next_back()) back.insert(back.begin(), kv->first);
                    EXPECT_EQ(fwd, want) << lk << " " << a << " " << uk << " " << b;
                    EXPECT_EQ(back, want) << lk << " " << a << " " << uk << " " << b;
                }
    std::vector<int> half;
    for (auto [k, v] : m.range(lumo::core::ops::Range<int>{20, 50})) half.push_back(k);
    EXPECT_EQ(half, (std::vector<int>{20, 30, 40}));
    BTreeMap<int, int> empty;
    EXPECT_TRUE(empty.range(Included(1), Included(2)).next().is_none());
}

TEST(BTreeMapRange, BoundsOutOfOrderPanicAtTheCaller) {
    BTreeMap<int, int> m = ascending(1, 20);
    EXPECT_EQ(lumo_test::panic_message([&] { (void)m.range(Included(5), Included(4)); }),
              "range start is greater than range end in BTreeMap");
    EXPECT_EQ(lumo_test::panic_message([&] { (void)m.range(Excluded(5), Excluded(5)); }),
              "range start and end are equal and excluded in BTreeMap");
    // The reported place must be in the test that called range(), not in the map's own header.
    auto where = lumo_test::panic_location([&] { (void)m.range(Included(5), Excluded(4)); });
    ASSERT_TRUE(where.has_value());
    EXPECT_NE(where->find("tests/alloc/btree_test.cpp:"), std::string::npos) << *where;
    // Equal ends with one of them included are a range of at most one key.
    EXPECT_EQ(m.range(Included(5), Excluded(5)).next().is_none(), true);
    EXPECT_EQ(m.range(Included(5), Included(5)).next()->first, 5);
}

// A key order that is not total: the order is unspecified, but nothing reads out of bounds and
// every walk ends.
TEST(BTreeMapRange, AnInconsistentOrderStaysInsideTheTree) {
    BTreeMap<Moody, int> m;
    // 7919 shares no factor with 1000, so the 500 keys are different numbers in scattered order,
    // although the odd comparison may still misplace them.
    for (int i = 0; i < 500; ++i) (void)m.insert(Moody{i * 7919 % 1000}, i);
    for (int i = 0; i < 200; ++i) (void)m.remove(Moody{i * 13 % 1000});
    usize n = 0;
    // All values are at least 0, so n counts the pairs. The test of the value also forces each one
    // to be read, which lets a sanitizer see a bad address.
    for (auto kv : m) n += kv.second >= 0;
    EXPECT_EQ(n, m.len());
    for (int i = 0; i < 100; ++i) {
        usize seen = 0;
        for (auto kv : m.range(Included(Moody{i}), Included(Moody{i + 300}))) seen += kv.second >= 0;
        // What the range holds is unspecified, but it must end and cannot have more pairs than the
        // whole map.
        EXPECT_LE(seen, m.len());
    }
    // The shape holds; only the order may not.
    std::string broken = invariants(m);
    // Broken key order is the one complaint allowed here. Any other message would mean that the
    // nodes themselves were damaged by the inconsistent answers.
    EXPECT_TRUE(broken.empty() || broken == "keys do not strictly ascend") << broken;
}

// ---------------------------------------------------------------------------------------------
// Entries and cursors

TEST(BTreeMapEntry, VacantAndOccupiedOperations) {
    BTreeMap<std::string, int> m;
    // The first call inserts 1 and adds 10; the second finds 11, ignores the 100 and adds 10,
    // which makes 21.
    m.entry("a").or_insert(1) += 10;
    m.entry("a").or_insert(100) += 10;
    EXPECT_EQ(*m.get("a"), 21);
    EXPECT_EQ(m.entry("b").or_insert_with([] { return 2; }), 2);
    EXPECT_EQ(m.entry("cc").or_insert_with_key([](const std::string& k) { return static_cast<int>(k.size()); }), 2);
    EXPECT_EQ(m.entry("d").or_default(), 0);
    m.entry("a").and_modify([](int& v) { v = -1; }).or_insert(5);
    // The key is absent, so the change is skipped and 5 goes in unmodified. For "a" above it is
    // the other way round: the value becomes -1 and the 5 is ignored.
    m.entry("e").and_modify([](int& v) { v = -1; }).or_insert(5);
    EXPECT_EQ(*m.get("a"), -1);
    EXPECT_EQ(*m.get("e"), 5);

    auto vacant = m.entry("f");
    EXPECT_TRUE(vacant.is_vacant());
    EXPECT_EQ(vacant.key(), "f");
    auto v = std::move(vacant).into_vacant();
    ASSERT_TRUE(v.is_some());
    // Filling the vacant entry gives an occupied one that stands at the new pair, so it can be
    // read and replaced without a second search.
    bt::OccupiedEntry<std::string, int> o = std::move(*v).insert_entry(6);
    EXPECT_EQ(o.key(), "f");
    EXPECT_EQ(o.get(), 6);
    EXPECT_EQ(o.insert(7), 6);
    EXPECT_EQ(*m.get("f"), 7);

    auto occupied = m.entry("b");
    EXPECT_TRUE(occupied.is_occupied());
    EXPECT_TRUE(std::move(occupied).into_vacant().is_none());
    auto removed = std::move(*m.entry("b").into_occupied()).remove_entry();
    EXPECT_EQ(removed.first, "b");
    EXPECT_EQ(removed.second, 2);
    EXPECT_TRUE(m.get("b").is_none());
    EXPECT_EQ(std::move(*m.entry("cc").into_occupied()).remove(), 2);
    // Gives the key back without inserting anything, which is why "zz" does not count in the
    // length below.
    EXPECT_EQ(std::move(*m.entry("zz").into_vacant()).into_key(), "zz");
    // The entry is a temporary that ends with this statement. The reference stays valid because it
    // points into the map and not into the entry.
    int& into = std::move(*m.entry("e").into_occupied()).into_mut();
    into = 55;
    EXPECT_EQ(*m.get("e"), 55);
    EXPECT_EQ(m.entry("e").insert_entry(56).get(), 56);
    EXPECT_EQ(m.len(), 4u);  // a, d, e, f
    EXPECT_EQ(invariants(m), "");
}

// Vacant entries that split leaves and grow the root still hand out the new pair.
TEST(BTreeMapEntry, InsertEntryFindsThePairAfterSplits) {
    BTreeMap<int, int> m;
    std::mt19937 rng(3);
    for (int i = 0; i < 3000; ++i) {
        int k = static_cast<int>(rng() % 100000);
        auto e = m.entry(k);
        // Random keys can repeat, and a present key would not go through the insertion that is
        // under test.
        if (e.is_occupied()) continue;
        // A split can move the new pair to another node or up to a parent, so the position found
        // before the insertion is not enough. Reading the key and value back shows that the entry
        // followed the pair.
        auto o = std::move(e).insert_entry(k + 1);
        ASSERT_EQ(o.key(), k);
        ASSERT_EQ(o.get(), k + 1);
    }
    EXPECT_EQ(invariants(m), "");
}

TEST(BTreeMapCursor, InsertsCheckTheNeighboursAndRemovesKeepThePosition) {
    BTreeMap<int, int> m = map_of({10, 20, 30});
    // The cursor stands in a gap between two pairs, here between 10 and 20.
    auto c = m.lower_bound_mut(Included(20));
    EXPECT_EQ(c.peek_next()->first, 20);
    EXPECT_EQ(c.peek_prev()->first, 10);
    // Both kinds of insertion put the pair into the gap, so the key must lie strictly between the
    // neighbours 10 and 20. The keys 20, 25 and 5 are refused.
    EXPECT_TRUE(c.insert_after(20, 0).is_err());  // equal to the next key
    EXPECT_TRUE(c.insert_after(25, 0).is_err());
    EXPECT_TRUE(c.insert_before(5, 0).is_err());
    // The new pair ends up behind the cursor, which now stands between 15 and 20.
    EXPECT_EQ(c.insert_before(15, 150), lumo::core::result::Ok());
    EXPECT_EQ(c.peek_prev()->first, 15);
    // This time the pair ends up ahead of the cursor, so 17 is the next pair and 15 is still the
    // previous one.
    EXPECT_EQ(c.insert_after(17, 170), lumo::core::result::Ok());
    EXPECT_EQ(c.peek_next()->first, 17);
    EXPECT_EQ(c.next()->first, 17);
    // The cursor has passed 17 and stands between 17 and 20. Taking out 20 and then 17 closes the
    // gap to 15 and 30 without moving the cursor along.
    EXPECT_EQ(c.remove_next()->first, 20);
    EXPECT_EQ(c.remove_prev()->first, 17);
    EXPECT_EQ(c.peek_prev()->first, 15);
    EXPECT_EQ(c.peek_next()->first, 30);
    EXPECT_EQ(contents(m), (std::vector<std::pair<int, int>>{{10, 100}, {15, 150}, {30, 300}}));
    auto end = m.upper_bound_mut(Bound<int>(Unbounded));
    EXPECT_TRUE(end.peek_next().is_none());
    EXPECT_EQ(end.insert_after(40, 400), lumo::core::result::Ok());
    // The pair 40 was placed after the cursor, so stepping back yields 30 and not 40.
    EXPECT_EQ(end.prev()->first, 30);

    BTreeMap<int, int> empty;
    // This map has no root, so the cursor has no node to stand in, and the insertion below has to
    // create the first leaf.
    auto e = empty.lower_bound_mut(Included(0));
    EXPECT_TRUE(e.peek_next().is_none());
    EXPECT_TRUE(e.remove_prev().is_none());
    EXPECT_EQ(e.insert_before(1, 1), lumo::core::result::Ok());
    EXPECT_EQ(e.peek_prev()->first, 1);
    EXPECT_EQ(invariants(empty), "");
}

// ---------------------------------------------------------------------------------------------
// Ownership: drops, consuming iteration, copies, moves

TEST_F(LedgerTest, DroppingAMapDropsEveryKeyAndValueOnceInAscendingOrder) {
    {
        BTreeMap<Counted, Counted> m;
        std::mt19937 rng(5);
        // The set removes duplicates and sorts, so the map receives 700 different keys in rising
        // order.
        std::set<int> keys;
        while (keys.size() < 700) keys.insert(static_cast<int>(rng() % 100000));
        for (int k : keys) EXPECT_TRUE(m.insert(Counted(k), Counted(-k)).is_none());
        ASSERT_EQ(height(m), 3u);
        // Forgets whatever was recorded while the map was built, so the list holds just the drops
        // made by the map's destructor.
        Ledger::drop_order.clear();
    }
    // Each pair drops key then value.
    ASSERT_EQ(Ledger::drop_order.size(), 1400u);
    // Keys stand at the even positions and must rise. The values are the negated keys, so dropping
    // the value before the key would make these positions fall and fail the test.
    for (usize i = 2; i < Ledger::drop_order.size(); i += 2) EXPECT_LT(Ledger::drop_order[i - 2], Ledger::drop_order[i]);
}

// Follows an object through each way of leaving the map: as a replaced value, as a passed key that
// is not needed, as a removed pair, and through clear().
TEST_F(LedgerTest, ReplacedValuesPassedKeysAndRemovedPairsDropOnce) {
    BTreeMap<Counted, Counted> m;
    for (int k = 0; k < 300; ++k) EXPECT_TRUE(m.insert(Counted(k), Counted(k)).is_none());
    for (int k = 0; k < 300; k += 3) EXPECT_EQ(m.insert(Counted(k), Counted(-k))->value, k);
    // The multiples of 3 were replaced by their negatives above, so removing 6 gives -6 and
    // removing 4 gives 4.
    for (int k = 0; k < 300; k += 2) EXPECT_EQ(m.remove(Counted(k))->value, k % 3 == 0 ? -k : k);
    auto e = m.remove_entry(Counted(1));
    ASSERT_TRUE(e.is_some());
    EXPECT_EQ(e->first.value, 1);
    EXPECT_TRUE(m.remove(Counted(1)).is_none());
    m.clear();
    EXPECT_EQ(m.len(), 0u);
    // Checked while e is still in scope: its key and value are the two objects left.
    EXPECT_EQ(Ledger::live, 2);  // the pair in `e`
}

// Runs the same tests for a type moved by its constructor and for one moved by bytes, since taking
// a pair out of a node differs between the two.
template <class T>
class IntoIterTest : public LedgerTest {};
using PairTypes = ::testing::Types<Counted, CountedBytes>;
TYPED_TEST_SUITE(IntoIterTest, PairTypes);

TYPED_TEST(IntoIterTest, TakesPairsFromBothEndsAndDropsTheRest) {
    for (int n : {0, 1, 11, 12, 200, 2000}) {
        for (int taken : {0, 1, n / 3, n}) {
            // For n = 0 the list of counts still contains 1, which could not be taken.
            if (taken > n) continue;
            BTreeMap<TypeParam, TypeParam> m;
            for (int k = 0; k < n; ++k) EXPECT_TRUE(m.insert(TypeParam(k), TypeParam(k * 2)).is_none());
            auto it = std::move(m).into_iter();
            // The tree now belongs to the iterator, and the map is left as if it had just been
            // made, with no root.
            EXPECT_TRUE(m.is_empty());
            EXPECT_EQ(root_node(m), nullptr);
            int lo = 0, hi = n - 1;
            for (int i = 0; i < taken; ++i) {
                // Every third pair comes from the back, so for n = 200 the first takes are 0, 1,
                // 199, 2, 3, 198.
                auto kv = i % 3 == 2 ? it.next_back() : it.next();
                ASSERT_TRUE(kv.is_some());
                EXPECT_EQ(kv->first.value, i % 3 == 2 ? hi-- : lo++);
                EXPECT_EQ(kv->second.value, kv->first.value * 2);
            }
            EXPECT_EQ(it.len(), static_cast<usize>(n - taken));
        }
        // The map and the iterator of each round end with the inner loop, so the ledger can be
        // judged here and the message can name the size. The pairs not taken must have been
        // dropped by the iterator.
        EXPECT_EQ(Ledger::check(), "") << n;
    }
}

TYPED_TEST(IntoIterTest, RangeForMovesEveryPairOut) {
    BTreeMap<TypeParam, TypeParam> m;
    for (int k = 0; k < 500; ++k) EXPECT_TRUE(m.insert(TypeParam(k), TypeParam(k)).is_none());
    int expected = 0;
    std::vector<TypeParam> kept;
    // The temporary iterator is kept alive for the whole loop, and the reference lets the body
    // move the value out of the pair.
    for (auto& [k, v] : std::move(m).into_iter()) {
        EXPECT_EQ(k.value, expected++);
        if (k.value % 100 == 0) kept.push_back(std::move(v));
    }
    EXPECT_EQ(expected, 500);
    // The keys 0, 100, 200, 300 and 400 were kept. Their values outlive the iterator, and the
    // ledger checks that they are dropped once all the same.
    EXPECT_EQ(kept.size(), 5u);
}

// The heap in use shrinks while the pairs are taken: each node goes once the walk leaves it.
TEST(BTreeMapIntoIter, FreesNodesAsItPassesThem) {
    if (!lumo_test::REAL_MALLOC) GTEST_SKIP() << "the sanitizer's malloc keeps its own books";
    const usize before = mallinfo2().uordblks;
    BTreeMap<u64, u64> m;
    // The multiplier scatters the keys over the tree. They stay distinct, because 7919 and 40009
    // share no factor and k remains below 40009.
    for (u64 k = 0; k < 40000; ++k) EXPECT_TRUE(m.insert(k * 7919 % 40009, k).is_none());
    const usize full = mallinfo2().uordblks;
    // The keys and values alone take 16 bytes a pair, so a smaller growth would mean that the
    // measure does not see the nodes.
    ASSERT_GT(full, before + 40000 * 16);
    auto it = std::move(m).into_iter();
    for (int i = 0; i < 20000; ++i) ASSERT_TRUE(it.next().is_some());
    const usize half = mallinfo2().uordblks;
    // Half the pairs are left, and the bound of 60 percent leaves room for unevenly filled nodes.
    // A walk that freed its nodes only at the end would still be near 100 percent.
    EXPECT_LT(half - before, (full - before) * 6 / 10) << "half the pairs taken";
    for (int i = 0; i < 10000; ++i) ASSERT_TRUE(it.next_back().is_some());
    const usize quarter = mallinfo2().uordblks;
    // 30000 of the 40000 pairs are gone, so about 25 percent should remain in use; the limit is
    // 35.
    EXPECT_LT(quarter - before, (full - before) * 35 / 100) << "three quarters taken";
    while (it.next().is_some()) {
    }
    // The C library keeps a few freed blocks of each size cached, counted as in use.
    EXPECT_LT(mallinfo2().uordblks, before + 8192) << "every node freed";
}

// A value type that holds maps of itself (the map is declared while the type is incomplete).
struct Tree {
    std::string name;
    BTreeMap<int, Tree> kids;
};

TEST(BTreeMap, ValuesMayHoldMapsOfTheirOwnType) {
    Tree root{"root", {}};
    for (int i = 0; i < 30; ++i) {
        Tree child{"child " + std::to_string(i), {}};
        for (int j = 0; j < 20; ++j) (void)child.kids.insert(j, Tree{"leaf", {}});
        (void)root.kids.insert(i, std::move(child));
    }
    Tree copy = root;
    // The copy goes all the way down: the children's own maps are copied too.
    EXPECT_EQ(copy.kids.get(29)->kids.len(), 20u);
    EXPECT_EQ(copy.kids.get(3)->name, "child 3");
    // Replacing a map by one of its own values' maps.
    root.kids = std::move(root.kids.get_mut(7)->kids);
    // The new map was taken from child 7, which goes away with the old tree. The tree must
    // therefore be taken out of the source before the old one is destroyed.
    EXPECT_EQ(root.kids.len(), 20u);
    EXPECT_EQ(root.kids.get(0)->name, "leaf");
}

TEST_F(LedgerTest, CopiesHaveTheSameShapeAndTheirOwnPairs) {
    BTreeMap<Counted, Counted> m;
    // 401 is prime, so the factor 3 gives 400 different keys in mixed order. The removals after it
    // leave nodes of uneven fill, which makes an equal shape a stricter test.
    for (int k = 0; k < 400; ++k) EXPECT_TRUE(m.insert(Counted(k * 3 % 401), Counted(k)).is_none());
    for (int k = 0; k < 100; ++k) (void)m.remove(Counted(k * 7 % 401));
    BTreeMap<Counted, Counted> copy(m);
    // The shape must match node for node, so the copy has to follow the source tree; inserting the
    // keys afresh could part them differently.
    EXPECT_EQ(shape(copy), shape(m));
    EXPECT_EQ(invariants(copy), "");
    EXPECT_TRUE(copy == m);
    (void)copy.insert(Counted(1000), Counted(0));
    EXPECT_FALSE(copy == m);
    BTreeMap<Counted, Counted> assigned;
    assigned = m;
    EXPECT_TRUE(assigned == m);
    BTreeMap<Counted, Counted> empty;
    BTreeMap<Counted, Counted> empty_copy(empty);
    // Copying a map without a root must not allocate one.
    EXPECT_EQ(root_node(empty_copy), nullptr);
}

TEST_F(LedgerTest, MovesTakeTheTreeAndAssignmentFromInsideTheOldValue) {
    BTreeMap<int, BTreeMap<Counted, Counted>> outer;
    // Each of the three inner maps holds 50 pairs, which is 100 counted objects, and its values
    // carry the number of the map.
    for (int i = 0; i < 3; ++i) {
        BTreeMap<Counted, Counted> inner;
        for (int k = 0; k < 50; ++k) (void)inner.insert(Counted(k), Counted(i));
        (void)outer.insert(i, std::move(inner));
    }
    BTreeMap<Counted, Counted> taken(std::move(*outer.get_mut(0)));
    EXPECT_EQ(taken.len(), 50u);
    EXPECT_TRUE(outer.get(0)->is_empty());
    // The source lives inside the map being replaced.
    BTreeMap<Counted, Counted>& one = *outer.get_mut(1);
    // Both sides are values inside outer. The 50 old pairs of map 1 must be dropped, and the tree
    // of map 2 handed over without copying.
    one = std::move(*outer.get_mut(2));
    EXPECT_EQ(outer.get(1)->first_key_value()->second.value, 2);
    outer = BTreeMap<int, BTreeMap<Counted, Counted>>();
    // Everything in outer is gone, so only taken is left with its 50 keys and 50 values.
    EXPECT_EQ(Ledger::live, 100);
}

// ---------------------------------------------------------------------------------------------
// Failures: a comparison that throws (standing in for a panic that unwinds), a comparison that
// panics, an allocation that fails.

namespace {
struct Fragile {
    int value;
    static inline int fuse = -1;  // throws on the fuse-th comparison from now
    friend std::strong_ordering operator<=>(const Fragile& a, const Fragile& b) {
        // With a fuse of 2, two comparisons pass and the third throws. The decrement then leaves
        // -1, which switches the fuse off again.
        if (fuse >= 0 && fuse-- == 0) throw std::runtime_error("comparison failed");
        return a.value <=> b.value;
    }
    // Leaves the fuse alone.
    friend bool operator==(const Fragile& a, const Fragile& b) { return a.value == b.value; }
};
}  // namespace

// Each round runs one operation with the comparison set to throw after a few calls. When it
// throws, the map must have its old shape and pairs and the key and value passed in must have
// been dropped (the ledger); when it finishes, the map is put back from a copy.
TEST_F(LedgerTest, AComparisonThatThrowsLeavesTheMapAsItWas) {
    BTreeMap<Fragile, Counted> m;
    for (int k = 0; k < 600; k += 2) (void)m.insert(Fragile{k}, Counted(k));
    std::mt19937 rng(9);
    int thrown = 0;
    for (int round = 0; round < 300; ++round) {
        // The copy is made before the fuse is set, so a throw can only come from the operation
        // itself.
        BTreeMap<Fragile, Counted> before(m);
        Fragile::fuse = static_cast<int>(rng() % 10);
        // Setting the lowest bit makes k odd, while the map holds even keys from 0 to 598. The
        // removal uses k - 1 instead, which is present.
        int k = static_cast<int>(rng() % 600) | 1;  // absent: the operation would change the map
        try {
            switch (round % 5) {
                case 0: (void)m.insert(Fragile{k}, Counted(k)); break;
                case 1: (void)m.remove(Fragile{k - 1}); break;
                case 2: m.entry(Fragile{k}).or_insert(Counted(k)); break;
                case 3: (void)m.range(Included(Fragile{k}), Included(Fragile{k + 50})).next(); break;
                case 4: {
                    auto c = m.lower_bound_mut(Included(Fragile{k}));
                    (void)c.insert_before(Fragile{k}, Counted(k));
                    break;
                }
            }
            Fragile::fuse = -1;
            // The operation went through and may have changed the map, so the next round starts
            // again from the saved one.
            m = std::move(before);
            continue;
        } catch (const std::runtime_error&) {
            ++thrown;
        }
        Fragile::fuse = -1;
        ASSERT_EQ(invariants(m), "") << round;
        ASSERT_EQ(shape(m), shape(before)) << round;
        ASSERT_TRUE(m == before) << round;
    }
    // Keeps the test from passing without having tested anything: more than a third of the 300
    // rounds must really have thrown.
    EXPECT_GT(thrown, 100);
}

TEST(BTreeMapFailures, AComparisonThatPanicsReportsItsMessage) {
    EXPECT_EQ(lumo_test::panic_message([] {
                  BTreeMap<Strict, int> m;
                  // The keys are even, so 13 is not among them and the map is built without a
                  // panic.
                  for (int k = 0; k < 100; ++k) (void)m.insert(Strict{k * 2}, k);
                  (void)m.insert(Strict{13}, 0);
              }),
              "thirteen is not comparable");
}

// tests/programs/btree_alloc_failure makes the n-th node allocation fail during insertions,
// cloning and the first insertion, and checks the map afterwards.
TEST(BTreeMapFailures, AFailedNodeAllocationLeavesTheMapAsItWas) {
    if (!lumo_test::REAL_MALLOC) GTEST_SKIP() << "the sanitizer's malloc cannot be made to fail";
    std::string path = LUMO_TEST_PROGRAMS_DIR "/btree_alloc_failure";
    lumo_test::ChildResult r = lumo_test::run_child([&] {
        execl(path.c_str(), path.c_str(), static_cast<char*>(nullptr));
        // Reached only if execl fails. The code 127 then fails the exit code check in the parent,
        // and _exit leaves without running the exit handlers inherited from the test process.
        _exit(127);
    });
    EXPECT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 0) << r.out << r.err;
    // An exit code of 0 is not enough: the program must also have printed that it checked
    // something.
    EXPECT_NE(r.out.find("checked "), std::string::npos) << r.out;
}

// ---------------------------------------------------------------------------------------------
// Differential: random operations against std::map, the tree checked after every step.

namespace {

bool long_tests() {
    const char* v = std::getenv("LUMO_LONG_TESTS");
    return v != nullptr && std::string(v) == "1";
}

// Applies each random operation to a BTreeMap and to a std::map of ints, and compares the results.
// Keys go through make_key and value_of, so one reference type serves all key and value types. A
// change made to one map must be made to the other, or the later steps fail.
template <class K, class V>
class Differential {
public:
    explicit Differential(u64 seed, int key_space) : rng_(seed), key_space_(key_space) {}

    // The number op picks by weight: 35 of 100 steps insert, 25 remove, 10 look up, 6 use an
    // entry, 4 pop, 6 walk a range, 4 walk everything, 5 use a cursor and 2 drain a copy. With
    // insertions ahead of removals the map tends to fill up.
    void step() {
        int k = static_cast<int>(rng_() % static_cast<u64>(key_space_));
        int op = static_cast<int>(rng_() % 100);
        if (op < 35) {
            // The value is the number of the step, so a value left over from an earlier insertion
            // of the same key is noticed.
            auto old = m_.insert(make_key<K>(k), V(step_));
            auto it = ref_.find(k);
            EXPECT_EQ(old.is_some(), it != ref_.end());
            // The mismatch has been reported already; this guard keeps the comparison from reading
            // an absent value or the end iterator.
            if (old.is_some() && it != ref_.end()) {
                EXPECT_EQ(value_of(*old), it->second);
            }
            ref_[k] = step_;
        } else if (op < 60) {
            auto old = m_.remove(make_key<K>(k));
            auto it = ref_.find(k);
            EXPECT_EQ(old.is_some(), it != ref_.end()) << k;
            if (old.is_some() && it != ref_.end()) {
                EXPECT_EQ(value_of(*old), it->second);
            }
            if (it != ref_.end()) ref_.erase(it);
        } else if (op < 70) {
            auto got = m_.get(make_key<K>(k));
            auto it = ref_.find(k);
            EXPECT_EQ(got.is_some(), it != ref_.end());
            if (got.is_some() && it != ref_.end()) {
                EXPECT_EQ(value_of(*got), it->second);
            }
        } else if (op < 76) {
            auto e = m_.entry(make_key<K>(k));
            if (e.is_occupied()) {
                EXPECT_EQ(value_of(std::move(*std::move(e).into_occupied()).remove()), ref_.at(k));
                ref_.erase(k);
            } else {
                EXPECT_EQ(ref_.count(k), 0u);
                (void)std::move(e).or_insert(V(step_));
                ref_[k] = step_;
            }
        } else if (op < 80) {
            bool first = rng_() & 1;
            auto got = first ? m_.pop_first() : m_.pop_last();
            EXPECT_EQ(got.is_some(), !ref_.empty());
            if (got.is_some() && !ref_.empty()) {
                auto it = first ? ref_.begin() : std::prev(ref_.end());
                EXPECT_EQ(value_of(got->first), it->first);
                EXPECT_EQ(value_of(got->second), it->second);
                ref_.erase(it);
            }
        } else if (op < 86) {
            // The range is at most a quarter of the key space long: for 40 keys the upper end is k
            // to k + 10.
            check_range(k, k + static_cast<int>(rng_() % static_cast<u64>(key_space_ / 4 + 1)));
        } else if (op < 90) {
            check_iteration();
        } else if (op < 95) {
            cursor_step(k);
        } else if (op < 97) {
            drain_a_copy();
        } else if (op < 98 && rng_() % 8 == 0) {
            m_.clear();
            ref_.clear();
        }
        ++step_;
        // A fatal failure leaves this function but not the caller's loop, which therefore asks for
        // one before each step.
        ASSERT_EQ(m_.len(), ref_.size());
        std::string broken = invariants(m_);
        ASSERT_EQ(broken, "") << "after step " << step_;
    }
    void finish() {
        check_iteration();
        EXPECT_EQ(contents(m_), contents(ref_));
    }

private:
    // Expects a not above b. Whether each bound includes its key is drawn at random.
    void check_range(int a, int b) {
        auto lo = rng_() & 1 ? Bound<K>::included(make_key<K>(a)) : Bound<K>::excluded(make_key<K>(a));
        bool inclusive = rng_() & 1;
        // Equal ends that are both excluded would panic, so the upper one is made to include its
        // key.
        if (a == b && lo.is_excluded()) inclusive = true;
        auto hi = inclusive ? Bound<K>::included(make_key<K>(b)) : Bound<K>::excluded(make_key<K>(b));
        auto first = lo.is_included() ? ref_.lower_bound(a) : ref_.upper_bound(a);
        auto last = inclusive ? ref_.upper_bound(b) : ref_.lower_bound(b);
        std::vector<int> want;
        for (auto i = first; i != last; ++i) want.push_back(i->first);
        std::vector<int> got;
        auto r = m_.range(lo, hi);
        // Alternate ends, as a reader from both sides would.
        std::vector<int> back;
        for (;;) {
            if (rng_() & 1) {
                auto kv = r.next();
                // Both ends draw on the same remaining pairs, so the first empty answer from
                // either side means that the range is used up.
                if (kv.is_none()) break;
                got.push_back(value_of(kv->first));
            } else {
                auto kv = r.next_back();
                if (kv.is_none()) break;
                back.push_back(value_of(kv->first));
            }
        }
        // The keys taken from the back came in falling order, so they are appended in reverse to
        // complete the rising list.
        got.insert(got.end(), back.rbegin(), back.rend());
        EXPECT_EQ(got, want) << a << ".." << b;
    }
    void check_iteration() {
        std::vector<std::pair<int, int>> want = contents(ref_);
        EXPECT_EQ(contents(m_), want);
        std::vector<std::pair<int, int>> back;
        auto it = m_.iter();
        while (auto kv = it.next_back()) back.emplace_back(value_of(kv->first), value_of(kv->second));
        std::reverse(back.begin(), back.end());
        EXPECT_EQ(back, want);
    }
    // The cursor starts in the gap before the first key not below k, and want marks the same place
    // in the reference. One of four actions is then drawn and compared at that place.
    void cursor_step(int k) {
        auto c = m_.lower_bound_mut(Included(make_key<K>(k)));
        auto want = ref_.lower_bound(k);
        auto next = c.peek_next();
        EXPECT_EQ(next.is_some(), want != ref_.end());
        if (next.is_some() && want != ref_.end()) {
            EXPECT_EQ(value_of(next->first), want->first);
        }
        switch (rng_() % 4) {
            case 0: {
                auto r = c.insert_before(make_key<K>(k), V(step_));
                // The pair before the gap is below k by construction, so the insertion can fail
                // only when the next key is k itself.
                bool fits = ref_.count(k) == 0;
                EXPECT_EQ(r.is_ok(), fits);
                if (fits) ref_[k] = step_;
                break;
            }
            case 1: {
                auto r = c.remove_next();
                EXPECT_EQ(r.is_some(), want != ref_.end());
                if (r.is_some() && want != ref_.end()) {
                    EXPECT_EQ(value_of(r->first), want->first);
                    ref_.erase(want);
                }
                break;
            }
            case 2: {
                auto r = c.remove_prev();
                EXPECT_EQ(r.is_some(), want != ref_.begin());
                if (r.is_some() && want != ref_.begin()) {
                    // The reference has no gap position, so the pair behind the cursor is the one
                    // before want.
                    auto prev = std::prev(want);
                    EXPECT_EQ(value_of(r->first), prev->first);
                    ref_.erase(prev);
                }
                break;
            }
            default: {
                // Walk a few steps each way.
                auto ref_pos = want;
                // At the end the reference must not be advanced, so the loop stops after checking
                // that the cursor gave nothing.
                for (int i = 0; i < 3; ++i) {
                    auto n = c.next();
                    EXPECT_EQ(n.is_some(), ref_pos != ref_.end());
                    if (ref_pos == ref_.end()) break;
                    if (n.is_some()) {
                        EXPECT_EQ(value_of(n->first), ref_pos->first);
                    }
                    ++ref_pos;
                }
                // Five steps back after at most three forward carry the cursor past its starting
                // place, if there are pairs before it.
                for (int i = 0; i < 5; ++i) {
                    auto p = c.prev();
                    EXPECT_EQ(p.is_some(), ref_pos != ref_.begin());
                    if (ref_pos == ref_.begin()) break;
                    --ref_pos;
                    if (p.is_some()) {
                        EXPECT_EQ(value_of(p->first), ref_pos->first);
                    }
                }
            }
        }
    }
    // Uses a copy, so the map under test and the reference remain as they were. The pairs that are
    // not taken are dropped by the iterator, and the ledger counts them for the counted types.
    void drain_a_copy() {
        BTreeMap<K, V> copy(m_);
        auto it = std::move(copy).into_iter();
        auto lo = ref_.begin();
        auto hi = ref_.end();
        usize take = ref_.empty() ? 0 : rng_() % (ref_.size() + 1);
        for (usize i = 0; i < take; ++i) {
            bool back = rng_() & 1;
            auto kv = back ? it.next_back() : it.next();
            ASSERT_TRUE(kv.is_some());
            // hi stands one past the last remaining pair and is lowered before it is read; lo
            // stands on the next pair and is read before it moves.
            int want = back ? (--hi)->first : (lo++)->first;
            EXPECT_EQ(value_of(kv->first), want);
        }
    }

    std::mt19937_64 rng_;
    int key_space_;
    int step_ = 0;
    BTreeMap<K, V> m_;
    std::map<int, int> ref_;
};

// Inherits the ledger check, so a pair leaked or dropped twice during the random steps fails the
// test at the end even if all results agreed.
template <class P>
class BTreeMapDifferential : public LedgerTest {};
// A typed test takes one type per run, so the key and value types travel together in this one.
template <class K, class V>
struct KV {
    using Key = K;
    using Value = V;
};
using DifferentialTypes = ::testing::Types<KV<int, int>, KV<Counted, Counted>, KV<CountedBytes, CountedBytes>, KV<String, u64>>;
TYPED_TEST_SUITE(BTreeMapDifferential, DifferentialTypes);

}  // namespace

// Key spaces small and large: many replacements and emptyings, or trees of height 3 and 4.
// LUMO_LONG_TESTS=1 runs a hundred times as many steps.
TYPED_TEST(BTreeMapDifferential, RandomOperationsAgreeWithStdMap) {
    const int steps = long_tests() ? 200000 : 2000;
    for (int key_space : {40, 700, 5000}) {
        // The seed depends on nothing but the key space, so a failing run can be repeated step by
        // step.
        Differential<typename TypeParam::Key, typename TypeParam::Value> d(key_space * 7919u, key_space);
        for (int i = 0; i < steps && !::testing::Test::HasFatalFailure(); ++i) d.step();
        d.finish();
    }
}
