// Padding and writing numbers given as parts (sign, copied bytes, runs of zeros, small numbers).
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/num/imp/fmt.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::fmt {

namespace {
// Runs of zeros are written from here, at most 64 at a time.
constexpr char ZEROES[] = "0000000000000000000000000000000000000000000000000000000000000000";
constexpr usize ZEROES_LEN = sizeof ZEROES - 1;
static_assert(ZEROES_LEN == 64);

// The decimal digits of v into out[0..len), len being Part::len() of the number.
inline void num_digits(u16 v, usize len, char* out) {
    for (usize i = len; i > 0; --i) {
        out[i - 1] = static_cast<char>('0' + v % 10);
        v = static_cast<u16>(v / 10);
    }
}
}  // namespace

option::Option<usize> Part::write(slice::SliceMut<u8> out) const {
    usize l = len();
    if (out.len() < l) return option::None;
    switch (kind) {
        case Kind::Zero: __builtin_memset(out.data(), '0', l); break;
        case Kind::Num: num_digits(value, l, reinterpret_cast<char*>(out.data())); break;
        case Kind::Copy:
            if (l) __builtin_memcpy(out.data(), bytes, l);
            break;
    }
    return l;
}

option::Option<usize> Formatted::write(slice::SliceMut<u8> out) const {
    usize n = sign.len();
    if (out.len() < n) return option::None;
    if (n) __builtin_memcpy(out.data(), sign.data(), n);
    for (const Part& p : parts) {
        option::Option<usize> w = p.write(slice::SliceMut<u8>(out.data() + n, out.len() - n));
        if (w.is_none()) return option::None;
        n += *w;
    }
    return n;
}

}  // namespace lumo::core::num::imp::fmt

namespace lumo::inline LUMO_ABI::core::fmt {

using core::num::imp::fmt::Formatted;
using core::num::imp::fmt::Part;
using result::Err;
using result::Ok;

Result Formatter::write_formatted_parts(const Formatted& formatted) {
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
