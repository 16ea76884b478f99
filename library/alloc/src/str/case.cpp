// Case conversion of texts: ASCII 16 bytes at a time until the first other byte, then
// character by character, writing straight into the new String's block.
#include <lumo/alloc/str/case.hpp>
#include <lumo/core/char_/case.hpp>
#include <lumo/core/char_/classify.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/panicking.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::alloc::str {

namespace {

using core::unicode::CaseMapping;

enum class Mode { Lower, Upper, Fold };

constexpr u64 HIGH_BITS = 0x8080808080808080ull;
constexpr u64 bytes_of(u8 b) { return 0x0101010101010101ull * b; }

// Eight ASCII bytes at once: a byte b (below 0x80) is at least x exactly when b + (0x80 - x)
// sets its top bit, and no sum carries into the next byte. Toggling bit 5 changes the case.
template <Mode M>
inline u64 convert_word(u64 w) {
    constexpr u8 first = M == Mode::Upper ? 'a' : 'A';
    const u64 from_first = w + bytes_of(static_cast<u8>(0x80 - first));
    const u64 past_last = w + bytes_of(static_cast<u8>(0x80 - (first + 26)));
    const u64 letters = (from_first ^ past_last) & HIGH_BITS;
    return w ^ (letters >> 2);
}

template <Mode M>
constexpr u8 convert_ascii(u8 b) {
    if constexpr (M == Mode::Upper) return static_cast<u8>(static_cast<u32>(b) - 'a' < 26 ? b - 32 : b);
    else return static_cast<u8>(static_cast<u32>(b) - 'A' < 26 ? b + 32 : b);
}

// The character starting at p (UTF-8 by contract) and its length.
inline Char decode(const u8* p, usize& len) {
    const u32 b = p[0];
    if (b < 0xE0) {
        len = 2;
        return static_cast<Char>(((b & 0x1F) << 6) | (p[1] & 0x3F));
    }
    if (b < 0xF0) {
        len = 3;
        return static_cast<Char>(((b & 0x0F) << 12) | ((p[1] & 0x3Fu) << 6) | (p[2] & 0x3F));
    }
    len = 4;
    return static_cast<Char>(((b & 0x07) << 18) | ((p[1] & 0x3Fu) << 12) | ((p[2] & 0x3Fu) << 6) | (p[3] & 0x3F));
}

// The character ending just before `end` (which is past `start`).
inline Char decode_back(const u8* start, const u8*& end) {
    const u8* p = end - 1;
    while (p > start && (*p & 0xC0) == 0x80) --p;
    usize len = 1;
    Char c = *p < 0x80 ? static_cast<Char>(*p) : decode(p, len);
    end = p;
    return c;
}

inline Char decode_front(const u8*& p) {
    if (*p < 0x80) return static_cast<Char>(*p++);
    usize len;
    Char c = decode(p, len);
    p += len;
    return c;
}

Char sigma_at(Str s, usize i);

template <Mode M>
inline CaseMapping map_char(Char c) {
    if constexpr (M == Mode::Lower) {
        core::char_::ToLowercase it = core::char_::to_lowercase(c);
        CaseMapping m{{0, 0, 0}, static_cast<u8>(it.len())};
        for (usize k = 0; k < m.len; ++k) m.chars[k] = it.begin()[k];
        return m;
    } else if constexpr (M == Mode::Upper) {
        core::char_::ToUppercase it = core::char_::to_uppercase(c);
        CaseMapping m{{0, 0, 0}, static_cast<u8>(it.len())};
        for (usize k = 0; k < m.len; ++k) m.chars[k] = it.begin()[k];
        return m;
    } else {
        core::char_::ToCasefold it = core::char_::to_casefold(c);
        CaseMapping m{{0, 0, 0}, static_cast<u8>(it.len())};
        for (usize k = 0; k < m.len; ++k) m.chars[k] = it.begin()[k];
        return m;
    }
}

// Appends s[from..] converted to `out`, whose spare capacity is at least s.len() - from bytes.
// The sigma rule looks at the whole of `s`.
template <Mode M>
void convert_into(Str s, usize from, string::String& out, raw_vec::CallSite loc) {
    const u8* src = s.as_ptr();
    const usize n = s.len();
    vec::Vec<u8>& v = out.as_mut_vec();
    usize len = v.len();
    u8* dst = v.data() + len;  // dst[i - from] pairs with src[i] while the output keeps pace
    usize i = from;
    while (n - i >= 16) {
        u64 a;
        u64 b;
        ::std::memcpy(&a, src + i, 8);
        ::std::memcpy(&b, src + i + 8, 8);
        if (((a | b) & HIGH_BITS) != 0) break;
        a = convert_word<M>(a);
        b = convert_word<M>(b);
        ::std::memcpy(dst + (i - from), &a, 8);
        ::std::memcpy(dst + (i - from) + 8, &b, 8);
        i += 16;
    }
    while (i < n && src[i] < 0x80) {
        dst[i - from] = convert_ascii<M>(src[i]);
        ++i;
    }
    len += i - from;
    if (i == n) {
        v.set_len(len);
        return;
    }

    u8* buf = v.data();
    usize cap = v.capacity();
    // Makes room for `more` bytes, growing as Vec does, only when the block is full.
    auto room = [&](usize more) {
        if (cap - len >= more) return;
        v.set_len(len);
        v.reserve(more, loc);
        buf = v.data();
        cap = v.capacity();
    };
    while (i < n) {
        const u8 b0 = src[i];
        if (b0 < 0x80) {
            room(1);
            buf[len++] = convert_ascii<M>(b0);
            ++i;
            continue;
        }
        usize clen;
        const Char c = decode(src + i, clen);
        i += clen;
        CaseMapping m;
        if (M == Mode::Lower && c == 0x3A3) m = CaseMapping::one(sigma_at(s, i - clen));
        else m = map_char<M>(c);
        // A mapping is at most three characters of four bytes; near the end of the block it is
        // encoded aside first, so the block grows only when it really does not fit.
        if (cap - len >= 12) [[likely]] {
            for (usize k = 0; k < m.len; ++k)
                len += core::fmt::encode_utf8_unchecked(m.chars[k], reinterpret_cast<char*>(buf + len));
            continue;
        }
        char tmp[12];
        usize t = 0;
        for (usize k = 0; k < m.len; ++k) t += core::fmt::encode_utf8_unchecked(m.chars[k], tmp + t);
        room(t);
        ::std::memcpy(buf + len, tmp, t);
        len += t;
    }
    v.set_len(len);
}

template <Mode M>
string::String convert(Str s, raw_vec::CallSite loc) {
    string::String out = string::String::with_capacity(s.len(), loc);
    convert_into<M>(s, 0, out, loc);
    return out;
}

}  // namespace

