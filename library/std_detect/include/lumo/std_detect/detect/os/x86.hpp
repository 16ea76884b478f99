// Detection on x86-64: which extensions CPUID reports and the operating system has enabled
// (XGETBV's XCR0). The instructions sit behind the `Cpu` that detect_features() takes, so that
// recorded register values can be fed through the same rules; Hardware runs the instructions.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/std_detect/detect/arch/x86.hpp>
#include <lumo/std_detect/detect/cache.hpp>

namespace lumo::inline LUMO_ABI::std_detect::detect::os {

// CpuidResult: the four registers after CPUID.
struct CpuidResult {
    u32 eax;
    u32 ebx;
    u32 ecx;
    u32 edx;
};

// Hardware: CPUID and XGETBV themselves.
struct Hardware {
    CpuidResult cpuid(u32 leaf, u32 sub_leaf) const {
        CpuidResult r;
        __asm__ volatile("cpuid" : "=a"(r.eax), "=b"(r.ebx), "=c"(r.ecx), "=d"(r.edx) : "a"(leaf), "c"(sub_leaf));
        return r;
    }
    // xgetbv(): only valid when CPUID reports OSXSAVE.
    u64 xgetbv(u32 index) const {
        u32 lo, hi;
        __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(index));
        return (static_cast<u64>(hi) << 32) | lo;
    }
};

namespace detail {
constexpr bool bit(u64 word, u32 n) { return ((word >> n) & 1) != 0; }
// The vendor identification: EBX, EDX, ECX of leaf 0, four bytes each, low byte first.
constexpr bool vendor_is(const CpuidResult& leaf0, const char (&name)[13]) {
    const u32 regs[3] = {leaf0.ebx, leaf0.edx, leaf0.ecx};
    for (int i = 0; i < 12; ++i)
        if (static_cast<char>((regs[i / 4] >> (8 * (i % 4))) & 0xff) != name[i]) return false;
    return true;
}
}  // namespace detail

