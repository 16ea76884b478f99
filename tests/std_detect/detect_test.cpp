// CPU feature detection: recorded CPUID and XGETBV values fed through the detection rules (every
// feature's leaf, register and bit, every group's condition, the vendor rules and the leaves
// read or not read), the cache words and their markers, the names, and this machine's answer
// against /proc/cpuinfo.
#include <lumo/core/str/str.hpp>
#include <lumo/std_detect/detect/arch/x86.hpp>
#include <lumo/std_detect/detect/cache.hpp>
#include <lumo/std_detect/detect/os/x86.hpp>

#include <gtest/gtest.h>

#include <cstdint>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/child.hpp"

namespace detect = lumo::std_detect::detect;
using detect::arch::x86::Feature;
using detect::cache::Initializer;
using detect::os::CpuidResult;
using lumo::u32;
using lumo::u64;

namespace {

// A processor given by recorded register values; unrecorded leaves read as zero. It notes
// which leaves were read and whether XGETBV ran.
struct RecordedCpu {
    // Keyed by leaf and sub-leaf, so that leaf 7 sub-leaf 0 and leaf 7 sub-leaf 1 hold separate
    // register sets.
    std::map<std::pair<u32, u32>, CpuidResult> leaves;
    u64 xcr0 = 0;
    // Mutable because cpuid() and xgetbv() are const yet have to note their calls. Both records
    // add up over the life of the object: a second detection on the same processor adds to them
    // and does not start afresh.
    mutable std::set<std::pair<u32, u32>> read;
    mutable int xgetbv_calls = 0;

