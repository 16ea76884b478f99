// The library's DWARF resolver as a command, for bench_dwarf's process-level rows: reads
// hexadecimal addresses from standard input, one a line, and prints each address's frames as
// `addr2line -f -i` does (raw name, then file:line). Sections come from the benchmark's own
// ELF section finder; the symbol table, sorted on first use, names a frame that has no
// linkage name, as the tools do.
#include <support/dwarf_sections.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <elf.h>
#include <vector>

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;

struct Sym {
    uint64_t addr, size;
    const char* name;
};
std::vector<Sym> g_syms;
uint64_t g_addr;
const lumo_test::ElfSections* g_elf;
bool g_syms_loaded;

void load_symbols(const lumo_test::ElfSections& elf) {
    auto tab = elf.section(".symtab");
    auto str = elf.section(".strtab");
    for (size_t off = 0; off + sizeof(Elf64_Sym) <= tab.size; off += sizeof(Elf64_Sym)) {
        Elf64_Sym s;
        std::memcpy(&s, tab.data + off, sizeof s);
        unsigned type = ELF64_ST_TYPE(s.st_info);
        if ((type != STT_FUNC && type != STT_OBJECT) || s.st_shndx == SHN_UNDEF || s.st_name >= str.size) continue;
        g_syms.push_back(Sym{s.st_value, s.st_size, reinterpret_cast<const char*>(str.data) + s.st_name});
    }
    std::sort(g_syms.begin(), g_syms.end(), [](const Sym& a, const Sym& b) { return a.addr < b.addr; });
}

const char* symbol_at(uint64_t addr) {
    if (!g_syms_loaded) {
        g_syms_loaded = true;
        load_symbols(*g_elf);
    }
    auto it = std::upper_bound(g_syms.begin(), g_syms.end(), addr, [](uint64_t a, const Sym& s) { return a < s.addr; });
    if (it == g_syms.begin()) return nullptr;
    --it;
    return addr <= it->addr + it->size ? it->name : nullptr;
}

void print(void*, const dw::FrameInfo& fi) {
    const char* table = fi.linkage ? nullptr : symbol_at(g_addr);
    if (table != nullptr)
        std::fputs(table, stdout);
    else if (fi.name.is_some())
        std::fwrite(fi.name->data(), 1, fi.name->len(), stdout);
    else
        std::fputs("??", stdout);
    std::fputc('\n', stdout);
    if (fi.file.is_some())
        std::fwrite(fi.file->data(), 1, fi.file->len(), stdout);
    else
        std::fputs("??", stdout);
    std::printf(":%u\n", fi.line.unwrap_or(0));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OBJECT < addresses\n", argv[0]);
        return 2;
    }
    lumo_test::ElfSections elf(argv[1]);
    if (!elf.ok()) return 1;
    g_elf = &elf;
    dw::Sections s = lumo_test::dwarf_sections(elf);
    auto cx = dw::Context::create(s, nullptr, nullptr);
    lumo_test::DwoLoader loader;
    char line[64];
    while (std::fgets(line, sizeof line, stdin) != nullptr) {
        unsigned long long addr = std::strtoull(line, nullptr, 16);
        g_addr = addr;
        if (cx.is_none() || !(*cx)->find_frames(addr, loader.loader(), dw::FrameSink{&print, nullptr}))
            std::fputs("??\n??:0\n", stdout);
    }
    return 0;
}
