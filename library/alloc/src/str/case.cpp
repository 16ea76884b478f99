// Case conversion of texts: ASCII 16 bytes at a time until the first other byte, then
// character by character, writing straight into the new String's block.
#include <lumo/alloc/str/case.hpp>
#include <lumo/core/char_/case.hpp>
#include <lumo/core/char_/classify.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/unicode/unicode_data.hpp>

#include <bit>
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

// What the final-sigma rule asks of a character: is it case-ignorable, is it cased.
struct SigmaClass {
    bool ignorable;
    bool cased;
};

inline SigmaClass sigma_class(Char c) { return SigmaClass{core::char_::is_case_ignorable(c), core::char_::is_cased(c)}; }

// The classes of the characters next to capital sigmas met so far in one conversion: they are
// mostly letters of the same few words.
class SigmaClassCache {
public:
    SigmaClass get(Char c) {
        const u32 v = static_cast<u32>(c);
        if (v < 0x80) return sigma_class(c);
        if (!ready_) {
            ::std::memset(keys_, 0, sizeof keys_);
            ready_ = true;
        }
        const usize slot = (v ^ (v >> 4)) & 15;
        if (keys_[slot] != v) {
            keys_[slot] = v;
            classes_[slot] = sigma_class(c);
        }
        return classes_[slot];
    }

private:
    bool ready_ = false;
    u32 keys_[16];
    SigmaClass classes_[16];
};

struct Uncached {
    SigmaClass get(Char c) { return sigma_class(c); }
};

template <class Classes>
Char sigma_at(Str s, usize i, Classes& classes);

// Whether c (from U+0100 up) can have a mapping at all: only upper- and title-case characters
// lower-case, only lower- and title-case ones upper-case, only cased ones fold (the generator
// checks this, and that the title-case letters lie in U+01C5..U+01F2 and U+1F88..U+1FFC). The
// bitsets answer in a few loads where the conversion tables search, and most characters of a
// text are already in the case asked for or have none.
template <Mode M>
inline bool may_change(Char c) {
    namespace ud = core::unicode::unicode_data;
    const u32 v = static_cast<u32>(c);
    if constexpr (M == Mode::Lower) {
        if (ud::uppercase::lookup(c)) return true;
    } else if constexpr (M == Mode::Upper) {
        if (ud::lowercase::lookup(c)) return true;
    } else {
        if (ud::uppercase::lookup(c) || ud::lowercase::lookup(c)) return true;
    }
    return (v - 0x1C5 <= 0x1F2 - 0x1C5 || v - 0x1F88 <= 0x1FFC - 0x1F88) && ud::lt::lookup(c);
}

// Below this the char_ mappings need no table.
template <Mode M>
inline constexpr u32 TABLE_FROM = M == Mode::Fold ? 0xB5 : 0x100;

template <Mode M>
inline CaseMapping map_without_table(u32 v) {
    CaseMapping m;
    if constexpr (M == Mode::Lower) core::char_::case_detail::lower_fast(v, m);
    else if constexpr (M == Mode::Upper) core::char_::case_detail::upper_fast(v, m);
    else m = CaseMapping::one(static_cast<Char>(v - 'A' < 26 ? v + 32 : v));
    return m;
}

template <Mode M>
inline CaseMapping map_with_table(Char c) {
    namespace conv = core::unicode::unicode_data::conversions;
    if (static_cast<u32>(c) >= 0x100 && !may_change<M>(c)) return CaseMapping::one(c);
    if constexpr (M == Mode::Lower) return conv::to_lower(c);
    else if constexpr (M == Mode::Upper) return conv::to_upper(c);
    else return conv::to_casefold(c);
}

inline usize encode(const CaseMapping& m, u8* out) {
    usize t = 0;
    for (usize k = 0; k < m.len; ++k) t += core::fmt::encode_utf8_unchecked(m.chars[k], reinterpret_cast<char*>(out + t));
    return t;
}

