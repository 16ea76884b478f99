// Owned heap values: Box<T> (one value), BoxSlice<T> and BoxStr (a fixed run of elements or
// text: pointer and length), and BoxAny (a value of any type, known through an operations table
// with a 128-bit type id).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

#include <concepts>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace lumo::alloc::vec {
template <class T>
class Vec;
}
namespace lumo::alloc::string {
class String;
}

namespace lumo::alloc::boxed {

using ::lumo::core::alloc::Layout;

// Box<T>: one T on the heap, owned. Moving a Box moves the pointer; the moved-from Box is empty
// and only destroyable or assignable. Copying clones the value into a new block.
template <class T>
class Box {
    static_assert(!::std::is_reference_v<T> && !::std::is_array_v<T> && !::std::is_void_v<T>,
                  "Box holds one complete object; use BoxSlice for runs of elements");

public:
    using element_type = T;

    // new_(): a block for T from the global allocator with T(args...) in it. Allocation failure
    // ends the process (handle_alloc_error); a constructor that panics releases the block.
    template <class... A>
    static Box new_(A&&... args) {
        constexpr Layout layout = Layout::new_<T>();
        u8* p = ::lumo::alloc::alloc::alloc(layout);
        if (p == nullptr) [[unlikely]]
            ::lumo::alloc::alloc::handle_alloc_error(layout);
        Guard guard{p};
        T* obj = ::new (static_cast<void*>(p)) T(static_cast<A&&>(args)...);
        guard.p = nullptr;
        return Box(obj);
    }
    // from_raw(): takes over a T in a block of Layout::new_<T>() from the global allocator.
    static Box from_raw(T* p) { return Box(p); }

    Box(Box&& o) noexcept : ptr_(o.ptr_) { o.ptr_ = nullptr; }
    // Move assignment takes the source before it destroys the old value, which may own the
    // source (`head = static_cast<Box&&>(head->next)`).
    Box& operator=(Box&& o) noexcept {
        T* taken = o.ptr_;
        o.ptr_ = nullptr;
        destroy(::std::exchange(ptr_, taken));
        return *this;
    }
    // Copying clones the value into a new block. The copy operations are not constrained: a
    // constraint on T would be checked while a recursive T (`struct Node { Option<Box<Node>>
    // next; }`) is still incomplete, which the compilers reject; a T that cannot be copied fails
    // here instead, when a copy is made.
    Box(const Box& o) : ptr_(nullptr) {
        static_assert(::std::is_copy_constructible_v<T>, "Box<T> is copied only when T can be copied");
        if constexpr (::std::is_copy_constructible_v<T>) ptr_ = new_(*o.ptr_).release();
    }
    // Copy assignment clones into the existing block. The clone is made first, since the value
    // being replaced may own the source (`head = head->next`).
    Box& operator=(const Box& o) {
        static_assert(::std::is_copy_constructible_v<T>, "Box<T> is copied only when T can be copied");
        if constexpr (::std::is_copy_constructible_v<T>) {
            if (this != &o) assign_copy(*o.ptr_);
        }
        return *this;
    }
    ~Box() { destroy(ptr_); }

    T& operator*() const { return *ptr_; }
    T* operator->() const { return ptr_; }
    T* as_ptr() const { return ptr_; }

    // into_raw(): gives up ownership; the caller releases it with from_raw().
    T* into_raw() && { return release(); }
    // leak(): gives up ownership for good.
    T& leak() && { return *release(); }

    friend bool operator==(const Box& a, const Box& b) requires ::std::equality_comparable<T> {
        return *a.ptr_ == *b.ptr_;
    }

private:
    explicit Box(T* p) : ptr_(p) {}
    struct Guard {
        u8* p;
        ~Guard() {
            if (p != nullptr) ::lumo::alloc::alloc::dealloc(p, Layout::new_<T>());
        }
    };
    T* release() {
        T* p = ptr_;
        ptr_ = nullptr;
        return p;
    }
    void assign_copy(const T& v) {
        if (ptr_ == nullptr) {
            ptr_ = new_(v).release();
        } else if constexpr (::std::is_move_assignable_v<T>) {
            T copy(v);
            *ptr_ = static_cast<T&&>(copy);
        } else {
            *this = new_(v);
        }
    }
    static void destroy(T* p) {
        if (p != nullptr) {
            p->~T();
            ::lumo::alloc::alloc::dealloc(reinterpret_cast<u8*>(p), Layout::new_<T>());
        }
    }
    T* ptr_;
};

// BoxSlice<T>: exactly len() Ts in one block of exactly that size (none for length 0: a dangling
// pointer). Built from Vec::into_boxed_slice(); into_vec() (with <lumo/alloc/vec/vec.hpp>) gives
// them back as a Vec.
template <class T>
class BoxSlice {
public:
    BoxSlice() noexcept : ptr_(reinterpret_cast<T*>(alignof(T))), len_(0) {}
    // from_raw_parts(): takes over `len` live Ts in a block of exactly `len` elements from the
    // global allocator (a dangling pointer for 0).
    static BoxSlice from_raw_parts(T* ptr, usize len) { return BoxSlice(ptr, len); }
    // from(): copies of the elements in an exact block. (Not constrained: see Box(const Box&).)
    static BoxSlice from(core::slice::Slice<T> s) {
        static_assert(::std::is_copy_constructible_v<T>, "BoxSlice<T> copies elements only when T can be copied");
        BoxSlice out;
        out.clone_from_slice(s);
        return out;
    }

