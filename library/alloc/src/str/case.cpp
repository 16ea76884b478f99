// Case conversion of texts: ASCII 16 bytes at a time until the first other byte, then windows of
// 32 bytes with the mappings of their characters from a per-call cache, writing straight into
// the new String's block.
#include <lumo/alloc/str/case.hpp>
#include <lumo/core/char_/case.hpp>
#include <lumo/core/char_/classify.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/fmt/write.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/utf8.hpp>
#include <lumo/core/unicode/unicode_data.hpp>

#include <cstring>

#include <emmintrin.h>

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

// Sixteen bytes with their ASCII letters converted; other bytes (negative as signed bytes) stay.
template <Mode M>
inline __m128i convert_ascii16(__m128i b) {
    constexpr char first = M == Mode::Upper ? 'a' : 'A';
    const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(b, _mm_set1_epi8(first - 1)),
                                          _mm_cmplt_epi8(b, _mm_set1_epi8(first + 26)));
    return _mm_xor_si128(b, _mm_and_si128(letters, _mm_set1_epi8(0x20)));
}

// The character that starts at p (UTF-8 text ending at `end`), p moved past it; and the one
// that ends at p, p moved to its start.
inline Char decode_front(const u8*& p, const u8* end) {
    return static_cast<Char>(core::str::next_code_point(p, end).unwrap_unchecked());
}
inline Char decode_back(const u8* start, const u8*& p) {
    return static_cast<Char>(core::str::next_code_point_reverse(start, p).unwrap_unchecked());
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

template <Mode M>
inline CaseMapping map_any(Char c) {
    const u32 v = static_cast<u32>(c);
    return v < TABLE_FROM<M> ? map_without_table<M>(v) : map_with_table<M>(c);
}

// The length of the character that lead byte b starts, by its high four bits, without branches.
inline u32 sequence_len(u32 b) { return static_cast<u32>((0x4322111111111111ull >> ((b >> 4) << 2)) & 0xF); }
// The bytes of a character of `len` bytes (1 to 4) read as a little-endian word: its key.
constexpr u32 KEY_MASKS[5] = {0, 0xFF, 0xFFFF, 0xFFFFFF, 0xFFFFFFFF};
constexpr u32 CAPITAL_SIGMA_KEY = 0xA3CE;  // CE A3

// The encoded mappings of the characters met so far in one conversion, by their keys: a text's
// characters come from a few alphabets and repeat, so nearly every one is found here without
// decoding or a table. The capital sigma is never kept: its small form depends on its
// neighbours.
template <Mode M>
class MappingCache {
public:
    // A row is copied whole. Lower-case mappings take at most 4 bytes (one character, or
    // U+0130's two of 1 and 2), so their rows are one word; the others up to 9 bytes (three
    // characters of the input's plane).
    static constexpr usize ROW = M == Mode::Lower ? 8 : 16;
    // What a mapping does to the bytes: nothing, other bytes of the same length, another length.
    enum Kind : u8 { SAME, SAME_LENGTH, OTHER_LENGTH };
    struct Row {
        u8 bytes[ROW - 2];
        u8 len;
        Kind kind;
    };

    // Made where the first character beyond ASCII is met, for the `remaining` bytes from there
    // on: 1024 slots for a long text, fewer for a shorter one, which would not repay clearing
    // more. No key is all ones (FF is no UTF-8 byte), which marks a free slot.
    MappingCache(Str text, usize remaining)
        : text_(text), shift_(32 - (remaining >= 1024 ? 10 : remaining >= 32 ? 7 : 4)) {
        // Sizes known here become plain stores.
        if (shift_ == 32 - 10) ::std::memset(keys_, 0xFF, sizeof(u32) << 10);
        else if (shift_ == 32 - 7) ::std::memset(keys_, 0xFF, sizeof(u32) << 7);
        else ::std::memset(keys_, 0xFF, sizeof(u32) << 4);
    }

    u32 shift() const { return shift_; }
    // row(): the row of the character with key `key` that starts at byte `at` of the text.
    [[gnu::always_inline]] const Row& row(u32 key, usize at, u32 shift) {
        const usize slot = (key * 0x9E3779B1u) >> shift;
        if (keys_[slot] == key) [[likely]]
            return rows_[slot];
        return miss(slot, key, at);
    }

private:
    // A key not in its slot may be in the slot's neighbour, which takes the second of two
    // characters that share a slot; a third one replaces the first.
    [[gnu::noinline]] const Row& miss(usize slot, u32 key, usize at) {
        // U+03C3 and the final U+03C2.
        static constexpr Row SIGMAS[2] = {{{0xCF, 0x83}, 2, SAME_LENGTH}, {{0xCF, 0x82}, 2, SAME_LENGTH}};
        const usize other = slot ^ 1;
        if (keys_[other] == key) return rows_[other];
        if (M == Mode::Lower && key == CAPITAL_SIGMA_KEY) return SIGMAS[sigma_at(text_, at, sigma_classes_) == 0x3C2];
        if (keys_[slot] != FREE && keys_[other] == FREE) slot = other;
        const u8* p = text_.as_ptr() + at;
        u8 bytes[16];
        const usize t = encode(map_any<M>(decode_front(p, text_.as_ptr() + text_.len())), bytes);
        u32 first;
        ::std::memcpy(&first, bytes, 4);
        keys_[slot] = key;
        Row& r = rows_[slot];
        ::std::memcpy(r.bytes, bytes, sizeof r.bytes);  // what lies past t is never read
        r.len = static_cast<u8>(t);
        // The key is the character's own bytes.
        const usize in = sequence_len(key & 0xFF);
        r.kind = t != in ? OTHER_LENGTH : (first & KEY_MASKS[t]) == key ? SAME : SAME_LENGTH;
        return r;
    }

    static constexpr u32 FREE = 0xFFFFFFFF;
    Str text_;
    u32 shift_;
    SigmaClassCache sigma_classes_;
    u32 keys_[1024];
    Row rows_[1024];
};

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

    // From the first other character on, the text goes by windows of 32 bytes. Mostly each
    // character's mapping has the length of the character itself, and then the window is
    // written whole with its ASCII converted, and only the other characters whose mapping
    // differs are written over it, as the cache finds them. A window where a mapping changes
    // the length goes character by character instead, eight per step and ASCII through the
    // cache too, so that nothing branches on what kind of character comes next.
    using Cache = MappingCache<M>;
    using Row = typename Cache::Row;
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
    Cache cache(s, n - i);
    const u32 shift = cache.shift();
    // Seven rows of up to 9 bytes, the eighth whole (the window writes 32 bytes and 4 more).
    constexpr usize STEP_ROOM = 7 * 9 + sizeof(Row);
    // What a window reads: its 32 bytes and the three past it that a character's key may take.
    constexpr usize WINDOW_READ = 32 + 3;
    const __m128i continuation = _mm_set1_epi8(static_cast<char>(-64));  // 10xxxxxx is below -64
    while (i < n) {
        if (n - i >= WINDOW_READ && cap - len >= STEP_ROOM) [[likely]] {
            const u8* p = src + i;
            const __m128i lo = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
            const __m128i hi = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16));
            u8* out = buf + len;
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out), convert_ascii16<M>(lo));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), convert_ascii16<M>(hi));
            const u32 high = static_cast<u32>(_mm_movemask_epi8(lo)) | (static_cast<u32>(_mm_movemask_epi8(hi)) << 16);
            if (high == 0) {
                len += 32;
                i += 32;
                continue;
            }
            const u32 starts = ~(static_cast<u32>(_mm_movemask_epi8(_mm_cmplt_epi8(lo, continuation))) |
                                 (static_cast<u32>(_mm_movemask_epi8(_mm_cmplt_epi8(hi, continuation))) << 16));
            // The window takes the characters that end in it; the last one may not.
            const u32 last = 31 - static_cast<u32>(__builtin_clz(starts));
            const u32 next = last + sequence_len(p[last]) <= 32 ? 32 : last;
            u64 others = starts & high & ((u64{1} << next) - 1);
            bool kept = true;
            while (others != 0) {
                const u32 at = static_cast<u32>(__builtin_ctzll(others));
                others &= others - 1;
                const u32 clen = sequence_len(p[at]);
                u32 w;
                ::std::memcpy(&w, p + at, 4);
                const Row& r = cache.row(w & KEY_MASKS[clen], i + at, shift);
                if (r.kind != Cache::SAME) [[unlikely]] {
                    if (r.kind == Cache::OTHER_LENGTH) {
                        kept = false;
                        break;
                    }
                    u32 now;
                    u32 mapped;
                    ::std::memcpy(&now, out + at, 4);
                    ::std::memcpy(&mapped, r.bytes, 4);
                    now = (now & ~KEY_MASKS[clen]) | (mapped & KEY_MASKS[clen]);
                    ::std::memcpy(out + at, &now, 4);
                }
            }
            if (kept) [[likely]] {
                len += next;
                i += next;
                continue;
            }
            // Eight characters, one after another; where characters 1 to 7 start and 8 ends.
            u64 step = (starts & 0xFFFFFFFEull) | (u64{1} << 32);
            u32 at[9];
            at[0] = 0;
