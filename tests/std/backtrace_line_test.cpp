// The DWARF line-program reader: hand-built programs for each opcode class, header layout,
// entry form and malformation, then real programs of every DWARF version (and the library
// itself) checked against addr2line and llvm-symbolizer.
#include "../../library/std/src/sys/backtrace/dwarf/line.hpp"

#include <gtest/gtest.h>

#include "support/dwarf_units.hpp"

#include <elf.h>
#include <stdio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <tuple>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;
using dw::LineTable;
using lumo::u64;
using lumo::u8;
using Buf = std::vector<uint8_t>;

dw::Bytes view(const Buf& b) { return dw::Bytes(b.data(), b.size()); }
std::string text(dw::Bytes b) { return std::string(reinterpret_cast<const char*>(b.data()), b.len()); }

// ---------------------------------------------------------------------------------------------
// Writing DWARF by hand.

struct Out {
    Buf b;
    Out& u8_(uint64_t v) { return le(v, 1); }
    Out& u16_(uint64_t v) { return le(v, 2); }
    Out& u32_(uint64_t v) { return le(v, 4); }
    Out& u64_(uint64_t v) { return le(v, 8); }
    Out& le(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
        return *this;
    }
    Out& off(uint64_t v, bool dwarf64) { return le(v, dwarf64 ? 8 : 4); }
    Out& uleb(uint64_t v) {
        do {
            uint8_t byte = v & 0x7f;
            v >>= 7;
            b.push_back(byte | (v != 0 ? 0x80 : 0));
        } while (v != 0);
        return *this;
    }
    Out& sleb(int64_t v) {
        for (;;) {
            uint8_t byte = v & 0x7f;
            v >>= 7;
            const bool done = (v == 0 && (byte & 0x40) == 0) || (v == -1 && (byte & 0x40) != 0);
            b.push_back(byte | (done ? 0 : 0x80));
            if (done) return *this;
        }
    }
    Out& str(const std::string& s) {
        b.insert(b.end(), s.begin(), s.end());
        b.push_back(0);
        return *this;
    }
    Out& raw(const Buf& more) {
        b.insert(b.end(), more.begin(), more.end());
        return *this;
    }
};

// A line program's opcodes.
struct Prog {
    Out o;
    Prog& ext(uint8_t op, const Buf& payload) {
        o.u8_(0).uleb(payload.size() + 1).u8_(op).raw(payload);
        return *this;
    }
    Prog& set_address(uint64_t a, int size = 8) {
        Out p;
        p.le(a, size);
        return ext(2, p.b);
    }
    Prog& end_sequence() { return ext(1, {}); }
    Prog& define_file(const std::string& name, uint64_t dir) {
        Out p;
        p.str(name).uleb(dir).uleb(0).uleb(0);
        return ext(3, p.b);
    }
    Prog& discriminator(uint64_t d) {
        Out p;
        p.uleb(d);
        return ext(4, p.b);
    }
    Prog& copy() { return op(1); }
    Prog& advance_pc(uint64_t n) { return op(2).uleb(n); }
    Prog& advance_line(int64_t n) {
        op(3);
        o.sleb(n);
        return *this;
    }
    Prog& file(uint64_t f) { return op(4).uleb(f); }
    Prog& column(uint64_t c) { return op(5).uleb(c); }
    Prog& const_add_pc() { return op(8); }
    Prog& fixed_advance_pc(uint16_t n) {
        op(9);
        o.u16_(n);
        return *this;
    }
    Prog& op(uint8_t b) {
        o.u8_(b);
        return *this;
    }
    Prog& uleb(uint64_t v) {
        o.uleb(v);
        return *this;
    }
    Prog& raw(const Buf& b) {
        o.raw(b);
        return *this;
    }
};

constexpr uint64_t FORM_block2 = 0x03, FORM_block4 = 0x04, FORM_data2 = 0x05, FORM_data4 = 0x06,
                   FORM_data8 = 0x07, FORM_string = 0x08, FORM_block = 0x09, FORM_block1 = 0x0a,
                   FORM_data1 = 0x0b, FORM_flag = 0x0c, FORM_sdata = 0x0d, FORM_strp = 0x0e, FORM_udata = 0x0f,
                   FORM_sec_offset = 0x17, FORM_strx = 0x1a, FORM_strp_sup = 0x1d, FORM_data16 = 0x1e,
                   FORM_line_strp = 0x1f, FORM_strx1 = 0x25, FORM_strx2 = 0x26, FORM_strx3 = 0x27,
                   FORM_strx4 = 0x28, FORM_GNU_str_index = 0x1f02, FORM_GNU_strp_alt = 0x1f21;
constexpr uint64_t LNCT_path = 1, LNCT_directory_index = 2, LNCT_timestamp = 3, LNCT_size = 4, LNCT_MD5 = 5;

using Format = std::vector<std::pair<uint64_t, uint64_t>>;  // (content type, form)

// The header and tables of one line program.
struct Header {
    uint16_t version = 4;
    bool dwarf64 = false;
    uint8_t min_inst = 1, max_ops = 1;
    int8_t line_base = -5;
    uint8_t line_range = 14, opcode_base = 13;
    std::vector<uint8_t> lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    // Versions 2 to 4.
    std::vector<std::string> dirs;
    std::vector<std::pair<std::string, uint64_t>> files;  // name, directory
    // Version 5: the formats and each entry's encoded values.
    Format dir_format{{LNCT_path, FORM_string}};
    std::vector<Buf> dir_entries;
    Format file_format{{LNCT_path, FORM_string}, {LNCT_directory_index, FORM_udata}};
    std::vector<Buf> file_entries;

    // v5 entries in the default formats.
    void v5_dir(const std::string& name) { dir_entries.push_back(Out().str(name).b); }
    void v5_file(const std::string& name, uint64_t dir) { file_entries.push_back(Out().str(name).uleb(dir).b); }

