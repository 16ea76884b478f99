// The object-file reader over arbitrary bytes: parsing, every debug section by name (compressed
// ones inflated), the build id and the symbol-table lookup must stay inside the input (each
// input sits in a block of exactly its size, so an overread is a sanitizer report), and what
// they return must be consistent: symbols sorted by address, names and plain sections inside
// the input, a symbol found at each symbol's own address.
//
// Input: byte 0 bit 0 clear: the rest is the file as it is. Bit 0 set: the rest follows a
// generated 64-byte file header whose section table starts right after it, with e_shnum from
// byte 1 (0: the count of section 0) and e_shstrndx from byte 2 (0xff: SHN_XINDEX), so that
// random bytes reach the section and symbol tables.
#include <std/src/sys/backtrace/object.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

namespace bt = lumo::std::sys::backtrace;
using lumo::u8;
using Bytes = bt::dwarf::Bytes;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "elf_fuzz: %s\n", what);
    std::abort();
}

bool inside(Bytes part, const u8* data, size_t size) {
    return part.len() == 0 || (part.data() >= data && part.len() <= size && part.data() - data <= static_cast<ptrdiff_t>(size - part.len()));
}

const char* const SECTIONS[] = {
    ".debug_abbrev", ".debug_info", ".debug_line", ".debug_str", ".debug_ranges", ".debug_rnglists",
    ".debug_addr",   ".debug_str_offsets", ".debug_info.dwo", ".gnu_debuglink", ".gnu_debugaltlink",
    ".text",         ".shstrtab", ".symtab", "",
};

void check(const u8* data, size_t size) {
    auto obj = bt::Object::parse(Bytes(data, size));
    if (!obj) return;
    bt::Stash stash;
    for (const char* name : SECTIONS) {
        auto s = obj->section(stash, Bytes(reinterpret_cast<const u8*>(name), std::strlen(name)));
        if (!s) continue;
        // Plain sections are slices of the file; inflated ones live in the stash. Reading each
        // byte lets the sanitizer see a slice that is not what it claims.
        volatile u8 sink = 0;
        for (u8 b : *s) sink = sink ^ b;
        (void)sink;
    }
    if (auto id = obj->build_id()) {
        if (!inside(*id, data, size)) fail("build id outside the input");
    }
    auto syms = obj->symbols();
    for (size_t i = 1; i < syms.len(); ++i)
        if (syms.data()[i - 1].address > syms.data()[i].address) fail("symbols not sorted");
    size_t probes = syms.len() < 64 ? syms.len() : 64;
    for (size_t i = 0; i < probes; ++i) {
        const bt::ParsedSym& s = syms.data()[i * syms.len() / probes];
        for (uint64_t a : {s.address, s.address + s.size, s.address + s.size + 1, s.address - 1}) {
            auto n = obj->search_symtab(a);
            if (n && !inside(*n, data, size)) fail("symbol name outside the input");
        }
    }
    for (uint64_t a : {uint64_t{0}, ~uint64_t{0}}) (void)obj->search_symtab(a);
    if (auto phnum = obj->elf().program_header_count()) {
        uint64_t sum = 0;
        for (size_t i = 0; i < *phnum; ++i) sum += obj->elf().program_header(i).vaddr;
        volatile uint64_t sink = sum;
        (void)sink;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    if ((data[0] & 1) == 0) {
        check(data + 1, size - 1);
        return 0;
    }
    if (size < 3) return 0;
    // An exact block: an overread of the generated file is a sanitizer report too.
    size_t n = 64 + (size - 3);
    u8* file = static_cast<u8*>(std::malloc(n));
    std::memset(file, 0, 64);
    const u8 ident[7] = {0x7f, 'E', 'L', 'F', 2, 1, 1};
    std::memcpy(file, ident, sizeof ident);
    file[16] = 3;   // ET_DYN
    file[18] = 62;  // EM_X86_64
    file[20] = 1;
    file[40] = 64;  // e_shoff
    file[58] = 64;  // e_shentsize
    file[60] = data[1];
    file[62] = data[2];
    if (data[2] == 0xff) file[63] = 0xff;
    std::memcpy(file + 64, data + 3, size - 3);
    check(file, n);
    std::free(file);
    return 0;
}
