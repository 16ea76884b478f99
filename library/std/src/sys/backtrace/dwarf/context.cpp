// The address-to-line resolver. Everything is lazy: create() records the sections; the first
// lookup reads the unit headers and the unit address ranges (from .debug_aranges where it
// covers a unit, else from the unit DIE); the first lookup inside a unit indexes that unit's
// functions and inlined calls and reads its line table.
#include <std/src/sys/backtrace/dwarf/context.hpp>

#include <lumo/alloc/alloc/alloc.hpp>
#include <lumo/core/slice/sort.hpp>

#include <new>

#include <std/src/sys/backtrace/dwarf/constants.hpp>
#include <std/src/sys/backtrace/dwarf/info.hpp>
#include <std/src/sys/backtrace/dwarf/line.hpp>
#include <std/src/sys/backtrace/search.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf {

using alloc::boxed::Box;
using alloc::vec::Vec;
using core::option::None;
using core::option::Option;
using info::AddrRange;
using info::File;
using info::Func;
using info::Inl;
using info::InlRange;
using info::Unit;
using info::Value;

namespace {

// A package index (.debug_cu_index / .debug_tu_index), GNU version 2 or version 5.
struct Index {
    // parse_index() reduces this to 2 or 5. An index that was not parsed keeps nslots at 0, so
    // find_row() reports each signature as absent.
    u32 version = 0;
    u32 ncols = 0, nunits = 0, nslots = 0;
    // Views into the section, not copies: sigs has nslots 8-byte signatures, rows nslots 4-byte
    // row numbers, cols ncols 4-byte section kinds, and offsets and sizes nunits * ncols 4-byte
    // cells each.
    Bytes sigs, rows, cols, offsets, sizes;
};

// On failure the counts in out may already be set while its tables are still empty, so the caller
// must discard it; create() gives up the whole context then.
bool parse_index(Bytes b, Index& out) {
    Reader r(b);
    u32 version = r.u32_().unwrap_or(0);
    // Version 5 is a u16 and two bytes of padding; the GNU version 2 a u32.
    if (version != 2 && (version & 0xffff) != 5) return false;
    out.version = version == 2 ? 2 : 5;
    out.ncols = r.u32_().unwrap_or(0);
    out.nunits = r.u32_().unwrap_or(0);
    out.nslots = r.u32_().unwrap_or(0);
    if (!r.ok()) return false;
    // The probe sequence needs a power-of-two table with a free slot.
    if (out.nslots != 0 && ((out.nslots & (out.nslots - 1)) != 0 || out.nunits >= out.nslots)) return false;
    if (out.nunits != 0 && out.ncols == 0) return false;
    u64 cells = static_cast<u64>(out.nunits) * out.ncols * 4;
    auto s = r.bytes(static_cast<u64>(out.nslots) * 8);
    auto i = r.bytes(static_cast<u64>(out.nslots) * 4);
    auto c = r.bytes(static_cast<u64>(out.ncols) * 4);
    auto o = r.bytes(cells);
    auto z = r.bytes(cells);
    // One check stands for the five reads above and must come before the optionals are
    // dereferenced.
    if (!r.ok()) return false;
    out.sigs = *s;
    out.rows = *i;
    out.cols = *c;
    out.offsets = *o;
    out.sizes = *z;
    return true;
}

// Little-endian load of n bytes, n at most 8. Going byte by byte makes alignment irrelevant: bytes
// 34 12 with n = 2 give 0x1234.
u64 le(const u8* p, unsigned n) {
    u64 v = 0;
    for (unsigned k = 0; k < n; ++k) v |= static_cast<u64>(p[k]) << (8 * k);
    return v;
}

// find_row(): the 1-based row of `sig`, 0 when absent.
u32 find_row(const Index& ix, u64 sig) {
    if (ix.nslots == 0) return 0;
    u64 mask = ix.nslots - 1;
    u64 h = sig & mask;
    // The low bit makes the step odd, so in a power-of-two table the probe visits each slot once
    // before it repeats. With nslots 8 and sig 0x0000000400000003, h starts at 3 and the step is 4
    // | 1 = 5, which gives slots 3, 0, 5, 2 and so on.
    u64 step = ((sig >> 32) & mask) | 1;
    for (u32 n = 0; n < ix.nslots; ++n) {
        u64 s = le(ix.sigs.data() + h * 8, 8);
        u32 row = static_cast<u32>(le(ix.rows.data() + h * 4, 4));
        if (row == 0 && s == 0) return 0;
        // A row beyond nunits counts as absent; contribution() computes cell positions from the
        // row without checking it again.
        if (s == sig && row != 0) return row <= ix.nunits ? row : 0;
        h = (h + step) & mask;
    }
    return 0;
}

// contribution(): the slice of `sec` that row `row` gives for section kind `kind`; an absent
// column is an empty slice, an out-of-range one fails.
bool contribution(const Index& ix, u32 row, u32 kind, Bytes sec, Bytes& out) {
    out = Bytes();
    for (u32 c = 0; c < ix.ncols; ++c) {
        if (le(ix.cols.data() + c * 4, 4) != kind) continue;
        // Rows are 1-based and cells lie row by row: row 2, column 1 in a table of 3 columns is at
        // byte ((2 - 1) * 3 + 1) * 4 = 16.
        u64 cell = (static_cast<u64>(row - 1) * ix.ncols + c) * 4;
        u64 off = le(ix.offsets.data() + cell, 4), size = le(ix.sizes.data() + cell, 4);
        if (off > sec.len() || size > sec.len() - off) return false;
        out = Bytes(sec.data() + off, static_cast<usize>(size));
        return true;
    }
    return true;
}

// Unit types whose root DIE index() may ask for code ranges when .debug_aranges leaves them out.
// Type units are excluded, as they describe types and hold no code.
constexpr bool is_compile_like(u8 ut) {
    return ut == dw::UT_compile || ut == dw::UT_partial || ut == dw::UT_skeleton || ut == dw::UT_split_compile;
}

}  // namespace

// Holds the parsed state of one object and its companions. main.sup points at the sup member, so
// an Impl must stay at one address once create() has linked them; it lives in a Box for its whole
// life.
struct Context::Impl {
    File main;
    File sup;
    bool has_sup = false;
    bool has_pkg = false;
    DwoSections pkg;
    // cu is searched by split unit id and tu by type signature. tu stays empty when the package
    // has no type index.
    Index cu, tu;
    // Split files and package type files, kept until the context goes. The boxes keep File
    // addresses fixed while the vector grows, which matters because units are referred to by
    // pointer.
    Vec<Box<File>> dwo_files;

