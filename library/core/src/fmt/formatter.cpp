// Fill and padding primitives shared by every formatting function, and the basic capabilities.
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

using result::Err;
using result::Ok;

namespace {

// Characters in UTF-8 text: the bytes that are not continuation bytes. Eight bytes at a time
// for long texts.
usize count_chars(Str s) {
    const u8* p = s.as_ptr();
    usize n = s.len();
    usize continuation = 0;
    usize i = 0;
    if (n >= 32) {
        for (; i + 8 <= n; i += 8) {
            u64 w;
            __builtin_memcpy(&w, p + i, 8);
            // A continuation byte is 10xxxxxx: bit 7 set and bit 6 clear.
            u64 m = w & ~(w << 1) & 0x8080808080808080ull;
            // Each continuation byte leaves one bit in m. The shift also moves bit 7 of one byte
            // into bit 0 of the next, but the mask drops that, so the count does not depend on
            // byte order.
            continuation += static_cast<usize>(__builtin_popcountll(m));
        }
    }
    for (; i < n; ++i) continuation += (p[i] & 0xC0) == 0x80;
    // The two bytes C3 A9 contain one continuation byte, A9, and so count as one character.
    return n - continuation;
}

}  // namespace

Result Formatter::write_fill(usize n) {
    Char c = fill();
    // FormattingOptions::fill() takes any value; it is checked when it is written.
    if (n != 0) check_char(c, LUMO_HERE);
    for (usize k = 0; k < n; ++k)
        if (out_->write_char(c).is_err()) return Err(Error{});
    return Ok();
}

Result Formatter::padding(usize count, Alignment default_align, usize& post) {
    option::Option<Alignment> a = align();
    Alignment al = a.is_some() ? *a : default_align;
    // For centering, an odd count puts the extra fill after the text: 5 splits into 2 before and 3
    // after.
    usize pre = al == Alignment::Left ? 0 : al == Alignment::Right ? count : count / 2;
    // The caller must write its content and then pass post to write_fill(); only the leading part
    // is written here.
    post = count - pre;
    return write_fill(pre);
}

Result Formatter::pad(Str s) {
    u32 flags = options_.flags();
    // Without width and precision there is nothing to count or cut, so the text goes out directly.
    if (!(flags & (FormattingOptions::WIDTH | FormattingOptions::PRECISION))) return out_->write_str(s);
    Str kept = s;
    usize count;
    if (flags & FormattingOptions::PRECISION) {
        usize max = options_.precision_field();
        usize i = 0;
        count = 0;
        const u8* p = s.as_ptr();
        // Precision cuts by characters, not bytes. With precision 2, a text of h, é and y advances
        // i by 1 and then 2, so three bytes are kept and count is 2.
        while (count < max && i < s.len()) {
            u8 b = p[i];
            i += b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            ++count;
        }
        // The step size comes from the lead byte alone, so a sequence cut short at the end of the
        // text could carry i past it.
        if (i > s.len()) i = s.len();
        kept = s.slice_unchecked(0, i);
    } else {
        count = count_chars(s);
    }
    usize width = (flags & FormattingOptions::WIDTH) ? options_.width_field() : 0;
    // This also protects the unsigned subtraction below from wrapping. A missing width counts as 0
    // and ends here.
    if (count >= width) return out_->write_str(kept);
    usize post;
    if (padding(width - count, Alignment::Left, post).is_err()) return Err(Error{});
    if (out_->write_str(kept).is_err()) return Err(Error{});
    return write_fill(post);
}

namespace {
Result write_prefix(Write& out, Char sign, Str prefix, bool with_prefix) {
    // A sign of 0 means that none is to be written.
    if (sign != 0 && out.write_char(sign).is_err()) return Err(Error{});
    if (with_prefix) return out.write_str(prefix);
    return Ok();
}
}  // namespace

