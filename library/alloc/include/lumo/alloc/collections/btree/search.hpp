// Finding keys in a B-tree: the linear scan inside a node, the descent to a pair or a leaf edge,
// and the two leaf edges that bound a range of keys.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/collections/btree/navigate.hpp>
#include <lumo/alloc/collections/btree/node.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/ops/bound.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

#include <compare>
#include <concepts>
#include <type_traits>

namespace lumo::inline LUMO_ABI::alloc::collections::btree::search {

using core::str::Str;
using navigate::LazyHandle;
using node::RawNode;

// The panics of a range query, out of line so that every instance shares the messages.
// range_start_after_end(): "range start is greater than range end in BTreeMap".
[[noreturn]] LUMO_API void range_start_after_end(const core::panic::Location& loc);
// range_start_equals_excluded_end(): "range start and end are equal and excluded in BTreeMap".
[[noreturn]] LUMO_API void range_start_equals_excluded_end(const core::panic::Location& loc);

// KeyOrder<Q, K>: a Q compares with a stored K by `<=>` (a text view against stored strings,
// say), so lookups need not build a K.
template <class Q, class K>
concept KeyOrder = requires(const Q& q, const K& k) { q <=> k; };

// TextKey<T>: texts whose order is their bytes' (unsigned, the common prefix, then the shorter
// first).
template <class T>
concept TextKey = ::std::is_same_v<T, Str> || ::std::is_same_v<T, string::String>;

// compare_bytes(): the byte order of two texts. Most keys differ in their first eight bytes,
// which compare as one big-endian word without a call.
inline int compare_bytes(Str a, Str b) {
    usize an = a.len(), bn = b.len();
    if (an >= 8 && bn >= 8) {
        u64 x, y;
        __builtin_memcpy(&x, a.data(), 8);
        __builtin_memcpy(&y, b.data(), 8);
        if (x != y) return __builtin_bswap64(x) < __builtin_bswap64(y) ? -1 : 1;
    }
    usize n = an < bn ? an : bn;
    int c = n != 0 ? __builtin_memcmp(a.data(), b.data(), n) : 0;
    if (c != 0) return c < 0 ? -1 : 1;
    return an < bn ? -1 : an > bn ? 1 : 0;
}

// compare(): q against k, negative, zero or positive; by `<=>`, or by `<` both ways for a type
// that has only that. Texts compare by their bytes.
template <class Q, class K>
inline int compare(const Q& q, const K& k) {
    if constexpr (TextKey<Q> && TextKey<K>) {
        return compare_bytes(Str(q), Str(k));
    } else if constexpr (KeyOrder<Q, K>) {
        auto c = q <=> k;
        return c < 0 ? -1 : c > 0 ? 1 : 0;
    } else {
        return q < k ? -1 : k < q ? 1 : 0;
    }
}

// find_key_index(): scans the `len` keys from index 0: while the sought key is greater, on;
// equal: found at that index; smaller: stop at edge i (len after the last key). Scalar keys
// compare with `<` alone and test equality once at the stop.
template <class K, class Q>
inline usize find_key_index(const K* keys, usize len, const Q& key, bool& found) {
    if constexpr (::std::is_same_v<K, Q> && (::std::is_arithmetic_v<K> || ::std::is_pointer_v<K>)) {
        usize i = 0;
        while (i < len && keys[i] < key) ++i;
        found = i < len && !(key < keys[i]);
        return i;
    } else {
        for (usize i = 0; i < len; ++i) {
            int c = compare(key, keys[i]);
            if (c > 0) continue;
            found = c == 0;
            return i;
        }
        found = false;
        return len;
    }
}

// SearchResult: where a descent ended: the pair with an equal key (found), or the leaf edge
// where the key would go.
struct SearchResult {
    RawNode* node;
    usize height;
    usize idx;
    bool found;
};

// search_tree(): from the root at `height` down: found at a pair, or not found at a leaf edge.
template <class K, class V, class Q>
inline SearchResult search_tree(RawNode* n, usize height, const Q& key) {
    using N = node::Nodes<K, V>;
    for (;;) {
        // A node spans several cache lines: its last keys and its child pointers are fetched
        // while the first keys are compared, not one after the other.
        __builtin_prefetch(N::key(n, node::CAPACITY - 1));
        if (height != 0) {
            __builtin_prefetch(&N::edge(n, 0));
            __builtin_prefetch(&N::edge(n, node::EDGES - 1));
        }
        bool found;
        usize idx = find_key_index(N::key(n, 0), n->len, key, found);
        if (found) return SearchResult{n, height, idx, true};
        if (height == 0) return SearchResult{n, 0, idx, false};
        n = N::edge(n, idx);
        --height;
    }
}

// A bound while descending: a key, or, below a pair equal to the key, everything in (or out).
enum class Side : u8 { Included, Excluded, AllIncluded, AllExcluded };

template <class Q>
struct BoundState {
    Side side;
    const Q* key;
};

template <class Q>
BoundState<Q> start_state(const core::ops::Bound<Q>& b) {
    switch (b.kind()) {
        case core::ops::BoundKind::Included: return {Side::Included, &b.value_unchecked()};
        case core::ops::BoundKind::Excluded: return {Side::Excluded, &b.value_unchecked()};
        default: return {Side::AllIncluded, nullptr};
    }
}

// lower_edge(): in one node, the edge just before the first key inside the lower bound; below
// an equal key the rest of the way is fixed.
template <class K, class Q>
inline usize lower_edge(const K* keys, usize len, BoundState<Q>& b) {
    bool found;
    switch (b.side) {
        case Side::Included: {
            usize i = find_key_index(keys, len, *b.key, found);
            if (found) b.side = Side::AllExcluded;
            return i;
        }
        case Side::Excluded: {
            usize i = find_key_index(keys, len, *b.key, found);
            if (found) {
                b.side = Side::AllIncluded;
                return i + 1;
            }
            return i;
        }
        case Side::AllIncluded: return 0;
        case Side::AllExcluded: return len;
    }
    return 0;
}
// upper_edge(): in one node, the edge just after the last key inside the upper bound.
template <class K, class Q>
inline usize upper_edge(const K* keys, usize len, BoundState<Q>& b) {
    bool found;
    switch (b.side) {
        case Side::Included: {
            usize i = find_key_index(keys, len, *b.key, found);
            if (found) {
                b.side = Side::AllExcluded;
                return i + 1;
            }
            return i;
        }
        case Side::Excluded: {
            usize i = find_key_index(keys, len, *b.key, found);
            if (found) b.side = Side::AllIncluded;
            return i;
        }
        case Side::AllIncluded: return len;
        case Side::AllExcluded: return 0;
    }
    return 0;
}

// LeafRange: the leaf edges before the first and after the last pair of a range; equal when
// the range is empty (both null for a range of no tree).
struct LeafRange {
    LazyHandle front;
    LazyHandle back;
};

// check_range_bounds(): a start above the end, or equal ends both excluded, panic at the caller.
template <class Q>
void check_range_bounds(const core::ops::Bound<Q>& lo, const core::ops::Bound<Q>& hi, const core::panic::Location& loc) {
    if (lo.is_unbounded() || hi.is_unbounded()) return;
    int c = compare(lo.value_unchecked(), hi.value_unchecked());
    if (c > 0) range_start_after_end(loc);
    if (c == 0 && lo.is_excluded() && hi.is_excluded()) range_start_equals_excluded_end(loc);
}

// range_search(): both bounding leaf edges. They descend together while they pick the same
// edge and separately once they part. A key order that is not total can make the lower edge
// pass the upper one in a node; the range is then empty, so that iteration never walks past
// its end.
template <class K, class V, class Q>
LeafRange range_search(node::Root root, const core::ops::Bound<Q>& lo, const core::ops::Bound<Q>& hi) {
    using N = node::Nodes<K, V>;
    if (root.node == nullptr) return LeafRange{};
    BoundState<Q> lb = start_state(lo);
    BoundState<Q> ub = start_state(hi);
    RawNode* n = root.node;
    usize height = root.height;
    for (;;) {
        usize len = n->len;
        usize l = lower_edge(N::key(n, 0), len, lb);
        usize u = upper_edge(N::key(n, 0), len, ub);
        if (l > u) return LeafRange{};
        if (height == 0) return LeafRange{LazyHandle{n, 0, l}, LazyHandle{n, 0, u}};
        if (l < u) {
            RawNode* ln = N::edge(n, l);
            RawNode* un = N::edge(n, u);
            for (usize h = height - 1; h > 0; --h) {
                ln = N::edge(ln, lower_edge(N::key(ln, 0), ln->len, lb));
                un = N::edge(un, upper_edge(N::key(un, 0), un->len, ub));
            }
            usize li = lower_edge(N::key(ln, 0), ln->len, lb);
            usize ui = upper_edge(N::key(un, 0), un->len, ub);
            return LeafRange{LazyHandle{ln, 0, li}, LazyHandle{un, 0, ui}};
        }
        n = N::edge(n, l);
        --height;
    }
}

// lower_bound_edge(): the leaf edge before the first pair inside `lo` (after every pair below
// it); upper_bound_edge(): the leaf edge after the last pair inside `hi`. Null for no tree.
template <class K, class V, class Q>
LazyHandle lower_bound_edge(node::Root root, const core::ops::Bound<Q>& lo) {
    using N = node::Nodes<K, V>;
    if (root.node == nullptr) return LazyHandle{};
    BoundState<Q> b = start_state(lo);
    RawNode* n = root.node;
    for (usize h = root.height;; --h) {
        usize i = lower_edge(N::key(n, 0), n->len, b);
        if (h == 0) return LazyHandle{n, 0, i};
        n = N::edge(n, i);
    }
}
template <class K, class V, class Q>
LazyHandle upper_bound_edge(node::Root root, const core::ops::Bound<Q>& hi) {
    using N = node::Nodes<K, V>;
    if (root.node == nullptr) return LazyHandle{};
    BoundState<Q> b = start_state(hi);
    RawNode* n = root.node;
    for (usize h = root.height;; --h) {
        usize i = upper_edge(N::key(n, 0), n->len, b);
        if (h == 0) return LazyHandle{n, 0, i};
        n = N::edge(n, i);
    }
}

}  // namespace lumo::alloc::collections::btree::search
