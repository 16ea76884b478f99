#include "line.hpp"

#include <lumo/alloc/slice/sort.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf {

using core::option::None;
using core::option::Option;

namespace {

// Standard opcodes.
constexpr u8 LNS_copy = 1, LNS_advance_pc = 2, LNS_advance_line = 3, LNS_set_file = 4, LNS_set_column = 5,
             LNS_negate_stmt = 6, LNS_set_basic_block = 7, LNS_const_add_pc = 8, LNS_fixed_advance_pc = 9,
             LNS_set_prologue_end = 10, LNS_set_epilogue_begin = 11, LNS_set_isa = 12;
// Extended opcodes.
constexpr u8 LNE_end_sequence = 1, LNE_set_address = 2, LNE_define_file = 3, LNE_set_discriminator = 4;
// Content types of the version 5 entry formats.
constexpr u64 LNCT_path = 1, LNCT_directory_index = 2;
// Forms that entry formats use.
constexpr u64 FORM_block2 = 0x03, FORM_block4 = 0x04, FORM_data2 = 0x05, FORM_data4 = 0x06, FORM_data8 = 0x07,
              FORM_string = 0x08, FORM_block = 0x09, FORM_block1 = 0x0a, FORM_data1 = 0x0b, FORM_flag = 0x0c,
              FORM_sdata = 0x0d, FORM_strp = 0x0e, FORM_udata = 0x0f, FORM_sec_offset = 0x17,
              FORM_exprloc = 0x18, FORM_flag_present = 0x19, FORM_strx = 0x1a, FORM_strp_sup = 0x1d,
              FORM_data16 = 0x1e, FORM_line_strp = 0x1f, FORM_strx1 = 0x25, FORM_strx2 = 0x26,
              FORM_strx3 = 0x27, FORM_strx4 = 0x28, FORM_GNU_str_index = 0x1f02, FORM_GNU_strp_alt = 0x1f21;

bool is_absolute(Bytes path) { return path.len() != 0 && path.data()[0] == '/'; }

// The zero-terminated text at `offset` in a string section; nothing when out of range.
Option<Bytes> str_at(Bytes section, u64 offset) {
    Reader r = at(section, offset);
    return r.cstr();
}

// One attribute value of a directory or file entry: a text for the string forms, else a number.
struct FormValue {
    Option<Bytes> text;
    u64 number = 0;
};

struct FormContext {
    const LineSections* sections;
    Option<u64> str_offsets_base;
    bool dwarf64;
};

// read_form(): false for a form that cannot be read (unknown, or truncated input).
bool read_form(Reader& r, u64 form, const FormContext& cx, FormValue& out) {
    out = FormValue{};
    const LineSections& s = *cx.sections;
    Option<u64> index;
    switch (form) {
        case FORM_string: out.text = r.cstr(); return r.ok();
        case FORM_line_strp: {
            u64 off = r.offset(cx.dwarf64).unwrap_or(0);
            if (!r.ok()) return false;
            out.text = str_at(s.debug_line_str, off);
            return true;
        }
        case FORM_strp: {
            u64 off = r.offset(cx.dwarf64).unwrap_or(0);
            if (!r.ok()) return false;
            out.text = str_at(s.debug_str, off);
            return true;
        }
        case FORM_strp_sup:
        case FORM_GNU_strp_alt: {
            u64 off = r.offset(cx.dwarf64).unwrap_or(0);
            if (!r.ok()) return false;
            out.text = str_at(s.debug_str_sup, off);
            return true;
        }
        case FORM_strx:
        case FORM_GNU_str_index: index = r.uleb(); break;
        case FORM_strx1: index = r.u8_().map([](u8 v) { return u64{v}; }); break;
        case FORM_strx2: index = r.u16_().map([](u16 v) { return u64{v}; }); break;
        case FORM_strx3: index = r.u24_().map([](u32 v) { return u64{v}; }); break;
        case FORM_strx4: index = r.u32_().map([](u32 v) { return u64{v}; }); break;
        case FORM_udata: out.number = r.uleb().unwrap_or(0); return r.ok();
        case FORM_sdata: out.number = static_cast<u64>(r.sleb().unwrap_or(0)); return r.ok();
        case FORM_data1:
        case FORM_flag: out.number = r.u8_().unwrap_or(0); return r.ok();
        case FORM_data2: out.number = r.u16_().unwrap_or(0); return r.ok();
        case FORM_data4: out.number = r.u32_().unwrap_or(0); return r.ok();
        case FORM_data8: out.number = r.u64_().unwrap_or(0); return r.ok();
        case FORM_sec_offset: out.number = r.offset(cx.dwarf64).unwrap_or(0); return r.ok();
        case FORM_flag_present: out.number = 1; return true;
        case FORM_data16: return r.skip(16);
        case FORM_block1: return r.skip(r.u8_().unwrap_or(0)) && r.ok();
        case FORM_block2: return r.skip(r.u16_().unwrap_or(0)) && r.ok();
        case FORM_block4: return r.skip(r.u32_().unwrap_or(0)) && r.ok();
        case FORM_block:
        case FORM_exprloc: {
            u64 n = r.uleb().unwrap_or(0);
            return r.ok() && r.skip(n);
        }
        default: return false;
    }
    if (index.is_none()) return false;
    // strx: an entry of .debug_str_offsets past the unit's base, then the text in .debug_str.
    if (cx.str_offsets_base.is_some()) {
        const u64 size = cx.dwarf64 ? 8 : 4;
        const u64 i = index.unwrap_unchecked();
        const u64 base = cx.str_offsets_base.unwrap_unchecked();
        if (i <= (~u64{0} - base) / size) {
            Reader e = at(s.debug_str_offsets, base + i * size);
            Option<u64> off = e.offset(cx.dwarf64);
            if (off.is_some()) out.text = str_at(s.debug_str, off.unwrap_unchecked());
        }
    }
    return true;
}

// Reads `count` version 5 entries described by the format list `formats` (`format_count`
// pairs of content type and form) and hands each path and directory index to `add`.
template <class Add>
bool read_entries(Reader& t, Reader formats, u8 format_count, u64 count, const FormContext& cx, Add add) {
    // Every entry that holds anything takes at least one byte; entries of zero-size forms hold no
    // path, so a count beyond the bytes left only repeats empty entries.
    if (count > t.remaining()) count = t.remaining();
    for (u64 i = 0; i < count; ++i) {
        Reader f = formats;
        Option<Bytes> path;
        u64 dir = 0;
        for (u8 k = 0; k < format_count; ++k) {
            u64 type = f.uleb().unwrap_or(0);
            u64 form = f.uleb().unwrap_or(0);
            if (!f.ok()) return false;
            FormValue v;
            if (!read_form(t, form, cx, v)) return false;
            if (type == LNCT_path) path = v.text;
            else if (type == LNCT_directory_index) dir = v.number;
        }
        add(path, dir);
    }
    return true;
}

// Skips a version 5 format list, returning a reader over it.
Option<Reader> format_list(Reader& t, u8& count) {
    count = t.u8_().unwrap_or(0);
    const u8* start = t.position();
    for (u8 k = 0; k < count; ++k) {
        (void)t.uleb();
        (void)t.uleb();
    }
    if (!t.ok()) return None;
    return Reader(start, static_cast<usize>(t.position() - start));
}

// A row while its sequence is being read: full address, sorted when the sequence ends.
struct WideRow {
    u64 address;
    u32 file;
    u32 line;
    u32 column;
};

// last_at_or_before(): the greatest index below n where `holds` (true at 0, then true up to
// some index and false after it). The halving keeps no branch on the data, so the compiler
// selects with a conditional move instead of guessing.
template <class Holds>
usize last_at_or_before(usize n, Holds holds) {
    usize base = 0;
    while (n > 1) {
        const usize half = n / 2;
        base = holds(base + half) ? base + half : base;
        n -= half;
    }
    return base;
}

u32 clamp32(u64 v) { return v > 0xffffffffu ? 0xffffffffu : static_cast<u32>(v); }

}  // namespace

