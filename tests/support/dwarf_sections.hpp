// The DWARF resolver's section sets from a test-only ELF section finder, and a split-file
// loader over it, for tests and benchmarks that link the resolver's private sources.
#pragma once

#include <support/elf_sections.hpp>

#include <std/src/sys/backtrace/dwarf/context.hpp>

#include <memory>
#include <string>
#include <vector>

namespace lumo_test {

namespace dw = lumo::std::sys::backtrace::dwarf;

// The result is a view into the file's mapping, not a copy, so `e` has to outlive it and any
// section set built from it. Names match whole: ".debug_info" does not find ".debug_info.dwo". A
// missing section gives empty Bytes, and so does a file that ElfSections could not load.
inline dw::Bytes bytes_of(const ElfSections& e, std::string_view name) {
    ElfSections::Section s = e.section(name);
    return s.data == nullptr ? dw::Bytes() : dw::Bytes(s.data, s.size);
}

inline dw::Sections dwarf_sections(const ElfSections& e) {
    dw::Sections s;
    s.debug_abbrev = bytes_of(e, ".debug_abbrev");
    s.debug_addr = bytes_of(e, ".debug_addr");
    s.debug_aranges = bytes_of(e, ".debug_aranges");
    s.debug_info = bytes_of(e, ".debug_info");
    s.debug_line = bytes_of(e, ".debug_line");
    s.debug_line_str = bytes_of(e, ".debug_line_str");
    s.debug_macinfo = bytes_of(e, ".debug_macinfo");
    s.debug_macro = bytes_of(e, ".debug_macro");
    s.debug_names = bytes_of(e, ".debug_names");
    s.debug_str = bytes_of(e, ".debug_str");
    s.debug_str_offsets = bytes_of(e, ".debug_str_offsets");
    s.debug_types = bytes_of(e, ".debug_types");
    s.debug_loc = bytes_of(e, ".debug_loc");
    s.debug_loclists = bytes_of(e, ".debug_loclists");
    s.debug_ranges = bytes_of(e, ".debug_ranges");
    s.debug_rnglists = bytes_of(e, ".debug_rnglists");
    return s;
}

// The ".dwo" suffix keeps these names apart from the ones dwarf_sections() looks up, so one file
// can be passed to both.
inline dw::DwoSections dwo_sections(const ElfSections& e) {
    dw::DwoSections s;
    s.debug_abbrev = bytes_of(e, ".debug_abbrev.dwo");
    s.debug_info = bytes_of(e, ".debug_info.dwo");
    s.debug_line = bytes_of(e, ".debug_line.dwo");
    s.debug_loc = bytes_of(e, ".debug_loc.dwo");
    s.debug_loclists = bytes_of(e, ".debug_loclists.dwo");
    s.debug_macinfo = bytes_of(e, ".debug_macinfo.dwo");
    s.debug_macro = bytes_of(e, ".debug_macro.dwo");
    s.debug_rnglists = bytes_of(e, ".debug_rnglists.dwo");
    s.debug_str = bytes_of(e, ".debug_str.dwo");
    s.debug_str_offsets = bytes_of(e, ".debug_str_offsets.dwo");
    s.debug_types = bytes_of(e, ".debug_types.dwo");
    return s;
}

// A package keeps its contents under the same names as a single split file, so dwo_sections()
// fills that part and only the two indexes are added.
inline dw::PackageSections package_sections(const ElfSections& e) {
    dw::PackageSections p;
    p.dwo = dwo_sections(e);
    p.debug_cu_index = bytes_of(e, ".debug_cu_index");
    p.debug_tu_index = bytes_of(e, ".debug_tu_index");
    return p;
}

// DwoLoader: opens comp_dir/dwo_name (or an absolute dwo_name) and keeps it mapped.
struct DwoLoader {
    // Owns the mappings that the returned section sets point into. load() only adds to it, so
    // those views last as long as the loader. ElfSections can be neither copied nor moved, hence
    // the pointers.
    std::vector<std::unique_ptr<ElfSections>> files;
    // Counts every request, including those whose file could not be opened.
    int calls = 0;

    static lumo::core::option::Option<dw::DwoSections> load(void* cx, const dw::SplitRequest& req) {
        auto* self = static_cast<DwoLoader*>(cx);
        ++self->calls;
        std::string name(reinterpret_cast<const char*>(req.dwo_name.data()), req.dwo_name.len());
        std::string path = name;
        // With comp_dir "/b", the name "x.dwo" becomes "/b/x.dwo". Without a comp_dir, a relative
        // name is resolved against the process's working directory.
        if (!name.empty() && name[0] != '/' && req.comp_dir.is_some())
            path = std::string(reinterpret_cast<const char*>(req.comp_dir->data()), req.comp_dir->len()) + "/" + name;
        auto f = std::make_unique<ElfSections>(path);
        if (!f->ok()) return lumo::core::option::None;
        dw::DwoSections s = dwo_sections(*f);
        // Only the pointer moves; the object and its mapping stay put, so the views already taken
        // in `s` remain valid.
        self->files.push_back(std::move(f));
        return s;
    }
    // The result carries `this`, so the DwoLoader must stay alive and at the same address while it
    // is in use.
    dw::SplitLoader loader() { return dw::SplitLoader{&DwoLoader::load, this}; }
};

}  // namespace lumo_test
