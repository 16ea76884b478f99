// The x86-64 features that detection answers for, and the query programs make:
// `is_x86_feature_detected(Feature::avx2)`.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/std_detect/detect/cache.hpp>

namespace lumo::inline LUMO_ABI::core::str {
class Str;
}

namespace lumo::inline LUMO_ABI::std_detect::detect::arch::x86 {

// Feature: one byte; a feature's number is its bit in the feature set.
class Feature {
public:
    // The names spell the texts of to_str() with '.' and '-' as '_'.
    enum Value : u8 {
        aes, pclmulqdq, rdrand, rdseed, tsc, mmx, sse, sse2, sse3, ssse3,                          // 0-9
        sse4_1, sse4_2, sse4a, sha, avx, avx2, sha512, sm3, sm4, avx512f,                           // 10-19
        avx512cd, avx512er, avx512pf, avx512bw, avx512dq, avx512vl, avx512ifma, avx512vbmi,         // 20-27
        avx512vpopcntdq, avx512vbmi2, gfni, vaes, vpclmulqdq, avx512vnni, avx512bitalg, avx512bf16, // 28-35
        avx512vp2intersect, avx512fp16, avxifma, avxneconvert, avxvnni, avxvnniint16, avxvnniint8,  // 36-42
        amx_tile, amx_int8, amx_bf16, amx_fp16, amx_complex, amx_avx512, amx_fp8, amx_movrs,       // 43-50
        apxf, avx10_1, avx10_2, f16c, fma, bmi1, bmi2, lzcnt, tbm, popcnt,                          // 51-60
        fxsr, xsave, xsaveopt, xsaves, xsavec, cmpxchg16b, clflushopt, kl, widekl, adx,             // 61-70
        rtm, movbe, movrs, ermsb, xop,                                                              // 71-75
    };
    // The number of features; values from here on name none.
    static constexpr u32 COUNT = 76;

    constexpr Feature(Value v) : v_(v) {}
    constexpr operator Value() const { return static_cast<Value>(v_); }
    constexpr u32 index() const { return v_; }

    // to_str(): the feature's name ("sse4.1", "amx-tile"); panics with "internal error:
    // entered unreachable code" for a value of 76 or more.
    LUMO_API core::str::Str to_str() const;

private:
    u8 v_;
};
static_assert(sizeof(Feature) == 1);

// is_x86_feature_detected(): whether the processor offers the feature and the operating
// system has enabled it; one load and one bit test once the cache is written.
inline bool is_x86_feature_detected(Feature f) { return cache::test(f.index()); }

}  // namespace lumo::std_detect::detect::arch::x86

namespace lumo::inline LUMO_ABI::std_detect {
using detect::arch::x86::Feature;
using detect::arch::x86::is_x86_feature_detected;
}  // namespace lumo::std_detect
