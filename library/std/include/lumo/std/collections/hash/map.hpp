// HashMap<K, V, S>: an unordered map from keys to values in an open-addressing table (see
// raw.hpp). S builds the hashers; the default RandomState keys SipHash-1-3 randomly per
// process, so keys chosen to collide cannot be prepared in advance. FastState is quicker for
// keys no attacker picks. Lookups take the key or a borrowed form that hashes and compares
// as the key does (Str for String keys). Iteration order is unspecified and differs between
// processes.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/collections/try_reserve_error.hpp>
#include <lumo/alloc/hash/impls.hpp>
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/hash/fast.hpp>
#include <lumo/core/hash/hash.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/collections/hash/table.hpp>
#include <lumo/std/hash/impls.hpp>
#include <lumo/std/hash/random.hpp>

#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::std::collections::hash::map {

using ::lumo::alloc::collections::TryReserveError;
using core::option::None;
using core::option::Option;
using core::panic::CallSite;

template <class K, class V, class S>
class HashMap;

namespace detail {
template <class K, class V>
struct Slot {
    K key;
    V value;
};
struct End {};
}  // namespace detail

// BorrowedAs<K, Q>: Q is a borrowed form of K that hashes and compares as K does, so lookups in
// a map with K keys may take a Q. Programs may specialise it for their own key types.
template <class K, class Q>
struct BorrowedAs : ::std::false_type {};
template <>
struct BorrowedAs<::lumo::alloc::string::String, core::str::Str> : ::std::true_type {};
template <>
struct BorrowedAs<::lumo::alloc::boxed::BoxStr, core::str::Str> : ::std::true_type {};
template <class T>
struct BorrowedAs<::lumo::alloc::vec::Vec<T>, core::slice::Slice<T>> : ::std::true_type {};
template <class T>
struct BorrowedAs<::lumo::alloc::boxed::BoxSlice<T>, core::slice::Slice<T>> : ::std::true_type {};
template <class T>
struct BorrowedAs<::lumo::alloc::boxed::Box<T>, T> : ::std::true_type {};
template <>
struct BorrowedAs<::lumo::std::path::PathBuf, ::lumo::std::path::Path> : ::std::true_type {};
template <>
struct BorrowedAs<::lumo::std::ffi::OsString, ::lumo::std::ffi::OsStr> : ::std::true_type {};

namespace detail {
// Lookup<Q, K>: a borrowed form of K (BorrowedAs) that compares with it. Other types, such as
// an int for u64 keys, convert to K first: an int would hash as 4 bytes, not 8.
template <class Q, class K>
concept Lookup = BorrowedAs<K, ::std::remove_cvref_t<Q>>::value && core::hash::HasHash<Q> &&
                 requires(const Q& q, const K& k) {
                     { k == q } -> ::std::convertible_to<bool>;
                 };
}  // namespace detail

// Iter: (const K&, const V&) pairs, or (const K&, V&) when Mut; len() is the exact number left.
// It borrows the map, which must not change meanwhile.
template <class K, class V, bool Mut>
class LUMO_VIEW IterBase {
    using T = detail::Slot<K, V>;
    using Table = raw::RawTable<T>;

public:
    using Item = ::std::pair<const K&, ::std::conditional_t<Mut, V&, const V&>>;
    IterBase() = default;
    IterBase(const Table& t) : table_(&t), it_(t.iter()) {}

    Option<Item> next() {
        isize i = table_ == nullptr ? -1 : it_.next();
        if (i < 0) return None;
        T* e = table_->at(static_cast<usize>(i));
        return Option<Item>(Item(e->key, e->value));
    }
    usize len() const { return table_ == nullptr ? 0 : it_.len(); }

    class iterator {
    public:
        Item operator*() const {
            T* e = it_.table_->at(static_cast<usize>(cur_));
            return Item(e->key, e->value);
        }
        iterator& operator++() {
            cur_ = it_.table_ == nullptr ? -1 : it_.it_.next();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_ >= 0; }
        bool operator==(detail::End) const { return cur_ < 0; }

