// The fixed Debug forms of the library's basic values: texts and characters (quoted and
// escaped), the unit value, ranges, optional values, results, slices, arrays and pointers.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/ops/range.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI {

// Unit: the value that carries nothing (the language's `()`). Its Debug pads "()".
struct Unit {
    friend constexpr bool operator==(Unit, Unit) { return true; }
};

}  // namespace lumo

namespace lumo::inline LUMO_ABI::core::panicking::assert_matches_failed {

// Pattern: the source text of the pattern in a failed "matches" assertion. Its Debug writes the
// text as it is, without quotes or escapes.
struct Pattern {
    str::Str text;
};

}  // namespace lumo::core::panicking::assert_matches_failed

namespace lumo::inline LUMO_ABI::core::fmt {

// WidePointer<M>: an address with the metadata of what it points to (the length of a slice,
// say). Its Debug and {:p} write Pointer { addr: 0x.., metadata: .. }.
template <class M>
struct WidePointer {
    const void* addr;
    M metadata;
};

namespace detail {
template <class T>
concept DebugElement = HasDebug<::std::remove_cv_t<T>>;
template <class T>
inline constexpr bool is_plain_char = ::std::is_same_v<::std::remove_cv_t<T>, char>;
}  // namespace detail

// A text: a double quote, the text with quotes, backslashes and control characters escaped, a
// double quote. Runs that need no escape are written whole. Fill, width and precision are
// ignored. Fails only when the sink does.
template <>
struct Debug<Str> {
    LUMO_API static Result fmt(Str s, Formatter& f);
};
// A null C string panics at this line (there is no caller position).
template <>
struct Debug<const char*> {
    static Result fmt(const char* s, Formatter& f) { return Debug<Str>::fmt(Str(s, panic::CallSite(LUMO_HERE)), f); }
};
template <>
struct Debug<char*> : Debug<const char*> {};
template <usize N>
struct Debug<char[N]> {
    static Result fmt(const char (&s)[N], Formatter& f) { return Debug<Str>::fmt(Str::from_array(s), f); }
};

// A character: single quotes around it, the single quote escaped and the double quote not.
// Written straight to the sink, without fill or width.
template <>
struct Debug<Char> {
    LUMO_API static Result fmt(Char c, Formatter& f);
};

// The unit value pads "()".
template <>
struct Debug<Unit> {
    static Result fmt(const Unit&, Formatter& f) { return f.pad(Str("()")); }
};

// The full range writes "..".
template <>
struct Debug<ops::RangeFull> {
    static Result fmt(const ops::RangeFull&, Formatter& f) { return f.write_str(Str("..")); }
};

// A half-open range: start, "..", end, both bounds with this placeholder's options.
template <detail::DebugElement T>
struct Debug<ops::Range<T>> {
    static Result fmt(const ops::Range<T>& r, Formatter& f) {
        LUMO_TRY(Debug<::std::remove_cv_t<T>>::fmt(r.start, f));
        LUMO_TRY(f.write_str(Str("..")));
        return Debug<::std::remove_cv_t<T>>::fmt(r.end, f);
    }
};

// An optional value: "None", or the tuple Some(value).
template <detail::DebugElement T>
struct Debug<option::Option<T>> {
    static Result fmt(const option::Option<T>& o, Formatter& f) {
        if (o.is_none()) return f.write_str(Str("None"));
        return f.debug_tuple_field1_finish(Str("Some"), DebugRef(*o));
    }
};
template <detail::DebugElement T>
struct Debug<option::Option<T&>> {
    static Result fmt(const option::Option<T&>& o, Formatter& f) {
        if (o.is_none()) return f.write_str(Str("None"));
        return f.debug_tuple_field1_finish(Str("Some"), DebugRef(static_cast<const T&>(*o)));
    }
};

// A result: the tuple Ok(value) or Err(error); Ok(()) when the success carries nothing.
template <detail::DebugElement T, detail::DebugElement E>
struct Debug<result::Result<T, E>> {
    static Result fmt(const result::Result<T, E>& r, Formatter& f) {
        if (r.is_ok()) return f.debug_tuple_field1_finish(Str("Ok"), DebugRef(r.value_unchecked()));
        return f.debug_tuple_field1_finish(Str("Err"), DebugRef(r.error_unchecked()));
    }
};
template <detail::DebugElement E>
struct Debug<result::Result<void, E>> {
    static Result fmt(const result::Result<void, E>& r, Formatter& f) {
        if (r.is_ok()) {
            Unit u;
            return f.debug_tuple_field1_finish(Str("Ok"), DebugRef(u));
        }
        return f.debug_tuple_field1_finish(Str("Err"), DebugRef(r.error_unchecked()));
    }
};

// Slices and arrays (other than arrays of char, which are texts) are lists.
template <detail::DebugElement T>
struct Debug<slice::Slice<T>> {
    static Result fmt(const slice::Slice<T>& s, Formatter& f) { return f.debug_list().entries(s).finish(); }
};
template <detail::DebugElement T>
struct Debug<slice::SliceMut<T>> {
    static Result fmt(const slice::SliceMut<T>& s, Formatter& f) {
        return f.debug_list().entries(s.begin(), s.end()).finish();
    }
};
template <class T, usize N>
    requires(detail::DebugElement<T> && !detail::is_plain_char<T>)
struct Debug<T[N]> {
    static Result fmt(const T (&a)[N], Formatter& f) { return f.debug_list().entries(a).finish(); }
};

// A raw pointer prints its address as {:p} does ("0x" and the digits; {:#?} zero-fills to 16
// digits). Pointers to char are texts (above).
template <class T>
    requires(!detail::is_plain_char<T>)
struct Debug<T*> {
    static Result fmt(T* p, Formatter& f) {
        return pointer_fmt_inner(reinterpret_cast<usize>(p), f);
    }
};

template <detail::DebugElement M>
struct Debug<WidePointer<M>> {
    static Result fmt(const WidePointer<M>& p, Formatter& f) {
        return wide_pointer_fmt_inner(reinterpret_cast<usize>(p.addr), DebugRef(p.metadata), f);
    }
};
template <detail::DebugElement M>
struct Pointer<WidePointer<M>> : Debug<WidePointer<M>> {};

template <>
struct Debug<panicking::assert_matches_failed::Pattern> {
    static Result fmt(const panicking::assert_matches_failed::Pattern& p, Formatter& f) { return f.write_str(p.text); }
};

}  // namespace lumo::core::fmt

