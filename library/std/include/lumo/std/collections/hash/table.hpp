// RawTable<T>: the table of elements of one type over RawTableInner, with lookups, insertion,
// removal, dropping and iteration. HashMap and HashSet say what the key of an element is and
// how keys hash.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/detail/construct.hpp>
#include <lumo/std/collections/hash/raw.hpp>

#include <new>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::collections::hash::raw {

template <class T>
class RawTable {
public:
    static constexpr Layout ELEM = Layout::new_<T>();
    static constexpr Relocate RELOCATE = ::lumo::alloc::raw_vec::RELOCATE<T>;

    RawTable() = default;
    explicit RawTable(RawTableInner t) : t_(t) {}
    RawTable(const RawTable&) = delete;
    RawTable& operator=(const RawTable&) = delete;
    RawTable(RawTable&& o) noexcept : t_(o.t_) { o.t_ = RawTableInner(); }
    RawTable& operator=(RawTable&& o) noexcept {
        if (this != &o) {
            RawTable old(static_cast<RawTable&&>(*this));
            t_ = o.t_;
            o.t_ = RawTableInner();
        }
        return *this;
    }
    ~RawTable() {
        drop_elements();
        t_.free_buckets(ELEM);
    }

    static RawTable with_capacity(usize n, CallSite loc) { return RawTable(RawTableInner::with_capacity(n, ELEM, loc)); }

    usize len() const { return t_.len(); }
    usize capacity() const { return t_.capacity(); }
    RawTableInner& inner() { return t_; }
    const RawTableInner& inner() const { return t_; }

    T* at(usize i) const { return reinterpret_cast<T*>(t_.bucket(i, sizeof(T))); }

    // find(): the slot of the element for which eq(element) holds, or -1.
    template <class Eq>
    isize find(u64 hash, Eq&& eq) const {
        u8 tag = h2(hash);
        usize mask = t_.bucket_mask();
        const u8* ctrl = t_.ctrl();
        usize pos = static_cast<usize>(hash) & mask;
        usize stride = 0;
        for (;;) {
            Group g = Group::load(ctrl + pos);
            for (u32 m = g.match_byte(tag); m != 0; m &= m - 1) {
                usize i = (pos + static_cast<usize>(__builtin_ctz(m))) & mask;
                if (eq(*at(i))) return static_cast<isize>(i);
            }
            if (g.match_empty() != 0) return -1;
            stride += GROUP;
            pos = (pos + stride) & mask;
        }
    }

    // find_or_slot(): as find(), and when the element is absent, `slot` is where it would go
    // (the first EMPTY or DELETED slot of the probe sequence), from the same probe.
    template <class Eq>
    isize find_or_slot(u64 hash, Eq&& eq, usize& slot) const {
        u8 tag = h2(hash);
        usize mask = t_.bucket_mask();
        const u8* ctrl = t_.ctrl();
        usize pos = static_cast<usize>(hash) & mask;
        usize stride = 0;
        bool have_slot = false;
        for (;;) {
            Group g = Group::load(ctrl + pos);
            for (u32 m = g.match_byte(tag); m != 0; m &= m - 1) {
                usize i = (pos + static_cast<usize>(__builtin_ctz(m))) & mask;
                if (eq(*at(i))) return static_cast<isize>(i);
            }
            if (!have_slot) {
                u32 free = g.match_empty_or_deleted();
                if (free != 0) {
                    slot = (pos + static_cast<usize>(__builtin_ctz(free))) & mask;
                    have_slot = true;
                }
            }
            if (g.match_empty() != 0) break;
            stride += GROUP;
            pos = (pos + stride) & mask;
        }
        // Tables smaller than a group: see RawTableInner::find_insert_slot().
        if (t_.is_full(slot)) slot = static_cast<usize>(__builtin_ctz(Group::load(ctrl).match_empty_or_deleted()));
        return -1;
    }
    // insert_at(): stores an element whose key is absent at `slot` from find_or_slot(), unless
    // the table must grow first; returns the slot used.
    template <class H, class... Args>
    usize insert_at(usize slot, u64 hash, const H& hasher, CallSite loc, Args&&... args) {
        if (t_.growth_left() == 0 && t_.ctrl()[slot] == EMPTY) {
            reserve(1, hasher, loc);
            slot = t_.find_insert_slot(hash);
        }
        ::new (static_cast<void*>(at(slot))) T(static_cast<Args&&>(args)...);
        t_.record_insert(slot, hash);
        return slot;
    }

