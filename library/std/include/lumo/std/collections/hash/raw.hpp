// The open-addressing table under HashMap and HashSet, over its element layout only.
//
// Memory: [bucket n-1] ... [bucket 1] [bucket 0] [control bytes 0 .. n-1] [GROUP more]; bucket i
// ends where control byte 0 begins, minus i elements. A control byte is EMPTY, DELETED (a
// tombstone: probing goes on past it) or the top 7 bits of the element's hash. Lookups compare
// 16 control bytes at once (SSE2) and look at elements only where the 7 bits match. The last
// GROUP control bytes mirror the first ones, so a group read near the end wraps around.
//
// Growth doubles the buckets at a 7/8 load (tables under 8 buckets keep one bucket free).
// Removal never rehashes: it leaves EMPTY where no probe can have passed the slot, else DELETED.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/collections/try_reserve_error.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>

#include <emmintrin.h>

namespace lumo::inline LUMO_ABI::std::collections::hash::raw {

using ::lumo::alloc::collections::TryReserveError;
using ::lumo::alloc::raw_vec::Relocate;
using ::lumo::core::alloc::Layout;
using ::lumo::core::panic::CallSite;

inline constexpr u8 EMPTY = 0xFF;
inline constexpr u8 DELETED = 0x80;
inline constexpr usize GROUP = 16;

// The control bytes of every table without buckets: all EMPTY, so lookups end at once.
alignas(16) LUMO_API extern const u8 EMPTY_CTRL[GROUP];

// h2(): the control byte of a hash (its top 7 bits).
inline u8 h2(u64 hash) { return static_cast<u8>(hash >> 57); }

// A group of 16 control bytes; the masks have bit i set for byte i.
class Group {
public:
    static Group load(const u8* p) { return Group(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))); }
    u32 match_byte(u8 b) const {
        return static_cast<u32>(_mm_movemask_epi8(_mm_cmpeq_epi8(v_, _mm_set1_epi8(static_cast<char>(b)))));
    }
    u32 match_empty() const { return match_byte(EMPTY); }
    // EMPTY and DELETED are the bytes with the top bit set.
    u32 match_empty_or_deleted() const { return static_cast<u32>(_mm_movemask_epi8(v_)); }
    u32 match_full() const { return match_empty_or_deleted() ^ 0xFFFF; }

private:
    explicit Group(__m128i v) : v_(v) {}
    __m128i v_;
};

// The hash of an element, for moving elements into a new allocation. It must not panic: a
// panic while elements are between two tables ends the process.
using HashFn = u64 (*)(const void* ctx, const u8* elem);

struct TableAccess;

class RawTableInner {
public:
    constexpr RawTableInner() = default;

    usize len() const { return items_; }
    usize buckets() const { return bucket_mask_ + 1; }
    usize bucket_mask() const { return bucket_mask_; }
    usize growth_left() const { return growth_left_; }
    bool has_allocation() const { return ctrl_ != EMPTY_CTRL; }
    const u8* ctrl() const { return ctrl_; }
    u8* ctrl_mut() { return ctrl_; }
    // capacity(): elements the table holds before it must grow.
    usize capacity() const { return items_ + growth_left_; }

    u8* bucket(usize i, usize size) const { return ctrl_ - (i + 1) * size; }
    bool is_full(usize i) const { return (ctrl_[i] & 0x80) == 0; }

    void set_ctrl(usize i, u8 c) {
        ctrl_[i] = c;
        ctrl_[((i - GROUP) & bucket_mask_) + GROUP] = c;
    }