namespace {
Char sigma_at(Str s, usize i) {
    constexpr Char FINAL = 0x3C2;
    constexpr Char NON_FINAL = 0x3C3;
    if (i == 0) return NON_FINAL;
    const u8* start = s.as_ptr();
    const u8* end = start + s.len();

    // A cased character must come before, past any case-ignorable ones.
    const u8* p = start + i;
    bool cased_before = false;
    while (p > start) {
        const Char c = decode_back(start, p);
        if (core::char_::is_case_ignorable(c)) continue;
        cased_before = core::char_::is_cased(c);
        break;
    }
    if (!cased_before) return NON_FINAL;

    // ... and none after.
    const u8* q = start + i + 2;  // U+03A3 is two bytes
    while (q < end) {
        const Char c = decode_front(q);
        if (core::char_::is_case_ignorable(c)) continue;
        return core::char_::is_cased(c) ? NON_FINAL : FINAL;
    }
    return FINAL;
}
}  // namespace

Char map_uppercase_sigma(Str s, usize i, const core::panic::Location& loc) {
    if (i > s.len() || s.len() - i < 2 || s.byte_unchecked(i) != 0xCE || s.byte_unchecked(i + 1) != 0xA3) [[unlikely]]
        core::panicking::panic_fmt(
            core::fmt::format_args<"byte index {} of a text of length {} does not start a capital sigma">(i, s.len()),
            loc);
    return sigma_at(s, i);
}

string::String to_lowercase(Str s, raw_vec::CallSite loc) { return convert<Mode::Lower>(s, loc); }
string::String to_uppercase(Str s, raw_vec::CallSite loc) { return convert<Mode::Upper>(s, loc); }
string::String to_casefold_unnormalized(Str s, raw_vec::CallSite loc) { return convert<Mode::Fold>(s, loc); }

string::String word_to_titlecase(Str s, raw_vec::CallSite loc) {
    string::String out = string::String::with_capacity(s.len(), loc);
    const u8* start = s.as_ptr();
    const u8* end = start + s.len();
    const u8* p = start;
    while (p < end) {
        const u8* at = p;
        const Char c = decode_front(p);
        if (!core::char_::is_cased(c)) continue;
        out.push_str(s.slice_unchecked(0, static_cast<usize>(at - start)), loc);
        for (Char t : core::char_::to_titlecase(c)) out.push(t, loc);
        const usize rest = static_cast<usize>(p - start);
        out.reserve(s.len() - rest, loc);
        convert_into<Mode::Lower>(s, rest, out, loc);
        return out;
    }
    out.push_str(s, loc);
    return out;
}

}  // namespace lumo::alloc::str