Option<LineTable> LineTable::parse(const LineSections& sections, const LineUnit& unit) {
    Reader r = at(sections.debug_line, unit.offset);
    if (!r.ok()) return None;
    u64 length = r.u32_().unwrap_or(0);
    if (!r.ok()) return None;
    bool dwarf64 = false;
    if (length == 0xffffffffu) {
        dwarf64 = true;
        length = r.u64_().unwrap_or(0);
    } else if (length >= 0xfffffff0u) {
        return None;  // reserved escape values
    }
    Option<Reader> body_opt = r.split(length);
    if (body_opt.is_none()) return None;
    Reader body = body_opt.unwrap_unchecked();

    LineTable t;
    t.sections_ = sections;
    t.comp_dir_ = unit.comp_dir;
    t.str_offsets_base_ = unit.str_offsets_base;
    t.dwarf64_ = dwarf64;
    t.version_ = body.u16_().unwrap_or(0);
    if (t.version_ < 2 || t.version_ > 5) return None;
    if (t.version_ >= 5) {
        (void)body.u8_();  // address_size: DW_LNE_set_address carries its own operand size
        (void)body.u8_();  // segment_selector_size
    }
    const u64 header_length = body.offset(dwarf64).unwrap_or(0);
    Option<Reader> header_opt = body.split(header_length);
    if (!body.ok() || header_opt.is_none()) return None;
    Reader h = header_opt.unwrap_unchecked();
    t.program_ = Bytes(body.position(), body.remaining());

    t.min_inst_len_ = h.u8_().unwrap_or(0);
    if (t.version_ >= 4) t.max_ops_ = h.u8_().unwrap_or(0);
    (void)h.u8_();  // default_is_stmt: lookups do not distinguish statements
    t.line_base_ = static_cast<i8>(h.u8_().unwrap_or(0));
    t.line_range_ = h.u8_().unwrap_or(0);
    t.opcode_base_ = h.u8_().unwrap_or(0);
    if (!h.ok() || t.max_ops_ == 0 || t.line_range_ == 0 || t.opcode_base_ == 0) return None;
    Option<Bytes> lengths = h.bytes(t.opcode_base_ - 1u);
    if (lengths.is_none()) return None;
    t.opcode_lengths_ = lengths.unwrap_unchecked().data();
    t.tables_ = Bytes(h.position(), h.remaining());
    return Option<LineTable>(static_cast<LineTable&&>(t));
}