    // reserve(): room for `additional` more; `hasher(const T&)` gives each element's hash.
    template <class H>
    void reserve(usize additional, const H& hasher, CallSite loc) {
        if (additional > t_.growth_left()) t_.reserve_rehash(additional, ELEM, &hash_of<H>, &hasher, RELOCATE, loc);
    }
    template <class H>
    core::result::Result<void, TryReserveError> try_reserve(usize additional, const H& hasher) {
        if (additional <= t_.growth_left()) return core::result::Ok();
        return t_.try_reserve_rehash(additional, ELEM, &hash_of<H>, &hasher, RELOCATE);
    }
    template <class H>
    void shrink_to(usize min_capacity, const H& hasher, CallSite loc) {
        t_.shrink_to(min_capacity, ELEM, &hash_of<H>, &hasher, RELOCATE, loc);
    }

    // insert_new(): stores an element whose key is not in the table; returns its slot.
    template <class H, class... Args>
    usize insert_new(u64 hash, const H& hasher, CallSite loc, Args&&... args) {
        usize i = t_.find_insert_slot(hash);
        if (t_.growth_left() == 0 && t_.ctrl()[i] == EMPTY) {
            reserve(1, hasher, loc);
            i = t_.find_insert_slot(hash);
        }
        // Construct first: a constructor that panics leaves the table as it was.
        ::new (static_cast<void*>(at(i))) T(static_cast<Args&&>(args)...);
        t_.record_insert(i, hash);
        return i;
    }

    // take(): moves the element out of slot i and frees the slot.
    T take(usize i) {
        T* p = at(i);
        t_.erase(i);
        T out(static_cast<T&&>(*p));
        p->~T();
        return out;
    }
    // erase(): drops the element of slot i and frees the slot.
    void erase(usize i) {
        T* p = at(i);
        t_.erase(i);
        p->~T();
    }

    void clear() {
        drop_elements();
        t_.clear_no_drop();
    }

    // Walks the full slots; the table must not change meanwhile except through erase() of the
    // slot just seen.
    class Iter {
    public:
        Iter() = default;
        explicit Iter(const RawTableInner& t) : t_(&t), end_(t.buckets_for_walk()), left_(t.len()) {
            if (end_ != 0) mask_ = t.full_mask_at(0);
        }
        // next(): the next full slot, or -1.
        isize next() {
            if (left_ == 0) return -1;
            while (mask_ == 0) {
                start_ += GROUP;
                mask_ = t_->full_mask_at(start_);
            }
            usize i = start_ + static_cast<usize>(__builtin_ctz(mask_));
            mask_ &= mask_ - 1;
            --left_;
            return static_cast<isize>(i);
        }
        usize len() const { return left_; }

    private:
        const RawTableInner* t_ = nullptr;
        usize start_ = 0;
        usize end_ = 0;
        u32 mask_ = 0;
        usize left_ = 0;
    };
    Iter iter() const { return Iter(t_); }

private:
    template <class H>
    static u64 hash_of(const void* ctx, const u8* elem) {
        return (*static_cast<const H*>(ctx))(*reinterpret_cast<const T*>(elem));
    }
    void drop_elements() {
        if constexpr (!::std::is_trivially_destructible_v<T>) {
            Iter it(t_);
            for (isize i = it.next(); i >= 0; i = it.next()) at(static_cast<usize>(i))->~T();
        }
    }

    RawTableInner t_;
};

}  // namespace lumo::std::collections::hash::raw