Result Formatter::pad_integral(bool is_nonnegative, Str prefix, Str digits) {
    u32 flags = options_.flags();
    usize len = digits.len();
    Char sign = 0;
    // The digits come without a sign, so the minus is added here and counted towards the width.
    if (!is_nonnegative) {
        sign = U'-';
        ++len;
    } else if (flags & FormattingOptions::SIGN_PLUS) {
        sign = U'+';
        ++len;
    }
    bool with_prefix = flags & FormattingOptions::ALTERNATE;
    if (with_prefix) len += count_chars(prefix);
    usize width = (flags & FormattingOptions::WIDTH) ? options_.width_field() : 0;
    if (len >= width) {
        if (write_prefix(*out_, sign, prefix, with_prefix).is_err()) return Err(Error{});
        return out_->write_str(digits);
    }
    // Zeros go between the prefix and the digits, and the caller's fill and alignment are
    // overridden. A negative 42 with width 6 has len 3, so three zeros are written and the result
    // is -00042.
    if (flags & FormattingOptions::ZERO_PAD) {
        // write_fill() reads the fill from options_, so the fill is switched to 0 for a while. The
        // writes run in a lambda so that a failure leaves only the lambda and the options are
        // still restored.
        FormattingOptions saved = options_;
        options_.set_flags((flags & ~(FormattingOptions::FILL_MASK | FormattingOptions::ALIGN_MASK)) | U'0' |
                           (static_cast<u32>(Alignment::Right) << FormattingOptions::ALIGN_SHIFT));
        Result r = [&]() -> Result {
            LUMO_TRY(write_prefix(*out_, sign, prefix, with_prefix));
            LUMO_TRY(write_fill(width - len));
            return out_->write_str(digits);
        }();
        options_ = saved;
        return r;
    }
    usize post;
    // Numbers align right unless the options say otherwise, where pad() defaults to left.
    LUMO_TRY(padding(width - len, Alignment::Right, post));
    LUMO_TRY(write_prefix(*out_, sign, prefix, with_prefix));
    LUMO_TRY(out_->write_str(digits));
    return write_fill(post);
}

// Checked here, before the sink's write_char(), which may encode without checking.
Result Display<Char>::fmt(Char c, Formatter& f) {
    check_char(c, LUMO_HERE);
    if (!(f.options().flags() & (FormattingOptions::WIDTH | FormattingOptions::PRECISION)))
        return f.sink().write_char(c);
    // Four bytes are the longest UTF-8 encoding of a character.
    char buf[4];
    usize n = encode_utf8_unchecked(c, buf);
    return f.pad(Str(buf, n));
}

Result Display<Error>::fmt(const Error&, Formatter& f) {
    return f.pad("an error occurred when formatting an argument");
}

Result Debug<Error>::fmt(const Error&, Formatter& f) { return f.write_str("Error"); }

Result pointer_fmt_inner(usize addr, Formatter& f) {
    // The flags and width are changed below for this one call and are put back even if the write
    // fails.
    FormattingOptions saved = f.options();
    FormattingOptions& o = f.options_mut();
    if (o.flags() & FormattingOptions::ALTERNATE) {
        if (!(o.flags() & FormattingOptions::WIDTH)) {
            o.set_flags(o.flags() | FormattingOptions::WIDTH | FormattingOptions::ZERO_PAD);
            // Two characters for 0x and the 16 digits that buf can hold, so 0x1000 prints as
            // 0x0000000000001000. A width set by the caller is kept instead.
            o.set_width_field(18);
        } else {
            o.set_flags(o.flags() | FormattingOptions::ZERO_PAD);
        }
    }
    // Makes pad_integral() write the 0x prefix. It comes after the test above, which has to see
    // the caller's own flag.
    o.set_flags(o.flags() | FormattingOptions::ALTERNATE);
    char buf[16];
    usize i = sizeof buf;
    // Digits are filled in from the end of buf, lowest first. The loop body runs at least once, so
    // address 0 still gets one digit and prints as 0x0.
    do {
        buf[--i] = "0123456789abcdef"[addr & 0xF];
        addr >>= 4;
    } while (addr != 0);
    Result r = f.pad_integral(true, Str("0x"), Str(buf + i, sizeof buf - i));
    f.set_options(saved);
    return r;
}

}  // namespace lumo::core::fmt
