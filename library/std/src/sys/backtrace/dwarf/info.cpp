/*
 * Decodes the parts of DWARF that the rest of the resolver builds on: unit headers, abbreviation
 * tables and single attribute values. parse_units walks a section and records for each unit it
 * accepts an Enc (address size, 32- or 64-bit offsets, version) and where its abbreviations and
 * first DIE lie. parse_abbrevs turns the abbreviations at such an offset into a table for that
 * same Enc, and Abbrevs::find looks up a DIE's code in it. read_value then decodes attributes form
 * by form, again under the unit's Enc. Input that ends early or uses an unknown form is reported
 * as failure or skipped, so a result counts only when the call returned true.
 */
#include <std/src/sys/backtrace/dwarf/info.hpp>

#include <std/src/sys/backtrace/dwarf/constants.hpp>
#include <std/src/sys/backtrace/search.hpp>

#include <lumo/core/slice/sort.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf::info {

using alloc::boxed::Box;
using alloc::vec::Vec;

namespace {

// Reads the n bytes that follow a block's length; out is left untouched when fewer remain.
bool block(Reader& r, u64 n, Value& out) {
    auto b = r.bytes(n);
    if (b.is_none()) return false;
    out.cls = Value::Block;
    out.b = *b;
    return true;
}

// Stores the class and the raw number, then reports whether the read worked. On failure out
// already holds the class and a zero, so callers must go by the return value.
bool set(Reader& r, Value& out, Value::Cls cls, core::option::Option<u64> v) {
    out.cls = cls;
    out.v = v.unwrap_or(0);
    return r.ok() && v.is_some();
}

// Widens the three-byte read to the Option<u64> that set() takes, keeping a failed read distinct
// from a zero.
core::option::Option<u64> u24(Reader& r) {
    auto v = r.u24_();
    if (v.is_none()) return core::option::None;
    return static_cast<u64>(*v);
}

}  // namespace