    bool indexed = false;
    Vec<AddrRange> ranges;  // unit ranges by begin; index into main.units
    // rmax[i] is the largest end among ranges[0] to ranges[i]. It tells a backward scan when no
    // earlier range can reach the address.
    Vec<u64> rmax;
    // Work buffer for file_path(), shared by all frames, so each path is handed to the sink before
    // the next one is built.
    Vec<u8> scratch;
    Vec<info::AddrRange> tmp;  // ranges of the DIE being indexed

    // ---------------------------------------------------------------------------------------
    // Units and abbreviations.

    static void ensure_units(File& f) {
        if (f.units_done) return;
        // Set before parsing, so a damaged section is read once and whatever units it gave are
        // kept.
        f.units_done = true;
        info::parse_units(f, f.s.info, false, f.units);
        info::parse_units(f, f.s.types, true, f.tunits);
    }

    // unit_at(): the .debug_info unit of `f` that holds `off`.
    static Unit* unit_at(File& f, u64 off) {
        ensure_units(f);
        Box<Unit>* p = f.units.data();
        // Units are ordered by offset, so the last one starting at or before off is the sole
        // candidate. The check below still refuses an offset that falls in its header or past its
        // end.
        usize lo = partition_point(p, f.units.len(), [off](const Box<Unit>& u) { return u->off <= off; });
        if (lo == 0) return nullptr;
        Unit* u = p[lo - 1].as_ptr();
        return off >= u->die && off < u->end ? u : nullptr;
    }

    // Gives the unit its abbreviation table. Tables are cached per file in a vector sorted by
    // section offset, so units that name the same offset share one parsed table.
    static bool abbrevs(Unit& u) {
        if (u.ab != nullptr) return true;
        File& f = *u.file;
        File::AbEntry* p = f.abbrevs.data();
        usize lo = partition_point(p, f.abbrevs.len(), [&u](const File::AbEntry& e) { return e.off < u.abbrev_off; });
        if (lo < f.abbrevs.len() && p[lo].off == u.abbrev_off) {
            u.ab = p[lo].ab;
            return true;
        }
        Box<info::Abbrevs> ab = Box<info::Abbrevs>::new_();
        if (!info::parse_abbrevs(f.s.abbrev, u.abbrev_off, u.enc, *ab)) return false;
        info::Abbrevs* raw = static_cast<Box<info::Abbrevs>&&>(ab).into_raw();
        // Inserting at the position the search found keeps the vector sorted, which the next
        // partition_point depends on.
        f.abbrevs.insert(lo, File::AbEntry{u.abbrev_off, raw});
        u.ab = raw;
        return true;
    }

    // die_at(): a reader at the attributes of the DIE at section offset `off` of unit `u`.
    static bool die_at(Unit& u, u64 off, Reader& r, const info::Abbrev*& a) {
        if (!abbrevs(u) || off < u.die || off >= u.end) return false;
        // The reader stops at the unit's end, so a damaged DIE cannot make attribute reads run
        // into the next unit.
        r = Reader(u.sec.data() + off, static_cast<usize>(u.end - off));
        u64 code = r.uleb().unwrap_or(0);
        // Code 0 is the null entry that closes a sibling list, so there is no DIE at this offset.
        if (!r.ok() || code == 0) return false;
        a = u.ab->find(code);
        return a != nullptr;
    }

    static bool skip_attrs(Unit& u, const info::Abbrev& a, Reader& r) {
        // A non-negative fixed is the total byte size of the attributes under the encoding the
        // table was parsed with. A unit that shares the table but has another address or offset
        // size must step through the forms one at a time.
        if (a.fixed >= 0 && u.ab->enc == u.enc) return r.skip(static_cast<u64>(a.fixed));
        const info::AttrForm* s = u.ab->forms_of.data() + a.first;
        Value v;
        for (u32 i = 0; i < a.count; ++i)
            if (!info::read_value(r, s[i].form, s[i].implicit, u.enc, v)) return false;
        return true;
    }

    // ---------------------------------------------------------------------------------------
    // Values.

    static Option<u64> addr_index(Unit& u, u64 idx) {
        u64 sz = u.enc.addr_size;
        // Tested by division before the multiplication, so that addr_base + idx * sz cannot wrap
        // round to a valid-looking offset.
        if (idx > (~u64{0} - u.addr_base) / sz) return None;
        Reader r = at(u.file->s.addr, u.addr_base + idx * sz);
        return r.uint(u.enc.addr_size);
    }

    // Constants are refused here: a constant high_pc is a length, which die_ranges() adds to the
    // start itself.
    static Option<u64> addr_of(Unit& u, const Value& v) {
        if (v.cls == Value::Addr) return v.v;
        if (v.cls == Value::AddrIndex) return addr_index(u, v.v);
        return None;
    }

    static Option<Bytes> str_at(Bytes sec, u64 off) {
        Reader r = at(sec, off);
        return r.cstr();
    }

    static Option<Bytes> str_of(Unit& u, const Value& v) {
        const info::Secs& s = u.file->s;
        switch (v.cls) {
            case Value::Str: return v.b;
            case Value::Strp: return str_at(s.str, v.v);
            case Value::LineStrp: return str_at(s.line_str, v.v);
            case Value::SupStrp:
                if (u.file->sup == nullptr) return None;
                return str_at(u.file->sup->s.str, v.v);
            case Value::StrIndex: {
                // Two lookups: the index picks a slot in .debug_str_offsets, and the slot holds an
                // offset into .debug_str. With 4-byte offsets, base 8 and index 3, the slot is at
                // 8 + 3 * 4 = 20.
                u64 osz = u.enc.offset_size();
                if (v.v > (~u64{0} - u.str_off_base) / osz) return None;
                Reader r = at(s.str_offsets, u.str_off_base + v.v * osz);
                auto off = r.offset(u.enc.dwarf64);
                if (off.is_none()) return None;
                return str_at(s.str, *off);
            }
            default: return None;
        }
    }

    // Accepts section offsets as well as constants, since attributes such as stmt_list may use
    // either form. A signed value passes through unconverted.
    static Option<u64> udata_of(const Value& v) {
        if (v.cls == Value::Const || v.cls == Value::Signed || v.cls == Value::SecOffset) return v.v;
        return None;
    }

    // Builds the signature table on first need. Both lists are scanned because version 5 puts type
    // units in .debug_info and version 4 in .debug_types.
    void ensure_sigs(File& f) {
        if (f.sigs_done) return;
        f.sigs_done = true;
        ensure_units(f);
        for (auto* list : {&f.units, &f.tunits})
            for (Box<Unit>& u : *list)
                if (u->ut == dw::UT_type || u->ut == dw::UT_split_type) f.sigs.push(info::Sig{u->sig, u.as_ptr()});
        core::slice::sort_unstable_by(f.sigs.as_mut_slice(),
                                      [](const info::Sig& a, const info::Sig& b) { return a.sig < b.sig; });
    }

