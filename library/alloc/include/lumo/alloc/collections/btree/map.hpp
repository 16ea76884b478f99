// BTreeMap<K, V>: an ordered map. Keys are kept in ascending order of their total order (`<=>`,
// or `<` for a type with only that), each key at most once; iteration is in key order. Texts
// (Str, String) compare as bytes.
//
//   BTreeMap<String, u32> counts;
//   counts.entry(String::from("apple")).or_insert(0) += 1;
//   if (auto n = counts.get(Str("apple"))) use(*n);
//   for (auto [word, n] : counts) ...
//
// A B-tree of branching factor 6 (up to 11 pairs per node, see node.hpp). The generic code here
// finds keys and moves the program's types; the shared object restructures nodes. Lookups take
// any key type that compares with K by `<=>` (Str against String keys). Comparisons happen only
// before a change begins, so a comparison that panics leaves the map as it was; an allocation
// failure ends the process (handle_alloc_error) without touching the map. Keys and values that
// are trivially relocatable (raw_vec::TriviallyRelocatable) move by bytes, others by their move
// constructor, which must not fail.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/collections/btree/navigate.hpp>
#include <lumo/alloc/collections/btree/node.hpp>
#include <lumo/alloc/collections/btree/search.hpp>
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/ops/bound.hpp>
#include <lumo/core/ops/range.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

#include <concepts>
#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::alloc::collections::btree {

using core::ops::Bound;
using core::option::None;
using core::option::Option;
using navigate::KVPos;
using navigate::LazyHandle;
using node::RawNode;

// UnorderedKeyError: a key given for a position in the map is not strictly between the keys
// around that position (CursorMut::insert_before / insert_after). Display: "key is not properly
// ordered relative to neighbors"; Debug: "UnorderedKeyError".
struct UnorderedKeyError {
    constexpr bool operator==(const UnorderedKeyError&) const { return true; }
};

template <class K, class V>
class BTreeMap;
template <class K, class V>
class Entry;
template <class K, class V>
class VacantEntry;
template <class K, class V>
class OccupiedEntry;
template <class K, class V>
class CursorMut;

namespace detail {
template <class K, class V>
struct Inspect;

// End: the end of a range-for over one of the map's iterators.
struct End {};

// Lookup<Q, K>: a key type that lookups take besides K itself.
template <class Q, class K>
concept Lookup = !::std::is_same_v<::std::remove_cvref_t<Q>, K> && search::KeyOrder<Q, K>;
}  // namespace detail

// Iter<K, V>: the pairs of a map in ascending key order as (const K&, const V&), from both ends;
// len() is the exact number left. It borrows the map, which must not change meanwhile.
template <class K, class V>
class LUMO_VIEW Iter {
    using N = node::Nodes<K, V>;
    using Nav = navigate::Nav<K, V>;

public:
    using Item = ::std::pair<const K&, const V&>;

    Iter() = default;

    // next(): the next pair from the front; None once every pair has been seen.
    Option<Item> next() {
        if (length_ == 0) return None;
        --length_;
        return item(Nav::next_unchecked(front_));
    }
    // next_back(): the next pair from the back.
    Option<Item> next_back() {
        if (length_ == 0) return None;
        --length_;
        return item(Nav::next_back_unchecked(back_));
    }
    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }

    // Range-for over what is left: `for (auto [k, v] : map.iter())`.
    class iterator {
    public:
        Item operator*() const { return item(cur_); }
        iterator& operator++() {
            step();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_.node != nullptr; }
        bool operator==(detail::End) const { return cur_.node == nullptr; }

    private:
        friend class Iter;
        explicit iterator(const Iter& it) : it_(it), cur_{nullptr, 0} { step(); }
        void step() {
            if (it_.length_ == 0) {
                cur_.node = nullptr;
                return;
            }
            --it_.length_;
            cur_ = Nav::next_unchecked(it_.front_);
        }
        Iter it_;
        KVPos cur_;
    };
    iterator begin() const { return iterator(*this); }
    detail::End end() const { return {}; }

private:
    friend class BTreeMap<K, V>;
    Iter(node::Root r, usize length) : front_(LazyHandle::front(r)), back_(LazyHandle::back(r)), length_(length) {}
    static Item item(KVPos kv) { return Item(*N::key(kv.node, kv.idx), *N::val(kv.node, kv.idx)); }

    LazyHandle front_;
    LazyHandle back_;
    usize length_ = 0;
};

// IterMut<K, V>: as Iter, with the values mutable: (const K&, V&).
template <class K, class V>
class LUMO_VIEW IterMut {
    using N = node::Nodes<K, V>;
    using Nav = navigate::Nav<K, V>;

public:
    using Item = ::std::pair<const K&, V&>;

    IterMut() = default;

    Option<Item> next() {
        if (length_ == 0) return None;
        --length_;
        return item(Nav::next_unchecked(front_));
    }
    Option<Item> next_back() {
        if (length_ == 0) return None;
        --length_;
        return item(Nav::next_back_unchecked(back_));
    }
    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }

    class iterator {
    public:
        Item operator*() const { return item(cur_); }
        iterator& operator++() {
            step();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_.node != nullptr; }
        bool operator==(detail::End) const { return cur_.node == nullptr; }

    private:
        friend class IterMut;
        explicit iterator(const IterMut& it) : it_(it), cur_{nullptr, 0} { step(); }
        void step() {
            if (it_.length_ == 0) {
                cur_.node = nullptr;
                return;
            }
            --it_.length_;
            cur_ = Nav::next_unchecked(it_.front_);
        }
        IterMut it_;
        KVPos cur_;
    };
    iterator begin() const { return iterator(*this); }
    detail::End end() const { return {}; }