void LineTable::load_tables() {
    if (tables_loaded_) return;
    tables_loaded_ = true;
    Reader t(tables_);
    if (version_ < 5) {
        // include_directories, then file_names, each ended by an empty name.
        for (;;) {
            Option<Bytes> d = t.cstr();
            if (d.is_none() || d.unwrap_unchecked().len() == 0) break;
            dirs_.push(d);
        }
        for (;;) {
            Option<Bytes> name = t.cstr();
            if (name.is_none() || name.unwrap_unchecked().len() == 0) break;
            u64 dir = t.uleb().unwrap_or(0);
            (void)t.uleb();  // modification time
            (void)t.uleb();  // length
            if (!t.ok()) break;
            files_.push(File{name, dir});
        }
        return;
    }
    const FormContext cx{&sections_, str_offsets_base_, dwarf64_};
    u8 dir_formats_count = 0;
    Option<Reader> dir_formats = format_list(t, dir_formats_count);
    if (dir_formats.is_none()) return;
    u64 dirs_count = t.uleb().unwrap_or(0);
    if (!t.ok()) return;
    if (!read_entries(t, dir_formats.unwrap_unchecked(), dir_formats_count, dirs_count, cx,
                      [&](Option<Bytes> path, u64) { dirs_.push(path); }))
        return;
    u8 file_formats_count = 0;
    Option<Reader> file_formats = format_list(t, file_formats_count);
    if (file_formats.is_none()) return;
    u64 files_count = t.uleb().unwrap_or(0);
    if (!t.ok()) return;
    (void)read_entries(t, file_formats.unwrap_unchecked(), file_formats_count, files_count, cx,
                       [&](Option<Bytes> path, u64 dir) { files_.push(File{path, dir}); });
}