    Buf tables() const {
        Out t;
        if (version < 5) {
            for (const std::string& d : dirs) t.str(d);
            t.u8_(0);
            for (const auto& [name, dir] : files) t.str(name).uleb(dir).uleb(0).uleb(0);
            t.u8_(0);
            return t.b;
        }
        t.u8_(dir_format.size());
        for (auto [type, form] : dir_format) t.uleb(type).uleb(form);
        t.uleb(dir_entries.size());
        for (const Buf& e : dir_entries) t.raw(e);
        t.u8_(file_format.size());
        for (auto [type, form] : file_format) t.uleb(type).uleb(form);
        t.uleb(file_entries.size());
        for (const Buf& e : file_entries) t.raw(e);
        return t.b;
    }

    // unit(): the whole unit, length field first.
    Buf unit(const Prog& program) const {
        Out h;  // from minimum_instruction_length to the end of the tables
        h.u8_(min_inst);
        if (version >= 4) h.u8_(max_ops);
        h.u8_(1).u8_(static_cast<uint8_t>(line_base)).u8_(line_range).u8_(opcode_base);
        for (int i = 0; i + 1 < opcode_base; ++i) h.u8_(i < static_cast<int>(lengths.size()) ? lengths[i] : 0);
        h.raw(tables());
        Out body;
        body.u16_(version);
        if (version >= 5) body.u8_(8).u8_(0);
        body.off(h.b.size(), dwarf64).raw(h.b).raw(program.o.b);
        Out u;
        if (dwarf64) u.u32_(0xffffffff).u64_(body.b.size());
        else u.u32_(body.b.size());
        return u.raw(body.b).b;
    }
};

// A parsed table over sections that it owns.
struct Fixture {
    Buf line, line_str, str, str_offsets, str_sup;
    std::string comp_dir = "/comp";
    bool has_comp_dir = true;
    std::optional<uint64_t> str_offsets_base;
    uint64_t offset = 0;
    lumo::core::option::Option<LineTable> table;

    bool parse() {
        dw::LineSections s{view(line), view(line_str), view(str), view(str_offsets), view(str_sup)};
        dw::LineUnit u;
        u.offset = offset;
        if (has_comp_dir) u.comp_dir = dw::Bytes(reinterpret_cast<const u8*>(comp_dir.data()), comp_dir.size());
        if (str_offsets_base) u.str_offsets_base = *str_offsets_base;
        table = LineTable::parse(s, u);
        return table.is_some();
    }
    // "file:line:column", or "-" where nothing covers the address.
    std::string at(uint64_t addr) {
        auto row = table->find(addr);
        if (row.is_none()) return "-";
        return path(row->file) + ":" + std::to_string(row->line) + ":" + std::to_string(row->column);
    }
    // The path of a file index, or "<none>".
    std::string path(uint64_t file) {
        lumo::alloc::vec::Vec<u8> scratch;
        auto p = table->file_path(file, scratch);
        return p.is_none() ? "<none>" : text(*p);
    }
};

Fixture fixture_of(const Header& h, const Prog& p) {
    Fixture f;
    f.line = h.unit(p);
    EXPECT_TRUE(f.parse());
    return f;
}

// A header of `version` with the same two files in every version: 1 = /comp/a.c and
// 2 = /comp/inc/b.h (version 5 also has file 0 = a.c).
Header two_files(uint16_t version) {
    Header h;
    h.version = version;
    if (version < 5) {
        h.dirs = {"inc"};
        h.files = {{"a.c", 0}, {"b.h", 1}};
    } else {
        h.v5_dir("/comp");
        h.v5_dir("inc");
        h.v5_file("a.c", 0);
        h.v5_file("a.c", 0);
        h.v5_file("b.h", 1);
    }
    return h;
}

// Special opcode for the default parameters (line_base -5, line_range 14, opcode_base 13).
uint8_t special(int addr_advance, int line_advance) {
    return static_cast<uint8_t>((line_advance + 5) + 14 * addr_advance + 13);
}

struct Case {
    uint64_t addr;
    const char* expected;
};

void expect_rows(Fixture& f, const std::vector<Case>& cases, const std::string& what) {
    for (const Case& c : cases) EXPECT_EQ(f.at(c.addr), c.expected) << what << " at 0x" << std::hex << c.addr;
}

}  // namespace

// ---------------------------------------------------------------------------------------------

TEST(BacktraceLine, StandardOpcodesInEveryVersionAndFormat) {
    Prog p;
    p.set_address(0x1000)
        .copy()                                 // 0x1000 a.c:1:0
        .advance_line(4)
        .advance_pc(4)
        .column(7)
        .copy()                                 // 0x1004 a.c:5:7
        .op(special(2, 1))                      // 0x1006 a.c:6:7
        .file(2)
        .op(6)                                  // negate_stmt, basic_block, prologue_end,
        .op(7)                                  // epilogue_begin and set_isa change no row
        .op(10)
        .op(11)
        .op(12)
        .uleb(5)
        .const_add_pc()                         // +17
        .copy()                                 // 0x1017 b.h:6:7
        .fixed_advance_pc(0x100)
        .advance_line(-3)
        .column(0)
        .copy()                                 // 0x1117 b.h:3:0
        .discriminator(3)
        .op(special(0, 8))                      // 0x1117 b.h:11:0, the same address: it wins
        .advance_pc(9)
        .end_sequence();                        // ends at 0x1120
    const std::vector<Case> cases = {
        {0xfff, "-"},
        {0x1000, "/comp/a.c:1:0"},
        {0x1003, "/comp/a.c:1:0"},
        {0x1004, "/comp/a.c:5:7"},
        {0x1006, "/comp/a.c:6:7"},
        {0x1016, "/comp/a.c:6:7"},
        {0x1017, "/comp/inc/b.h:6:7"},
        {0x1116, "/comp/inc/b.h:6:7"},
        {0x1117, "/comp/inc/b.h:11:0"},
        {0x111f, "/comp/inc/b.h:11:0"},
        {0x1120, "-"},
    };
    for (uint16_t version : {2, 3, 4, 5}) {
        for (bool dwarf64 : {false, true}) {
            Header h = two_files(version);
            h.dwarf64 = dwarf64;
            Fixture f = fixture_of(h, p);
            ASSERT_TRUE(f.table.is_some()) << version;
            EXPECT_EQ(f.table->version(), version);
            expect_rows(f, cases, "version " + std::to_string(version) + (dwarf64 ? " (64-bit)" : ""));
        }
    }
}

