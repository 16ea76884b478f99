// The template builder: format_args<"...">(args...) turns a format string into the template
// bytes (read-only data) and a slot array on the caller's stack. A malformed string or an
// argument without the capability its placeholder asks for stops the build with one message.
//
// Format string syntax: "{{" and "}}" are literal braces; a placeholder is
// {[index][:[[fill]align][+|-][#][0][width][.precision][type]]} with align one of < ^ >,
// width a number or N$ (count from argument N), precision a number, N$ or * (count from the
// next argument), and type one of (none) ? x? X? x X o b e E p.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/options.hpp>
#include <lumo/core/primitive.hpp>

#include <type_traits>
#include <utility>

namespace lumo::inline LUMO_ABI::core::fmt {

// FixedString: a string literal as a template argument.
template <usize N>
struct FixedString {
    char chars[N];
    consteval FixedString(const char (&s)[N]) {
        for (usize i = 0; i < N; ++i) chars[i] = s[i];
    }
    static constexpr usize size() { return N - 1; }
};

namespace detail {

// What is wrong with a format string; None when nothing is.
enum class FormatError : u8 {
    None,
    UnmatchedOpenBrace,
    UnmatchedCloseBrace,
    NamedArgument,
    BadFormatSpec,
    UnknownFormatType,
    NumberTooLarge,
    ArgumentIndexOutOfRange,
    ArgumentNeverUsed,
    InvalidUtf8,
};

// Where a format string is checked during a call that cannot use static_assert (a format object
// built from a function argument), these functions name the error in the diagnostic: calling one
// in constant evaluation stops the build. They are never defined.
void format_error_unmatched_open_brace_write_two_braces_for_a_literal_one();
void format_error_unmatched_close_brace_write_two_braces_for_a_literal_one();
void format_error_named_arguments_are_not_supported();
void format_error_malformed_format_spec();
void format_error_unknown_format_type();
void format_error_width_precision_or_index_above_65535();
void format_error_placeholder_refers_to_a_missing_argument();
void format_error_argument_never_used();
void format_error_format_string_is_not_utf8();

consteval void report(FormatError e) {
    switch (e) {
        case FormatError::None: break;
        case FormatError::UnmatchedOpenBrace: format_error_unmatched_open_brace_write_two_braces_for_a_literal_one(); break;
        case FormatError::UnmatchedCloseBrace: format_error_unmatched_close_brace_write_two_braces_for_a_literal_one(); break;
        case FormatError::NamedArgument: format_error_named_arguments_are_not_supported(); break;
        case FormatError::BadFormatSpec: format_error_malformed_format_spec(); break;
        case FormatError::UnknownFormatType: format_error_unknown_format_type(); break;
        case FormatError::NumberTooLarge: format_error_width_precision_or_index_above_65535(); break;
        case FormatError::ArgumentIndexOutOfRange: format_error_placeholder_refers_to_a_missing_argument(); break;
        case FormatError::ArgumentNeverUsed: format_error_argument_never_used(); break;
        case FormatError::InvalidUtf8: format_error_format_string_is_not_utf8(); break;
    }
}

// One argument slot: which argument, as a value with capability `kind` or as a count.
struct SlotSpec {
    u16 arg;
    Kind kind;
    bool count;
};

// Room the builder needs for a format string of n bytes with nargs arguments: template bytes
// (a placeholder of k characters never takes more than 2k bytes; runs add a header each) and
// slots (one per argument plus one per further use).
constexpr usize template_capacity(usize n) { return 2 * n + 16; }
constexpr usize slot_capacity(usize n, usize nargs) { return nargs + n / 2 + 1; }

// The builder. It runs in constant evaluation for format_args<"..."> and at run time for the
// format objects of panics; both produce the same bytes. Output goes to caller-provided arrays.
struct Builder {
    const char* s;
    usize n;
    usize nargs;
    u8* out;
    SlotSpec* slots;

