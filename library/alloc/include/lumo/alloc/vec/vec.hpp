// Vec<T>: a growable array on the heap. Elements are contiguous; pushes are amortized constant
// time (doubling growth); index errors panic with fixed messages that report the caller.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/collections/try_reserve_error.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>

#include <compare>
#include <concepts>
#include <cstring>
#include <initializer_list>
#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::alloc::vec {

using ::lumo::alloc::collections::TryReserveError;
using ::lumo::core::panic::Location;

// The index panics, one function each so that the messages live in the shared object.
namespace insert_mut {
// "insertion index (is {index}) should be <= len (is {len})"
[[noreturn]] LUMO_API void assert_failed(usize index, usize len, const Location& loc);
}  // namespace insert_mut
namespace swap_remove {
// "swap_remove index (is {index}) should be < len (is {len})"
[[noreturn]] LUMO_API void assert_failed(usize index, usize len, const Location& loc);
}  // namespace swap_remove
namespace remove {
// "removal index (is {index}) should be < len (is {len})"
[[noreturn]] LUMO_API void assert_failed(usize index, usize len, const Location& loc);
}  // namespace remove
namespace split_off {
// "`at` split index (is {at}) should be <= len (is {len})"
[[noreturn]] LUMO_API void assert_failed(usize at, usize len, const Location& loc);
}  // namespace split_off

// Vec<T>: len() live elements in a buffer of capacity() (first push of a 1-byte element
// allocates 8, of up to 1 KiB 4, else 1; then capacity doubles). Capacity overflow panics with
// "capacity overflow"; allocation failure ends the process through the allocation-error hook.
// The try_ forms return TryReserveError instead. Elements that are not trivially relocatable
// (see raw_vec::TriviallyRelocatable) are moved one by one when the buffer grows.
template <class T>
class LUMO_OWNER Vec {
    static_assert(!::std::is_reference_v<T> && !::std::is_const_v<T> && !::std::is_void_v<T>,
                  "Vec holds mutable objects");

public:
    using value_type = T;
    using iterator = T*;
    using const_iterator = const T*;

    // An empty Vec owns no block.
    Vec() noexcept = default;
    static Vec new_() noexcept { return Vec(); }
    // with_capacity(): room for exactly `capacity` elements.
    static Vec with_capacity(usize capacity, raw_vec::CallSite loc = raw_vec::CallSite()) {
        return Vec(raw_vec::RawVec<T>::with_capacity(capacity, loc));
    }
    static core::result::Result<Vec, TryReserveError> try_with_capacity(usize capacity) {
        auto r = raw_vec::RawVec<T>::try_with_capacity(capacity);
        if (r.is_err()) return core::result::Err(r.error_unchecked());
        return core::result::Ok(Vec(static_cast<raw_vec::RawVec<T>&&>(r.value_unchecked())));
    }
    // from(): copies of the elements, capacity exactly their number.
    static Vec from(core::slice::Slice<T> s, raw_vec::CallSite loc = raw_vec::CallSite()) {
        static_assert(::std::is_copy_constructible_v<T>, "Vec<T> copies elements only when T can be copied");
        Vec v = with_capacity(s.len(), loc);
        v.append_copies(s.data(), s.len());
        return v;
    }
    // from(): the elements of a boxed slice, taking over its block.
    static Vec from(boxed::BoxSlice<T>&& b) {
        auto [ptr, len] = static_cast<boxed::BoxSlice<T>&&>(b).into_raw_parts();
        return from_raw_parts(ptr, len, len);
    }
    // from_raw_parts(): takes over `len` live elements in a block of `capacity` from the global
    // allocator.
    static Vec from_raw_parts(T* ptr, usize len, usize capacity) {
        Vec v(raw_vec::RawVec<T>::from_raw_parts(ptr, capacity));
        v.len_ = len;
        return v;
    }
    // The operations that copy elements (from(), this constructor, copying, clone_from(),
    // extend_from_slice(), resize()) are not constrained on T: GCC and clang check such a
    // constraint while a recursive element type (`struct Node { Vec<Node> kids; }`) is still
    // incomplete, and reject it. An element type that cannot be copied fails in their bodies
    // instead, when a copy is made; so, as for the C++ library's vector, is_copy_constructible
    // holds for every Vec.
    Vec(::std::initializer_list<T> items, raw_vec::CallSite loc = raw_vec::CallSite())
        : Vec(raw_vec::RawVec<T>::with_capacity(items.size(), loc)) {
        static_assert(::std::is_copy_constructible_v<T>, "Vec<T> copies elements only when T can be copied");
        append_copies(items.begin(), items.size());
    }