TEST(BacktraceLine, SpecialOpcodesFollowTheHeaderParameters) {
    struct {
        int8_t line_base;
        uint8_t line_range, opcode_base, min_inst;
        std::vector<uint8_t> ops;  // after set_address 0x1000
        uint64_t addr;             // of the last row
        int64_t line;              // kept modulo 2^32
    } cases[] = {
        // adjusted = op - opcode_base; address += min_inst * (adjusted / range);
        // line += base + adjusted % range.
        {-5, 14, 13, 1, {13}, 0x1000, 1 - 5},  // adjusted 0: the line goes below 1 and wraps
        {-5, 14, 13, 1, {255}, 0x1000 + 242 / 14, 1 - 5 + 242 % 14},
        {-5, 14, 13, 4, {special(3, 2)}, 0x1000 + 4 * 3, 1 + 2},
        {-1, 4, 10, 1, {12, 12}, 0x1000, 1 + 1 + 1},  // with opcode_base 10, 10 to 12 are special
        {-1, 4, 10, 1, {10 + 4 * 5 + 3}, 0x1000 + 5, 1 - 1 + 3},
        {0, 1, 1, 2, {2, 2}, 0x1000 + 2 * 2, 1},  // opcode_base 1: every opcode but 0 is special
        {-3, 12, 13, 1, {8, 13 + 12 * 2 + 4}, 0x1000 + (255 - 13) / 12 + 2, 1 - 3 + 4},  // const_add_pc follows the range
    };
    for (const auto& c : cases) {
        Header h = two_files(4);
        h.line_base = c.line_base;
        h.line_range = c.line_range;
        h.opcode_base = c.opcode_base;
        h.min_inst = c.min_inst;
        Prog p;
        p.set_address(0x1000);
        for (uint8_t op : c.ops) p.op(op);
        // Close with a row that is not the last and a far end, so the last op's row is found.
        p.advance_pc(0x1000).end_sequence();
        Fixture f = fixture_of(h, p);
        const std::string expected = "/comp/a.c:" + std::to_string(static_cast<uint32_t>(c.line)) + ":0";
        EXPECT_EQ(f.at(c.addr), expected) << int(c.opcode_base) << " " << int(c.ops.back());
    }
}

TEST(BacktraceLine, VliwOperationIndexAdvancesWholeInstructions) {
    Header h = two_files(4);
    h.max_ops = 3;
    h.min_inst = 8;
    Prog p;
    p.set_address(0x1000)
        .copy()               // 0x1000 op 0, line 1
        .advance_pc(4)        // op 4: 0x1008 op 1
        .advance_line(1)
        .copy()               // 0x1008 line 2
        .advance_pc(2)        // op 3: 0x1010 op 0
        .advance_line(1)
        .copy()               // 0x1010 line 3
        .advance_pc(2)        // 0x1010 op 2
        .advance_line(1)
        .copy()               // 0x1010 line 4 (same address: wins)
        .op(special(1, 1))    // op 3: 0x1018 op 0, line 5
        .advance_pc(1)        // 0x1018 op 1
        .fixed_advance_pc(4)  // 0x101c op 0
        .advance_line(1)
        .copy()               // 0x101c line 6
        .advance_pc(3)        // 0x1024
        .end_sequence();
    Fixture f = fixture_of(h, p);
    expect_rows(f,
                {{0x1000, "/comp/a.c:1:0"},
                 {0x1007, "/comp/a.c:1:0"},
                 {0x1008, "/comp/a.c:2:0"},
                 {0x1010, "/comp/a.c:4:0"},
                 {0x1018, "/comp/a.c:5:0"},
                 {0x101c, "/comp/a.c:6:0"},
                 {0x1023, "/comp/a.c:6:0"},
                 {0x1024, "-"}},
                "vliw");
}

TEST(BacktraceLine, UnknownOpcodesAreSkippedByTheirLengths) {
    Header h = two_files(4);
    h.opcode_base = 16;
    h.lengths = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1, 2, 0, 1};
    Prog p;
    p.set_address(0x2000)
        .op(13)
        .uleb(0x12345678)  // two LEB128 operands of several bytes
        .uleb(300)
        .op(14)
        .op(15)
        .uleb(1)
        .ext(0x80, {1, 2, 3, 4})   // a vendor extended opcode
        .ext(4, {0x85, 0x01, 0})   // set_discriminator with a padded operand
        .ext(3, {})                // define_file cut short: ignored, the length still holds
        .op(0)
        .uleb(0)                   // an extended opcode of length 0
        .copy()                    // 0x2000 line 1
        .op(16 + (2 - -5) + 14 * 3)  // first special opcode: +3, line +2
        .advance_pc(1)
        .end_sequence();
    Fixture f = fixture_of(h, p);
    expect_rows(f, {{0x2000, "/comp/a.c:1:0"}, {0x2003, "/comp/a.c:3:0"}, {0x2004, "-"}}, "unknown opcodes");
}

TEST(BacktraceLine, DefineFileAddsFilesAfterTheHeaders) {
    Header h = two_files(3);
    Prog p;
    p.define_file("gen.c", 1).define_file("/abs/gen.h", 0).set_address(0x10).file(3).copy().file(4).advance_pc(2).copy().advance_pc(2).end_sequence();
    {
        Fixture f = fixture_of(h, p);
        // Asked for before any lookup: the program is read to find the entry.
        EXPECT_EQ(f.path(3), "/comp/inc/gen.c");
        EXPECT_EQ(f.path(4), "/abs/gen.h");
        EXPECT_EQ(f.path(5), "<none>");
    }
    Fixture f = fixture_of(h, p);
    expect_rows(f, {{0x10, "/comp/inc/gen.c:1:0"}, {0x12, "/abs/gen.h:1:0"}}, "define_file");

    // Version 5 has no DW_LNE_define_file: its file table is whole, before and after the rows.
    Fixture f5 = fixture_of(two_files(5), p);
    EXPECT_EQ(f5.path(3), "<none>");
    EXPECT_EQ(f5.at(0x10), "<none>:1:0");
    EXPECT_EQ(f5.path(3), "<none>");
}

