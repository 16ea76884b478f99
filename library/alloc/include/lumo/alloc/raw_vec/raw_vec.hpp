// RawVec: the heap block behind Vec, String and boxed slices: a pointer and a capacity, with
// the growth policy and the size limits. RawVecInner is the type-erased core in the shared
// object; RawVec<T> is the typed shell that programs compile.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/collections/try_reserve_error.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>

#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::alloc::raw_vec {

using ::lumo::alloc::collections::TryReserveError;
using ::lumo::core::alloc::Layout;
using ::lumo::core::panic::Location;

// capacity_overflow(): panics with "capacity overflow".
[[noreturn]] LUMO_API void capacity_overflow(const Location& loc = Location::caller());
// handle_error(): the infallible side of a failed reservation: a capacity overflow panics
// (capacity_overflow), an allocator error ends the process (handle_alloc_error with its layout).
[[noreturn]] LUMO_API void handle_error(TryReserveError e, const Location& loc = Location::caller());

using ::lumo::core::panic::CallSite;

// Whether a new block starts zero-filled.
enum class AllocInit : u8 { Uninitialized, Zeroed };

// TriviallyRelocatable<T>: a T may be moved to a new address by copying its bytes (and not
// destroying the old bytes). Buffers of such elements grow with realloc; others move element by
// element. True for trivially copyable types; the library's owning types specialize it.
template <class T>
struct TriviallyRelocatable : ::std::bool_constant<::std::is_trivially_copyable_v<T>> {};
template <class T>
struct TriviallyRelocatable<core::option::Option<T>> : TriviallyRelocatable<T> {};
template <class T>
struct TriviallyRelocatable<core::option::Option<T&>> : ::std::true_type {};
template <class T>
inline constexpr bool TRIVIALLY_RELOCATABLE = TriviallyRelocatable<::std::remove_cv_t<T>>::value;

// Relocate: moves `count` live elements from `src` to the uninitialized `dst` and ends the
// lifetimes at `src`. Null means "copy the bytes".
using Relocate = void (*)(u8* dst, u8* src, usize count) noexcept;

// relocate_elements<T>(): Relocate for a T that needs its move constructor. A move that panics
// would leave two half-owned blocks, so it ends the process instead (noexcept).
template <class T>
void relocate_elements(u8* dst, u8* src, usize count) noexcept {
    T* d = reinterpret_cast<T*>(dst);
    T* s = reinterpret_cast<T*>(src);
    for (usize i = 0; i < count; ++i) {
        ::new (static_cast<void*>(d + i)) T(static_cast<T&&>(s[i]));
        s[i].~T();
    }
}
// RELOCATE<T>: what a RawVec of T passes to the growth routines.
template <class T>
inline constexpr Relocate RELOCATE = TRIVIALLY_RELOCATABLE<T> ? nullptr : &relocate_elements<T>;

// RawVecInner: pointer and capacity without the element type; each operation takes the
// element's alignment and size. Capacity 0 or element size 0 owns no block and keeps a dangling
// pointer equal to the alignment. It does not release its block by itself: the owner calls
// deallocate().
class RawVecInner {
public:
    static constexpr usize MAX = static_cast<usize>(-1);

    // new_in(): no block, dangling pointer `align`.
    static RawVecInner new_in(Layout elem) { return RawVecInner(reinterpret_cast<u8*>(elem.align()), 0); }
    // try_allocate_in(): exactly `capacity` elements (zero-filled on request); size 0 allocates
    // nothing. Capacity overflow when the byte size overflows or passes isize maximum -
    // (align - 1); an allocator error when the allocator returns null.
    LUMO_API static core::result::Result<RawVecInner, TryReserveError> try_allocate_in(usize capacity, AllocInit init,
                                                                               Layout elem);
    // with_capacity_in(): try_allocate_in(), with failures through handle_error().
    LUMO_API static RawVecInner with_capacity_in(usize capacity, AllocInit init, Layout elem,
                                        CallSite loc = CallSite());
    // from_raw_parts(): takes over a block of `capacity` elements (or a dangling pointer).
    static RawVecInner from_raw_parts(u8* ptr, usize capacity) { return RawVecInner(ptr, capacity); }

