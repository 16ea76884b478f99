// The v0 scheme: parser and printer as one machine. With a formatter it prints as it parses;
// without one (validation) it walks the same grammar and does not follow back-references.
#include <demangle/src/output.hpp>
#include <lumo/core/char_/escape.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/demangle/v0.hpp>

namespace lumo::inline LUMO_ABI::demangle::v0 {

namespace {

using demangle::detail::Output;

// These tests take int, so the -1 that next_byte() and peek() give at the end of the symbol or
// after an error falls in no range and the parser rejects it like any other wrong byte.
constexpr bool is_digit(int b) { return b >= '0' && b <= '9'; }
constexpr bool is_lower(int b) { return b >= 'a' && b <= 'z'; }
constexpr bool is_upper(int b) { return b >= 'A' && b <= 'Z'; }
constexpr bool is_lower_hex(int b) { return is_digit(b) || (b >= 'a' && b <= 'f'); }
// Expects a digit or a to f and checks nothing: any other byte gives a meaningless value.
// hex_nibbles() lets only such bytes through, which is what the callers rely on.
constexpr u32 hex_value(u8 b) { return is_digit(b) ? b - '0' : b - 'a' + 10; }
// The surrogates D800 to DFFF are excluded along with values past 10FFFF, because the results go
// to encode_utf8_unchecked(), which gets no other check here.
constexpr bool is_scalar(u64 v) { return v <= 0x10FFFF && !(v >= 0xD800 && v <= 0xDFFF); }

// The name of a basic type letter; empty for a letter that is not one (g, k, q, r, w, ...).
Str basic_type(int tag) {
    switch (tag) {
        case 'a': return Str("i8");
        case 'b': return Str("bool");
        case 'c': return Str("char");
        case 'd': return Str("f64");
        case 'e': return Str("str");
        case 'f': return Str("f32");
        case 'h': return Str("u8");
        case 'i': return Str("isize");
        case 'j': return Str("usize");
        case 'l': return Str("i32");
        case 'm': return Str("u32");
        case 'n': return Str("i128");
        case 'o': return Str("u128");
        case 'p': return Str("_");
        case 's': return Str("i16");
        case 't': return Str("u16");
        case 'u': return Str("()");
        case 'v': return Str("...");
        case 'x': return Str("i64");
        case 'y': return Str("u64");
        case 'z': return Str("!");
        // The empty name is a signal as well: print_type() takes it to mean that the tag opens a
        // compound type or a path.
        default: return Str();
    }
}

// HexNibbles as a number: leading zeros do not count; more than 16 digits do not fit.
bool nibbles_to_u64(Str nibbles, u64& v) {
    // Skipping the zeros first makes the limit count significant digits: "00ff" gives 255, and
    // twenty zeros or an empty run give 0.
    usize i = 0;
    while (i < nibbles.len() && nibbles.byte_unchecked(i) == '0') ++i;
    // Sixteen digits of four bits fill a u64 exactly, so a seventeenth would be shifted out of the
    // top in the loop below.
    if (nibbles.len() - i > 16) return false;
    v = 0;
    for (; i < nibbles.len(); ++i) v = (v << 4) | hex_value(nibbles.byte_unchecked(i));
    return true;
}

// The bytes that an even run of nibbles spells, decoded as UTF-8 one character at a time.
class NibbleChars {
public:
    // Expects the lowercase hex digits that hex_nibbles() delivers, even in number; a last odd
    // nibble would be dropped without notice, so print_str_literal() checks the length first.
    explicit NibbleChars(Str nibbles) : s_(nibbles), i_(0) {}

    // next(): 1 with the next character in c, 0 at the end, -1 where the bytes are not UTF-8.
    int next(u32& c) {
        u8 b0;
        if (!byte(b0)) return 0;
        if (b0 < 0x80) {
            c = b0;
            return 1;
        }
        usize more;
        u32 min;
        // The lead byte fixes how many bytes follow, which of its bits count, and the smallest
        // value that needs this length. C0 and C1 are left out because they could only begin
        // overlong forms. For "c3a9" the lead C3 gives c = 3 and one more byte.
        if (b0 >= 0xC2 && b0 <= 0xDF) {
            more = 1, c = b0 & 0x1F, min = 0x80;
        } else if (b0 >= 0xE0 && b0 <= 0xEF) {
            more = 2, c = b0 & 0x0F, min = 0x800;
        } else if (b0 >= 0xF0 && b0 <= 0xF4) {
            more = 3, c = b0 & 0x07, min = 0x10000;
        } else {
            return -1;
        }
        // Each continuation byte adds six bits: after C3, the byte A9 makes c = 3 * 64 + 0x29 =
        // 0xE9. Running out of bytes here is an error, not the end, since the character is
        // incomplete.
        for (usize k = 0; k < more; ++k) {
            u8 b;
            if (!byte(b) || (b & 0xC0) != 0x80) return -1;
            c = (c << 6) | (b & 0x3F);
        }
        // The lead byte ranges still admit overlong forms such as E0 80 80, surrogates such as ED
        // A0 80, and values above 10FFFF after F4; this line turns them away.
        if (c < min || !is_scalar(c)) return -1;
        return 1;
    }

private:
    // Joins two nibbles, the high one first, and moves on by two. False means that fewer than two
    // are left, which next() reads as the end or as a truncated character, depending on where it
    // stands.
    bool byte(u8& b) {
        if (i_ + 2 > s_.len()) return false;
        b = static_cast<u8>(hex_value(s_.byte_unchecked(i_)) << 4 | hex_value(s_.byte_unchecked(i_ + 1)));
        i_ += 2;
        return true;
    }

