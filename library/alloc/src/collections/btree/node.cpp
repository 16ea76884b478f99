// The type-erased node mechanics of every BTreeMap: splits with carries and root growth on
// insertion; merges, steals and root shrinking on removal. Slots move by the layout's Relocate
// (bytes when it is null), so one copy of this code serves every key and value type.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/collections/btree/node.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::alloc::collections::btree::node {

namespace {

// A tree of height h has at least 2 * 6^(h - 1) leaves of at least 5 pairs each, so no tree that
// fits in memory is 32 levels high; the bound sizes the path arrays of an insertion.
constexpr usize MAX_LEVELS = 32;

// internal_error(): a broken invariant of the tree, which a well-formed tree never reaches.
[[noreturn]] [[gnu::cold]] void internal_error(const char* msg, const core::panic::Location& loc) {
    core::panicking::panic(Str(msg), loc);
}

// check_tracked_edge(): the position a removal tracks through a merge lies inside the node it
// names (at most its len).
void check_tracked_edge(usize idx, usize len) {
    if (idx > len)
        internal_error(
            "assertion failed: match track_edge_idx {\n    LeftOrRight::Left(idx) => idx <= old_left_len,\n"
            "    LeftOrRight::Right(idx) => idx <= right_len,\n}", LUMO_HERE);
}

// Slot access and moves for one layout.
struct Ops {
    const NodeLayout& l;

    u8* key(RawNode* n, usize i) const { return reinterpret_cast<u8*>(n) + l.keys_offset + i * l.key.size(); }
    u8* val(RawNode* n, usize i) const { return reinterpret_cast<u8*>(n) + l.vals_offset + i * l.val.size(); }
    RawNode** edges(RawNode* n) const { return reinterpret_cast<RawNode**>(reinterpret_cast<u8*>(n) + l.edges_offset); }

    // move_pairs(): `count` pairs from slot si of `src` to slot di of `dst` (may overlap).
    void move_pairs(RawNode* dst, usize di, RawNode* src, usize si, usize count) const {
        if (count == 0) return;
        if (l.relocate_key == nullptr) ::std::memmove(key(dst, di), key(src, si), count * l.key.size());
        else l.relocate_key(key(dst, di), key(src, si), count);
        if (l.relocate_val == nullptr) ::std::memmove(val(dst, di), val(src, si), count * l.val.size());
        else l.relocate_val(val(dst, di), val(src, si), count);
    }
    // take_pair(): the pair at slot i of `src` into the raw storage at key_out and val_out.
    void take_pair(RawNode* src, usize i, u8* key_out, u8* val_out) const {
        if (l.relocate_key == nullptr) ::std::memcpy(key_out, key(src, i), l.key.size());
        else l.relocate_key(key_out, key(src, i), 1);
        if (l.relocate_val == nullptr) ::std::memcpy(val_out, val(src, i), l.val.size());
        else l.relocate_val(val_out, val(src, i), 1);
    }
    void move_edges(RawNode* dst, usize di, RawNode* src, usize si, usize count) const {
        if (count != 0) ::std::memmove(edges(dst) + di, edges(src) + si, count * sizeof(RawNode*));
    }
    // correct_childrens_parent_links(): children from..to-1 of n point back to their places.
    void correct_childrens_parent_links(RawNode* n, usize from, usize to) const {
        RawNode** e = edges(n);
        for (usize i = from; i < to; ++i) {
            e[i]->parent = n;
            e[i]->parent_idx = static_cast<u16>(i);
        }
    }
    void free_node(RawNode* n, usize height) const {
        heap::dealloc(reinterpret_cast<u8*>(n), height == 0 ? l.leaf : l.internal);
    }