    u8* ptr() const { return ptr_; }
    // capacity(): in elements; usize maximum for zero-sized elements.
    usize capacity(Layout elem) const { return elem.size() == 0 ? MAX : cap_; }
    // needs_to_grow(): `additional` more than `len` does not fit.
    bool needs_to_grow(usize len, usize additional, Layout elem) const {
        return additional > capacity(elem) - len;
    }

    // amortized_capacity(): the capacity grow_amortized() picks for a buffer of capacity `cap`:
    // max(2 × cap, len + additional), at least 8 elements of 1 byte, 4 of up to 1024 bytes,
    // else 1. None when len + additional overflows.
    LUMO_API static core::option::Option<usize> amortized_capacity(usize cap, usize len, usize additional, Layout elem);
    // grow_amortized(): room for len + additional, to amortized_capacity(). `relocate` moves the
    // `len` live elements when the element type cannot be moved by realloc.
    LUMO_API core::result::Result<void, TryReserveError> grow_amortized(usize len, usize additional, Layout elem, Relocate relocate = nullptr);
    // grow_exact(): room for exactly len + additional.
    LUMO_API core::result::Result<void, TryReserveError> grow_exact(usize len, usize additional, Layout elem, Relocate relocate = nullptr);
    // grow_one(): the growth of a push onto a full buffer (len == capacity); failures through
    // handle_error().
    LUMO_API void grow_one(Layout elem, Relocate relocate = nullptr,
                  CallSite loc = CallSite());
    // do_reserve_and_handle(): grow_amortized() with failures through handle_error().
    LUMO_API void do_reserve_and_handle(usize len, usize additional, Layout elem,
                               Relocate relocate = nullptr, CallSite loc = CallSite());
    // grow_one_by_value(), reserve_by_value(): grow_one() and do_reserve_and_handle() on a
    // copy, returning the grown buffer, so that a caller's buffer never has its address taken and
    // stays in registers through a loop of pushes.
    LUMO_API static RawVecInner grow_one_by_value(RawVecInner self, Layout elem, Relocate relocate,
                                         CallSite loc);
    LUMO_API static RawVecInner reserve_by_value(RawVecInner self, usize len, usize additional, Layout elem, Relocate relocate, CallSite loc);
    // reserve_exact(): grow_exact() when needed, with failures through handle_error().
    LUMO_API void reserve_exact(usize len, usize additional, Layout elem, Relocate relocate = nullptr,
                       CallSite loc = CallSite());
    // finish_grow(): reallocates (or allocates) the block for `cap` elements and stores the new
    // pointer and capacity. Capacity overflow for a size past the limit; an allocator error
    // carries the requested layout and leaves the old block valid and owned.
    LUMO_API core::result::Result<void, TryReserveError> finish_grow(usize cap, usize len, Layout elem,
                                                            Relocate relocate = nullptr);
    // shrink(): the block reduced to `cap` elements (cap >= len, the count of live elements);
    // cap 0 releases it. Panics with "Tried to shrink to a larger capacity" when cap exceeds the
    // capacity.
    LUMO_API core::result::Result<void, TryReserveError> shrink(usize cap, usize len, Layout elem,
                                                       Relocate relocate = nullptr,
                                                       CallSite loc = CallSite());
    // shrink_to_fit(): shrink() with failures through handle_error().
    LUMO_API void shrink_to_fit(usize cap, usize len, Layout elem, Relocate relocate = nullptr,
                       CallSite loc = CallSite());
    // deallocate(): releases the block (nothing for capacity 0 or element size 0) and leaves no
    // block behind.
    LUMO_API void deallocate(Layout elem);

private:
    RawVecInner(u8* ptr, usize cap) : ptr_(ptr), cap_(cap) {}
    u8* ptr_;
    usize cap_;
};

// RawVec<T>: owns a block for capacity() elements of T; knows nothing of which are live.
template <class T>
class RawVec {
public:
    static constexpr Layout ELEM = Layout::new_<T>();