    Unit* type_unit(File& f, u64 sig) {
        ensure_sigs(f);
        const info::Sig* p = f.sigs.data();
        usize lo = partition_point(p, f.sigs.len(), [sig](const info::Sig& s) { return s.sig < sig; });
        return lo < f.sigs.len() && p[lo].sig == sig ? p[lo].unit : nullptr;
    }

    // package_types(): the package's type unit `sig` as a file of its own, read against the
    // split file `of` (its addresses and line sections).
    File* package_types(const File& of, u64 sig) {
        u32 row = find_row(tu, sig);
        if (row == 0) return nullptr;
        Bytes info, types, abbrev, str_offsets;
        // Version 2 packages keep type units in .debug_types and version 5 ones in .debug_info;
        // the section not used stays empty.
        if (tu.version == 2) {
            if (!contribution(tu, row, dw::SECT_TYPES_V2, pkg.debug_types, types)) return nullptr;
        } else if (!contribution(tu, row, dw::SECT_INFO, pkg.debug_info, info)) {
            return nullptr;
        }
        if (!contribution(tu, row, dw::SECT_ABBREV, pkg.debug_abbrev, abbrev) ||
            !contribution(tu, row, dw::SECT_STR_OFFSETS, pkg.debug_str_offsets, str_offsets))
            return nullptr;
        Box<File> f = Box<File>::new_();
        f->dwo = true;
        // Strings come from the whole package, while addresses, line strings and version 4 ranges
        // come from the split file that made the reference. The last two views, range lists and
        // lines, are empty.
        f->s = info::Secs{info, types, abbrev, pkg.debug_str, str_offsets, of.s.line_str, of.s.addr,
                          of.s.ranges, Bytes(), Bytes()};
        File* raw = f.as_ptr();
        // The vector takes ownership, so the raw pointer returned stays valid for the context's
        // life.
        dwo_files.push(static_cast<Box<File>&&>(f));
        return raw;
    }

    // ref_of(): the unit and section offset that a reference value names.
    bool ref_of(Unit& u, const Value& v, Unit*& out, u64& off) {
        switch (v.cls) {
            case Value::Ref:
                // These references count from the unit's header, not from its first DIE: value
                // 0x2a in a unit at 0x100 names offset 0x12a. Testing against the unit's length
                // first keeps the sum from wrapping.
                if (v.v > u.end - u.off) return false;
                off = u.off + v.v;
                out = &u;
                return off >= u.die && off < u.end;
            case Value::RefAddr:
                // The value is a section offset and may name another unit of the same file.
                // unit_at() also checks that it falls among that unit's DIEs.
                out = unit_at(*u.file, v.v);
                off = v.v;
                return out != nullptr;
            case Value::RefSup:
                if (u.file->sup == nullptr) return false;
                out = unit_at(*u.file->sup, v.v);
                off = v.v;
                return out != nullptr;
            case Value::RefSig: {
                out = type_unit(*u.file, v.v);
                // A split unit in a package finds its type units through the package's index.
                if (out == nullptr && u.file->dwo && has_pkg) {
                    File* tf = package_types(*u.file, v.v);
                    if (tf != nullptr) out = type_unit(*tf, v.v);
                }
                if (out == nullptr || out->type_off > out->end - out->off) return false;
                // A signature leads to the type's own DIE, not the unit DIE, and type_off counts
                // from the unit's header.
                off = out->off + out->type_off;
                return off >= out->die && off < out->end;
            }
            default: return false;
        }
    }

    // ---------------------------------------------------------------------------------------
    // The unit DIE.

    void root(Unit& u) {
        if (u.root_done) return;
        // Marked done before the read. If an attribute cannot be decoded, root_ok is not set, and
        // later callers give up without reading the DIE again.
        u.root_done = true;
        Reader r;
        const info::Abbrev* a = nullptr;
        if (!die_at(u, u.die, r, a)) return;
        u.root_tag = a->tag;
        const info::AttrForm* s = u.ab->forms_of.data() + a->first;
        // Raw values are kept until the loop ends, because an indexed string or address needs a
        // base attribute that may come later in the same DIE.
        Value comp_dir, name, dwo_name;
        Option<u64> str_base, addr_base, rng_base, loc_base;
        for (u32 i = 0; i < a->count; ++i) {
            Value v;
            if (!info::read_value(r, s[i].form, s[i].implicit, u.enc, v)) return;
            switch (s[i].name) {
                case dw::AT_low_pc: u.low = v; break;
                case dw::AT_high_pc: u.high = v; break;
                case dw::AT_ranges: u.ranges = v; break;
                case dw::AT_stmt_list:
                    if (auto o = udata_of(v); o.is_some()) {
                        u.has_stmt = true;
                        u.stmt_list = *o;
                    }
                    break;
                case dw::AT_comp_dir: comp_dir = v; break;
                case dw::AT_name: name = v; break;
                case dw::AT_dwo_name:
                case dw::AT_GNU_dwo_name: dwo_name = v; break;
                case dw::AT_GNU_dwo_id:
                    // An id the unit already has, such as one from a version 5 header, is not
                    // overwritten.
                    if (!u.has_dwo_id && v.cls == Value::Const) {
                        u.dwo_id = v.v;
                        u.has_dwo_id = true;
                    }
                    break;
                case dw::AT_str_offsets_base: str_base = udata_of(v); break;
                case dw::AT_addr_base:
                case dw::AT_GNU_addr_base: addr_base = udata_of(v); break;
                case dw::AT_rnglists_base: rng_base = udata_of(v); break;
                case dw::AT_GNU_ranges_base: u.gnu_ranges_base = udata_of(v).unwrap_or(0); break;
                case dw::AT_loclists_base: loc_base = udata_of(v); break;
                default: break;
            }
        }
        // Version 5 bases that are not given point past the header of the section's first
        // contribution (the only one in a split file or a package slice).
        bool v5 = u.enc.version >= 5;
        // A version 5 header here is the length field plus 4 bytes: 4 + 4 = 8 with 32-bit offsets,
        // 12 + 4 = 16 with 64-bit ones. List sections add a 4-byte entry count, hence 12 and 20.
        u64 hdr = v5 ? (u.enc.dwarf64 ? 16 : 8) : 0;
        u64 list_hdr = v5 ? (u.enc.dwarf64 ? 20 : 12) : 0;
        u.str_off_base = str_base.unwrap_or(hdr);
        u.rng_base = rng_base.unwrap_or(list_hdr);
        u.loc_base = loc_base.unwrap_or(list_hdr);
        if (u.skel != nullptr) {
            // A split unit reads addresses through its skeleton's base, and version 4 range
            // lists at the skeleton's GNU base. Its call_file values index the skeleton's
            // line table (find_in_unit reads that one).
            u.addr_base = addr_base.unwrap_or(u.skel->addr_base);
            if (!v5) u.ranges_add = u.skel->gnu_ranges_base;
        } else {
            u.addr_base = addr_base.unwrap_or(hdr);
        }
        u.comp_dir = str_of(u, comp_dir);
        if (u.comp_dir.is_none() && u.skel != nullptr) u.comp_dir = u.skel->comp_dir;
        u.name = str_of(u, name);
        u.dwo_name = str_of(u, dwo_name);
        // Must follow the addr_base assignment, as low_pc may be an index into .debug_addr. The
        // result is the starting base for the unit's range lists.
        if (auto lo = addr_of(u, u.low); lo.is_some())
            u.base = *lo;
        else if (u.skel != nullptr)
            u.base = u.skel->base;
        // Version 4 has no skeleton unit type, so there a dwo name marks one. Units of a split
        // file are excluded, which keeps find_in_unit() from looking for a split of a split.
        u.skeleton = !u.file->dwo && (u.ut == dw::UT_skeleton || u.dwo_name.is_some());
        u.root_ok = true;
    }