    // make_room(): shifts pairs idx.. (and, in an internal node, children idx + 1..) one slot
    // right, leaving pair idx and child idx + 1 to be filled; len + 1.
    void make_room(RawNode* n, usize idx, bool internal) const {
        usize len = n->len;
        move_pairs(n, idx + 1, n, idx, len - idx);
        if (internal) {
            move_edges(n, idx + 2, n, idx + 1, len - idx);
            correct_childrens_parent_links(n, idx + 2, len + 2);
        }
        n->len = static_cast<u16>(len + 1);
    }
};

// The split table: where a full node splits when a pair arrives at edge idx, and which half
// receives the pair, at what index. Each half ends with 5 or 6 keys.
struct SplitPoint {
    usize middle;
    bool right;
    usize insert_idx;
};
constexpr SplitPoint splitpoint(usize edge_idx) {
    if (edge_idx < B - 1) return {B - 2, false, edge_idx};  // 0 to 4: middle 4, left, idx
    if (edge_idx == B - 1) return {B - 1, false, edge_idx};  // 5: middle 5, left, 5
    if (edge_idx == B) return {B - 1, true, 0};              // 6: middle 5, right, 0
    return {B, true, edge_idx - (B + 1)};                    // 7 to 11: middle 6, right, idx - 7
}
static_assert(splitpoint(0).middle == 4 && splitpoint(4).insert_idx == 4 && splitpoint(5).middle == 5 &&
              !splitpoint(5).right && splitpoint(6).right && splitpoint(6).insert_idx == 0 &&
              splitpoint(11).middle == 6 && splitpoint(11).insert_idx == 4);

// merge(): the separator at `sep` of `parent` and all of `right` (its sibling at sep + 1) move
// into `left`; `right` is freed. `child_height` is the height of left and right.
void merge(const Ops& o, RawNode* parent, usize sep, RawNode* left, RawNode* right, usize child_height) {
    usize old_left_len = left->len;
    usize right_len = right->len;
    usize old_parent_len = parent->len;
    usize new_left_len = old_left_len + 1 + right_len;
    if (new_left_len > CAPACITY) internal_error("assertion failed: new_left_len <= CAPACITY", LUMO_HERE);
    left->len = static_cast<u16>(new_left_len);
    o.move_pairs(left, old_left_len, parent, sep, 1);
    o.move_pairs(parent, sep, parent, sep + 1, old_parent_len - sep - 1);
    o.move_pairs(left, old_left_len + 1, right, 0, right_len);
    o.move_edges(parent, sep + 1, parent, sep + 2, old_parent_len - sep - 1);
    o.correct_childrens_parent_links(parent, sep + 1, old_parent_len);
    parent->len = static_cast<u16>(old_parent_len - 1);
    if (child_height > 0) {
        o.move_edges(left, old_left_len + 1, right, 0, right_len + 1);
        o.correct_childrens_parent_links(left, old_left_len + 1, new_left_len + 1);
    }
    o.free_node(right, child_height);
}

// bulk_steal_left(): `count` pairs move from `left` through the separator at `sep` into the
// front of `right` (its sibling at sep + 1), with their children.
void bulk_steal_left(const Ops& o, RawNode* parent, usize sep, RawNode* left, RawNode* right, usize count,
                     usize child_height) {
    usize old_left_len = left->len;
    usize old_right_len = right->len;
    if (old_right_len + count > CAPACITY) internal_error("assertion failed: old_right_len + count <= CAPACITY", LUMO_HERE);
    if (old_left_len < count) internal_error("assertion failed: old_left_len >= count", LUMO_HERE);
    usize new_left_len = old_left_len - count;
    usize new_right_len = old_right_len + count;
    left->len = static_cast<u16>(new_left_len);
    right->len = static_cast<u16>(new_right_len);
    o.move_pairs(right, count, right, 0, old_right_len);
    o.move_pairs(right, 0, left, new_left_len + 1, count - 1);
    o.move_pairs(right, count - 1, parent, sep, 1);
    o.move_pairs(parent, sep, left, new_left_len, 1);
    if (child_height > 0) {
        o.move_edges(right, count, right, 0, old_right_len + 1);
        o.move_edges(right, 0, left, new_left_len + 1, count);
        o.correct_childrens_parent_links(right, 0, new_right_len + 1);
    }
}

// bulk_steal_right(): the mirror image: `count` pairs move from the front of `right` through the
// separator into the end of `left`.
void bulk_steal_right(const Ops& o, RawNode* parent, usize sep, RawNode* left, RawNode* right, usize count,
                      usize child_height) {
    usize old_left_len = left->len;
    usize old_right_len = right->len;
    if (old_left_len + count > CAPACITY) internal_error("assertion failed: old_left_len + count <= CAPACITY", LUMO_HERE);
    if (old_right_len < count) internal_error("assertion failed: old_right_len >= count", LUMO_HERE);
    usize new_left_len = old_left_len + count;
    usize new_right_len = old_right_len - count;
    left->len = static_cast<u16>(new_left_len);
    right->len = static_cast<u16>(new_right_len);
    o.move_pairs(left, old_left_len, parent, sep, 1);
    o.move_pairs(left, old_left_len + 1, right, 0, count - 1);
    o.move_pairs(parent, sep, right, count - 1, 1);
    o.move_pairs(right, 0, right, count, new_right_len);
    if (child_height > 0) {
        o.move_edges(left, old_left_len + 1, right, 0, count);
        o.move_edges(right, 0, right, count, new_right_len + 1);
        o.correct_childrens_parent_links(left, old_left_len + 1, new_left_len + 1);
        o.correct_childrens_parent_links(right, 0, new_right_len + 1);
    }
}

// pop_internal_level(): the emptied internal root goes; its only child becomes the root.
void pop_internal_level(const Ops& o, Root& root) {
    if (root.height == 0) internal_error("assertion failed: self.height > 0", LUMO_HERE);
    RawNode* old = root.node;
    RawNode* child = o.edges(old)[0];
    child->parent = nullptr;
    root.node = child;
    root.height -= 1;
    o.free_node(old, 1);
}

// fix_node_and_affected_ancestors(): from `node` (at `height`) upward, while a node has fewer
// than MIN_LEN keys: merge it with a sibling when the two fit in one node and go on with the
// parent, else steal what it lacks and stop. An emptied root is removed.
void fix_node_and_affected_ancestors(const Ops& o, Root& root, RawNode* node, usize height) {
    while (node->len < MIN_LEN) {
        RawNode* parent = node->parent;
        usize len = node->len;
        if (parent == nullptr) {
            if (len == 0) pop_internal_level(o, root);
            return;
        }
        usize slot = node->parent_idx;
        if (slot > 0) {
            RawNode* left = o.edges(parent)[slot - 1];
            if (left->len + len + 1 <= CAPACITY) {
                merge(o, parent, slot - 1, left, node, height);
            } else {
                bulk_steal_left(o, parent, slot - 1, left, node, MIN_LEN - len, height);
                return;
            }
        } else {
            if (parent->len == 0) internal_error("internal error: entered unreachable code: empty internal node", LUMO_HERE);
            RawNode* right = o.edges(parent)[1];
            if (len + right->len + 1 <= CAPACITY) {
                merge(o, parent, 0, node, right, height);
            } else {
                bulk_steal_right(o, parent, 0, node, right, MIN_LEN - len, height);
                return;
            }
        }
        node = parent;
        height += 1;
    }
}

}  // namespace

