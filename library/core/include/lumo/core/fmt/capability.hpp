// How a type gets a formatting capability, and the capabilities of the basic types.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/panic/location.hpp>

#include <concepts>
#include <type_traits>

namespace lumo::inline LUMO_ABI::core::fmt {

// The capabilities a type gets from functions next to it, found by argument-dependent lookup:
//
//   namespace app {
//   struct Celsius { double degrees; };
//   lumo::fmt::Result lumo_display(const Celsius& c, lumo::fmt::Formatter& f);
//   }
//
// lumo_display, lumo_debug, lumo_lower_hex, lumo_upper_hex, lumo_octal, lumo_binary,
// lumo_lower_exp, lumo_upper_exp and lumo_pointer serve Display, Debug, ..., Pointer. No
// namespace of the library is reopened, so names in the function mean what they mean next to
// the type. A specialization of the class template takes precedence over the function.
#define LUMO_FMT_LOOKUP_CAPABILITY(Cap, fn)                                           \
    template <class T>                                                                \
    struct Cap {                                                                      \
        static Result fmt(const T& v, Formatter& f)                                   \
            requires requires(const T& x, Formatter& y) {                             \
                { fn(x, y) } -> ::std::same_as<Result>;                               \
            }                                                                         \
        {                                                                             \
            return fn(v, f);                                                          \
        }                                                                             \
    };
LUMO_FMT_LOOKUP_CAPABILITY(Display, lumo_display)
LUMO_FMT_LOOKUP_CAPABILITY(Debug, lumo_debug)
LUMO_FMT_LOOKUP_CAPABILITY(LowerHex, lumo_lower_hex)
LUMO_FMT_LOOKUP_CAPABILITY(UpperHex, lumo_upper_hex)
LUMO_FMT_LOOKUP_CAPABILITY(Octal, lumo_octal)
LUMO_FMT_LOOKUP_CAPABILITY(Binary, lumo_binary)
LUMO_FMT_LOOKUP_CAPABILITY(LowerExp, lumo_lower_exp)
LUMO_FMT_LOOKUP_CAPABILITY(UpperExp, lumo_upper_exp)
LUMO_FMT_LOOKUP_CAPABILITY(Pointer, lumo_pointer)
#undef LUMO_FMT_LOOKUP_CAPABILITY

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

// Has<K, T>: T has capability K (a class with a matching static fmt).
template <Kind K, class T>
concept Has = requires(const T& v, Formatter& f) {
    { CapabilityOf<K, T>::type::fmt(v, f) } -> ::std::same_as<Result>;
};
template <class T>
concept HasDisplay = Has<Kind::Display, T>;
template <class T>
concept HasDebug = Has<Kind::Debug, T>;

// check_capability<K, T>(): true when T has capability K; otherwise stops the build with one
// message that names the capability and how to give it (callers then build nothing more).
template <Kind K, class T>
constexpr bool check_capability() {
    if constexpr (::std::is_same_v<::std::remove_cv_t<T>, char> || ::std::is_same_v<::std::remove_cv_t<T>, char8_t>) {
        static_assert(!::std::is_same_v<T, T>,
                      "a plain `char` does not format: use `Char` (char32_t) for a character or `u8` for a number");
        return false;
    } else {
        static_assert(K != Kind::Display || Has<K, T>,
                      "this argument has no `Display`: declare `lumo::fmt::Result lumo_display(const T&, lumo::fmt::Formatter&)` "
                      "next to its type (found by argument-dependent lookup), or specialize lumo::core::fmt::Display<T>");
        static_assert(K != Kind::Debug || Has<K, T>,
                      "this argument has no `Debug` ({:?}): declare `lumo::fmt::Result lumo_debug(const T&, lumo::fmt::Formatter&)` "
                      "next to its type (found by argument-dependent lookup), or specialize lumo::core::fmt::Debug<T>");
        static_assert(K != Kind::LowerHex || Has<K, T>,
                      "this argument has no `LowerHex` ({:x}): declare `lumo_lower_hex(const T&, lumo::fmt::Formatter&)` "
                      "next to its type, or specialize lumo::core::fmt::LowerHex<T>");
        static_assert(K != Kind::UpperHex || Has<K, T>,
                      "this argument has no `UpperHex` ({:X}): declare `lumo_upper_hex(const T&, lumo::fmt::Formatter&)` "
                      "next to its type, or specialize lumo::core::fmt::UpperHex<T>");
        static_assert(K != Kind::Octal || Has<K, T>,
                      "this argument has no `Octal` ({:o}): declare `lumo_octal(const T&, lumo::fmt::Formatter&)` "
                      "next to its type, or specialize lumo::core::fmt::Octal<T>");
        static_assert(K != Kind::Binary || Has<K, T>,
                      "this argument has no `Binary` ({:b}): declare `lumo_binary(const T&, lumo::fmt::Formatter&)` "
                      "next to its type, or specialize lumo::core::fmt::Binary<T>");
        static_assert(K != Kind::LowerExp || Has<K, T>,
                      "this argument has no `LowerExp` ({:e}): declare `lumo_lower_exp(const T&, lumo::fmt::Formatter&)` "
                      "next to its type, or specialize lumo::core::fmt::LowerExp<T>");
        static_assert(K != Kind::UpperExp || Has<K, T>,
                      "this argument has no `UpperExp` ({:E}): declare `lumo_upper_exp(const T&, lumo::fmt::Formatter&)` "
                      "next to its type, or specialize lumo::core::fmt::UpperExp<T>");
        static_assert(K != Kind::Pointer || Has<K, T>,
                      "this argument has no `Pointer` ({:p}): pass a pointer, declare `lumo_pointer(const T&, "
                      "lumo::fmt::Formatter&)` next to its type, or specialize lumo::core::fmt::Pointer<T>");
        return Has<K, T>;
    }
}

// erased<K, T>: capability K of T behind the slot's function type. Hidden: every object that
// formats a T keeps its own copy, so instances stay out of the dynamic symbol table.
template <Kind K, class T>
LUMO_HIDDEN Result erased(const void* value, Formatter& f) {
    return CapabilityOf<K, T>::type::fmt(*static_cast<const T*>(value), f);
}

// make_argument<K>(v): a value slot for v with capability K, for slot arrays built at run time
// (the form a compiler emits). v must outlive the slot.
template <Kind K = Kind::Display, class T>
Argument make_argument(const T& v LUMO_LIFETIMEBOUND) {
    if constexpr (check_capability<K, T>()) return Argument::from_fn(&v, &erased<K, T>);
    else return Argument::from_fn(&v, nullptr);
}

template <class T>
LUMO_HIDDEN Result debug_erased(const void* value, Formatter& f) {
    if constexpr (check_capability<Kind::Debug, T>()) return Debug<T>::fmt(*static_cast<const T*>(value), f);
    else return result::Err(Error{});
}

// Texts pad themselves.
template <>
struct Display<Str> {
    static Result fmt(Str s, Formatter& f) { return f.pad(s); }
};
// A C string must not be null; a formatting function has no caller position, so a null one
// reports this line.
template <>
struct Display<const char*> {
    static Result fmt(const char* s, Formatter& f) { return f.pad(Str(s, panic::CallSite(LUMO_HERE))); }
};
template <>
struct Display<char*> : Display<const char*> {};
template <usize N>
struct Display<char[N]> {
    static Result fmt(const char (&s)[N], Formatter& f) { return f.pad(Str::from_array(s)); }
};
template <>
struct Display<bool> {
    static Result fmt(bool b, Formatter& f) { return f.pad(b ? Str("true") : Str("false")); }
};
template <>
struct Debug<bool> : Display<bool> {};

// A character writes itself, or pads its UTF-8 form when a width or precision is set.
template <>
struct Display<Char> {
    LUMO_API static Result fmt(Char c, Formatter& f);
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
    LUMO_API static Result fmt(const Error&, Formatter& f);
};
template <>
struct Debug<Error> {
    LUMO_API static Result fmt(const Error&, Formatter& f);
};

// A borrowed value with its Debug function formats through that function.
template <>
struct Debug<DebugRef> {
    static Result fmt(const DebugRef& r, Formatter& f) { return r.fmt(r.value, f); }
};

// Location: Display "{file}:{line}:{column}"; Debug a structure "Location" with those fields.
template <>
struct Display<panic::Location> {
    LUMO_API static Result fmt(const panic::Location& l, Formatter& f);
};
template <>
struct Debug<panic::Location> {
    LUMO_API static Result fmt(const panic::Location& l, Formatter& f);
};

// pointer_fmt_inner(): "0x" and the minimal hexadecimal digits; {:#p} zero-fills to 18.
LUMO_API Result pointer_fmt_inner(usize addr, Formatter& f);
// wide_pointer_fmt_inner(): Pointer { addr: .., metadata: .. }.
LUMO_API Result wide_pointer_fmt_inner(usize addr, DebugRef metadata, Formatter& f);

template <class T>
struct Pointer<T*> {
    static Result fmt(T* p, Formatter& f) { return pointer_fmt_inner(reinterpret_cast<usize>(p), f); }
};
template <class T>
struct Pointer<const T*> {
    static Result fmt(const T* p, Formatter& f) { return pointer_fmt_inner(reinterpret_cast<usize>(p), f); }
};

}  // namespace lumo::core::fmt

