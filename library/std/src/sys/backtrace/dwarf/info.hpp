// Private to the library. The .debug_info side of the resolver: files of sections, unit headers,
// abbreviation tables, attribute values and the per-unit function index that context.cpp
// builds lazily. Nothing here allocates except the tables it is asked to build.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>

#include <std/src/sys/backtrace/dwarf/context.hpp>
#include <std/src/sys/backtrace/dwarf/line.hpp>
#include <std/src/sys/backtrace/dwarf/reader.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf::info {

// Bounds that make malformed input end: DIE nesting, DW_AT_abstract_origin / DW_AT_specification hops and
// DW_FORM_indirect chains.
inline constexpr u32 MAX_DEPTH = 512;
inline constexpr u32 MAX_REF_HOPS = 16;
inline constexpr u32 MAX_INDIRECT = 4;

// Enc: what a unit's header says about the width of its values.
struct Enc {
    u8 addr_size = 8;
    bool dwarf64 = false;
    u16 version = 4;
    u8 offset_size() const { return dwarf64 ? 8 : 4; }
    bool operator==(const Enc&) const = default;
};

// Value: one attribute value, classified by what its form means; strings and blocks point into
// their section, indexes and offsets are resolved against the unit later.
struct Value {
    enum Cls : u8 {
        None, Addr, AddrIndex, Const, Signed, Str, Strp, LineStrp, StrIndex, SupStrp, Ref, RefAddr, RefSup,
        RefSig, SecOffset, Block, Flag, RngIndex, LocIndex
    };
    Cls cls = None;
    u64 v = 0;
    Bytes b;
};

// read_value(): reads one value of `form`; false on a truncated value or an unknown form (the
// rest of the DIE cannot be located then).
bool read_value(Reader& r, u64 form, i64 implicit, const Enc& e, Value& out);
// fixed_size(): the size of a value of `form`, or -1 when it depends on the bytes.
i32 fixed_size(u64 form, const Enc& e);

struct AttrForm {
    u32 name;
    u32 form;
    i64 implicit;
};
struct Abbrev {
    u64 code;
    u64 tag;
    u32 first, count;  // into Abbrevs::forms_of
    i32 fixed;         // total size of the attributes for Abbrevs::enc, -1 when variable
    bool children;
};
// Abbrevs: one table at one offset of .debug_abbrev, shared by the units that name it.
struct Abbrevs {
    alloc::vec::Vec<Abbrev> list;  // by code; dense when codes run 1, 2, 3, ...
    alloc::vec::Vec<AttrForm> forms_of;
    Enc enc;  // the encoding `fixed` was computed for
    bool dense = true;
    const Abbrev* find(u64 code) const;
};
// parse_abbrevs(): false when the table is malformed.
bool parse_abbrevs(Bytes section, u64 offset, const Enc& enc, Abbrevs& out);

// AddrRange: [begin, end) tagged with what it belongs to.
struct AddrRange {
    u64 begin, end;
    u32 index;
};

// Secs: the sections a unit's values are read against. In a split file, the addresses and the
// version 4 range lists still come from the main file.
struct Secs {
    Bytes info, types, abbrev, str, str_offsets, line_str, addr, ranges, rnglists, line;
};

struct Unit;
struct File;

// Func: a subprogram with code; its inlined ranges are InlRange [inl_first, inl_first + inl_count).
struct Func {
    u64 die;
    u32 inl_first = 0, inl_count = 0;
    bool named = false;
    bool linkage = false;
    core::option::Option<Bytes> name;
};
struct Inl {
    u64 die;
    u32 depth;
    u32 func;
    u64 call_file;
    u32 call_line, call_column;
    bool named = false;
    bool linkage = false;
    core::option::Option<Bytes> name;
};
struct InlRange {
    u64 begin, end;
    u32 func;
    u32 depth;
    u32 inl;
};

struct Unit {
    File* file = nullptr;
    Bytes sec;  // the section holding the unit (.debug_info or .debug_types)
    u64 off = 0, die = 0, end = 0;
    Enc enc;
    u8 ut = 0;
    u64 abbrev_off = 0;
    const Abbrevs* ab = nullptr;
    u64 sig = 0, type_off = 0, dwo_id = 0;
    bool has_dwo_id = false;

    // From the unit DIE, filled by Context::Impl::root().
    bool root_done = false, root_ok = false;
    u64 root_tag = 0;
    u64 base = 0;
    u64 str_off_base = 0, addr_base = 0, rng_base = 0, loc_base = 0, gnu_ranges_base = 0;
    u64 ranges_add = 0;  // added to .debug_ranges offsets (a version 4 split unit's base)
    bool has_stmt = false;
    u64 stmt_list = 0;
    core::option::Option<Bytes> comp_dir, name, dwo_name;
    Value low, high, ranges;
    bool skeleton = false;

    // The function index, filled on the first lookup inside the unit.
    u8 funcs_state = 0;  // 0 not built, 1 built, 2 failed
    alloc::vec::Vec<Func> funcs;
    alloc::vec::Vec<AddrRange> franges;  // by begin
    alloc::vec::Vec<u64> fmax;           // highest end of franges[0..=i]
    alloc::vec::Vec<Inl> inl;
    alloc::vec::Vec<InlRange> inl_ranges;  // by (func, depth, begin)

    // Split units.
    Unit* skel = nullptr;   // the skeleton of a split unit
    u8 split_state = 0;     // 0 not tried, 1 tried
    Unit* split = nullptr;  // the skeleton's split unit

    // The line table, read on first use.
    u8 lines_state = 0;  // 0 not read, 1 read, 2 absent
    LineTable* lines = nullptr;  // owned

    Unit() = default;
    Unit(const Unit&) = delete;
    Unit& operator=(const Unit&) = delete;
    ~Unit();
};

struct Sig {
    u64 sig;
    Unit* unit;
};

struct File {
    Secs s;
    LineSections ls;
    Bytes aranges;
    File* sup = nullptr;  // the supplementary file of the main file
    bool dwo = false;
    bool units_done = false;
    alloc::vec::Vec<alloc::boxed::Box<Unit>> units;   // .debug_info, by offset
    alloc::vec::Vec<alloc::boxed::Box<Unit>> tunits;  // .debug_types, by offset
    bool sigs_done = false;
    alloc::vec::Vec<Sig> sigs;
    struct AbEntry {
        u64 off;
        Abbrevs* ab;
    };
    alloc::vec::Vec<AbEntry> abbrevs;  // by offset
    ~File();
};

// parse_units(): the unit headers of one section; a header that cannot be read ends the list.
void parse_units(File& f, Bytes sec, bool types, alloc::vec::Vec<alloc::boxed::Box<Unit>>& out);

// Range lists. `f` is called with each non-empty [begin, end).
struct RangeSink {
    void (*f)(void* cx, u64 begin, u64 end);
    void* cx;
};

}  // namespace lumo::std::sys::backtrace::dwarf::info
