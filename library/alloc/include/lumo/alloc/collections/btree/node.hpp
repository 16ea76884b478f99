// B-tree nodes: the layout that every BTreeMap<K, V> shares, typed access for the generic code in
// headers, and the type-erased cores in the shared object that split, merge and rebalance nodes.
//
// Every node stores up to CAPACITY keys and values; an internal node also holds len + 1 children,
// each one level lower. All leaves lie at the same depth. Nodes know their parent and their slot
// in it, so that iteration and rebalancing climb without a stack.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/primitive.hpp>

#include <cstddef>
#include <cstring>
#include <new>
#include <type_traits>

namespace lumo::inline LUMO_ABI::alloc::collections::btree::node {

using ::lumo::core::alloc::Layout;
namespace heap = ::lumo::alloc::alloc;

// The branching factor and what follows from it.
inline constexpr usize B = 6;
// CAPACITY: most keys (and values) in any node.
inline constexpr usize CAPACITY = 2 * B - 1;
// EDGES: children of an internal node (len + 1 of them in use).
inline constexpr usize EDGES = 2 * B;
// MIN_LEN: fewest keys in a node other than the root once a removal has been fixed up; both
// halves of a split have at least this many.
inline constexpr usize MIN_LEN_AFTER_SPLIT = B - 1;
inline constexpr usize MIN_LEN = MIN_LEN_AFTER_SPLIT;

// RawNode: the fields every node starts with, the same for every K and V, so that the cores in
// the shared object walk and relink nodes without knowing the key and value types.
struct RawNode {
    // The InternalNode that holds this node (its first field is this header); null for the root.
    RawNode* parent;
    // This node's index among the parent's children; meaningful only when parent is set.
    u16 parent_idx;
    // Keys in use, 0 to CAPACITY.
    u16 len;
};

// LeafNode<K, V>: parent, parent slot and len (the RawNode), then the key and value slots, the
// first len of each initialised.
template <class K, class V>
struct LeafNode {
    RawNode head;
    alignas(K) unsigned char keys[CAPACITY * sizeof(K)];
    alignas(V) unsigned char vals[CAPACITY * sizeof(V)];
};

// InternalNode<K, V>: a leaf's fields (read wherever a leaf's are) and the children; child i
// holds the keys between key i - 1 and key i.
template <class K, class V>
struct InternalNode {
    LeafNode<K, V> data;
    RawNode* edges[EDGES];
};

// Relocate: moves `count` live elements from `src` to `dst` and ends their lifetimes at `src`;
// the ranges may overlap (memmove's rule: the part of `dst` outside `src` is raw storage). Null
// means "move the bytes".
using Relocate = void (*)(u8* dst, u8* src, usize count) noexcept;

// relocate_overlapping<T>(): Relocate for a T that needs its move constructor. A move that
// panics would leave a slot owned twice, so it ends the process instead (noexcept).
template <class T>
void relocate_overlapping(u8* dst, u8* src, usize count) noexcept {
    T* d = reinterpret_cast<T*>(dst);
    T* s = reinterpret_cast<T*>(src);
    if (d == s || count == 0) return;
    if (d < s) {
        for (usize i = 0; i < count; ++i) {
            ::new (static_cast<void*>(d + i)) T(static_cast<T&&>(s[i]));
            s[i].~T();
        }
    } else {
        for (usize i = count; i-- > 0;) {
            ::new (static_cast<void*>(d + i)) T(static_cast<T&&>(s[i]));
            s[i].~T();
        }
    }
}
// RELOCATE<T>: what the cores use to move slots of T: bytes for trivially relocatable types
// (raw_vec::TriviallyRelocatable, the rule Vec follows), the move constructor otherwise.
template <class T>
inline constexpr Relocate RELOCATE = raw_vec::TRIVIALLY_RELOCATABLE<T> ? nullptr : &relocate_overlapping<T>;

// NodeLayout: where a node of one K and V keeps its slots, its size, and how its slots move.
// One constant per <K, V> (NODE_LAYOUT); the cores take it by reference.
struct NodeLayout {
    Layout key;
    Layout val;
    usize keys_offset;
    usize vals_offset;
    usize edges_offset;
    Layout leaf;
    Layout internal;
    Relocate relocate_key;
    Relocate relocate_val;
};

template <class K, class V>
struct Offsets {
    using Leaf = LeafNode<K, V>;
    using Internal = InternalNode<K, V>;
    static constexpr usize KEYS = offsetof(Leaf, keys);
    static constexpr usize VALS = offsetof(Leaf, vals);
    static constexpr usize EDGES = offsetof(Internal, edges);
    static_assert(offsetof(Leaf, head) == 0 && offsetof(Internal, data) == 0,
                  "a node's address is its RawNode's address");
};

template <class K, class V>
inline constexpr NodeLayout NODE_LAYOUT{
    Layout::new_<K>(),
    Layout::new_<V>(),
    Offsets<K, V>::KEYS,
    Offsets<K, V>::VALS,
    Offsets<K, V>::EDGES,
    Layout::new_<LeafNode<K, V>>(),
    Layout::new_<InternalNode<K, V>>(),
    RELOCATE<K>,
    RELOCATE<V>,
};

// Root: the root node and the tree's height (0: the root is a leaf; each internal level adds
// 1). A null node means no root.
struct Root {
    RawNode* node = nullptr;
    usize height = 0;
};

// Type markers of node references and positions.
namespace marker {
struct Leaf {};
struct Internal {};
struct LeafOrInternal {};
struct KV {};
struct Edge {};
}  // namespace marker

// NodeRef<Type>: a node with its height; Type says whether it is a leaf (height 0), internal, or
// either.
template <class Type>
struct NodeRef {
    RawNode* node;
    usize height;
};

// Handle<Node, Type>: a position in a node: a key-value pair (marker::KV, 0 to len - 1) or an
// edge between pairs (marker::Edge, 0 to len).
template <class Node, class Type>
struct Handle {
    Node node;
    usize idx;
};

using LeafEdge = Handle<NodeRef<marker::Leaf>, marker::Edge>;
using LeafKV = Handle<NodeRef<marker::Leaf>, marker::KV>;

// insert_recursing(): makes room for one pair at `edge` of a leaf and returns the slot, with the
// leaf's len already counting it; the caller constructs the pair there. A full leaf is split by
// the split table (the middle pair goes up, the new pair to the half the table picks), and so is
// every full ancestor that the carried pair reaches; a split of the root adds a root level.
// Every node this needs is allocated before anything moves, so an allocation failure (through
// handle_alloc_error) leaves the tree as it was.
LUMO_API LeafKV insert_recursing(const NodeLayout& layout, Root& root, LeafEdge edge);

// remove_leaf_kv(): moves the pair at `kv` into the raw storage at key_out and val_out, closes
// the gap, and, when the leaf falls below MIN_LEN, merges it with a sibling or steals from one;
// ancestors that shrink below MIN_LEN are fixed in turn, and an emptied internal root is removed
// (height - 1). Returns the leaf edge where the pair was, after any moves.
LUMO_API LeafEdge remove_leaf_kv(const NodeLayout& layout, Root& root, LeafKV kv, u8* key_out, u8* val_out);

// Nodes<K, V>: typed access for the generic code in headers.
template <class K, class V>
struct Nodes {
    using Leaf = LeafNode<K, V>;
    using Internal = InternalNode<K, V>;
    static constexpr const NodeLayout& LAYOUT = NODE_LAYOUT<K, V>;

