// The build-time template builder: format_args<"...">(args...) turns a format string into the
// template bytes (read-only data) and a slot array on the caller's stack. Malformed strings and
// argument mismatches are compile errors.
//
// Format string syntax: "{{" and "}}" are literal braces; a placeholder is
// {[index][:[[fill]align][+|-][#][0][width][.precision][type]]} with align one of < ^ >,
// width a number or N$ (count from argument N), precision a number, N$ or * (count from the
// next argument), and type one of (none) ? x? X? x X o b e E p.
#pragma once

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/options.hpp>
#include <lumo/core/primitive.hpp>

#include <concepts>
#include <type_traits>
#include <utility>

#pragma GCC visibility push(default)

namespace lumo::core::fmt {

// FixedString: a string literal as a template argument.
template <usize N>
struct FixedString {
    char chars[N];
    consteval FixedString(const char (&s)[N]) {
        for (usize i = 0; i < N; ++i) chars[i] = s[i];
    }
    static constexpr usize size() { return N - 1; }
};

namespace rt {

// Each of these names a compile error: the builder runs only in constant evaluation, where a
// call to one stops the build with the name in the diagnostic.
void format_error_unmatched_open_brace();
void format_error_unmatched_close_brace();
void format_error_named_arguments_are_not_supported();
void format_error_bad_format_spec();
void format_error_unknown_format_type();
void format_error_number_too_large();
void format_error_argument_index_out_of_range();
void format_error_argument_never_used();
void format_error_invalid_utf8();

struct SlotSpec {
    u16 arg;
    Kind kind;
    bool count;
};

struct PlaceholderSpec {
    u16 arg;
    Kind kind;
    u32 flags;
    u16 width, precision;
    bool width_arg, precision_arg;  // the field is an argument index of a count
};

template <usize Cap>
struct Compiled {
    u8 bytes[Cap]{};
    usize len = 0;
    char text[Cap]{};
    usize text_len = 0;
    bool has_placeholders = false;
    SlotSpec slots[Cap]{};
    usize nslots = 0;
};

constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

constexpr usize utf8_len(u8 b) {
    if (b < 0x80) return 1;
    if (b < 0xC0) return 0;
    if (b < 0xE0) return 2;
    if (b < 0xF0) return 3;
    if (b < 0xF8) return 4;
    return 0;
}

template <usize Cap>
struct Parser {
    const char* s;
    usize n;
    usize nargs;
    usize i = 0;
    usize implicit = 0;

    // Pieces in order: literal text accumulates in `lit`; placeholders close the run.
    char lit[Cap]{};
    usize lit_len = 0;
    // Interleaved record of what to emit: for each piece, the literal length before it.
    PlaceholderSpec ph[Cap]{};
    usize lit_before[Cap]{};
    usize nph = 0;

    constexpr u32 parse_num() {
        u32 v = 0;
        if (!is_digit(s[i])) format_error_bad_format_spec();
        while (i < n && is_digit(s[i])) {
            v = v * 10 + static_cast<u32>(s[i] - '0');
            if (v > 0xFFFF) format_error_number_too_large();
            ++i;
        }
        return v;
    }
    constexpr u16 take_implicit() { return static_cast<u16>(implicit++); }

