// Program-facing panics and assertions, each reporting the caller's position:
//
//   panic("index {} is past the end", i);
//   assert_eq(a, b);
//   assert_ne(a, b, "retry {} of {}", n, max);
//
// The message is a format string checked when the program is built (as format_args<"..."> checks
// its string); its template is built only when the panic happens.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::panicking {

namespace detail {

using fmt::FmtFn;
using fmt::Kind;

// ArgFns: what the panic path needs of one argument type: its formatting function for each
// capability (null where it has none) and, for integers, how to read it as a width or precision.
struct ArgFns {
    FmtFn by_kind[9];
    usize (*count)(const void* value);
};

template <Kind K, class T>
constexpr FmtFn fn_if() {
    if constexpr (fmt::Has<K, T>) return &fmt::erased<K, T>;
    else return nullptr;
}
template <class T>
usize count_of(const void* value) {
    return fmt::detail::count_value(*static_cast<const T*>(value));
}
template <class T>
constexpr usize (*count_fn())(const void*) {
    if constexpr (fmt::detail::CountArgument<T>) return &count_of<T>;
    else return nullptr;
}
// What the build-time check of a message reads of an argument type: bit k is set when
// by_kind[k] of its ArgFns is, bit 9 when it counts. (GCC under -fsanitize=undefined does not
// compare a function's address with null in a constant expression.)
template <class T>
consteval u16 arg_caps() {
    u16 bits = 0;
    const bool has[] = {fmt::Has<Kind::Display, T>,  fmt::Has<Kind::Debug, T>,    fmt::Has<Kind::LowerHex, T>,
                        fmt::Has<Kind::UpperHex, T>, fmt::Has<Kind::Octal, T>,    fmt::Has<Kind::Binary, T>,
                        fmt::Has<Kind::LowerExp, T>, fmt::Has<Kind::UpperExp, T>, fmt::Has<Kind::Pointer, T>};
    for (usize k = 0; k < 9; ++k)
        if (has[k]) bits |= static_cast<u16>(1u << k);
    if (fmt::detail::CountArgument<T>) bits |= 1u << 9;
    return bits;
}
inline constexpr u16 COUNTS = 1u << 9;

template <class T>
LUMO_HIDDEN inline constexpr ArgFns ARG_FNS = {
    {fn_if<Kind::Display, T>(), fn_if<Kind::Debug, T>(), fn_if<Kind::LowerHex, T>(), fn_if<Kind::UpperHex, T>(),
     fn_if<Kind::Octal, T>(), fn_if<Kind::Binary, T>(), fn_if<Kind::LowerExp, T>(), fn_if<Kind::UpperExp, T>(),
     fn_if<Kind::Pointer, T>()},
    count_fn<T>()};

// Names of the build errors of a panic message whose argument does not fit its placeholder.
void format_error_argument_has_no_display_declare_lumo_display_next_to_its_type();
void format_error_argument_has_no_debug_declare_lumo_debug_next_to_its_type();
void format_error_argument_lacks_the_capability_of_its_placeholder();
void format_error_width_or_precision_argument_must_be_an_integer();
void format_error_plain_char_does_not_format_use_Char_or_u8();
void format_error_panic_message_longer_than_8192_bytes();

// The longest message text a panic or assertion takes (its template is built on the stack).
inline constexpr usize PANIC_MESSAGE_MAX = 8192;

// MessageArgs: a panic message with its arguments, type-erased for the library's panic path.
struct MessageArgs {
    const char* text;
    usize len;
    const void* const* values;
    const ArgFns* const* fns;
    usize nargs;
};

// panic_with(): builds the message's template and slots (on this stack) and panics with it.
[[noreturn]] LUMO_API void panic_with(const MessageArgs& msg, const Location& loc);
// assert_failed_with(): assert_failed_inner() with a message built the same way.
[[noreturn]] LUMO_API void assert_failed_with(AssertKind kind, const void* left, DebugFn left_fmt, const void* right,
                                              DebugFn right_fmt, const MessageArgs& msg, const Location& loc);

}  // namespace detail

// PanicFormat<A...>: the message of a panic or an assertion for arguments of types A..., checked
// when the program is built, and the position of the call, taken from the constructor's
// defaulted argument (the string literal converts to it at the caller).
template <class... A>
class PanicFormat {
public:
    template <usize N>
    consteval PanicFormat(const char (&text)[N], const Location& loc = Location::caller())
        : text_(text), len_(N - 1), loc_(loc) {
        check(text);
    }

