// The DWARF resolver over arbitrary sections: create() and find_frames() must stay inside the
// bytes they are given (each section sits in a block of exactly its size, so an overread is a
// sanitizer report), end on every input (cyclic references, deep nesting, looping range lists),
// and give the same answer for an address whether the unit was indexed by that lookup or an
// earlier one.
//
// Input: byte 0 flags (bit 0: the dwo sections below form a package with the cu index; bit 1:
// the split loader answers with them), bytes 1-8 a base address, bytes 9-10 a step, then
// fourteen sections, each a u32 length and its bytes: info, abbrev, str, str_offsets, addr,
// aranges, line, line_str, ranges, rnglists, types, cu_index, info.dwo, abbrev.dwo.
// fuzz/corpus/dwarf/ holds these sections of the test program in several formats.
#include <std/src/sys/backtrace/dwarf/context.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "dwarf_fuzz: %s\n", what);
    std::abort();
}

constexpr int NSECT = 14;

struct Input {
    std::vector<std::unique_ptr<uint8_t[]>> blocks;
    dw::Bytes sect[NSECT];
    uint8_t flags = 0;
    uint64_t base = 0;
    uint16_t step = 1;
};

bool parse(const uint8_t* data, size_t size, Input& in) {
    if (size < 11) return false;
    in.flags = data[0];
    std::memcpy(&in.base, data + 1, 8);
    std::memcpy(&in.step, data + 9, 2);
    size_t at = 11;
    for (int i = 0; i < NSECT; ++i) {
        uint32_t len = 0;
        if (size - at >= 4) {
            std::memcpy(&len, data + at, 4);
            at += 4;
        }
        if (len > size - at) len = static_cast<uint32_t>(size - at);
        // An exactly sized block of its own: a read past the end is a report.
        auto block = std::make_unique<uint8_t[]>(len == 0 ? 1 : len);
        if (len != 0) std::memcpy(block.get(), data + at, len);
        in.sect[i] = dw::Bytes(block.get(), len);
        in.blocks.push_back(std::move(block));
        at += len;
    }
    return true;
}

dw::DwoSections dwo_of(const Input& in) {
    dw::DwoSections d;
    d.debug_info = in.sect[12];
    d.debug_abbrev = in.sect[13];
    d.debug_str = in.sect[2];
    d.debug_str_offsets = in.sect[3];
    d.debug_line = in.sect[6];
    d.debug_rnglists = in.sect[9];
    d.debug_types = in.sect[10];
    return d;
}

lumo::core::option::Option<dw::DwoSections> load(void* cx, const dw::SplitRequest&) {
    const Input& in = *static_cast<const Input*>(cx);
    if ((in.flags & 2) == 0) return lumo::core::option::None;
    return dwo_of(in);
}

// A digest of the frames of one lookup, to compare two lookups of one address.
struct Digest {
    uint64_t h = 1469598103934665603u;
    unsigned frames = 0;
    void add(const void* p, size_t n) {
        for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<const uint8_t*>(p)[i]) * 1099511628211u;
    }
};

void on_frame(void* cx, const dw::FrameInfo& fi) {
    auto* d = static_cast<Digest*>(cx);
    ++d->frames;
    if (fi.name.is_some()) d->add(fi.name->data(), fi.name->len());
    d->add("|", 1);
    if (fi.file.is_some()) d->add(fi.file->data(), fi.file->len());
    uint32_t nums[2] = {fi.line.unwrap_or(0), fi.column.unwrap_or(0)};
    d->add(nums, sizeof nums);
    if (d->frames > 100000) fail("endless inlined chain");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in;
    if (!parse(data, size, in)) return 0;
    dw::Sections s;
    s.debug_info = in.sect[0];
    s.debug_abbrev = in.sect[1];
    s.debug_str = in.sect[2];
    s.debug_str_offsets = in.sect[3];
    s.debug_addr = in.sect[4];
    s.debug_aranges = in.sect[5];
    s.debug_line = in.sect[6];
    s.debug_line_str = in.sect[7];
    s.debug_ranges = in.sect[8];
    s.debug_rnglists = in.sect[9];
    s.debug_types = in.sect[10];
    dw::PackageSections pkg;
    pkg.dwo = dwo_of(in);
    pkg.debug_cu_index = in.sect[11];
    bool with_pkg = (in.flags & 1) != 0;
    auto cx = dw::Context::create(s, with_pkg ? &s : nullptr, with_pkg ? &pkg : nullptr);
    if (cx.is_none()) return 0;
    dw::SplitLoader loader{&load, &in};
    constexpr int N = 24;
    Digest first[N];
    bool found[N];
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < N; ++i) {
            uint64_t addr = in.base + static_cast<uint64_t>(i) * in.step;
            Digest d;
            bool ok = (*cx)->find_frames(addr, loader, dw::FrameSink{&on_frame, &d});
            if (pass == 0) {
                first[i] = d;
                found[i] = ok;
            } else if (ok != found[i] || d.h != first[i].h || d.frames != first[i].frames) {
                fail("a second lookup of an address answered differently");
            }
        }
    }
    return 0;
}