    constexpr void parse_placeholder() {
        // s[i] is just past '{'.
        PlaceholderSpec p{};
        p.flags = FormattingOptions::DEFAULT;
        p.kind = Kind::Display;
        bool explicit_arg = false;
        u16 arg = 0;
        if (i < n && is_digit(s[i])) {
            arg = static_cast<u16>(parse_num());
            explicit_arg = true;
        } else if (i < n && s[i] != ':' && s[i] != '}') {
            format_error_named_arguments_are_not_supported();
        }
        bool prec_star = false;
        if (i < n && s[i] == ':') {
            ++i;
            // fill and alignment
            auto align_of = [](char c) -> int { return c == '<' ? 0 : c == '>' ? 1 : c == '^' ? 2 : -1; };
            if (i < n) {
                usize cl = utf8_len(static_cast<u8>(s[i]));
                if (cl == 0 || i + cl > n) format_error_invalid_utf8();
                if (i + cl < n && align_of(s[i + cl]) >= 0 && s[i] != '}') {
                    u32 c = 0;
                    u8 b0 = static_cast<u8>(s[i]);
                    if (cl == 1) c = b0;
                    else if (cl == 2) c = b0 & 0x1F;
                    else if (cl == 3) c = b0 & 0x0F;
                    else c = b0 & 0x07;
                    for (usize k = 1; k < cl; ++k) c = (c << 6) | (static_cast<u8>(s[i + k]) & 0x3F);
                    p.flags = (p.flags & ~FormattingOptions::FILL_MASK) | c;
                    p.flags = (p.flags & ~FormattingOptions::ALIGN_MASK) |
                              (static_cast<u32>(align_of(s[i + cl])) << FormattingOptions::ALIGN_SHIFT);
                    i += cl + 1;
                } else if (align_of(s[i]) >= 0) {
                    p.flags = (p.flags & ~FormattingOptions::ALIGN_MASK) |
                              (static_cast<u32>(align_of(s[i])) << FormattingOptions::ALIGN_SHIFT);
                    ++i;
                }
            }
            if (i < n && s[i] == '+') {
                p.flags |= FormattingOptions::SIGN_PLUS;
                ++i;
            } else if (i < n && s[i] == '-') {
                p.flags |= FormattingOptions::SIGN_MINUS;
                ++i;
            }
            if (i < n && s[i] == '#') {
                p.flags |= FormattingOptions::ALTERNATE;
                ++i;
            }
            if (i < n && s[i] == '0' && !(i + 1 < n && s[i + 1] == '$')) {
                p.flags |= FormattingOptions::ZERO_PAD;
                ++i;
            }
            if (i < n && is_digit(s[i])) {
                u32 w = parse_num();
                p.flags |= FormattingOptions::WIDTH;
                if (i < n && s[i] == '$') {
                    ++i;
                    p.width_arg = true;
                }
                p.width = static_cast<u16>(w);
            }
            if (i < n && s[i] == '.') {
                ++i;
                p.flags |= FormattingOptions::PRECISION;
                if (i < n && s[i] == '*') {
                    ++i;
                    prec_star = true;
                    p.precision_arg = true;
                } else {
                    u32 pr = parse_num();
                    if (i < n && s[i] == '$') {
                        ++i;
                        p.precision_arg = true;
                    }
                    p.precision = static_cast<u16>(pr);
                }
            }
            // type
            if (i < n && s[i] != '}') {
                char t = s[i];
                char t2 = i + 1 < n ? s[i + 1] : 0;
                if (t == '?') {
                    p.kind = Kind::Debug;
                    ++i;
                } else if ((t == 'x' || t == 'X') && t2 == '?') {
                    p.kind = Kind::Debug;
                    p.flags |= t == 'x' ? FormattingOptions::DEBUG_LOWER_HEX : FormattingOptions::DEBUG_UPPER_HEX;
                    i += 2;
                } else {
                    switch (t) {
                        case 'x': p.kind = Kind::LowerHex; break;
                        case 'X': p.kind = Kind::UpperHex; break;
                        case 'o': p.kind = Kind::Octal; break;
                        case 'b': p.kind = Kind::Binary; break;
                        case 'e': p.kind = Kind::LowerExp; break;
                        case 'E': p.kind = Kind::UpperExp; break;
                        case 'p': p.kind = Kind::Pointer; break;
                        default: format_error_unknown_format_type();
                    }
                    ++i;
                }
            }
        }
        if (i >= n || s[i] != '}') format_error_unmatched_open_brace();
        ++i;
        // `.*` takes its count before the value takes its argument.
        if (prec_star) p.precision = take_implicit();
        p.arg = explicit_arg ? arg : take_implicit();
        if (p.arg >= nargs) format_error_argument_index_out_of_range();
        if (p.width_arg && p.width >= nargs) format_error_argument_index_out_of_range();
        if (p.precision_arg && p.precision >= nargs) format_error_argument_index_out_of_range();
        lit_before[nph] = lit_len;
        ph[nph++] = p;
    }

