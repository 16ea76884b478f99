// Inputs and element types for the sorting tests: the input shapes, the lengths (sampled, or
// every length with LUMO_LONG_TESTS=1), records that remember their input position, elements
// that count themselves so that a lost or duplicated element shows, and comparisons that give
// up by a throw or a panic.
#pragma once

#include <lumo/core/panic/panic.hpp>
#include <lumo/std/panic/catch_unwind.hpp>
#include <lumo/std/panic/panic_hook.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace lumo_test::sort_cases {

// LUMO_LONG_TESTS=1: every length up to 3000 and larger inputs, instead of a sample.
inline bool long_tests() {
    const char* v = std::getenv("LUMO_LONG_TESTS");
    return v != nullptr && std::strcmp(v, "1") == 0;
}

enum class Shape { Random, Sorted, Reversed, AllEqual, FewDistinct, Sawtooth, SortedTailRandom };
inline const char* shape_name(Shape s) {
    switch (s) {
        case Shape::Random: return "random";
        case Shape::Sorted: return "sorted";
        case Shape::Reversed: return "reversed";
        case Shape::AllEqual: return "all-equal";
        case Shape::FewDistinct: return "few-distinct";
        case Shape::Sawtooth: return "sawtooth";
        case Shape::SortedTailRandom: return "sorted-then-random";
    }
    return "?";
}
inline constexpr Shape SHAPES[] = {Shape::Random,      Shape::Sorted,   Shape::Reversed,        Shape::AllEqual,
                                   Shape::FewDistinct, Shape::Sawtooth, Shape::SortedTailRandom};

// keys(): n keys of the shape (few-distinct: 4 values; sawtooth: ascending teeth of 37 and 
// 1000; sorted-then-random: the last tenth random).
inline std::vector<std::uint64_t> keys(Shape s, std::size_t n, std::uint64_t seed) {
    std::mt19937_64 rng(seed * 0x9e3779b97f4a7c15ull + n);
    std::vector<std::uint64_t> k(n);
    for (std::size_t i = 0; i < n; ++i) {
        switch (s) {
            case Shape::Random: k[i] = rng(); break;
            case Shape::Sorted: k[i] = i; break;
            case Shape::Reversed: k[i] = n - i; break;
            case Shape::AllEqual: k[i] = 42; break;
            case Shape::FewDistinct: k[i] = rng() % 4; break;
            case Shape::Sawtooth: k[i] = i % (n > 5000 ? 1000 : 37); break;
            case Shape::SortedTailRandom: k[i] = i < n - n / 10 ? i : rng() % (n + 1); break;
        }
    }
    return k;
}

// lengths(): 0 to 80, the edges of the small sorts, of the stack scratch and of the eager mode,
// powers of two around, and 10 000 and 50 000; with LUMO_LONG_TESTS=1 every length to 3000 and
// 100 000 and 1 000 000.
inline std::vector<std::size_t> lengths() {
    std::vector<std::size_t> out;
    if (long_tests()) {
        for (std::size_t n = 0; n <= 3000; ++n) out.push_back(n);
        for (std::size_t n : {4095, 4096, 4097, 10000, 65536, 100000, 1000000}) out.push_back(n);
        return out;
    }
    for (std::size_t n = 0; n <= 80; ++n) out.push_back(n);
    for (std::size_t n : {95, 96, 97, 127, 128, 129, 200, 255, 256, 257, 511, 512, 513, 1000, 1024, 2047, 4096, 4097,
                          10000, 50000})
        out.push_back(n);
    return out;
}

// Rec32: a 32-byte record sorted by `key`; `id` is its input position.
struct Rec32 {
    std::uint64_t key;
    std::uint64_t id;
    std::uint64_t pad[2];
};
static_assert(sizeof(Rec32) == 32);

// Big: a 520-byte record, too large for the small sort's stack scratch.
struct Big {
    std::uint64_t key;
    std::uint64_t id;
    unsigned char fill[504];
};

// Counted: an element with a move constructor that counts live objects and checks that no
// element is used after it moved away or was destroyed. Not trivially copyable, so sorts move
// it by construction.
struct Counted {
    static inline long live = 0;
    static inline long faults = 0;
    static constexpr std::uint32_t ALIVE = 0x600dcafe;
    static constexpr std::uint32_t GONE = 0xdeadbeef;
    std::uint64_t key;
    std::uint64_t id;
    std::uint32_t state;
    Counted(std::uint64_t k, std::uint64_t i) : key(k), id(i), state(ALIVE) { ++live; }
    Counted(const Counted& o) : key(o.key), id(o.id), state(ALIVE) {
        check(o);
        ++live;
    }
    Counted(Counted&& o) noexcept : key(o.key), id(o.id), state(ALIVE) {
        check(o);
        ++live;
    }
    Counted& operator=(const Counted&) = delete;
    ~Counted() {
        check(*this);
        state = GONE;
        --live;
    }
    static void check(const Counted& c) {
        if (c.state != ALIVE) ++faults;
    }
};

// ids_of(): the `id` fields, sorted: equal to 0..n exactly when every element is there once.
template <class T>
std::vector<std::uint64_t> sorted_ids(const T* v, std::size_t n) {
    std::vector<std::uint64_t> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(v[i].id);
    std::sort(ids.begin(), ids.end());
    return ids;
}
inline bool is_permutation_of_positions(const std::vector<std::uint64_t>& sorted_ids) {
    for (std::size_t i = 0; i < sorted_ids.size(); ++i)
        if (sorted_ids[i] != i) return false;
    return true;
}

// Thrown: what a comparison throws as a C++ exception; the guards that restore the slice run as
// it passes, as they do for an unwinding panic.
struct Thrown {};

// How a comparison gives up: a C++ throw or a real panic (unwinding, caught by catch_unwind).
enum class Raise { Throw, Panic };
inline constexpr Raise RAISES[] = {Raise::Throw, Raise::Panic};
inline const char* raise_name(Raise how) { return how == Raise::Throw ? "throw" : "panic"; }

[[noreturn]] inline void raise(Raise how) {
    if (how == Raise::Throw) throw Thrown{};
    lumo::core::panicking::panic("comparison gave up");
}

// raised(): runs f; whether it gave up as `how` says (a panic with the hook silenced).
template <class F>
bool raised(Raise how, F&& f) {
    if (how == Raise::Throw) {
        try {
            f();
        } catch (const Thrown&) {
            return true;
        }
        return false;
    }
    lumo::std::panic::set_hook([](const lumo::std::panic::PanicHookInfo&) {});
    bool caught = lumo::std::panic::catch_unwind(f).is_err();
    (void)lumo::std::panic::take_hook();
    return caught;
}

}  // namespace lumo_test::sort_cases