TEST(BacktraceLine, SequencesAreSortedAndEndsExclusive) {
    Header h = two_files(4);
    Prog p;
    // Written high first; a gap between them; one sequence has a single row.
    p.set_address(0x3000).advance_line(29).copy().advance_pc(0x10).advance_line(1).copy().advance_pc(0x10).end_sequence();
    p.set_address(0x1000).copy().advance_pc(0x100).end_sequence();
    p.set_address(0x2000).advance_line(19).copy().advance_pc(0x80).end_sequence();
    // An empty sequence (end at its start) and one with no row at all: both hold nothing.
    p.set_address(0x5000).copy().end_sequence();
    p.set_address(0x6000).end_sequence();
    Fixture f = fixture_of(h, p);
    expect_rows(f,
                {{0x0fff, "-"},
                 {0x1000, "/comp/a.c:1:0"},
                 {0x10ff, "/comp/a.c:1:0"},
                 {0x1100, "-"},
                 {0x1fff, "-"},
                 {0x2000, "/comp/a.c:20:0"},
                 {0x207f, "/comp/a.c:20:0"},
                 {0x2080, "-"},
                 {0x3000, "/comp/a.c:30:0"},
                 {0x300f, "/comp/a.c:30:0"},
                 {0x3010, "/comp/a.c:31:0"},
                 {0x301f, "/comp/a.c:31:0"},
                 {0x3020, "-"},
                 {0x5000, "-"},
                 {0x6000, "-"}},
                "sequences");
    auto seqs = f.table->sequences();
    ASSERT_EQ(seqs.len(), 3u);
    EXPECT_EQ(seqs[0].start, 0x1000u);
    EXPECT_EQ(seqs[1].start, 0x2000u);
    EXPECT_EQ(seqs[2].end, 0x3020u);
}

TEST(BacktraceLine, OverlappingSequencesPreferTheOneThatStartsLast) {
    // Code the linker discarded keeps its rows at address 0: a long sequence there must not hide
    // the real ones above it, and the search must still find it past them.
    Header h = two_files(4);
    Prog p;
    p.set_address(0).advance_line(99).copy().advance_pc(0x10000).end_sequence();  // [0, 0x10000) line 100
    for (uint64_t i = 0; i < 20; ++i)
        p.set_address(0x1000 + 0x100 * i).advance_line(static_cast<int64_t>(i)).copy().advance_pc(0x10).end_sequence();
    Fixture f = fixture_of(h, p);
    expect_rows(f,
                {{0x0, "/comp/a.c:100:0"},
                 {0x1000, "/comp/a.c:1:0"},
                 {0x100f, "/comp/a.c:1:0"},
                 {0x1010, "/comp/a.c:100:0"},
                 {0x1305, "/comp/a.c:4:0"},
                 {0x2400, "/comp/a.c:100:0"},
                 {0xffff, "/comp/a.c:100:0"},
                 {0x10000, "-"}},
                "overlap");
}

TEST(BacktraceLine, RowsOutOfOrderInASequenceAreSorted) {
    Header h = two_files(4);
    Prog p;
    p.set_address(0x1010).advance_line(1).copy();          // line 2
    p.set_address(0x1000).advance_line(-1).copy();         // line 1
    p.set_address(0x1008).advance_line(2).copy();          // line 3
    p.set_address(0x1008).advance_line(1).copy();          // line 4, same address, later: wins
    p.set_address(0x1020).end_sequence();
    Fixture f = fixture_of(h, p);
    expect_rows(f,
                {{0x1000, "/comp/a.c:1:0"},
                 {0x1007, "/comp/a.c:1:0"},
                 {0x1008, "/comp/a.c:4:0"},
                 {0x1010, "/comp/a.c:2:0"},
                 {0x101f, "/comp/a.c:2:0"},
                 {0x1020, "-"}},
                "unsorted rows");
}