private:
    friend class BTreeMap<K, V>;
    IterMut(node::Root r, usize length) : front_(LazyHandle::front(r)), back_(LazyHandle::back(r)), length_(length) {}
    static Item item(KVPos kv) { return Item(*N::key(kv.node, kv.idx), *N::val(kv.node, kv.idx)); }

    LazyHandle front_;
    LazyHandle back_;
    usize length_ = 0;
};

// Range<K, V>: the pairs whose keys lie within two bounds, in ascending order, from both ends.
// From BTreeMap::range(); it borrows the map.
template <class K, class V, bool Mut>
class LUMO_VIEW RangeIter {
    using N = node::Nodes<K, V>;
    using Nav = navigate::Nav<K, V>;
    using ValueRef = ::std::conditional_t<Mut, V&, const V&>;

public:
    using Item = ::std::pair<const K&, ValueRef>;

    RangeIter() = default;

    // next(): the next pair from the front; None once the two ends meet.
    Option<Item> next() {
        if (range_.front == range_.back) return None;
        return item(Nav::next_unchecked(range_.front));
    }
    Option<Item> next_back() {
        if (range_.front == range_.back) return None;
        return item(Nav::next_back_unchecked(range_.back));
    }
    bool is_empty() const { return range_.front == range_.back; }

    class iterator {
    public:
        Item operator*() const { return item(cur_); }
        iterator& operator++() {
            step();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_.node != nullptr; }
        bool operator==(detail::End) const { return cur_.node == nullptr; }

    private:
        friend class RangeIter;
        explicit iterator(const RangeIter& it) : it_(it), cur_{nullptr, 0} { step(); }
        void step() {
            if (it_.range_.front == it_.range_.back) {
                cur_.node = nullptr;
                return;
            }
            cur_ = Nav::next_unchecked(it_.range_.front);
        }
        RangeIter it_;
        KVPos cur_;
    };
    iterator begin() const { return iterator(*this); }
    detail::End end() const { return {}; }

private:
    friend class BTreeMap<K, V>;
    explicit RangeIter(search::LeafRange r) : range_(r) {}
    static Item item(KVPos kv) { return Item(*N::key(kv.node, kv.idx), *N::val(kv.node, kv.idx)); }

    search::LeafRange range_;
};
template <class K, class V>
using Range = RangeIter<K, V, false>;
template <class K, class V>
using RangeMut = RangeIter<K, V, true>;

// IntoIter<K, V>: the pairs of a consumed map, owned, in ascending key order from both ends.
// Nodes are freed as the iteration leaves them, so draining a map never holds two copies of its
// memory; dropping the iterator drops what is left, in ascending order, and frees the rest.
template <class K, class V>
class IntoIter {
    using N = node::Nodes<K, V>;
    using Nav = navigate::Nav<K, V>;

public:
    using Item = ::std::pair<K, V>;

    IntoIter() = default;
    IntoIter(const IntoIter&) = delete;
    IntoIter& operator=(const IntoIter&) = delete;
    IntoIter(IntoIter&& o) noexcept : front_(o.front_), back_(o.back_), length_(o.length_) { o.forget(); }
    IntoIter& operator=(IntoIter&& o) noexcept {
        if (this != &o) {
            IntoIter old(static_cast<IntoIter&&>(*this));
            front_ = o.front_;
            back_ = o.back_;
            length_ = o.length_;
            o.forget();
        }
        return *this;
    }
    ~IntoIter() {
        while (dying_next()) {
        }
    }

    // next(): the next pair from the front, moved out of the tree.
    Option<Item> next() {
        KVPos kv;
        if (!dying_next(kv)) return None;
        return Option<Item>(take(kv));
    }
    // next_back(): the next pair from the back.
    Option<Item> next_back() {
        if (length_ == 0) {
            Nav::deallocating_end(front_);
            return None;
        }
        --length_;
        return Option<Item>(take(Nav::deallocating_next_back_unchecked(back_)));
    }
    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }

    // Range-for, moving each pair out: `for (auto& [k, v] : std::move(map).into_iter())`.
    class iterator {
    public:
        Item& operator*() { return cur_.unwrap_unchecked(); }
        iterator& operator++() {
            cur_ = it_->next();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_.is_some(); }
        bool operator==(detail::End) const { return cur_.is_none(); }

    private:
        friend class IntoIter;
        explicit iterator(IntoIter* it) : it_(it), cur_(it->next()) {}
        IntoIter* it_;
        Option<Item> cur_;
    };
    iterator begin() { return iterator(this); }
    detail::End end() const { return {}; }

private:
    friend class BTreeMap<K, V>;
    IntoIter(node::Root r, usize length) : front_(LazyHandle::front(r)), back_(LazyHandle::back(r)), length_(length) {}
    void forget() {
        front_ = LazyHandle{};
        back_ = LazyHandle{};
        length_ = 0;
    }
    // dying_next(): drops the next pair; at the end frees what remains of the tree.
    bool dying_next() {
        KVPos kv;
        if (!dying_next(kv)) return false;
        N::key(kv.node, kv.idx)->~K();
        N::val(kv.node, kv.idx)->~V();
        return true;
    }
    bool dying_next(KVPos& kv) {
        if (length_ == 0) {
            Nav::deallocating_end(front_);
            return false;
        }
        --length_;
        kv = Nav::deallocating_next_unchecked(front_);
        return true;
    }
    static Item take(KVPos kv) {
        K* k = N::key(kv.node, kv.idx);
        V* v = N::val(kv.node, kv.idx);
        Item out(static_cast<K&&>(*k), static_cast<V&&>(*v));
        k->~K();
        v->~V();
        return out;
    }

    LazyHandle front_;
    LazyHandle back_;
    usize length_ = 0;
};