// Decodes one attribute value at r and leaves r just past it. Nothing is resolved here: string
// offsets, indexes and references stay raw numbers in out.v, and out.cls tells the caller which
// section or table they belong to. Enc must be that of the unit being read, since it sets the
// width of addresses and offsets; a wrong one would misplace every later attribute of the DIE.
// `implicit` matters for DW_FORM_implicit_const alone.
bool read_value(Reader& r, u64 form, i64 implicit, const Enc& e, Value& out) {
    for (u32 hops = 0; hops < MAX_INDIRECT; ++hops) {
        switch (form) {
            case dw::FORM_addr: return set(r, out, Value::Addr, r.uint(e.addr_size));
            case dw::FORM_block2: {
                auto n = r.u16_();
                return n.is_some() && block(r, *n, out);
            }
            case dw::FORM_block4: {
                auto n = r.u32_();
                return n.is_some() && block(r, *n, out);
            }
            case dw::FORM_block:
            case dw::FORM_exprloc: {
                auto n = r.uleb();
                return n.is_some() && block(r, *n, out);
            }
            case dw::FORM_block1: {
                auto n = r.u8_();
                return n.is_some() && block(r, *n, out);
            }
            case dw::FORM_data1: return set(r, out, Value::Const, r.uint(1));
            case dw::FORM_data2: return set(r, out, Value::Const, r.uint(2));
            case dw::FORM_data4: return set(r, out, Value::Const, r.uint(4));
            case dw::FORM_data8: return set(r, out, Value::Const, r.uint(8));
            case dw::FORM_data16: return block(r, 16, out);
            case dw::FORM_udata: return set(r, out, Value::Const, r.uleb());
            case dw::FORM_sdata: {
                auto v = r.sleb();
                out.cls = Value::Signed;
                // Signed values travel as their two's complement bits, so -1 is stored as
                // 0xffffffffffffffff and has to be cast back to i64 when cls is Signed.
                out.v = static_cast<u64>(v.unwrap_or(0));
                return v.is_some();
            }
            case dw::FORM_implicit_const:
                out.cls = Value::Signed;
                out.v = static_cast<u64>(implicit);
                return true;
            case dw::FORM_flag: return set(r, out, Value::Flag, r.uint(1));
            case dw::FORM_flag_present:
                out.cls = Value::Flag;
                out.v = 1;
                return true;
            case dw::FORM_string: {
                auto s = r.cstr();
                if (s.is_none()) return false;
                out.cls = Value::Str;
                out.b = *s;
                return true;
            }
            case dw::FORM_strp: return set(r, out, Value::Strp, r.offset(e.dwarf64));
            case dw::FORM_line_strp: return set(r, out, Value::LineStrp, r.offset(e.dwarf64));
            case dw::FORM_strp_sup:
            case dw::FORM_GNU_strp_alt: return set(r, out, Value::SupStrp, r.offset(e.dwarf64));
            case dw::FORM_strx:
            case dw::FORM_GNU_str_index: return set(r, out, Value::StrIndex, r.uleb());
            case dw::FORM_strx1: return set(r, out, Value::StrIndex, r.uint(1));
            case dw::FORM_strx2: return set(r, out, Value::StrIndex, r.uint(2));
            case dw::FORM_strx3: return set(r, out, Value::StrIndex, u24(r));
            case dw::FORM_strx4: return set(r, out, Value::StrIndex, r.uint(4));
            case dw::FORM_addrx:
            case dw::FORM_GNU_addr_index: return set(r, out, Value::AddrIndex, r.uleb());
            case dw::FORM_addrx1: return set(r, out, Value::AddrIndex, r.uint(1));
            case dw::FORM_addrx2: return set(r, out, Value::AddrIndex, r.uint(2));
            case dw::FORM_addrx3: return set(r, out, Value::AddrIndex, u24(r));
            case dw::FORM_addrx4: return set(r, out, Value::AddrIndex, r.uint(4));
            case dw::FORM_ref1: return set(r, out, Value::Ref, r.uint(1));
            case dw::FORM_ref2: return set(r, out, Value::Ref, r.uint(2));
            case dw::FORM_ref4: return set(r, out, Value::Ref, r.uint(4));
            case dw::FORM_ref8: return set(r, out, Value::Ref, r.uint(8));
            case dw::FORM_ref_udata: return set(r, out, Value::Ref, r.uleb());
            // Version 2 wrote DW_FORM_ref_addr in the size of an address.
            case dw::FORM_ref_addr:
                return set(r, out, Value::RefAddr, e.version <= 2 ? r.uint(e.addr_size) : r.offset(e.dwarf64));
            case dw::FORM_ref_sup4: return set(r, out, Value::RefSup, r.uint(4));
            case dw::FORM_ref_sup8: return set(r, out, Value::RefSup, r.uint(8));
            case dw::FORM_GNU_ref_alt: return set(r, out, Value::RefSup, r.offset(e.dwarf64));
            case dw::FORM_ref_sig8: return set(r, out, Value::RefSig, r.u64_());
            case dw::FORM_sec_offset: return set(r, out, Value::SecOffset, r.offset(e.dwarf64));
            case dw::FORM_loclistx: return set(r, out, Value::LocIndex, r.uleb());
            case dw::FORM_rnglistx: return set(r, out, Value::RngIndex, r.uleb());
            // The real form comes first in the data, as a ULEB, and may itself be indirect. The
            // loop limit keeps a long chain of them from running on; once it is used up the value
            // fails.
            case dw::FORM_indirect: {
                auto f = r.uleb();
                // The value of an implicit constant lives in the abbreviation, which an
                // indirect form has none of.
                if (f.is_none() || *f == dw::FORM_implicit_const) return false;
                form = *f;
                continue;
            }
            default: return false;
        }
    }
    return false;
}

