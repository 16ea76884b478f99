// elfutils' libdw as a command, for bench_dwarf's process-level rows: reads hexadecimal
// addresses from standard input and prints each one's frames, innermost first, as
// `addr2line -f -i` does: the line from dwfl_module_getsrc, the inlined chain from
// dwarf_getscopes, names from the linkage name or the plain name.
#include <dwarf.h>
#include <elfutils/libdw.h>
#include <elfutils/libdwfl.h>

#include <cstdio>
#include <cstdlib>

namespace {

const char* die_name(Dwarf_Die* die) {
    Dwarf_Attribute attr;
    Dwarf_Die origin;
    for (int hop = 0; hop < 8 && die != nullptr; ++hop) {
        const char* n = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_linkage_name, &attr));
        if (n == nullptr) n = dwarf_formstring(dwarf_attr_integrate(die, DW_AT_MIPS_linkage_name, &attr));
        if (n == nullptr) n = dwarf_diename(die);
        if (n != nullptr) return n;
        if (dwarf_formref_die(dwarf_attr(die, DW_AT_abstract_origin, &attr), &origin) == nullptr) break;
        die = &origin;
    }
    return "??";
}

const Dwfl_Callbacks CALLBACKS = {
    dwfl_build_id_find_elf, dwfl_standard_find_debuginfo, dwfl_offline_section_address, nullptr};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OBJECT < addresses\n", argv[0]);
        return 2;
    }
    Dwfl* dwfl = dwfl_begin(&CALLBACKS);
    Dwfl_Module* mod = dwfl_report_offline(dwfl, "", argv[1], -1);
    dwfl_report_end(dwfl, nullptr, nullptr);
    if (mod == nullptr) return 1;
    char buf[64];
    while (std::fgets(buf, sizeof buf, stdin) != nullptr) {
        Dwarf_Addr addr = std::strtoull(buf, nullptr, 16);
        Dwfl_Line* line = dwfl_module_getsrc(mod, addr);
        int lineno = 0;
        const char* file = line != nullptr ? dwfl_lineinfo(line, nullptr, &lineno, nullptr, nullptr, nullptr) : nullptr;
        Dwarf_Addr bias = 0;
        Dwarf_Die* cu = dwfl_module_addrdie(mod, addr, &bias);
        Dwarf_Die* scopes = nullptr;
        int n = cu != nullptr ? dwarf_getscopes(cu, addr - bias, &scopes) : 0;
        bool printed = false;
        for (int i = 0; i < n; ++i) {
            int tag = dwarf_tag(&scopes[i]);
            if (tag != DW_TAG_subprogram && tag != DW_TAG_inlined_subroutine) continue;
            std::printf("%s\n%s:%d\n", die_name(&scopes[i]), file != nullptr ? file : "??", lineno);
            printed = true;
            if (tag == DW_TAG_subprogram) break;
            // The next frame is placed where this one was called.
            Dwarf_Attribute attr;
            Dwarf_Word v = 0;
            Dwarf_Files* files = nullptr;
            if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_line, &attr), &v) == 0) lineno = static_cast<int>(v);
            if (dwarf_formudata(dwarf_attr(&scopes[i], DW_AT_call_file, &attr), &v) == 0 &&
                dwarf_getsrcfiles(cu, &files, nullptr) == 0)
                file = dwarf_filesrc(files, v, nullptr, nullptr);
        }
        if (!printed) std::printf("??\n%s:%d\n", file != nullptr ? file : "??", lineno);
        std::free(scopes);
    }
    dwfl_end(dwfl);
    return 0;
}