    private:
        friend class IterBase;
        explicit iterator(const IterBase& it) : it_(it) { ++*this; }
        IterBase it_;
        isize cur_ = -1;
    };
    iterator begin() const { return iterator(*this); }
    detail::End end() const { return {}; }

private:
    const Table* table_ = nullptr;
    typename Table::Iter it_;
};
template <class K, class V>
using Iter = IterBase<K, V, false>;
template <class K, class V>
using IterMut = IterBase<K, V, true>;

// Keys / Values / ValuesMut: one side of the pairs.
template <class K, class V, int Side>
class LUMO_VIEW Project {
public:
    using Base = IterBase<K, V, Side == 2>;
    using Item = ::std::conditional_t<Side == 0, const K&, ::std::conditional_t<Side == 2, V&, const V&>>;
    explicit Project(Base b) : b_(b) {}
    Option<Item> next() {
        auto kv = b_.next();
        if (kv.is_none()) return None;
        if constexpr (Side == 0) return Option<Item>(kv.unwrap_unchecked().first);
        else return Option<Item>(kv.unwrap_unchecked().second);
    }
    usize len() const { return b_.len(); }
    class iterator {
    public:
        Item operator*() const {
            if constexpr (Side == 0) return (*it_).first;
            else return (*it_).second;
        }
        iterator& operator++() {
            ++it_;
            return *this;
        }
        bool operator!=(detail::End e) const { return it_ != e; }
        bool operator==(detail::End e) const { return it_ == e; }

    private:
        friend class Project;
        explicit iterator(typename Base::iterator it) : it_(it) {}
        typename Base::iterator it_;
    };
    iterator begin() const { return iterator(b_.begin()); }
    detail::End end() const { return {}; }

private:
    Base b_;
};
template <class K, class V>
using Keys = Project<K, V, 0>;
template <class K, class V>
using Values = Project<K, V, 1>;
template <class K, class V>
using ValuesMut = Project<K, V, 2>;

// Drain: takes every pair out of the map as (K, V); the map is empty once the drain is
// destroyed, whether or not every pair was taken (the rest are dropped then).
template <class K, class V>
class Drain {
    using T = detail::Slot<K, V>;
    using Table = raw::RawTable<T>;

public:
    using Item = ::std::pair<K, V>;
    explicit Drain(Table& t) : table_(&t), it_(t.iter()) {}
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    Drain(Drain&& o) noexcept : table_(o.table_), it_(o.it_) { o.table_ = nullptr; }
    ~Drain() {
        if (table_ == nullptr) return;
        while (next().is_some()) {
        }
        table_->inner().clear_no_drop();
    }
    Option<Item> next() {
        if (table_ == nullptr) return None;
        isize i = it_.next();
        if (i < 0) return None;
        T* e = table_->at(static_cast<usize>(i));
        Option<Item> out(Item(static_cast<K&&>(e->key), static_cast<V&&>(e->value)));
        e->~T();
        return out;
    }
    usize len() const { return table_ == nullptr ? 0 : it_.len(); }

    class iterator {
    public:
        Item operator*() { return static_cast<Item&&>(cur_.unwrap_unchecked()); }
        iterator& operator++() {
            cur_ = d_->next();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_.is_some(); }
        bool operator==(detail::End) const { return cur_.is_none(); }

    private:
        friend class Drain;
        explicit iterator(Drain* d) : d_(d), cur_(d->next()) {}
        Drain* d_;
        Option<Item> cur_;
    };
    iterator begin() { return iterator(this); }
    detail::End end() const { return {}; }

private:
    Table* table_;
    typename Table::Iter it_;
};

template <class K, class V, class S>
class OccupiedEntry;
template <class K, class V, class S>
class VacantEntry;
template <class K, class V, class S>
class Entry;

template <class K, class V, class S = ::lumo::std::hash::RandomState>
class LUMO_OWNER HashMap {
    static_assert(!::std::is_reference_v<K> && !::std::is_const_v<K> && !::std::is_reference_v<V> &&
                      !::std::is_const_v<V>,
                  "HashMap holds plain key and value types");
    using T = detail::Slot<K, V>;
    using Table = raw::RawTable<T>;
    friend class OccupiedEntry<K, V, S>;
    friend class VacantEntry<K, V, S>;