void LineTable::load_rows() {
    if (rows_loaded_) return;
    rows_loaded_ = true;
    load_tables();

    alloc::vec::Vec<WideRow> seq;  // the sequence being read
    bool seq_sorted = true;
    Reader r(program_);

    u64 address = 0, op_index = 0, file = 1, line = 1, column = 0;
    auto reset = [&] {
        address = 0;
        op_index = 0;
        file = 1;
        line = 1;
        column = 0;
    };
    auto advance = [&](u64 operation_advance) {
        if (max_ops_ == 1) {
            address += u64{min_inst_len_} * operation_advance;
        } else {
            // VLIW: the operation index counts within an instruction of max_ops_ operations.
            const u64 total = op_index + operation_advance;
            address += u64{min_inst_len_} * (total / max_ops_);
            op_index = total % max_ops_;
        }
    };
    auto emit = [&] {
        if (!seq.is_empty() && address < seq.last().unwrap_unchecked().address) seq_sorted = false;
        seq.push(WideRow{address, clamp32(file), static_cast<u32>(line), clamp32(column)});
    };
    auto end_sequence = [&] {
        const u64 end = address;
        if (!seq.is_empty()) {
            if (!seq_sorted)
                alloc::slice::sort_by(seq.as_mut_slice(),
                                      [](const WideRow& a, const WideRow& b) { return a.address < b.address; });
            const u64 start = seq[0].address;
            // An empty or reversed range holds nothing; a range past 4 GiB is no code.
            if (end > start && end - start <= 0xffffffffu) {
                const usize first = rows_.len();
                for (const WideRow& w : seq) {
                    if (w.address >= end) break;  // rows at or past the end are never found
                    const Row row{static_cast<u32>(w.address - start), w.file, w.line, w.column};
                    // Of rows at one address only the last is ever found: it replaces the others.
                    if (rows_.len() > first && rows_[rows_.len() - 1].delta == row.delta) rows_[rows_.len() - 1] = row;
                    else rows_.push(row);
                }
                if (first <= 0xffffffffu && rows_.len() <= 0xffffffffu)
                    sequences_.push(Sequence{start, end, end, static_cast<u32>(first), static_cast<u32>(rows_.len() - first)});
                else
                    rows_.truncate(first);
            }
        }
        seq.truncate(0);
        seq_sorted = true;
        reset();
    };

    while (r.ok() && !r.is_empty()) {
        const u8 op = r.u8_().unwrap_unchecked();
        if (op >= opcode_base_) {
            const u8 adjusted = static_cast<u8>(op - opcode_base_);
            advance(adjusted / line_range_);
            line += static_cast<u64>(static_cast<i64>(line_base_) + adjusted % line_range_);
            emit();
            continue;
        }
        switch (op) {
            case 0: {
                const u64 len = r.uleb().unwrap_or(0);
                Option<Reader> sub_opt = r.split(len);
                if (!r.ok() || sub_opt.is_none()) break;
                Reader sub = sub_opt.unwrap_unchecked();
                if (len == 0) break;
                const u8 ext = sub.u8_().unwrap_unchecked();
                switch (ext) {
                    case LNE_end_sequence: end_sequence(); break;  // its row marks the end only
                    case LNE_set_address: {
                        // The operand fills the rest of the opcode: 1 to 8 bytes, little-endian.
                        const usize n = sub.remaining();
                        if (n >= 1 && n <= 8) {
                            u64 v = 0;
                            for (usize i = 0; i < n; ++i) v |= u64{sub.position()[i]} << (8 * i);
                            address = v;
                            op_index = 0;
                        }
                        break;
                    }
                    case LNE_define_file: {
                        // Gone in version 5, whose file table is complete; skipped there so that
                        // indexes never depend on the program.
                        if (version_ >= 5) break;
                        Option<Bytes> name = sub.cstr();
                        u64 dir = sub.uleb().unwrap_or(0);
                        if (sub.ok() && name.is_some()) files_.push(File{name, dir});
                        break;
                    }
                    case LNE_set_discriminator:
                    default: break;  // skipped by its length
                }
                break;
            }
            case LNS_copy: emit(); break;
            case LNS_advance_pc: advance(r.uleb().unwrap_or(0)); break;
            case LNS_advance_line: line += static_cast<u64>(r.sleb().unwrap_or(0)); break;
            case LNS_set_file: file = r.uleb().unwrap_or(0); break;
            case LNS_set_column: column = r.uleb().unwrap_or(0); break;
            case LNS_negate_stmt:
            case LNS_set_basic_block:
            case LNS_set_prologue_end:
            case LNS_set_epilogue_begin: break;
            case LNS_const_add_pc: advance((255u - opcode_base_) / line_range_); break;
            case LNS_fixed_advance_pc:
                address += r.u16_().unwrap_or(0);
                op_index = 0;
                break;
            case LNS_set_isa: (void)r.uleb(); break;
            default: {
                // A standard opcode this reader does not know: skip its operands by the header's
                // count, each a LEB128 number.
                const u8 n = opcode_lengths_[op - 1];
                for (u8 k = 0; k < n; ++k) (void)r.uleb();
                break;
            }
        }
    }
    // A sequence the program did not end is dropped, as is everything after a malformed opcode.

    rows_.shrink_to_fit();
    sequences_.shrink_to_fit();
    alloc::slice::sort_by(sequences_.as_mut_slice(), [](const Sequence& a, const Sequence& b) {
        return a.start != b.start ? a.start < b.start : a.end < b.end;
    });
    u64 max_end = 0;
    for (Sequence& s : sequences_) {
        if (s.end > max_end) max_end = s.end;
        s.max_end = max_end;
    }
}