// The encoded mappings of the characters met most recently, keyed by their UTF-8 bytes (read
// as one little-endian word): a text's characters come from a few alphabets and repeat, so
// most of them are found here without decoding or a table.
class MappingCache {
public:
    static constexpr usize SLOTS = 128;
    // The slot of a key; a key is never 0 (its first byte is a lead byte), which marks a free
    // slot.
    // Made where the first character beyond ASCII is met.
    MappingCache() { ::std::memset(keys_, 0, sizeof keys_); }
    static usize slot(u32 key) { return (key * 0x9E3779B1u) >> (32 - 7); }
    bool holds(usize slot, u32 key) const { return keys_[slot] == key; }
    // The encoded mapping: at most 12 bytes, in a 16-byte row that may be copied whole.
    const u8* bytes(usize slot) const { return rows_[slot].bytes; }
    usize len(usize slot) const { return rows_[slot].len; }
    void fill(usize slot, u32 key, const CaseMapping& m) {
        keys_[slot] = key;
        rows_[slot].len = static_cast<u8>(encode(m, rows_[slot].bytes));
    }

private:
    static_assert((usize{1} << 7) == SLOTS);
    struct Row {
        u8 bytes[15];
        u8 len;
    };
    u32 keys_[SLOTS];
    Row rows_[SLOTS];
};

template <Mode M>
inline CaseMapping map_any(Char c) {
    const u32 v = static_cast<u32>(c);
    return v < TABLE_FROM<M> ? map_without_table<M>(v) : map_with_table<M>(c);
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
    MappingCache cache;
    SigmaClassCache sigma_classes;
    while (i < n) {
        const u8 b0 = src[i];
        if (b0 < 0x80) {
            room(1);
            buf[len++] = convert_ascii<M>(b0);
            ++i;
            continue;
        }
        // The usual case: four bytes left to read as a word, the character's bytes are its key.
        if (n - i >= 4) [[likely]] {
            u32 word;
            ::std::memcpy(&word, src + i, 4);
            const u32 clen = static_cast<u32>(::std::countl_one(b0));  // 2 to 4
            const u32 key = word & (0xFFFFFFFFu >> (32 - 8 * clen));
            // The capital sigma (CE A3) depends on its context.
            if (M != Mode::Lower || key != 0xA3CEu) {
                const usize slot = cache.slot(key);
                if (!cache.holds(slot, key)) [[unlikely]] {
                    usize dlen;
                    cache.fill(slot, key, map_any<M>(decode(src + i, dlen)));
                }
                const usize t = cache.len(slot);
                // Near the end of the block only what fits is copied, growing when it must.
                if (cap - len < 12) [[unlikely]] {
                    room(t);
                    ::std::memcpy(buf + len, cache.bytes(slot), t);
                } else {
                    ::std::memcpy(buf + len, cache.bytes(slot), 12);
                }
                len += t;
                i += clen;
                continue;
            }
        }
        usize clen;
        const Char c = decode(src + i, clen);
        const CaseMapping m = M == Mode::Lower && c == 0x3A3 ? CaseMapping::one(sigma_at(s, i, sigma_classes)) : map_any<M>(c);
        i += clen;
        u8 tmp[12];
        const usize t = encode(m, tmp);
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
template <class Classes>
Char sigma_at(Str s, usize i, Classes& classes) {
    constexpr Char FINAL = 0x3C2;
    constexpr Char NON_FINAL = 0x3C3;
    if (i == 0) return NON_FINAL;
    const u8* start = s.as_ptr();
    const u8* end = start + s.len();

    // A cased character must come before, past any case-ignorable ones.
    const u8* p = start + i;
    bool cased_before = false;
    while (p > start) {
        const SigmaClass k = classes.get(decode_back(start, p));
        if (k.ignorable) continue;
        cased_before = k.cased;
        break;
    }
    if (!cased_before) return NON_FINAL;

    // ... and none after.
    const u8* q = start + i + 2;  // U+03A3 is two bytes
    while (q < end) {
        const SigmaClass k = classes.get(decode_front(q));
        if (k.ignorable) continue;
        return k.cased ? NON_FINAL : FINAL;
    }
    return FINAL;
}
}  // namespace

Char map_uppercase_sigma(Str s, usize i, const core::panic::Location& loc) {
    if (i > s.len() || s.len() - i < 2 || s.byte_unchecked(i) != 0xCE || s.byte_unchecked(i + 1) != 0xA3) [[unlikely]]
        core::panicking::panic_fmt(
            core::fmt::format_args<"byte index {} of a text of length {} does not start a capital sigma">(i, s.len()),
            loc);
    Uncached classes;
    return sigma_at(s, i, classes);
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
