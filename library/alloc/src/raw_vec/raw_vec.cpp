// The growth policy, size limits and block management of every growable buffer.
#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::alloc::raw_vec {

using core::result::Err;
using core::result::Ok;
using core::result::Result;
namespace heap = ::lumo::alloc::alloc;

namespace {

// Small buffers skip the sizes that would be outgrown at once: 8 bytes, 4 elements of up to
// 1 KiB, 1 element above that.
constexpr usize min_non_zero_cap(usize elem_size) {
    if (elem_size == 1) return 8;
    if (elem_size <= 1024) return 4;
    return 1;
}

// Byte size of `cap` elements; false when it overflows or passes isize maximum - (align - 1).
inline bool array_size(usize cap, Layout elem, usize* out) {
    // The margin of align - 1 leaves room to round the size up to the alignment without passing
    // the limit: for alignment 8 the largest size is MAX_SIZE - 7. On false, *out may hold a
    // wrapped or oversized value and must not be used.
    return !__builtin_mul_overflow(cap, elem.size(), out) && *out <= Layout::MAX_SIZE - (elem.align() - 1);
}

}  // namespace

void capacity_overflow(const Location& loc) { core::panicking::panic("capacity overflow", loc); }

// An error without a layout means the size could not be expressed or was over the limit; one with
// a layout means the allocator refused that block.
void handle_error(TryReserveError e, const Location& loc) {
    core::option::Option<Layout> layout = e.layout();
    if (layout.is_none()) capacity_overflow(loc);
    heap::handle_alloc_error(*layout);
}

// Reports failure to the caller instead of ending in handle_error, which with_capacity_in adds on
// top. A zero byte size, from no capacity or from zero-sized elements, makes no heap call.
Result<RawVecInner, TryReserveError> RawVecInner::try_allocate_in(usize capacity, AllocInit init, Layout elem) {
    usize size = 0;
    if (!array_size(capacity, elem, &size)) return Err(TryReserveError::capacity_overflow());
    if (size == 0) return Ok(new_in(elem));
    Layout layout = Layout::from_size_align_unchecked(size, elem.align());
    u8* p = init == AllocInit::Zeroed ? heap::alloc_zeroed(layout) : heap::alloc(layout);
    if (p == nullptr) return Err(TryReserveError::alloc_error(layout));
    // Zero-sized elements never reach here (size 0), so the capacity is what was asked.
    return Ok(RawVecInner(p, capacity));
}

RawVecInner RawVecInner::with_capacity_in(usize capacity, AllocInit init, Layout elem,
                                          CallSite loc) {
    auto r = try_allocate_in(capacity, init, elem);
    if (r.is_err()) handle_error(r.error_unchecked(), loc.location());
    return r.value_unchecked();
}

// Moves the array to a block of exactly cap elements. ptr_ and cap_ change only once the new block
// is in hand, so on failure they still describe the old one. Without relocate the allocator may
// move the raw bytes; with it, the first len elements are moved by that function into a fresh
// block.
Result<void, TryReserveError> RawVecInner::finish_grow(usize cap, usize len, Layout elem,
                                                       Relocate relocate) {
    usize size = 0;
    if (!array_size(cap, elem, &size)) return Err(TryReserveError::capacity_overflow());
    Layout new_layout = Layout::from_size_align_unchecked(size, elem.align());
    // Without a block, ptr_ is just a placeholder and must not reach dealloc or realloc.
    bool owns = cap_ != 0 && elem.size() != 0;
    if (size == 0) {
        // Only reachable with no live elements: nothing to keep.
        if (owns) heap::dealloc(ptr_, Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align()));
        // The alignment itself serves as a non-null, aligned address with no memory behind it;
        // cap_ = 0 records that there is nothing to free.
        ptr_ = reinterpret_cast<u8*>(elem.align());
        cap_ = 0;
        return Ok();
    }
    u8* p;
    if (!owns) {
        p = heap::alloc(new_layout);
    } else {
        // This product needs no overflow check, as it was checked when the current block was made.
        // It has to match the size that block was allocated with.
        Layout old_layout = Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align());
        if (relocate == nullptr) {
            p = heap::realloc(ptr_, old_layout, size);
        } else {
            p = heap::alloc(new_layout);
            if (p != nullptr) {
                // The elements must be moved out before the old block is freed, and only when the
                // new allocation succeeded.
                relocate(p, ptr_, len);
                heap::dealloc(ptr_, old_layout);
            }
        }
    }
    if (p == nullptr) return Err(TryReserveError::alloc_error(new_layout));
    ptr_ = p;
    cap_ = cap;
    return Ok();
}

// The path for repeated appends: amortized_capacity picks the new capacity and finish_grow does
// the move.
Result<void, TryReserveError> RawVecInner::grow_amortized(usize len, usize additional, Layout elem, Relocate relocate) {
    // Zero-sized elements have the largest capacity already: needing more is an overflow.
    if (elem.size() == 0) return Err(TryReserveError::capacity_overflow());
    core::option::Option<usize> cap = amortized_capacity(cap_, len, additional, elem);
    if (cap.is_none()) return Err(TryReserveError::capacity_overflow());
    return finish_grow(*cap, len, elem, relocate);
}

