// Case mappings of one character. to_lowercase(), to_uppercase(), to_titlecase() and
// to_casefold() give an iterator over the one to three characters of the result (U+00DF
// upper-cases to "SS"). ASCII and Latin-1 are mapped here without a table.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/num/nonzero.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/core/unicode/case_mapping.hpp>
#include <lumo/core/unicode/unicode_data.hpp>

namespace lumo::inline LUMO_ABI::core::char_ {

// CaseMappingIter: the characters of a case mapping, taken from either end.
class CaseMappingIter {
public:
    constexpr explicit CaseMappingIter(unicode::CaseMapping m)
        : chars_{m.chars[0], m.chars[1], m.chars[2]}, start_(0), end_(m.len) {}

    // next() / next_back(): the next character from the front / the back; nothing once all
    // were taken.
    constexpr option::Option<Char> next() {
        if (start_ == end_) return option::Option<Char>();
        return chars_[start_++];
    }
    constexpr option::Option<Char> next_back() {
        if (start_ == end_) return option::Option<Char>();
        return chars_[--end_];
    }
    // len(): the characters left, exactly.
    constexpr usize len() const { return static_cast<usize>(end_ - start_); }
    constexpr bool is_empty() const { return start_ == end_; }
    // advance_by() / advance_back_by(): skip n characters; Err(k) when k of them were not there.
    constexpr result::Result<void, num::NonZero<usize>> advance_by(usize n) {
        const usize k = n < len() ? n : len();
        start_ = static_cast<u8>(start_ + k);
        if (k == n) return result::Ok();
        return result::Err(num::NonZero<usize>::new_unchecked(n - k));
    }
    constexpr result::Result<void, num::NonZero<usize>> advance_back_by(usize n) {
        const usize k = n < len() ? n : len();
        end_ = static_cast<u8>(end_ - k);
        if (k == n) return result::Ok();
        return result::Err(num::NonZero<usize>::new_unchecked(n - k));
    }
    // nth() / nth_back(): skip n, then the next one.
    constexpr option::Option<Char> nth(usize n) {
        (void)advance_by(n);
        return next();
    }
    constexpr option::Option<Char> nth_back(usize n) {
        (void)advance_back_by(n);
        return next_back();
    }
    // as_slice(): the characters left.
    constexpr slice::Slice<Char> as_slice() const LUMO_LIFETIMEBOUND { return slice::Slice<Char>(chars_ + start_, len()); }
    // Range-for over the characters left, without taking them.
    constexpr const Char* begin() const LUMO_LIFETIMEBOUND { return chars_ + start_; }
    constexpr const Char* end() const LUMO_LIFETIMEBOUND { return chars_ + end_; }

    // Equal when the characters left are.
    friend constexpr bool operator==(const CaseMappingIter& a, const CaseMappingIter& b) {
        if (a.len() != b.len()) return false;
        for (usize i = 0; i < a.len(); ++i)
            if (a.chars_[a.start_ + i] != b.chars_[b.start_ + i]) return false;
        return true;
    }

private:
    Char chars_[3];
    u8 start_;
    u8 end_;
};

// The iterators of the four mappings; each displays as the characters it has left.
class ToLowercase : public CaseMappingIter {
public:
    using CaseMappingIter::CaseMappingIter;
};
class ToUppercase : public CaseMappingIter {
public:
    using CaseMappingIter::CaseMappingIter;
};
class ToTitlecase : public CaseMappingIter {
public:
    using CaseMappingIter::CaseMappingIter;
};
class ToCasefold : public CaseMappingIter {
public:
    using CaseMappingIter::CaseMappingIter;
};

namespace case_detail {
constexpr unicode::CaseMapping one(u32 v) { return unicode::CaseMapping::one(static_cast<Char>(v)); }

// Below U+00C0 only A-Z change; from U+00C0 to U+00DE all but U+00D7 (the multiplication sign)
// add 32, and U+00DF (sharp s) and above stay.
constexpr bool lower_fast(u32 v, unicode::CaseMapping& out) {
    if (v < 0xC0) {
        out = one(v - 'A' < 26 ? v + 32 : v);
        return true;
    }
    if (v < 0x100) {
        out = one(v == 0xD7 || v > 0xDE ? v : v + 32);
        return true;
    }
    return false;
}

// Up to U+00B4 only a-z change. Then the Latin-1 letters: U+00B5 (micro sign) becomes U+039C,
// U+00DF becomes "SS", U+00FF becomes U+0178, U+00E0..U+00FE lose 32 except U+00F7 (division
// sign); U+00B6..U+00DE stay.
constexpr bool upper_fast(u32 v, unicode::CaseMapping& out) {
    if (v <= 0xB4) {
        out = one(v - 'a' < 26 ? v - 32 : v);
        return true;
    }
    if (v >= 0x100) return false;
    if (v == 0xB5) out = one(0x39C);
    else if (v == 0xDF) out = unicode::CaseMapping::two(U'S', U'S');
    else if (v == 0xFF) out = one(0x178);
    else if (v >= 0xE0 && v != 0xF7) out = one(v - 32);
    else out = one(v);
    return true;
}
}  // namespace case_detail

// to_lowercase(): the lower-case mapping (U+0130 gives "i" and U+0307). A capital sigma gives
// the non-final small sigma: the final form depends on the text (alloc::str::to_lowercase).
inline ToLowercase to_lowercase(Char c) {
    unicode::CaseMapping m;
    if (case_detail::lower_fast(static_cast<u32>(c), m)) return ToLowercase(m);
    return ToLowercase(unicode::unicode_data::conversions::to_lower(c));
}

// to_uppercase(): the upper-case mapping (U+00DF gives "SS", U+FB03 "FFI").
inline ToUppercase to_uppercase(Char c) {
    unicode::CaseMapping m;
    if (case_detail::upper_fast(static_cast<u32>(c), m)) return ToUppercase(m);
    return ToUppercase(unicode::unicode_data::conversions::to_upper(c));
}

// to_titlecase(): the title-case mapping, the form that begins a word (U+01C6 gives U+01C5,
// U+00DF "Ss"); the upper-case mapping where there is no other.
inline ToTitlecase to_titlecase(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v <= 0xB4) return ToTitlecase(case_detail::one(v - 'a' < 26 ? v - 32 : v));
    return ToTitlecase(unicode::unicode_data::conversions::to_title(c));
}

// to_casefold(): the full case folding (status C and F of CaseFolding: U+00DF gives "ss"), for
// comparing texts without regard to case. Not normalized.
inline ToCasefold to_casefold(Char c) {
    const u32 v = static_cast<u32>(c);
    if (v <= 0xB4) return ToCasefold(case_detail::one(v - 'A' < 26 ? v + 32 : v));
    return ToCasefold(unicode::unicode_data::conversions::to_casefold(c));
}

}  // namespace lumo::core::char_

namespace lumo::inline LUMO_ABI::core::fmt {
// The characters left, written as they are (no fill or width).
template <>
struct Display<char_::CaseMappingIter> {
    static Result fmt(const char_::CaseMappingIter& it, Formatter& f) {
        for (Char c : it) LUMO_TRY(f.write_char(c, panic::CallSite(LUMO_HERE)));
        return result::Ok();
    }
};
template <>
struct Display<char_::ToLowercase> : Display<char_::CaseMappingIter> {};
template <>
struct Display<char_::ToUppercase> : Display<char_::CaseMappingIter> {};
template <>
struct Display<char_::ToTitlecase> : Display<char_::CaseMappingIter> {};
template <>
struct Display<char_::ToCasefold> : Display<char_::CaseMappingIter> {};
}  // namespace lumo::core::fmt