    BoxSlice(BoxSlice&& o) noexcept : ptr_(o.ptr_), len_(o.len_) { o.forget(); }
    // Move assignment takes the source before it destroys the old elements, which may own it.
    BoxSlice& operator=(BoxSlice&& o) noexcept {
        if (this != &o) {
            BoxSlice old(static_cast<BoxSlice&&>(*this));
            ptr_ = o.ptr_;
            len_ = o.len_;
            o.forget();
        }
        return *this;
    }
    // Copying clones every element into a new exact block (copy assignment too, before the old
    // elements go). Not constrained, for the reason given at Box's copy constructor.
    BoxSlice(const BoxSlice& o) : BoxSlice() {
        static_assert(::std::is_copy_constructible_v<T>, "BoxSlice<T> is copied only when T can be copied");
        clone_from_slice(o.as_slice());
    }
    BoxSlice& operator=(const BoxSlice& o) {
        if (this != &o) {
            BoxSlice copy(o);
            *this = static_cast<BoxSlice&&>(copy);
        }
        return *this;
    }
    ~BoxSlice() { reset(); }

    usize len() const { return len_; }
    bool is_empty() const { return len_ == 0; }
    T* data() const { return ptr_; }
    T* begin() const { return ptr_; }
    T* end() const { return ptr_ + len_; }
    core::slice::Slice<T> as_slice() const { return core::slice::Slice<T>(ptr_, len_); }
    core::slice::SliceMut<T> as_mut_slice() { return core::slice::SliceMut<T>(ptr_, len_); }
    operator core::slice::Slice<T>() const { return as_slice(); }
    // operator[]: panics with the bounds message, reporting the caller's position.
    T& operator[](core::slice::Index ix) const {
        if (ix.i >= len_) core::panicking::panic_bounds_check(ix.i, len_, ix.location());
        return ptr_[ix.i];
    }

    // into_vec(): the elements as a Vec of the same block (capacity == length). Defined in
    // <lumo/alloc/vec/vec.hpp>.
    vec::Vec<T> into_vec() &&;
    // into_raw_parts(): gives up ownership: the pointer and the length.
    ::std::pair<T*, usize> into_raw_parts() && {
        ::std::pair<T*, usize> out(ptr_, len_);
        forget();
        return out;
    }

    friend bool operator==(const BoxSlice& a, const BoxSlice& b) requires ::std::equality_comparable<T> {
        return a.as_slice() == b.as_slice();
    }

private:
    BoxSlice(T* ptr, usize len) : ptr_(ptr), len_(len) {}
    void forget() {
        ptr_ = reinterpret_cast<T*>(alignof(T));
        len_ = 0;
    }
    void reset() {
        if constexpr (!::std::is_trivially_destructible_v<T>) {
            for (usize i = 0; i < len_; ++i) ptr_[i].~T();
        }
        if (len_ != 0)
            ::lumo::alloc::alloc::dealloc(reinterpret_cast<u8*>(ptr_),
                                          Layout::from_size_align_unchecked(len_ * sizeof(T), alignof(T)));
        forget();
    }
    // Copies `s` into a new exact block (this one is empty); a panicking copy destroys what was
    // built and releases the block.
    void clone_from_slice(core::slice::Slice<T> s) {
        if (s.len() == 0) return;
        raw_vec::RawVec<T> buf = raw_vec::RawVec<T>::with_capacity(s.len());
        T* p = buf.ptr();
        if constexpr (::std::is_trivially_copyable_v<T>) {
            ::std::memcpy(static_cast<void*>(p), s.data(), s.len() * sizeof(T));
        } else {
            struct Unbuild {
                T* p;
                usize built;
                ~Unbuild() {
                    for (usize i = 0; i < built; ++i) p[i].~T();
                }
            } unbuild{p, 0};
            for (; unbuild.built < s.len(); ++unbuild.built)
                ::new (static_cast<void*>(p + unbuild.built)) T(s.data()[unbuild.built]);
            unbuild.built = 0;
        }
        ptr_ = buf.release().first;
        len_ = s.len();
    }