    // Copying clones every element into a block of exactly len() elements.
    Vec(const Vec& o) : Vec(raw_vec::RawVec<T>::with_capacity(o.len_, LUMO_HERE)) {
        static_assert(::std::is_copy_constructible_v<T>, "Vec<T> is copied only when T can be copied");
        append_copies(o.data(), o.len_);
    }
    // Copy assignment is clone_from(); an operator has no caller position to report.
    Vec& operator=(const Vec& o) {
        if (this != &o) clone_from(o, LUMO_HERE);
        return *this;
    }
    Vec(Vec&& o) noexcept : buf_(static_cast<raw_vec::RawVec<T>&&>(o.buf_)), len_(o.len_) { o.len_ = 0; }
    // Move assignment takes the source before it destroys the old elements, which may own it
    // (`kids = static_cast<Vec&&>(kids[0].kids)`).
    Vec& operator=(Vec&& o) noexcept {
        if (this != &o) {
            Vec old(static_cast<Vec&&>(*this));
            buf_ = static_cast<raw_vec::RawVec<T>&&>(o.buf_);
            len_ = o.len_;
            o.len_ = 0;
        }
        return *this;
    }
    ~Vec() { destroy_range(0, len_); }

    // clone_from(): makes this a copy of `o`, in this block when it has room. `o` may belong to
    // one of this Vec's elements (`kids = kids[0].kids`), so every copy is made before an old
    // element is destroyed: elements that are plain bytes own nothing and are copied over the
    // old ones; others are copied into the room after the old elements and moved down once
    // those are gone, or, without that room, into a new block of the amortized capacity.
    void clone_from(const Vec& o, raw_vec::CallSite loc = raw_vec::CallSite()) {
        static_assert(::std::is_copy_constructible_v<T>, "Vec<T> is copied only when T can be copied");
        if (this == &o) return;
        usize n = o.len_;
        if constexpr (::std::is_trivially_copyable_v<T>) {
            len_ = 0;
            buf_.reserve(0, n, loc);
            if (n != 0) ::std::memcpy(static_cast<void*>(data()), static_cast<const void*>(o.data()), n * sizeof(T));
            len_ = n;
        } else if (buf_.capacity() - len_ >= n) {
            T* p = buf_.ptr();
            usize old = len_;
            copy_into(p + old, o.data(), n);
            len_ = 0;
            destroy_range_at(p, 0, old);
            if (old != 0) relocate_down(p, p + old, n);
            len_ = n;
        } else {
            usize cap = raw_vec::RawVecInner::amortized_capacity(buf_.capacity(), 0, n, raw_vec::RawVec<T>::ELEM)
                            .unwrap_unchecked();
            Vec fresh = with_capacity(cap, loc);
            fresh.append_copies(o.data(), n);
            *this = static_cast<Vec&&>(fresh);
        }
    }

    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    // capacity(): elements the block holds without growing.
    usize capacity() const { return buf_.capacity(); }
    // The views below borrow the elements: clang warns when one outlives a temporary Vec.
    T* data() LUMO_LIFETIMEBOUND { return buf_.ptr(); }
    const T* data() const LUMO_LIFETIMEBOUND { return buf_.ptr(); }
    T* as_mut_ptr() LUMO_LIFETIMEBOUND { return buf_.ptr(); }
    const T* as_ptr() const LUMO_LIFETIMEBOUND { return buf_.ptr(); }
    T* begin() LUMO_LIFETIMEBOUND { return buf_.ptr(); }
    T* end() LUMO_LIFETIMEBOUND { return buf_.ptr() + len_; }
    const T* begin() const LUMO_LIFETIMEBOUND { return buf_.ptr(); }
    const T* end() const LUMO_LIFETIMEBOUND { return buf_.ptr() + len_; }
    core::slice::Slice<T> as_slice() const LUMO_LIFETIMEBOUND { return core::slice::Slice<T>(buf_.ptr(), len_); }
    core::slice::SliceMut<T> as_mut_slice() LUMO_LIFETIMEBOUND { return core::slice::SliceMut<T>(buf_.ptr(), len_); }
    operator core::slice::Slice<T>() const LUMO_LIFETIMEBOUND { return as_slice(); }

