// The Debug form of durations and the texts of the float-seconds conversion error.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/time/duration.hpp>

namespace lumo::inline LUMO_ABI::core::time {

namespace {

usize decimal_digits(u64 v) {
    usize n = 1;
    while (v >= 10) {
        v /= 10;
        ++n;
    }
    return n;
}

// fmt_decimal(): `integer_part`, then the fraction fractional_part / (10 * divisor) (divisor is
// the place of its first digit), then the unit. Digits go into a 9-byte buffer; a remainder
// past the last digit shown rounds half to even, carrying into the integer part, which may
// reach 2^64 (written out, since no u64 holds it).
fmt::Result fmt_decimal(fmt::Formatter& f, u64 integer_part, u32 fractional_part, u32 divisor, Str prefix,
                        Str postfix, usize postfix_chars) {
    char buf[9] = {'0', '0', '0', '0', '0', '0', '0', '0', '0'};
    const option::Option<usize> precision = f.precision();
    const usize limit = precision.is_some() && *precision < 9 ? *precision : 9;

    usize pos = 0;
    while (fractional_part > 0 && pos < limit) {
        buf[pos] = static_cast<char>('0' + fractional_part / divisor);
        fractional_part %= divisor;
        divisor /= 10;
        ++pos;
    }

    bool integer_overflowed = false;
    // A remainder is left only when the limit stopped the digits, so divisor is not zero here.
    if (fractional_part > 0 && fractional_part >= divisor * 5) {
        bool round_up = true;
        if (fractional_part == divisor * 5) {
            // A tie goes to the even neighbour: the last digit shown, or the integer part.
            round_up = pos > 0 ? (buf[pos - 1] - '0') % 2 == 1 : integer_part % 2 == 1;
        }
        if (round_up) {
            usize at = pos;
            bool carry = true;
            while (carry && at > 0) {
                --at;
                if (buf[at] < '9') {
                    ++buf[at];
                    carry = false;
                } else {
                    buf[at] = '0';
                }
            }
            if (carry) {
                if (integer_part == ~u64{0}) integer_overflowed = true;
                else ++integer_part;
            }
        }
    }

    // Fraction digits shown: the precision (zeros past the ninth), else those computed.
    const usize shown = precision.is_some() ? *precision : pos;

    auto emit = [&]() -> fmt::Result {
        if (integer_overflowed) LUMO_TRY(f.write_fmt(fmt::format_args<"{}18446744073709551616">(prefix)));
        else LUMO_TRY(f.write_fmt(fmt::format_args<"{}{}">(prefix, integer_part)));
        if (shown > 0) {
            const Str digits(buf, shown < 9 ? shown : 9);
            LUMO_TRY(f.write_fmt(fmt::format_args<".{:0<1$}">(digits, shown)));
        }
        return f.write_str(postfix);
    };

    const option::Option<usize> width = f.width();
    if (width.is_some()) {
        const usize actual = prefix.len() + (integer_overflowed ? 20 : decimal_digits(integer_part)) +
                             (shown > 0 ? shown + 1 : 0) + postfix_chars;
        if (*width > actual) {
            usize post = 0;
            LUMO_TRY(f.padding(*width - actual, fmt::Alignment::Left, post));
            LUMO_TRY(emit());
            return f.write_fill(post);
        }
    }
    return emit();
}

}  // namespace

}  // namespace lumo::core::time

namespace lumo::inline LUMO_ABI::core::fmt {

using core::time::Duration;
using core::time::TryFromFloatSecsError;
using core::time::TryFromFloatSecsErrorKind;

Result Debug<Duration>::fmt(const Duration& d, Formatter& f) {
    using core::time::NANOS_PER_MICRO;
    using core::time::NANOS_PER_MILLI;
    const Str prefix = f.sign_plus() ? Str("+") : Str("");
    const u32 nanos = d.subsec_nanos();
    if (d.as_secs() > 0) return core::time::fmt_decimal(f, d.as_secs(), nanos, 100'000'000, prefix, Str("s"), 1);
    if (nanos >= NANOS_PER_MILLI)
        return core::time::fmt_decimal(f, nanos / NANOS_PER_MILLI, nanos % NANOS_PER_MILLI, 100'000, prefix,
                                       Str("ms"), 2);
    if (nanos >= NANOS_PER_MICRO)
        return core::time::fmt_decimal(f, nanos / NANOS_PER_MICRO, nanos % NANOS_PER_MICRO, 100, prefix,
                                       Str("µs"), 2);
    return core::time::fmt_decimal(f, nanos, 0, 1, prefix, Str("ns"), 2);
}

Result Debug<TryFromFloatSecsErrorKind>::fmt(TryFromFloatSecsErrorKind k, Formatter& f) {
    switch (k) {
        case TryFromFloatSecsErrorKind::Negative: return f.write_str(Str("Negative"));
        case TryFromFloatSecsErrorKind::OverflowOrNan: return f.write_str(Str("OverflowOrNan"));
    }
    // Only a byte forged outside the two values gets here.
    panicking::panic(Str("internal error: entered unreachable code"), LUMO_HERE);
}

Result Display<TryFromFloatSecsError>::fmt(const TryFromFloatSecsError& e, Formatter& f) {
    return f.pad(e.description());
}

Result Debug<TryFromFloatSecsError>::fmt(const TryFromFloatSecsError& e, Formatter& f) {
    return f.debug_struct_field1_finish(Str("TryFromFloatSecsError"), Str("kind"), DebugRef(e.kind()));
}

}  // namespace lumo::core::fmt