// Gives the encoded size of a form when Enc alone decides it, or -1 when the data must be read to
// know. It has to agree with what read_value consumes for the same form: a size that differs would
// make a skip by Abbrev::fixed land in the middle of a DIE.
i32 fixed_size(u64 form, const Enc& e) {
    switch (form) {
        case dw::FORM_addr: return e.addr_size;
        case dw::FORM_data1:
        case dw::FORM_ref1:
        case dw::FORM_flag:
        case dw::FORM_strx1:
        case dw::FORM_addrx1: return 1;
        case dw::FORM_data2:
        case dw::FORM_ref2:
        case dw::FORM_strx2:
        case dw::FORM_addrx2: return 2;
        case dw::FORM_strx3:
        case dw::FORM_addrx3: return 3;
        case dw::FORM_data4:
        case dw::FORM_ref4:
        case dw::FORM_ref_sup4:
        case dw::FORM_strx4:
        case dw::FORM_addrx4: return 4;
        case dw::FORM_data8:
        case dw::FORM_ref8:
        case dw::FORM_ref_sig8:
        case dw::FORM_ref_sup8: return 8;
        case dw::FORM_data16: return 16;
        case dw::FORM_flag_present:
        case dw::FORM_implicit_const: return 0;
        case dw::FORM_strp:
        case dw::FORM_line_strp:
        case dw::FORM_strp_sup:
        case dw::FORM_GNU_strp_alt:
        case dw::FORM_GNU_ref_alt:
        case dw::FORM_sec_offset: return e.offset_size();
        case dw::FORM_ref_addr: return e.version <= 2 ? e.addr_size : e.offset_size();
        default: return -1;
    }
}

const Abbrev* Abbrevs::find(u64 code) const {
    const Abbrev* p = list.data();
    usize n = list.len();
    // The subtraction is unsigned, so code 0 wraps to the largest u64 and fails the bound, giving
    // null. With three entries, code 3 gives 2 < 3 and the last entry, while code 4 gives null.
    if (dense) return code - 1 < n ? p + (code - 1) : nullptr;
    usize lo = partition_point(p, n, [code](const Abbrev& a) { return a.code < code; });
    return lo < n && p[lo].code == code ? p + lo : nullptr;
}

// Reads declarations up to the zero code that ends the table. Entries are appended to out, which
// is not cleared first, so it should arrive empty; after a false return it may be partly filled.
// The sizes stored in `fixed` hold only for units with the same Enc, which is why it is kept in
// the table.
bool parse_abbrevs(Bytes section, u64 offset, const Enc& enc, Abbrevs& out) {
    Reader r = at(section, offset);
    if (!r.ok()) return false;
    out.enc = enc;
    bool sorted = true;
    for (;;) {
        u64 code = r.uleb().unwrap_or(0);
        if (!r.ok()) return false;
        if (code == 0) break;
        Abbrev a;
        a.code = code;
        a.tag = r.uleb().unwrap_or(0);
        a.children = r.u8_().unwrap_or(0) != 0;
        // The attributes of all declarations share one array, and each entry keeps a start and a
        // count into it. Indexes stay right when that array grows and when the list is sorted
        // below.
        a.first = static_cast<u32>(out.forms_of.len());
        a.count = 0;
        a.fixed = 0;
        for (;;) {
            u64 name = r.uleb().unwrap_or(0);
            u64 form = r.uleb().unwrap_or(0);
            if (!r.ok()) return false;
            // Only a pair of zeros ends the attribute list.
            if (name == 0 && form == 0) break;
            i64 implicit = 0;
            // The constant sits in the abbreviation right after the form, so it must be consumed
            // here or the next pair would be read from its bytes.
            if (form == dw::FORM_implicit_const) implicit = r.sleb().unwrap_or(0);
            // Names and forms past 32 bits are nothing this reader knows; keeping them as an
            // unknown form makes a DIE that uses them fail rather than misparse.
            AttrForm s{name > 0xffffffffu ? 0xffffffffu : static_cast<u32>(name),
                   form > 0xffffffffu ? 0xffffffffu : static_cast<u32>(form), implicit};
            out.forms_of.push(s);
            ++a.count;
            if (a.fixed >= 0) {
                i32 sz = fixed_size(form, enc);
                // Once one form has no fixed size the total stays -1. With 8-byte addresses, an
                // addr and a data4 add up to 12; a udata after them makes it -1.
                a.fixed = sz < 0 ? -1 : a.fixed + sz;
            }
        }
        if (!out.list.is_empty() && out.list.last()->code >= code) sorted = false;
        out.list.push(a);
    }
    if (!r.ok()) return false;
    const Abbrev* p = out.list.data();
    usize n = out.list.len();
    // Dense means that code i + 1 sits at index i, which lets find() index directly. Codes 1, 2, 3
    // qualify; 2, 5, 9 do not, but are already in order for the binary search and need no sort.
    out.dense = true;
    for (usize i = 0; i < n; ++i) {
        if (p[i].code != i + 1) {
            out.dense = false;
            break;
        }
    }
    if (!out.dense && !sorted) {
        core::slice::sort_unstable_by(out.list.as_mut_slice(), [](const Abbrev& a, const Abbrev& b) {
            return a.code < b.code;
        });
    }
    return true;
}