    static K* key(RawNode* n, usize i) { return reinterpret_cast<K*>(reinterpret_cast<Leaf*>(n)->keys) + i; }
    static V* val(RawNode* n, usize i) { return reinterpret_cast<V*>(reinterpret_cast<Leaf*>(n)->vals) + i; }
    static RawNode*& edge(RawNode* n, usize i) { return reinterpret_cast<Internal*>(n)->edges[i]; }

    // new_leaf(): an empty root leaf; allocation failure ends in handle_alloc_error.
    static RawNode* new_leaf() {
        u8* p = heap::alloc(Layout::new_<Leaf>());
        if (p == nullptr) [[unlikely]]
            heap::handle_alloc_error(Layout::new_<Leaf>());
        RawNode* n = reinterpret_cast<RawNode*>(::new (static_cast<void*>(p)) Leaf);
        n->parent = nullptr;
        n->parent_idx = 0;
        n->len = 0;
        return n;
    }
    // free_node(): releases a node whose pairs are gone; its height says which kind it is.
    static void free_node(RawNode* n, usize height) noexcept {
        if (height == 0) heap::dealloc(reinterpret_cast<u8*>(n), Layout::new_<Leaf>());
        else heap::dealloc(reinterpret_cast<u8*>(n), Layout::new_<Internal>());
    }

    // relocate(): moves `count` live slots from `src` to `dst` (the ranges may overlap).
    template <class T>
    static void relocate(T* dst, T* src, usize count) noexcept {
        if constexpr (raw_vec::TRIVIALLY_RELOCATABLE<T>) {
            if (count != 0) ::std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), count * sizeof(T));
        } else {
            relocate_overlapping<T>(reinterpret_cast<u8*>(dst), reinterpret_cast<u8*>(src), count);
        }
    }

    // construct(): builds the pair in the raw slot i (room made already). Moves must not fail:
    // a half-built pair would be counted in the node.
    static void construct(RawNode* n, usize i, K&& k, V&& v) noexcept {
        ::new (static_cast<void*>(key(n, i))) K(static_cast<K&&>(k));
        ::new (static_cast<void*>(val(n, i))) V(static_cast<V&&>(v));
    }

    // make_room_in_leaf(): room for one pair at edge idx of a leaf with fewer than CAPACITY keys;
    // len counts the new slot.
    static void make_room_in_leaf(RawNode* leaf, usize idx) noexcept {
        usize len = leaf->len;
        relocate(key(leaf, idx + 1), key(leaf, idx), len - idx);
        relocate(val(leaf, idx + 1), val(leaf, idx), len - idx);
        leaf->len = static_cast<u16>(len + 1);
    }
    // take_from_leaf(): moves the pair at idx out into raw storage and closes the gap, without
    // rebalancing (the caller knows the leaf keeps enough keys or is the root).
    static void take_from_leaf(RawNode* leaf, usize idx, K* key_out, V* val_out) noexcept {
        usize len = leaf->len;
        relocate(key_out, key(leaf, idx), 1);
        relocate(val_out, val(leaf, idx), 1);
        relocate(key(leaf, idx), key(leaf, idx + 1), len - idx - 1);
        relocate(val(leaf, idx), val(leaf, idx + 1), len - idx - 1);
        leaf->len = static_cast<u16>(len - 1);
    }
};

}  // namespace lumo::alloc::collections::btree::node