    // operator[]: the element at the index; panics with "index out of bounds: the len is {len}
    // but the index is {index}" at the caller's position.
    T& operator[](core::slice::Index ix) LUMO_LIFETIMEBOUND {
        if (ix.i >= len_) [[unlikely]]
            core::panicking::panic_bounds_check(ix.i, len_, ix.location());
        return buf_.ptr()[ix.i];
    }
    const T& operator[](core::slice::Index ix) const LUMO_LIFETIMEBOUND {
        if (ix.i >= len_) [[unlikely]]
            core::panicking::panic_bounds_check(ix.i, len_, ix.location());
        return buf_.ptr()[ix.i];
    }
    // get(): the element at `i`, or None past the end.
    core::option::Option<T&> get(usize i) {
        if (i >= len_) return core::option::None;
        return buf_.ptr()[i];
    }
    core::option::Option<const T&> get(usize i) const {
        if (i >= len_) return core::option::None;
        return buf_.ptr()[i];
    }
    core::option::Option<T&> first() { return get(0); }
    core::option::Option<const T&> first() const { return get(0); }
    core::option::Option<T&> last() {
        if (len_ == 0) return core::option::None;
        return buf_.ptr()[len_ - 1];
    }
    core::option::Option<const T&> last() const {
        if (len_ == 0) return core::option::None;
        return buf_.ptr()[len_ - 1];
    }