    usize len = 0;     // bytes written to `out`
    usize nslots = 0;  // slots assigned
    bool is_static = false;
    FormatError error = FormatError::None;

    struct Placeholder {
        u16 arg;
        Kind kind;
        u32 flags;
        u16 width, precision;
        bool width_arg, precision_arg;  // the field is the argument index of a count
    };

    // run(): builds the template (or, without placeholders, the unescaped static text) into
    // `out` and the slot specs into `slots`; `error` tells whether the string was well formed.
    constexpr void run() {
        if (!valid_utf8()) return fail(FormatError::InvalidUtf8);
        is_static = !has_placeholder();
        if (is_static) {
            for (usize i = 0; i < n;) {
                if (s[i] == '}' && !(i + 1 < n && s[i + 1] == '}')) return fail(FormatError::UnmatchedCloseBrace);
                out[len++] = static_cast<u8>(s[i]);
                i += (s[i] == '{' || s[i] == '}') ? 2 : 1;
            }
            if (nargs != 0) fail(FormatError::ArgumentNeverUsed);
            return;
        }
        usize i = 0;
        usize counter = 0;
        usize implicit = 0;
        // Slot a belongs to argument a from its first use on; until then it is unassigned.
        for (usize a = 0; a < nargs; ++a) slots[a].arg = UNASSIGNED;
        nslots = nargs;
        while (i < n) {
            usize run_start = i;
            usize run_len = literal_run(i);
            if (error != FormatError::None) return;
            emit_literal(run_start, run_len);
            if (i >= n) break;
            // s[i] is the '{' that opens a placeholder.
            ++i;
            Placeholder p{};
            parse_placeholder(i, implicit, p);
            if (error != FormatError::None) return;
            u16 slot = use(p.arg, p.kind, false);
            u16 width = p.width_arg ? use(p.width, Kind::Display, true) : p.width;
            u16 prec = p.precision_arg ? use(p.precision, Kind::Display, true) : p.precision;
            emit_placeholder(p, slot, width, prec, counter);
        }
        out[len++] = rt::END;
        for (usize a = 0; a < nargs; ++a)
            if (slots[a].arg == UNASSIGNED) return fail(FormatError::ArgumentNeverUsed);
    }

private:
    constexpr void fail(FormatError e) {
        if (error == FormatError::None) error = e;
    }

    static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

