// How a type gets a formatting capability, and the capabilities of the basic types.
#pragma once

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>

#include <concepts>
#include <type_traits>

#pragma GCC visibility push(default)

namespace lumo::core::fmt {

// Which capability a placeholder asks for; its letter in the template notation in comments.
enum class Kind : u8 {
    Display,   // {}
    Debug,     // {:?} {:x?} {:X?}
    LowerHex,  // {:x}
    UpperHex,  // {:X}
    Octal,     // {:o}
    Binary,    // {:b}
    LowerExp,  // {:e}
    UpperExp,  // {:E}
    Pointer,   // {:p}
};

template <Kind K, class T>
struct CapabilityOf;
template <class T>
struct CapabilityOf<Kind::Display, T> {
    using type = Display<T>;
};
template <class T>
struct CapabilityOf<Kind::Debug, T> {
    using type = Debug<T>;
};
template <class T>
struct CapabilityOf<Kind::LowerHex, T> {
    using type = LowerHex<T>;
};
template <class T>
struct CapabilityOf<Kind::UpperHex, T> {
    using type = UpperHex<T>;
};
template <class T>
struct CapabilityOf<Kind::Octal, T> {
    using type = Octal<T>;
};
template <class T>
struct CapabilityOf<Kind::Binary, T> {
    using type = Binary<T>;
};
template <class T>
struct CapabilityOf<Kind::LowerExp, T> {
    using type = LowerExp<T>;
};
template <class T>
struct CapabilityOf<Kind::UpperExp, T> {
    using type = UpperExp<T>;
};
template <class T>
struct CapabilityOf<Kind::Pointer, T> {
    using type = Pointer<T>;
};

// Has<K, T>: T has capability K (a specialization with a matching static fmt).
template <Kind K, class T>
concept Has = requires(const T& v, Formatter& f) {
    { CapabilityOf<K, T>::type::fmt(v, f) } -> ::std::same_as<Result>;
};
template <class T>
concept HasDisplay = Has<Kind::Display, T>;
template <class T>
concept HasDebug = Has<Kind::Debug, T>;

// erased<K, T>: capability K of T behind the slot's function type. Hidden: every object that
// formats a T keeps its own copy, so instances stay out of the dynamic symbol table.
template <Kind K, class T>
[[gnu::visibility("hidden")]] Result erased(const void* value, Formatter& f) {
    return CapabilityOf<K, T>::type::fmt(*static_cast<const T*>(value), f);
}

// make_argument<K>(v): a value slot for v with capability K, for slot arrays built at run time
// (the form a compiler emits; the template builder uses it too). v must outlive the slot.
template <Kind K = Kind::Display, class T>
Argument make_argument(const T& v) {
    static_assert(Has<K, T>, "the argument's type lacks the formatting capability its placeholder asks for");
    return Argument::from_fn(&v, &erased<K, T>);
}

template <class T>
[[gnu::visibility("hidden")]] Result debug_erased(const void* value, Formatter& f) {
    return Debug<T>::fmt(*static_cast<const T*>(value), f);
}

// Texts pad themselves.
template <>
struct Display<Str> {
    static Result fmt(Str s, Formatter& f) { return f.pad(s); }
};
template <>
struct Display<const char*> {
    static Result fmt(const char* s, Formatter& f) { return f.pad(Str(s)); }
};
template <usize N>
struct Display<char[N]> {
    static Result fmt(const char (&s)[N], Formatter& f) { return f.pad(Str::from_array(s)); }
};
template <>
struct Display<bool> {
    static Result fmt(bool b, Formatter& f) { return f.pad(b ? Str("true", 4) : Str("false", 5)); }
};
template <>
struct Debug<bool> : Display<bool> {};

// A character writes itself, or pads its UTF-8 form when a width or precision is set.
template <>
struct Display<Char> {
    static Result fmt(Char c, Formatter& f);
};

// A nested message is rendered into the sink as it is, never padded.
template <>
struct Display<Arguments> {
    static Result fmt(const Arguments& a, Formatter& f) { return fmt::write(f.sink(), a); }
};
template <>
struct Debug<Arguments> : Display<Arguments> {};

// "an error occurred when formatting an argument", padded; Debug "Error".
template <>
struct Display<Error> {
    static Result fmt(const Error&, Formatter& f);
};
template <>
struct Debug<Error> {
    static Result fmt(const Error&, Formatter& f);
};

// A borrowed value with its Debug function formats through that function.
template <>
struct Debug<DebugRef> {
    static Result fmt(const DebugRef& r, Formatter& f) { return r.fmt(r.value, f); }
};

// Location: Display "{file}:{line}:{column}"; Debug a structure "Location" with those fields.
template <>
struct Display<panic::Location> {
    static Result fmt(const panic::Location& l, Formatter& f);
};
template <>
struct Debug<panic::Location> {
    static Result fmt(const panic::Location& l, Formatter& f);
};

// pointer_fmt_inner(): "0x" and the minimal hexadecimal digits; {:#p} zero-fills to 18.
Result pointer_fmt_inner(usize addr, Formatter& f);
// wide_pointer_fmt_inner(): Pointer { addr: .., metadata: .. }.
Result wide_pointer_fmt_inner(usize addr, DebugRef metadata, Formatter& f);

template <class T>
struct Pointer<T*> {
    static Result fmt(T* p, Formatter& f) { return pointer_fmt_inner(reinterpret_cast<usize>(p), f); }
};
template <class T>
struct Pointer<const T*> {
    static Result fmt(const T* p, Formatter& f) { return pointer_fmt_inner(reinterpret_cast<usize>(p), f); }
};

}  // namespace lumo::core::fmt

#pragma GCC visibility pop
