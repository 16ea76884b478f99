// The template renderer and the default operations of a sink.
#include <lumo/core/fmt/arguments.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/panicking.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

using result::Err;
using result::Ok;

// Gives a sink that implements just write_str its character output: each character becomes one
// write_str call. The text lies in a local buffer, so it is valid only during that call.
Result Write::write_char(Char c) {
    // ASCII (a sign, a separator) needs neither the check nor the encoder. The direct path
    // makes this same single write_str for final sinks that keep this default (put_ascii()).
    if (static_cast<u32>(c) < 0x80) {
        char b = static_cast<char>(c);
        return write_str(Str(&b, 1));
    }
    // UTF-8 needs at most four bytes. U+20AC, for example, becomes E2 82 AC, so n is 3.
    char buf[4];
    usize n = encode_utf8(c, buf, LUMO_HERE);
    return write_str(Str(buf, n));
}

Result Write::write_fmt(Arguments args) { return fmt::write(*this, args); }

namespace {

inline u16 read_u16(const u8* p) { return static_cast<u16>(p[0] | (p[1] << 8)); }
// Each byte is widened before its shift; as a plain int, p[3] << 24 would reach the sign bit for
// bytes from 0x80 up.
inline u32 read_u32(const u8* p) {
    return static_cast<u32>(p[0]) | (static_cast<u32>(p[1]) << 8) | (static_cast<u32>(p[2]) << 16) |
           (static_cast<u32>(p[3]) << 24);
}

}  // namespace

// Interprets the template one control byte at a time until rt::END, which must be present because
// p has no other bound. The first failure ends the walk, and text already written stays in the
// sink.
Result write(Write& out, Arguments args) {
    if (args.is_static()) {
        return out.write_str(Str(static_cast<const char*>(args.word0()), args.word1() >> 1));
    }
    const u8* p = args.template_bytes_unchecked();
    const Argument* slots = args.slots_unchecked();
    usize counter = 0;
    for (;;) {
        u8 ctl = *p++;
        if (ctl == rt::END) return Ok();
        // The control byte is itself the length: 5 means that the next five bytes are literal
        // text.
        if (ctl < rt::LONG_RUN) {
            if (out.write_str(Str(reinterpret_cast<const char*>(p), ctl)).is_err()) return Err(Error{});
            p += ctl;
            continue;
        }
        if (ctl == rt::LONG_RUN) {
            usize n = read_u16(p);
            if (out.write_str(Str(reinterpret_cast<const char*>(p + 2), n)).is_err()) return Err(Error{});
            p += 2 + n;
            continue;
        }
        FormattingOptions opts;
        usize index = counter;
        // A bare placeholder has no operands. Otherwise they follow in a fixed order (options,
        // width, precision, index), which estimated_capacity() must skip with the same sizes.
        if (ctl != rt::PLACEHOLDER) {
            if (ctl & rt::HAS_OPTIONS) {
                opts.set_flags(read_u32(p));
                p += 4;
            }
            if (ctl & rt::HAS_WIDTH) {
                opts.set_width_field(read_u16(p));
                p += 2;
            }
            if (ctl & rt::HAS_PRECISION) {
                opts.set_precision_field(read_u16(p));
                p += 2;
            }
            if (ctl & rt::HAS_INDEX) {
                index = read_u16(p);
                p += 2;
            }
            // With this flag the width field just read is a slot number: 2 means that the width is
            // slots[2].count. The precision below works alike.
            if (ctl & rt::WIDTH_FROM_SLOT) opts.set_width_field(static_cast<u16>(slots[opts.width_field()].count));
            if (ctl & rt::PRECISION_FROM_SLOT) opts.set_precision_field(static_cast<u16>(slots[opts.precision_field()].count));
        }
        Formatter f(out, opts);
        const Argument& a = slots[index];
        if (a.fmt(a.value, f).is_err()) return Err(Error{});
        // An explicit index also moves the implicit position: after index 3, a placeholder without
        // one takes slot 4.
        counter = index + 1;
    }
}

option::Option<usize> Arguments::estimated_capacity() const {
    if (is_static()) return word1() >> 1;
    const u8* p = template_bytes_unchecked();
    usize total = 0;
    bool starts_with_placeholder = false;
    for (;;) {
        u8 ctl = *p++;
        if (ctl == rt::END) break;
        if (ctl < rt::LONG_RUN) {
            total += ctl;
            p += ctl;
        } else if (ctl == rt::LONG_RUN) {
            usize n = read_u16(p);
            total += n;
            p += 2 + n;
        } else {
            if (total == 0) starts_with_placeholder = true;
            p += ((ctl & rt::HAS_OPTIONS) ? 4 : 0) + ((ctl & rt::HAS_WIDTH) ? 2 : 0) +
                 ((ctl & rt::HAS_PRECISION) ? 2 : 0) + ((ctl & rt::HAS_INDEX) ? 2 : 0);
        }
    }
    // Ten literal bytes after a leading placeholder give 0, while sixteen give 32. Without the
    // leading placeholder, ten give 20.
    if (starts_with_placeholder && total < 16) return usize{0};
    constexpr usize MAX_ALLOC = static_cast<usize>(0x7FFFFFFFFFFFFFFFull);
    // Checked before doubling, so the result can't exceed MAX_ALLOC.
    if (total > MAX_ALLOC / 2) return option::None;
    return total * 2;
}

namespace detail {
void invalid_char(u32 c, const panic::Location& loc) {
    panicking::panic_fmt(format_args<"character {:#x} is not a Unicode scalar value">(c), loc);
}
}  // namespace detail

namespace rt {
void count_out_of_range(const panic::Location& loc) { panicking::panic("Formatting argument out of range", loc); }
}  // namespace rt

}  // namespace lumo::core::fmt
