// Character counting: the bytes that are not continuation bytes, a word at a time.
#include <lumo/core/str/utf8.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::core::str::count {

namespace {

constexpr usize WORD = 8;
constexpr usize UNROLL = 4;
// Per-byte counters reach at most CHUNK before they are summed, so they fit in a byte.
constexpr usize CHUNK = 192;
constexpr u64 LSB = 0x0101010101010101ull;

u64 load(const u8* p) {
    u64 w;
    ::std::memcpy(&w, p, 8);
    return w;
}

// One in each byte that is not a continuation byte (10xxxxxx): bit 7 clear, or bit 6 set.
constexpr u64 non_continuation_bytes(u64 w) { return ((~w >> 7) | (w >> 6)) & LSB; }

// The sum of the eight byte counters: pairs into 16-bit lanes, then one multiply adds the lanes
// into the top 16 bits.
constexpr usize sum_bytes(u64 v) {
    constexpr u64 SKIP_BYTES = 0x00FF00FF00FF00FFull;
    u64 pairs = (v & SKIP_BYTES) + ((v >> 8) & SKIP_BYTES);
    return static_cast<usize>((pairs * 0x0001000100010001ull) >> 48);
}

}  // namespace

usize char_count_general_case(const u8* p, usize n) {
    usize count = 0;
    for (usize i = 0; i < n; ++i) count += static_cast<i8>(p[i]) >= -0x40;
    return count;
}

usize do_count_chars(Str s) {
    const u8* p = s.as_ptr();
    const usize n = s.len();
    if (n < WORD * UNROLL) return char_count_general_case(p, n);

    // The unaligned head and tail byte by byte, the aligned words in between.
    const usize head = (WORD - (reinterpret_cast<usize>(p) & (WORD - 1))) & (WORD - 1);
    const usize words = (n - head) / WORD;
    const usize tail = n - head - words * WORD;
    usize total = char_count_general_case(p, head) + char_count_general_case(p + head + words * WORD, tail);

    const u8* w = p + head;
    usize left = words;
    while (left > 0) {
        const usize chunk = left < CHUNK ? left : CHUNK;
        u64 counts = 0;
        usize k = 0;
        for (; k + UNROLL <= chunk; k += UNROLL) {
            counts += non_continuation_bytes(load(w + (k + 0) * WORD));
            counts += non_continuation_bytes(load(w + (k + 1) * WORD));
            counts += non_continuation_bytes(load(w + (k + 2) * WORD));
            counts += non_continuation_bytes(load(w + (k + 3) * WORD));
        }
        for (; k < chunk; ++k) counts += non_continuation_bytes(load(w + k * WORD));
        total += sum_bytes(counts);
        w += chunk * WORD;
        left -= chunk;
    }
    return total;
}

}  // namespace lumo::core::str::count
