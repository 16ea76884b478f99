// HashSet<T, S>: an unordered set in the same table as HashMap, with the set operations (each a
// lazy walk over borrowed elements) and the subset tests.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/std/collections/hash/map.hpp>

namespace lumo::inline LUMO_ABI::std::collections::hash::set {

using ::lumo::alloc::collections::TryReserveError;
using core::option::None;
using core::option::Option;
using core::panic::CallSite;
using map::BorrowedAs;

// Declared ahead of its definition because SetOp names it. SetOp's member bodies call iter() and
// contains(), which is possible because templates are instantiated only at use, when the class is
// complete.
template <class T, class S>
class HashSet;

namespace detail {
// An empty end marker. The iterators below know from their own state when they are finished, so
// comparing against it needs no end position.
struct End {};
template <class Q, class T>
concept Lookup = map::detail::Lookup<Q, T>;
}  // namespace detail

// Iter: the elements as const T&. It borrows the set, which must not change meanwhile.
template <class T>
class LUMO_VIEW Iter {
    using Table = raw::RawTable<T>;

public:
    using Item = const T&;
    Iter() = default;
    // Keeps a pointer to the table object inside the set, not to its buckets. Moving or destroying
    // the set therefore invalidates the walk just as changing it does.
    explicit Iter(const Table& t) : table_(&t), it_(t.iter()) {}
    Option<const T&> next() {
        // A default-constructed Iter has no table. Mapping that to -1 makes it behave like an
        // exhausted walk instead of dereferencing null.
        isize i = table_ == nullptr ? -1 : it_.next();
        if (i < 0) return None;
        return Option<const T&>(*table_->at(static_cast<usize>(i)));
    }
    usize len() const { return table_ == nullptr ? 0 : it_.len(); }
    class iterator {
    public:
        const T& operator*() const { return *it_.table_->at(static_cast<usize>(cur_)); }
        iterator& operator++() {
            cur_ = it_.table_ == nullptr ? -1 : it_.it_.next();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_ >= 0; }
        bool operator==(detail::End) const { return cur_ < 0; }

    private:
        friend class Iter;
        // Steps once on construction so that cur_ already names the first element. For an empty
        // set the step gives -1 and the iterator compares equal to end() at once.
        explicit iterator(const Iter& it) : it_(it) { ++*this; }
        // A copy, not a reference: HashSet::begin() calls begin() on a temporary Iter, which is
        // gone by the time the loop body runs.
        Iter it_;
        isize cur_ = -1;
    };
    // The iterator starts where this Iter currently stands, so elements already taken with next()
    // are not seen again. Advancing it leaves this Iter where it was.
    iterator begin() const { return iterator(*this); }
    detail::End end() const { return {}; }

private:
    const Table* table_ = nullptr;
    typename Table::Iter it_;
};

// SetOp: the elements of `first` kept by the first phase's test against `second`, then, for a
// union or symmetric difference, the elements of `second` not in `first`.
template <class T, class S>
class LUMO_VIEW SetOp {
public:
    enum class Kind : u8 { Intersection, Difference, Union, SymmetricDifference };
    SetOp(const HashSet<T, S>& first, const HashSet<T, S>& second, Kind kind)
        : first_(&first), second_(&second), it_(first.iter()), kind_(kind) {}

    // Runs one loop over at most two phases. With first {1, 2} and second {2, 3}, a union yields 1
    // and 2, then passes over 2 and yields 3; a symmetric difference yields 1, then 3; a
    // difference yields 1; an intersection yields 2. The order within a phase is the table's. No
    // set of seen elements is kept, as duplicates are ruled out by lookups in the other set.
    Option<const T&> next() {
        for (;;) {
            auto x = it_.next();
            if (x.is_none()) {
                // Intersection and difference take elements from the first set alone, so they end
                // here. The other two kinds restart the walk on the second set, and second_phase_
                // keeps that from happening twice.
                if (second_phase_ || kind_ == Kind::Intersection || kind_ == Kind::Difference) return None;
                second_phase_ = true;
                it_ = second_->iter();
                continue;
            }
            const T& v = x.unwrap_unchecked();
            if (second_phase_) {
                // Elements shared by both sets were already dealt with in the first phase: yielded
                // for a union, rejected for a symmetric difference.
                if (!first_->contains(v)) return x;
                continue;
            }
            bool in_other = second_->contains(v);
            // The comparison keeps shared elements for an intersection and unshared ones for a
            // difference or symmetric difference. A union keeps both, hence the extra test.
            if ((kind_ == Kind::Intersection) == in_other || kind_ == Kind::Union) return x;
        }
    }
    class iterator {
    public:
        const T& operator*() const { return cur_.unwrap_unchecked(); }
        iterator& operator++() {
            cur_ = op_.next();
            return *this;
        }
        bool operator!=(detail::End) const { return cur_.is_some(); }
        bool operator==(detail::End) const { return cur_.is_none(); }