    T* ptr_;
    usize len_;
};

// BoxStr: owned UTF-8 text in a block of exactly its length.
class BoxStr {
public:
    BoxStr() noexcept = default;
    // from_utf8_unchecked(): text from bytes known to be UTF-8.
    static BoxStr from_utf8_unchecked(BoxSlice<u8>&& bytes) { return BoxStr(static_cast<BoxSlice<u8>&&>(bytes)); }
    // from(): a copy of the text in an exact block.
    static BoxStr from(Str s) { return BoxStr(BoxSlice<u8>::from(s.as_bytes())); }

    usize len() const { return bytes_.len(); }
    bool is_empty() const { return bytes_.is_empty(); }
    Str as_str() const { return Str(reinterpret_cast<const char*>(bytes_.data()), bytes_.len()); }
    operator Str() const { return as_str(); }
    const BoxSlice<u8>& as_bytes() const { return bytes_; }
    // into_boxed_bytes(): the bytes, ownership and all.
    BoxSlice<u8> into_boxed_bytes() && { return static_cast<BoxSlice<u8>&&>(bytes_); }
    // into_string(): the text as a String of the same block. Defined in
    // <lumo/alloc/string/string.hpp>.
    string::String into_string() &&;

    friend bool operator==(const BoxStr& a, const BoxStr& b) { return a.as_str() == b.as_str(); }
    friend bool operator==(const BoxStr& a, Str b) { return a.as_str() == b; }

private:
    explicit BoxStr(BoxSlice<u8>&& b) : bytes_(static_cast<BoxSlice<u8>&&>(b)) {}
    BoxSlice<u8> bytes_;
};

// TypeId: a 128-bit identity of a type, computed at build time from the type's name as the
// compiler spells it (FNV-1a over the name), so the shared object and a program agree on it.
// Types that the compiler names alike (lambdas of one function, same-named types in unnamed
// namespaces of different files) share an id; BoxAny also compares size and alignment.
class TypeId {
public:
    template <class T>
    static consteval TypeId of() {
        return TypeId(hash<::std::remove_cv_t<T>>());
    }
    constexpr u128 as_u128() const { return t_; }
    friend constexpr bool operator==(TypeId, TypeId) = default;

private:
    explicit constexpr TypeId(u128 t) : t_(t) {}
    template <class T>
    static consteval u128 hash() {
        // GCC: "... hash() [with T = NAME]", clang: "... hash() [T = NAME]"; only NAME counts.
        const char* s = __PRETTY_FUNCTION__;
        usize i = 0;
        while (!(s[i] == 'T' && s[i + 1] == ' ' && s[i + 2] == '=' && s[i + 3] == ' ')) ++i;
        i += 4;
        constexpr u128 OFFSET = (static_cast<u128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
        constexpr u128 PRIME = (static_cast<u128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;
        u128 h = OFFSET;
        int depth = 0;
        for (; s[i] != 0; ++i) {
            char c = s[i];
            if (c == '[') ++depth;
            if (c == ']' && depth-- == 0) break;
            if (c == ';' && depth == 0) break;
            h ^= static_cast<u8>(c);
            h *= PRIME;
        }
        return h;
    }
    u128 t_;
};

// AnyVTable: what BoxAny knows of its value: how to destroy it, its size and alignment (the
// block's layout) and its type id.
struct AnyVTable {
    void (*drop_in_place)(void* value);
    usize size;
    usize align;
    TypeId type_id;
};

namespace detail {
template <class T>
void drop_in_place(void* value) {
    static_cast<T*>(value)->~T();
}
}  // namespace detail

// ANY_VTABLE<T>: the table of T.
template <class T>
inline constexpr AnyVTable ANY_VTABLE{&detail::drop_in_place<T>, sizeof(T), alignof(T), TypeId::of<T>()};

// BoxAny: an owned value of any type, with its operations table. Move-only.
class BoxAny {
public:
    // new_<T>(): the value boxed; allocation failure ends the process.
    template <class T, class... A>
    static BoxAny new_(A&&... args) {
        return BoxAny(Box<T>::new_(static_cast<A&&>(args)...));
    }
    template <class T>
    BoxAny(Box<T>&& b) : ptr_(reinterpret_cast<u8*>(static_cast<Box<T>&&>(b).into_raw())), vtable_(&ANY_VTABLE<T>) {}
    // from_raw_parts(): takes over a value described by `vtable` in a block of its layout.
    static BoxAny from_raw_parts(u8* ptr, const AnyVTable* vtable) { return BoxAny(ptr, vtable); }

    BoxAny(BoxAny&& o) noexcept : ptr_(o.ptr_), vtable_(o.vtable_) { o.ptr_ = nullptr; }
    // Move assignment takes the source before it destroys the old value, which may own it.
    BoxAny& operator=(BoxAny&& o) noexcept {
        if (this != &o) {
            BoxAny old(static_cast<BoxAny&&>(*this));
            ptr_ = o.ptr_;
            vtable_ = o.vtable_;
            o.ptr_ = nullptr;
        }
        return *this;
    }
    BoxAny(const BoxAny&) = delete;
    BoxAny& operator=(const BoxAny&) = delete;
    ~BoxAny() { reset(); }

    TypeId type_id() const { return vtable_->type_id; }
    const AnyVTable& vtable() const { return *vtable_; }
    void* as_ptr() const { return ptr_; }

    // is<T>(): the value is a T.
    template <class T>
    bool is() const {
        const AnyVTable& v = *vtable_;
        return v.type_id == TypeId::of<T>() && v.size == sizeof(T) && v.align == alignof(T);
    }
    // downcast_ref<T>(): the value when it is a T.
    template <class T>
    core::option::Option<T&> downcast_ref() const {
        if (!is<T>()) return core::option::None;
        return *reinterpret_cast<T*>(ptr_);
    }
    // downcast<T>(): the value as a Box<T> when it is a T, else this BoxAny back as the error.
    template <class T>
    core::result::Result<Box<T>, BoxAny> downcast() && {
        if (!is<T>()) return core::result::Err(static_cast<BoxAny&&>(*this));
        u8* p = ptr_;
        ptr_ = nullptr;
        return core::result::Ok(Box<T>::from_raw(reinterpret_cast<T*>(p)));
    }
    // into_raw_parts(): gives up ownership.
    ::std::pair<u8*, const AnyVTable*> into_raw_parts() && {
        ::std::pair<u8*, const AnyVTable*> out(ptr_, vtable_);
        ptr_ = nullptr;
        return out;
    }

private:
    BoxAny(u8* p, const AnyVTable* v) : ptr_(p), vtable_(v) {}
    void reset() {
        if (ptr_ != nullptr) {
            vtable_->drop_in_place(ptr_);
            ::lumo::alloc::alloc::dealloc(ptr_, Layout::from_size_align_unchecked(vtable_->size, vtable_->align));
            ptr_ = nullptr;
        }
    }
    u8* ptr_;
    const AnyVTable* vtable_;
};

}  // namespace lumo::alloc::boxed

namespace lumo::alloc::raw_vec {
template <class T>
struct TriviallyRelocatable<boxed::Box<T>> : ::std::true_type {};
template <class T>
struct TriviallyRelocatable<boxed::BoxSlice<T>> : ::std::true_type {};
template <>
struct TriviallyRelocatable<boxed::BoxStr> : ::std::true_type {};
template <>
struct TriviallyRelocatable<boxed::BoxAny> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::core::fmt {
// A box formats as its value.
template <class T>
    requires HasDisplay<T>
struct Display<::lumo::alloc::boxed::Box<T>> {
    static Result fmt(const ::lumo::alloc::boxed::Box<T>& b, Formatter& f) { return Display<T>::fmt(*b, f); }
};
template <class T>
    requires HasDebug<T>
struct Debug<::lumo::alloc::boxed::Box<T>> {
    static Result fmt(const ::lumo::alloc::boxed::Box<T>& b, Formatter& f) { return Debug<T>::fmt(*b, f); }
};
template <>
struct Display<::lumo::alloc::boxed::BoxStr> {
    static Result fmt(const ::lumo::alloc::boxed::BoxStr& s, Formatter& f) { return f.pad(s.as_str()); }
};
// "Any { .. }": the value's type is not known here.
template <>
struct Debug<::lumo::alloc::boxed::BoxAny> {
    static Result fmt(const ::lumo::alloc::boxed::BoxAny&, Formatter& f) { return f.write_str("Any { .. }"); }
};
}  // namespace lumo::core::fmt