    // push(): appends; grows a full block (an element of this Vec may be pushed: it is copied
    // before the block moves). A capacity overflow reports the caller's position.
    void push(const T& value, raw_vec::CallSite where = raw_vec::CallSite()) {
        if (len_ == buf_.capacity()) [[unlikely]] {
            T copy(value);
            buf_.grow_one(where);
            ::new (static_cast<void*>(buf_.ptr() + len_)) T(static_cast<T&&>(copy));
        } else {
            ::new (static_cast<void*>(buf_.ptr() + len_)) T(value);
        }
        ++len_;
    }
    void push(T&& value, raw_vec::CallSite where = raw_vec::CallSite()) {
        if (len_ == buf_.capacity()) [[unlikely]] {
            T moved(static_cast<T&&>(value));
            buf_.grow_one(where);
            ::new (static_cast<void*>(buf_.ptr() + len_)) T(static_cast<T&&>(moved));
        } else {
            ::new (static_cast<void*>(buf_.ptr() + len_)) T(static_cast<T&&>(value));
        }
        ++len_;
    }
    // pop(): removes and returns the last element; None when empty.
    core::option::Option<T> pop() {
        if (len_ == 0) return core::option::None;
        --len_;
        T* p = buf_.ptr() + len_;
        core::option::Option<T> out(static_cast<T&&>(*p));
        p->~T();
        return out;
    }
    // insert(): puts `value` at `index` (<= len()), shifting the rest up; panics with
    // "insertion index (is {index}) should be <= len (is {len})".
    void insert(usize index, T value, raw_vec::CallSite loc = raw_vec::CallSite()) {
        insert_mut(index, static_cast<T&&>(value), loc);
    }
    // insert_mut(): insert(), returning the inserted element.
    T& insert_mut(usize index, T value, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (index > len_) [[unlikely]]
            insert_mut::assert_failed(index, len_, loc.location());
        if (len_ == buf_.capacity()) buf_.grow_one(loc);
        T* p = buf_.ptr();
        if constexpr (raw_vec::TRIVIALLY_RELOCATABLE<T>) {
            if (index < len_)
                ::std::memmove(static_cast<void*>(p + index + 1), static_cast<const void*>(p + index),
                               (len_ - index) * sizeof(T));
        } else {
            for (usize i = len_; i > index; --i) relocate_one(p + i, p + i - 1);
        }
        T* slot = ::new (static_cast<void*>(p + index)) T(static_cast<T&&>(value));
        ++len_;
        return *slot;
    }
    // remove(): takes out the element at `index` (< len()), shifting the rest down; panics with
    // "removal index (is {index}) should be < len (is {len})".
    T remove(usize index, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (index >= len_) [[unlikely]]
            remove::assert_failed(index, len_, loc.location());
        T* p = buf_.ptr();
        T out(static_cast<T&&>(p[index]));
        p[index].~T();
        --len_;
        if constexpr (raw_vec::TRIVIALLY_RELOCATABLE<T>) {
            ::std::memmove(static_cast<void*>(p + index), static_cast<const void*>(p + index + 1),
                           (len_ - index) * sizeof(T));
        } else {
            for (usize i = index; i < len_; ++i) relocate_one(p + i, p + i + 1);
        }
        return out;
    }
    // swap_remove(): takes out the element at `index` (< len()), putting the last element in its
    // place; panics with "swap_remove index (is {index}) should be < len (is {len})".
    T swap_remove(usize index, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (index >= len_) [[unlikely]]
            swap_remove::assert_failed(index, len_, loc.location());
        T* p = buf_.ptr();
        T out(static_cast<T&&>(p[index]));
        p[index].~T();
        --len_;
        if (index != len_) {
            if constexpr (raw_vec::TRIVIALLY_RELOCATABLE<T>)
                ::std::memcpy(static_cast<void*>(p + index), static_cast<const void*>(p + len_), sizeof(T));
            else
                relocate_one(p + index, p + len_);
        }
        return out;
    }
    // split_off(): the elements from `at` (<= len()) on, moved into a new Vec of exactly that
    // many; panics with "`at` split index (is {at}) should be <= len (is {len})". At 0 the new
    // Vec takes this block and this one gets a fresh block of the same capacity.
    Vec split_off(usize at, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (at > len_) [[unlikely]]
            split_off::assert_failed(at, len_, loc.location());
        if (at == 0) {
            Vec fresh = with_capacity(capacity(), loc);
            Vec out(static_cast<Vec&&>(*this));
            *this = static_cast<Vec&&>(fresh);
            return out;
        }
        usize n = len_ - at;
        Vec other = with_capacity(n, loc);
        relocate_n(other.data(), data() + at, n);
        len_ = at;
        other.len_ = n;
        return other;
    }
    // append(): moves every element of `other` to the end of this Vec, leaving `other` empty
    // (its block stays with it). `other` may belong to one of this Vec's elements
    // (`kids.append(kids[0].kids)`); it is found again after the block moves.
    void append(Vec& other, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (&other == this || other.len_ == 0) return;
        Vec* src = &other;
        if (buf_.capacity() - len_ < other.len_) {
            usize offset = offset_in_elements(src);
            buf_.reserve(len_, other.len_, loc);
            if (offset != NOT_INSIDE) src = reinterpret_cast<Vec*>(reinterpret_cast<u8*>(buf_.ptr()) + offset);
        }
        relocate_n(data() + len_, src->data(), src->len_);
        len_ += src->len_;
        src->len_ = 0;
    }
    // extend_from_slice(): appends copies of the elements (which may be this Vec's own).
    void extend_from_slice(core::slice::Slice<T> s, raw_vec::CallSite loc = raw_vec::CallSite()) {
        static_assert(::std::is_copy_constructible_v<T>, "Vec<T> copies elements only when T can be copied");
        const T* src = s.data();
        usize n = s.len();
        if (buf_.capacity() - len_ < n) {
            // The source may lie in this block, which is about to move.
            usize offset = n != 0 ? offset_in_elements(src) : NOT_INSIDE;
            buf_.reserve(len_, n, loc);
            if (offset != NOT_INSIDE) src = reinterpret_cast<const T*>(reinterpret_cast<const u8*>(buf_.ptr()) + offset);
        }
        append_copies(src, n);
    }
    // resize(): grows to `new_len` with copies of `value`, or truncates.
    void resize(usize new_len, const T& value, raw_vec::CallSite loc = raw_vec::CallSite()) {
        static_assert(::std::is_copy_constructible_v<T>, "Vec<T> copies elements only when T can be copied");
        if (new_len <= len_) return truncate(new_len);
        if (buf_.capacity() - len_ < new_len - len_) {
            T copy(value);  // `value` may be an element of this Vec
            buf_.reserve(len_, new_len - len_, loc);
            while (len_ < new_len) push_unchecked(copy);
            return;
        }
        while (len_ < new_len) push_unchecked(value);
    }
    // truncate(): keeps the first `len` elements, destroying the rest; nothing when len >= len().
    void truncate(usize len) {
        if (len >= len_) return;
        usize old = len_;
        len_ = len;
        destroy_range(len, old);
    }
    // clear(): destroys every element; the block stays.
    void clear() { truncate(0); }
    // set_len(): the caller has initialized (or destroyed) the elements up to `len` <= capacity().
    void set_len(usize len) { len_ = len; }

