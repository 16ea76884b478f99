// The names of the x86-64 features.
#include <lumo/core/panicking.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/std_detect/detect/arch/x86.hpp>

namespace lumo::inline LUMO_ABI::std_detect::detect::arch::x86 {

namespace {
// In the order of the feature numbers.
constexpr Str NAMES[Feature::COUNT] = {
    "aes",          "pclmulqdq",    "rdrand",       "rdseed",         "tsc",        "mmx",
    "sse",          "sse2",         "sse3",         "ssse3",          "sse4.1",     "sse4.2",
    "sse4a",        "sha",          "avx",          "avx2",           "sha512",     "sm3",
    "sm4",          "avx512f",      "avx512cd",     "avx512er",       "avx512pf",   "avx512bw",
    "avx512dq",     "avx512vl",     "avx512ifma",   "avx512vbmi",     "avx512vpopcntdq",
    "avx512vbmi2",  "gfni",         "vaes",         "vpclmulqdq",     "avx512vnni", "avx512bitalg",
    "avx512bf16",   "avx512vp2intersect",           "avx512fp16",     "avxifma",    "avxneconvert",
    "avxvnni",      "avxvnniint16", "avxvnniint8",  "amx-tile",       "amx-int8",   "amx-bf16",
    "amx-fp16",     "amx-complex",  "amx-avx512",   "amx-fp8",        "amx-movrs",  "apxf",
    "avx10.1",      "avx10.2",      "f16c",         "fma",            "bmi1",       "bmi2",
    "lzcnt",        "tbm",          "popcnt",       "fxsr",           "xsave",      "xsaveopt",
    "xsaves",       "xsavec",       "cmpxchg16b",   "clflushopt",     "kl",         "widekl",
    "adx",          "rtm",          "movbe",        "movrs",          "ermsb",      "xop",
};
static_assert(sizeof(NAMES) / sizeof(NAMES[0]) == Feature::COUNT);
}  // namespace

// The feature number is itself the index into NAMES, so the two must keep one order: number 0
// gives "aes", 6 gives "sse" and 14 gives "avx". A name put in or taken out without the same
// change to the numbers shifts the names after it.
core::str::Str Feature::to_str() const {
    // COUNT is the length of the table and so the first number without a name, hence >= and not >.
    // The check has to stand before the lookup, because reading past the end of the array is
    // undefined behaviour.
    if (v_ >= COUNT) core::panicking::panic(Str("internal error: entered unreachable code"), LUMO_HERE);
    return NAMES[v_];
}

}  // namespace lumo::std_detect::detect::arch::x86