    // ---------------------------------------------------------------------------------------
    // Ranges.

    static void push_range(Vec<AddrRange>& out, u64 b, u64 e, u32 index) {
        // Address 0 is where linkers leave the ranges of discarded code.
        if (b == 0 || b >= e) return;
        // Empty and inverted pairs have been dropped too, so a stored range covers at least one
        // address.
        out.push(AddrRange{b, e, index});
    }

    // Decodes a version 5 range list. Ranges pushed before a decoding failure stay in out, and
    // die_ranges() uses them despite the false result.
    static bool rnglist(Unit& u, u64 off, Vec<AddrRange>& out, u32 index) {
        Reader r = at(u.file->s.rnglists, off);
        u64 base = u.base;
        u8 asz = u.enc.addr_size;
        while (r.ok()) {
            u8 kind = r.u8_().unwrap_or(0xff);
            if (!r.ok()) return false;
            switch (kind) {
                case dw::RLE_end_of_list: return true;
                case dw::RLE_base_addressx: {
                    // A failed read turns into the largest index, which addr_index() refuses for
                    // 4- and 8-byte addresses.
                    auto b = addr_index(u, r.uleb().unwrap_or(~u64{0}));
                    if (b.is_none()) return false;
                    base = *b;
                    break;
                }
                case dw::RLE_startx_endx: {
                    auto b = addr_index(u, r.uleb().unwrap_or(~u64{0}));
                    auto e = addr_index(u, r.uleb().unwrap_or(~u64{0}));
                    if (b.is_none() || e.is_none()) return false;
                    push_range(out, *b, *e, index);
                    break;
                }
                case dw::RLE_startx_length: {
                    auto b = addr_index(u, r.uleb().unwrap_or(~u64{0}));
                    u64 len = r.uleb().unwrap_or(0);
                    if (b.is_none() || !r.ok()) return false;
                    // The end saturates at the top of the address space. A wrapped end would lie
                    // below the start, and push_range() would drop the range.
                    push_range(out, *b, *b + len < *b ? ~u64{0} : *b + len, index);
                    break;
                }
                case dw::RLE_offset_pair: {
                    u64 b = r.uleb().unwrap_or(0), e = r.uleb().unwrap_or(0);
                    if (!r.ok()) return false;
                    // Offsets count from the current base, not from the section: base 0x1000 with
                    // the pair 0x10, 0x30 gives 0x1010 to 0x1030.
                    push_range(out, base + b, base + e, index);
                    break;
                }
                case dw::RLE_base_address: base = r.uint(asz).unwrap_or(0); break;
                case dw::RLE_start_end: {
                    u64 b = r.uint(asz).unwrap_or(0), e = r.uint(asz).unwrap_or(0);
                    if (r.ok()) push_range(out, b, e, index);
                    break;
                }
                case dw::RLE_start_length: {
                    u64 b = r.uint(asz).unwrap_or(0), len = r.uleb().unwrap_or(0);
                    if (r.ok()) push_range(out, b, b + len < b ? ~u64{0} : b + len, index);
                    break;
                }
                default: return false;
            }
        }
        return false;
    }

    static bool ranges_v4(Unit& u, u64 off, Vec<AddrRange>& out, u32 index) {
        Reader r = at(u.file->s.ranges, off);
        u8 asz = u.enc.addr_size;
        // The all-ones address for this size, 0xffffffff for 4 bytes. Size 8 is handled apart
        // because shifting a u64 by 64 is undefined.
        u64 max = asz >= 8 ? ~u64{0} : (u64{1} << (8 * asz)) - 1;
        u64 base = u.base;
        while (r.ok()) {
            u64 b = r.uint(asz).unwrap_or(0), e = r.uint(asz).unwrap_or(0);
            if (!r.ok()) return false;
            if (b == 0 && e == 0) return true;
            // An all-ones begin is not a range: its second word becomes the base for the pairs
            // after it.
            if (b == max) {
                base = e;
                continue;
            }
            push_range(out, base + b, base + e, index);
        }
        return false;
    }

    static bool ranges_of(Unit& u, const Value& v, Vec<AddrRange>& out, u32 index) {
        if (v.cls == Value::RngIndex) {
            u64 osz = u.enc.offset_size();
            if (v.v > (~u64{0} - u.rng_base) / osz) return false;
            Reader r = at(u.file->s.rnglists, u.rng_base + v.v * osz);
            auto off = r.offset(u.enc.dwarf64);
            if (off.is_none()) return false;
            // The table entry is relative to rng_base as well. With 4-byte offsets, rng_base 12
            // and index 2, the entry is read at 20, and an entry of 64 puts the list at 76.
            return rnglist(u, u.rng_base + *off, out, index);
        }
        // Older versions store this section offset in a plain constant form, so both classes are
        // accepted.
        if (v.cls != Value::SecOffset && v.cls != Value::Const) return false;
        if (u.enc.version >= 5) return rnglist(u, v.v, out, index);
        return ranges_v4(u, v.v + u.ranges_add, out, index);
    }