    private:
        friend class SetOp;
        // Members are initialised in declaration order, so op_ must stay declared before cur_: the
        // first element is fetched from the copied op_.
        explicit iterator(const SetOp& op) : op_(op), cur_(op_.next()) {}
        SetOp op_;
        Option<const T&> cur_;
    };
    iterator begin() const { return iterator(*this); }
    detail::End end() const { return {}; }

private:
    // Both sets are borrowed for the whole walk, since each phase looks elements up in the set it
    // is not walking. Neither may be changed, moved or destroyed meanwhile.
    const HashSet<T, S>* first_;
    const HashSet<T, S>* second_;
    Iter<T> it_;
    Kind kind_;
    bool second_phase_ = false;
};

// Drain: every element out as T; the set is empty once the drain is destroyed.
template <class T>
class Drain {
    using Table = raw::RawTable<T>;

public:
    explicit Drain(Table& t) : table_(&t), it_(t.iter()) {}
    Drain(const Drain&) = delete;
    Drain& operator=(const Drain&) = delete;
    // Clearing the source's pointer leaves one owner of the remaining elements. Otherwise both
    // destructors would walk and destroy the same ones.
    Drain(Drain&& o) noexcept : table_(o.table_), it_(o.it_) { o.table_ = nullptr; }
    ~Drain() {
        if (table_ == nullptr) return;
        // Takes out and destroys whatever the caller did not consume. Only then may the control
        // bytes be reset, because clear_no_drop() runs no element destructors.
        while (next().is_some()) {
        }
        table_->inner().clear_no_drop();
    }
    // Moves the element out and destroys its slot, but leaves the control byte marked full. Until
    // the destructor resets the table, the set still counts elements that no longer exist, so it
    // must not be used while a drain is active.
    Option<T> next() {
        if (table_ == nullptr) return None;
        isize i = it_.next();
        if (i < 0) return None;
        T* e = table_->at(static_cast<usize>(i));
        Option<T> out(static_cast<T&&>(*e));
        e->~T();
        return out;
    }
    usize len() const { return table_ == nullptr ? 0 : it_.len(); }

private:
    Table* table_;
    typename Table::Iter it_;
};

// Pairs a table of elements with the hasher that places them. Operations on a value hash it with
// hasher_, then let the table compare candidates with ==. Equal values must hash alike, and an
// element's hash must not change while it is stored, or lookups will miss it.
template <class T, class S = ::lumo::std::hash::RandomState>
class LUMO_OWNER HashSet {
    // With T = U&, the static_cast<T&&> moves below would collapse to lvalue casts; with a const
    // T, replace() could not assign to the stored element.
    static_assert(!::std::is_reference_v<T> && !::std::is_const_v<T>, "HashSet holds plain element types");
    using Table = raw::RawTable<T>;
    // Lets the table rehash elements when it moves them to a new allocation. It points at this
    // set's hasher_, so it is built afresh for each call and not stored, as a stored one would
    // dangle after the set is moved.
    struct ElemHash {
        const S* s;
        u64 operator()(const T& e) const { return core::hash::hash_one(*s, e); }
    };

public:
    using value_type = T;
    using Op = SetOp<T, S>;

