// The direct path: a template known at build time written without the template walk. Each
// placeholder's options and the literal run before it are read at build time, and the
// placeholder's capability is called directly (no slot, no indirect call). The sink sees exactly
// the calls the walk of core::fmt::write would make, with the same texts, in the same order,
// and the first refusal ends the call as it ends the walk.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/num.hpp>
#include <lumo/core/fmt/options.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/num/int.hpp>
#include <lumo/core/num/traits.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::fmt::detail {

// Step: one placeholder of a template on the direct path, with the literal run that comes
// before it (lit_len 0: none), as the walk reads them from the template bytes. The last step
// of a template holds only the literal run after its last placeholder.
struct Step {
    u32 lit;      // offset of the literal text in the template bytes
    u32 lit_len;  // its length
    u32 flags;    // the placeholder's options, as the walk reads them
    u16 width;
    u16 precision;
};

// The options that send an integer capability through pad_integral: a width, '+' or the
// alternate form. Without them the capability makes one write_str of the digits, after a
// write_char('-') for a negative decimal value.
inline constexpr u32 INTEGER_PADDING =
    FormattingOptions::WIDTH | FormattingOptions::SIGN_PLUS | FormattingOptions::ALTERNATE;

// SinkOf<W>: the type through which the direct path calls a sink of type W. A final class is
// called as itself, so its write_str and write_char are direct calls that can be inlined;
// any other sink as Write, which also shares one instance of the path among all of them.
template <class W>
using SinkOf = ::std::conditional_t<::std::is_final_v<W>, W, Write>;

// put_ascii(): out.write_char(c) for an ASCII c. A final sink that keeps the default
// write_char gets what that default makes of c, one write_str of its byte, without the call
// into the library.
template <class W>
[[gnu::always_inline]] inline Result put_ascii(W& out, char c) {
    if constexpr (!::std::is_same_v<W, Write> && ::std::is_same_v<decltype(&W::write_char), Result (Write::*)(Char)>) {
        return out.write_str(Str(&c, 1));
    } else {
        return out.write_char(static_cast<Char>(c));
    }
}

// direct_decimal(), direct_radix(): the unpadded digits of a library integer as its
// capability writes them: a write_char('-') for a negative decimal value, then one write_str.
template <class W, class T>
[[gnu::always_inline]] inline Result direct_decimal(W& out, T v) {
    using U = core::num::Canonical<typename core::num::IntTraits<T>::Unsigned>;
    char buf[core::num::DECIMAL_DIGITS<U>];
    char* end = buf + sizeof buf;
    U magnitude = static_cast<U>(core::num::unsigned_abs(v));
    char* p;
    if constexpr (sizeof(U) == 16) p = core::num::imp::_fmt_inner(magnitude, end);
    else p = core::num::imp::dec_digits<U>(magnitude, end);
    if (!num::imp::is_nonnegative(v) && put_ascii(out, '-').is_err()) return result::Err(Error{});
    return out.write_str(Str(p, static_cast<usize>(end - p)));
}
template <unsigned SHIFT, class W, class T>
[[gnu::always_inline]] inline Result direct_radix(W& out, T v, const char* alphabet) {
    using U = core::num::Canonical<typename core::num::IntTraits<T>::Unsigned>;
    char buf[sizeof(U) * 8];
    return out.write_str(core::num::imp::radix_digits<SHIFT>(static_cast<U>(v), alphabet, buf + sizeof buf));
}

// direct_integer<K>(): capability K of a library integer, its digits made inline when the
// options leave them unpadded, else the capability itself.
template <Kind K, class W, class T>
[[gnu::always_inline]] inline Result direct_integer(W& out, const FormattingOptions& o, T v) {
    u32 flags = o.flags();
    if (!(flags & INTEGER_PADDING)) {
        if constexpr (K == Kind::Display) {
            return direct_decimal(out, v);
        } else if constexpr (K == Kind::Debug) {
            // Debug follows the x? / X? flags, else it is Display.
            if (flags & FormattingOptions::DEBUG_LOWER_HEX) return direct_radix<4>(out, v, "0123456789abcdef");
            if (flags & FormattingOptions::DEBUG_UPPER_HEX) return direct_radix<4>(out, v, "0123456789ABCDEF");
            return direct_decimal(out, v);
        } else if constexpr (K == Kind::LowerHex) {
            return direct_radix<4>(out, v, "0123456789abcdef");
        } else if constexpr (K == Kind::UpperHex) {
            return direct_radix<4>(out, v, "0123456789ABCDEF");
        } else if constexpr (K == Kind::Octal) {
            return direct_radix<3>(out, v, "01234567");
        } else {
            return direct_radix<1>(out, v, "01");
        }
    }
    Formatter f(out, o);
    return CapabilityOf<K, T>::type::fmt(v, f);
}

// direct_value<K>(): what the walk's call of a slot with capability K does for the value v
// under the options o: the capability itself, with the digits of unpadded integers made inline
// and a text without width or precision written at once (as Formatter::pad writes it).
template <Kind K, class W, class T>
[[gnu::always_inline]] inline Result direct_value(W& out, const FormattingOptions& o, const T& v) {
    if constexpr (core::num::Integer<T> && (K == Kind::Display || K == Kind::Debug || K == Kind::LowerHex ||
                                            K == Kind::UpperHex || K == Kind::Octal || K == Kind::Binary)) {
        return direct_integer<K>(out, o, v);
    } else {
        if constexpr (K == Kind::Display && ::std::is_same_v<T, Str>) {
            if (!(o.flags() & (FormattingOptions::WIDTH | FormattingOptions::PRECISION))) return out.write_str(v);
        }
        Formatter f(out, o);
        return CapabilityOf<K, T>::type::fmt(v, f);
    }
}

// direct_literal(): the literal run of a step.
template <class W>
[[gnu::always_inline]] inline bool direct_literal(W& out, const char* t, const Step& s) {
    return out.write_str(Str(t + s.lit, s.lit_len)).is_ok();
}

// direct_step<K, T, Literal, Options>(): one step: its literal run when it has one, then its
// placeholder, under its options when they are not the default. False when the sink or the
// capability refused.
template <Kind K, class T, bool Literal, bool Options, class W>
[[gnu::always_inline]] inline bool direct_step(W& out, const char* t, const Step& s, const T& v) {
    if constexpr (Literal) {
        if (!direct_literal(out, t, s)) return false;
    }
    if constexpr (Options) return direct_value<K, W, T>(out, FormattingOptions(s.flags, s.width, s.precision), v).is_ok();
    else return direct_value<K, W, T>(out, FormattingOptions(), v).is_ok();
}

}  // namespace lumo::core::fmt::detail