    Str s_;
    usize i_;
};

// Ident: the ASCII part and the punycode part (empty when the identifier has none).
struct Ident {
    Str ascii;
    Str punycode;
    bool is_empty() const { return ascii.is_empty() && punycode.is_empty(); }
};

// decode_punycode(): the bootstring decoding (base 36, t_min 1, t_max 26, skew 38, damp 700,
// bias 72, first code point 0x80) of the identifier into out; false on a bad digit, an
// overflow, a value that is no Unicode scalar, or a 129th character.
bool decode_punycode(const Ident& id, u32 (&out)[MAX_PUNYCODE_CHARS], usize& len) {
    // The ASCII part is copied into out without further bounds checks, so its length is tested
    // first. When the function returns false, out and len may hold a partial result that must not
    // be used.
    if (id.ascii.len() > MAX_PUNYCODE_CHARS) return false;
    len = 0;
    for (usize i = 0; i < id.ascii.len(); ++i) out[len++] = id.ascii.byte_unchecked(i);

    const Str enc = id.punycode;
    usize at = 0;
    u64 position = 0;
    u64 code = 0x80;
    u64 bias = 72;
    u64 damp = 700;
    for (;;) {
        // Each round reads one variable-length number and inserts one character. For "gdel" with
        // "5qa" the digits are 31, 16 and 0 with weights 1, 35 and 1225, so delta = 31 + 16 * 35 =
        // 591.
        u64 delta = 0;
        u64 w = 1;
        for (u64 k = 36;; k += 36) {
            if (at >= enc.len()) return false;
            const u8 b = enc.byte_unchecked(at++);
            u64 digit;
            if (b >= 'a' && b <= 'z') digit = b - 'a';
            else if (b >= '0' && b <= '9') digit = 26 + (b - '0');
            else return false;
            // The threshold is k - bias held between 1 and 26. Testing k against bias first keeps
            // the unsigned subtraction from wrapping. With bias 72, k = 36 and k = 72 give 1, and
            // k = 108 gives 26.
            const u64 t = k <= bias ? 1 : (k - bias > 26 ? 26 : k - bias);
            u64 step;
            if (__builtin_mul_overflow(digit, w, &step) || __builtin_add_overflow(delta, step, &delta)) return false;
            // A digit below the threshold ends the number. Its share has already been added to
            // delta, so this test has to come after the addition.
            if (digit < t) break;
            if (__builtin_mul_overflow(w, 36 - t, &w)) return false;
        }
        if (len == MAX_PUNYCODE_CHARS) return false;
        // Position and code point are packed into one running number, and length counts the slots
        // open to the new character. In the example 591 / 5 = 118 raises 0x80 to 0xF6, and 591 % 5
        // = 1 puts it after the "g", which spells "gödel".
        const u64 length = len + 1;
        if (__builtin_add_overflow(position, delta, &position)) return false;
        if (__builtin_add_overflow(code, position / length, &code)) return false;
        position %= length;
        if (!is_scalar(code)) return false;
        // Moves the tail up by one, from the end backwards so that nothing is overwritten before
        // it is copied. The test for MAX_PUNYCODE_CHARS above guarantees that out[len] exists.
        for (usize i = len; i > position; --i) out[i] = out[i - 1];
        out[position] = static_cast<u32>(code);
        len = length;
        if (at == enc.len()) return true;

        // Adapts the bias to the size of the last delta, so that following deltas of similar size
        // need few digits. The first delta is divided by 700, later ones by 2.
        delta /= damp;
        damp = 2;
        delta += delta / length;
        u64 k = 0;
        while (delta > 455) {
            delta /= 35;
            k += 36;
        }
        bias = k + 36 * delta / (delta + 38);
        // Steps past the character just inserted, because the next delta counts from the slot
        // behind it.
        position += 1;
    }
}

// Where the walk stands: still parsing, or stopped by an error.
enum class State : u8 { Ok, Invalid, TooDeep };

// Printer: the walk over a symbol body. Every print_* returns false only when the formatter
// refused; grammar errors become text ("{invalid syntax}", "{recursion limit reached}", then
// "?") and put the walk in the error state, after which it parses nothing more.
class Printer {
public:
    Printer(Str sym, Output* out) : sym_(sym), next_(0), depth_(0), state_(State::Ok), out_(out), bound_lifetimes_(0) {}

    // A walk can return true and still have failed on the grammar, so callers have to look here as
    // well as at the result of print_path().
    State state() const { return state_; }
    usize position() const { return next_; }
    // Looks at the next byte without taking it. In the error state it gives -1 even if bytes
    // remain, so no caller goes on parsing after an error.
    int peek() const { return state_ == State::Ok && next_ < sym_.len() ? sym_.byte_unchecked(next_) : -1; }

    [[nodiscard]] bool print_path(bool in_value);

private:
    // ---- parsing: false means invalid syntax
    int next_byte() {
        if (state_ != State::Ok || next_ >= sym_.len()) return -1;
        return sym_.byte_unchecked(next_++);
    }
    // Takes the byte only if it matches. In the error state it matches nothing, which is what ends
    // loops such as the one over the bindings in print_dyn_trait().
    bool eat(u8 b) {
        if (state_ != State::Ok || next_ >= sym_.len() || sym_.byte_unchecked(next_) != b) return false;
        ++next_;
        return true;
    }
    bool integer_62(u64& out);
    bool opt_integer_62(u8 tag, u64& out);
    bool disambiguator(u64& out) { return opt_integer_62('s', out); }
    bool hex_nibbles(Str& out);
    bool ident(Ident& out);

    // ---- errors: the first one is written (with output) and stops the walk
    [[nodiscard]] bool fail(State s) {
        if (state_ != State::Ok) return true;
        state_ = s;
        return print(s == State::Invalid ? Str("{invalid syntax}") : Str("{recursion limit reached}"));
    }
    [[nodiscard]] bool invalid() { return fail(State::Invalid); }
    [[nodiscard]] bool too_deep() { return fail(State::TooDeep); }
    bool failed() const { return state_ != State::Ok; }
    // Refuses without changing depth_ when the limit is reached. Each success is matched by
    // pop_depth() on the normal way out; error returns may skip it because the walk parses nothing
    // more afterwards.
    bool push_depth() {
        if (depth_ >= MAX_DEPTH) return false;
        ++depth_;
        return true;
    }
    void pop_depth() { --depth_; }