    // die_ranges(): the ranges that low_pc / high_pc or ranges give; false when the DIE has
    // neither.
    static bool die_ranges(Unit& u, const Value& low, const Value& high, const Value& ranges,
                           Vec<AddrRange>& out, u32 index) {
        if (ranges.cls != Value::None) {
            // The result is ignored on purpose of the contract above: the DIE has a ranges
            // attribute, so the answer is true even if its list is damaged or empty.
            ranges_of(u, ranges, out, index);
            return true;
        }
        // A low_pc alone is only a base address for the DIEs inside.
        auto b = addr_of(u, low);
        if (b.is_none() || high.cls == Value::None) return false;
        u64 e;
        if (high.cls == Value::Addr || high.cls == Value::AddrIndex) {
            auto h = addr_of(u, high);
            if (h.is_none()) return true;
            e = *h;
        } else if (high.cls == Value::Const || high.cls == Value::Signed) {
            // A constant high_pc is a length: low 0x1000 and high 0x40 end at 0x1040. The sum
            // saturates as it does in the range lists.
            e = *b + high.v < *b ? ~u64{0} : *b + high.v;
        } else {
            return true;
        }
        push_range(out, *b, e, index);
        return true;
    }

    // ---------------------------------------------------------------------------------------
    // The function index of one unit.

    void build_funcs(Unit& u) {
        if (u.funcs_state != 0) return;
        // State 2 covers both being built and failed; state 1, set at the end, is the one
        // find_in_unit() accepts. Setting it first means a unit with an unreadable root is not
        // tried again.
        u.funcs_state = 2;
        root(u);
        if (!u.root_ok) return;
        // The context that a DIE passes to its children: func is an index into u.funcs, or -1
        // outside indexed functions, and depth is the number of inlined calls around them.
        struct Level {
            i32 func;
            u32 depth;
        };
        // At 8 bytes a Level, this limit keeps the array below within 8 KiB of stack.
        static_assert(info::MAX_DEPTH <= 1024);
        Level stack[info::MAX_DEPTH];
        u32 level = 0;
        stack[0] = {-1, 0};
        Reader r(u.sec.data() + u.die, static_cast<usize>(u.end - u.die));
        const info::Abbrevs& ab = *u.ab;
        while (!r.is_empty()) {
            // Taken before the abbreviation code is read, since die_at() expects the offset of
            // that code when a name is looked up later.
            u64 off = static_cast<u64>(r.position() - u.sec.data());
            u64 code = r.uleb().unwrap_or(0);
            if (!r.ok()) break;
            if (code == 0) {
                // A null entry ends a list of children. Extra ones at the top level are tolerated
                // and leave level at 0.
                if (level > 0) --level;
                continue;
            }
            const info::Abbrev* a = ab.find(code);
            if (a == nullptr) break;
            // By default children inherit the context unchanged, so a lexical block passes on its
            // enclosing function and depth.
            Level ctx = stack[level], child = ctx;
            u64 tag = a->tag;
            if (tag == dw::TAG_subprogram || tag == dw::TAG_inlined_subroutine || tag == dw::TAG_entry_point) {
                Value low, high, ranges;
                u64 call_file = 0, call_line = 0, call_column = 0;
                const info::AttrForm* s = ab.forms_of.data() + a->first;
                bool ok = true;
                for (u32 i = 0; i < a->count && ok; ++i) {
                    Value v;
                    ok = info::read_value(r, s[i].form, s[i].implicit, u.enc, v);
                    switch (s[i].name) {
                        case dw::AT_low_pc: low = v; break;
                        case dw::AT_high_pc: high = v; break;
                        case dw::AT_ranges: ranges = v; break;
                        case dw::AT_call_file: call_file = udata_of(v).unwrap_or(0); break;
                        case dw::AT_call_line: call_line = udata_of(v).unwrap_or(0); break;
                        case dw::AT_call_column: call_column = udata_of(v).unwrap_or(0); break;
                        default: break;
                    }
                }
                if (!ok) break;
                tmp.truncate(0);
                if (tag != dw::TAG_inlined_subroutine) {
                    // The index the function will have if it is kept. It is pushed below just when
                    // ranges were found, so the two stay in step.
                    u32 fi = static_cast<u32>(u.funcs.len());
                    die_ranges(u, low, high, ranges, tmp, fi);
                    if (!tmp.is_empty()) {
                        u.funcs.push(Func{off, 0, 0, false, false, None});
                        for (const AddrRange& x : tmp) u.franges.push(x);
                        child = {static_cast<i32>(fi), 0};
                    } else {
                        // A declaration or abstract instance has no code. Resetting func to -1
                        // also keeps inlined calls inside it from being credited to an outer
                        // function.
                        child = {-1, 0};
                    }
                } else if (ctx.func >= 0) {
                    u32 ii = static_cast<u32>(u.inl.len());
                    die_ranges(u, low, high, ranges, tmp, ii);
                    if (!tmp.is_empty()) {
                        // Depth starts at 1 for a call inlined straight into the function. A call
                        // without ranges is not recorded and its children keep the outer depth, so
                        // recorded depths have no gaps.
                        u32 depth = ctx.depth + 1;
                        u.inl.push(Inl{off, depth, static_cast<u32>(ctx.func), call_file, static_cast<u32>(call_line),
                                       static_cast<u32>(call_column), false, false, None});
                        for (const AddrRange& x : tmp)
                            u.inl_ranges.push(InlRange{x.begin, x.end, static_cast<u32>(ctx.func), depth, ii});
                        child = {ctx.func, depth};
                    }
                }
            } else if (!skip_attrs(u, *a, r)) {
                break;
            }
            if (a->children) {
                if (level + 1 >= info::MAX_DEPTH) break;
                stack[++level] = child;
            }
        }
        core::slice::sort_unstable_by(u.franges.as_mut_slice(), [](const AddrRange& a, const AddrRange& b) {
            return a.begin < b.begin;
        });
        u64 m = 0;
        u.fmax.reserve_exact(u.franges.len());
        // Running maximum of the ends. Ranges 0x10-0x90, 0x20-0x30 and 0x40-0x50 give 0x90 three
        // times, which shows find_func() that an early range may still cover a late address.
        for (const AddrRange& x : u.franges) {
            if (x.end > m) m = x.end;
            u.fmax.push(m);
        }
        // This order puts each function's ranges side by side, and within them lets find_in_unit()
        // do a binary search by depth and begin.
        core::slice::sort_unstable_by(u.inl_ranges.as_mut_slice(), [](const InlRange& a, const InlRange& b) {
            if (a.func != b.func) return a.func < b.func;
            if (a.depth != b.depth) return a.depth < b.depth;
            return a.begin < b.begin;
        });
        InlRange* ir = u.inl_ranges.data();
        usize n = u.inl_ranges.len();
        for (usize i = 0; i < n;) {
            usize j = i;
            while (j < n && ir[j].func == ir[i].func) ++j;
            // Each function records its slice of the sorted array. Functions without inlined calls
            // keep the zero count they were pushed with.
            Func& f = u.funcs.data()[ir[i].func];
            f.inl_first = static_cast<u32>(i);
            f.inl_count = static_cast<u32>(j - i);
            i = j;
        }
        // Also reached when the walk broke off at a damaged DIE: the functions indexed up to there
        // remain usable.
        u.funcs_state = 1;
    }