LeafKV insert_recursing(const NodeLayout& layout, Root& root, LeafEdge edge) {
    Ops o{layout};
    RawNode* leaf = edge.node.node;
    usize idx = edge.idx;
    if (leaf->len < CAPACITY) {
        o.make_room(leaf, idx, false);
        return LeafKV{{leaf, 0}, idx};
    }
    if (root.height >= MAX_LEVELS - 1) internal_error("internal error: B-tree taller than any tree that fits in memory", LUMO_HERE);

    // The full nodes from the leaf up, each with the edge where the carried pair arrives; above
    // them the first ancestor with room, or none (the root splits and a level is added).
    RawNode* path[MAX_LEVELS];
    usize arrive[MAX_LEVELS];
    usize levels = 0;
    RawNode* n = leaf;
    usize at = idx;
    for (;;) {
        path[levels] = n;
        arrive[levels] = at;
        ++levels;
        RawNode* p = n->parent;
        if (p == nullptr || p->len < CAPACITY) break;
        at = n->parent_idx;
        n = p;
    }
    RawNode* top = path[levels - 1]->parent;

    // Every new node first: a failed allocation leaves the tree untouched.
    RawNode* fresh[MAX_LEVELS + 1];
    usize need = levels + (top == nullptr ? 1 : 0);
    for (usize i = 0; i < need; ++i) {
        Layout l = i == 0 ? layout.leaf : layout.internal;
        u8* p = heap::alloc(l);
        if (p == nullptr) [[unlikely]] {
            for (usize j = 0; j < i; ++j) o.free_node(fresh[j], j);
            heap::handle_alloc_error(l);
        }
        fresh[i] = reinterpret_cast<RawNode*>(p);
        fresh[i]->parent = nullptr;
        fresh[i]->parent_idx = 0;
        fresh[i]->len = 0;
    }

    // The hole that the topmost split's middle pair fills: room made in the first ancestor with
    // space, or key 0 of a new root whose child 0 is the old root.
    RawNode* hole;
    usize hole_idx;
    if (top == nullptr) {
        RawNode* r = fresh[levels];
        RawNode* old = root.node;
        o.edges(r)[0] = old;
        old->parent = r;
        old->parent_idx = 0;
        r->len = 1;
        root.node = r;
        root.height += 1;
        hole = r;
        hole_idx = 0;
    } else {
        hole_idx = path[levels - 1]->parent_idx;
        o.make_room(top, hole_idx, true);
        hole = top;
    }

    // Down the path: each full node gives its middle pair to the hole above and its upper part
    // to a new right sibling in the edge after the hole; then the half the table picks makes
    // room for the pair coming up from below (at the leaf: the new pair). Each pair moves once.
    for (usize k = levels; k-- > 0;) {
        RawNode* full = path[k];
        bool internal = k > 0;
        SplitPoint sp = splitpoint(arrive[k]);
        RawNode* right = fresh[k];
        usize right_len = CAPACITY - sp.middle - 1;
        right->len = static_cast<u16>(right_len);
        right->parent = hole;
        right->parent_idx = static_cast<u16>(hole_idx + 1);
        o.edges(hole)[hole_idx + 1] = right;
        o.move_pairs(right, 0, full, sp.middle + 1, right_len);
        o.move_pairs(hole, hole_idx, full, sp.middle, 1);
        full->len = static_cast<u16>(sp.middle);
        if (internal) {
            o.move_edges(right, 0, full, sp.middle + 1, right_len + 1);
            o.correct_childrens_parent_links(right, 0, right_len + 1);
        }
        RawNode* half = sp.right ? right : full;
        o.make_room(half, sp.insert_idx, internal);
        hole = half;
        hole_idx = sp.insert_idx;
    }
    return LeafKV{{hole, 0}, hole_idx};
}