// BTreeMap<K, V>: see the top of this file. A new map has no root and allocates nothing; nodes
// are allocated one at a time. Dropping the map drops every key and value in ascending key order
// and frees every node.
template <class K, class V>
class LUMO_OWNER BTreeMap {
    static_assert(!::std::is_reference_v<K> && !::std::is_const_v<K> && !::std::is_reference_v<V> &&
                      !::std::is_const_v<V>,
                  "BTreeMap holds mutable objects");
    using N = node::Nodes<K, V>;
    using Nav = navigate::Nav<K, V>;

public:
    using key_type = K;
    using mapped_type = V;

    BTreeMap() noexcept = default;
    static BTreeMap new_() noexcept { return BTreeMap(); }

    // Copying clones every pair into a tree of the same shape. Not constrained on K and V, as
    // for Vec: a recursive value type would be checked while incomplete; a type that cannot be
    // copied fails in the body.
    BTreeMap(const BTreeMap& o) {
        static_assert(::std::is_copy_constructible_v<K> && ::std::is_copy_constructible_v<V>,
                      "BTreeMap<K, V> is copied only when K and V can be copied");
        if (o.root_.node != nullptr) *this = clone_subtree(o.root_.node, o.root_.height);
    }
    BTreeMap& operator=(const BTreeMap& o) {
        if (this != &o) {
            BTreeMap copy(o);
            *this = static_cast<BTreeMap&&>(copy);
        }
        return *this;
    }
    BTreeMap(BTreeMap&& o) noexcept : root_(o.root_), length_(o.length_) {
        o.root_ = node::Root{};
        o.length_ = 0;
    }
    // Move assignment takes the source before it drops the old pairs, which may own it.
    BTreeMap& operator=(BTreeMap&& o) noexcept {
        if (this != &o) {
            BTreeMap old(static_cast<BTreeMap&&>(*this));
            root_ = o.root_;
            length_ = o.length_;
            o.root_ = node::Root{};
            o.length_ = 0;
        }
        return *this;
    }
    ~BTreeMap() {
        if (root_.node != nullptr) IntoIter<K, V>(root_, length_);
    }

    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }

    // get(): the value stored under `key`, or None.
    Option<const V&> get(const K& key) const { return get_impl(key); }
    template <detail::Lookup<K> Q>
    Option<const V&> get(const Q& key) const {
        return get_impl(key);
    }
    Option<V&> get_mut(const K& key) LUMO_LIFETIMEBOUND { return get_mut_impl(key); }
    template <detail::Lookup<K> Q>
    Option<V&> get_mut(const Q& key) LUMO_LIFETIMEBOUND {
        return get_mut_impl(key);
    }
    // get_key_value(): the stored key and its value.
    Option<::std::pair<const K&, const V&>> get_key_value(const K& key) const { return get_key_value_impl(key); }
    template <detail::Lookup<K> Q>
    Option<::std::pair<const K&, const V&>> get_key_value(const Q& key) const {
        return get_key_value_impl(key);
    }
    bool contains_key(const K& key) const { return get_impl(key).is_some(); }
    template <detail::Lookup<K> Q>
    bool contains_key(const Q& key) const {
        return get_impl(key).is_some();
    }

    // first_key_value(), last_key_value(): the pairs with the smallest and largest keys.
    Option<::std::pair<const K&, const V&>> first_key_value() const {
        if (length_ == 0) return None;
        return pair_at(Nav::first_kv(root_));
    }
    Option<::std::pair<const K&, const V&>> last_key_value() const {
        if (length_ == 0) return None;
        return pair_at(Nav::last_kv(root_));
    }

    // insert(): stores the pair. When the key is present the value is replaced and the old one
    // returned; the stored key stays and `key` is dropped. Else None.
    Option<V> insert(K key, V value) {
        if (root_.node != nullptr) {
            search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
            if (s.found) return Option<V>(replace_value(N::val(s.node, s.idx), static_cast<V&&>(value)));
            place(s.node, s.idx, static_cast<K&&>(key), static_cast<V&&>(value));
        } else {
            place(nullptr, 0, static_cast<K&&>(key), static_cast<V&&>(value));
        }
        return None;
    }

    // remove(): takes out the pair stored under `key` and returns its value (the key is dropped).
    Option<V> remove(const K& key) { return remove_impl(key); }
    template <detail::Lookup<K> Q>
    Option<V> remove(const Q& key) {
        return remove_impl(key);
    }
    // remove_entry(): takes out the pair stored under `key`.
    Option<::std::pair<K, V>> remove_entry(const K& key) { return remove_entry_impl(key); }
    template <detail::Lookup<K> Q>
    Option<::std::pair<K, V>> remove_entry(const Q& key) {
        return remove_entry_impl(key);
    }
    // pop_first(), pop_last(): take out the pair with the smallest or largest key.
    Option<::std::pair<K, V>> pop_first() {
        if (length_ == 0) return None;
        return Option<::std::pair<K, V>>(remove_kv(Nav::first_kv(root_), 0));
    }
    Option<::std::pair<K, V>> pop_last() {
        if (length_ == 0) return None;
        return Option<::std::pair<K, V>>(remove_kv(Nav::last_kv(root_), 0));
    }

    // entry(): the place of `key`: occupied (the pair with an equal key; `key` is dropped) or
    // vacant (the key and the leaf edge where it belongs).
    Entry<K, V> entry(K key) LUMO_LIFETIMEBOUND;

    // clear(): drops every pair and frees every node.
    void clear() { BTreeMap(static_cast<BTreeMap&&>(*this)); }

    // iter(), iter_mut(): the pairs in ascending key order.
    Iter<K, V> iter() const LUMO_LIFETIMEBOUND { return Iter<K, V>(root_, length_); }
    IterMut<K, V> iter_mut() LUMO_LIFETIMEBOUND { return IterMut<K, V>(root_, length_); }
    typename Iter<K, V>::iterator begin() const LUMO_LIFETIMEBOUND { return iter().begin(); }
    detail::End end() const { return {}; }
    // into_iter(): the pairs, owned; the map is left empty.
    IntoIter<K, V> into_iter() && {
        IntoIter<K, V> it(root_, length_);
        root_ = node::Root{};
        length_ = 0;
        return it;
    }

    // range(): the pairs whose keys lie within the bounds (Included(a), Excluded(b) or
    // Unbounded), in ascending order. A start above the end panics with "range start is greater
    // than range end in BTreeMap", equal ends both excluded with "range start and end are equal
    // and excluded in BTreeMap", at the caller's position.
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    Range<K, V> range(const Bound<Q>& lo, const Bound<Q>& hi,
                      const core::panic::Location& loc = core::panic::Location::caller()) const LUMO_LIFETIMEBOUND {
        search::check_range_bounds(lo, hi, loc);
        return Range<K, V>(search::range_search<K, V>(root_, lo, hi));
    }
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    Range<K, V> range(core::ops::UnboundedType lo, const Bound<Q>& hi,
                      const core::panic::Location& loc = core::panic::Location::caller()) const LUMO_LIFETIMEBOUND {
        return range(Bound<Q>(lo), hi, loc);
    }
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    Range<K, V> range(const Bound<Q>& lo, core::ops::UnboundedType hi,
                      const core::panic::Location& loc = core::panic::Location::caller()) const LUMO_LIFETIMEBOUND {
        return range(lo, Bound<Q>(hi), loc);
    }
    // range(start..end): keys from start up to but not including end.
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    Range<K, V> range(const core::ops::Range<Q>& r,
                      const core::panic::Location& loc = core::panic::Location::caller()) const LUMO_LIFETIMEBOUND {
        return range(Bound<Q>::included(r.start), Bound<Q>::excluded(r.end), loc);
    }
    // range_mut(): range() with the values mutable.
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    RangeMut<K, V> range_mut(const Bound<Q>& lo, const Bound<Q>& hi,
                             const core::panic::Location& loc = core::panic::Location::caller()) LUMO_LIFETIMEBOUND {
        search::check_range_bounds(lo, hi, loc);
        return RangeMut<K, V>(search::range_search<K, V>(root_, lo, hi));
    }

    // lower_bound_mut(): a cursor before the first pair inside `lo` (after every pair below it).
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    CursorMut<K, V> lower_bound_mut(const Bound<Q>& lo) LUMO_LIFETIMEBOUND;
    // upper_bound_mut(): a cursor after the last pair inside `hi`.
    template <class Q>
        requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
    CursorMut<K, V> upper_bound_mut(const Bound<Q>& hi) LUMO_LIFETIMEBOUND;

    // Maps are equal when they hold equal pairs in the same order.
    friend bool operator==(const BTreeMap& a, const BTreeMap& b)
        requires ::std::equality_comparable<K> && ::std::equality_comparable<V>
    {
        if (a.length_ != b.length_) return false;
        auto ib = b.begin();
        for (auto [k, v] : a) {
            auto [bk, bv] = *ib;
            if (!(k == bk) || !(v == bv)) return false;
            ++ib;
        }
        return true;
    }

