// Padding and writing numbers given as parts (sign, copied bytes, runs of zeros, small numbers).
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/imp/fmt.hpp>
#include <lumo/core/num/int.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::fmt {

namespace {
// Runs of zeros are written from here, at most 64 at a time.
constexpr char ZEROES[] = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr usize ZEROES_LEN = sizeof ZEROES - 1;
static_assert(ZEROES_LEN == 64);

// The decimal digits of v into out[0..len), len being Part::len() of the number.
inline void num_digits(u16 v, usize len, char* out) {
    usize i = len;
    while (i >= 2) {
        core::num::imp::put_pair(out + i - 2, v % 100u);
        v = static_cast<u16>(v / 100u);
        i -= 2;
    }
    if (i == 1) out[0] = static_cast<char>('0' + v);
}

// n bytes from s to d with fixed-size moves for the short runs numbers are made of (overlapping
// at the ends), so that no call is made for them.
inline void copy_short(u8* d, const u8* s, usize n) {
    if (n >= 8) {
        if (n > 16) {
            __builtin_memcpy(d, s, n);
            return;
        }
        u64 a, b;
        __builtin_memcpy(&a, s, 8);
        __builtin_memcpy(&b, s + n - 8, 8);
        __builtin_memcpy(d, &a, 8);
        __builtin_memcpy(d + n - 8, &b, 8);
    } else if (n >= 4) {
        u32 a, b;
        __builtin_memcpy(&a, s, 4);
        __builtin_memcpy(&b, s + n - 4, 4);
        __builtin_memcpy(d, &a, 4);
        __builtin_memcpy(d + n - 4, &b, 4);
    } else if (n > 0) {
        u8 a = s[0], b = s[n / 2], c = s[n - 1];
        d[0] = a;
        d[n / 2] = b;
        d[n - 1] = c;
    }
}

// The bytes of one part at p (room checked by the caller); returns the byte count.
inline usize put_part(const Part& part, u8* p) {
    switch (part.kind) {
        case Part::Kind::Zero: __builtin_memset(p, '0', part.count); return part.count;
        case Part::Kind::Num: {
            usize l = part.len();
            num_digits(part.value, l, reinterpret_cast<char*>(p));
            return l;
        }
        case Part::Kind::Copy: copy_short(p, part.bytes, part.count); return part.count;
    }
    return 0;
}

// Sign and parts into out[0..cap); the caller has checked that they fit.
inline usize put_formatted(const Formatted& f, u8* out) {
    usize n = f.sign.len();
    copy_short(out, reinterpret_cast<const u8*>(f.sign.data()), n);
    for (const Part& p : f.parts) n += put_part(p, out + n);
    return n;
}

}  // namespace

option::Option<usize> Part::write(slice::SliceMut<u8> out) const {
    if (out.len() < len()) return option::None;
    return put_part(*this, out.data());
}

option::Option<usize> Formatted::write(slice::SliceMut<u8> out) const {
    if (out.len() < len()) return option::None;
    return put_formatted(*this, out.data());
}

}  // namespace lumo::core::num::imp::fmt

namespace lumo::inline LUMO_ABI::core::fmt {

using core::num::imp::fmt::Formatted;
using core::num::imp::fmt::Part;
using result::Err;
using result::Ok;

Result Formatter::write_formatted_parts(const Formatted& formatted) {
    // A short number (nearly every one) goes to the sink in one write; no more than 64 bytes,
    // so a run of zeros still never reaches it in a larger piece.
    constexpr usize SHORT = core::num::imp::fmt::ZEROES_LEN;
    usize total = formatted.len();
    if (total <= SHORT) {
        u8 buf[SHORT];
        usize n = core::num::imp::fmt::put_formatted(formatted, buf);
        return out_->write_str(Str(reinterpret_cast<const char*>(buf), n));
    }
    if (!formatted.sign.is_empty()) LUMO_TRY(out_->write_str(formatted.sign));
    for (const Part& part : formatted.parts) {
        switch (part.kind) {
            case Part::Kind::Zero: {
                usize n = part.count;
                while (n > core::num::imp::fmt::ZEROES_LEN) {
                    LUMO_TRY(out_->write_str(Str(core::num::imp::fmt::ZEROES, core::num::imp::fmt::ZEROES_LEN)));
                    n -= core::num::imp::fmt::ZEROES_LEN;
                }
                if (n > 0) LUMO_TRY(out_->write_str(Str(core::num::imp::fmt::ZEROES, n)));
                break;
            }
            case Part::Kind::Num: {
                char digits[5];
                usize len = part.len();
                core::num::imp::fmt::num_digits(part.value, len, digits);
                LUMO_TRY(out_->write_str(Str(digits, len)));
                break;
            }
            case Part::Kind::Copy:
                LUMO_TRY(out_->write_str(Str(reinterpret_cast<const char*>(part.bytes), part.count)));
                break;
        }
    }
    return Ok();
}

Result Formatter::pad_formatted_parts(const Formatted& formatted) {
    if (!(options_.flags() & FormattingOptions::WIDTH)) return write_formatted_parts(formatted);
    usize width = options_.width_field();
    Formatted parts = formatted;
    FormattingOptions saved = options_;
    Result r = [&]() -> Result {
        if (options_.flags() & FormattingOptions::ZERO_PAD) {
            // The sign goes before the zeros: write it now and fill the rest with zeros.
            if (!parts.sign.is_empty()) LUMO_TRY(out_->write_str(parts.sign));
            width = width > parts.sign.len() ? width - parts.sign.len() : 0;
            parts.sign = Str();
            options_.set_flags((options_.flags() & ~(FormattingOptions::FILL_MASK | FormattingOptions::ALIGN_MASK)) |
                               U'0' | (static_cast<u32>(Alignment::Right) << FormattingOptions::ALIGN_SHIFT));
        }
        usize len = parts.len();
        if (len >= width) return write_formatted_parts(parts);
        usize post;
        LUMO_TRY(padding(width - len, Alignment::Right, post));
        LUMO_TRY(write_formatted_parts(parts));
        return write_fill(post);
    }();
    // Restored on every path, the failing ones included.
    options_ = saved;
    return r;
}

}  // namespace lumo::core::fmt