LeafEdge remove_leaf_kv(const NodeLayout& layout, Root& root, LeafKV kv, u8* key_out, u8* val_out) {
    Ops o{layout};
    RawNode* leaf = kv.node.node;
    usize idx = kv.idx;
    usize old_len = leaf->len;
    o.take_pair(leaf, idx, key_out, val_out);
    o.move_pairs(leaf, idx, leaf, idx + 1, old_len - idx - 1);
    usize len = old_len - 1;
    leaf->len = static_cast<u16>(len);
    RawNode* parent = leaf->parent;
    if (len >= MIN_LEN || parent == nullptr) return LeafEdge{{leaf, 0}, idx};

    RawNode* pos = leaf;
    usize pos_idx = idx;
    usize slot = leaf->parent_idx;
    if (slot > 0) {
        RawNode* left = o.edges(parent)[slot - 1];
        usize old_left_len = left->len;
        if (old_left_len + len + 1 <= CAPACITY) {
            check_tracked_edge(idx, len);
            merge(o, parent, slot - 1, left, leaf, 0);
            pos = left;
            pos_idx = old_left_len + 1 + idx;
        } else {
            bulk_steal_left(o, parent, slot - 1, left, leaf, 1, 0);
            pos_idx = idx + 1;
        }
    } else {
        if (parent->len == 0) internal_error("internal error: entered unreachable code: empty internal node", LUMO_HERE);
        RawNode* right = o.edges(parent)[1];
        if (len + right->len + 1 <= CAPACITY) {
            check_tracked_edge(idx, len);
            merge(o, parent, 0, leaf, right, 0);
        } else {
            bulk_steal_right(o, parent, 0, leaf, right, 1, 0);
        }
    }
    // Only a merge shrinks the parent; fixing it may merge further up, which relinks but never
    // frees the leaf where `pos` is.
    fix_node_and_affected_ancestors(o, root, pos->parent, 1);
    return LeafEdge{{pos, 0}, pos_idx};
}

}  // namespace lumo::alloc::collections::btree::node