    // reserve(): room for at least `additional` more, amortized (at least double the capacity).
    void reserve(usize additional, raw_vec::CallSite loc = raw_vec::CallSite()) { buf_.reserve(len_, additional, loc); }
    // reserve_exact(): room for exactly `additional` more when growing.
    void reserve_exact(usize additional, raw_vec::CallSite loc = raw_vec::CallSite()) {
        buf_.reserve_exact(len_, additional, loc);
    }
    core::result::Result<void, TryReserveError> try_reserve(usize additional) {
        return buf_.try_reserve(len_, additional);
    }
    core::result::Result<void, TryReserveError> try_reserve_exact(usize additional) {
        return buf_.try_reserve_exact(len_, additional);
    }
    // shrink_to_fit(): the block reduced to len() elements (released for 0).
    void shrink_to_fit(raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (buf_.capacity() > len_) buf_.shrink_to_fit(len_, len_, loc);
    }
    // shrink_to(): the block reduced to max(len(), min_capacity) when that is smaller.
    void shrink_to(usize min_capacity, raw_vec::CallSite loc = raw_vec::CallSite()) {
        if (buf_.capacity() > min_capacity) buf_.shrink_to_fit(len_ > min_capacity ? len_ : min_capacity, len_, loc);
    }
    // into_boxed_slice(): the elements in a block of exactly len() (reallocated when the
    // capacity is larger; none for 0).
    boxed::BoxSlice<T> into_boxed_slice(raw_vec::CallSite loc = raw_vec::CallSite()) && {
        shrink_to_fit(loc);
        usize n = len_;
        len_ = 0;
        return boxed::BoxSlice<T>::from_raw_parts(buf_.release().first, n);
    }
    // into_raw_parts(): gives up the block: pointer, length, capacity.
    struct RawParts {
        T* ptr;
        usize len;
        usize capacity;
    };
    RawParts into_raw_parts() && {
        usize n = len_;
        len_ = 0;
        auto [p, cap] = buf_.release();
        return RawParts{p, n, cap};
    }

    friend bool operator==(const Vec& a, const Vec& b) requires ::std::equality_comparable<T> {
        return a.as_slice() == b.as_slice();
    }
    friend bool operator==(const Vec& a, core::slice::Slice<T> b) requires ::std::equality_comparable<T> {
        return a.as_slice() == b;
    }
    // Lexicographic order of the elements.
    friend auto operator<=>(const Vec& a, const Vec& b) requires ::std::three_way_comparable<T> {
        using R = ::std::compare_three_way_result_t<T>;
        usize n = a.len_ < b.len_ ? a.len_ : b.len_;
        for (usize i = 0; i < n; ++i) {
            R c = a.data()[i] <=> b.data()[i];
            if (c != 0) return c;
        }
        return static_cast<R>(a.len_ <=> b.len_);
    }

private:
    explicit Vec(raw_vec::RawVec<T>&& buf) noexcept : buf_(static_cast<raw_vec::RawVec<T>&&>(buf)), len_(0) {}