    // The hash of an element, for moving it when the table grows.
    struct ElemHash {
        const S* s;
        u64 operator()(const T& e) const { return core::hash::hash_one(*s, e.key); }
    };

public:
    using key_type = K;
    using mapped_type = V;

    HashMap() : hasher_() {}
    static HashMap new_() { return HashMap(); }
    static HashMap with_capacity(usize n, CallSite loc = CallSite()) { return with_capacity_and_hasher(n, S(), loc); }
    static HashMap with_hasher(S s) { return HashMap(Table(), static_cast<S&&>(s)); }
    static HashMap with_capacity_and_hasher(usize n, S s, CallSite loc = CallSite()) {
        return HashMap(Table::with_capacity(n, loc), static_cast<S&&>(s));
    }
    HashMap(HashMap&&) noexcept = default;
    HashMap& operator=(HashMap&&) noexcept = default;
    // Copies hash every key again (the copy keeps the hasher state).
    HashMap(const HashMap& o)
        requires ::std::is_copy_constructible_v<K> && ::std::is_copy_constructible_v<V>
        : table_(Table::with_capacity(o.len(), CallSite(LUMO_HERE))), hasher_(o.hasher_) {
        for (auto [k, v] : o) insert_unique(K(k), V(v));
    }
    HashMap& operator=(const HashMap& o)
        requires ::std::is_copy_constructible_v<K> && ::std::is_copy_constructible_v<V>
    {
        if (this != &o) *this = HashMap(o);
        return *this;
    }

    usize len() const { return table_.len(); }
    bool is_empty() const { return table_.len() == 0; }
    // capacity(): pairs the map holds before it grows.
    usize capacity() const { return table_.capacity(); }
    const S& hasher() const { return hasher_; }

    // insert(): stores the pair; the old value when the key was there (the key is kept then).
    Option<V> insert(K key, V value, CallSite loc = CallSite()) {
        u64 h = hash_of(key);
        usize slot = 0;
        isize i = table_.find_or_slot(h, [&key](const T& e) { return e.key == key; }, slot);
        if (i >= 0) {
            V& place = table_.at(static_cast<usize>(i))->value;
            Option<V> old(static_cast<V&&>(place));
            place = static_cast<V&&>(value);
            return old;
        }
        table_.insert_at(slot, h, ElemHash{&hasher_}, loc, T{static_cast<K&&>(key), static_cast<V&&>(value)});
        return None;
    }

    Option<const V&> get(const K& key) const LUMO_LIFETIMEBOUND { return get_impl(key); }
    template <class Q>
        requires detail::Lookup<Q, K>
    Option<const V&> get(const Q& key) const LUMO_LIFETIMEBOUND {
        return get_impl(key);
    }
    Option<V&> get_mut(const K& key) LUMO_LIFETIMEBOUND { return get_mut_impl(key); }
    template <class Q>
        requires detail::Lookup<Q, K>
    Option<V&> get_mut(const Q& key) LUMO_LIFETIMEBOUND {
        return get_mut_impl(key);
    }
    Option<::std::pair<const K&, const V&>> get_key_value(const K& key) const LUMO_LIFETIMEBOUND { return get_key_value_impl(key); }
    template <class Q>
        requires detail::Lookup<Q, K>
    Option<::std::pair<const K&, const V&>> get_key_value(const Q& key) const LUMO_LIFETIMEBOUND {
        return get_key_value_impl(key);
    }
    bool contains_key(const K& key) const { return contains_key_impl(key); }
    template <class Q>
        requires detail::Lookup<Q, K>
    bool contains_key(const Q& key) const {
        return contains_key_impl(key);
    }

    // remove(): takes the key's value out; None when the key is not there.
    Option<V> remove(const K& key) { return remove_impl(key); }
    template <class Q>
        requires detail::Lookup<Q, K>
    Option<V> remove(const Q& key) {
        return remove_impl(key);
    }
    Option<::std::pair<K, V>> remove_entry(const K& key) { return remove_entry_impl(key); }
    template <class Q>
        requires detail::Lookup<Q, K>
    Option<::std::pair<K, V>> remove_entry(const Q& key) {
        return remove_entry_impl(key);
    }

