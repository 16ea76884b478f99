// Private to the library. The address-to-line resolver over one object's DWARF: built from the
// object's sections (plus an optional supplementary set and DWARF package), it answers, for an
// address in the object's own numbering, the chain of inlined calls there, innermost first.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <std/src/sys/backtrace/dwarf/reader.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf {

// Sections: the DWARF sections of one object, by name; an absent section is empty.
struct Sections {
    Bytes debug_abbrev, debug_addr, debug_aranges, debug_info, debug_line, debug_line_str, debug_macinfo,
        debug_macro, debug_names, debug_str, debug_str_offsets, debug_types, debug_loc, debug_loclists,
        debug_ranges, debug_rnglists;
};

// DwoSections: the ".dwo" sections of a split-debug file or a DWARF package.
struct DwoSections {
    Bytes debug_abbrev, debug_info, debug_line, debug_loc, debug_loclists, debug_macinfo, debug_macro,
        debug_rnglists, debug_str, debug_str_offsets, debug_types;
};

// PackageSections: a DWARF package, its ".dwo" sections and its two unit indexes.
struct PackageSections {
    DwoSections dwo;
    Bytes debug_cu_index, debug_tu_index;
};

// FrameInfo: one level of the inlined call chain. The bytes are valid during the callback only
// (a file name may be built in a scratch buffer from directory and name).
struct FrameInfo {
    core::option::Option<Bytes> name;  // linkage name where present, else the plain name; raw bytes
    core::option::Option<Bytes> file;  // path text
    core::option::Option<u32> line;
    core::option::Option<u32> column;
    // linkage: the name is a linkage name. A plain name of the outermost frame (a function of
    // internal linkage has no linkage name) loses to the symbol table's name, as addr2line
    // and llvm-symbolizer print it (Mapping::find_frames applies that).
    bool linkage = false;
    // outermost: the last frame of the chain, the function that holds the address; the symbol
    // table's name at the address is its name, not an inlined callee's.
    bool outermost = false;
};

// SplitRequest: a skeleton unit whose information lives in a ".dwo" file.
struct SplitRequest {
    core::option::Option<Bytes> comp_dir;  // the skeleton's compilation directory
    Bytes dwo_name;                        // DW_AT_dwo_name / DW_AT_GNU_dwo_name
    u64 dwo_id;
};

// SplitLoader: asked for the sections of a split file that no package holds; it keeps the
// file mapped for as long as the context lives. Nothing lets the lookup go on without it.
struct SplitLoader {
    core::option::Option<DwoSections> (*load)(void* cx, const SplitRequest& req);
    void* cx;
};

// FrameSink: receives each FrameInfo of a lookup, innermost first.
struct FrameSink {
    void (*frame)(void* cx, const FrameInfo& info);
    void* cx;
};

class Package;

class Context {
public:
    // create(): nothing when the sections cannot serve as debug information, or when a package
    // is given and fails to load. Parsing is lazy: units are indexed on first lookup.
    static core::option::Option<alloc::boxed::Box<Context>> create(const Sections& main, const Sections* sup,
                                                                   const PackageSections* package);
    ~Context();
    Context(const Context&) = delete;
    Context& operator=(const Context&) = delete;

    // find_frames(): reports the frames at `addr` to `sink`; false when no unit covers it or
    // the lookup failed (the caller falls back to the symbol table).
    bool find_frames(u64 addr, SplitLoader loader, FrameSink sink);

    struct Impl;

private:
    explicit Context(Impl* impl) : impl_(impl) {}
    Impl* impl_;
};

}  // namespace lumo::std::sys::backtrace::dwarf