    void push_unchecked(const T& value) {
        ::new (static_cast<void*>(buf_.ptr() + len_)) T(value);
        ++len_;
    }
    // Copies n elements to the end; the room is there. len_ counts each one as it is built, so a
    // panicking copy leaves a consistent Vec.
    void append_copies(const T* src, usize n) {
        if constexpr (::std::is_trivially_copyable_v<T>) {
            if (n != 0) ::std::memcpy(static_cast<void*>(buf_.ptr() + len_), static_cast<const void*>(src), n * sizeof(T));
            len_ += n;
        } else {
            for (usize i = 0; i < n; ++i) push_unchecked(src[i]);
        }
    }
    void destroy_range(usize from, usize to) { destroy_range_at(buf_.ptr(), from, to); }
    static void destroy_range_at(T* p, usize from, usize to) {
        if constexpr (!::std::is_trivially_destructible_v<T>) {
            for (usize i = from; i < to; ++i) p[i].~T();
        }
    }
    // Builds copies of n elements at the uninitialized `dst`; a panicking copy destroys the
    // copies made so far.
    static void copy_into(T* dst, const T* src, usize n) {
        struct Unbuild {
            T* p;
            usize built;
            ~Unbuild() { destroy_range_at(p, 0, built); }
        } unbuild{dst, 0};
        for (; unbuild.built < n; ++unbuild.built) ::new (static_cast<void*>(dst + unbuild.built)) T(src[unbuild.built]);
        unbuild.built = 0;
    }
    // Moves n live elements from `src` down to `dst` < `src` (the ranges may overlap).
    static void relocate_down(T* dst, T* src, usize n) noexcept {
        if constexpr (raw_vec::TRIVIALLY_RELOCATABLE<T>) {
            if (n != 0) ::std::memmove(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
        } else {
            for (usize i = 0; i < n; ++i) relocate_one(dst + i, src + i);
        }
    }
    // The byte offset of `p` in the live elements, or NOT_INSIDE: whether something that an
    // operation reads lies in the block it is about to move.
    static constexpr usize NOT_INSIDE = static_cast<usize>(-1);
    usize offset_in_elements(const void* p) const {
        usize base = reinterpret_cast<usize>(buf_.ptr());
        usize at = reinterpret_cast<usize>(p);
        return at >= base && at - base < len_ * sizeof(T) ? at - base : NOT_INSIDE;
    }
    static void relocate_one(T* dst, T* src) noexcept {
        ::new (static_cast<void*>(dst)) T(static_cast<T&&>(*src));
        src->~T();
    }
    // Moves n live elements to uninitialized, non-overlapping `dst`. A move that panics ends the
    // process rather than leave elements owned twice.
    static void relocate_n(T* dst, T* src, usize n) noexcept {
        if constexpr (raw_vec::TRIVIALLY_RELOCATABLE<T>) {
            if (n != 0) ::std::memcpy(static_cast<void*>(dst), static_cast<const void*>(src), n * sizeof(T));
        } else {
            for (usize i = 0; i < n; ++i) relocate_one(dst + i, src + i);
        }
    }

    raw_vec::RawVec<T> buf_;
    usize len_ = 0;
};

}  // namespace lumo::alloc::vec

namespace lumo::inline LUMO_ABI::alloc::boxed {
template <class T>
vec::Vec<T> BoxSlice<T>::into_vec() && {
    return vec::Vec<T>::from(static_cast<BoxSlice<T>&&>(*this));
}
}  // namespace lumo::alloc::boxed

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <class T>
struct TriviallyRelocatable<vec::Vec<T>> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// A Vec is a list of its elements: [1, 2, 3].
template <class T>
    requires HasDebug<T>
struct Debug<::lumo::alloc::vec::Vec<T>> {
    static Result fmt(const ::lumo::alloc::vec::Vec<T>& v, Formatter& f) {
        return f.debug_list().entries(v.begin(), v.end()).finish();
    }
};
template <class T>
    requires HasDebug<T>
struct Debug<::lumo::alloc::boxed::BoxSlice<T>> {
    static Result fmt(const ::lumo::alloc::boxed::BoxSlice<T>& v, Formatter& f) {
        return f.debug_list().entries(v.begin(), v.end()).finish();
    }
};
}  // namespace lumo::core::fmt


#pragma pop_macro("None")