// Takes the largest of the required count, twice the current capacity and the minimum. With 8-byte
// elements, a full array of 4 that needs 1 more gets max(5, 8, 4) = 8; an empty byte array that
// needs 3 gets 8. Doubling keeps the average cost of an append constant.
core::option::Option<usize> RawVecInner::amortized_capacity(usize cap, usize len, usize additional, Layout elem) {
    usize required = 0;
    if (__builtin_add_overflow(len, additional, &required)) return core::option::None;
    // cap * 2 cannot overflow: a block of cap elements is at most isize maximum bytes.
    usize out = cap * 2 > required ? cap * 2 : required;
    usize min = min_non_zero_cap(elem.size());
    return out < min ? min : out;
}

// Neither doubles nor applies the minimum: length 4 plus 1 gives capacity 5, so the very next
// append has to grow again.
Result<void, TryReserveError> RawVecInner::grow_exact(usize len, usize additional, Layout elem,
                                                      Relocate relocate) {
    if (elem.size() == 0) return Err(TryReserveError::capacity_overflow());
    usize cap = 0;
    if (__builtin_add_overflow(len, additional, &cap)) return Err(TryReserveError::capacity_overflow());
    return finish_grow(cap, len, elem, relocate);
}

// cap_ is passed as the length, so this is for a full array: relocate would be told to move cap_
// elements.
void RawVecInner::grow_one(Layout elem, Relocate relocate, CallSite loc) {
    auto r = grow_amortized(cap_, 1, elem, relocate);
    if (r.is_err()) handle_error(r.error_unchecked(), loc.location());
}

// Does not ask whether there is room already, so the caller has to. With capacity 8, length 2 and
// 1 more needed, it would still grow to 16.
void RawVecInner::do_reserve_and_handle(usize len, usize additional, Layout elem,
                                        Relocate relocate, CallSite loc) {
    auto r = grow_amortized(len, additional, elem, relocate);
    if (r.is_err()) handle_error(r.error_unchecked(), loc.location());
}

// Growing may free the old block, so the caller must carry on with the returned value and not with
// a copy kept from before.
RawVecInner RawVecInner::grow_one_by_value(RawVecInner self, Layout elem, Relocate relocate,
                                           CallSite loc) {
    self.grow_one(elem, relocate, loc);
    return self;
}

RawVecInner RawVecInner::reserve_by_value(RawVecInner self, usize len, usize additional, Layout elem, Relocate relocate, CallSite loc) {
    self.do_reserve_and_handle(len, additional, elem, relocate, loc);
    return self;
}

void RawVecInner::reserve_exact(usize len, usize additional, Layout elem, Relocate relocate,
                                CallSite loc) {
    // Unlike do_reserve_and_handle, this checks for itself and leaves an array with enough room
    // alone.
    if (!needs_to_grow(len, additional, elem)) return;
    auto r = grow_exact(len, additional, elem, relocate);
    if (r.is_err()) handle_error(r.error_unchecked(), loc.location());
}

// Reduces the block to cap elements. cap must be at least len, because relocate moves len elements
// into the smaller block; this is not checked here. A failed allocation leaves ptr_ and cap_ as
// they were.
Result<void, TryReserveError> RawVecInner::shrink(usize cap, usize len, Layout elem,
                                                  Relocate relocate, CallSite loc) {
    if (cap > capacity(elem)) core::panicking::panic("Tried to shrink to a larger capacity", loc.location());
    // With no block there is nothing to give back, and ptr_ must not be handed to the allocator.
    if (cap_ == 0 || elem.size() == 0) return Ok();
    Layout old_layout = Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align());
    if (cap == 0) {
        // Shrinking to nothing frees the block outright instead of asking for one of zero bytes.
        // Elements are not destroyed here.
        heap::dealloc(ptr_, old_layout);
        ptr_ = reinterpret_cast<u8*>(elem.align());
        cap_ = 0;
        return Ok();
    }
    if (cap == cap_) return Ok();
    // Cannot overflow: it is smaller than the current block.
    usize size = cap * elem.size();
    Layout new_layout = Layout::from_size_align_unchecked(size, elem.align());
    u8* p;
    if (relocate == nullptr) {
        p = heap::realloc(ptr_, old_layout, size);
    } else {
        p = heap::alloc(new_layout);
        if (p != nullptr) {
            relocate(p, ptr_, len);
            heap::dealloc(ptr_, old_layout);
        }
    }
    if (p == nullptr) return Err(TryReserveError::alloc_error(new_layout));
    ptr_ = p;
    cap_ = cap;
    return Ok();
}

void RawVecInner::shrink_to_fit(usize cap, usize len, Layout elem, Relocate relocate,
                                CallSite loc) {
    auto r = shrink(cap, len, elem, relocate, loc);
    if (r.is_err()) handle_error(r.error_unchecked(), loc.location());
}

// Frees the memory only; destroying the elements is left to the caller.
void RawVecInner::deallocate(Layout elem) {
    if (cap_ != 0 && elem.size() != 0)
        heap::dealloc(ptr_, Layout::from_size_align_unchecked(cap_ * elem.size(), elem.align()));
    // Back to the state without a block, so a second call frees nothing and the array can grow
    // again from empty.
    ptr_ = reinterpret_cast<u8*>(elem.align());
    cap_ = 0;
}

}  // namespace lumo::alloc::raw_vec