    constexpr const char* text() const { return text_; }
    constexpr usize len() const { return len_; }
    constexpr const Location& location() const { return loc_; }

private:
    template <usize N>
    static consteval void check(const char (&text)[N]) {
        constexpr usize NARGS = sizeof...(A);
        if (N - 1 > detail::PANIC_MESSAGE_MAX) detail::format_error_panic_message_longer_than_8192_bytes();
        u8 out[fmt::detail::template_capacity(N - 1)]{};
        fmt::detail::SlotSpec slots[fmt::detail::slot_capacity(N - 1, NARGS)]{};
        fmt::detail::Builder b{text, N - 1, NARGS, out, slots};
        b.run();
        fmt::detail::report(b.error);
        if (b.is_static) return;
        constexpr bool is_char[] = {false, (::std::is_same_v<::std::remove_cv_t<A>, char>)...};
        constexpr u16 caps[] = {0, detail::arg_caps<::std::remove_cvref_t<A>>()...};
        for (usize k = 0; k < b.nslots; ++k) {
            const fmt::detail::SlotSpec& spec = slots[k];
            if (is_char[spec.arg + 1]) detail::format_error_plain_char_does_not_format_use_Char_or_u8();
            u16 f = caps[spec.arg + 1];
            if (spec.count) {
                if (!(f & detail::COUNTS)) detail::format_error_width_or_precision_argument_must_be_an_integer();
            } else if (!(f & (1u << static_cast<usize>(spec.kind)))) {
                if (spec.kind == fmt::Kind::Display) detail::format_error_argument_has_no_display_declare_lumo_display_next_to_its_type();
                if (spec.kind == fmt::Kind::Debug) detail::format_error_argument_has_no_debug_declare_lumo_debug_next_to_its_type();
                detail::format_error_argument_lacks_the_capability_of_its_placeholder();
            }
        }
    }

    const char* text_;
    usize len_;
    Location loc_;
};

namespace detail {
template <class... A>
MessageArgs message_args(const PanicFormat<A...>& f, const void* const* values, const ArgFns* const* fns) {
    return MessageArgs{f.text(), f.len(), values, fns, sizeof...(A)};
}
}  // namespace detail

// panic("...", args...): panics with the formatted message at the caller's position.
template <class... A>
[[noreturn]] void panic(PanicFormat<::std::type_identity_t<A>...> f, const A&... args) {
    const void* const values[] = {static_cast<const void*>(&args)..., nullptr};
    const detail::ArgFns* const fns[] = {&detail::ARG_FNS<::std::remove_cvref_t<A>>..., nullptr};
    detail::panic_with(detail::message_args(f, values, fns), f.location());
}

// assert_eq(): panics with "assertion `left == right` failed\n  left: {left:?}\n right: {right:?}"
// unless left == right.
template <class L, class R>
void assert_eq(const L& left, const R& right, const Location& loc = Location::caller()) {
    if (!(left == right))
        assert_failed_inner(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, nullptr, loc);
}
// assert_eq(left, right, "...", args...): the same with a message after "failed: ".
template <class L, class R, class... A>
void assert_eq(const L& left, const R& right, PanicFormat<::std::type_identity_t<A>...> f, const A&... args) {
    if (!(left == right)) {
        const void* const values[] = {static_cast<const void*>(&args)..., nullptr};
        const detail::ArgFns* const fns[] = {&detail::ARG_FNS<::std::remove_cvref_t<A>>..., nullptr};
        detail::assert_failed_with(AssertKind::Eq, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>,
                                   detail::message_args(f, values, fns), f.location());
    }
}
// assert_ne(): the same for left != right.
template <class L, class R>
void assert_ne(const L& left, const R& right, const Location& loc = Location::caller()) {
    if (left == right)
        assert_failed_inner(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>, nullptr, loc);
}
template <class L, class R, class... A>
void assert_ne(const L& left, const R& right, PanicFormat<::std::type_identity_t<A>...> f, const A&... args) {
    if (left == right) {
        const void* const values[] = {static_cast<const void*>(&args)..., nullptr};
        const detail::ArgFns* const fns[] = {&detail::ARG_FNS<::std::remove_cvref_t<A>>..., nullptr};
        detail::assert_failed_with(AssertKind::Ne, &left, &fmt::debug_erased<L>, &right, &fmt::debug_erased<R>,
                                   detail::message_args(f, values, fns), f.location());
    }
}

}  // namespace lumo::core::panicking