    // find_func(): the function whose ranges hold `addr`; of nested ones, the one that starts last.
    static const Func* find_func(Unit& u, u64 addr) {
        const AddrRange* p = u.franges.data();
        const u64* mx = u.fmax.data();
        usize lo = partition_point(p, u.franges.len(), [addr](const AddrRange& r) { return r.begin <= addr; });
        while (lo > 0) {
            --lo;
            // No range from here down ends after addr, so the scan can stop. With 0x10-0x90,
            // 0x20-0x30, 0x40-0x50 and addr 0x60, the scan passes the last two and accepts the
            // first.
            if (mx[lo] <= addr) break;
            if (addr < p[lo].end) return u.funcs.data() + p[lo].index;
        }
        return nullptr;
    }

    // name_of(): the linkage name of the DIE or of what its DW_AT_abstract_origin or DW_AT_specification
    // leads to, else the first plain name on the way.
    Option<Bytes> name_of(Unit* u, u64 off, bool* is_linkage = nullptr) {
        Option<Bytes> plain;
        if (is_linkage != nullptr) *is_linkage = false;
        // The hop limit ends the search when references form a cycle.
        for (u32 hop = 0; hop < info::MAX_REF_HOPS; ++hop) {
            Reader r;
            const info::Abbrev* a = nullptr;
            if (!die_at(*u, off, r, a)) break;
            const info::AttrForm* s = u->ab->forms_of.data() + a->first;
            Value next;
            Option<Bytes> linkage;
            bool ok = true;
            for (u32 i = 0; i < a->count && ok; ++i) {
                Value v;
                ok = info::read_value(r, s[i].form, s[i].implicit, u->enc, v);
                if (!ok) break;
                switch (s[i].name) {
                    case dw::AT_name:
                        // A name already found is kept, so the DIE nearest the start wins over
                        // those it refers to.
                        if (plain.is_none()) plain = str_of(*u, v);
                        break;
                    case dw::AT_linkage_name:
                    case dw::AT_MIPS_linkage_name:
                        if (auto l = str_of(*u, v); l.is_some()) linkage = l;
                        break;
                    case dw::AT_abstract_origin:
                    case dw::AT_specification: next = v; break;
                    default: break;
                }
            }
            // Decided after the whole DIE is read, so attribute order does not matter. A linkage
            // name here ends the search, even if a plain one was found earlier.
            if (linkage.is_some()) {
                if (is_linkage != nullptr) *is_linkage = true;
                return linkage;
            }
            if (next.cls == Value::None) break;
            Unit* nu = nullptr;
            u64 noff = 0;
            if (!ref_of(*u, next, nu, noff)) break;
            // The reference may lead into another unit or file, so its encoding, abbreviations and
            // string sections apply from the next hop on.
            u = nu;
            off = noff;
        }
        return plain;
    }

    // ---------------------------------------------------------------------------------------
    // Split units.

    Option<DwoSections> from_package(u64 id) {
        u32 row = find_row(cu, id);
        if (row == 0) return None;
        DwoSections d;
        bool v2 = cu.version == 2;
        if (!contribution(cu, row, dw::SECT_INFO, pkg.debug_info, d.debug_info) ||
            !contribution(cu, row, dw::SECT_ABBREV, pkg.debug_abbrev, d.debug_abbrev) ||
            !contribution(cu, row, dw::SECT_LINE, pkg.debug_line, d.debug_line) ||
            !contribution(cu, row, dw::SECT_STR_OFFSETS, pkg.debug_str_offsets, d.debug_str_offsets))
            return None;
        if (v2) {
            if (!contribution(cu, row, dw::SECT_LOC_V2, pkg.debug_loc, d.debug_loc) ||
                !contribution(cu, row, dw::SECT_MACINFO_V2, pkg.debug_macinfo, d.debug_macinfo) ||
                !contribution(cu, row, dw::SECT_MACRO_V2, pkg.debug_macro, d.debug_macro))
                return None;
        } else {
            if (!contribution(cu, row, dw::SECT_LOCLISTS, pkg.debug_loclists, d.debug_loclists) ||
                !contribution(cu, row, dw::SECT_MACRO, pkg.debug_macro, d.debug_macro) ||
                !contribution(cu, row, dw::SECT_RNGLISTS, pkg.debug_rnglists, d.debug_rnglists))
                return None;
        }
        if (d.debug_info.is_empty()) return None;
        // The package's string section is shared whole; the rows give no slice of it.
        d.debug_str = pkg.debug_str;
        return d;
    }

    Unit* split_of(Unit& sk, SplitLoader loader) {
        if (sk.split_state != 0) return sk.split;
        // Set before any attempt, so the loader is called at most once per skeleton and a failure
        // is remembered as a null split.
        sk.split_state = 1;
        if (!sk.has_dwo_id) return nullptr;
        Option<DwoSections> d;
        // The package is asked first; the loader runs when there is no package or it has no usable
        // row for the id.
        if (has_pkg) d = from_package(sk.dwo_id);
        if (d.is_none() && loader.load != nullptr && sk.dwo_name.is_some()) {
            SplitRequest req{sk.comp_dir, *sk.dwo_name, sk.dwo_id};
            d = loader.load(loader.cx, req);
        }
        if (d.is_none()) return nullptr;
        Box<File> f = Box<File>::new_();
        f->dwo = true;
        const File& mf = *sk.file;
        // Addresses, line strings and version 4 ranges stay in the skeleton's file. The remaining
        // sections come from the split file or package slice.
        f->s = info::Secs{d->debug_info, d->debug_types, d->debug_abbrev, d->debug_str, d->debug_str_offsets,
                          mf.s.line_str, mf.s.addr, mf.s.ranges, d->debug_rnglists, d->debug_line};
        f->ls = LineSections{d->debug_line, mf.s.line_str, d->debug_str, d->debug_str_offsets, Bytes()};
        ensure_units(*f);
        Unit* found = nullptr;
        Unit* first = nullptr;
        for (Box<Unit>& u : f->units) {
            if (u->ut != dw::UT_split_compile && !(u->enc.version < 5 && u->ut == dw::UT_compile)) continue;
            // Must be set before root(), which takes missing bases, the compilation directory and
            // the base address from the skeleton.
            u->skel = &sk;
            root(*u);
            if (!u->root_ok) continue;
            if (first == nullptr) first = u.as_ptr();
            if (u->has_dwo_id && u->dwo_id == sk.dwo_id) {
                found = u.as_ptr();
                break;
            }
        }
        // With no matching id, the first unit whose root could be read is used.
        if (found == nullptr) found = first;
        sk.split = found;
        dwo_files.push(static_cast<Box<File>&&>(f));
        return found;
    }

