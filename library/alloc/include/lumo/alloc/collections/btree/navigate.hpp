// Walking a B-tree in key order: the front and back positions of the map's iterators, moved from
// one pair to the next by climbing parent links and descending first or last children. The
// dying forms free every node they leave behind.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/collections/btree/node.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::alloc::collections::btree::navigate {

using node::RawNode;

// KVPos: a key-value position (node and index).
struct KVPos {
    RawNode* node;
    usize idx;
};

// LazyHandle: one end of an iteration. At height 0 it is a leaf edge. Above, it has not started:
// `node` is the root and the position is the first leaf edge under it (for a front) or the last
// (for a back), found on first use, so that making an iterator never walks the tree.
struct LazyHandle {
    RawNode* node = nullptr;
    usize height = 0;
    usize idx = 0;

    // front(), back(): the not-yet-started ends of a tree (a null node for no tree).
    static LazyHandle front(node::Root r) { return LazyHandle{r.node, r.height, 0}; }
    static LazyHandle back(node::Root r) {
        return LazyHandle{r.node, r.height, r.node != nullptr && r.height == 0 ? usize{r.node->len} : usize{0}};
    }
    friend bool operator==(const LazyHandle& a, const LazyHandle& b) {
        return a.node == b.node && a.idx == b.idx && a.height == b.height;
    }
};

template <class K, class V>
struct Nav {
    using N = node::Nodes<K, V>;

    // first_leaf_edge(), last_leaf_edge(): down child 0 (or the last child) to a leaf.
    static void descend_first(LazyHandle& h) {
        RawNode* n = h.node;
        for (usize height = h.height; height > 0; --height) n = N::edge(n, 0);
        h = LazyHandle{n, 0, 0};
    }
    static void descend_last(LazyHandle& h) {
        RawNode* n = h.node;
        for (usize height = h.height; height > 0; --height) n = N::edge(n, n->len);
        h = LazyHandle{n, 0, n->len};
    }

    // next_unchecked(): the pair after the front edge `h`, which moves past it. The caller knows
    // that such a pair exists (a remaining count, or the back edge further on), so every climb
    // finds a parent.
    static KVPos next_unchecked(LazyHandle& h) {
        if (h.height != 0) [[unlikely]]
            descend_first(h);
        RawNode* n = h.node;
        usize i = h.idx;
        if (i < n->len) [[likely]] {
            h.idx = i + 1;
            return KVPos{n, i};
        }
        usize height = 0;
        do {
            i = n->parent_idx;
            n = n->parent;
            ++height;
        } while (i >= n->len);
        step_right(h, n, i, height);
        return KVPos{n, i};
    }
    // next_back_unchecked(): the pair before the back edge `h`, which moves before it.
    static KVPos next_back_unchecked(LazyHandle& h) {
        if (h.height != 0) [[unlikely]]
            descend_last(h);
        RawNode* n = h.node;
        usize i = h.idx;
        if (i > 0) [[likely]] {
            h.idx = i - 1;
            return KVPos{n, i - 1};
        }
        usize height = 0;
        do {
            i = n->parent_idx;
            n = n->parent;
            ++height;
        } while (i == 0);
        step_left(h, n, i - 1, height);
        return KVPos{n, i - 1};
    }