private:
    friend class Entry<K, V>;
    friend class VacantEntry<K, V>;
    friend class OccupiedEntry<K, V>;
    friend class CursorMut<K, V>;
    friend struct detail::Inspect<K, V>;

    template <class Q>
    Option<const V&> get_impl(const Q& key) const {
        if (root_.node == nullptr) return None;
        search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
        if (!s.found) return None;
        return *N::val(s.node, s.idx);
    }
    template <class Q>
    Option<V&> get_mut_impl(const Q& key) {
        if (root_.node == nullptr) return None;
        search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
        if (!s.found) return None;
        return *N::val(s.node, s.idx);
    }
    template <class Q>
    Option<::std::pair<const K&, const V&>> get_key_value_impl(const Q& key) const {
        if (root_.node == nullptr) return None;
        search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
        if (!s.found) return None;
        return pair_at(KVPos{s.node, s.idx});
    }
    template <class Q>
    Option<V> remove_impl(const Q& key) {
        if (root_.node == nullptr) return None;
        search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
        if (!s.found) return None;
        return Option<V>(static_cast<V&&>(remove_kv(KVPos{s.node, s.idx}, s.height).second));
    }
    template <class Q>
    Option<::std::pair<K, V>> remove_entry_impl(const Q& key) {
        if (root_.node == nullptr) return None;
        search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
        if (!s.found) return None;
        return Option<::std::pair<K, V>>(remove_kv(KVPos{s.node, s.idx}, s.height));
    }
    static ::std::pair<const K&, const V&> pair_at(KVPos kv) {
        return ::std::pair<const K&, const V&>(*N::key(kv.node, kv.idx), *N::val(kv.node, kv.idx));
    }
    static V replace_value(V* slot, V&& value) noexcept {
        V old(static_cast<V&&>(*slot));
        slot->~V();
        ::new (static_cast<void*>(slot)) V(static_cast<V&&>(value));
        return old;
    }

    // place(): stores a new pair at edge idx of `leaf` (null: the map has no root yet) and
    // counts it; returns where it went.
    KVPos place(RawNode* leaf, usize idx, K&& key, V&& value) {
        KVPos at{leaf, idx};
        if (leaf == nullptr) {
            leaf = N::new_leaf();
            root_ = node::Root{leaf, 0};
            leaf->len = 1;
            at = KVPos{leaf, 0};
        } else if (leaf->len < node::CAPACITY) [[likely]] {
            N::make_room_in_leaf(leaf, idx);
        } else {
            node::LeafKV kv = node::insert_recursing(N::LAYOUT, root_, node::LeafEdge{{leaf, 0}, idx});
            at = KVPos{kv.node.node, kv.idx};
        }
        N::construct(at.node, at.idx, static_cast<K&&>(key), static_cast<V&&>(value));
        ++length_;
        return at;
    }

    // remove_kv(): takes out the pair at `kv` (at `height`) and returns it; `pos`, when given,
    // receives the leaf edge between the pairs that were around it. A pair in an internal node
    // is replaced by its in-order predecessor, taken from the end of a leaf.
    ::std::pair<K, V> remove_kv(KVPos kv, usize height, LazyHandle* pos = nullptr) {
        alignas(K) unsigned char key_buf[sizeof(K)];
        alignas(V) unsigned char val_buf[sizeof(V)];
        K* key_out = reinterpret_cast<K*>(key_buf);
        V* val_out = reinterpret_cast<V*>(val_buf);
        --length_;
        if (height == 0) {
            KVPos at = remove_leaf_kv(kv.node, kv.idx, key_out, val_out);
            if (pos != nullptr) *pos = LazyHandle{at.node, 0, at.idx};
        } else {
            RawNode* leaf = N::edge(kv.node, kv.idx);
            for (usize h = height - 1; h > 0; --h) leaf = N::edge(leaf, leaf->len);
            KVPos at = remove_leaf_kv(leaf, leaf->len - 1u, key_out, val_out);
            // The pair asked for may have moved by stealing or merging (even a level up): it is
            // the next pair after where the predecessor was.
            RawNode* n = at.node;
            usize i = at.idx;
            usize h = 0;
            while (i >= n->len) {
                i = n->parent_idx;
                n = n->parent;
                ++h;
            }
            swap_into(N::key(n, i), key_out);
            swap_into(N::val(n, i), val_out);
            if (pos != nullptr) *pos = Nav::right_leaf_edge(KVPos{n, i}, h);
        }
        ::std::pair<K, V> out(static_cast<K&&>(*key_out), static_cast<V&&>(*val_out));
        key_out->~K();
        val_out->~V();
        return out;
    }
    // remove_leaf_kv(): the pair at idx of a leaf into raw storage; the shared object rebalances
    // when the leaf would fall below MIN_LEN.
    KVPos remove_leaf_kv(RawNode* leaf, usize idx, K* key_out, V* val_out) {
        if (leaf->len > node::MIN_LEN || leaf->parent == nullptr) [[likely]] {
            N::take_from_leaf(leaf, idx, key_out, val_out);
            return KVPos{leaf, idx};
        }
        node::LeafEdge e = node::remove_leaf_kv(N::LAYOUT, root_, node::LeafKV{{leaf, 0}, idx},
                                                reinterpret_cast<u8*>(key_out), reinterpret_cast<u8*>(val_out));
        return KVPos{e.node.node, e.idx};
    }
    // swap_into(): exchanges a live slot with live raw storage.
    template <class T>
    static void swap_into(T* slot, T* other) noexcept {
        alignas(T) unsigned char tmp[sizeof(T)];
        T* t = reinterpret_cast<T*>(tmp);
        N::relocate(t, slot, 1);
        N::relocate(slot, other, 1);
        N::relocate(other, t, 1);
    }

    // clone_subtree(): a map holding copies of the pairs under `src`, in a tree of the same
    // shape. It is consistent after each copy, so a copy that panics drops what was made.
    static BTreeMap clone_subtree(RawNode* src, usize height) {
        BTreeMap out;
        if (height == 0) {
            RawNode* leaf = N::new_leaf();
            out.root_ = node::Root{leaf, 0};
            for (usize i = 0; i < src->len; ++i) {
                K k(*N::key(src, i));
                V v(*N::val(src, i));
                N::construct(leaf, i, static_cast<K&&>(k), static_cast<V&&>(v));
                leaf->len = static_cast<u16>(i + 1);
                ++out.length_;
            }
            return out;
        }
        out = clone_subtree(N::edge(src, 0), height - 1);
        RawNode* n = out.push_internal_level();
        for (usize i = 0; i < src->len; ++i) {
            K k(*N::key(src, i));
            V v(*N::val(src, i));
            BTreeMap sub = clone_subtree(N::edge(src, i + 1), height - 1);
            RawNode* child = sub.root_.node;
            usize sub_len = sub.length_;
            sub.root_ = node::Root{};
            sub.length_ = 0;
            N::construct(n, i, static_cast<K&&>(k), static_cast<V&&>(v));
            N::edge(n, i + 1) = child;
            child->parent = n;
            child->parent_idx = static_cast<u16>(i + 1);
            n->len = static_cast<u16>(i + 1);
            out.length_ += 1 + sub_len;
        }
        return out;
    }
    // push_internal_level(): a new, empty root above the current one (its child 0).
    RawNode* push_internal_level() {
        core::alloc::Layout l = core::alloc::Layout::new_<typename N::Internal>();
        u8* p = node::heap::alloc(l);
        if (p == nullptr) [[unlikely]]
            node::heap::handle_alloc_error(l);
        RawNode* n = reinterpret_cast<RawNode*>(::new (static_cast<void*>(p)) typename N::Internal);
        n->parent = nullptr;
        n->parent_idx = 0;
        n->len = 0;
        N::edge(n, 0) = root_.node;
        root_.node->parent = n;
        root_.node->parent_idx = 0;
        root_ = node::Root{n, root_.height + 1};
        return n;
    }

    node::Root root_;
    usize length_ = 0;
};