    // entry(): the key's place, to read, insert or change in one lookup.
    Entry<K, V, S> entry(K key, CallSite loc = CallSite()) LUMO_LIFETIMEBOUND;

    void clear() { table_.clear(); }
    // retain(): keeps the pairs for which f(key, value) is true, in one pass without rehashing.
    template <class F>
    void retain(F&& f) {
        typename Table::Iter it = table_.iter();
        for (isize i = it.next(); i >= 0; i = it.next()) {
            T* e = table_.at(static_cast<usize>(i));
            if (!f(static_cast<const K&>(e->key), e->value)) table_.erase(static_cast<usize>(i));
        }
    }
    // drain(): every pair out, leaving the map empty with its allocation.
    Drain<K, V> drain() LUMO_LIFETIMEBOUND { return Drain<K, V>(table_); }
    // extend(): inserts every (K, V) pair of a range (later pairs win).
    template <class R>
    void extend(R&& pairs, CallSite loc = CallSite()) {
        for (auto&& kv : pairs) (void)insert(K(static_cast<decltype(kv)&&>(kv).first), V(static_cast<decltype(kv)&&>(kv).second), loc);
    }

    // reserve(): room for `additional` more pairs without growing.
    void reserve(usize additional, CallSite loc = CallSite()) { table_.reserve(additional, ElemHash{&hasher_}, loc); }
    core::result::Result<void, TryReserveError> try_reserve(usize additional) {
        return table_.try_reserve(additional, ElemHash{&hasher_});
    }
    // shrink_to_fit(), shrink_to(): the smallest table that holds the pairs (and min_capacity).
    void shrink_to_fit(CallSite loc = CallSite()) { table_.shrink_to(0, ElemHash{&hasher_}, loc); }
    void shrink_to(usize min_capacity, CallSite loc = CallSite()) {
        table_.shrink_to(min_capacity, ElemHash{&hasher_}, loc);
    }

    Iter<K, V> iter() const LUMO_LIFETIMEBOUND { return Iter<K, V>(table_); }
    IterMut<K, V> iter_mut() LUMO_LIFETIMEBOUND { return IterMut<K, V>(table_); }
    Keys<K, V> keys() const LUMO_LIFETIMEBOUND { return Keys<K, V>(iter()); }
    Values<K, V> values() const LUMO_LIFETIMEBOUND { return Values<K, V>(iter()); }
    ValuesMut<K, V> values_mut() LUMO_LIFETIMEBOUND { return ValuesMut<K, V>(iter_mut()); }
    typename Iter<K, V>::iterator begin() const LUMO_LIFETIMEBOUND { return iter().begin(); }
    detail::End end() const { return {}; }

    // Equal maps hold the same keys with equal values, whatever their order or hashers.
    friend bool operator==(const HashMap& a, const HashMap& b)
        requires requires(const V& x) { x == x; }
    {
        if (a.len() != b.len()) return false;
        for (auto [k, v] : a) {
            auto other = b.get(k);
            if (other.is_none() || !(other.unwrap_unchecked() == v)) return false;
        }
        return true;
    }

private:
    template <class Q>
    Option<const V&> get_impl(const Q& key) const {
        isize i = find(key);
        if (i < 0) return None;
        return Option<const V&>(table_.at(static_cast<usize>(i))->value);
    }
    template <class Q>
    Option<V&> get_mut_impl(const Q& key) {
        isize i = find(key);
        if (i < 0) return None;
        return Option<V&>(table_.at(static_cast<usize>(i))->value);
    }
    template <class Q>
    Option<::std::pair<const K&, const V&>> get_key_value_impl(const Q& key) const {
        isize i = find(key);
        if (i < 0) return None;
        T* e = table_.at(static_cast<usize>(i));
        return Option<::std::pair<const K&, const V&>>(::std::pair<const K&, const V&>(e->key, e->value));
    }
    template <class Q>
    bool contains_key_impl(const Q& key) const {
        return find(key) >= 0;
    }
    template <class Q>
    Option<V> remove_impl(const Q& key) {
        isize i = find(key);
        if (i < 0) return None;
        T e = table_.take(static_cast<usize>(i));
        return Option<V>(static_cast<V&&>(e.value));
    }
    template <class Q>
    Option<::std::pair<K, V>> remove_entry_impl(const Q& key) {
        isize i = find(key);
        if (i < 0) return None;
        T e = table_.take(static_cast<usize>(i));
        return Option<::std::pair<K, V>>(::std::pair<K, V>(static_cast<K&&>(e.key), static_cast<V&&>(e.value)));
    }
    HashMap(Table t, S s) : table_(static_cast<Table&&>(t)), hasher_(static_cast<S&&>(s)) {}