    // The dying forms: the same walk, freeing each node climbed out of (its pairs are gone).
    static KVPos deallocating_next_unchecked(LazyHandle& h) noexcept {
        if (h.height != 0) [[unlikely]]
            descend_first(h);
        RawNode* n = h.node;
        usize i = h.idx;
        if (i < n->len) [[likely]] {
            h.idx = i + 1;
            return KVPos{n, i};
        }
        usize height = 0;
        do {
            RawNode* p = n->parent;
            i = n->parent_idx;
            N::free_node(n, height);
            n = p;
            ++height;
        } while (i >= n->len);
        step_right(h, n, i, height);
        return KVPos{n, i};
    }
    static KVPos deallocating_next_back_unchecked(LazyHandle& h) noexcept {
        if (h.height != 0) [[unlikely]]
            descend_last(h);
        RawNode* n = h.node;
        usize i = h.idx;
        if (i > 0) [[likely]] {
            h.idx = i - 1;
            return KVPos{n, i - 1};
        }
        usize height = 0;
        do {
            RawNode* p = n->parent;
            i = n->parent_idx;
            N::free_node(n, height);
            n = p;
            ++height;
        } while (i == 0);
        step_left(h, n, i - 1, height);
        return KVPos{n, i - 1};
    }
    // deallocating_end(): frees the node of `h` and all its ancestors up to the root, once every
    // pair has been taken; `h` is left empty.
    static void deallocating_end(LazyHandle& h) noexcept {
        if (h.node == nullptr) return;
        if (h.height != 0) descend_first(h);
        RawNode* n = h.node;
        for (usize height = 0; n != nullptr; ++height) {
            RawNode* p = n->parent;
            N::free_node(n, height);
            n = p;
        }
        h = LazyHandle{};
    }

    // first_kv(), last_kv(): the first and last pairs under a non-empty tree's root.
    static KVPos first_kv(node::Root r) {
        LazyHandle h = LazyHandle::front(r);
        descend_first(h);
        return KVPos{h.node, 0};
    }
    static KVPos last_kv(node::Root r) {
        LazyHandle h = LazyHandle::back(r);
        descend_last(h);
        return KVPos{h.node, h.node->len - 1u};
    }

    // left_leaf_edge(), right_leaf_edge(): the leaf edges just before and just after a pair at
    // `height`.
    static LazyHandle left_leaf_edge(KVPos kv, usize height) {
        if (height == 0) return LazyHandle{kv.node, 0, kv.idx};
        LazyHandle h{N::edge(kv.node, kv.idx), height - 1, 0};
        descend_last(h);
        return h;
    }
    static LazyHandle right_leaf_edge(KVPos kv, usize height) {
        if (height == 0) return LazyHandle{kv.node, 0, kv.idx + 1};
        LazyHandle h{N::edge(kv.node, kv.idx + 1), height - 1, 0};
        descend_first(h);
        return h;
    }

private:
    // Leaves are scattered over the heap, so a walk from leaf to leaf would wait for memory at
    // each one; the leaves a few places ahead under the same parent are fetched meanwhile.
    static constexpr usize PREFETCH_AHEAD = 3;
    static void prefetch_leaf(RawNode* leaf) {
        const char* p = reinterpret_cast<const char*>(leaf);
        for (usize off = 0; off < sizeof(typename N::Leaf); off += 64) __builtin_prefetch(p + off);
        __builtin_prefetch(p + sizeof(typename N::Leaf) - 1);
    }
    // The edge after pair i of n (at `height` > 0): the first leaf edge under child i + 1.
    static void step_right(LazyHandle& h, RawNode* n, usize i, usize height) {
        RawNode* c = N::edge(n, i + 1);
        if (height == 1) {
            if (i + 1 + PREFETCH_AHEAD <= n->len) prefetch_leaf(N::edge(n, i + 1 + PREFETCH_AHEAD));
        } else {
            for (usize d = height - 1; d > 0; --d) {
                n = c;
                c = N::edge(c, 0);
            }
            for (usize k = 1; k <= PREFETCH_AHEAD && k <= n->len; ++k) prefetch_leaf(N::edge(n, k));
        }
        h = LazyHandle{c, 0, 0};
    }
    // The edge before pair i of n (at `height` > 0): the last leaf edge under child i.
    static void step_left(LazyHandle& h, RawNode* n, usize i, usize height) {
        RawNode* c = N::edge(n, i);
        if (height == 1) {
            if (i >= PREFETCH_AHEAD) prefetch_leaf(N::edge(n, i - PREFETCH_AHEAD));
        } else {
            for (usize d = height - 1; d > 0; --d) {
                n = c;
                c = N::edge(c, c->len);
            }
            usize len = n->len;
            for (usize k = 1; k <= PREFETCH_AHEAD && k <= len; ++k) prefetch_leaf(N::edge(n, len - k));
        }
        h = LazyHandle{c, 0, c->len};
    }
};

}  // namespace lumo::alloc::collections::btree::navigate