// OccupiedEntry<K, V>: the place of a pair with the sought key. It borrows the map.
template <class K, class V>
class LUMO_VIEW OccupiedEntry {
    using N = node::Nodes<K, V>;

public:
    const K& key() const { return *N::key(kv_.node, kv_.idx); }
    const V& get() const { return *N::val(kv_.node, kv_.idx); }
    V& get_mut() { return *N::val(kv_.node, kv_.idx); }
    // into_mut(): the value, for as long as the map is borrowed.
    V& into_mut() && { return *N::val(kv_.node, kv_.idx); }
    // insert(): replaces the value, returning the old one.
    V insert(V value) { return BTreeMap<K, V>::replace_value(N::val(kv_.node, kv_.idx), static_cast<V&&>(value)); }
    // remove_entry(), remove(): take the pair out of the map.
    ::std::pair<K, V> remove_entry() && { return map_->remove_kv(kv_, height_); }
    V remove() && { return static_cast<V&&>(map_->remove_kv(kv_, height_).second); }

private:
    friend class BTreeMap<K, V>;
    friend class Entry<K, V>;
    friend class VacantEntry<K, V>;
    friend class CursorMut<K, V>;
    OccupiedEntry(BTreeMap<K, V>* map, KVPos kv, usize height) : map_(map), kv_(kv), height_(height) {}