// Appends the units of one section to out, in section order. Each unit keeps a pointer to f, so f
// must stay at its address for as long as they are used. `types` matters only before version 5,
// whose headers carry the unit type themselves.
void parse_units(File& f, Bytes sec, bool types, Vec<Box<Unit>>& out) {
    Reader r(sec);
    while (!r.is_empty()) {
        u64 start = static_cast<u64>(r.position() - sec.data());
        u64 len = r.u32_().unwrap_or(0);
        bool dwarf64 = false;
        if (len == 0xffffffffu) {
            dwarf64 = true;
            len = r.u64_().unwrap_or(0);
        } else if (len >= 0xfffffff0u) {
            // The remaining values are reserved, and without a length the next unit cannot be
            // found, so the walk ends with the units gathered so far.
            return;
        }
        // This moves r past the whole unit before its header is read, so each `continue` below
        // drops just this unit and goes on with the next.
        auto body = r.split(len);
        if (!r.ok() || body.is_none()) return;
        Reader h = *body;
        // The length does not count its own field. A 32-bit unit at offset 0 with length 0x20 has
        // its body at 4 and ends at 0x24; in the 64-bit format the body would start at 12.
        u64 end = static_cast<u64>(h.position() - sec.data()) + len;
        Box<Unit> u = Box<Unit>::new_();
        u->file = &f;
        u->sec = sec;
        u->off = start;
        u->end = end;
        u->enc.dwarf64 = dwarf64;
        u->enc.version = h.u16_().unwrap_or(0);
        u16 v = u->enc.version;
        if (v < 2 || v > 5) continue;
        if (v >= 5) {
            u->ut = h.u8_().unwrap_or(0);
            u->enc.addr_size = h.u8_().unwrap_or(0);
            u->abbrev_off = h.offset(dwarf64).unwrap_or(0);
            switch (u->ut) {
                case dw::UT_type:
                case dw::UT_split_type:
                    u->sig = h.u64_().unwrap_or(0);
                    u->type_off = h.offset(dwarf64).unwrap_or(0);
                    break;
                case dw::UT_skeleton:
                case dw::UT_split_compile:
                    u->dwo_id = h.u64_().unwrap_or(0);
                    u->has_dwo_id = true;
                    break;
                case dw::UT_compile:
                case dw::UT_partial: break;
                default: continue;
            }
        } else {
            // Before version 5 the abbreviation offset comes ahead of the address size; version 5
            // swapped the two.
            u->abbrev_off = h.offset(dwarf64).unwrap_or(0);
            u->enc.addr_size = h.u8_().unwrap_or(0);
            if (types) {
                u->ut = dw::UT_type;
                u->sig = h.u64_().unwrap_or(0);
                u->type_off = h.offset(dwarf64).unwrap_or(0);
            } else {
                u->ut = dw::UT_compile;
            }
        }
        u8 a = u->enc.addr_size;
        // One check covers all the header reads above, whose failures were replaced by zeros. The
        // address size is limited to widths that read_value can pass on to uint().
        if (!h.ok() || (a != 1 && a != 2 && a != 4 && a != 8)) continue;
        u->die = static_cast<u64>(h.position() - sec.data());
        out.push(static_cast<Box<Unit>&&>(u));
    }
}

Unit::~Unit() {
    // The unit owns its line table through a raw pointer, null when there is none. Rebuilding the
    // Box takes ownership back, and the temporary frees the table.
    if (lines != nullptr) Box<LineTable>::from_raw(lines);
}

File::~File() {
    // The entries own their tables, so pointers obtained from Abbrevs::find must not outlive the
    // File.
    for (AbEntry& e : abbrevs) Box<Abbrevs>::from_raw(e.ab);
}

}  // namespace lumo::std::sys::backtrace::dwarf::info