    // ---- output (nothing is written while validating or skipping)
    [[nodiscard]] bool print(Str s) { return out_ == nullptr || out_->write(s); }
    [[nodiscard]] bool print_byte(char c) { return print(Str(&c, 1)); }
    [[nodiscard]] bool print_dec(u64 v);
    [[nodiscard]] bool print_hex(u64 v);
    [[nodiscard]] bool print_ident(const Ident& id);
    [[nodiscard]] bool print_punycode(const Ident& id);
    [[nodiscard]] bool print_abi(Str abi);
    [[nodiscard]] bool print_lifetime_from_index(u64 lt);
    [[nodiscard]] bool print_quoted_char(u32 c);
    [[nodiscard]] bool print_str_literal();

    // Runs a production for its effect on next_ and state_ alone. The saved pointer may itself be
    // null, so this nests and also works during validation. As with validation, back-references
    // inside are read but not followed.
    template <class F>
    [[nodiscard]] bool skipping_printing(F&& body) {
        Output* const saved = out_;
        out_ = nullptr;
        const bool ok = body();
        out_ = saved;
        return ok;
    }
    template <class F>
    [[nodiscard]] bool print_backref(F&& body);
    template <class F>
    [[nodiscard]] bool in_binder(F&& body);
    template <class F>
    [[nodiscard]] bool print_sep_list(F&& element, Str sep, usize& count);

    [[nodiscard]] bool print_generic_arg();
    [[nodiscard]] bool print_type();
    [[nodiscard]] bool print_fn_sig();
    [[nodiscard]] bool print_dyn_trait();
    [[nodiscard]] bool print_path_maybe_open_generics(bool& open);
    [[nodiscard]] bool print_pat();
    [[nodiscard]] bool print_const(bool in_value);
    [[nodiscard]] bool print_const_uint(int ty);