    BTreeMap<K, V>* map_;
    KVPos kv_;
    usize height_;
};

// VacantEntry<K, V>: a key that the map lacks and the leaf edge where it belongs. It borrows the
// map; inserting uses it up.
template <class K, class V>
class LUMO_VIEW VacantEntry {
public:
    const K& key() const { return key_; }
    // into_key(): takes the key back.
    K into_key() && { return static_cast<K&&>(key_); }
    // insert(): stores the key with `value`; the value's reference lasts as long as the map
    // borrow.
    V& insert(V value) && {
        KVPos at = map_->place(leaf_, idx_, static_cast<K&&>(key_), static_cast<V&&>(value));
        return *node::Nodes<K, V>::val(at.node, at.idx);
    }
    // insert_entry(): stores the key with `value` and returns the occupied entry of the new pair.
    OccupiedEntry<K, V> insert_entry(V value) && {
        KVPos at = map_->place(leaf_, idx_, static_cast<K&&>(key_), static_cast<V&&>(value));
        return OccupiedEntry<K, V>(map_, at, 0);
    }

private:
    friend class BTreeMap<K, V>;
    friend class Entry<K, V>;
    VacantEntry(BTreeMap<K, V>* map, RawNode* leaf, usize idx, K&& key)
        : map_(map), leaf_(leaf), idx_(idx), key_(static_cast<K&&>(key)) {}

    BTreeMap<K, V>* map_;
    RawNode* leaf_;
    usize idx_;
    K key_;
};

// Entry<K, V>: what BTreeMap::entry() finds: a vacant or an occupied entry.
template <class K, class V>
class LUMO_VIEW Entry {
public:
    Entry(Entry&& o) noexcept : occupied_(o.occupied_) {
        if (occupied_) ::new (static_cast<void*>(&occupied_entry_)) OccupiedEntry<K, V>(o.occupied_entry_);
        else ::new (static_cast<void*>(&vacant_)) VacantEntry<K, V>(static_cast<VacantEntry<K, V>&&>(o.vacant_));
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    Entry& operator=(Entry&&) = delete;
    ~Entry() {
        if (!occupied_) vacant_.~VacantEntry();
    }

    bool is_occupied() const { return occupied_; }
    bool is_vacant() const { return !occupied_; }
    // key(): the stored key (occupied) or the key to insert (vacant).
    const K& key() const { return occupied_ ? occupied_entry_.key() : vacant_.key(); }

    // or_insert(): the value, after storing `default_` when vacant.
    V& or_insert(V default_) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V>&&>(occupied_entry_).into_mut();
        return static_cast<VacantEntry<K, V>&&>(vacant_).insert(static_cast<V&&>(default_));
    }
    // or_insert_with(): the value, after storing f() when vacant.
    template <class F>
    V& or_insert_with(F&& f) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V>&&>(occupied_entry_).into_mut();
        return static_cast<VacantEntry<K, V>&&>(vacant_).insert(f());
    }
    // or_insert_with_key(): the value, after storing f(key) when vacant.
    template <class F>
    V& or_insert_with_key(F&& f) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V>&&>(occupied_entry_).into_mut();
        V v = f(static_cast<const K&>(vacant_.key_));
        return static_cast<VacantEntry<K, V>&&>(vacant_).insert(static_cast<V&&>(v));
    }
    // or_default(): the value, after storing V() when vacant.
    V& or_default() && {
        if (occupied_) return static_cast<OccupiedEntry<K, V>&&>(occupied_entry_).into_mut();
        return static_cast<VacantEntry<K, V>&&>(vacant_).insert(V());
    }
    // and_modify(): calls f(value) when occupied; the entry passes on.
    template <class F>
    Entry and_modify(F&& f) && {
        if (occupied_) f(occupied_entry_.get_mut());
        return static_cast<Entry&&>(*this);
    }
    // insert_entry(): stores `value` (replacing the old one when occupied) and returns the
    // occupied entry.
    OccupiedEntry<K, V> insert_entry(V value) && {
        if (occupied_) {
            (void)occupied_entry_.insert(static_cast<V&&>(value));
            return occupied_entry_;
        }
        return static_cast<VacantEntry<K, V>&&>(vacant_).insert_entry(static_cast<V&&>(value));
    }
    // into_vacant(), into_occupied(): the entry of that kind, or None.
    Option<VacantEntry<K, V>> into_vacant() && {
        if (occupied_) return None;
        return Option<VacantEntry<K, V>>(static_cast<VacantEntry<K, V>&&>(vacant_));
    }
    Option<OccupiedEntry<K, V>> into_occupied() && {
        if (!occupied_) return None;
        return Option<OccupiedEntry<K, V>>(occupied_entry_);
    }