    // The leaf is noted before the lookup, so a read of an unrecorded leaf counts as a read too.
    // The lookup uses find(), which leaves the map as it was.
    CpuidResult cpuid(u32 leaf, u32 sub) const {
        read.insert({leaf, sub});
        auto it = leaves.find({leaf, sub});
        return it == leaves.end() ? CpuidResult{0, 0, 0, 0} : it->second;
    }
    // Only index 0 selects XCR0; another index reads as zero but is still counted as a call.
    u64 xgetbv(u32 index) const {
        ++xgetbv_calls;
        return index == 0 ? xcr0 : 0;
    }
    // Creates an all-zero entry if the leaf is not there yet, so tests can set single registers or
    // OR bits in without preparing the leaf. It does not count as a read.
    CpuidResult& at(u32 leaf, u32 sub = 0) { return leaves[{leaf, sub}]; }
};

// The cast to unsigned char matters where char is signed: a byte of 0x80 or more would otherwise
// sign-extend when widened to u32 and spoil the higher bytes of the word.
unsigned char u8_at(const char* s, int i) { return static_cast<unsigned char>(s[i]); }

// The vendor's 12 bytes in EBX, EDX, ECX.
void set_vendor(CpuidResult& r, const char* v) {
    // Packs four characters with the first in the lowest byte: "Genu" gives 0x756e6547. The name
    // must have at least 12 characters, since offsets 0 to 11 are read without a length check.
    auto word = [&](int off) {
        return u32(u8_at(v, off)) | u32(u8_at(v, off + 1)) << 8 | u32(u8_at(v, off + 2)) << 16 |
               u32(u8_at(v, off + 3)) << 24;
    };
    // EAX is left alone, because in leaf 0 it carries the highest basic leaf that processor() has
    // already stored there.
    r.ebx = word(0);
    r.edx = word(4);
    r.ecx = word(8);
}

// Bits of leaf 1 ECX. FMA and F16C are features in their own right and also conditions for the
// AVX-512 group.
constexpr u32 XSAVE = 1u << 26, OSXSAVE = 1u << 27, FMA = 1u << 12, F16C = 1u << 29;
// XCR0 bits say which register state the operating system saves. Here bits 1 and 2 give 0x6;
// below, the AVX-512 bits give 0xe0, the tile bits 0x60000 and the APX bit 0x80000.
constexpr u64 XCR0_SSE_AVX = (1u << 1) | (1u << 2);
constexpr u64 XCR0_AVX512 = (1u << 5) | (1u << 6) | (1u << 7);
constexpr u64 XCR0_TILE = (1u << 17) | (1u << 18);
constexpr u64 XCR0_APX = 1u << 19;

// A processor of `vendor` reporting highest basic leaf `max_leaf`, an extended leaf, XSAVE
// and OSXSAVE, and an operating system saving `xcr0`.
RecordedCpu processor(const char* vendor, u32 max_leaf, u64 xcr0, bool osxsave = true) {
    RecordedCpu c;
    c.at(0).eax = max_leaf;
    set_vendor(c.at(0), vendor);
    // With osxsave false, leaf 1 ECX stays zero, so XSAVE is missing as well as OSXSAVE. XCR0 is
    // still recorded, which lets a test show that its value is not consulted.
    if (osxsave) c.at(1).ecx = XSAVE | OSXSAVE;
    // A non-zero highest extended leaf is what lets detection go on to read leaf 0x80000001.
    c.at(0x8000'0000u).eax = 0x8000'0008u;
    c.xcr0 = xcr0;
    return c;
}

// Turns a feature set into names that can be compared as a whole, so a surplus feature fails a
// test just as a missing one does.
std::set<std::string> names(const Initializer& s) {
    std::set<std::string> out;
    // Walks all 128 bits of the set and not just the known features, so that a stray bit set past
    // the last feature shows up in the comparison.
    for (u32 i = 0; i < 128; ++i) {
        if (!s.test(i)) continue;
        // Bits from COUNT on have no name, and to_str() panics for them, so they are reported by
        // number, such as "bit 80".
        if (i >= Feature::COUNT) {
            out.insert("bit " + std::to_string(i));
            continue;
        }
        lumo::Str n = Feature(static_cast<Feature::Value>(i)).to_str();
        out.insert(std::string(n.data(), n.len()));
    }
    return out;
}

// Where a feature comes from and what its group needs.
enum class Reg { Ecx1, Edx1, Ebx7, Ecx7, Edx7, Eax71, Edx71, ExtEcx, Ebx19, Eax1E1, EaxD1 };
// The condition on top of the register bit, as enabling() builds it. A: none. V: the vendor. K:
// leaf 7 ECX bit 23. M: both tile state bits. M1E: the same, with the bit in leaf 0x1E. X: SSE and
// AVX state. XD: the same, with the bit in leaf 0xD. Z: SSE, AVX and AVX-512 state plus FMA and
// F16C.
enum class Group { A, V, K, M, M1E, X, XD, Z };
struct Rule {
    // Must be spelled exactly as Feature::to_str() gives it, dots and hyphens included, because
    // the tests compare the strings.
    const char* name;
    Reg reg;
    u32 bit;
    Group group;
};
// The table of features, written out independently of the implementation.
const Rule RULES[] = {
    {"aes", Reg::Ecx1, 25, Group::A},           {"pclmulqdq", Reg::Ecx1, 1, Group::A},
    {"rdrand", Reg::Ecx1, 30, Group::A},        {"rdseed", Reg::Ebx7, 18, Group::A},
    {"tsc", Reg::Edx1, 4, Group::A},            {"mmx", Reg::Edx1, 23, Group::A},
    {"sse", Reg::Edx1, 25, Group::A},           {"sse2", Reg::Edx1, 26, Group::A},
    {"sse3", Reg::Ecx1, 0, Group::A},           {"ssse3", Reg::Ecx1, 9, Group::A},
    {"sse4.1", Reg::Ecx1, 19, Group::A},        {"sse4.2", Reg::Ecx1, 20, Group::A},
    {"sse4a", Reg::ExtEcx, 6, Group::V},        {"sha", Reg::Ebx7, 29, Group::A},
    {"avx", Reg::Ecx1, 28, Group::X},           {"avx2", Reg::Ebx7, 5, Group::X},
    {"sha512", Reg::Eax71, 0, Group::X},        {"sm3", Reg::Eax71, 1, Group::X},
    {"sm4", Reg::Eax71, 2, Group::X},           {"avx512f", Reg::Ebx7, 16, Group::Z},
    {"avx512cd", Reg::Ebx7, 28, Group::Z},      {"avx512er", Reg::Ebx7, 27, Group::Z},
    {"avx512pf", Reg::Ebx7, 26, Group::Z},      {"avx512bw", Reg::Ebx7, 30, Group::Z},
    {"avx512dq", Reg::Ebx7, 17, Group::Z},      {"avx512vl", Reg::Ebx7, 31, Group::Z},
    {"avx512ifma", Reg::Ebx7, 21, Group::Z},    {"avx512vbmi", Reg::Ecx7, 1, Group::Z},
    {"avx512vpopcntdq", Reg::Ecx7, 14, Group::Z}, {"avx512vbmi2", Reg::Ecx7, 6, Group::Z},
    {"gfni", Reg::Ecx7, 8, Group::A},           {"vaes", Reg::Ecx7, 9, Group::A},
    {"vpclmulqdq", Reg::Ecx7, 10, Group::A},    {"avx512vnni", Reg::Ecx7, 11, Group::Z},
    {"avx512bitalg", Reg::Ecx7, 12, Group::Z},  {"avx512bf16", Reg::Eax71, 5, Group::Z},
    {"avx512vp2intersect", Reg::Edx7, 8, Group::Z}, {"avx512fp16", Reg::Edx7, 23, Group::Z},
    {"avxifma", Reg::Eax71, 23, Group::X},      {"avxneconvert", Reg::Edx71, 5, Group::X},
    {"avxvnni", Reg::Eax71, 4, Group::X},       {"avxvnniint16", Reg::Edx71, 10, Group::X},
    {"avxvnniint8", Reg::Edx71, 4, Group::X},   {"amx-tile", Reg::Edx7, 24, Group::M},
    {"amx-int8", Reg::Edx7, 25, Group::M},      {"amx-bf16", Reg::Edx7, 22, Group::M},
    {"amx-fp16", Reg::Eax71, 21, Group::M},     {"amx-complex", Reg::Edx71, 8, Group::M},
    {"amx-avx512", Reg::Eax1E1, 7, Group::M1E}, {"amx-fp8", Reg::Eax1E1, 4, Group::M1E},
    {"amx-movrs", Reg::Eax1E1, 8, Group::M1E},  {"f16c", Reg::Ecx1, 29, Group::A},
    {"fma", Reg::Ecx1, 12, Group::X},           {"bmi1", Reg::Ebx7, 3, Group::A},
    {"bmi2", Reg::Ebx7, 8, Group::A},           {"lzcnt", Reg::ExtEcx, 5, Group::A},
    {"tbm", Reg::ExtEcx, 21, Group::V},         {"popcnt", Reg::Ecx1, 23, Group::A},
    {"fxsr", Reg::Edx1, 24, Group::A},          {"xsaveopt", Reg::EaxD1, 0, Group::XD},
    {"xsaves", Reg::EaxD1, 3, Group::XD},       {"xsavec", Reg::EaxD1, 1, Group::XD},
    {"cmpxchg16b", Reg::Ecx1, 13, Group::A},    {"clflushopt", Reg::Ebx7, 23, Group::A},
    {"kl", Reg::Ebx19, 0, Group::K},            {"widekl", Reg::Ebx19, 2, Group::K},
    {"adx", Reg::Ebx7, 19, Group::A},           {"rtm", Reg::Ebx7, 11, Group::A},
    {"movbe", Reg::Ecx1, 22, Group::A},         {"movrs", Reg::Eax71, 31, Group::A},
    {"ermsb", Reg::Ebx7, 9, Group::A},          {"xop", Reg::ExtEcx, 11, Group::V},
};

// Returns a reference into the processor's map, creating the leaf if needed, so callers can set or
// clear bits through it. The reference stays good when other leaves are added later, as std::map
// does not move its elements.
u32& reg_of(RecordedCpu& c, Reg r) {
    switch (r) {
        case Reg::Ecx1: return c.at(1).ecx;
        case Reg::Edx1: return c.at(1).edx;
        case Reg::Ebx7: return c.at(7).ebx;
        case Reg::Ecx7: return c.at(7).ecx;
        case Reg::Edx7: return c.at(7).edx;
        case Reg::Eax71: return c.at(7, 1).eax;
        case Reg::Edx71: return c.at(7, 1).edx;
        case Reg::ExtEcx: return c.at(0x8000'0001u).ecx;
        case Reg::Ebx19: return c.at(0x19).ebx;
        case Reg::Eax1E1: return c.at(0x1e, 1).eax;
        case Reg::EaxD1: return c.at(0xd, 1).eax;
    }
    // No enumerator gets here; the return keeps control from running off the end of a function
    // that must return a reference.
    return c.at(0).eax;
}

// The smallest processor on which a feature of the group shows: what the group needs, and the
// features that needs brings along itself.
RecordedCpu enabling(Group g, std::set<std::string>* brought) {
    // This vendor meets the condition of group V and is not subject to the rule that ties bmi1 and
    // bmi2 to avx. Highest leaf 0x24 is above 7, 0xD, 0x19 and 0x1E, so no bit is missed because
    // of the leaf limit.
    RecordedCpu c = processor("AuthenticAMD", 0x24, 0);
    switch (g) {
        case Group::A: case Group::V: break;
        case Group::K: reg_of(c, Reg::Ecx7) |= 1u << 23; break;
        // Tile state alone is enough; SSE and AVX state stay off, so xsave is not brought along.
        case Group::M: case Group::M1E: c.xcr0 = XCR0_TILE; break;
        // Once SSE and AVX state are saved, xsave is reported too, without any further bit, so it
        // belongs to the expected set.
        case Group::X: case Group::XD:
            c.xcr0 = XCR0_SSE_AVX;
            brought->insert("xsave");
            break;
        case Group::Z:
            c.xcr0 = XCR0_SSE_AVX | XCR0_AVX512;
            // OR keeps the XSAVE and OSXSAVE bits that processor() put in the same register;
            // without them XGETBV would not run and the whole group would vanish. FMA and F16C
            // then show as features of their own.
            c.at(1).ecx |= FMA | F16C;
            *brought = {"xsave", "fma", "f16c"};
            break;
    }
    return c;
}

}  // namespace

TEST(CpuDetect, EveryFeatureComesFromItsRegisterBitUnderItsGroup) {
    // All but xsave, apxf, avx10.1 and avx10.2, which have rules of their own below.
    ASSERT_EQ(std::size(RULES), 72u);
    for (const Rule& r : RULES) {
        std::set<std::string> expect;
        RecordedCpu c = enabling(r.group, &expect);
        // The bit is ORed in because the register may already hold the group's conditions: for
        // fma, leaf 1 ECX also carries XSAVE and OSXSAVE.
        reg_of(c, r.reg) |= 1u << r.bit;
        expect.insert(r.name);
        // For avx2 the expected set is {"avx2", "xsave"}. avx is not in it: a group X feature
        // depends on the saved state and its own bit, not on the avx bit.
        EXPECT_EQ(names(detect::os::detect_features(c)), expect) << r.name;

        // Without its group's condition the bit gives nothing.
        if (r.group == Group::A) continue;
        std::set<std::string> none;
        // Each group loses its condition in its own way: group V gets a vendor outside the rule,
        // while the state-dependent groups get an XCR0 of zero. The feature's own bit stays set,
        // so only the condition can make the result empty.
        RecordedCpu off = processor(r.group == Group::V ? "GenuineIntel" : "AuthenticAMD", 0x24, 0);
        reg_of(off, r.reg) |= 1u << r.bit;
        if (r.group == Group::K) reg_of(off, Reg::Ecx7) &= ~(1u << 23);
        EXPECT_EQ(names(detect::os::detect_features(off)), none) << r.name << " without its group";
    }
}

TEST(CpuDetect, ARecordedProcessorOfEveryFeatureGivesAllSeventySix) {
    // The vendor has to be one that passes the group V rule, or sse4a, tbm and xop would be
    // missing from the total.
    RecordedCpu c = processor("AuthenticAMD", 0x24, XCR0_SSE_AVX | XCR0_AVX512 | XCR0_TILE | XCR0_APX);
    for (const Rule& r : RULES) reg_of(c, r.reg) |= 1u << r.bit;
    c.at(1).ecx |= FMA | F16C;
    reg_of(c, Reg::Ecx7) |= 1u << 23;
    // Bit 21 is apxf and bit 19 is avx10.1. Together with xsave, which follows from XCR0, and
    // avx10.2 they make up the four features outside the table: 72 + 4 = 76.
    reg_of(c, Reg::Edx71) |= (1u << 21) | (1u << 19);
    // Version 2 gives avx10.2, whose other conditions, the avxvnniint8, avxvnni and avxifma bits,
    // were set by the loop over the table.
    c.at(0x24).ebx = 2;
    Initializer s = detect::os::detect_features(c);
    EXPECT_EQ(names(s).size(), 76u);
    for (u32 i = 0; i < 76; ++i) EXPECT_TRUE(s.test(i)) << i;
    // The set's own words hold 64 bits each, so bit 76 is bit 12 of word 1. The cache words are
    // split differently, at 63 features each.
    EXPECT_EQ(s.word(1) >> 12, 0u) << "bits 76 to 127 stay clear";
}

TEST(CpuDetect, HighestBasicLeafZeroGivesTheEmptySet) {
    RecordedCpu c = processor("GenuineIntel", 0, XCR0_SSE_AVX);
    // Leaves 1 and 7 are filled with ones so that a read of either would be seen in the result as
    // well as in the record of reads.
    c.at(1) = CpuidResult{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    c.at(7) = CpuidResult{0xffffffff, 0xffffffff, 0xffffffff, 0xffffffff};
    EXPECT_EQ(detect::os::detect_features(c), Initializer());
    EXPECT_EQ(c.read, (std::set<std::pair<u32, u32>>{{0, 0}}));
    EXPECT_EQ(c.xgetbv_calls, 0);
    detect::cache::CacheWords w = detect::cache::cache_words(Initializer());
    // Even the empty set has bit 63 set in each word. That keeps "detected, nothing found" apart
    // from a zero word, which means detection has not run.
    for (u64 word : w.words) EXPECT_EQ(word, 0x8000'0000'0000'0000u);
}

TEST(CpuDetect, OperatingSystemStateDecidesTheAvxFamilies) {
    // A processor with AVX, AVX2, FMA, F16C, AVX-512 and AVX10 bits.
    auto avx_cpu = [](u64 xcr0, bool osxsave) {
        RecordedCpu c = processor("GenuineIntel", 0x24, xcr0, osxsave);
        c.at(1).ecx |= (1u << 28) | FMA | F16C;
        // In order: avx2, avx512f, avx512dq, avx512bw, avx512vl, bmi1 and bmi2.
        c.at(7).ebx |= (1u << 5) | (1u << 16) | (1u << 17) | (1u << 30) | (1u << 31) | (1u << 3) | (1u << 8);
        c.at(7).ecx |= (1u << 1) | (1u << 11);
        c.at(7, 1).edx |= 1u << 19;
        // The AVX10 version, which is 1 here, so avx10.2 must not show in any of the cases below.
        c.at(0x24).ebx = 1;
        return c;
    };
    // No OSXSAVE: XGETBV is not run and none of the state-dependent features show.
    RecordedCpu no_os = avx_cpu(XCR0_SSE_AVX | XCR0_AVX512, false);
    // The helper left both bits clear. XSAVE is put back on its own, so the missing OSXSAVE is the
    // one cause of what follows.
    no_os.at(1).ecx &= ~OSXSAVE;
    no_os.at(1).ecx |= XSAVE;
    // f16c remains because it needs only its CPUID bit and no saved state.
    EXPECT_EQ(names(detect::os::detect_features(no_os)), (std::set<std::string>{"f16c"}))
        << "avx, avx2, fma, xsave, avx512*, avx10.1 need OSXSAVE; bmi1/bmi2 go with avx on Intel";
    EXPECT_EQ(no_os.xgetbv_calls, 0);
    // XCR0 without AVX state (SSE only).
    EXPECT_EQ(names(detect::os::detect_features(avx_cpu((1u << 1) | XCR0_AVX512, true))), (std::set<std::string>{"f16c"}));
    // SSE and AVX state but no AVX-512 state: avx and avx2 and fma, no AVX-512, no AVX10.
    EXPECT_EQ(names(detect::os::detect_features(avx_cpu(XCR0_SSE_AVX, true))),
              (std::set<std::string>{"avx", "avx2", "fma", "f16c", "xsave", "bmi1", "bmi2"}));
    // Everything: AVX-512 and avx10.1 (version byte 1: no avx10.2).
    EXPECT_EQ(names(detect::os::detect_features(avx_cpu(XCR0_SSE_AVX | XCR0_AVX512, true))),
              (std::set<std::string>{"avx", "avx2", "fma", "f16c", "xsave", "bmi1", "bmi2", "avx512f", "avx512dq",
                                     "avx512bw", "avx512vl", "avx512vbmi", "avx512vnni", "avx10.1"}));
    // AVX-512 bits without FMA, or without F16C: no group Z feature.
    for (u32 missing : {FMA, F16C}) {
        RecordedCpu c = avx_cpu(XCR0_SSE_AVX | XCR0_AVX512, true);
        c.at(1).ecx &= ~missing;
        std::set<std::string> got = names(detect::os::detect_features(c));
        for (const char* z : {"avx512f", "avx512dq", "avx512bw", "avx512vl", "avx512vbmi", "avx512vnni", "avx10.1"})
            EXPECT_EQ(got.count(z), 0u) << z;
        // avx is still there, which shows that the missing bit closes group Z alone and not
        // everything that depends on saved state.
        EXPECT_EQ(got.count("avx"), 1u);
    }
    // One of the three AVX-512 state bits missing.
    for (u32 b : {5, 6, 7}) {
        // Removes one state bit at a time: for b = 5 the AVX-512 part goes from 0xe0 to 0xc0 and
        // XCR0 is 0xc6. All three bits are needed together.
        RecordedCpu c = avx_cpu(XCR0_SSE_AVX | (XCR0_AVX512 & ~(u64(1) << b)), true);
        EXPECT_EQ(names(detect::os::detect_features(c)).count("avx512f"), 0u) << b;
    }
}

TEST(CpuDetect, Avx10VersionTwoNeedsTheVersionByteAndTheVnniAndIfmaBits) {
    // Builds a processor on which avx10.1 holds in each case and just the four inputs of avx10.2
    // vary. Leaf 7 sub-leaf 0 stays zero, so AVX10 does not hang on the avx512f bit.
    auto cpu = [](u32 ebx24, bool vnniint8, bool vnni, bool ifma) {
        RecordedCpu c = processor("GenuineIntel", 0x24, XCR0_SSE_AVX | XCR0_AVX512);
        c.at(1).ecx |= (1u << 28) | FMA | F16C;
        c.at(7, 1).edx |= (1u << 19) | (vnniint8 ? 1u << 4 : 0);
        // Bits 4 and 23 of this register are avxvnni and avxifma; bit 4 of EDX above is
        // avxvnniint8.
        c.at(7, 1).eax |= (vnni ? 1u << 4 : 0) | (ifma ? 1u << 23 : 0);
        c.at(0x24).ebx = ebx24;
        return names(detect::os::detect_features(c));
    };
    EXPECT_EQ(cpu(2, true, true, true).count("avx10.2"), 1u);
    EXPECT_EQ(cpu(0x102, true, true, true).count("avx10.2"), 1u) << "only bits 0-7 are the version";
    EXPECT_EQ(cpu(3, true, true, true).count("avx10.2"), 1u);
    EXPECT_EQ(cpu(1, true, true, true).count("avx10.2"), 0u);
    // 0x100 has a low byte of 0, so the version is below 2 although the whole register is greater
    // than 2.
    EXPECT_EQ(cpu(0x100, true, true, true).count("avx10.2"), 0u);
    EXPECT_EQ(cpu(2, false, true, true).count("avx10.2"), 0u);
    EXPECT_EQ(cpu(2, true, false, true).count("avx10.2"), 0u);
    EXPECT_EQ(cpu(2, true, true, false).count("avx10.2"), 0u);
    // Runs (1, false, true, false) and (2, true, false, true): avx10.1 shows whatever the version
    // and the three other bits are.
    for (bool a : {false, true}) EXPECT_EQ(cpu(a ? 2 : 1, a, !a, a).count("avx10.1"), 1u);
}

TEST(CpuDetect, IntelWithoutAvxLosesBmiOthersKeepIt) {
    for (const char* vendor : {"GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls"}) {
        // XCR0 has the AVX state on purpose, so in the first half avx is missing only because its
        // CPUID bit is clear.
        RecordedCpu c = processor(vendor, 7, XCR0_SSE_AVX);
        c.at(7).ebx |= (1u << 3) | (1u << 8);
        std::set<std::string> got = names(detect::os::detect_features(c));
        bool intel = std::string(vendor) == "GenuineIntel";
        EXPECT_EQ(got.count("bmi1"), intel ? 0u : 1u) << vendor;
        EXPECT_EQ(got.count("bmi2"), intel ? 0u : 1u) << vendor;
        // With AVX, Intel keeps them.
        c.at(1).ecx |= 1u << 28;
        // The same processor is detected again after bit 28 of leaf 1 ECX, avx, has been added.
        got = names(detect::os::detect_features(c));
        EXPECT_EQ(got.count("bmi1"), 1u) << vendor;
        EXPECT_EQ(got.count("bmi2"), 1u) << vendor;
    }
}

TEST(CpuDetect, VendorGroupOnlyForAmdAndHygon) {
    // The last name differs from "AuthenticAMD" only in its twelfth character, which lands in the
    // top byte of ECX, so a comparison that stopped short of the full name would be caught.
    for (const char* vendor : {"GenuineIntel", "AuthenticAMD", "HygonGenuine", "CentaurHauls", "AuthenticAMX"}) {
        RecordedCpu c = processor(vendor, 1, 0);
        // Bits 6, 21, 11 and 5 are sse4a, tbm, xop and lzcnt. lzcnt sits in the same register but
        // has no vendor condition, so its presence shows that the leaf was read for every vendor.
        c.at(0x8000'0001u).ecx = (1u << 6) | (1u << 21) | (1u << 11) | (1u << 5);
        std::set<std::string> got = names(detect::os::detect_features(c));
        bool amd = std::string(vendor) == "AuthenticAMD" || std::string(vendor) == "HygonGenuine";
        EXPECT_EQ(got, amd ? (std::set<std::string>{"sse4a", "tbm", "xop", "lzcnt"}) : (std::set<std::string>{"lzcnt"}))
            << vendor;
    }
}

TEST(CpuDetect, LeavesAreReadOnlyWhereTheRulesSay) {
    using Leaves = std::set<std::pair<u32, u32>>;
    // Highest basic leaf 6: no leaf 7; highest extended leaf 0: no 0x80000001.
    RecordedCpu low = processor("AuthenticAMD", 6, XCR0_SSE_AVX);
    // All ones in leaves that must not be read: a wrong read would bring in a crowd of features.
    low.at(7) = CpuidResult{~0u, ~0u, ~0u, ~0u};
    low.at(0x8000'0000u).eax = 0;
    low.at(0x8000'0001u).ecx = ~0u;
    EXPECT_EQ(names(detect::os::detect_features(low)), (std::set<std::string>{"xsave"}));
    // The complete list of reads. Leaf 0x80000000 itself is read, since its zero is what stops the
    // read of 0x80000001.
    EXPECT_EQ(low.read, (Leaves{{0, 0}, {1, 0}, {0x8000'0000u, 0}}));
    // Any non-zero highest extended leaf reads 0x80000001, even one below it.
    RecordedCpu ext = processor("AuthenticAMD", 1, 0);
    ext.at(0x8000'0000u).eax = 0x1234;
    ext.at(0x8000'0001u).ecx = 1u << 5;
    EXPECT_EQ(names(detect::os::detect_features(ext)), (std::set<std::string>{"lzcnt"}));
    // Key Locker: leaf 0x19 read when 7.0.ECX bit 23 is set, whatever the highest leaf says.
    RecordedCpu kl = processor("GenuineIntel", 7, 0);
    kl.at(7).ecx = 1u << 23;
    // 5 is bits 0 and 2, kl and widekl. The highest basic leaf is 7, well below 0x19.
    kl.at(0x19).ebx = 5;
    EXPECT_EQ(names(detect::os::detect_features(kl)), (std::set<std::string>{"kl", "widekl"}));
    EXPECT_EQ(kl.read.count({0x19, 0}), 1u);
    // Highest leaf 12: xsave, but leaf 0xD sub-leaf 1 is not read.
    RecordedCpu twelve = processor("AuthenticAMD", 12, XCR0_SSE_AVX);
    // 0xb is bits 0, 1 and 3: xsaveopt, xsavec and xsaves. The bits are present, so only the leaf
    // limit of 12 against 0xD can keep them out.
    twelve.at(0xd, 1).eax = 0xb;
    EXPECT_EQ(names(detect::os::detect_features(twelve)), (std::set<std::string>{"xsave"}));
    EXPECT_EQ(twelve.read.count({0xd, 1}), 0u);
    RecordedCpu thirteen = processor("AuthenticAMD", 13, XCR0_SSE_AVX);
    thirteen.at(0xd, 1).eax = 0xb;
    EXPECT_EQ(names(detect::os::detect_features(thirteen)),
              (std::set<std::string>{"xsave", "xsaveopt", "xsavec", "xsaves"}));
    // Tile state without SSE/AVX state: group M; leaf 0x1E sub-leaf 1 only from 0x1E on.
    RecordedCpu tiles = processor("GenuineIntel", 0x1d, XCR0_TILE);
    tiles.at(7).edx = 1u << 24;
    // 0x190 is bits 4, 7 and 8: amx-fp8, amx-avx512 and amx-movrs.
    tiles.at(0x1e, 1).eax = 0x190;
    EXPECT_EQ(names(detect::os::detect_features(tiles)), (std::set<std::string>{"amx-tile"}));
    // Has to be checked before the next detection, which does read this leaf and adds it to the
    // same record.
    EXPECT_EQ(tiles.read.count({0x1e, 1}), 0u);
    // Raising the highest leaf from 0x1d to 0x1e is the only change, so the three new features
    // come from that limit. amx-avx512 shows even though no AVX-512 state is saved.
    tiles.at(0).eax = 0x1e;
    EXPECT_EQ(names(detect::os::detect_features(tiles)),
              (std::set<std::string>{"amx-tile", "amx-avx512", "amx-fp8", "amx-movrs"}));
    // Only one of the two tile bits: nothing.
    for (u32 b : {17, 18}) {
        RecordedCpu half = processor("GenuineIntel", 0x1e, u64(1) << b);
        half.at(7).edx = 1u << 24;
        EXPECT_EQ(names(detect::os::detect_features(half)), std::set<std::string>()) << b;
    }
    // APX: XCR0 bit 19 and 7.1.EDX bit 21, each alone nothing.
    RecordedCpu apx = processor("GenuineIntel", 7, XCR0_APX);
    apx.at(7, 1).edx = 1u << 21;
    EXPECT_EQ(names(detect::os::detect_features(apx)), (std::set<std::string>{"apxf"}));
    // The CPUID bit stays set; only the saved state is taken away.
    apx.xcr0 = 0;
    EXPECT_EQ(names(detect::os::detect_features(apx)), std::set<std::string>());
    // XSAVE without OSXSAVE, or OSXSAVE without XSAVE: XGETBV never runs.
    for (u32 bits : {XSAVE, OSXSAVE}) {
        RecordedCpu c = processor("GenuineIntel", 7, XCR0_SSE_AVX, false);
        c.at(1).ecx = bits;
        EXPECT_EQ(names(detect::os::detect_features(c)), std::set<std::string>());
        // XGETBV raises an invalid-opcode fault on a processor where OSXSAVE is clear, so on real
        // hardware the call itself must be avoided, not just its result ignored.
        EXPECT_EQ(c.xgetbv_calls, 0);
    }
}

TEST(CpuDetect, CacheWordsHoldSixtyThreeFeaturesEachWithTheMarker) {
    // The indices sit on the word edges: 0 and 62 are the ends of word 0, 63 and 125 the ends of
    // word 1, and 126 starts word 2.
    Initializer s;
    s.set(0);
    s.set(62);
    s.set(Feature(Feature::xsaveopt).index());  // 63: bit 0 of word 1
    s.set(75);
    s.set(125);
    s.set(126);
    s.set(127);
    detect::cache::CacheWords w = detect::cache::cache_words(s);
    EXPECT_EQ(w.words[0], 0x8000'0000'0000'0000u | 1u | (u64(1) << 62));
    // Index i goes to word i / 63 at bit i % 63, so 75 becomes bit 12 and 125 becomes bit 62, just
    // under the marker in bit 63.
    EXPECT_EQ(w.words[1], 0x8000'0000'0000'0000u | 1u | (u64(1) << (75 - 63)) | (u64(1) << 62));
    EXPECT_EQ(w.words[2], 0x8000'0000'0000'0000u | 3u);
    EXPECT_EQ(Feature(Feature::xsaveopt).index(), 63u);
}

TEST(CpuDetect, DetectionFillsTheCacheThatTheQueryReads) {
    // Whether or not an earlier test ran it, detection stores the same three words.
    Initializer s = detect::cache::detect_and_initialize();
    detect::cache::CacheWords w = detect::cache::cache_words(s);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(detect::cache::CACHE[i].load(), w.words[i]) << i;
    // Compares against a detection run directly on the hardware, which does not go through the
    // cache.
    EXPECT_EQ(s, detect::os::detect_features(detect::os::Hardware{}));
    for (u32 i = 0; i < Feature::COUNT; ++i) {
        Feature f(static_cast<Feature::Value>(i));
        // The public query and the cache's own test must both agree with the set for each feature,
        // including those on either side of the 63-feature boundary.
        EXPECT_EQ(lumo::std_detect::is_x86_feature_detected(f), s.test(i)) << i;
        EXPECT_EQ(detect::cache::test(i), s.test(i)) << i;
    }
    // Several threads detecting at once store the same words.
    std::vector<std::thread> threads;
    // Sized before the threads start and not resized afterwards; each thread writes just its own
    // element, so they need no lock. t is captured by value because the loop goes on changing it.
    std::vector<Initializer> seen(8);
    for (int t = 0; t < 8; ++t) threads.emplace_back([&, t] { seen[t] = detect::cache::detect_and_initialize(); });
    // All threads are joined before the results are read; reading earlier would be a data race.
    for (auto& t : threads) t.join();
    for (const Initializer& x : seen) EXPECT_EQ(x, s);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(detect::cache::CACHE[i].load(), w.words[i]);
}

TEST(CpuDetect, FirstQueryOfAFreshProcessRunsDetection) {
    lumo_test::ChildResult r = lumo_test::run_child([] {
        // A child of a process that detected already inherits its cache: start from zero words.
        for (auto& c : detect::cache::CACHE) c.store(0);
        // With all words zero, this query has to run detection itself before it can answer.
        bool sse2 = lumo::std_detect::is_x86_feature_detected(Feature::sse2);
        bool marked = true;
        // One query must fill all three words, not just the one that holds sse2, so each is
        // checked for its marker.
        for (auto& c : detect::cache::CACHE) marked = marked && (c.load() >> 63) == 1;
        // The results go back to the parent as printed text, which it compares below.
        std::printf("%d %d\n", int(sse2), int(marked));
    });
    EXPECT_EQ(r.out, "1 1\n");  // every x86-64 processor has SSE2
}

TEST(CpuDetect, AgreesWithTheKernelsFlags) {
    std::ifstream in("/proc/cpuinfo");
    // A system without this file gives nothing to compare against, so the test is skipped and not
    // failed.
    if (!in) GTEST_SKIP() << "no /proc/cpuinfo";
    std::string line, flags;
    while (std::getline(in, line))
        if (line.rfind("flags", 0) == 0) {
            // Takes what follows the colon on the first flags line only, that is, the first
            // processor listed.
            flags = line.substr(line.find(':') + 1);
            break;
        }
    ASSERT_FALSE(flags.empty());
    std::set<std::string> kernel;
    std::istringstream words(flags);
    // Splitting on whitespace makes whole-word entries, so looking up "avx" cannot match "avx2".
    for (std::string w; words >> w;) kernel.insert(w);
    // Our names and the kernel's where both speak of the same thing.
    const std::pair<const char*, const char*> same[] = {
        {"aes", "aes"}, {"pclmulqdq", "pclmulqdq"}, {"rdrand", "rdrand"}, {"rdseed", "rdseed"}, {"tsc", "tsc"},
        {"mmx", "mmx"}, {"sse", "sse"}, {"sse2", "sse2"}, {"sse3", "pni"}, {"ssse3", "ssse3"}, {"sse4.1", "sse4_1"},
        {"sse4.2", "sse4_2"}, {"sse4a", "sse4a"}, {"sha", "sha_ni"}, {"avx", "avx"}, {"avx2", "avx2"},
        {"avx512f", "avx512f"}, {"avx512cd", "avx512cd"}, {"avx512er", "avx512er"}, {"avx512pf", "avx512pf"},
        {"avx512bw", "avx512bw"}, {"avx512dq", "avx512dq"}, {"avx512vl", "avx512vl"}, {"avx512ifma", "avx512ifma"},
        {"avx512vbmi", "avx512vbmi"}, {"avx512vpopcntdq", "avx512_vpopcntdq"}, {"avx512vbmi2", "avx512_vbmi2"},
        {"gfni", "gfni"}, {"vaes", "vaes"}, {"vpclmulqdq", "vpclmulqdq"}, {"avx512vnni", "avx512_vnni"},
        {"avx512bitalg", "avx512_bitalg"}, {"avx512bf16", "avx512_bf16"}, {"avx512vp2intersect", "avx512_vp2intersect"},
        {"avx512fp16", "avx512_fp16"}, {"avxvnni", "avx_vnni"}, {"amx-tile", "amx_tile"}, {"amx-int8", "amx_int8"},
        {"amx-bf16", "amx_bf16"}, {"f16c", "f16c"}, {"fma", "fma"}, {"bmi1", "bmi1"}, {"bmi2", "bmi2"},
        {"lzcnt", "abm"}, {"tbm", "tbm"}, {"popcnt", "popcnt"}, {"fxsr", "fxsr"}, {"xsave", "xsave"},
        {"xsaveopt", "xsaveopt"}, {"xsaves", "xsaves"}, {"xsavec", "xsavec"}, {"cmpxchg16b", "cx16"},
        {"clflushopt", "clflushopt"}, {"adx", "adx"}, {"rtm", "rtm"}, {"movbe", "movbe"}, {"ermsb", "erms"},
        {"xop", "xop"},
    };
    std::set<std::string> ours = names(detect::cache::detect_and_initialize());
    // Both counts are 0 or 1, so a feature missing on both sides agrees, and one reported by only
    // one side fails. Several pairs differ in spelling, such as sse3 and pni, lzcnt and abm, or
    // cmpxchg16b and cx16.
    for (const auto& [mine, theirs] : same)
        EXPECT_EQ(ours.count(mine), kernel.count(theirs)) << mine << " / kernel flag " << theirs;
}

TEST(CpuDetect, NamesAndThePanicPastTheLastFeature) {
    // Chosen mainly where the enumerator cannot spell the name: an underscore stands for a dot in
    // sse4_1 and for a hyphen in amx_tile.
    const std::pair<Feature::Value, const char*> cases[] = {
        {Feature::aes, "aes"},         {Feature::sse4_1, "sse4.1"},   {Feature::amx_tile, "amx-tile"},
        {Feature::avx10_1, "avx10.1"}, {Feature::avx10_2, "avx10.2"}, {Feature::xsaveopt, "xsaveopt"},
        {Feature::cmpxchg16b, "cmpxchg16b"}, {Feature::xop, "xop"},
    };
    for (const auto& [f, name] : cases) {
        lumo::Str s = Feature(f).to_str();
        EXPECT_EQ(std::string(s.data(), s.len()), name);
    }
    // xop is the last feature, so 76 in the next check is the first value without a name. Adding a
    // feature after it means changing both numbers.
    EXPECT_EQ(static_cast<u32>(Feature::xop), 75u);
    auto msg = lumo_test::panic_message([] { (void)Feature(static_cast<Feature::Value>(76)).to_str(); });
    EXPECT_EQ(msg, "internal error: entered unreachable code");
    auto loc = lumo_test::panic_location([] { (void)Feature(static_cast<Feature::Value>(255)).to_str(); });
    // Stops the test here if no location was caught, since the next line dereferences it.
    ASSERT_TRUE(loc.has_value());
    // rfind with position 0 tests for a prefix. The line number after the colon is left open, so
    // edits to that source file do not break the test.
    EXPECT_EQ(loc->rfind("library/std_detect/src/detect/arch/x86.cpp:", 0), 0u) << *loc;
}