    // ---------------------------------------------------------------------------------------
    // Lines.

    LineTable* lines_of(Unit& u) {
        if (u.lines_state == 0) {
            // State 2 records failure in advance, so an absent or damaged line table is not parsed
            // again. Callers then get the pointer as it stands and must accept null.
            u.lines_state = 2;
            root(u);
            if (u.root_ok && u.has_stmt) {
                LineUnit lu;
                lu.offset = u.stmt_list;
                lu.comp_dir = u.comp_dir;
                lu.str_offsets_base = u.str_off_base;
                auto t = LineTable::parse(u.file->ls, lu);
                if (t.is_some()) {
                    u.lines = Box<LineTable>::new_(static_cast<LineTable&&>(*t)).into_raw();
                    u.lines_state = 1;
                }
            }
        }
        return u.lines;
    }

    // ---------------------------------------------------------------------------------------
    // The unit index.

    void index() {
        indexed = true;
        ensure_units(main);
        usize n = main.units.len();
        Vec<u8> covered;
        covered.resize(n, 0);
        Reader r(main.aranges);
        while (!r.is_empty()) {
            u64 len = r.u32_().unwrap_or(0);
            bool d64 = false;
            // This length value announces the 64-bit format, whose real length follows in 8 bytes.
            if (len == 0xffffffffu) {
                d64 = true;
                len = r.u64_().unwrap_or(0);
            }
            const u8* set_start = r.position();
            // split() moves r past the whole set, so a set rejected below can be skipped with
            // continue.
            auto body = r.split(len);
            if (body.is_none()) break;
            Reader h = *body;
            u16 version = h.u16_().unwrap_or(0);
            u64 info_off = h.offset(d64).unwrap_or(0);
            u8 asz = h.u8_().unwrap_or(0);
            u8 seg = h.u8_().unwrap_or(0);
            if (!h.ok() || version != 2 || seg != 0 || (asz != 4 && asz != 8)) continue;
            // Tuples start at a multiple of their size from the set's start.
            u64 header = static_cast<u64>(h.position() - set_start) + (d64 ? 12 : 4);
            u64 tuple = 2u * asz;
            // With 32-bit offsets and 8-byte addresses the header is 8 + 4 = 12 bytes and a tuple
            // 16, so the padding is 4. The outer remainder turns a full tuple of padding into 0.
            u64 pad = (tuple - header % tuple) % tuple;
            h.skip(pad);
            usize ui = unit_index(info_off);
            if (ui == n) continue;
            // Marked even if no tuple survives, in which case the loop below will not read the
            // unit's DIE for ranges.
            covered.data()[ui] = 1;
            while (h.ok() && !h.is_empty()) {
                u64 b = h.uint(asz).unwrap_or(0), l = h.uint(asz).unwrap_or(0);
                if (!h.ok() || (b == 0 && l == 0)) break;
                push_range(ranges, b, b + l < b ? ~u64{0} : b + l, static_cast<u32>(ui));
            }
        }
        for (usize i = 0; i < n; ++i) {
            Unit& u = *main.units.data()[i];
            if (covered.data()[i] || !is_compile_like(u.ut)) continue;
            root(u);
            if (!u.root_ok) continue;
            u64 tag = u.root_tag;
            if (tag != dw::TAG_compile_unit && tag != dw::TAG_partial_unit && tag != dw::TAG_skeleton_unit) continue;
            // A skeleton is left out of the fallback because its functions are in the split file,
            // which is not loaded while indexing.
            if (!die_ranges(u, u.low, u.high, u.ranges, ranges, static_cast<u32>(i)) && !u.skeleton) {
                // No unit ranges: the unit's functions say where its code is.
                build_funcs(u);
                // The function ranges carry function indexes, so they are rebuilt here with the
                // unit's index.
                for (const AddrRange& x : u.franges) ranges.push(AddrRange{x.begin, x.end, static_cast<u32>(i)});
            }
        }
        core::slice::sort_unstable_by(ranges.as_mut_slice(), [](const AddrRange& a, const AddrRange& b) {
            return a.begin < b.begin;
        });
        u64 m = 0;
        rmax.reserve_exact(ranges.len());
        for (const AddrRange& x : ranges) {
            if (x.end > m) m = x.end;
            rmax.push(m);
        }
    }

    // Needs an exact match on the unit's start; the unit count n stands for no match.
    usize unit_index(u64 off) {
        Box<Unit>* p = main.units.data();
        usize n = main.units.len();
        usize lo = partition_point(p, n, [off](const Box<Unit>& u) { return u->off < off; });
        return lo < n && p[lo]->off == off ? lo : n;
    }

    // ---------------------------------------------------------------------------------------
    // Lookup.

    void emit(FrameSink sink, Option<Bytes> name, bool linkage, bool outermost, Option<Bytes> file, u64 line,
              u64 column) {
        FrameInfo fi;
        fi.name = name;
        fi.linkage = linkage;
        fi.outermost = outermost;
        fi.file = file;
        // Line and column 0 mean unknown and leave the field unset. Larger values are clamped to
        // 32 bits rather than cut off.
        if (line != 0) fi.line = static_cast<u32>(line > 0xffffffffu ? 0xffffffffu : line);
        if (column != 0) fi.column = static_cast<u32>(column > 0xffffffffu ? 0xffffffffu : column);
        sink.frame(sink.cx, fi);
    }

    Option<Bytes> func_name(Unit& fu, const Func& cf, bool& linkage) {
        // The const is cast away to cache the name in the unit's own Func. named is set even when
        // no name is found, so the reference chain is followed once.
        Func& f = const_cast<Func&>(cf);
        if (!f.named) {
            f.named = true;
            f.name = name_of(&fu, f.die, &f.linkage);
        }
        linkage = f.linkage;
        return f.name;
    }

    Option<Bytes> inl_name(Unit& fu, Inl& in, bool& linkage) {
        if (!in.named) {
            in.named = true;
            in.name = name_of(&fu, in.die, &in.linkage);
        }
        linkage = in.linkage;
        return in.name;
    }