private:
    friend class BTreeMap<K, V>;
    Entry(VacantEntry<K, V>&& v) : occupied_(false) {
        ::new (static_cast<void*>(&vacant_)) VacantEntry<K, V>(static_cast<VacantEntry<K, V>&&>(v));
    }
    Entry(OccupiedEntry<K, V> o) : occupied_(true) { ::new (static_cast<void*>(&occupied_entry_)) OccupiedEntry<K, V>(o); }

    bool occupied_;
    union {
        VacantEntry<K, V> vacant_;
        OccupiedEntry<K, V> occupied_entry_;
    };
};

template <class K, class V>
Entry<K, V> BTreeMap<K, V>::entry(K key) {
    if (root_.node == nullptr) return Entry<K, V>(VacantEntry<K, V>(this, nullptr, 0, static_cast<K&&>(key)));
    search::SearchResult s = search::search_tree<K, V>(root_.node, root_.height, key);
    if (s.found) return Entry<K, V>(OccupiedEntry<K, V>(this, KVPos{s.node, s.idx}, s.height));
    return Entry<K, V>(VacantEntry<K, V>(this, s.node, s.idx, static_cast<K&&>(key)));
}

// CursorMut<K, V>: a position between two pairs of a map (or at either end) that moves in both
// directions and inserts and removes there. It borrows the map, which changes only through it
// meanwhile. From BTreeMap::lower_bound_mut() and upper_bound_mut().
template <class K, class V>
class LUMO_VIEW CursorMut {
    using N = node::Nodes<K, V>;
    using Nav = navigate::Nav<K, V>;

public:
    using Item = ::std::pair<const K&, V&>;

    // peek_next(), peek_prev(): the pair after or before the cursor, if any.
    Option<Item> peek_next() const {
        usize height;
        KVPos kv;
        if (!next_kv(kv, height)) return None;
        return item(kv);
    }
    Option<Item> peek_prev() const {
        usize height;
        KVPos kv;
        if (!prev_kv(kv, height)) return None;
        return item(kv);
    }
    // next(), prev(): moves past the pair after (before) the cursor and returns it.
    Option<Item> next() {
        usize height;
        KVPos kv;
        if (!next_kv(kv, height)) return None;
        edge_ = Nav::right_leaf_edge(kv, height);
        return item(kv);
    }
    Option<Item> prev() {
        usize height;
        KVPos kv;
        if (!prev_kv(kv, height)) return None;
        edge_ = Nav::left_leaf_edge(kv, height);
        return item(kv);
    }

    // insert_after(), insert_before(): store a pair right after (before) the cursor, which ends
    // before (after) it. UnorderedKeyError, and nothing stored, unless the key lies strictly
    // between the keys around the cursor.
    core::result::Result<void, UnorderedKeyError> insert_after(K key, V value) {
        if (!fits_here(key)) return core::result::Err(UnorderedKeyError{});
        insert_after_unchecked(static_cast<K&&>(key), static_cast<V&&>(value));
        return core::result::Ok();
    }
    core::result::Result<void, UnorderedKeyError> insert_before(K key, V value) {
        if (!fits_here(key)) return core::result::Err(UnorderedKeyError{});
        insert_before_unchecked(static_cast<K&&>(key), static_cast<V&&>(value));
        return core::result::Ok();
    }
    // The _unchecked forms skip the order check: the caller guarantees it (a key out of order
    // leaves the map's order unspecified, never its memory unsafe).
    void insert_after_unchecked(K key, V value) {
        KVPos at = map_->place(edge_.node, edge_.idx, static_cast<K&&>(key), static_cast<V&&>(value));
        edge_ = LazyHandle{at.node, 0, at.idx};
    }
    void insert_before_unchecked(K key, V value) {
        KVPos at = map_->place(edge_.node, edge_.idx, static_cast<K&&>(key), static_cast<V&&>(value));
        edge_ = LazyHandle{at.node, 0, at.idx + 1};
    }

    // remove_next(), remove_prev(): take out the pair after (before) the cursor; the cursor ends
    // between the pairs that were around it.
    Option<::std::pair<K, V>> remove_next() {
        usize height;
        KVPos kv;
        if (!next_kv(kv, height)) return None;
        return Option<::std::pair<K, V>>(map_->remove_kv(kv, height, &edge_));
    }
    Option<::std::pair<K, V>> remove_prev() {
        usize height;
        KVPos kv;
        if (!prev_kv(kv, height)) return None;
        return Option<::std::pair<K, V>>(map_->remove_kv(kv, height, &edge_));
    }

private:
    friend class BTreeMap<K, V>;
    CursorMut(BTreeMap<K, V>* map, LazyHandle edge) : map_(map), edge_(edge) {}

    static Item item(KVPos kv) { return Item(*N::key(kv.node, kv.idx), *N::val(kv.node, kv.idx)); }

    // next_kv(), prev_kv(): the pair after (before) the cursor and its height; false at the end
    // (the climb reaches past the root).
    bool next_kv(KVPos& kv, usize& height) const {
        RawNode* n = edge_.node;
        if (n == nullptr) return false;
        usize i = edge_.idx;
        height = 0;
        while (i >= n->len) {
            if (n->parent == nullptr) return false;
            i = n->parent_idx;
            n = n->parent;
            ++height;
        }
        kv = KVPos{n, i};
        return true;
    }
    bool prev_kv(KVPos& kv, usize& height) const {
        RawNode* n = edge_.node;
        if (n == nullptr) return false;
        usize i = edge_.idx;
        height = 0;
        while (i == 0) {
            if (n->parent == nullptr) return false;
            i = n->parent_idx;
            n = n->parent;
            ++height;
        }
        kv = KVPos{n, i - 1};
        return true;
    }
    bool fits_here(const K& key) const {
        if (auto p = peek_prev(); p.is_some() && !(search::compare(key, p.unwrap_unchecked().first) > 0)) return false;
        if (auto n = peek_next(); n.is_some() && !(search::compare(key, n.unwrap_unchecked().first) < 0)) return false;
        return true;
    }