    constexpr bool valid_utf8() const {
        for (usize i = 0; i < n;) {
            u8 b = static_cast<u8>(s[i]);
            usize k = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
            if (k == 0 || i + k > n) return false;
            u32 c = k == 1 ? b : k == 2 ? (b & 0x1Fu) : k == 3 ? (b & 0x0Fu) : (b & 0x07u);
            for (usize j = 1; j < k; ++j) {
                u8 t = static_cast<u8>(s[i + j]);
                if ((t & 0xC0) != 0x80) return false;
                c = (c << 6) | (t & 0x3Fu);
            }
            constexpr u32 MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
            if (c < MIN[k] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return false;
            i += k;
        }
        return true;
    }

    constexpr bool has_placeholder() const {
        for (usize i = 0; i < n; ++i) {
            if (s[i] != '{') continue;
            if (i + 1 < n && s[i + 1] == '{') {
                ++i;
                continue;
            }
            return true;
        }
        return false;
    }

    // literal_run(): steps `i` over literal text up to the next placeholder's '{' (or the end)
    // and returns the unescaped length.
    constexpr usize literal_run(usize& i) {
        usize count = 0;
        while (i < n) {
            char c = s[i];
            if (c == '{') {
                if (i + 1 < n && s[i + 1] == '{') {
                    i += 2;
                    ++count;
                    continue;
                }
                return count;
            }
            if (c == '}') {
                if (i + 1 < n && s[i + 1] == '}') {
                    i += 2;
                    ++count;
                    continue;
                }
                fail(FormatError::UnmatchedCloseBrace);
                return count;
            }
            ++i;
            ++count;
        }
        return count;
    }

    // The source position after `k` unescaped bytes from `at`.
    constexpr usize advance(usize at, usize k) const {
        while (k-- > 0) at += (s[at] == '{' || s[at] == '}') ? 2 : 1;
        return at;
    }

    constexpr void emit_u16(u32 v) {
        out[len++] = static_cast<u8>(v & 0xFF);
        out[len++] = static_cast<u8>(v >> 8);
    }

    // emit_literal(): the unescaped text of s[from, to) (`count` bytes) as runs: short runs up
    // to 127 bytes, long runs up to 65 535, cut only between characters.
    constexpr void emit_literal(usize from, usize count) {
        usize at = from;
        while (count > 0) {
            usize chunk = count;
            if (count <= rt::MAX_SHORT_RUN) {
                out[len++] = static_cast<u8>(count);
            } else {
                chunk = count < rt::MAX_LONG_RUN ? count : rt::MAX_LONG_RUN;
                if (chunk < count) {
                    usize cut = advance(at, chunk);
                    while ((static_cast<u8>(s[cut]) & 0xC0) == 0x80) {
                        --cut;
                        --chunk;
                    }
                }
                out[len++] = rt::LONG_RUN;
                emit_u16(static_cast<u32>(chunk));
            }
            for (usize k = 0; k < chunk; ++k) {
                out[len++] = static_cast<u8>(s[at]);
                at += (s[at] == '{' || s[at] == '}') ? 2 : 1;
            }
            count -= chunk;
        }
    }

    constexpr u32 parse_num(usize& i) {
        u32 v = 0;
        if (i >= n || !is_digit(s[i])) {
            fail(FormatError::BadFormatSpec);
            return 0;
        }
        while (i < n && is_digit(s[i])) {
            v = v * 10 + static_cast<u32>(s[i] - '0');
            if (v > 0xFFFF) {
                fail(FormatError::NumberTooLarge);
                return 0;
            }
            ++i;
        }
        return v;
    }

    static constexpr int align_of(char c) { return c == '<' ? 0 : c == '>' ? 1 : c == '^' ? 2 : -1; }

    // parse_placeholder(): `i` is just past '{'; leaves it past the closing '}'.
    constexpr void parse_placeholder(usize& i, usize& implicit, Placeholder& p) {
        // A '{' that nothing closes is reported as such, whatever follows it.
        bool closed = false;
        for (usize k = i; k < n && !closed; ++k) closed = s[k] == '}';
        if (!closed) return fail(FormatError::UnmatchedOpenBrace);

        p.flags = FormattingOptions::DEFAULT;
        p.kind = Kind::Display;
        bool explicit_arg = false;
        u16 arg = 0;
        if (is_digit(s[i])) {
            arg = static_cast<u16>(parse_num(i));
            explicit_arg = true;
        } else if (s[i] != ':' && s[i] != '}') {
            char c = s[i];
            bool ident = c == '_' || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
            return fail(ident ? FormatError::NamedArgument : FormatError::BadFormatSpec);
        }
        if (error != FormatError::None) return;
        bool prec_star = false;
        if (i < n && s[i] == ':') {
            ++i;
            parse_fill_align(i, p);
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
                u32 w = parse_num(i);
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
                    u32 pr = parse_num(i);
                    if (i < n && s[i] == '$') {
                        ++i;
                        p.precision_arg = true;
                    }
                    p.precision = static_cast<u16>(pr);
                }
            }
            if (error != FormatError::None) return;
            if (i < n && s[i] != '}') parse_type(i, p);
            if (error != FormatError::None) return;
        }
        if (i >= n || s[i] != '}') return fail(FormatError::BadFormatSpec);
        ++i;
        // `.*` takes its count before the value takes its argument.
        if (prec_star) p.precision = static_cast<u16>(implicit++);
        p.arg = explicit_arg ? arg : static_cast<u16>(implicit++);
        if (p.arg >= nargs || (p.width_arg && p.width >= nargs) || (p.precision_arg && p.precision >= nargs))
            fail(FormatError::ArgumentIndexOutOfRange);
    }