    template <class Q>
    u64 hash_of(const Q& key) const {
        return core::hash::hash_one(hasher_, key);
    }
    template <class Q>
    isize find(const Q& key) const {
        return table_.find(hash_of(key), [&key](const T& e) { return e.key == key; });
    }
    void insert_unique(K&& key, V&& value) {
        table_.insert_new(hash_of(key), ElemHash{&hasher_}, CallSite(LUMO_HERE), T{static_cast<K&&>(key), static_cast<V&&>(value)});
    }

    Table table_;
    S hasher_;
};

// OccupiedEntry: a key that is in the map.
template <class K, class V, class S>
class LUMO_VIEW OccupiedEntry {
public:
    const K& key() const { return slot()->key; }
    const V& get() const { return slot()->value; }
    V& get_mut() { return slot()->value; }
    V& into_mut() && { return slot()->value; }
    // insert(): the old value; `value` takes its place.
    V insert(V value) {
        V old(static_cast<V&&>(slot()->value));
        slot()->value = static_cast<V&&>(value);
        return old;
    }
    V remove() && { return static_cast<V&&>(map_->table_.take(index_).value); }
    ::std::pair<K, V> remove_entry() && {
        auto e = map_->table_.take(index_);
        return ::std::pair<K, V>(static_cast<K&&>(e.key), static_cast<V&&>(e.value));
    }

private:
    friend class Entry<K, V, S>;
    friend class VacantEntry<K, V, S>;
    friend class HashMap<K, V, S>;
    OccupiedEntry(HashMap<K, V, S>* m, usize i) : map_(m), index_(i) {}
    detail::Slot<K, V>* slot() const { return map_->table_.at(index_); }
    HashMap<K, V, S>* map_;
    usize index_;
};

// VacantEntry: a key that is not in the map, with its hash.
template <class K, class V, class S>
class LUMO_VIEW VacantEntry {
public:
    VacantEntry(VacantEntry&&) = default;
    const K& key() const { return key_; }
    K into_key() && { return static_cast<K&&>(key_); }
    V& insert(V value, CallSite loc = CallSite()) && {
        return map_->table_.at(place(static_cast<V&&>(value), loc))->value;
    }
    OccupiedEntry<K, V, S> insert_entry(V value, CallSite loc = CallSite()) && {
        return OccupiedEntry<K, V, S>(map_, place(static_cast<V&&>(value), loc));
    }

private:
    friend class Entry<K, V, S>;
    friend class HashMap<K, V, S>;
    VacantEntry(HashMap<K, V, S>* m, u64 h, K&& k) : map_(m), hash_(h), key_(static_cast<K&&>(k)) {}
    usize place(V&& value, CallSite loc) {
        return map_->table_.insert_new(hash_, typename HashMap<K, V, S>::ElemHash{&map_->hasher_}, loc,
                                       detail::Slot<K, V>{static_cast<K&&>(key_), static_cast<V&&>(value)});
    }
    HashMap<K, V, S>* map_;
    u64 hash_;
    K key_;
};

template <class K, class V, class S>
class LUMO_VIEW Entry {
public:
    Entry(Entry&& o) noexcept : occupied_(o.occupied_) {
        if (occupied_) ::new (static_cast<void*>(&occ_)) OccupiedEntry<K, V, S>(o.occ_);
        else ::new (static_cast<void*>(&vac_)) VacantEntry<K, V, S>(static_cast<VacantEntry<K, V, S>&&>(o.vac_));
    }
    Entry(const Entry&) = delete;
    Entry& operator=(const Entry&) = delete;
    ~Entry() {
        if (!occupied_) vac_.~VacantEntry();
    }
    bool is_occupied() const { return occupied_; }
    bool is_vacant() const { return !occupied_; }
    const K& key() const { return occupied_ ? occ_.key() : vac_.key(); }