    BTreeMap<K, V>* map_;
    // A leaf edge (height 0), or null for a map without a root.
    LazyHandle edge_;
};

template <class K, class V>
template <class Q>
    requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
CursorMut<K, V> BTreeMap<K, V>::lower_bound_mut(const Bound<Q>& lo) {
    return CursorMut<K, V>(this, search::lower_bound_edge<K, V>(root_, lo));
}
template <class K, class V>
template <class Q>
    requires(::std::is_same_v<Q, K> || detail::Lookup<Q, K>)
CursorMut<K, V> BTreeMap<K, V>::upper_bound_mut(const Bound<Q>& hi) {
    return CursorMut<K, V>(this, search::upper_bound_edge<K, V>(root_, hi));
}

namespace detail {

// Inspect<K, V>: the tree behind a map, for tests and fuzz targets that check node shapes.
template <class K, class V>
struct Inspect {
    static node::Root root(const BTreeMap<K, V>& m) { return m.root_; }
    static usize length(const BTreeMap<K, V>& m) { return m.length_; }
};

// check_invariants(): the first broken invariant of a map's tree as a static text, or an empty
// text. Nodes other than the root hold MIN_LEN to CAPACITY keys, the root 1 to CAPACITY (0 only
// for a leaf root of an empty map); every child points back at its place; all leaves lie at the
// same depth; the pairs number len(); and, reported only when all that holds, keys strictly
// ascend along the in-order walk. A debugging aid: it walks the whole tree.
template <class K, class V>
Str check_invariants(const BTreeMap<K, V>& m) {
    using N = node::Nodes<K, V>;
    node::Root r = Inspect<K, V>::root(m);
    usize length = Inspect<K, V>::length(m);
    if (r.node == nullptr) return length == 0 ? Str() : Str("a map without a root counts pairs");
    if (r.node->parent != nullptr) return Str("the root has a parent");
    struct Walk {
        const K* last = nullptr;
        usize count = 0;
        bool unordered = false;
        Str error;
        void visit(RawNode* n, usize height, bool is_root) {
            if (!error.is_empty()) return;
            usize len = n->len;
            if (len > node::CAPACITY) return fail("a node holds more than CAPACITY keys");
            if (!is_root && len < node::MIN_LEN) return fail("a node other than the root holds fewer than MIN_LEN keys");
            if (is_root && len == 0 && height != 0) return fail("an internal root holds no keys");
            for (usize i = 0; i <= len && error.is_empty(); ++i) {
                if (height != 0) {
                    RawNode* c = N::edge(n, i);
                    if (c == nullptr) return fail("a child is missing");
                    if (c->parent != n) return fail("a child's parent link does not point at its parent");
                    if (c->parent_idx != i) return fail("a child's parent slot is not its index in the parent");
                    visit(c, height - 1, false);
                }
                if (i < len) {
                    const K* k = N::key(n, i);
                    if (last != nullptr && !(search::compare(*last, *k) < 0)) unordered = true;
                    last = k;
                    ++count;
                }
            }
        }
        void fail(const char* what) {
            if (error.is_empty()) error = Str(what);
        }
    } walk;
    walk.visit(r.node, r.height, true);
    if (!walk.error.is_empty()) return walk.error;
    if (r.node->len == 0 && length != 0) return Str("an empty root leaf in a map that counts pairs");
    if (walk.count != length) return Str("len() differs from the number of pairs in the tree");
    if (walk.unordered) return Str("keys do not strictly ascend");
    return Str();
}

}  // namespace detail

}  // namespace lumo::alloc::collections::btree

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<::lumo::alloc::collections::btree::UnorderedKeyError> {
    LUMO_API static Result fmt(const ::lumo::alloc::collections::btree::UnorderedKeyError&, Formatter& f);
};
template <>
struct Debug<::lumo::alloc::collections::btree::UnorderedKeyError> {
    LUMO_API static Result fmt(const ::lumo::alloc::collections::btree::UnorderedKeyError&, Formatter& f);
};
// A map is the map form: {k: v, k: v} (pretty with {:#?}).
template <class K, class V>
    requires HasDebug<K> && HasDebug<V>
struct Debug<::lumo::alloc::collections::btree::BTreeMap<K, V>> {
    static Result fmt(const ::lumo::alloc::collections::btree::BTreeMap<K, V>& m, Formatter& f) {
        DebugMap d = f.debug_map();
        for (auto [k, v] : m) d.entry(DebugRef(k), DebugRef(v));
        return d.finish();
    }
};
// An iterator is the list of what it has left, as (key, value) tuples: [(1, 2), (3, 4)].
template <class K, class V>
    requires HasDebug<K> && HasDebug<V>
struct Debug<::lumo::alloc::collections::btree::Iter<K, V>> {
    static Result fmt(const ::lumo::alloc::collections::btree::Iter<K, V>& it, Formatter& f) {
        DebugList d = f.debug_list();
        for (auto kv : it) {
            auto tuple = [&kv](Formatter& g) {
                return g.debug_tuple_field2_finish(Str(""), DebugRef(kv.first), DebugRef(kv.second));
            };
            d.entry_with(tuple);
        }
        return d.finish();
    }
};
}  // namespace lumo::core::fmt

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
// A map is its root pointer and counts: moving its bytes moves the map.
template <class K, class V>
struct TriviallyRelocatable<collections::btree::BTreeMap<K, V>> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

#pragma pop_macro("None")