    bool find_in_unit(Unit& u, u64 addr, SplitLoader loader, FrameSink sink) {
        root(u);
        if (!u.root_ok) return false;
        // Functions come from the split unit, if there is one, while lines come from u itself. A
        // missing split therefore still allows a frame with a location but no name.
        Unit* fu = u.skeleton ? split_of(u, loader) : &u;
        const Func* f = nullptr;
        if (fu != nullptr) {
            build_funcs(*fu);
            if (fu->funcs_state == 1) f = find_func(*fu, addr);
        }
        LineTable* lt = lines_of(u);
        Option<LineRow> row;
        if (lt != nullptr) row = lt->find(addr);
        // With neither a function nor a line row the unit knows nothing about the address, and
        // find() goes on to another.
        if (f == nullptr && row.is_none()) return false;

        Inl* chain[info::MAX_DEPTH];
        u32 n = 0;
        if (f != nullptr) {
            const InlRange* ir = fu->inl_ranges.data() + f->inl_first;
            usize cnt = f->inl_count;
            // One binary search per depth, outermost first. With depth 1 at 0x100-0x140, depth 2
            // at 0x110-0x120 and addr 0x118, the first two steps add a call each. At d = 3 the
            // entry found still has depth 2, so the loop ends with n = 2.
            for (u32 d = 1; n < info::MAX_DEPTH; ++d) {
                // The last range with (depth, begin) <= (d, addr).
                usize lo = partition_point(ir, cnt, [d, addr](const InlRange& r) {
                    return r.depth < d || (r.depth == d && r.begin <= addr);
                });
                if (lo == 0 || ir[lo - 1].depth != d || addr >= ir[lo - 1].end) break;
                chain[n++] = fu->inl.data() + ir[lo - 1].inl;
            }
        }

        // The innermost frame: its name, and the line table's location.
        Option<Bytes> name;
        bool linkage = false;
        if (n > 0)
            name = inl_name(*fu, *chain[n - 1], linkage);
        else if (f != nullptr)
            name = func_name(*fu, *f, linkage);
        Option<Bytes> file;
        u64 line = 0, column = 0;
        if (row.is_some()) {
            file = lt->file_path(row->file, scratch);
            line = row->line;
            column = row->column;
        }
        // Frames go out innermost first. Without inlined calls this one is also the outermost.
        emit(sink, name, linkage, n == 0, file, line, column);
        // Each outer frame: its name, and where the call one level in was made.
        for (u32 k = n; k > 0; --k) {
            // A call site is stored with the callee but belongs to the caller's frame. For n = 2,
            // the second frame has the name of chain[0] and the call site of chain[1]; the third
            // has the function's name and the call site of chain[0].
            const Inl& call = *chain[k - 1];
            Option<Bytes> outer = k >= 2 ? inl_name(*fu, *chain[k - 2], linkage) : func_name(*fu, *f, linkage);
            Option<Bytes> cf;
            // Before version 5, file 0 means no file.
            if (lt != nullptr && (call.call_file != 0 || lt->version() >= 5)) cf = lt->file_path(call.call_file, scratch);
            emit(sink, outer, linkage, k == 1, cf, call.call_line, call.call_column);
        }
        return true;
    }

    bool find(u64 addr, SplitLoader loader, FrameSink sink) {
        if (!indexed) index();
        const AddrRange* p = ranges.data();
        const u64* mx = rmax.data();
        usize lo = partition_point(p, ranges.len(), [addr](const AddrRange& r) { return r.begin <= addr; });
        // Remembers the unit just tried, so adjacent ranges of one unit do not repeat a failed
        // lookup. The start value is no real unit index.
        u32 last = ~u32{0};
        while (lo > 0) {
            --lo;
            if (mx[lo] <= addr) break;
            if (addr >= p[lo].end || p[lo].index == last) continue;
            last = p[lo].index;
            if (find_in_unit(*main.units.data()[p[lo].index], addr, loader, sink)) return true;
        }
        return false;
    }
};

core::option::Option<alloc::boxed::Box<Context>> Context::create(const Sections& main, const Sections* sup,
                                                                  const PackageSections* package) {
    // No .debug_info is a context without units, not a failure: the object's mapping still
    // answers from its symbol table.
    Box<Impl> im = Box<Impl>::new_();
    auto secs = [](const Sections& s) {
        return info::Secs{s.debug_info, s.debug_types, s.debug_abbrev, s.debug_str, s.debug_str_offsets,
                          s.debug_line_str, s.debug_addr, s.debug_ranges, s.debug_rnglists, s.debug_line};
    };
    im->main.s = secs(main);
    im->main.aranges = main.debug_aranges;
    Bytes sup_str;
    if (sup != nullptr) {
        im->has_sup = true;
        im->sup.s = secs(*sup);
        im->sup.ls = LineSections{sup->debug_line, sup->debug_line_str, sup->debug_str, sup->debug_str_offsets,
                                  Bytes()};
        // Points into the boxed Impl, whose address does not change when the box is released to
        // the Context below.
        im->main.sup = &im->sup;
        sup_str = sup->debug_str;
    }
    im->main.ls = LineSections{main.debug_line, main.debug_line_str, main.debug_str, main.debug_str_offsets, sup_str};
    if (package != nullptr) {
        // An unreadable unit index fails the whole creation, whereas an empty type index is
        // accepted and just finds no types.
        if (!parse_index(package->debug_cu_index, im->cu)) return None;
        if (!package->debug_tu_index.is_empty() && !parse_index(package->debug_tu_index, im->tu)) return None;
        im->has_pkg = true;
        im->pkg = package->dwo;
    }
    constexpr core::alloc::Layout layout = core::alloc::Layout::new_<Context>();
    u8* p = alloc::alloc::alloc(layout);
    if (p == nullptr) alloc::alloc::handle_alloc_error(layout);
    // Ownership leaves the box here and passes to the Context, whose destructor takes it back.
    Impl* raw = static_cast<Box<Impl>&&>(im).into_raw();
    return Box<Context>::from_raw(::new (static_cast<void*>(p)) Context(raw));
}

// The temporary box takes the Impl back and destroys it at the end of the statement.
Context::~Context() { Box<Impl>::from_raw(impl_); }

// A lookup fills the lazy caches and reuses the shared buffers, so two lookups on one Context must
// not overlap.
bool Context::find_frames(u64 addr, SplitLoader loader, FrameSink sink) { return impl_->find(addr, loader, sink); }

}  // namespace lumo::std::sys::backtrace::dwarf
