// Owned heap values: Box<T> (one value), BoxSlice<T> and BoxStr (a fixed run of elements or
// text: pointer and length), and BoxAny (a value of any type, known through an operations table
// with a 128-bit type id).
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/alloc/layout.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

#include <concepts>
#include <cstring>
#include <new>
#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::alloc::vec {
template <class T>
class Vec;
}
namespace lumo::inline LUMO_ABI::alloc::string {
class String;
}

namespace lumo::inline LUMO_ABI::alloc::boxed {

using ::lumo::core::alloc::Layout;

// Box<T>: one T on the heap, owned. Moving a Box moves the pointer; the moved-from Box is empty
// and only destroyable or assignable. Copying clones the value into a new block.
template <class T>
class LUMO_OWNER Box {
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

    T& operator*() const LUMO_LIFETIMEBOUND { return *ptr_; }
    T* operator->() const LUMO_LIFETIMEBOUND { return ptr_; }
    T* as_ptr() const LUMO_LIFETIMEBOUND { return ptr_; }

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
class LUMO_OWNER BoxSlice {
public:
    BoxSlice() noexcept : ptr_(reinterpret_cast<T*>(alignof(T))), len_(0) {}
    // from_raw_parts(): takes over `len` live Ts in a block of exactly `len` elements from the
    // global allocator (a dangling pointer for 0).
    static BoxSlice from_raw_parts(T* ptr, usize len) { return BoxSlice(ptr, len); }
    // from(): copies of the elements in an exact block; a capacity overflow reports the caller.
    // (Not constrained: see Box(const Box&).)
    static BoxSlice from(core::slice::Slice<T> s, raw_vec::CallSite where = raw_vec::CallSite()) {
        static_assert(::std::is_copy_constructible_v<T>, "BoxSlice<T> copies elements only when T can be copied");
        BoxSlice out;
        out.clone_from_slice(s, where);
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
        clone_from_slice(o.as_slice(), LUMO_HERE);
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
    T* data() const LUMO_LIFETIMEBOUND { return ptr_; }
    T* begin() const LUMO_LIFETIMEBOUND { return ptr_; }
    T* end() const LUMO_LIFETIMEBOUND { return ptr_ + len_; }
    core::slice::Slice<T> as_slice() const LUMO_LIFETIMEBOUND { return core::slice::Slice<T>(ptr_, len_); }
    core::slice::SliceMut<T> as_mut_slice() LUMO_LIFETIMEBOUND { return core::slice::SliceMut<T>(ptr_, len_); }
    operator core::slice::Slice<T>() const LUMO_LIFETIMEBOUND { return as_slice(); }
    // operator[]: panics with the bounds message, reporting the caller's position.
    T& operator[](core::slice::Index ix) const LUMO_LIFETIMEBOUND {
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
    void clone_from_slice(core::slice::Slice<T> s, raw_vec::CallSite where) {
        if (s.len() == 0) return;
        raw_vec::RawVec<T> buf = raw_vec::RawVec<T>::with_capacity(s.len(), where);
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
class LUMO_OWNER BoxStr {
public:
    BoxStr() noexcept = default;
    // from_utf8_unchecked(): text from bytes known to be UTF-8.
    static BoxStr from_utf8_unchecked(BoxSlice<u8>&& bytes) { return BoxStr(static_cast<BoxSlice<u8>&&>(bytes)); }
    // from(): a copy of the text in an exact block.
    static BoxStr from(Str s, raw_vec::CallSite where = raw_vec::CallSite()) {
        return BoxStr(BoxSlice<u8>::from(s.as_bytes(), where));
    }

    usize len() const { return bytes_.len(); }
    bool is_empty() const { return bytes_.is_empty(); }
    Str as_str() const LUMO_LIFETIMEBOUND { return Str(reinterpret_cast<const char*>(bytes_.data()), bytes_.len()); }
    operator Str() const LUMO_LIFETIMEBOUND { return as_str(); }
    const BoxSlice<u8>& as_bytes() const LUMO_LIFETIMEBOUND { return bytes_; }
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

namespace detail {
// type_anchor<T>: an object per type, whose address tells apart types that the compiler names
// alike. Hidden: the library and each program have their own.
template <class T>
LUMO_HIDDEN inline char type_anchor = 0;
}  // namespace detail

// TypeId: the identity of a type. A type whose name shows that it has linkage is known by the
// 128-bit FNV-1a hash of its name as the compiler spells it, computed at build time, so the
// shared object and a program agree on it (a String made in one is a String in the other). A
// type without linkage (a lambda, a class in an unnamed namespace or in a function, an unnamed
// class) may share its name with another such type (two lambdas of one function, two local
// `struct Node` in two blocks, same-named classes in unnamed namespaces of two files), so its
// identity also holds the address of type_anchor<T>: two such types never compare equal, and
// one such type is equal to itself only within one shared object or program (the safe
// direction). Printed (Debug) as its 128-bit value: the hash, with the anchor's address mixed in
// at run time for a type without linkage.
class TypeId {
public:
    template <class T>
    static consteval TypeId of() {
        using U = ::std::remove_cv_t<T>;
        constexpr Name name = name_of<U>();
        return TypeId(name.hash, name.has_linkage ? nullptr : &detail::type_anchor<U>, name.has_linkage);
    }
    // as_u128(): the 128-bit value (see above).
    constexpr u128 as_u128() const {
        if (linkage_) return hash_;
        u128 h = hash_;
        usize a = reinterpret_cast<usize>(anchor_);
        for (usize i = 0; i < sizeof a; ++i) h = fnv_step(h, static_cast<u8>(a >> (8 * i)));
        return h;
    }
    // has_linkage(): the identity is the name's hash alone, the same in every object.
    constexpr bool has_linkage() const { return linkage_; }
    // Equal names have equal linkage; only alike-named types without linkage compare anchors (so
    // only those comparisons are left to run time by GCC under -fsanitize=undefined, which does
    // not compare addresses in constant expressions).
    friend constexpr bool operator==(TypeId a, TypeId b) {
        return a.hash_ == b.hash_ && (a.linkage_ || a.anchor_ == b.anchor_);
    }

private:
    struct Name {
        u128 hash;
        bool has_linkage;
    };
    constexpr TypeId(u128 hash, const void* anchor, bool linkage) : hash_(hash), anchor_(anchor), linkage_(linkage) {}

    static constexpr u128 OFFSET = (static_cast<u128>(0x6c62272e07bb0142ull) << 64) | 0x62b821756295c58dull;
    static constexpr u128 PRIME = (static_cast<u128>(0x0000000001000000ull) << 64) | 0x000000000000013Bull;
    static constexpr u128 fnv_step(u128 h, u8 byte) { return (h ^ byte) * PRIME; }

    static constexpr bool at(const char* s, usize i, usize end, const char* word) {
        for (usize k = 0; word[k] != 0; ++k)
            if (i + k >= end || s[i + k] != word[k]) return false;
        return true;
    }
    static constexpr bool is_ident(char c) {
        return c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    }
    // Words of the language that appear in type names, for the clang rule below.
    static constexpr bool is_language_word(const char* s, usize from, usize to) {
        constexpr const char* WORDS[] = {"void",     "bool",     "char",     "signed",   "unsigned", "short",
                                         "int",      "long",     "float",    "double",   "wchar_t",  "char8_t",
                                         "char16_t", "char32_t", "__int128", "_Float16", "__bf16",   "__fp16",
                                         "const",    "volatile", "__restrict", "noexcept", "true",   "false",
                                         "nullptr",  "_BitInt",  "_Complex", "decltype"};
        for (const char* w : WORDS) {
            usize k = 0;
            while (w[k] != 0 && from + k < to && s[from + k] == w[k]) ++k;
            if (w[k] == 0 && from + k == to) return true;
        }
        return false;
    }
    // The hash of T's name and whether the name shows linkage. GCC: "... name_of() [with T =
    // NAME]", clang: "... name_of() [T = NAME]"; only NAME counts.
    template <class T>
    static consteval Name name_of() {
        const char* s = __PRETTY_FUNCTION__;
        usize i = 0;
        while (!(s[i] == 'T' && s[i + 1] == ' ' && s[i + 2] == '=' && s[i + 3] == ' ')) ++i;
        const usize start = i + 4;
        usize end = start;
        u128 h = OFFSET;
        int depth = 0;
        for (; s[end] != 0; ++end) {
            char c = s[end];
            if (c == '[') ++depth;
            if (c == ']' && depth-- == 0) break;
            if (c == ';' && depth == 0) break;
            h = fnv_step(h, static_cast<u8>(c));
        }
        // What the compilers print for entities without linkage: lambdas, unnamed namespaces,
        // unnamed classes, and (GCC) a function's scope, as in "f()::Local".
        constexpr const char* MARKS[] = {"<lambda", "(lambda", "{anonymous}", "(anonymous", "<unnamed", "(unnamed", ")::"};
        bool linkage = true;
        for (usize k = start; k < end; ++k)
            for (const char* m : MARKS)
                if (at(s, k, end, m)) linkage = false;
#if defined(__clang__)
        // clang prints a function's local class without the function ("Local"), as it prints a
        // class of the global namespace; so a class name that no "::" joins to a scope counts as
        // one without linkage too (such a type of the global namespace then matches only within
        // one object).
        for (usize k = start; k < end;) {
            if (s[k] == '\'') {
                ++k;
                while (k < end && s[k] != '\'') k += s[k] == '\\' ? 2 : 1;
                ++k;
                continue;
            }
            if (!is_ident(s[k]) || (s[k] >= '0' && s[k] <= '9')) {
                if (is_ident(s[k])) {
                    while (k < end && is_ident(s[k])) ++k;  // a number
                } else {
                    ++k;
                }
                continue;
            }
            usize w = k;
            while (k < end && is_ident(s[k])) ++k;
            bool scoped = (w >= 2 && s[w - 1] == ':' && s[w - 2] == ':') || at(s, k, end, "::");
            if (!scoped && !is_language_word(s, w, k)) linkage = false;
        }
#endif
        return Name{h, linkage};
    }

    u128 hash_;
    const void* anchor_;  // null for a type with linkage
    bool linkage_;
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

// AnyRef: a borrowed value of any type, with its operations table (what a panic hook sees of a
// payload it does not own).
class AnyRef {
public:
    AnyRef(const void* ptr, const AnyVTable* vtable) : ptr_(ptr), vtable_(vtable) {}
    template <class T>
    static AnyRef of(const T& value LUMO_LIFETIMEBOUND) {
        return AnyRef(&value, &ANY_VTABLE<T>);
    }

    TypeId type_id() const { return vtable_->type_id; }
    const void* as_ptr() const { return ptr_; }
    // is<T>(): the value is a T.
    template <class T>
    bool is() const {
        const AnyVTable& v = *vtable_;
        return v.type_id == TypeId::of<T>() && v.size == sizeof(T) && v.align == alignof(T);
    }
    // downcast_ref<T>(): the value when it is a T.
    template <class T>
    core::option::Option<const T&> downcast_ref() const {
        if (!is<T>()) return core::option::None;
        return *static_cast<const T*>(ptr_);
    }

private:
    const void* ptr_;
    const AnyVTable* vtable_;
};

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
    // as_any_ref(): the value borrowed.
    AnyRef as_any_ref() const LUMO_LIFETIMEBOUND { return AnyRef(ptr_, vtable_); }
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

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
template <class T>
struct TriviallyRelocatable<boxed::Box<T>> : ::std::true_type {};
template <class T>
struct TriviallyRelocatable<boxed::BoxSlice<T>> : ::std::true_type {};
template <>
struct TriviallyRelocatable<boxed::BoxStr> : ::std::true_type {};
template <>
struct TriviallyRelocatable<boxed::BoxAny> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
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
// "TypeId(0x…)": the 128-bit value in 32 hexadecimal digits.
template <>
struct Debug<::lumo::alloc::boxed::TypeId> {
    LUMO_API static Result fmt(const ::lumo::alloc::boxed::TypeId& id, Formatter& f);
};
// "Any { .. }": the value's type is not known here.
template <>
struct Debug<::lumo::alloc::boxed::BoxAny> {
    static Result fmt(const ::lumo::alloc::boxed::BoxAny&, Formatter& f) { return f.write_str("Any { .. }"); }
};
}  // namespace lumo::core::fmt


#pragma pop_macro("None")