// detect_features(): the feature set of the processor that `cpu` answers for (any type with
// `cpuid(leaf, sub_leaf)` and `xgetbv(index)` as Hardware has). Sub-leaf 0 wherever none is
// named.
template <class Cpu>
cache::Initializer detect_features(const Cpu& cpu) {
    using arch::x86::Feature;
    using detail::bit;
    cache::Initializer set;
    auto enable = [&set](u64 word, u32 n, Feature f) {
        bool on = bit(word, n);
        if (on) set.set(f.index());
        return on;
    };

    // Leaf 0: the highest basic leaf and the vendor. Nothing more without leaf 1.
    const CpuidResult leaf0 = cpu.cpuid(0, 0);
    const u32 max_basic_leaf = leaf0.eax;
    if (max_basic_leaf == 0) return set;

    const CpuidResult leaf1 = cpu.cpuid(1, 0);
    const u32 ecx1 = leaf1.ecx;
    const u32 edx1 = leaf1.edx;

    u32 ebx7 = 0, ecx7 = 0, edx7 = 0, eax7_1 = 0, edx7_1 = 0;
    if (max_basic_leaf >= 7) {
        const CpuidResult l7 = cpu.cpuid(7, 0);
        ebx7 = l7.ebx;
        ecx7 = l7.ecx;
        edx7 = l7.edx;
        const CpuidResult l71 = cpu.cpuid(7, 1);
        eax7_1 = l71.eax;
        edx7_1 = l71.edx;
    }

    // The extended leaves: any non-zero highest extended leaf counts.
    u32 ext_ecx = 0;
    if (cpu.cpuid(0x8000'0000u, 0).eax != 0) ext_ecx = cpu.cpuid(0x8000'0001u, 0).ecx;

    // Group A: always.
    enable(ecx1, 25, Feature::aes);
    enable(ecx1, 1, Feature::pclmulqdq);
    enable(ecx1, 30, Feature::rdrand);
    enable(ebx7, 18, Feature::rdseed);
    enable(edx1, 4, Feature::tsc);
    enable(edx1, 23, Feature::mmx);
    enable(edx1, 25, Feature::sse);
    enable(edx1, 26, Feature::sse2);
    enable(ecx1, 0, Feature::sse3);
    enable(ecx1, 9, Feature::ssse3);
    enable(ecx1, 19, Feature::sse4_1);
    enable(ecx1, 20, Feature::sse4_2);
    enable(ebx7, 29, Feature::sha);
    enable(ecx7, 8, Feature::gfni);
    enable(ecx7, 9, Feature::vaes);
    enable(ecx7, 10, Feature::vpclmulqdq);
    enable(ecx1, 29, Feature::f16c);
    enable(ebx7, 3, Feature::bmi1);
    enable(ebx7, 8, Feature::bmi2);
    enable(ext_ecx, 5, Feature::lzcnt);
    enable(ecx1, 23, Feature::popcnt);
    enable(edx1, 24, Feature::fxsr);
    enable(ecx1, 13, Feature::cmpxchg16b);
    enable(ebx7, 23, Feature::clflushopt);
    enable(ebx7, 19, Feature::adx);
    enable(ebx7, 11, Feature::rtm);
    enable(ecx1, 22, Feature::movbe);
    enable(eax7_1, 31, Feature::movrs);
    enable(ebx7, 9, Feature::ermsb);

    // Group K: the Key Locker leaf, read without looking at the highest basic leaf.
    if (bit(ecx7, 23)) {
        const u32 ebx19 = cpu.cpuid(0x19, 0).ebx;
        enable(ebx19, 0, Feature::kl);
        enable(ebx19, 2, Feature::widekl);
    }

    // Group V: AMD and Hygon only.
    const bool intel = detail::vendor_is(leaf0, "GenuineIntel");
    if (detail::vendor_is(leaf0, "AuthenticAMD") || detail::vendor_is(leaf0, "HygonGenuine")) {
        enable(ext_ecx, 6, Feature::sse4a);
        enable(ext_ecx, 21, Feature::tbm);
        enable(ext_ecx, 11, Feature::xop);
    }

    // What the operating system saves: XCR0, readable when XSAVE and OSXSAVE are both set.
    if (bit(ecx1, 26) && bit(ecx1, 27)) {
        const u64 xcr0 = cpu.xgetbv(0);

        // Group M: tile configuration and tile data.
        if (bit(xcr0, 17) && bit(xcr0, 18)) {
            enable(edx7, 24, Feature::amx_tile);
            enable(edx7, 25, Feature::amx_int8);
            enable(edx7, 22, Feature::amx_bf16);
            enable(eax7_1, 21, Feature::amx_fp16);
            enable(edx7_1, 8, Feature::amx_complex);
            if (max_basic_leaf >= 0x1e) {
                const u32 eax1e = cpu.cpuid(0x1e, 1).eax;
                enable(eax1e, 7, Feature::amx_avx512);
                enable(eax1e, 4, Feature::amx_fp8);
                enable(eax1e, 8, Feature::amx_movrs);
            }
        }

        // Group P: APX state.
        if (bit(xcr0, 19) && bit(edx7_1, 21)) set.set(Feature(Feature::apxf).index());

        // Group X: SSE and AVX state.
        if (bit(xcr0, 1) && bit(xcr0, 2)) {
            set.set(Feature(Feature::xsave).index());
            if (max_basic_leaf >= 13) {
                const u32 eaxd1 = cpu.cpuid(0xd, 1).eax;
                enable(eaxd1, 0, Feature::xsaveopt);
                enable(eaxd1, 1, Feature::xsavec);
                enable(eaxd1, 3, Feature::xsaves);
            }
            enable(ecx1, 28, Feature::avx);
            enable(ebx7, 5, Feature::avx2);
            enable(eax7_1, 0, Feature::sha512);
            enable(eax7_1, 1, Feature::sm3);
            enable(eax7_1, 2, Feature::sm4);
            enable(eax7_1, 23, Feature::avxifma);
            enable(edx7_1, 5, Feature::avxneconvert);
            enable(eax7_1, 4, Feature::avxvnni);
            enable(edx7_1, 10, Feature::avxvnniint16);
            enable(edx7_1, 4, Feature::avxvnniint8);
            enable(ecx1, 12, Feature::fma);

            // Group Z: also opmask and both halves of the ZMM state, and FMA and F16C present.
            if (bit(xcr0, 5) && bit(xcr0, 6) && bit(xcr0, 7) && bit(ecx1, 12) && bit(ecx1, 29)) {
                enable(ebx7, 16, Feature::avx512f);
                enable(ebx7, 28, Feature::avx512cd);
                enable(ebx7, 27, Feature::avx512er);
                enable(ebx7, 26, Feature::avx512pf);
                enable(ebx7, 30, Feature::avx512bw);
                enable(ebx7, 17, Feature::avx512dq);
                enable(ebx7, 31, Feature::avx512vl);
                enable(ebx7, 21, Feature::avx512ifma);
                enable(ecx7, 1, Feature::avx512vbmi);
                enable(ecx7, 14, Feature::avx512vpopcntdq);
                enable(ecx7, 6, Feature::avx512vbmi2);
                enable(ecx7, 11, Feature::avx512vnni);
                enable(ecx7, 12, Feature::avx512bitalg);
                enable(eax7_1, 5, Feature::avx512bf16);
                enable(edx7, 8, Feature::avx512vp2intersect);
                enable(edx7, 23, Feature::avx512fp16);
                // AVX10: version 1 whenever the leaf is there; version 2 from a version byte of
                // 2 on, with AVX-VNNI-INT8, AVX-VNNI and AVX-IFMA.
                if (bit(edx7_1, 19)) {
                    const u32 ebx24 = cpu.cpuid(0x24, 0).ebx;
                    set.set(Feature(Feature::avx10_1).index());
                    if ((ebx24 & 0xfe) != 0 && bit(edx7_1, 4) && bit(eax7_1, 4) && bit(eax7_1, 23))
                        set.set(Feature(Feature::avx10_2).index());
                }
            }
        }
    }

    // Intel processors without AVX report BMI1 and BMI2 that they do not have: cleared, with
    // the "avx" bit (clear already).
    if (intel && !set.test(Feature(Feature::avx).index())) set.set_word(0, set.word(0) & 0xFCFF'FFFF'FFFF'BFFFull);
    return set;
}

}  // namespace lumo::std_detect::detect::os