    Str sym_;
    // Index of the next unread byte, at most sym_.len(). The subtraction in ident() depends on
    // that bound. Back-reference targets are indices into the same sym_, so they count from behind
    // the symbol's prefix.
    usize next_;
    // Nesting of productions and followed back-references together. It bounds the native stack and
    // also ends a back-reference whose target leads to that same back-reference again.
    u32 depth_;
    State state_;
    // Null means parse without writing. skipping_printing() swaps it for a while, so the walk may
    // change mode halfway through a symbol.
    Output* out_;
    // The lifetimes bound by enclosing binders. 64 bits: a binder's count is a u64, and only the
    // size limit stops printing a huge one.
    u64 bound_lifetimes_;
};

// In a print_*: stop with the sink's failure.
#define LUMO_V0_OUT(...)                  \
    do {                                  \
        if (!(__VA_ARGS__)) return false; \
    } while (0)
// In a print_*: parse, or end the production (writing the error when it is the first one).
#define LUMO_V0_PARSE(...)                \
    do {                                  \
        if (!(__VA_ARGS__)) return invalid(); \
    } while (0)

// Base 62 with the digits 0-9, a-z, A-Z, ended by '_'. The value is one more than the digits say,
// because a lone '_' stands for 0: "0_" is 1, "a_" is 11 and "10_" is 62 + 1 = 63. An overflow
// counts as bad syntax.
bool Printer::integer_62(u64& out) {
    if (eat('_')) {
        out = 0;
        return true;
    }
    u64 x = 0;
    for (;;) {
        const int b = next_byte();
        if (b == '_') break;
        u64 d;
        if (is_digit(b)) d = static_cast<u64>(b - '0');
        else if (is_lower(b)) d = static_cast<u64>(10 + b - 'a');
        else if (is_upper(b)) d = static_cast<u64>(36 + b - 'A');
        else return false;
        if (__builtin_mul_overflow(x, 62, &x) || __builtin_add_overflow(x, d, &x)) return false;
    }
    return !__builtin_add_overflow(x, 1, &out);
}

// An absent tag gives 0 and a present one the number plus 1, so the two cases stay distinct: no
// 's' is 0, "s_" is 1 and "s0_" is 2.
bool Printer::opt_integer_62(u8 tag, u64& out) {
    if (!eat(tag)) {
        out = 0;
        // In the error state eat() fails too, which must not pass for an absent tag. Returning
        // false here lets the caller end its production.
        return state_ == State::Ok;
    }
    u64 x;
    if (!integer_62(x)) return false;
    return !__builtin_add_overflow(x, 1, &out);
}

// Takes a run of lowercase hex digits closed by '_' and returns it without the '_'. The run may be
// empty, which reads as zero for numbers and as the empty string for string constants.
bool Printer::hex_nibbles(Str& out) {
    if (state_ != State::Ok) return false;
    const usize start = next_;
    while (next_ < sym_.len() && is_lower_hex(sym_.byte_unchecked(next_))) ++next_;
    const usize end = next_;
    if (!eat('_')) return false;
    out = sym_.slice_unchecked(start, end);
    return true;
}

// Reads an optional 'u' for punycode, a decimal length, an optional '_' and that many bytes. The
// results are slices of sym_, so nothing is copied and they live as long as the symbol text.
bool Printer::ident(Ident& out) {
    const bool is_punycode = eat('u');
    const int first = next_byte();
    if (!is_digit(first)) return false;
    u64 len = static_cast<u64>(first - '0');
    // A leading 0 is the whole length, so digits after it belong to whatever follows. An empty
    // name is valid here; closures use it.
    if (len != 0) {
        while (next_ < sym_.len() && is_digit(sym_.byte_unchecked(next_))) {
            const u64 d = sym_.byte_unchecked(next_) - '0';
            if (__builtin_mul_overflow(len, 10, &len) || __builtin_add_overflow(len, d, &len)) return false;
            ++next_;
        }
    }
    (void)eat('_');
    // Compares with what is left instead of adding len to next_, since that sum could overflow for
    // a huge length.
    if (len > sym_.len() - next_) return false;
    const Str raw = sym_.slice_unchecked(next_, next_ + len);
    next_ += len;
    if (!is_punycode) {
        out = Ident{raw, Str()};
        return true;
    }
    // The last '_' separates the two parts, because the ASCII part may contain others. "gdel_5qa"
    // stops at split = 5 and gives "gdel" and "5qa". Without any '_' everything is punycode, and a
    // '_' at the very end leaves no punycode and is refused.
    usize split = raw.len();
    while (split > 0 && raw.byte_unchecked(split - 1) != '_') --split;
    if (split == 0) out = Ident{Str(), raw};
    else out = Ident{raw.slice_unchecked(0, split - 1), raw.slice_unchecked(split, raw.len())};
    return !out.punycode.is_empty();
}

bool Printer::print_dec(u64 v) {
    if (out_ == nullptr) return true;
    // The largest u64, 18446744073709551615, has 20 digits. They are filled in from the back, and
    // the do loop makes 0 print as "0".
    char buf[20];
    usize i = sizeof buf;
    do {
        buf[--i] = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    return print(Str(buf + i, sizeof buf - i));
}

bool Printer::print_hex(u64 v) {
    if (out_ == nullptr) return true;
    char buf[16];
    usize i = sizeof buf;
    do {
        buf[--i] = "0123456789abcdef"[v & 0xF];
        v >>= 4;
    } while (v != 0);
    return print(Str(buf + i, sizeof buf - i));
}

bool Printer::print_ident(const Ident& id) {
    // Returning early spares validation the decoding. Punycode that does not decode is therefore
    // no syntax error: it shows up while printing, as the "punycode{...}" form.
    if (out_ == nullptr) return true;
    if (id.punycode.is_empty()) return print(id.ascii);
    return print_punycode(id);
}

// A leaf with the punycode buffers, kept out of the frames of the recursive functions and of
// the common identifier.
[[gnu::noinline]] bool Printer::print_punycode(const Ident& id) {
    u32 chars[MAX_PUNYCODE_CHARS];
    usize n = 0;
    if (decode_punycode(id, chars, n)) {
        // Four bytes is the longest UTF-8 form of a character, so the buffer holds any decoded
        // name and the loop needs no bounds check.
        char utf8[MAX_PUNYCODE_CHARS * 4];
        usize len = 0;
        for (usize i = 0; i < n; ++i) len += core::fmt::encode_utf8_unchecked(static_cast<Char>(chars[i]), utf8 + len);
        return print(Str(utf8, len));
    }
    LUMO_V0_OUT(print(Str("punycode{")));
    if (!id.ascii.is_empty()) {
        LUMO_V0_OUT(print(id.ascii));
        LUMO_V0_OUT(print(Str("-")));
    }
    LUMO_V0_OUT(print(id.punycode));
    return print(Str("}"));
}

// An ABI name with every '_' written as '-'.
bool Printer::print_abi(Str abi) {
    // start marks the first byte not yet written. For "system_unwind" the loop writes "system" and
    // "-" and sets start to 7, and the last line writes "unwind".
    usize start = 0;
    for (usize i = 0; i < abi.len(); ++i) {
        if (abi.byte_unchecked(i) != '_') continue;
        LUMO_V0_OUT(print(abi.slice_unchecked(start, i)));
        LUMO_V0_OUT(print(Str("-")));
        start = i + 1;
    }
    return print(abi.slice_unchecked(start, abi.len()));
}

// Lifetime indices count binders outwards from the innermost; 0 is the erased lifetime.
bool Printer::print_lifetime_from_index(u64 lt) {
    // Must come before the range test: bound_lifetimes_ is not counted without output, so
    // validation would reject every bound lifetime. An index out of range is thus found only while
    // printing.
    if (out_ == nullptr) return true;
    LUMO_V0_OUT(print(Str("'")));
    if (lt == 0) return print(Str("_"));
    if (lt > bound_lifetimes_) return invalid();
    // Turns the inward index into a number counted from the outermost binder, so a lifetime keeps
    // its name at any depth. With three bound, index 1 gives 2 and prints 'c, index 3 gives 0 and
    // prints 'a. From 26 on the form is '_26.
    const u64 depth = bound_lifetimes_ - lt;
    if (depth < 26) return print_byte(static_cast<char>('a' + depth));
    LUMO_V0_OUT(print(Str("_")));
    return print_dec(depth);
}

// A character constant: single quotes, the Debug escape, a double quote as itself.
bool Printer::print_quoted_char(u32 c) {
    if (out_ == nullptr) return true;
    LUMO_V0_OUT(print(Str("'")));
    const core::char_::EscapeDebug e = core::char_::escape_debug_ext(static_cast<Char>(c), {true, false});
    if (e.is_escaped()) {
        LUMO_V0_OUT(print(e.escape()));
    } else {
        char buf[4];
        LUMO_V0_OUT(print(Str(buf, core::fmt::encode_utf8_unchecked(e.character(), buf))));
    }
    return print(Str("'"));
}

// A string constant: the nibbles spell UTF-8 bytes; printed in double quotes with the Debug
// escape of each character, a single quote as itself. A leaf with its own buffer.
[[gnu::noinline]] bool Printer::print_str_literal() {
    Str nibbles;
    LUMO_V0_PARSE(hex_nibbles(nibbles));
    if (nibbles.len() % 2 != 0) return invalid();
    {
        // A complete pass before the first quote is written, so bad UTF-8 yields the error mark
        // alone and not half a string. It also runs without output, which lets validation refuse
        // such constants.
        NibbleChars check(nibbles);
        u32 c;
        int r;
        while ((r = check.next(c)) > 0) {
        }
        if (r < 0) return invalid();
    }
    if (out_ == nullptr) return true;
    LUMO_V0_OUT(print(Str("\"")));
    char buf[128];
    usize n = 0;
    NibbleChars chars(nibbles);
    u32 c;
    while (chars.next(c) > 0) {
        const core::char_::EscapeDebug e = core::char_::escape_debug_ext(static_cast<Char>(c), {false, true});
        if (e.is_escaped()) {
            // Plain characters waiting in buf precede the escape in the string, so they have to go
            // out first.
            LUMO_V0_OUT(print(Str(buf, n)));
            n = 0;
            LUMO_V0_OUT(print(e.escape()));
            continue;
        }
        // Makes room for the longest encoding, four bytes, before the character is written; the
        // buffer goes out in pieces and the string may have any length.
        if (n + 4 > sizeof buf) {
            LUMO_V0_OUT(print(Str(buf, n)));
            n = 0;
        }
        n += core::fmt::encode_utf8_unchecked(e.character(), buf + n);
    }
    if (n != 0) LUMO_V0_OUT(print(Str(buf, n)));
    return print(Str("\""));
}

// A back-reference ('B' already read): a position before the 'B'. Printing continues there
// with the same production, one level deeper, and comes back after the number; validation
// does not follow it. After an error inside, the walk stays in error.
template <class F>
bool Printer::print_backref(F&& body) {
    // next_ already stands behind the 'B', so this is the index of the 'B' itself. If the 'B' is
    // at 9 and "3_" follows, the target is 4, which is allowed; 9 or more is not.
    const usize at = next_ - 1;
    u64 target;
    LUMO_V0_PARSE(integer_62(target));
    if (target >= at) return invalid();
    if (out_ == nullptr) return true;
    // Checked only where the reference is followed. A target before the 'B' can still lead back to
    // this 'B', and the depth limit is what ends such a circle.
    if (depth_ >= MAX_DEPTH) return too_deep();
    const usize resume = next_;
    const u32 depth = depth_;
    next_ = static_cast<usize>(target);
    ++depth_;
    LUMO_V0_OUT(body());
    if (state_ == State::Ok) {
        next_ = resume;
        depth_ = depth;
    }
    return true;
}

// A binder: `G` and the count of lifetimes it binds, written "for<'a, 'b> " before the body.
template <class F>
bool Printer::in_binder(F&& body) {
    u64 bound;
    LUMO_V0_PARSE(opt_integer_62('G', bound));
    if (out_ == nullptr) return body();
    if (bound > 0) {
        LUMO_V0_OUT(print(Str("for<")));
        for (u64 i = 0; i < bound; ++i) {
            if (i > 0) LUMO_V0_OUT(print(Str(", ")));
            // Raised one at a time so that index 1 names the lifetime just added: the first prints
            // as 'a and the second as 'b when no outer binder is open.
            ++bound_lifetimes_;
            LUMO_V0_OUT(print_lifetime_from_index(1));
        }
        LUMO_V0_OUT(print(Str("> ")));
    }
    const bool ok = body();
    // The names go out of scope with the body. A formatter failure inside the loop above skips
    // this, which does no harm because false ends the whole walk.
    bound_lifetimes_ -= bound;
    return ok;
}

// Repeats element until the closing 'E', which it takes. The state test is needed because eat()
// finds no 'E' after an error and the loop would not end. The count goes back to the caller, which
// needs it for one-element tuples.
template <class F>
bool Printer::print_sep_list(F&& element, Str sep, usize& count) {
    count = 0;
    while (state_ == State::Ok && !eat('E')) {
        if (count > 0) LUMO_V0_OUT(print(sep));
        LUMO_V0_OUT(element());
        ++count;
    }
    return true;
}

// Parses one path and writes it in the same pass; in_value says whether it stands in an
// expression, where generic arguments need a "::" in front. After an earlier error it writes "?"
// in place of the path.
bool Printer::print_path(bool in_value) {
    if (failed()) return print(Str("?"));
    if (!push_depth()) return too_deep();
    const int tag = next_byte();
    switch (tag) {
        case 'C': {
            u64 dis;
            Ident name;
            LUMO_V0_PARSE(disambiguator(dis));
            LUMO_V0_PARSE(ident(name));
            LUMO_V0_OUT(print_ident(name));
            // The number tells apart crates of the same name. "Cs_1a" prints as "a[1]", and as
            // plain "a" in the alternate form or when no disambiguator is given.
            if (out_ != nullptr && !out_->alternate() && dis != 0) {
                LUMO_V0_OUT(print(Str("[")));
                LUMO_V0_OUT(print_hex(dis));
                LUMO_V0_OUT(print(Str("]")));
            }
            break;
        }
        case 'N': {
            // The namespace letter precedes the parent path, and the name comes last, so the
            // output order is the parsing order. "NvC1a1b" prints "a::b".
            const int ns = next_byte();
            if (!is_upper(ns) && !is_lower(ns)) return invalid();
            LUMO_V0_OUT(print_path(in_value));
            u64 dis;
            Ident name;
            LUMO_V0_PARSE(disambiguator(dis));
            LUMO_V0_PARSE(ident(name));
            // Uppercase namespaces are for items that may lack a name and are told apart by
            // number: "NCNvC1a1bs_0" prints "a::b::{closure#1}". For lowercase ones the letter and
            // the disambiguator are read and not shown.
            if (is_upper(ns)) {
                LUMO_V0_OUT(print(Str("::{")));
                if (ns == 'C') LUMO_V0_OUT(print(Str("closure")));
                else if (ns == 'S') LUMO_V0_OUT(print(Str("shim")));
                else LUMO_V0_OUT(print_byte(static_cast<char>(ns)));
                if (!name.is_empty()) {
                    LUMO_V0_OUT(print(Str(":")));
                    LUMO_V0_OUT(print_ident(name));
                }
                LUMO_V0_OUT(print(Str("#")));
                LUMO_V0_OUT(print_dec(dis));
                LUMO_V0_OUT(print(Str("}")));
            } else if (!name.is_empty()) {
                LUMO_V0_OUT(print(Str("::")));
                LUMO_V0_OUT(print_ident(name));
            }
            break;
        }
        case 'M':
        case 'X': {
            u64 dis;
            LUMO_V0_PARSE(disambiguator(dis));
            // The path of the impl's own location has to be parsed to reach the type behind it,
            // but it is not part of the printed name.
            LUMO_V0_OUT(skipping_printing([&] { return print_path(false); }));
            LUMO_V0_OUT(print(Str("<")));
            LUMO_V0_OUT(print_type());
            if (tag == 'X') {
                LUMO_V0_OUT(print(Str(" as ")));
                LUMO_V0_OUT(print_path(false));
            }
            LUMO_V0_OUT(print(Str(">")));
            break;
        }
        case 'Y':
            LUMO_V0_OUT(print(Str("<")));
            LUMO_V0_OUT(print_type());
            LUMO_V0_OUT(print(Str(" as ")));
            LUMO_V0_OUT(print_path(false));
            LUMO_V0_OUT(print(Str(">")));
            break;
        case 'I': {
            // The arguments belong to the path just printed, so in_value is handed down unchanged;
            // only the text between the path and the opening bracket depends on it.
            LUMO_V0_OUT(print_path(in_value));
            if (in_value) LUMO_V0_OUT(print(Str("::")));
            LUMO_V0_OUT(print(Str("<")));
            usize n;
            LUMO_V0_OUT(print_sep_list([&] { return print_generic_arg(); }, Str(", "), n));
            LUMO_V0_OUT(print(Str(">")));
            break;
        }
        case 'B': LUMO_V0_OUT(print_backref([&] { return print_path(in_value); })); break;
        default: return invalid();
    }
    pop_depth();
    return true;
}

bool Printer::print_generic_arg() {
    if (eat('L')) {
        u64 lt;
        LUMO_V0_PARSE(integer_62(lt));
        return print_lifetime_from_index(lt);
    }
    if (eat('K')) return print_const(false);
    return print_type();
}

bool Printer::print_type() {
    if (failed()) return print(Str("?"));
    if (eat('w')) LUMO_V0_OUT(print(Str("#[splat] ")));
    const int tag = next_byte();
    if (tag < 0) return invalid();
    const Str basic = basic_type(tag);
    // Basic types return before push_depth(), so as leaves they use up no level.
    if (!basic.is_empty()) return print(basic);
    if (!push_depth()) return too_deep();
    switch (tag) {
        case 'R':
        case 'Q':
            LUMO_V0_OUT(print(Str("&")));
            if (eat('L')) {
                u64 lt;
                LUMO_V0_PARSE(integer_62(lt));
                // Lifetime 0 is left out here, so an erased lifetime prints as a plain "&" and not
                // as "&'_ ".
                if (lt != 0) {
                    LUMO_V0_OUT(print_lifetime_from_index(lt));
                    LUMO_V0_OUT(print(Str(" ")));
                }
            }
            if (tag == 'Q') LUMO_V0_OUT(print(Str("mut ")));
            LUMO_V0_OUT(print_type());
            break;
        case 'P':
            LUMO_V0_OUT(print(Str("*const ")));
            LUMO_V0_OUT(print_type());
            break;
        case 'O':
            LUMO_V0_OUT(print(Str("*mut ")));
            LUMO_V0_OUT(print_type());
            break;
        case 'A':
            LUMO_V0_OUT(print(Str("[")));
            LUMO_V0_OUT(print_type());
            LUMO_V0_OUT(print(Str("; ")));
            // An array length already stands in expression position, so it is printed as a value
            // and gets no braces: "Ahj4_" prints "[u8; 4usize]", or "[u8; 4]" in the alternate
            // form.
            LUMO_V0_OUT(print_const(true));
            LUMO_V0_OUT(print(Str("]")));
            break;
        case 'S':
            LUMO_V0_OUT(print(Str("[")));
            LUMO_V0_OUT(print_type());
            LUMO_V0_OUT(print(Str("]")));
            break;
        case 'T': {
            LUMO_V0_OUT(print(Str("(")));
            usize n;
            LUMO_V0_OUT(print_sep_list([&] { return print_type(); }, Str(", "), n));
            // A single element needs the comma, since "(u8)" would read as a parenthesized type:
            // "ThE" prints "(u8,)", "TE" prints "()".
            if (n == 1) LUMO_V0_OUT(print(Str(",")));
            LUMO_V0_OUT(print(Str(")")));
            break;
        }
        case 'F': LUMO_V0_OUT(in_binder([&] { return print_fn_sig(); })); break;
        case 'D': {
            LUMO_V0_OUT(print(Str("dyn ")));
            LUMO_V0_OUT(in_binder([&] {
                usize n;
                return print_sep_list([&] { return print_dyn_trait(); }, Str(" + "), n);
            }));
            // The lifetime bound is mandatory after the list, and it is read outside the binder:
            // its index counts from the enclosing binders, not from the lifetimes of this "for".
            if (failed()) return true;
            if (!eat('L')) return invalid();
            u64 lt;
            LUMO_V0_PARSE(integer_62(lt));
            if (lt != 0) {
                LUMO_V0_OUT(print(Str(" + ")));
                LUMO_V0_OUT(print_lifetime_from_index(lt));
            }
            break;
        }
        case 'W':
            LUMO_V0_OUT(print_type());
            LUMO_V0_OUT(print(Str(" is ")));
            LUMO_V0_OUT(print_pat());
            break;
        case 'B': LUMO_V0_OUT(print_backref([&] { return print_type(); })); break;
        default:
            // Not a type tag: a path in type position.
            --next_;
            LUMO_V0_OUT(print_path(false));
            break;
    }
    pop_depth();
    return true;
}

// Inside the binder of an `F` type: optional `U` (unsafe), optional `K` and the ABI (`C` or an
// identifier), the parameter types up to `E`, the return type (`u` prints none).
bool Printer::print_fn_sig() {
    const bool is_unsafe = eat('U');
    bool has_abi = false;
    Str abi;
    if (eat('K')) {
        has_abi = true;
        if (eat('C')) {
            abi = Str("C");
        } else {
            Ident id;
            LUMO_V0_PARSE(ident(id));
            // An ABI name must be plain, non-empty ASCII; print_abi() works on one run of bytes
            // and has no punycode form.
            if (id.ascii.is_empty() || !id.punycode.is_empty()) return invalid();
            abi = id.ascii;
        }
    }
    if (failed()) return true;
    if (is_unsafe) LUMO_V0_OUT(print(Str("unsafe ")));
    if (has_abi) {
        LUMO_V0_OUT(print(Str("extern \"")));
        LUMO_V0_OUT(print_abi(abi));
        LUMO_V0_OUT(print(Str("\" ")));
    }
    LUMO_V0_OUT(print(Str("fn(")));
    usize n;
    LUMO_V0_OUT(print_sep_list([&] { return print_type(); }, Str(", "), n));
    LUMO_V0_OUT(print(Str(")")));
    // A unit return type is consumed and not shown, so "FUKCEu" ends after "fn()" while "FhEj"
    // prints "fn(u8) -> usize". After an error in the parameters no arrow is written.
    if (failed() || eat('u')) return true;
    LUMO_V0_OUT(print(Str(" -> ")));
    return print_type();
}

// One bound of a `dyn` type: a trait path whose generic list may stay open for the
// associated-type bindings (`p`) that follow.
bool Printer::print_dyn_trait() {
    bool open = false;
    LUMO_V0_OUT(print_path_maybe_open_generics(open));
    while (eat('p')) {
        // Bindings share one bracket with the generic arguments: the first continues an open list
        // with a comma or opens a new one, and the closing bracket is written once, after the last
        // binding.
        LUMO_V0_OUT(print(open ? Str(", ") : Str("<")));
        open = true;
        Ident name;
        LUMO_V0_PARSE(ident(name));
        LUMO_V0_OUT(print_ident(name));
        LUMO_V0_OUT(print(Str(" = ")));
        if (eat('K')) LUMO_V0_OUT(print_const(false));
        else LUMO_V0_OUT(print_type());
    }
    if (open) LUMO_V0_OUT(print(Str(">")));
    return true;
}

// Takes the 'I' itself instead of leaving it to print_path(), which would close the list. The
// reference to open passes through back-references, so the caller learns of an open list at the
// target too.
bool Printer::print_path_maybe_open_generics(bool& open) {
    if (eat('B')) return print_backref([&] { return print_path_maybe_open_generics(open); });
    if (eat('I')) {
        LUMO_V0_OUT(print_path(false));
        LUMO_V0_OUT(print(Str("<")));
        usize n;
        LUMO_V0_OUT(print_sep_list([&] { return print_generic_arg(); }, Str(", "), n));
        open = true;
        return true;
    }
    open = false;
    return print_path(false);
}

bool Printer::print_pat() {
    if (failed()) return print(Str("?"));
    const int tag = next_byte();
    switch (tag) {
        case 'R':
            LUMO_V0_OUT(print_const(false));
            LUMO_V0_OUT(print(Str("..=")));
            return print_const(false);
        case 'O':
            // Alternatives can nest without passing through a type or constant, so this case
            // counts a level itself. The two ends of a range are counted in print_const().
            if (!push_depth()) return too_deep();
            LUMO_V0_OUT(print_pat());
            for (;;) {
                if (failed()) {
                    LUMO_V0_OUT(print(Str("{invalid syntax}")));
                    break;
                }
                if (eat('E')) break;
                LUMO_V0_OUT(print(Str(" | ")));
                LUMO_V0_OUT(print_pat());
            }
            pop_depth();
            return true;
        case 'N': return print(Str("!null"));
        default: return invalid();
    }
}

bool Printer::print_const_uint(int ty) {
    Str nibbles;
    LUMO_V0_PARSE(hex_nibbles(nibbles));
    u64 v;
    // What fits in 64 bits is printed in decimal; a wider value stays in hex exactly as it was
    // spelled, leading zeros included. "m2a_" prints "42u32", and "42" in the alternate form.
    if (nibbles_to_u64(nibbles, v)) {
        LUMO_V0_OUT(print_dec(v));
    } else {
        LUMO_V0_OUT(print(Str("0x")));
        LUMO_V0_OUT(print(nibbles));
    }
    if (out_ != nullptr && !out_->alternate()) LUMO_V0_OUT(print(basic_type(ty)));
    return true;
}

// Parses a type letter and the value after it. in_value is false where a constant stands as a
// generic argument; nested constants are printed with true, so braces appear around the outermost
// expression alone.
bool Printer::print_const(bool in_value) {
    if (failed()) return print(Str("?"));
    const int tag = next_byte();
    if (tag < 0) return invalid();
    if (!push_depth()) return too_deep();
    // Expressions other than literals need braces outside value position.
    const Str open = in_value ? Str() : Str("{");
    const Str close = in_value ? Str() : Str("}");
    switch (tag) {
        case 'p': LUMO_V0_OUT(print(Str("_"))); break;
        case 'h':
        case 't':
        case 'm':
        case 'y':
        case 'o':
        case 'j': LUMO_V0_OUT(print_const_uint(tag)); break;
        case 'a':
        case 's':
        case 'l':
        case 'x':
        case 'n':
        case 'i':
            // The sign is a separate 'n' before the magnitude, not two's complement: "ln2a_"
            // prints "-42i32".
            if (eat('n')) LUMO_V0_OUT(print(Str("-")));
            LUMO_V0_OUT(print_const_uint(tag));
            break;
        case 'b': {
            Str nibbles;
            LUMO_V0_PARSE(hex_nibbles(nibbles));
            u64 v;
            // 0 and 1 are the only valid values, and an empty run counts as 0.
            if (!nibbles_to_u64(nibbles, v) || v > 1) return invalid();
            LUMO_V0_OUT(print(v == 1 ? Str("true") : Str("false")));
            break;
        }
        case 'c': {
            Str nibbles;
            LUMO_V0_PARSE(hex_nibbles(nibbles));
            u64 v;
            // The test must see the full u64, before the cast: cutting it to 32 bits first could
            // turn a huge value into an acceptable character.
            if (!nibbles_to_u64(nibbles, v) || !is_scalar(v)) return invalid();
            LUMO_V0_OUT(print_quoted_char(static_cast<u32>(v)));
            break;
        }
        case 'e':
            LUMO_V0_OUT(print(open));
            LUMO_V0_OUT(print(Str("*")));
            LUMO_V0_OUT(print_str_literal());
            LUMO_V0_OUT(print(close));
            break;
        case 'R':
        case 'Q':
            // A reference to a string is what a plain literal denotes, so "Re616263_" prints "abc"
            // in its quotes, with neither "&" nor braces. A bare 'e' is the string itself and gets
            // a "*" in front.
            if (tag == 'R' && eat('e')) {
                LUMO_V0_OUT(print_str_literal());
                break;
            }
            LUMO_V0_OUT(print(open));
            LUMO_V0_OUT(print(tag == 'R' ? Str("&") : Str("&mut ")));
            LUMO_V0_OUT(print_const(true));
            LUMO_V0_OUT(print(close));
            break;
        case 'A': {
            LUMO_V0_OUT(print(open));
            LUMO_V0_OUT(print(Str("[")));
            usize n;
            LUMO_V0_OUT(print_sep_list([&] { return print_const(true); }, Str(", "), n));
            LUMO_V0_OUT(print(Str("]")));
            LUMO_V0_OUT(print(close));
            break;
        }
        case 'T': {
            LUMO_V0_OUT(print(open));
            LUMO_V0_OUT(print(Str("(")));
            usize n;
            LUMO_V0_OUT(print_sep_list([&] { return print_const(true); }, Str(", "), n));
            if (n == 1) LUMO_V0_OUT(print(Str(",")));
            LUMO_V0_OUT(print(Str(")")));
            LUMO_V0_OUT(print(close));
            break;
        }
        case 'V': {
            LUMO_V0_OUT(print(open));
            LUMO_V0_OUT(print_path(true));
            const int kind = next_byte();
            usize n;
            // A unit value has no fields, so the path already printed is its whole text.
            if (kind == 'U') {
            } else if (kind == 'T') {
                LUMO_V0_OUT(print(Str("(")));
                LUMO_V0_OUT(print_sep_list([&] { return print_const(true); }, Str(", "), n));
                LUMO_V0_OUT(print(Str(")")));
            } else if (kind == 'S') {
                LUMO_V0_OUT(print(Str(" { ")));
                LUMO_V0_OUT(print_sep_list(
                    [&] {
                        u64 dis;
                        Ident name;
                        // Field names carry a disambiguator in the grammar; it is read to get past
                        // it and then ignored.
                        LUMO_V0_PARSE(disambiguator(dis));
                        LUMO_V0_PARSE(ident(name));
                        LUMO_V0_OUT(print_ident(name));
                        LUMO_V0_OUT(print(Str(": ")));
                        return print_const(true);
                    },
                    Str(", "), n));
                LUMO_V0_OUT(print(Str(" }")));
            } else {
                return invalid();
            }
            LUMO_V0_OUT(print(close));
            break;
        }
        case 'B': LUMO_V0_OUT(print_backref([&] { return print_const(in_value); })); break;
        default: return invalid();
    }
    pop_depth();
    return true;
}

#undef LUMO_V0_OUT
#undef LUMO_V0_PARSE

// Meant for a failed walk: callers test for State::Ok first, since Ok would come out as Invalid
// here.
ParseError error_of(State s) { return s == State::TooDeep ? ParseError::RecursedTooDeep : ParseError::Invalid; }

}  // namespace

core::result::Result<Parsed, ParseError> demangle(Str s) {
    // Reads n bytes unchecked, so each use below tests the length first. Those tests ask for more
    // than the prefix, which leaves at least one byte for inner.
    auto starts = [&](const char* p, usize n) {
        for (usize i = 0; i < n; ++i)
            if (s.byte_unchecked(i) != static_cast<u8>(p[i])) return false;
        return true;
    };
    Str inner;
    if (s.len() > 2 && starts("_R", 2)) inner = s.slice_unchecked(2, s.len());
    else if (s.len() > 1 && starts("R", 1)) inner = s.slice_unchecked(1, s.len());
    else if (s.len() > 3 && starts("__R", 3)) inner = s.slice_unchecked(3, s.len());
    else return core::result::Err(ParseError::Invalid);
    // Path tags are uppercase letters. This early test sorts out ordinary names that merely begin
    // with R, such as "Run", whose rest starts with 'u'.
    if (inner.is_empty() || !is_upper(inner.byte_unchecked(0))) return core::result::Err(ParseError::Invalid);
    // Identifiers are cut out by byte counts taken from the symbol. With ASCII alone, no such cut
    // can land inside a character.
    if (!demangle::detail::is_ascii(inner)) return core::result::Err(ParseError::Invalid);

    // A dry run over the grammar. It finds syntax errors and the end of the symbol, but what lies
    // behind back-references is examined only while printing, which can therefore still report an
    // error.
    Printer p(inner, nullptr);
    if (!p.print_path(true)) core::panicking::panic(Str("`fmt::Error`s should be impossible without a `fmt::Formatter`"), LUMO_HERE);
    if (p.state() != State::Ok) return core::result::Err(error_of(p.state()));
    // The instantiating package: validated, never printed.
    if (is_upper(p.peek())) {
        if (!p.print_path(false)) core::panicking::panic(Str("`fmt::Error`s should be impossible without a `fmt::Formatter`"), LUMO_HERE);
        if (p.state() != State::Ok) return core::result::Err(error_of(p.state()));
    }
    // The Demangle keeps the whole of inner, suffix included. That is harmless because printing
    // stops after the first path; the suffix is handed out separately for the caller to deal with.
    return core::result::Ok(Parsed{Demangle(inner), inner.slice_unchecked(p.position(), inner.len())});
}

namespace detail {
// Reports two things apart: the result is false when the formatter refused, while error tells how
// the parsing went, 0 for fine, 1 for bad syntax, 2 for too deep. With 1 or 2 the text already
// contains the mark.
bool print(const Demangle& d, Output& out, u8& error) {
    Printer p(d.inner(), &out);
    const bool ok = p.print_path(true);
    error = p.state() == State::Ok ? 0 : p.state() == State::Invalid ? 1 : 2;
    return ok;
}
}  // namespace detail

core::result::Result<core::option::Option<ParseError>, core::fmt::Error> print(const Demangle& d, core::fmt::Formatter& f) {
    Output out(f, Output::UNLIMITED);
    u8 error = 0;
    // The flush has to follow a complete walk, and its failure counts like any refused write. If
    // the walk itself was refused, the flush is skipped.
    if (!detail::print(d, out, error) || !out.flush()) return core::result::Err(core::fmt::Error{});
    // Built in place: a copied None would leave GCC unsure of its unset payload.
    if (error == 0) return core::result::Ok(core::option::None);
    return core::result::Ok(error == 1 ? ParseError::Invalid : ParseError::RecursedTooDeep);
}

}  // namespace lumo::demangle::v0

namespace lumo::inline LUMO_ABI::core::fmt {

Result Display<demangle::v0::Demangle>::fmt(const demangle::v0::Demangle& d, Formatter& f) {
    // Only a refusal by the formatter becomes an error. A ParseError met while printing is
    // dropped, since its mark is already in the output.
    if (demangle::v0::print(d, f).is_err()) return result::Err(Error{});
    return result::Ok();
}

}  // namespace lumo::core::fmt
