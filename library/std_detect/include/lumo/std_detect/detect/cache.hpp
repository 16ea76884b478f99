// The process-wide cache of the processor's features: three 64-bit words, zero until detection
// first runs. Word k holds features 63k to 63k + 62 in its bits 0 to 62; bit 63 marks a word as
// written, so a word that is not zero is complete, and a reader needs one load and one bit test.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/sync/atomic.hpp>

namespace lumo::inline LUMO_ABI::std_detect::detect::cache {

// Initializer: a feature set of 128 bits; bit n is set exactly when feature n was detected.
class Initializer {
public:
    constexpr Initializer() = default;
    constexpr Initializer(u64 low, u64 high) : words_{low, high} {}
    constexpr bool test(u32 bit) const { return bit < 128 && ((words_[bit / 64] >> (bit % 64)) & 1) != 0; }
    constexpr void set(u32 bit) { words_[bit / 64] |= static_cast<u64>(1) << (bit % 64); }
    constexpr void unset(u32 bit) { words_[bit / 64] &= ~(static_cast<u64>(1) << (bit % 64)); }
    // word(): the low (0) or high (1) 64 bits.
    constexpr u64 word(usize i) const { return words_[i]; }
    constexpr void set_word(usize i, u64 w) { words_[i] = w; }
    friend constexpr bool operator==(const Initializer&, const Initializer&) = default;

private:
    u64 words_[2] = {0, 0};
};

// Cache: one word of the cache.
class Cache {
public:
    // Features per word.
    static constexpr u32 CAPACITY = 63;
    // Bit 63: the word has been written.
    static constexpr u64 INITIALIZED_BIT = static_cast<u64>(1) << 63;

    constexpr Cache() = default;
    // load(): the word; 0 before detection has run.
    u64 load() const { return word_.load(core::sync::atomic::Ordering::Relaxed); }
    // store(): a word with its marker (a plain 64-bit store).
    void store(u64 w) { word_.store(w, core::sync::atomic::Ordering::Relaxed); }

private:
    core::sync::atomic::Atomic<u64> word_;
};

// CacheWords: the three words that a feature set is stored as, each with the marker.
struct CacheWords {
    u64 words[3];
};
constexpr CacheWords cache_words(const Initializer& set) {
    constexpr u64 mask = Cache::INITIALIZED_BIT - 1;
    u64 lo = set.word(0);
    u64 hi = set.word(1);
    return CacheWords{{(lo & mask) | Cache::INITIALIZED_BIT, (((lo >> 63) | (hi << 1)) & mask) | Cache::INITIALIZED_BIT,
                       ((hi >> 62) & 3) | Cache::INITIALIZED_BIT}};
}

// CACHE: the three words, zero at load.
LUMO_API extern Cache CACHE[3];

// detect_and_initialize(): probes the processor (CPUID, XGETBV), stores the three cache words
// in order and returns the set. Any number of threads may run it, at any time: each stores the
// same words. Makes no system call and no allocation.
LUMO_API Initializer detect_and_initialize();

// test(): whether feature `bit` (below 128) was detected: one load and one bit test once the
// cache is written, else the detection itself.
inline bool test(u32 bit) {
    u64 w = CACHE[bit / Cache::CAPACITY].load();
    // A set bit is only ever in a written word, so a present feature costs no zero test.
    if (((w >> (bit % Cache::CAPACITY)) & 1) != 0) return true;
    if (w != 0) [[likely]]
        return false;
    return detect_and_initialize().test(bit);
}

}  // namespace lumo::std_detect::detect::cache