    RawVec() noexcept : inner_(RawVecInner::new_in(ELEM)) {}
    // with_capacity(): exactly `capacity` elements; capacity overflow panics, allocation failure
    // ends the process.
    static RawVec with_capacity(usize capacity, CallSite loc = CallSite()) {
        return RawVec(RawVecInner::with_capacity_in(capacity, AllocInit::Uninitialized, ELEM, loc));
    }
    static RawVec with_capacity_zeroed(usize capacity, CallSite loc = CallSite()) {
        return RawVec(RawVecInner::with_capacity_in(capacity, AllocInit::Zeroed, ELEM, loc));
    }
    static core::result::Result<RawVec, TryReserveError> try_with_capacity(usize capacity) {
        auto r = RawVecInner::try_allocate_in(capacity, AllocInit::Uninitialized, ELEM);
        if (r.is_err()) return core::result::Err(r.error_unchecked());
        return core::result::Ok(RawVec(r.value_unchecked()));
    }
    // from_raw_parts(): takes over a block of `capacity` Ts from the global allocator.
    static RawVec from_raw_parts(T* ptr, usize capacity) {
        return RawVec(RawVecInner::from_raw_parts(reinterpret_cast<u8*>(ptr), capacity));
    }

    RawVec(const RawVec&) = delete;
    RawVec& operator=(const RawVec&) = delete;
    RawVec(RawVec&& o) noexcept : inner_(o.inner_) { o.inner_ = RawVecInner::new_in(ELEM); }
    // Move assignment takes the source before it releases the old block, which may hold it.
    RawVec& operator=(RawVec&& o) noexcept {
        RawVecInner taken = o.inner_;
        o.inner_ = RawVecInner::new_in(ELEM);
        release_block();
        inner_ = taken;
        return *this;
    }
    ~RawVec() { release_block(); }

    T* ptr() const { return reinterpret_cast<T*>(inner_.ptr()); }
    usize capacity() const { return inner_.capacity(ELEM); }

    // grow_one(): doubles a full buffer (at least the minimum capacity).
    void grow_one(CallSite loc = CallSite()) {
        inner_ = RawVecInner::grow_one_by_value(inner_, ELEM, RELOCATE<T>, loc);
    }
    // reserve(): room for `additional` more than `len`, amortized.
    void reserve(usize len, usize additional, CallSite loc = CallSite()) {
        if (inner_.needs_to_grow(len, additional, ELEM)) [[unlikely]]
            inner_ = RawVecInner::reserve_by_value(inner_, len, additional, ELEM, RELOCATE<T>, loc);
    }
    core::result::Result<void, TryReserveError> try_reserve(usize len, usize additional) {
        if (inner_.needs_to_grow(len, additional, ELEM))
            return inner_.grow_amortized(len, additional, ELEM, RELOCATE<T>);
        return core::result::Ok();
    }
    // reserve_exact(): room for exactly `additional` more than `len`.
    void reserve_exact(usize len, usize additional, CallSite loc = CallSite()) {
        inner_.reserve_exact(len, additional, ELEM, RELOCATE<T>, loc);
    }
    core::result::Result<void, TryReserveError> try_reserve_exact(usize len, usize additional) {
        if (inner_.needs_to_grow(len, additional, ELEM))
            return inner_.grow_exact(len, additional, ELEM, RELOCATE<T>);
        return core::result::Ok();
    }
    // shrink_to_fit(): the block reduced to `cap` (>= len live elements); 0 releases it.
    void shrink_to_fit(usize cap, usize len, CallSite loc = CallSite()) {
        inner_.shrink_to_fit(cap, len, ELEM, RELOCATE<T>, loc);
    }

    // release(): gives up the block: the pointer and capacity, leaving this buffer empty.
    ::std::pair<T*, usize> release() noexcept {
        ::std::pair<T*, usize> out(ptr(), inner_.capacity(ELEM));
        inner_ = RawVecInner::new_in(ELEM);
        return out;
    }
    void swap(RawVec& o) noexcept {
        RawVecInner t = inner_;
        inner_ = o.inner_;
        o.inner_ = t;
    }

private:
    explicit RawVec(RawVecInner inner) : inner_(inner) {}
    // Inline so that destroying a buffer does not take its address.
    void release_block() noexcept {
        usize cap = inner_.capacity(ELEM);
        if (ELEM.size() != 0 && cap != 0)
            ::lumo::alloc::alloc::dealloc(inner_.ptr(), Layout::from_size_align_unchecked(cap * ELEM.size(), ELEM.align()));
    }
    RawVecInner inner_;
};

}  // namespace lumo::alloc::raw_vec