#pragma GCC unroll 8
            for (usize k = 1; k <= 8; ++k) {
                at[k] = static_cast<u32>(__builtin_ctzll(step));
                step &= step - 1;
            }
            // Each row is copied before the next lookup, which may replace it.
#pragma GCC unroll 8
            for (usize k = 0; k < 8; ++k) {
                u32 w;
                ::std::memcpy(&w, p + at[k], 4);
                const Row& r = cache.row(w & KEY_MASKS[at[k + 1] - at[k]], i + at[k], shift);
                ::std::memcpy(buf + len, r.bytes, sizeof(Row));
                len += r.len;
            }
            i += at[8];
            continue;
        }
        // One character: near the end of the text or of the block.
        const u8 b = src[i];
        if (b < 0x80) {
            room(1);
            buf[len++] = convert_ascii<M>(b);
            ++i;
            continue;
        }
        const u32 clen = sequence_len(b);
        u32 key = 0;
        if (n - i >= 4) {
            ::std::memcpy(&key, src + i, 4);
            key &= KEY_MASKS[clen];
        } else {
            for (u32 k = 0; k < clen; ++k) key |= static_cast<u32>(src[i + k]) << (8 * k);
        }
        const Row& r = cache.row(key, i, shift);
        if (cap - len >= sizeof(Row)) {
            ::std::memcpy(buf + len, r.bytes, sizeof(Row));
        } else {
            room(r.len);
            ::std::memcpy(buf + len, r.bytes, r.len);
        }
        len += r.len;
        i += clen;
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
        const SigmaClass k = classes.get(decode_front(q, end));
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
        const Char c = decode_front(p, end);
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