    V& or_insert(V default_, CallSite loc = CallSite()) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V, S>&&>(occ_).into_mut();
        return static_cast<VacantEntry<K, V, S>&&>(vac_).insert(static_cast<V&&>(default_), loc);
    }
    template <class F>
    V& or_insert_with(F&& f, CallSite loc = CallSite()) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V, S>&&>(occ_).into_mut();
        return static_cast<VacantEntry<K, V, S>&&>(vac_).insert(f(), loc);
    }
    template <class F>
    V& or_insert_with_key(F&& f, CallSite loc = CallSite()) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V, S>&&>(occ_).into_mut();
        V v = f(static_cast<const K&>(vac_.key_));
        return static_cast<VacantEntry<K, V, S>&&>(vac_).insert(static_cast<V&&>(v), loc);
    }
    V& or_default(CallSite loc = CallSite()) && {
        if (occupied_) return static_cast<OccupiedEntry<K, V, S>&&>(occ_).into_mut();
        return static_cast<VacantEntry<K, V, S>&&>(vac_).insert(V(), loc);
    }
    // and_modify(): calls f(value) when occupied; the entry passes on.
    template <class F>
    Entry and_modify(F&& f) && {
        if (occupied_) f(occ_.get_mut());
        return static_cast<Entry&&>(*this);
    }
    Option<OccupiedEntry<K, V, S>> into_occupied() && {
        if (!occupied_) return None;
        return Option<OccupiedEntry<K, V, S>>(occ_);
    }
    Option<VacantEntry<K, V, S>> into_vacant() && {
        if (occupied_) return None;
        return Option<VacantEntry<K, V, S>>(static_cast<VacantEntry<K, V, S>&&>(vac_));
    }

private:
    friend class HashMap<K, V, S>;
    explicit Entry(OccupiedEntry<K, V, S> o) : occupied_(true) { ::new (static_cast<void*>(&occ_)) OccupiedEntry<K, V, S>(o); }
    explicit Entry(VacantEntry<K, V, S>&& v) : occupied_(false) {
        ::new (static_cast<void*>(&vac_)) VacantEntry<K, V, S>(static_cast<VacantEntry<K, V, S>&&>(v));
    }
    bool occupied_;
    union {
        OccupiedEntry<K, V, S> occ_;
        VacantEntry<K, V, S> vac_;
    };
};

template <class K, class V, class S>
Entry<K, V, S> HashMap<K, V, S>::entry(K key, CallSite loc) {
    u64 h = hash_of(key);
    isize i = table_.find(h, [&key](const T& e) { return e.key == key; });
    if (i >= 0) return Entry<K, V, S>(OccupiedEntry<K, V, S>(this, static_cast<usize>(i)));
    // Room first, so that the vacant entry's insertion cannot move other pairs.
    reserve(1, loc);
    return Entry<K, V, S>(VacantEntry<K, V, S>(this, h, static_cast<K&&>(key)));
}

}  // namespace lumo::std::collections::hash::map

namespace lumo::inline LUMO_ABI::std::collections {
using hash::map::HashMap;
}  // namespace lumo::std::collections

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <class K, class V>
struct TriviallyRelocatable<::lumo::std::collections::hash::map::detail::Slot<K, V>>
    : ::std::bool_constant<TriviallyRelocatable<K>::value && TriviallyRelocatable<V>::value> {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// A map is the map form: {k: v, k: v}.
template <class K, class V, class S>
    requires HasDebug<K> && HasDebug<V>
struct Debug<::lumo::std::collections::HashMap<K, V, S>> {
    static Result fmt(const ::lumo::std::collections::HashMap<K, V, S>& m, Formatter& f) {
        DebugMap d = f.debug_map();
        for (auto [k, v] : m) d.entry(DebugRef(k), DebugRef(v));
        return d.finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