Option<LineRow> LineTable::find(u64 addr) {
    load_rows();
    const usize n = sequences_.len();
    if (n == 0 || sequences_[0].start > addr) return None;
    // The last sequence that starts at or before addr; then back over those that overlap it.
    const Sequence* seqs = sequences_.data();
    const usize last = last_at_or_before(n, [&](usize i) { return seqs[i].start <= addr; });
    for (usize i = last + 1; i > 0 && seqs[i - 1].max_end > addr; --i) {
        const Sequence& s = seqs[i - 1];
        if (s.end <= addr) continue;
        // The row at the greatest address <= addr (each address keeps the last row written);
        // the first row is at the start, so there is one.
        const Row* rows = rows_.data() + s.first;
        const u32 delta = static_cast<u32>(addr - s.start);
        const Row& row = rows[last_at_or_before(s.count, [&](usize k) { return rows[k].delta <= delta; })];
        return LineRow{row.file, row.line, row.column};
    }
    return None;
}

core::slice::Slice<LineTable::Sequence> LineTable::sequences() {
    load_rows();
    return sequences_.as_slice();
}

Option<Bytes> LineTable::file_path(u64 file, alloc::vec::Vec<u8>& scratch) {
    load_tables();
    u64 index = file;
    if (version_ < 5) {
        if (file == 0) return None;
        index = file - 1;
        // DW_LNE_define_file adds entries that only the program names.
        if (index >= files_.len()) load_rows();
    }
    if (index >= files_.len()) return None;
    const File& f = files_[static_cast<usize>(index)];
    if (f.name.is_none()) return None;
    const Bytes name = f.name.unwrap_unchecked();
    if (is_absolute(name)) return name;

    // The directory as the entry names it; before version 5, directory 0 is the compilation
    // directory, which is not in the table.
    Option<Bytes> subdir;
    u64 dir = f.dir;
    if (version_ < 5) dir = dir - 1;  // 0 wraps to no entry
    if (dir < dirs_.len()) subdir = dirs_[static_cast<usize>(dir)];
    Option<Bytes> base;
    if (subdir.is_none() || !is_absolute(subdir.unwrap_unchecked())) base = comp_dir_;

    // Empty components (a compilation directory mapped to nothing) add no separator.
    scratch.truncate(0);
    const u8 slash = '/';
    const Option<Bytes> parts[2] = {base, subdir};
    for (const Option<Bytes>& part : parts) {
        if (part.is_none() || part.unwrap_unchecked().is_empty()) continue;
        scratch.extend_from_slice(part.unwrap_unchecked());
        scratch.push(slash);
    }
    if (scratch.is_empty()) return name;
    scratch.extend_from_slice(name);
    return Bytes(scratch.data(), scratch.len());
}

}  // namespace lumo::std::sys::backtrace::dwarf
