// Private to the library. The reader of one unit's DWARF line-number program (versions 2 to 5,
// 32- and 64-bit DWARF): the header is read when the table is made, the rows only on the first
// lookup, and then kept as address-sorted sequences so that later lookups are a binary search.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>

#include "reader.hpp"

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf {

// LineSections: what a line program refers to. For a split file, the ".dwo" sections.
struct LineSections {
    Bytes debug_line;
    Bytes debug_line_str;     // DW_FORM_line_strp
    Bytes debug_str;          // DW_FORM_strp
    Bytes debug_str_offsets;  // DW_FORM_strx*
    Bytes debug_str_sup;      // DW_FORM_strp_sup / DW_FORM_GNU_strp_alt: the supplementary file's .debug_str
};

// LineUnit: what the unit's entry says about its line program.
struct LineUnit {
    u64 offset = 0;                                // DW_AT_stmt_list
    core::option::Option<Bytes> comp_dir;          // DW_AT_comp_dir: joins relative names
    core::option::Option<u64> str_offsets_base;    // DW_AT_str_offsets_base; strx names need it
};

// LineRow: the answer of a lookup. File is the program's own index (see file_path); line 0
// means "no line" and column 0 "no column", as the producer wrote them.
struct LineRow {
    u32 file;
    u32 line;
    u32 column;
};

// LineTable: one unit's line program. Lookups fill it in place, without a lock of their own:
// its users hold the backtrace lock.
class LineTable {
public:
    // parse(): reads the header at `unit.offset` (cheap: the directory and file tables are only
    // located, not read). Nothing when the offset is outside .debug_line, the version is not 2
    // to 5, or the header is inconsistent. The table keeps views into `sections`, which must
    // outlive it.
    static core::option::Option<LineTable> parse(const LineSections& sections, const LineUnit& unit);

    LineTable(LineTable&&) = default;
    LineTable& operator=(LineTable&&) = default;
    LineTable(const LineTable&) = delete;
    LineTable& operator=(const LineTable&) = delete;

    u16 version() const { return version_; }

    // find(): the row with the greatest address <= addr in the sequence whose [start, end) holds
    // addr (of overlapping sequences, the one that starts last). The first call runs the
    // program; a program that turns out malformed keeps the sequences it finished before.
    core::option::Option<LineRow> find(u64 addr);

    // file_path(): the path of file `file` as addr2line prints it: an absolute name alone, else
    // joined with "/" to its directory, and a relative directory to the compilation directory
    // (in version 5 file 0 is the primary file and directory 0 the compilation directory; before,
    // files count from 1 and directory 0 is the compilation directory). The result is a view of
    // the section when no joining is needed, else of `scratch`, which is cleared and refilled.
    // Nothing for an index the table does not have. Reads the tables (and, for entries that
    // DW_LNE_define_file adds, the program) on first use.
    core::option::Option<Bytes> file_path(u64 file, alloc::vec::Vec<u8>& scratch);

    // Sequence: one run of rows over [start, end), as the program ended it with
    // DW_LNE_end_sequence.
    struct Sequence {
        u64 start, end;   // [start, end)
        u64 max_end;      // greatest end of this and every earlier sequence, to stop a search
        u32 first, count; // rows_[first .. first + count)
    };
    // sequences(): the address ranges the rows cover, sorted by start (runs the program on first
    // use); they stand in for the ranges of a unit that states none.
    core::slice::Slice<Sequence> sequences();

private:
    // Row: 16 bytes; the address is kept relative to its sequence's start.
    struct Row {
        u32 delta;
        u32 file;
        u32 line;
        u32 column;
    };
    struct File {
        core::option::Option<Bytes> name;
        u64 dir;
    };

    LineTable() = default;
    void load_tables();
    void load_rows();

    LineSections sections_{};
    core::option::Option<Bytes> comp_dir_;
    core::option::Option<u64> str_offsets_base_;
    Bytes tables_;   // directory and file tables (between the opcode lengths and the program)
    Bytes program_;  // the opcodes
    const u8* opcode_lengths_ = nullptr;  // opcode_base - 1 entries
    u16 version_ = 0;
    bool dwarf64_ = false;
    u8 min_inst_len_ = 1;
    u8 max_ops_ = 1;
    i8 line_base_ = 0;
    u8 line_range_ = 1;
    u8 opcode_base_ = 1;
    bool tables_loaded_ = false;
    bool rows_loaded_ = false;

    alloc::vec::Vec<core::option::Option<Bytes>> dirs_;
    alloc::vec::Vec<File> files_;
    alloc::vec::Vec<Row> rows_;
    alloc::vec::Vec<Sequence> sequences_;
};

}  // namespace lumo::std::sys::backtrace::dwarf
