// The LSDA reader over arbitrary bytes: it must stay inside the bytes it is given (each input
// sits in a block of exactly its size, so an overread is a sanitizer report), load an indirect
// base only through its hook, and give an answer that does not depend on bytes past what it
// read: a table that gives an answer gives the same one with more bytes after it.
//
// Input: byte 0 the instruction pointer's offset into the function, byte 1 flags (bit 0: the
// function starts at 0; bit 1: the text base is 0; bit 2: the data base is 0), the rest is
// the LSDA.
#include <lumo/std/sys/personality/dwarf/eh.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace {

namespace eh = lumo::std::sys::personality::dwarf::eh;
using lumo::u8;
using lumo::usize;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "lsda_fuzz: %s\n", what);
    std::abort();
}

struct Env {
    usize text, data;
    int loads = 0;
};
usize text_base(void* env) { return static_cast<Env*>(env)->text; }
usize data_base(void* env) { return static_cast<Env*>(env)->data; }
usize load(usize address, void* env) {
    ++static_cast<Env*>(env)->loads;
    return address * 31 + 7;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const usize func = (data[1] & 1) != 0 ? 0 : 0x7f0000001000;
    Env env{(data[1] & 2) != 0 ? 0 : usize{0x7f0000000000}, (data[1] & 4) != 0 ? 0 : usize{0x7f0000800000}};
    const eh::EHContext ctx{func + data[0], func, &env, &text_base, &data_base, &load};
    const u8* lsda = data + 2;
    const usize len = size - 2;

    auto first = eh::find_eh_action(lsda, len, ctx);
    if (first.is_ok()) {
        const eh::EHAction a = first.value_unchecked();
        const bool has_pad = a.kind == eh::EHActionKind::Cleanup || a.kind == eh::EHActionKind::Catch ||
                             a.kind == eh::EHActionKind::Filter;
        if (!has_pad && a.landing_pad != 0) fail("a landing pad without an action that runs it");
    }
    if (env.loads > 1) fail("more than one indirect load");
    env.loads = 0;

    // The same bytes at one address, once alone and once with more bytes after them (the
    // base may depend on the address: pc-relative, aligned).
    const usize extra = 16;
    std::unique_ptr<u8[]> copy(new u8[len + extra]);
    if (len != 0) std::memcpy(copy.get(), lsda, len);
    std::memset(copy.get() + len, data[0], extra);
    auto alone = eh::find_eh_action(copy.get(), len, ctx);
    auto longer = eh::find_eh_action(copy.get(), len + extra, ctx);
    if (alone.is_ok()) {
        if (!longer.is_ok()) fail("more bytes after a readable table made it malformed");
        if (!(alone.value_unchecked() == longer.value_unchecked()))
            fail("more bytes after a readable table changed its answer");
    }
    return 0;
}