TEST(BacktraceLine, MalformedProgramsKeepTheSequencesFinishedBefore) {
    struct {
        const char* what;
        Buf tail;  // after one finished sequence and an open one
    } cases[] = {
        {"the program ends inside a sequence", {}},
        {"an extended opcode longer than the program", {0, 0x10, 2, 1, 2}},
        {"a truncated LEB128 operand", {2, 0x80, 0x80}},
        {"a LEB128 operand past 64 bits", {2, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
        {"a truncated fixed_advance_pc", {9, 1}},
    };
    for (const auto& c : cases) {
        Header h = two_files(4);
        Prog p;
        p.set_address(0x1000).copy().advance_pc(0x10).end_sequence();
        p.set_address(0x2000).copy().advance_pc(0x10).raw(c.tail);
        Fixture f = fixture_of(h, p);
        expect_rows(f, {{0x1000, "/comp/a.c:1:0"}, {0x2000, "-"}, {0x2008, "-"}}, c.what);
    }
}

TEST(BacktraceLine, FilePathsAsAddr2linePrintsThem) {
    // Versions 2 to 4: files count from 1, directory 0 is the compilation directory.
    Header h4;
    h4.version = 4;
    h4.dirs = {"inc", "/usr/include", "sub/dir"};
    h4.files = {{"a.c", 0}, {"b.h", 1}, {"stdio.h", 2}, {"/abs/x.c", 1}, {"c.h", 3}, {"d.h", 9}};
    Prog p;
    p.set_address(0).copy().advance_pc(1).end_sequence();
    Fixture f4 = fixture_of(h4, p);
    const std::vector<std::pair<uint64_t, const char*>> v4 = {
        {0, "<none>"},
        {1, "/comp/a.c"},
        {2, "/comp/inc/b.h"},
        {3, "/usr/include/stdio.h"},
        {4, "/abs/x.c"},
        {5, "/comp/sub/dir/c.h"},
        {6, "/comp/d.h"},  // a directory index past the table: the compilation directory alone
        {7, "<none>"},
    };
    for (auto [file, expected] : v4) EXPECT_EQ(f4.path(file), expected) << "v4 file " << file;

    // Without a compilation directory, relative names stay relative to their directory.
    f4.has_comp_dir = false;
    ASSERT_TRUE(f4.parse());
    const std::vector<std::pair<uint64_t, const char*>> v4_no_comp = {
        {1, "a.c"}, {2, "inc/b.h"}, {3, "/usr/include/stdio.h"}, {4, "/abs/x.c"}, {5, "sub/dir/c.h"}};
    for (auto [file, expected] : v4_no_comp) EXPECT_EQ(f4.path(file), expected) << "v4 file " << file;

    // Version 5: file 0 is the primary file, directory 0 the compilation directory as written.
    Header h5;
    h5.version = 5;
    h5.v5_dir("/build/dir");
    h5.v5_dir("inc");
    h5.v5_dir("/usr/include");
    h5.v5_file("main.c", 0);
    h5.v5_file("b.h", 1);
    h5.v5_file("stdio.h", 2);
    h5.v5_file("/abs/y.c", 1);
    h5.v5_file("e.h", 7);
    Fixture f5 = fixture_of(h5, p);
    const std::vector<std::pair<uint64_t, const char*>> v5 = {
        {0, "/build/dir/main.c"},
        {1, "/comp/inc/b.h"},  // a relative directory joins the unit's compilation directory
        {2, "/usr/include/stdio.h"},
        {3, "/abs/y.c"},
        {4, "/comp/e.h"},
        {5, "<none>"},
    };
    for (auto [file, expected] : v5) EXPECT_EQ(f5.path(file), expected) << "v5 file " << file;

    // A relative directory 0 joins the compilation directory too.
    Header h5r;
    h5r.version = 5;
    h5r.v5_dir("rel");
    h5r.v5_file("m.c", 0);
    Fixture f5r = fixture_of(h5r, p);
    EXPECT_EQ(f5r.path(0), "/comp/rel/m.c");
}

TEST(BacktraceLine, Version5EntryFormsOfPathsAndDirectories) {
    // The string sections: .debug_line_str, .debug_str, the supplementary .debug_str and
    // .debug_str_offsets with its base past an 8-byte header.
    const Buf line_str = Out().str("").str("/ls/dir").str("ls.c").b;  // "/ls/dir" at 1, "ls.c" at 9
    const Buf str = Out().str("/s/dir").str("s.c").str("x.c").b;       // 0, 7, 11
    const Buf sup = Out().str("sup.c").b;
    Out offsets;
    offsets.u32_(0).u32_(0);  // the table's header; entries [0] = 0, [1] = 7, [2 .. 299] = 11
    for (int i = 0; i < 300; ++i) offsets.u32_(i == 0 ? 0 : i == 1 ? 7 : 11);

    struct FormCase {
        const char* what;
        uint64_t form;
        Buf value;  // the path's encoded value
        const char* expected;
        bool with_base = true;
    };
    const std::vector<FormCase> cases = {
        {"string", FORM_string, Out().str("str.c").b, "/ls/dir/str.c"},
        {"line_strp", FORM_line_strp, Out().u32_(9).b, "/ls/dir/ls.c"},
        {"strp", FORM_strp, Out().u32_(7).b, "/ls/dir/s.c"},
        {"strp_sup", FORM_strp_sup, Out().u32_(0).b, "/ls/dir/sup.c"},
        {"GNU_strp_alt", FORM_GNU_strp_alt, Out().u32_(0).b, "/ls/dir/sup.c"},
        {"strx", FORM_strx, Out().uleb(1).b, "/ls/dir/s.c"},
        {"GNU_str_index", FORM_GNU_str_index, Out().uleb(2).b, "/ls/dir/x.c"},
        {"strx1", FORM_strx1, Out().u8_(2).b, "/ls/dir/x.c"},
        {"strx2", FORM_strx2, Out().u16_(257).b, "/ls/dir/x.c"},
        {"strx3", FORM_strx3, Out().le(1, 3).b, "/ls/dir/s.c"},
        {"strx4", FORM_strx4, Out().u32_(299).b, "/ls/dir/x.c"},
        {"strx past the offsets", FORM_strx4, Out().u32_(300).b, "<none>"},
        {"strx without a base", FORM_strx1, Out().u8_(1).b, "<none>", false},
        {"line_strp out of range", FORM_line_strp, Out().u32_(1000).b, "<none>"},
        {"strp into the middle of a text", FORM_strp, Out().u32_(8).b, "/ls/dir/.c"},
    };
    for (const FormCase& c : cases) {
        Header h;
        h.version = 5;
        h.dir_format = {{LNCT_path, FORM_line_strp}};
        h.dir_entries = {Out().u32_(1).b};
        // Every content type the producers write, in forms of every size, around the path.
        h.file_format = {{LNCT_timestamp, FORM_block},     {LNCT_path, c.form},
                         {LNCT_size, FORM_data8},          {LNCT_MD5, FORM_data16},
                         {LNCT_directory_index, FORM_data1}, {0x2001, FORM_block1},
                         {0x2002, FORM_block2},             {0x2003, FORM_block4},
                         {0x2004, FORM_flag},               {0x2005, FORM_sec_offset}};
        Out e;
        e.uleb(3).raw({1, 2, 3}).raw(c.value).u64_(1234);
        for (int i = 0; i < 16; ++i) e.u8_(0xa0 + i);
        e.u8_(0).u8_(1).u8_(7).u16_(2).u16_(0xbeef).u32_(1).u8_(9).u8_(1).u32_(0);
        h.file_entries = {e.b};
        Prog p;
        p.set_address(0x40).file(0).copy().advance_pc(1).end_sequence();
        Fixture f;
        f.line = h.unit(p);
        f.line_str = line_str;
        f.str = str;
        f.str_sup = sup;
        f.str_offsets = offsets.b;
        if (c.with_base) f.str_offsets_base = 8;
        ASSERT_TRUE(f.parse()) << c.what;
        EXPECT_EQ(f.path(0), c.expected) << c.what;
        EXPECT_EQ(f.at(0x40), std::string(c.expected) + ":1:0") << c.what;
    }

    // Directory indexes in each integer form.
    const std::vector<std::pair<uint64_t, Buf>> dir_forms = {
        {FORM_udata, Out().uleb(1).b}, {FORM_data1, Out().u8_(1).b},  {FORM_data2, Out().u16_(1).b},
        {FORM_data4, Out().u32_(1).b}, {FORM_data8, Out().u64_(1).b}, {FORM_sdata, Out().sleb(1).b},
    };
    for (const auto& [form, value] : dir_forms) {
        Header h;
        h.version = 5;
        h.v5_dir("/d0");
        h.v5_dir("/d1");
        h.file_format = {{LNCT_path, FORM_string}, {LNCT_directory_index, form}};
        h.file_entries = {Out().str("f.c").raw(value).b};
        Prog p;
        Fixture f = fixture_of(h, p);
        EXPECT_EQ(f.path(0), "/d1/f.c") << "form " << form;
    }

    // A negative directory index is no directory; a form that cannot be skipped ends the table
    // but keeps the entries before it.
    {
        Header h;
        h.version = 5;
        h.v5_dir("/d0");
        h.file_format = {{LNCT_path, FORM_string}, {LNCT_directory_index, FORM_sdata}};
        h.file_entries = {Out().str("neg.c").sleb(-1).b};
        Fixture f = fixture_of(h, Prog());
        EXPECT_EQ(f.path(0), "/comp/neg.c");
    }
    {
        Header h;
        h.version = 5;
        h.v5_dir("/d0");
        h.file_format = {{LNCT_path, FORM_string}, {LNCT_size, 0x7777}};
        h.file_entries = {Out().str("lost.c").u8_(0).b};
        Prog p;
        p.set_address(0x40).file(0).copy().advance_pc(1).end_sequence();
        Fixture f = fixture_of(h, p);
        EXPECT_EQ(f.path(0), "<none>");
        EXPECT_EQ(f.at(0x40), "<none>:1:0");  // the rows do not depend on the tables
    }
    // 64-bit DWARF: the offset forms take 8 bytes.
    {
        Header h;
        h.version = 5;
        h.dwarf64 = true;
        h.dir_format = {{LNCT_path, FORM_line_strp}};
        h.dir_entries = {Out().u64_(1).b};
        h.file_format = {{LNCT_path, FORM_strp}, {LNCT_directory_index, FORM_udata}, {LNCT_size, FORM_sec_offset}};
        h.file_entries = {Out().u64_(7).uleb(0).u64_(5).b, Out().u64_(11).uleb(0).u64_(5).b};
        Fixture f;
        f.line = h.unit(Prog());
        f.line_str = line_str;
        f.str = str;
        ASSERT_TRUE(f.parse());
        EXPECT_EQ(f.path(0), "/ls/dir/s.c");
        EXPECT_EQ(f.path(1), "/ls/dir/x.c");
    }
}

TEST(BacktraceLine, MalformedHeadersFailCleanly) {
    const Prog p = Prog().set_address(0x10).copy().advance_pc(1).end_sequence();
    struct {
        const char* what;
        Buf (*make)(const Prog&);
    } cases[] = {
        {"version 1", [](const Prog& q) { Header h = two_files(4); h.version = 1; return h.unit(q); }},
        {"version 6", [](const Prog& q) { Header h = two_files(4); h.version = 6; return h.unit(q); }},
        {"line_range 0", [](const Prog& q) { Header h = two_files(4); h.line_range = 0; return h.unit(q); }},
        {"max_ops 0", [](const Prog& q) { Header h = two_files(4); h.max_ops = 0; return h.unit(q); }},
        {"opcode_base 0", [](const Prog& q) { Header h = two_files(4); h.opcode_base = 0; return h.unit(q); }},
        {"a reserved unit length", [](const Prog& q) {
             Buf b = two_files(4).unit(q);
             b[0] = 0xf0, b[1] = b[2] = b[3] = 0xff;
             return b;
         }},
        {"a unit longer than the section", [](const Prog& q) {
             Buf b = two_files(4).unit(q);
             b[0] += 1;
             return b;
         }},
        {"a header longer than the unit", [](const Prog& q) {
             Buf b = two_files(4).unit(q);
             b[6] = 0xff;  // header_length's low byte
             b[7] = 0xff;
             return b;
         }},
        {"opcode lengths past the header", [](const Prog& q) {
             Header h;
             h.version = 2;
             h.opcode_base = 200;
             Buf b = h.unit(q);
             b[6] = 6;  // header_length: the parameters and 1 of 199 lengths
             b[7] = b[8] = b[9] = 0;
             return b;
         }},
        {"nothing", [](const Prog&) { return Buf(); }},
    };
    for (const auto& c : cases) {
        Fixture f;
        f.line = c.make(p);
        EXPECT_FALSE(f.parse()) << c.what;
    }
    // An offset outside the section.
    Fixture f;
    f.line = two_files(4).unit(p);
    f.offset = f.line.size();
    EXPECT_FALSE(f.parse());
    f.offset = ~uint64_t{0};
    EXPECT_FALSE(f.parse());
}

TEST(BacktraceLine, EveryTruncationOfAUnitFailsOrAnswersWithinItsBytes) {
    // Each prefix of real-looking units sits in a block of exactly its size, so a read past it
    // is a sanitizer report. A prefix that still parses (its length field is rewritten to fit)
    // answers lookups and paths without reading past the cut.
    std::vector<Buf> units;
    {
        Header h = two_files(4);
        Prog p;
        p.define_file("d.c", 1).set_address(0x1000).copy().op(special(3, 2)).file(3).const_add_pc().copy().advance_pc(2).end_sequence();
        units.push_back(h.unit(p));
    }
    {
        Header h;
        h.version = 5;
        h.dwarf64 = true;
        h.dir_format = {{LNCT_path, FORM_string}};
        h.dir_entries = {Out().str("/d").b};
        h.file_format = {{LNCT_path, FORM_string}, {LNCT_directory_index, FORM_udata}, {LNCT_MD5, FORM_data16}};
        h.file_entries = {Out().str("m.c").uleb(0).raw(Buf(16, 7)).b};
        Prog p;
        p.set_address(0x1000).copy().fixed_advance_pc(4).copy().advance_pc(2).end_sequence();
        units.push_back(h.unit(p));
    }
    for (const Buf& whole : units) {
        const bool dwarf64 = whole[0] == 0xff;
        const size_t length_size = dwarf64 ? 12 : 4;
        for (size_t n = 0; n <= whole.size(); ++n) {
            for (bool fix_length : {false, true}) {
                std::unique_ptr<uint8_t[]> block(new uint8_t[n == 0 ? 1 : n]);
                std::memcpy(block.get(), whole.data(), n);
                if (fix_length && n >= length_size) {
                    const uint64_t len = n - length_size;
                    for (size_t i = 0; i < (dwarf64 ? 8u : 4u); ++i)
                        block[(dwarf64 ? 4 : 0) + i] = static_cast<uint8_t>(len >> (8 * i));
                }
                dw::LineSections s{dw::Bytes(block.get(), n), {}, {}, {}, {}};
                dw::LineUnit u;
                auto t = LineTable::parse(s, u);
                if (t.is_none()) continue;
                lumo::alloc::vec::Vec<u8> scratch;
                for (uint64_t a : {0xfffull, 0x1000ull, 0x1003ull, 0x1010ull}) {
                    auto row = t->find(a);
                    if (row.is_some()) (void)t->file_path(row->file, scratch);
                }
                for (uint64_t file = 0; file < 5; ++file) (void)t->file_path(file, scratch);
                if (n == whole.size()) {
                    EXPECT_TRUE(t->find(0x1000).is_some());
                }
            }
        }
    }
}

TEST(BacktraceLine, ParsingTheHeaderLeavesTablesAndProgramForLater) {
    // Garbage where the tables and the program are: the header alone parses, and only the
    // lookups meet (and survive) the garbage.
    Header h = two_files(5);
    h.file_format = {{LNCT_path, 0x5555}};
    Buf b = h.unit(Prog().raw({0, 0xff, 0xff, 0xff, 0xff, 0x0f}));
    Fixture f;
    f.line = b;
    ASSERT_TRUE(f.parse());
    EXPECT_EQ(f.at(0), "-");
    EXPECT_EQ(f.path(0), "<none>");
}

TEST(BacktraceLine, SeveralUnitsInOneSection) {
    Header a = two_files(2);
    Header b = two_files(5);
    b.dwarf64 = true;
    Buf section = a.unit(Prog().set_address(0x100).copy().advance_pc(4).end_sequence());
    const uint64_t second = section.size();
    Buf more = b.unit(Prog().set_address(0x200).advance_line(9).copy().advance_pc(4).end_sequence());
    section.insert(section.end(), more.begin(), more.end());
    Fixture f;
    f.line = section;
    f.offset = second;
    ASSERT_TRUE(f.parse());
    EXPECT_EQ(f.table->version(), 5);
    EXPECT_EQ(f.at(0x100), "-");
    EXPECT_EQ(f.at(0x200), "/comp/a.c:10:0");
    f.offset = 0;
    ASSERT_TRUE(f.parse());
    EXPECT_EQ(f.at(0x100), "/comp/a.c:1:0");
    EXPECT_EQ(f.at(0x200), "-");
}

// ---------------------------------------------------------------------------------------------
// Real programs: every unit's line table of an ELF file, looked up at addresses across its
// sequences, against addr2line (paths and lines) and llvm-symbolizer (lines and columns).

namespace {

using lumo_test::dwarf_units::Elf;
using lumo_test::dwarf_units::UnitLine;

// The output lines of a command that reads addresses from its standard input, one run for
// them all (each run reads the whole object's debug information again). The command and the
// path come from the test, not from outside input.
std::vector<std::string> run_tool(const std::string& command, const std::vector<uint64_t>& addrs, bool blank_separated) {
    char name[] = "/tmp/lumo_line_addrs_XXXXXX";
    const int fd = mkstemp(name);
    if (fd < 0) return {};
    std::ostringstream list;
    for (uint64_t a : addrs) list << "0x" << std::hex << a << "\n";
    const std::string bytes = list.str();
    const bool written = write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
    close(fd);
    std::vector<std::string> lines;
    FILE* p = written ? popen((command + " < " + name).c_str(), "r") : nullptr;
    if (p != nullptr) {
        char buf[4096];
        while (fgets(buf, sizeof buf, p) != nullptr) {
            std::string s(buf);
            if (!s.empty() && s.back() == '\n') s.pop_back();
            if (blank_separated && s.empty()) continue;
            lines.push_back(s);
        }
        if (pclose(p) != 0) lines.clear();
    }
    unlink(name);
    return lines;
}

std::string shell_quote(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

struct Resolved {
    std::string file;  // "??" when none
    std::string line;  // "0" / "?" as the tools print them
    uint32_t column;
    bool first_file_of_v5;  // file 1 of a version 5 table, whose file 0 has another name
    std::string file0;
};

// compare_with_tools(): looks up addresses across every unit's sequences of `path` and checks
// them against addr2line and llvm-symbolizer. Returns the count compared.
size_t compare_with_tools(const std::string& path, size_t budget, uint16_t* version_seen) {
    auto elf_opt = Elf::read(path);
    if (!elf_opt) {
        ADD_FAILURE() << "cannot read " << path;
        return 0;
    }
    Elf& elf = *elf_opt;
    dw::LineSections s{view(elf.section(".debug_line")), view(elf.section(".debug_line_str")),
                       view(elf.section(".debug_str")), view(elf.section(".debug_str_offsets")), {}};
    std::optional<std::vector<UnitLine>> units_opt = lumo_test::dwarf_units::units_of(elf);
    if (!units_opt) {
        ADD_FAILURE() << path << ": a unit entry in a form the test's reader does not know";
        return 0;
    }
    std::vector<UnitLine>& units = *units_opt;
    EXPECT_FALSE(units.empty()) << path;

    struct Unit {
        lumo::core::option::Option<LineTable> table;
    };
    std::vector<Unit> tables;
    std::vector<std::string> comp_dirs(units.size());
    for (size_t i = 0; i < units.size(); ++i) {
        dw::LineUnit lu;
        lu.offset = units[i].stmt_list;
        if (units[i].comp_dir) {
            comp_dirs[i] = *units[i].comp_dir;
            lu.comp_dir = dw::Bytes(reinterpret_cast<const u8*>(comp_dirs[i].data()), comp_dirs[i].size());
        }
        if (units[i].str_offsets_base) lu.str_offsets_base = *units[i].str_offsets_base;
        tables.push_back(Unit{LineTable::parse(s, lu)});
        EXPECT_TRUE(tables.back().table.is_some()) << path << " unit " << i;
        if (tables.back().table.is_some() && version_seen) *version_seen = tables.back().table->version();
    }

    // Addresses: sequences sampled evenly over every unit; in each, its first and last byte and
    // a stride through it, about `budget` addresses in all.
    std::vector<LineTable::Sequence> seqs;
    for (Unit& u : tables) {
        if (u.table.is_none()) continue;
        for (const LineTable::Sequence& q : u.table->sequences())
            if (q.start != 0) seqs.push_back(q);  // at 0: discarded code
    }
    const size_t step = std::max<size_t>(1, seqs.size() * 8 / std::max<size_t>(budget, 1));
    const size_t per_seq = std::max<size_t>(8, budget * step / std::max<size_t>(seqs.size(), 1));
    std::vector<uint64_t> addrs;
    for (size_t k = 0; k < seqs.size(); k += step) {
        const LineTable::Sequence& q = seqs[k];
        const uint64_t stride = std::max<uint64_t>(1, (q.end - q.start) / per_seq);
        for (uint64_t a = q.start; a < q.end; a += stride) addrs.push_back(a);
        addrs.push_back(q.end - 1);
    }

    // Ours: the unit whose sequences hold the address (units do not overlap in these files).
    std::vector<std::optional<Resolved>> ours;
    lumo::alloc::vec::Vec<u8> scratch;
    for (uint64_t a : addrs) {
        std::optional<Resolved> r;
        for (Unit& u : tables) {
            if (u.table.is_none()) continue;
            auto row = u.table->find(a);
            if (row.is_none()) continue;
            auto p = u.table->file_path(row->file, scratch);
            r = Resolved{p.is_some() ? text(*p) : "??", row->line == 0 ? "?" : std::to_string(row->line), row->column,
                         false, ""};
            if (u.table->version() >= 5 && row->file == 1) {
                auto p0 = u.table->file_path(0, scratch);
                r->file0 = p0.is_some() ? text(*p0) : "??";
                r->first_file_of_v5 = r->file0 != r->file;
            }
            break;
        }
        ours.push_back(r);
    }

    const std::vector<std::string> a2l = run_tool("addr2line -e " + shell_quote(path), addrs, false);
    EXPECT_EQ(a2l.size(), addrs.size()) << "addr2line output for " << path;
    const std::vector<std::string> sym =
        run_tool("llvm-symbolizer-14 --no-inlines --functions=none --obj=" + shell_quote(path), addrs, true);
    EXPECT_EQ(sym.size(), addrs.size()) << "llvm-symbolizer output for " << path;
    size_t mismatches = 0;
    for (size_t i = 0; i < addrs.size() && i < a2l.size(); ++i) {
        std::string want = a2l[i];
        const size_t disc = want.find(" (discriminator ");
        if (disc != std::string::npos) want.resize(disc);
        std::string got = ours[i] ? ours[i]->file + ":" + ours[i]->line : "??:0";
        if (got == "??:0" && want == "??:?") got = want;
        // addr2line 2.40 names file 0 for the rows of a version 5 program before its first
        // DW_LNS_set_file, though the file register starts at 1 in every version (as the rows
        // say in llvm-dwarfdump); llvm-symbolizer follows the register, and there its file
        // must be ours.
        bool by_symbolizer = false;
        if (got != want && ours[i] && ours[i]->first_file_of_v5 && want == ours[i]->file0 + ":" + ours[i]->line)
            by_symbolizer = true;
        else if (got != want && ++mismatches <= 10)
            ADD_FAILURE() << path << " at 0x" << std::hex << addrs[i] << ": ours " << got << ", addr2line " << want;
        if (i < sym.size() && ours[i]) {
            // "file:line:column": the numbers must agree, and the file where addr2line erred.
            const std::string& l = sym[i];
            const size_t c2 = l.rfind(':'), c1 = l.rfind(':', c2 - 1);
            const std::string numbers = l.substr(c1 + 1);
            const std::string ours_numbers = (ours[i]->line == "?" ? "0" : ours[i]->line) + ":" + std::to_string(ours[i]->column);
            // llvm-symbolizer answers nothing where no unit's ranges hold the address
            // (sanitizer code with rows but outside them); addr2line has been compared above.
            const bool unit_found = l.substr(0, 2) != "??";
            if (unit_found && numbers != ours_numbers && ++mismatches <= 10)
                ADD_FAILURE() << path << " at 0x" << std::hex << addrs[i] << ": ours " << ours_numbers << ", llvm-symbolizer " << l;
            if (by_symbolizer && l.substr(0, c1) != ours[i]->file && ++mismatches <= 10)
                ADD_FAILURE() << path << " at 0x" << std::hex << addrs[i] << ": ours " << ours[i]->file << ", llvm-symbolizer " << l;
        }
    }
    return addrs.size();
}

}  // namespace

TEST(BacktraceLine, RealProgramsOfEveryVersionMatchAddr2line) {
    const struct {
        const char* variant;
        uint16_t version;
    } variants[] = {{"v2", 2}, {"v3", 3}, {"v4", 4}, {"v5", 5}, {"v4_64", 4}, {"v5_64", 5}};
    for (const auto& v : variants) {
        const std::string path = std::string(LUMO_TEST_PROGRAMS_DIR) + "/dwarf_line_" + v.variant;
        uint16_t seen = 0;
        const size_t n = compare_with_tools(path, 300, &seen);
        EXPECT_GT(n, 50u) << path;
        EXPECT_EQ(seen, v.version) << path;
        if (std::string(v.variant).find("_64") != std::string::npos) {
            auto elf = Elf::read(path);
            ASSERT_TRUE(elf);
            // The fixture's own units (runtime objects linked in may bring 32-bit ones).
            dw::Reader r(view(elf->section(".debug_line")));
            size_t units64 = 0;
            while (r.ok() && !r.is_empty()) {
                uint64_t len = r.u32_().unwrap_or(0);
                if (len == 0xffffffff) {
                    ++units64;
                    len = r.u64_().unwrap_or(0);
                }
                (void)r.skip(len);
            }
            EXPECT_EQ(units64, 2u) << path << " has not its two units in 64-bit DWARF";
        }
    }
}

TEST(BacktraceLine, TheLibraryItselfMatchesAddr2line) {
    // Many units, -O2: inlining, cold and startup sections, every producer's usual opcodes.
    const size_t n = compare_with_tools(LUMO_SO_PATH, 1500, nullptr);
    EXPECT_GT(n, 1000u);
}