    // find_insert_slot(): the first EMPTY or DELETED slot of the hash's probe sequence.
    usize find_insert_slot(u64 hash) const {
        usize pos = static_cast<usize>(hash) & bucket_mask_;
        usize stride = 0;
        for (;;) {
            u32 m = Group::load(ctrl_ + pos).match_empty_or_deleted();
            if (m != 0) {
                usize i = (pos + static_cast<usize>(__builtin_ctz(m))) & bucket_mask_;
                // In tables smaller than a group the bytes past the end read as EMPTY but
                // stand for full buckets at the start; take the first free one there.
                if (is_full(i)) i = static_cast<usize>(__builtin_ctz(Group::load(ctrl_).match_empty_or_deleted()));
                return i;
            }
            stride += GROUP;
            pos = (pos + stride) & bucket_mask_;
        }
    }
    // record_insert(): slot `i` (from find_insert_slot) now holds an element of this hash.
    void record_insert(usize i, u64 hash) {
        growth_left_ -= static_cast<usize>(ctrl_[i] == EMPTY);
        set_ctrl(i, h2(hash));
        ++items_;
    }
    // erase(): slot `i` no longer holds an element (the caller has moved or dropped it).
    void erase(usize i) {
        usize before = (i - GROUP) & bucket_mask_;
        u32 empty_before = Group::load(ctrl_ + before).match_empty();
        u32 empty_after = Group::load(ctrl_ + i).match_empty();
        usize lead = empty_before == 0 ? GROUP : static_cast<usize>(__builtin_clz(empty_before) - 16);
        usize trail = empty_after == 0 ? GROUP : static_cast<usize>(__builtin_ctz(empty_after));
        // A probe may have passed this slot only if a whole group around it had no EMPTY.
        u8 c = DELETED;
        if (lead + trail < GROUP) {
            c = EMPTY;
            ++growth_left_;
        }
        set_ctrl(i, c);
        --items_;
    }

    // reserve(): room for `additional` more elements without growing; moves every element into
    // a new allocation when there is not (relocate null: by copying bytes).
    void reserve(usize additional, Layout elem, HashFn hash, const void* ctx, Relocate relocate, CallSite loc) {
        if (additional > growth_left_) reserve_rehash(additional, elem, hash, ctx, relocate, loc);
    }
    // The forms that panic (capacity overflow, allocation failure) do so before anything moves,
    // so the panic may unwind; the moving itself (resize) must not.
    LUMO_API void reserve_rehash(usize additional, Layout elem, HashFn hash, const void* ctx, Relocate relocate,
                                 CallSite loc);
    LUMO_API core::result::Result<void, TryReserveError> try_reserve_rehash(usize additional, Layout elem, HashFn hash,
                                                                          const void* ctx, Relocate relocate) noexcept;
    // shrink_to(): the smallest table for max(len, min_capacity) elements; never grows.
    LUMO_API void shrink_to(usize min_capacity, Layout elem, HashFn hash, const void* ctx, Relocate relocate,
                            CallSite loc);
    // with_capacity(): an empty table with room for `capacity` elements.
    LUMO_API static RawTableInner with_capacity(usize capacity, Layout elem, CallSite loc);
    // clear_no_drop(): every slot EMPTY (the caller has dropped the elements).
    LUMO_API void clear_no_drop() noexcept;
    // free_buckets(): releases the allocation (the elements are gone); the table is then
    // unusable until reassigned.
    LUMO_API void free_buckets(Layout elem) noexcept;

    // Full slots from `start` (a multiple of GROUP, below buckets_for_walk()); one group each.
    u32 full_mask_at(usize start) const { return Group::load(ctrl_ + start).match_full(); }
    // The control bytes that a walk over the groups covers (none without an allocation).
    usize buckets_for_walk() const { return has_allocation() ? buckets() : 0; }

private:
    friend struct TableAccess;
    core::result::Result<void, TryReserveError> resize(usize capacity, Layout elem, HashFn hash, const void* ctx,
                                                              Relocate relocate) noexcept;

    u8* ctrl_ = const_cast<u8*>(EMPTY_CTRL);
    usize bucket_mask_ = 0;
    usize growth_left_ = 0;
    usize items_ = 0;
};

}  // namespace lumo::std::collections::hash::raw