    HashSet() : hasher_() {}
    static HashSet new_() { return HashSet(); }
    static HashSet with_capacity(usize n, CallSite loc = CallSite()) { return with_capacity_and_hasher(n, S(), loc); }
    static HashSet with_hasher(S s) { return HashSet(Table(), static_cast<S&&>(s)); }
    static HashSet with_capacity_and_hasher(usize n, S s, CallSite loc = CallSite()) {
        return HashSet(Table::with_capacity(n, loc), static_cast<S&&>(s));
    }
    HashSet(HashSet&&) noexcept = default;
    HashSet& operator=(HashSet&&) noexcept = default;
    // Sizes the table for all elements up front. The elements of a set are already distinct, so
    // they go in through insert_new() without a search for an equal one. The hasher is copied
    // before the body runs, because hash_of() uses it.
    HashSet(const HashSet& o)
        requires ::std::is_copy_constructible_v<T>
        : table_(Table::with_capacity(o.len(), CallSite(LUMO_HERE))), hasher_(o.hasher_) {
        for (const T& x : o) table_.insert_new(hash_of(x), ElemHash{&hasher_}, CallSite(LUMO_HERE), T(x));
    }
    HashSet& operator=(const HashSet& o)
        requires ::std::is_copy_constructible_v<T>
    {
        if (this != &o) *this = HashSet(o);
        return *this;
    }

    usize len() const { return table_.len(); }
    bool is_empty() const { return table_.len() == 0; }
    usize capacity() const { return table_.capacity(); }
    const S& hasher() const { return hasher_; }

    // insert(): true when the value was not there (otherwise the set keeps its element).
    bool insert(T value, CallSite loc = CallSite()) {
        u64 h = hash_of(value);
        usize slot = 0;
        // One probe does both jobs: it finds an equal element or reports in slot where the value
        // can go, which insert_at() then uses without a second search. The hash is computed before
        // value is moved from.
        if (table_.find_or_slot(h, [&value](const T& e) { return e == value; }, slot) >= 0) return false;
        table_.insert_at(slot, h, ElemHash{&hasher_}, loc, static_cast<T&&>(value));
        return true;
    }
    // replace(): stores the value, returning the equal element it replaced.
    Option<T> replace(T value, CallSite loc = CallSite()) {
        u64 h = hash_of(value);
        isize i = table_.find(h, [&value](const T& e) { return e == value; });
        if (i >= 0) {
            T* slot = table_.at(static_cast<usize>(i));
            // The new value can take over the same slot because equal values hash alike, so the
            // control byte stays right and the element count does not change.
            Option<T> old(static_cast<T&&>(*slot));
            *slot = static_cast<T&&>(value);
            return old;
        }
        table_.insert_new(h, ElemHash{&hasher_}, loc, static_cast<T&&>(value));
        return None;
    }

    bool contains(const T& v) const { return find(v) >= 0; }
    template <class Q>
        requires detail::Lookup<Q, T>
    bool contains(const Q& v) const {
        return find(v) >= 0;
    }
    // The reference points into the table's buckets, so it lasts only until the element is removed
    // or a growth or shrink moves the elements.
    Option<const T&> get(const T& v) const LUMO_LIFETIMEBOUND { return get_impl(v); }
    template <class Q>
        requires detail::Lookup<Q, T>
    Option<const T&> get(const Q& v) const LUMO_LIFETIMEBOUND {
        return get_impl(v);
    }
    bool remove(const T& v) { return take_impl(v).is_some(); }
    template <class Q>
        requires detail::Lookup<Q, T>
    bool remove(const Q& v) {
        return take_impl(v).is_some();
    }
    Option<T> take(const T& v) { return take_impl(v); }
    template <class Q>
        requires detail::Lookup<Q, T>
    Option<T> take(const Q& v) {
        return take_impl(v);
    }

    void clear() { table_.clear(); }
    template <class F>
    void retain(F&& f) {
        typename Table::Iter it = table_.iter();
        for (isize i = it.next(); i >= 0; i = it.next()) {
            // Erasing during the walk works because removal never rehashes: the elements still to
            // be visited stay in their slots. The predicate sees a const element, so it cannot
            // change the hash by which the element was placed.
            if (!f(static_cast<const T&>(*table_.at(static_cast<usize>(i))))) table_.erase(static_cast<usize>(i));
        }
    }
    Drain<T> drain() LUMO_LIFETIMEBOUND { return Drain<T>(table_); }
    template <class R>
    void extend(R&& values, CallSite loc = CallSite()) {
        // Casting to decltype(v)&& moves elements that the range yields as rvalues and copies
        // those it yields as lvalues, even when the container itself was passed as an rvalue.
        // Values already present are dropped.
        for (auto&& v : values) (void)insert(T(static_cast<decltype(v)&&>(v)), loc);
    }
    void reserve(usize additional, CallSite loc = CallSite()) { table_.reserve(additional, ElemHash{&hasher_}, loc); }
    core::result::Result<void, TryReserveError> try_reserve(usize additional) {
        return table_.try_reserve(additional, ElemHash{&hasher_});
    }
    void shrink_to_fit(CallSite loc = CallSite()) { table_.shrink_to(0, ElemHash{&hasher_}, loc); }
    void shrink_to(usize min_capacity, CallSite loc = CallSite()) {
        table_.shrink_to(min_capacity, ElemHash{&hasher_}, loc);
    }

