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
#include <lumo/core/fmt/direct.hpp>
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
    // When given, room for one step per placeholder and one more: what the direct path writes
    // (direct.hpp), meaningful when `in_slot_order` and the slots follow the arguments.
    Step* steps = nullptr;

    usize len = 0;     // bytes written to `out`
    usize nslots = 0;  // slots assigned
    bool is_static = false;
    FormatError error = FormatError::None;
    // What the walk reads besides: the literal bytes in all (Arguments::estimated_capacity),
    // whether a placeholder comes before any literal byte, whether a count slot exists, and
    // whether the k-th placeholder takes slot k, without counts, after at most one literal run.
    usize literal_total = 0;
    bool starts_with_placeholder = false;
    bool has_count = false;
    bool in_slot_order = true;

    struct Placeholder {
        u16 arg;
        Kind kind;
        u32 flags;
        u16 width, precision;
        bool width_arg, precision_arg;  // the field is the argument index of a count
    };

    // run(): builds the template (or, without placeholders, the unescaped static text) into
    // `out` and the slot specs into `slots`; `error` tells whether the string was well formed.
    // At build time every step costs compile time: the text is read once, literal text being
    // checked as UTF-8 and copied in the same step.
    constexpr void run() {
        usize i = 0;
        usize counter = 0;
        usize implicit = 0;
        usize placeholders = 0;
        // Slot a belongs to argument a from its first use on; until then it is unassigned.
        for (usize a = 0; a < nargs; ++a) slots[a].arg = UNASSIGNED;
        nslots = nargs;
        for (;;) {
            // The literal text up to the next placeholder, unescaped, after room for the header
            // of a short run.
            usize run_start = i;
            usize hdr = len;
            usize w = len + 1;
            while (i < n) {
                u8 c = static_cast<u8>(s[i]);
                if (c >= '{') {
                    if (c == '{' || c == '}') {
                        if (i + 1 < n && static_cast<u8>(s[i + 1]) == c) {
                            out[w++] = c;
                            i += 2;
                            continue;
                        }
                        if (c == '}') fail(FormatError::UnmatchedCloseBrace);
                        break;
                    }
                    if (c >= 0x80) {
                        usize k = utf8_len_at(i);
                        if (k == 0) return fail(FormatError::InvalidUtf8);
                        for (usize j = 0; j < k; ++j) out[w + j] = static_cast<u8>(s[i + j]);
                        w += k;
                        i += k;
                        continue;
                    }
                }
                out[w++] = c;
                ++i;
            }
            if (error != FormatError::None) return finish_error();
            usize count = w - hdr - 1;
            literal_total += count;
            usize run_at = 0;
            if (count != 0 && count <= rt::MAX_SHORT_RUN) {
                out[hdr] = static_cast<u8>(count);
                len = w;
                run_at = hdr + 1;
            } else if (count != 0) {
                run_at = emit_long_literal(run_start, count);
            }
            if (steps != nullptr) steps[placeholders] = Step{static_cast<u32>(run_at), static_cast<u32>(count), 0, 0, 0};
            if (i >= n) break;
            // s[i] is the '{' that opens a placeholder.
            ++i;
            Placeholder p{};
            parse_placeholder(i, implicit, p);
            if (error != FormatError::None) return finish_error();
            u16 slot = use(p.arg, p.kind, false);
            u16 width = p.width_arg ? use(p.width, Kind::Display, true) : p.width;
            u16 prec = p.precision_arg ? use(p.precision, Kind::Display, true) : p.precision;
            if (literal_total == 0) starts_with_placeholder = true;
            if (p.width_arg || p.precision_arg) has_count = true;
            if (slot != placeholders || p.width_arg || p.precision_arg) in_slot_order = false;
            emit_placeholder(p, slot, width, prec, counter);
            if (steps != nullptr && in_slot_order) {
                Step& st = steps[placeholders];
                st.flags = p.flags;
                st.width = (p.flags & FormattingOptions::WIDTH) ? width : 0;
                st.precision = (p.flags & FormattingOptions::PRECISION) ? prec : 0;
            }
            ++placeholders;
        }
        if (placeholders == 0) {
            // The static form: the text alone, unescaped.
            is_static = true;
            nslots = 0;
            len = 0;
            for (usize k = 0; k < n;) {
                out[len++] = static_cast<u8>(s[k]);
                k += (s[k] == '{' || s[k] == '}') ? 2 : 1;
            }
            if (nargs != 0) fail(FormatError::ArgumentNeverUsed);
            return;
        }
        out[len++] = rt::END;
        for (usize a = 0; a < nargs; ++a)
            if (slots[a].arg == UNASSIGNED) return fail(FormatError::ArgumentNeverUsed);
    }

    // direct(): the slots follow the arguments (slot j is the value slot of argument j, one per
    // argument) and the placeholders take them in order: the direct path applies.
    constexpr bool in_order() const { return !is_static && nslots == nargs && !has_count; }
    constexpr bool direct() const { return in_order() && in_slot_order; }
    // estimate(): what Arguments::estimated_capacity() gives for the result.
    constexpr usize estimate() const {
        if (is_static) return len;
        return starts_with_placeholder && literal_total < 16 ? 0 : literal_total * 2;
    }

