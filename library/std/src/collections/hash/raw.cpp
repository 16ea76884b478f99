// Allocation, growth and shrinking of the hash table, over its element layout.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/std/collections/hash/raw.hpp>

namespace lumo::inline LUMO_ABI::std::collections::hash::raw {

using core::result::Err;
using core::result::Ok;
using core::result::Result;

// Manages the single memory block behind a hash table: elements first, control bytes after them. A
// requested capacity is turned into a power-of-two bucket count, then into a layout, then into a
// block whose control bytes are all EMPTY. Growing and shrinking both go through resize(), which
// fills a new block before it releases the old one, so a failed allocation leaves the table as it
// was. A table without an allocation has zero for its mask, its item count and its remaining
// growth.
alignas(16) const u8 EMPTY_CTRL[GROUP] = {EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY,
                                          EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY, EMPTY};

namespace {

// Usable elements for a bucket count of mask + 1. Small tables keep one bucket free (mask 7 gives
// 7); larger ones fill to 7/8, so mask 15 gives 16 / 8 * 7 = 14.
usize bucket_mask_to_capacity(usize mask) { return mask < 8 ? mask : (mask + 1) / 8 * 7; }

// capacity_to_buckets(): the buckets for `cap` elements at most 7/8 full; 0 on overflow.
usize capacity_to_buckets(usize cap) {
    if (cap < 8) return cap < 4 ? 4 : 8;
    if (cap > (static_cast<usize>(-1) >> 3)) return 0;
    // The limit above keeps cap * 8 from wrapping. The division rounds down and the power of two
    // rounds up: 14 gives 16 and stays at 16 buckets, 15 gives 17 and needs 32.
    usize adjusted = cap * 8 / 7;
    usize p = 1;
    while (p < adjusted) {
        if (p > (static_cast<usize>(-1) >> 1)) return 0;
        p <<= 1;
    }
    return p;
}

// The allocation of `buckets` buckets: the elements, then the control bytes from an offset
// aligned for both.
struct TableLayout {
    Layout layout;
    usize ctrl_offset;
};
Result<TableLayout, TryReserveError> table_layout(usize buckets, Layout elem) {
    usize align = elem.align() > GROUP ? elem.align() : GROUP;
    usize data = 0;
    if (__builtin_mul_overflow(buckets, elem.size(), &data)) return Err(TryReserveError::capacity_overflow());
    usize ctrl_offset = 0;
    if (__builtin_add_overflow(data, align - 1, &ctrl_offset)) return Err(TryReserveError::capacity_overflow());
    // Rounds up to the alignment, which works because it is a power of two. With a GROUP of 16, 4
    // elements of 10 bytes take 40 bytes and the control bytes start at 55 & ~15 = 48.
    ctrl_offset &= ~(align - 1);
    usize total = 0;
    // There are GROUP more control bytes than buckets, so a group read that starts at a late
    // bucket stays inside the block. The size limit leaves room for rounding up to the alignment.
    if (__builtin_add_overflow(ctrl_offset, buckets + GROUP, &total) || total > Layout::MAX_SIZE - (align - 1)) {
        return Err(TryReserveError::capacity_overflow());
    }
    return Ok(TableLayout{Layout::from_size_align_unchecked(total, align), ctrl_offset});
}

[[noreturn]] void fail(TryReserveError e, CallSite loc) { ::lumo::alloc::raw_vec::handle_error(e, loc.location()); }

}  // namespace

struct TableAccess {
    static Result<RawTableInner, TryReserveError> allocate(usize buckets, Layout elem) {
        auto tl = table_layout(buckets, elem);
        if (tl.is_err()) return Err(tl.error_unchecked());
        TableLayout t = tl.value_unchecked();
        u8* base = ::lumo::alloc::alloc::alloc(t.layout);
        if (base == nullptr) return Err(TryReserveError::alloc_error(t.layout));
        RawTableInner r;
        r.ctrl_ = base + t.ctrl_offset;
        r.bucket_mask_ = buckets - 1;
        r.growth_left_ = bucket_mask_to_capacity(buckets - 1);
        r.items_ = 0;
        __builtin_memset(r.ctrl_, EMPTY, buckets + GROUP);
        return Ok(r);
    }
};

Result<void, TryReserveError> RawTableInner::resize(usize capacity, Layout elem, HashFn hash, const void* ctx,
                                                    Relocate relocate) noexcept {
    usize buckets = capacity_to_buckets(capacity);
    if (buckets == 0) return Err(TryReserveError::capacity_overflow());
    RawTableInner fresh;
    {
        auto t = TableAccess::allocate(buckets, elem);
        if (t.is_err()) return Err(t.error_unchecked());
        fresh = t.value_unchecked();
    }
    usize size = elem.size();
    // The walk reads the old block and writes to the new one. The capacity passed in must cover
    // items_, or the new table could run out of free slots; both callers see to that.
    if (has_allocation()) {
        for (usize start = 0; start < buckets_for_walk(); start += GROUP) {
            // One bit per full bucket of the group: ctz picks the lowest and m & (m - 1) clears
            // it. A mask of 0b1010 at start 16 visits buckets 17 and 19.
            for (u32 m = full_mask_at(start); m != 0; m &= m - 1) {
                usize i = start + static_cast<usize>(__builtin_ctz(m));
                u8* src = bucket(i, size);
                u64 h = hash(ctx, src);
                // No equality test is needed, since elements of one table are already distinct.
                usize j = fresh.find_insert_slot(h);
                fresh.record_insert(j, h);
                u8* dst = fresh.bucket(j, size);
                // Without a relocate function the elements are moved as plain bytes. Either way
                // the source counts as moved out, which is why the old block is freed below
                // without destroying elements.
                if (relocate == nullptr) __builtin_memcpy(dst, src, size);
                else relocate(dst, src, 1);
            }
        }
        free_buckets(elem);
    }
    *this = fresh;
    return Ok();
}

Result<void, TryReserveError> RawTableInner::try_reserve_rehash(usize additional, Layout elem, HashFn hash,
                                                                const void* ctx, Relocate relocate) noexcept {
    usize needed = 0;
    if (__builtin_add_overflow(items_, additional, &needed)) return Err(TryReserveError::capacity_overflow());
    usize full = bucket_mask_to_capacity(bucket_mask_);
    // Mostly tombstones: a table of the same size holds everything again; otherwise double.
    usize floor = needed <= full / 2 ? full / 2 + 1 : full + 1;
    // For 16 buckets full is 14. With needed at 6 the floor is 8, which maps to 16 buckets again
    // and just sheds the tombstones; with needed at 8 the floor is 15, which maps to 32.
    usize target = needed > floor ? needed : floor;
    return resize(target, elem, hash, ctx, relocate);
}

void RawTableInner::reserve_rehash(usize additional, Layout elem, HashFn hash, const void* ctx, Relocate relocate,
                                   CallSite loc) {
    auto r = try_reserve_rehash(additional, elem, hash, ctx, relocate);
    if (r.is_err()) fail(r.error_unchecked(), loc);
}

void RawTableInner::shrink_to(usize min_capacity, Layout elem, HashFn hash, const void* ctx, Relocate relocate,
                              CallSite loc) {
    usize cap = items_ > min_capacity ? items_ : min_capacity;
    if (cap == 0) {
        if (has_allocation()) free_buckets(elem);
        *this = RawTableInner();
        return;
    }
    usize buckets = capacity_to_buckets(cap);
    // Shrinking never grows the table: a minimum that needs as many buckets as now, or overflows,
    // changes nothing. With 64 buckets, 10 items and a minimum of 0, the table goes down to 16.
    if (buckets == 0 || buckets >= this->buckets()) return;
    auto r = resize(cap, elem, hash, ctx, relocate);
    if (r.is_err()) fail(r.error_unchecked(), loc);
}

RawTableInner RawTableInner::with_capacity(usize capacity, Layout elem, CallSite loc) {
    if (capacity == 0) return RawTableInner();
    usize buckets = capacity_to_buckets(capacity);
    if (buckets == 0) fail(TryReserveError::capacity_overflow(), loc);
    auto t = TableAccess::allocate(buckets, elem);
    if (t.is_err()) fail(t.error_unchecked(), loc);
    return t.value_unchecked();
}

void RawTableInner::clear_no_drop() noexcept {
    // Without an allocation ctrl_ points to the shared constant EMPTY_CTRL, which must not be
    // written. Element destructors are not run here, so the caller has to be done with them.
    if (!has_allocation()) return;
    __builtin_memset(ctrl_, EMPTY, buckets() + GROUP);
    items_ = 0;
    growth_left_ = bucket_mask_to_capacity(bucket_mask_);
}

void RawTableInner::free_buckets(Layout elem) noexcept {
    if (!has_allocation()) return;
    // The layout is computed again instead of being stored, so elem must be the one used for the
    // allocation. It succeeded then with the same inputs, hence the unchecked access.
    TableLayout t = table_layout(buckets(), elem).value_unchecked();
    ::lumo::alloc::alloc::dealloc(ctrl_ - t.ctrl_offset, t.layout);
    ctrl_ = const_cast<u8*>(EMPTY_CTRL);
    bucket_mask_ = 0;
    growth_left_ = 0;
    items_ = 0;
}

}  // namespace lumo::std::collections::hash::raw
