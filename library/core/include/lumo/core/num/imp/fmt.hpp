// Numbers described as a few parts (copied bytes, runs of zeros, small numbers) so that a long
// run of zeros is padded and written without ever being built in memory. Integer exponent
// forms and floating-point formatting produce them; Formatter::pad_formatted_parts writes them.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::num::imp::fmt {

// Part: one piece of a formatted number.
struct Part {
    enum class Kind : u8 {
        Zero,  // `count` "0" characters
        Num,   // the decimal digits of `value` (1 to 5 of them)
        Copy,  // the `count` bytes at `bytes` (ASCII)
    };
    Kind kind;
    u16 value;
    usize count;
    const u8* bytes;

    // zero(): a run of n zeros.
    static constexpr Part zero(usize n) { return Part{Kind::Zero, 0, n, nullptr}; }
    // num(): a small number in decimal.
    static constexpr Part num(u16 v) { return Part{Kind::Num, v, 0, nullptr}; }
    // copy(): bytes written as they are; they must outlive the part.
    static constexpr Part copy(slice::Slice<u8> b) { return Part{Kind::Copy, 0, b.len(), b.data()}; }
    static Part copy(Str s) { return Part{Kind::Copy, 0, s.len(), reinterpret_cast<const u8*>(s.data())}; }

    // len(): the number of bytes (and characters) the part stands for.
    constexpr usize len() const {
        switch (kind) {
            case Kind::Zero: return count;
            case Kind::Num: return value < 1000 ? (value < 10 ? 1 : value < 100 ? 2 : 3) : (value < 10000 ? 4 : 5);
            case Kind::Copy: return count;
        }
        return 0;
    }
    // write(): the part's bytes at the start of `out`; returns their count, or None when `out`
    // is too short (nothing is then promised about its contents).
    LUMO_API option::Option<usize> write(slice::SliceMut<u8> out) const;
};

// Formatted: a sign ("", "-" or "+") and the parts that follow it.
struct Formatted {
    Str sign;
    slice::Slice<Part> parts;

    // len(): the length of sign and parts together, saturating at the largest usize.
    constexpr usize len() const {
        usize total = sign.len();
        for (const Part& p : parts) {
            usize l = p.len();
            total = total > ~usize{0} - l ? ~usize{0} : total + l;
        }
        return total;
    }
    // write(): sign and parts at the start of `out`; returns the byte count, or None when
    // `out` is too short.
    LUMO_API option::Option<usize> write(slice::SliceMut<u8> out) const;
};

}  // namespace lumo::core::num::imp::fmt