private:
    constexpr void fail(FormatError e) {
        if (error == FormatError::None) error = e;
    }

    static constexpr bool is_digit(char c) { return c >= '0' && c <= '9'; }

    // utf8_len_at(): the length of the valid UTF-8 sequence at s[i], 0 when it is not one.
    constexpr usize utf8_len_at(usize i) const {
        u8 b = static_cast<u8>(s[i]);
        if (b < 0x80) return 1;
        usize k = (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (k == 0 || i + k > n) return 0;
        u32 c = k == 2 ? (b & 0x1Fu) : k == 3 ? (b & 0x0Fu) : (b & 0x07u);
        for (usize j = 1; j < k; ++j) {
            u8 t = static_cast<u8>(s[i + j]);
            if ((t & 0xC0) != 0x80) return 0;
            c = (c << 6) | (t & 0x3Fu);
        }
        u32 min = k == 2 ? 0x80 : k == 3 ? 0x800 : 0x10000;
        if (c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return 0;
        return k;
    }

    constexpr bool valid_utf8() const {
        for (usize i = 0; i < n;) {
            usize k = utf8_len_at(i);
            if (k == 0) return false;
            i += k;
        }
        return true;
    }

    // finish_error(): text that is not UTF-8 is reported as such, before any other error, as if
    // the whole text had been checked first.
    constexpr void finish_error() {
        if (error != FormatError::InvalidUtf8 && !valid_utf8()) error = FormatError::InvalidUtf8;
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

    // emit_long_literal(): the unescaped text of `count` bytes from s[from] (more than a short
    // run holds) as runs: long runs up to 65 535 bytes, a short run for a rest of up to 127,
    // cut only between characters. Returns where the text of the first run starts in `out`.
    constexpr usize emit_long_literal(usize from, usize count) {
        // More than one run is more than one write_str: the walk's business.
        if (count > rt::MAX_LONG_RUN) in_slot_order = false;
        usize first = len + 3;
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
        return first;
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
            if (b0 >= 0x80 && utf8_len_at(i) != cl) return fail(FormatError::InvalidUtf8);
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
    usize estimate = 0;
    bool in_order = false;
    bool direct = false;
    u64 kinds = 0;
};

// Templates of up to 16 slots that follow the arguments name their slots' capabilities by one
// number, four bits a slot (kind_at()).
inline constexpr usize MAX_IN_ORDER = 16;
constexpr Kind kind_at(u64 kinds, usize j) { return static_cast<Kind>((kinds >> (4 * j)) & 0xF); }
// The shape of a template on the direct path, one number: bit j (j <= 16) is set when step j
// has a literal run, bit 17 + j when placeholder j has options other than the default. What is
// absent costs no code in the direct path.
constexpr bool has_literal(u64 shape, usize j) { return (shape >> j) & 1; }
constexpr bool has_options(u64 shape, usize j) { return (shape >> (17 + j)) & 1; }

template <usize NArgs, usize N>
consteval auto compile(const FixedString<N>& fs) {
    Compiled<template_capacity(N - 1), slot_capacity(N - 1, NArgs)> c{};
    Builder b{fs.chars, N - 1, NArgs, c.bytes, c.slots};
    b.run();
    c.len = b.len;
    c.nslots = b.nslots;
    c.is_static = b.is_static;
    c.error = b.error;
    c.estimate = b.estimate();
    c.in_order = b.in_order() && b.nslots <= MAX_IN_ORDER;
    c.direct = b.direct() && c.in_order;
    if (c.in_order)
        for (usize j = 0; j < b.nslots; ++j) c.kinds |= static_cast<u64>(c.slots[j].kind) << (4 * j);
    return c;
}

// The steps of a template on the direct path and its shape, from a second run of the builder:
// only write<"..."> needs them, so other uses of a string do not pay for them.
template <usize SlotCap>
struct CompiledSteps {
    Step steps[SlotCap]{};
    u64 shape = 0;
};
template <usize NArgs, usize N>
consteval auto compile_steps(const FixedString<N>& fs) {
    Compiled<template_capacity(N - 1), slot_capacity(N - 1, NArgs)> c{};
    CompiledSteps<slot_capacity(N - 1, NArgs)> st{};
    Builder b{fs.chars, N - 1, NArgs, c.bytes, c.slots, st.steps};
    b.run();
    for (usize j = 0; j <= b.nslots; ++j)
        if (st.steps[j].lit_len != 0) st.shape |= u64{1} << j;
    for (usize j = 0; j < b.nslots; ++j)
        if (FormattingOptions(st.steps[j].flags, st.steps[j].width, st.steps[j].precision) != FormattingOptions())
            st.shape |= u64{1} << (17 + j);
    return st;
}

template <usize L>
struct Bytes {
    u8 b[L];
};
template <usize L>
struct Steps {
    Step s[L];
};

// Template<S, NArgs>: the compiled form of one format string (`compiled`: error, length, slots,
// Arguments::estimated_capacity() as `estimate`, ...). Only the error is computed when the
// string is malformed; the bytes exist for well-formed strings. Hidden: every object keeps its
// own copy, so templates never become dynamic symbols. (Each static member is compile time for
// every string: the fields are read from `compiled`.)
template <FixedString S, usize NArgs>
struct LUMO_HIDDEN Template {
    static constexpr auto compiled = compile<NArgs>(S);
};

template <usize L>
constexpr Bytes<L> exact_bytes(const u8* from) {
    Bytes<L> out;
    for (usize k = 0; k < L; ++k) out.b[k] = from[k];
    return out;
}

// The template bytes, exactly as long as the template.
template <FixedString S, usize NArgs>
struct LUMO_HIDDEN TemplateBytes {
    using Tp = Template<S, NArgs>;
    static constexpr Bytes<Tp::compiled.len == 0 ? 1 : Tp::compiled.len> bytes = exact_bytes<Tp::compiled.len == 0 ? 1 : Tp::compiled.len>(Tp::compiled.bytes);
    static constexpr const char* text() { return reinterpret_cast<const char*>(bytes.b); }
};

template <usize L>
constexpr Steps<L> exact_steps(const Step* from) {
    Steps<L> out{};
    for (usize k = 0; k < L; ++k) out.s[k] = from[k];
    return out;
}

// The steps of a template on the direct path: one per placeholder and the run after the last.
template <FixedString S, usize NArgs>
struct LUMO_HIDDEN TemplateSteps {
    using Tp = Template<S, NArgs>;
    static constexpr auto built = compile_steps<NArgs>(S);
    static constexpr Steps<Tp::compiled.nslots + 1> steps = exact_steps<Tp::compiled.nslots + 1>(built.steps);
};

// check_format<Tp>(): one static_assert per kind of error, so a malformed string gives exactly
// one message; callers then build nothing from it.
template <class Tp>
constexpr bool check_format() {
    if constexpr (Tp::compiled.error != FormatError::None) {
        static_assert(Tp::compiled.error != FormatError::UnmatchedOpenBrace,
                      "format string: a '{' has no matching '}' (write '{{' for a literal brace)");
        static_assert(Tp::compiled.error != FormatError::UnmatchedCloseBrace,
                      "format string: a '}' has no matching '{' (write '}}' for a literal brace)");
        static_assert(Tp::compiled.error != FormatError::NamedArgument,
                      "format string: named arguments are not supported; refer to arguments by position ({0}, {1})");
        static_assert(Tp::compiled.error != FormatError::BadFormatSpec, "format string: malformed format spec in a placeholder");
        static_assert(Tp::compiled.error != FormatError::UnknownFormatType,
                      "format string: unknown format type; use one of ? x? X? x X o b e E p or none");
        static_assert(Tp::compiled.error != FormatError::NumberTooLarge,
                      "format string: a width, precision or argument index is above 65535");
        static_assert(Tp::compiled.error != FormatError::ArgumentIndexOutOfRange,
                      "format string: a placeholder refers to an argument that is not passed");
        static_assert(Tp::compiled.error != FormatError::ArgumentNeverUsed,
                      "format string: an argument is passed that no placeholder uses");
        static_assert(Tp::compiled.error != FormatError::InvalidUtf8, "format string: the text is not valid UTF-8");
    }
    return Tp::compiled.error == FormatError::None;
}

// TypeAt<I, A...>: the I-th type of a pack, found by overload resolution over one base per
// position rather than by recursion.
template <usize I, class T>
struct Indexed {
    using type = T;
};
template <class Seq, class... A>
struct IndexedPack;
template <usize... I, class... A>
struct IndexedPack<::std::index_sequence<I...>, A...> : Indexed<I, A>... {};
template <usize I, class T>
Indexed<I, T> pick(const Indexed<I, T>*);
template <usize I, class... A>
using TypeAt = typename decltype(pick<I>(
    static_cast<const IndexedPack<::std::index_sequence_for<A...>, A...>*>(nullptr)))::type;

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
    using T = ::std::remove_cvref_t<TypeAt<Arg, A...>>;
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

// Pass<T>::type: how shared code takes an argument: small values that copy as bytes by value (in
// registers, so a call site need not store them), others by reference. The slots then point at
// the copies, which live as long as the call.
template <class T>
struct Pass {
    using type = ::std::conditional_t<::std::is_trivially_copyable_v<T> && !::std::is_array_v<T> && sizeof(T) <= 16, T,
                                      const T&>;
};
// The shared code of templates whose slots follow the arguments: the checks and the slots
// expand the argument pack alongside the slots' capabilities, so one instance serves every
// template with the same capabilities and argument types.
template <u64 Kinds, class Seq>
struct InOrder;
template <u64 Kinds, usize... J>
struct InOrder<Kinds, ::std::index_sequence<J...>> {
    template <class... A>
    static constexpr bool fit() {
        return (check_argument<false, kind_at(Kinds, J), ::std::remove_cvref_t<A>>() && ...);
    }
    template <class... A>
    static FormatArgs<sizeof...(J)> slots(const u8* t, const A&... args) {
        return FormatArgs<sizeof...(J)>(
            t, Argument::from_fn(__builtin_addressof(args), &erased<kind_at(Kinds, J), ::std::remove_cvref_t<A>>)...);
    }
};
template <class Tp>
using InOrderOf = InOrder<Tp::compiled.kinds, ::std::make_index_sequence<Tp::compiled.nslots>>;

// Direct<Kinds, Shape, J...>::write(): the direct path of a template (Compiled::direct) with
// those capabilities and that shape; `t` is its bytes, `steps` its steps. One instance serves
// every template with the same capabilities, shape, argument types and sink type; the
// capabilities are checked here, with one message for an argument that lacks its
// placeholder's.
template <u64 Kinds, u64 Shape, class Seq>
struct Direct;
template <u64 Kinds, u64 Shape, usize... J>
struct Direct<Kinds, Shape, ::std::index_sequence<J...>> {
    template <class W, class... A>
    [[gnu::noinline]] LUMO_HIDDEN static Result write(W& out, const char* t, const Step* steps,
                                                      typename Pass<A>::type... args) {
        if constexpr (!InOrder<Kinds, ::std::index_sequence<J...>>::template fit<A...>()) {
            return result::Ok();
        } else {
            bool ok = (direct_step<kind_at(Kinds, J), ::std::remove_cvref_t<A>, has_literal(Shape, J),
                                   has_options(Shape, J)>(out, t, steps[J], args) &&
                       ...);
            if constexpr (has_literal(Shape, sizeof...(J))) ok = ok && direct_literal(out, t, steps[sizeof...(J)]);
            if (ok) return result::Ok();
            return result::Err(Error{});
        }
    }
};
template <FixedString S, usize NArgs>
using DirectOf = Direct<Template<S, NArgs>::compiled.kinds, TemplateSteps<S, NArgs>::built.shape,
                        ::std::make_index_sequence<Template<S, NArgs>::compiled.nslots>>;

template <class Tp, class... A, usize... J>
constexpr bool arguments_fit(::std::index_sequence<J...>) {
    return (check_argument<Tp::compiled.slots[J].count, Tp::compiled.slots[J].kind,
                           ::std::remove_cvref_t<TypeAt<Tp::compiled.slots[J].arg, A...>>>() &&
            ...);
}

template <FixedString S, class Tp, class... A, usize... J>
LUMO_HIDDEN auto build(const void* const* ptrs, ::std::index_sequence<J...>) {
    return FormatArgs<sizeof...(J)>(TemplateBytes<S, sizeof...(A)>::bytes.b,
                                    make_slot<Tp::compiled.slots[J].arg, Tp::compiled.slots[J].count,
                                              Tp::compiled.slots[J].kind, A...>(ptrs)...);
}

}  // namespace detail

// format_args<"...">(args...): the message as Arguments (through the returned FormatArgs).
// Every entry point that takes a format string is hidden, as the template bytes are: an
// instance's name spells the string out, and a program's shared object must not export it.
template <FixedString S, class... A>
LUMO_HIDDEN auto format_args(const A&... args) {
    using Tp = detail::Template<S, sizeof...(A)>;
    if constexpr (Tp::compiled.error != detail::FormatError::None) {
        (void)detail::check_format<Tp>();
        return detail::FormatArgs<0>{Arguments::new_const(Str())};
    } else if constexpr (Tp::compiled.is_static) {
        return detail::FormatArgs<0>{Arguments::new_const(Str(detail::TemplateBytes<S, sizeof...(A)>::text(), Tp::compiled.len))};
    } else if constexpr (Tp::compiled.in_order) {
        using Order = detail::InOrderOf<Tp>;
        if constexpr (!Order::template fit<A...>()) return detail::FormatArgs<0>{Arguments::new_const(Str())};
        else return Order::slots(detail::TemplateBytes<S, sizeof...(A)>::bytes.b, args...);
    } else if constexpr (!detail::arguments_fit<Tp, A...>(::std::make_index_sequence<Tp::compiled.nslots>{})) {
        return detail::FormatArgs<0>{Arguments::new_const(Str())};
    } else {
        const void* const ptrs[] = {static_cast<const void*>(__builtin_addressof(args))...};
        return detail::build<S, Tp, A...>(ptrs, ::std::make_index_sequence<Tp::compiled.nslots>{});
    }
}

// write<"...">(sink, args...): renders the message into a sink. The sink receives exactly the
// calls that core::fmt::write(sink, format_args<"...">(args...)) would make; templates whose
// placeholders take the arguments in order are written without the walk (see direct.hpp), and
// a sink of a final class is then called directly rather than through its virtual functions.
template <FixedString S, class W, class... A>
    requires ::std::is_base_of_v<Write, W>
LUMO_HIDDEN Result write(W& out, const A&... args) {
    using Tp = detail::Template<S, sizeof...(A)>;
    if constexpr (Tp::compiled.error != detail::FormatError::None) {
        (void)detail::check_format<Tp>();
        return result::Ok();
    } else if constexpr (Tp::compiled.is_static) {
        return out.write_str(Str(detail::TemplateBytes<S, sizeof...(A)>::text(), Tp::compiled.len));
    } else if constexpr (Tp::compiled.direct) {
        using Sink = detail::SinkOf<W>;
        return detail::DirectOf<S, sizeof...(A)>::template write<Sink, A...>(static_cast<Sink&>(out),
                                                                detail::TemplateBytes<S, sizeof...(A)>::text(),
                                                                detail::TemplateSteps<S, sizeof...(A)>::steps.s, args...);
    } else {
        return fmt::write(out, format_args<S>(args...));
    }
}

}  // namespace lumo::core::fmt

#pragma pop_macro("None")