    constexpr void parse_fill_align(usize& i, Placeholder& p) {
        if (i >= n) return;
        u8 b0 = static_cast<u8>(s[i]);
        usize cl = b0 < 0x80 ? 1 : b0 < 0xE0 ? 2 : b0 < 0xF0 ? 3 : 4;
        if (i + cl < n && align_of(s[i + cl]) >= 0 && s[i] != '}') {
            u32 c = cl == 1 ? b0 : cl == 2 ? (b0 & 0x1Fu) : cl == 3 ? (b0 & 0x0Fu) : (b0 & 0x07u);
            for (usize k = 1; k < cl; ++k) c = (c << 6) | (static_cast<u8>(s[i + k]) & 0x3Fu);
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

    constexpr void parse_type(usize& i, Placeholder& p) {
        char t = s[i];
        char t2 = i + 1 < n ? s[i + 1] : 0;
        if (t == '?') {
            p.kind = Kind::Debug;
            ++i;
            return;
        }
        if ((t == 'x' || t == 'X') && t2 == '?') {
            p.kind = Kind::Debug;
            p.flags |= t == 'x' ? FormattingOptions::DEBUG_LOWER_HEX : FormattingOptions::DEBUG_UPPER_HEX;
            i += 2;
            return;
        }
        switch (t) {
            case 'x': p.kind = Kind::LowerHex; break;
            case 'X': p.kind = Kind::UpperHex; break;
            case 'o': p.kind = Kind::Octal; break;
            case 'b': p.kind = Kind::Binary; break;
            case 'e': p.kind = Kind::LowerExp; break;
            case 'E': p.kind = Kind::UpperExp; break;
            case 'p': p.kind = Kind::Pointer; break;
            default: return fail(FormatError::UnknownFormatType);
        }
        ++i;
    }

    static constexpr u16 UNASSIGNED = 0xFFFF;

    // use(): the slot of one use of argument `arg`: the argument's own slot at its first use,
    // the slot of an earlier identical use, or a new slot after the last argument.
    constexpr u16 use(u16 arg, Kind kind, bool count) {
        if (slots[arg].arg == UNASSIGNED) {
            slots[arg] = SlotSpec{arg, kind, count};
            return arg;
        }
        for (usize k = 0; k < nslots; ++k)
            if (slots[k].arg == arg && slots[k].count == count && (count || slots[k].kind == kind))
                return static_cast<u16>(k);
        slots[nslots] = SlotSpec{arg, kind, count};
        return static_cast<u16>(nslots++);
    }

    constexpr void emit_placeholder(const Placeholder& p, u16 slot, u16 width, u16 prec, usize& counter) {
        bool has_w = p.flags & FormattingOptions::WIDTH;
        bool has_p = p.flags & FormattingOptions::PRECISION;
        u8 ctl = rt::PLACEHOLDER;
        if (p.flags != FormattingOptions::DEFAULT) ctl |= rt::HAS_OPTIONS;
        if (has_w) ctl |= rt::HAS_WIDTH;
        if (has_p) ctl |= rt::HAS_PRECISION;
        if (slot != counter) ctl |= rt::HAS_INDEX;
        if (p.width_arg) ctl |= rt::WIDTH_FROM_SLOT;
        if (p.precision_arg) ctl |= rt::PRECISION_FROM_SLOT;
        out[len++] = ctl;
        if (ctl & rt::HAS_OPTIONS) {
            emit_u16(p.flags & 0xFFFF);
            emit_u16(p.flags >> 16);
        }
        if (has_w) emit_u16(width);
        if (has_p) emit_u16(prec);
        if (ctl & rt::HAS_INDEX) emit_u16(slot);
        counter = static_cast<usize>(slot) + 1;
    }
};

// The builder's result for one string at build time, with room to spare.
template <usize Cap, usize SlotCap>
struct Compiled {
    u8 bytes[Cap]{};
    SlotSpec slots[SlotCap]{};
    usize len = 0;
    usize nslots = 0;
    bool is_static = false;
    FormatError error = FormatError::None;
};

template <usize NArgs, usize N>
consteval auto compile(const FixedString<N>& fs) {
    constexpr usize nargs = NArgs;
    constexpr usize Cap = template_capacity(N - 1);
    Compiled<Cap, slot_capacity(N - 1, NArgs)> c{};
    Builder b{fs.chars, N - 1, nargs, c.bytes, c.slots};
    b.run();
    c.len = b.len;
    c.nslots = b.nslots;
    c.is_static = b.is_static;
    c.error = b.error;
    return c;
}

template <usize L>
struct Bytes {
    u8 b[L];
};

// Template<S, NArgs>: the compiled form of one format string. Only the error is computed when
// the string is malformed; the bytes exist for well-formed strings. Hidden: every object keeps
// its own copy, so templates never become dynamic symbols.
template <FixedString S, usize NArgs>
struct LUMO_HIDDEN Template {
    static constexpr auto compiled = compile<NArgs>(S);
    static constexpr FormatError error = compiled.error;
    static constexpr bool is_static = compiled.is_static;
    static constexpr usize len = compiled.len;
    static constexpr usize nslots = compiled.nslots;
};

template <FixedString S, usize NArgs>
struct LUMO_HIDDEN TemplateBytes {
    using Tp = Template<S, NArgs>;
    static constexpr Bytes<Tp::len == 0 ? 1 : Tp::len> bytes = [] {
        Bytes<Tp::len == 0 ? 1 : Tp::len> out{};
        for (usize k = 0; k < Tp::len; ++k) out.b[k] = Tp::compiled.bytes[k];
        return out;
    }();
};

// check_format<Tp>(): one static_assert per kind of error, so a malformed string gives exactly
// one message; callers then build nothing from it.
template <class Tp>
constexpr bool check_format() {
    static_assert(Tp::error != FormatError::UnmatchedOpenBrace,
                  "format string: a '{' has no matching '}' (write '{{' for a literal brace)");
    static_assert(Tp::error != FormatError::UnmatchedCloseBrace,
                  "format string: a '}' has no matching '{' (write '}}' for a literal brace)");
    static_assert(Tp::error != FormatError::NamedArgument,
                  "format string: named arguments are not supported; refer to arguments by position ({0}, {1})");
    static_assert(Tp::error != FormatError::BadFormatSpec, "format string: malformed format spec in a placeholder");
    static_assert(Tp::error != FormatError::UnknownFormatType,
                  "format string: unknown format type; use one of ? x? X? x X o b e E p or none");
    static_assert(Tp::error != FormatError::NumberTooLarge,
                  "format string: a width, precision or argument index is above 65535");
    static_assert(Tp::error != FormatError::ArgumentIndexOutOfRange,
                  "format string: a placeholder refers to an argument that is not passed");
    static_assert(Tp::error != FormatError::ArgumentNeverUsed,
                  "format string: an argument is passed that no placeholder uses");
    static_assert(Tp::error != FormatError::InvalidUtf8, "format string: the text is not valid UTF-8");
    return Tp::error == FormatError::None;
}

template <usize I, class... A>
struct TypeAt;
template <class A0, class... A>
struct TypeAt<0, A0, A...> {
    using type = A0;
};
template <usize I, class A0, class... A>
struct TypeAt<I, A0, A...> : TypeAt<I - 1, A...> {};

template <class T>
concept CountArgument = ::std::is_integral_v<T> && !::std::is_same_v<T, bool>;

template <class T>
constexpr usize count_value(const T& v) {
    if constexpr (::std::is_signed_v<T>) {
        if (v < 0) return ~usize{0};
    }
    return static_cast<usize>(v);
}

// check_argument<Spec, T>(): one message when an argument cannot fill its slot.
// The slot's fields travel as separate template arguments: a class-type template argument is an
// object that some compilers export whatever the visibility asked for.
template <bool Count, Kind K, class T>
constexpr bool check_argument() {
    if constexpr (Count) {
        static_assert(CountArgument<T>, "a width or precision taken from an argument ({:1$}, {:.*}) needs an integer");
        return CountArgument<T>;
    } else {
        return check_capability<K, T>();
    }
}

template <u16 Arg, bool Count, Kind K, class... A>
Argument make_slot(const void* const* ptrs) {
    using T = ::std::remove_cvref_t<typename TypeAt<Arg, A...>::type>;
    if constexpr (Count) {
        return Argument::from_count(count_value(*static_cast<const T*>(ptrs[Arg])), LUMO_HERE);
    } else {
        return Argument::from_fn(ptrs[Arg], &erased<K, T>);
    }
}

// FormatArgs<K>: the slots of one call, on the caller's stack. It converts to Arguments that
// borrow it, so it must outlive them: use it within the full expression that made it.
template <usize K>
struct LUMO_VIEW FormatArgs {
    Argument slots[K];
    const u8* tmpl;
    template <class... S>
    FormatArgs(const u8* t, S... s) : slots{s...}, tmpl(t) {}
    FormatArgs(const FormatArgs&) = delete;
    FormatArgs& operator=(const FormatArgs&) = delete;
    operator Arguments() const LUMO_LIFETIMEBOUND { return Arguments::new_v1(tmpl, slots); }
    Arguments args() const LUMO_LIFETIMEBOUND { return Arguments::new_v1(tmpl, slots); }
};
template <>
struct FormatArgs<0> {
    Arguments a;
    constexpr operator Arguments() const { return a; }
    constexpr Arguments args() const { return a; }
};

template <class Tp, class... A, usize... J>
constexpr bool arguments_fit(::std::index_sequence<J...>) {
    return (check_argument<Tp::compiled.slots[J].count, Tp::compiled.slots[J].kind,
                           ::std::remove_cvref_t<typename TypeAt<Tp::compiled.slots[J].arg, A...>::type>>() &&
            ...);
}

template <FixedString S, class Tp, class... A, usize... J>
auto build(const void* const* ptrs, ::std::index_sequence<J...>) {
    return FormatArgs<sizeof...(J)>(TemplateBytes<S, sizeof...(A)>::bytes.b,
                                    make_slot<Tp::compiled.slots[J].arg, Tp::compiled.slots[J].count,
                                              Tp::compiled.slots[J].kind, A...>(ptrs)...);
}

}  // namespace detail

// format_args<"...">(args...): the message as Arguments (through the returned FormatArgs).
template <FixedString S, class... A>
auto format_args(const A&... args) {
    using Tp = detail::Template<S, sizeof...(A)>;
    if constexpr (!detail::check_format<Tp>()) {
        return detail::FormatArgs<0>{Arguments::new_const(Str())};
    } else if constexpr (Tp::is_static) {
        return detail::FormatArgs<0>{Arguments::new_const(
            Str(reinterpret_cast<const char*>(detail::TemplateBytes<S, sizeof...(A)>::bytes.b), Tp::len))};
    } else if constexpr (!detail::arguments_fit<Tp, A...>(::std::make_index_sequence<Tp::nslots>{})) {
        return detail::FormatArgs<0>{Arguments::new_const(Str())};
    } else {
        const void* const ptrs[] = {static_cast<const void*>(&args)...};
        return detail::build<S, Tp, A...>(ptrs, ::std::make_index_sequence<Tp::nslots>{});
    }
}

// write<"...">(sink, args...): renders the message into a sink.
template <FixedString S, class... A>
Result write(Write& out, const A&... args) {
    return fmt::write(out, format_args<S>(args...));
}

}  // namespace lumo::core::fmt

#pragma pop_macro("None")