    constexpr void run() {
        while (i < n) {
            char c = s[i];
            if (c == '{') {
                if (i + 1 < n && s[i + 1] == '{') {
                    lit[lit_len++] = '{';
                    i += 2;
                    continue;
                }
                ++i;
                parse_placeholder();
            } else if (c == '}') {
                if (i + 1 < n && s[i + 1] == '}') {
                    lit[lit_len++] = '}';
                    i += 2;
                    continue;
                }
                format_error_unmatched_close_brace();
            } else {
                lit[lit_len++] = c;
                ++i;
            }
        }
    }
};

template <usize Cap>
constexpr void emit_u16(Compiled<Cap>& c, u32 v) {
    c.bytes[c.len++] = static_cast<u8>(v & 0xFF);
    c.bytes[c.len++] = static_cast<u8>(v >> 8);
}

template <usize Cap>
constexpr void emit_literal(Compiled<Cap>& c, const char* p, usize len) {
    while (len > 0) {
        if (len <= tmpl::MAX_SHORT_RUN) {
            c.bytes[c.len++] = static_cast<u8>(len);
            for (usize k = 0; k < len; ++k) c.bytes[c.len++] = static_cast<u8>(p[k]);
            return;
        }
        usize chunk = len < tmpl::MAX_LONG_RUN ? len : tmpl::MAX_LONG_RUN;
        // Runs are cut only between characters.
        while (chunk < len && (static_cast<u8>(p[chunk]) & 0xC0) == 0x80) --chunk;
        c.bytes[c.len++] = tmpl::LONG_RUN;
        emit_u16(c, static_cast<u32>(chunk));
        for (usize k = 0; k < chunk; ++k) c.bytes[c.len++] = static_cast<u8>(p[k]);
        p += chunk;
        len -= chunk;
    }
}

template <usize Cap>
constexpr u16 slot_of(Compiled<Cap>& c, u16 arg, Kind kind, bool count) {
    for (usize k = 0; k < c.nslots; ++k)
        if (c.slots[k].arg == arg && c.slots[k].count == count && (count || c.slots[k].kind == kind))
            return static_cast<u16>(k);
    format_error_argument_index_out_of_range();
    return 0;
}

template <usize N>
constexpr auto compile(const FixedString<N>& fs, usize nargs) {
    constexpr usize Cap = 2 * N + 16;
    Parser<Cap> p{fs.chars, N - 1, nargs};
    p.run();
    Compiled<Cap> c{};
    if (p.nph == 0) {
        for (usize k = 0; k < p.lit_len; ++k) c.text[k] = p.lit[k];
        c.text_len = p.lit_len;
        if (nargs != 0) format_error_argument_never_used();
        return c;
    }
    c.has_placeholders = true;
    // Slot a holds argument a's first use, so that a placeholder taking arguments in order
    // needs no explicit index; further uses of an argument get slots after the last argument.
    bool assigned[Cap]{};
    usize extra_at = nargs;
    auto add_use = [&](u16 arg, Kind kind, bool count) {
        if (!assigned[arg]) {
            assigned[arg] = true;
            c.slots[arg] = SlotSpec{arg, kind, count};
            return;
        }
        for (usize k = 0; k < extra_at; ++k)
            if ((k < nargs ? assigned[k] : true) && c.slots[k].arg == arg && c.slots[k].count == count &&
                (count || c.slots[k].kind == kind))
                return;
        c.slots[extra_at++] = SlotSpec{arg, kind, count};
    };
    for (usize k = 0; k < p.nph; ++k) {
        const PlaceholderSpec& ph = p.ph[k];
        add_use(ph.arg, ph.kind, false);
        if (ph.width_arg) add_use(ph.width, Kind::Display, true);
        if (ph.precision_arg) add_use(ph.precision, Kind::Display, true);
    }
    for (usize a = 0; a < nargs; ++a)
        if (!assigned[a]) format_error_argument_never_used();
    c.nslots = extra_at;

    usize lit_pos = 0;
    usize counter = 0;
    for (usize k = 0; k < p.nph; ++k) {
        const PlaceholderSpec& ph = p.ph[k];
        emit_literal(c, p.lit + lit_pos, p.lit_before[k] - lit_pos);
        lit_pos = p.lit_before[k];
        u16 slot = slot_of(c, ph.arg, ph.kind, false);
        u16 width = ph.width_arg ? slot_of(c, ph.width, Kind::Display, true) : ph.width;
        u16 prec = ph.precision_arg ? slot_of(c, ph.precision, Kind::Display, true) : ph.precision;
        bool has_w = ph.flags & FormattingOptions::WIDTH;
        bool has_p = ph.flags & FormattingOptions::PRECISION;
        u8 ctl = tmpl::PLACEHOLDER;
        if (ph.flags != FormattingOptions::DEFAULT) ctl |= tmpl::HAS_OPTIONS;
        if (has_w) ctl |= tmpl::HAS_WIDTH;
        if (has_p) ctl |= tmpl::HAS_PRECISION;
        if (slot != counter) ctl |= tmpl::HAS_INDEX;
        if (ph.width_arg) ctl |= tmpl::WIDTH_FROM_SLOT;
        if (ph.precision_arg) ctl |= tmpl::PRECISION_FROM_SLOT;
        c.bytes[c.len++] = ctl;
        if (ctl & tmpl::HAS_OPTIONS) {
            emit_u16(c, ph.flags & 0xFFFF);
            emit_u16(c, ph.flags >> 16);
        }
        if (has_w) emit_u16(c, width);
        if (has_p) emit_u16(c, prec);
        if (ctl & tmpl::HAS_INDEX) emit_u16(c, slot);
        counter = static_cast<usize>(slot) + 1;
    }
    emit_literal(c, p.lit + lit_pos, p.lit_len - lit_pos);
    c.bytes[c.len++] = tmpl::END;
    return c;
}

template <usize L>
struct Bytes {
    u8 b[L];
};
template <usize L>
struct Text {
    char b[L + 1];
};

// Template<S, NArgs>: the compiled form of one format string, in read-only data.
template <FixedString S, usize NArgs>
struct Template {
    static constexpr auto compiled = compile(S, NArgs);
    static constexpr bool is_static = !compiled.has_placeholders;
    static constexpr usize len = compiled.len;
    static constexpr usize nslots = compiled.nslots;
    static constexpr Bytes<len == 0 ? 1 : len> bytes = [] {
        Bytes<len == 0 ? 1 : len> out{};
        for (usize k = 0; k < len; ++k) out.b[k] = compiled.bytes[k];
        return out;
    }();
    static constexpr Text<compiled.text_len> text = [] {
        Text<compiled.text_len> out{};
        for (usize k = 0; k < compiled.text_len; ++k) out.b[k] = compiled.text[k];
        return out;
    }();
};

template <usize I, class... A>
struct TypeAt;
template <class A0, class... A>
struct TypeAt<0, A0, A...> {
    using type = A0;
};
template <usize I, class A0, class... A>
struct TypeAt<I, A0, A...> : TypeAt<I - 1, A...> {};

template <class T>
constexpr usize count_value(const T& v) {
    static_assert(::std::is_integral_v<T> && !::std::is_same_v<T, bool>, "a width or precision argument must be an integer");
    if constexpr (::std::is_signed_v<T>) {
        if (v < 0) return ~usize{0};
    }
    return static_cast<usize>(v);
}

template <SlotSpec Spec, class... A>
Argument make_slot(const void* const* ptrs) {
    using T = ::std::remove_cvref_t<typename TypeAt<Spec.arg, A...>::type>;
    if constexpr (Spec.count) {
        return Argument::from_count(count_value(*static_cast<const T*>(ptrs[Spec.arg])));
    } else {
        return make_argument<Spec.kind>(*static_cast<const T*>(ptrs[Spec.arg]));
    }
}

// FormatArgs<K>: the slots of one call, on the caller's stack. It converts to Arguments that
// borrow it, so it must outlive them: use it within the full expression that made it.
template <usize K>
struct FormatArgs {
    Argument slots[K];
    const u8* tmpl;
    template <class... S>
    FormatArgs(const u8* t, S... s) : slots{s...}, tmpl(t) {}
    FormatArgs(const FormatArgs&) = delete;
    FormatArgs& operator=(const FormatArgs&) = delete;
    operator Arguments() const { return Arguments::new_v1(tmpl, slots); }
    Arguments args() const { return Arguments::new_v1(tmpl, slots); }
};
template <>
struct FormatArgs<0> {
    Arguments a;
    constexpr operator Arguments() const { return a; }
    constexpr Arguments args() const { return a; }
};

template <class Tp, class... A, usize... J>
auto build(const void* const* ptrs, ::std::index_sequence<J...>) {
    return FormatArgs<sizeof...(J)>(Tp::bytes.b, make_slot<Tp::compiled.slots[J], A...>(ptrs)...);
}

}  // namespace rt

// format_args<"...">(args...): the message as Arguments (through the returned FormatArgs).
template <FixedString S, class... A>
auto format_args(const A&... args) {
    using Tp = rt::Template<S, sizeof...(A)>;
    if constexpr (Tp::is_static) {
        return rt::FormatArgs<0>{Arguments::new_const(Str(Tp::text.b, Tp::compiled.text_len))};
    } else {
        const void* const ptrs[] = {static_cast<const void*>(&args)...};
        return rt::build<Tp, A...>(ptrs, ::std::make_index_sequence<Tp::nslots>{});
    }
}

// write<"...">(sink, args...): renders the message into a sink.
template <FixedString S, class... A>
Result write(Write& out, const A&... args) {
    return fmt::write(out, format_args<S>(args...));
}

}  // namespace lumo::core::fmt

#pragma GCC visibility pop