    Iter<T> iter() const LUMO_LIFETIMEBOUND { return Iter<T>(table_); }
    typename Iter<T>::iterator begin() const LUMO_LIFETIMEBOUND { return iter().begin(); }
    detail::End end() const { return {}; }

    // The set operations walk both sets lazily; each element is yielded once.
    Op union_(const HashSet& o) const LUMO_LIFETIMEBOUND { return Op(*this, o, Op::Kind::Union); }
    // The references yielded come from the set that is walked: this one when the sizes are equal,
    // otherwise the smaller. That matters when equal elements can still be told apart.
    Op intersection(const HashSet& o) const LUMO_LIFETIMEBOUND {
        // Walk the smaller set, look up in the larger.
        return len() <= o.len() ? Op(*this, o, Op::Kind::Intersection) : Op(o, *this, Op::Kind::Intersection);
    }
    Op difference(const HashSet& o) const LUMO_LIFETIMEBOUND { return Op(*this, o, Op::Kind::Difference); }
    Op symmetric_difference(const HashSet& o) const LUMO_LIFETIMEBOUND {
        return Op(*this, o, Op::Kind::SymmetricDifference);
    }
    bool is_subset(const HashSet& o) const {
        // Elements are distinct, so a larger set cannot fit in a smaller one; this avoids any
        // hashing. An empty set passes both tests and is a subset of every set.
        if (len() > o.len()) return false;
        for (const T& x : *this) {
            if (!o.contains(x)) return false;
        }
        return true;
    }
    bool is_superset(const HashSet& o) const { return o.is_subset(*this); }
    bool is_disjoint(const HashSet& o) const {
        const HashSet& small = len() <= o.len() ? *this : o;
        const HashSet& large = len() <= o.len() ? o : *this;
        for (const T& x : small) {
            if (large.contains(x)) return false;
        }
        return true;
    }
    // With equal lengths and distinct elements, one subset test is enough: if every element of a
    // is in b, b has no room for another.
    friend bool operator==(const HashSet& a, const HashSet& b) { return a.len() == b.len() && a.is_subset(b); }

private:
    HashSet(Table t, S s) : table_(static_cast<Table&&>(t)), hasher_(static_cast<S&&>(s)) {}
    // A borrowed lookup type must hash exactly as the equal T does, since this hash alone decides
    // where find() probes.
    template <class Q>
    u64 hash_of(const Q& v) const {
        return core::hash::hash_one(hasher_, v);
    }
    template <class Q>
    isize find(const Q& v) const {
        return table_.find(hash_of(v), [&v](const T& e) { return e == v; });
    }
    template <class Q>
    Option<const T&> get_impl(const Q& v) const {
        isize i = find(v);
        if (i < 0) return None;
        return Option<const T&>(*table_.at(static_cast<usize>(i)));
    }
    template <class Q>
    Option<T> take_impl(const Q& v) {
        isize i = find(v);
        if (i < 0) return None;
        return Option<T>(table_.take(static_cast<usize>(i)));
    }

    Table table_;
    S hasher_;
};

}  // namespace lumo::std::collections::hash::set

namespace lumo::inline LUMO_ABI::std::collections {
using hash::set::HashSet;
}  // namespace lumo::std::collections

namespace lumo::inline LUMO_ABI::core::fmt {
// A set is the set form: {a, b}.
template <class T, class S>
    requires HasDebug<T>
struct Debug<::lumo::std::collections::HashSet<T, S>> {
    static Result fmt(const ::lumo::std::collections::HashSet<T, S>& s, Formatter& f) {
        DebugSet d = f.debug_set();
        for (const T& x : s) d.entry(DebugRef(x));
        return d.finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
