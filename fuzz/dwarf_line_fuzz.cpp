// The DWARF line-program reader over arbitrary bytes: parsing, running the program, lookups
// and file paths must stay inside the sections (each sits in a block of exactly its size, so an
// overread is a sanitizer report), end on every input, keep sequences sorted with every row
// inside its sequence, and answer the same whatever bytes follow the unit.
//
// Input: byte 0 flags (bit 0: build a well-formed header from the next bytes, so that random
// input reaches the tables and the state machine; bit 1: a .debug_str_offsets base of 8;
// bit 2: a compilation directory; bit 3: a two-byte length below), byte 1 (bytes 1-2 with
// bit 3) the length of a string section (serving as .debug_line_str, .debug_str,
// .debug_str_offsets and the supplementary .debug_str), byte 2 unused without bit 3, the
// string section, then .debug_line (or, with bit 0, the header's fields, tables and program).
//
// The line reader is private to the library: it comes from lumo_backtrace_internals.
#include <std/src/sys/backtrace/dwarf/line.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;
using dw::LineTable;
using lumo::u64;
using lumo::u8;
using lumo::usize;

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "dwarf_line_fuzz: %s\n", what);
    std::abort();
}

void le(std::vector<uint8_t>& out, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// A unit around the input: version 2 to 5, 32- or 64-bit, the parameters as given (so also
// the odd ones), standard opcode lengths (extra ones from the input), then the tables (their
// length from the input) and the program.
std::vector<uint8_t> structured(const uint8_t* p, size_t n) {
    std::vector<uint8_t> out;
    if (n < 8) return out;
    const uint16_t version = 2 + p[0] % 4;
    const bool dwarf64 = (p[1] & 1) != 0;
    const uint8_t min_inst = p[2], max_ops = p[3], line_base = p[4], line_range = p[5], opcode_base = p[6];
    size_t tables_len = p[7];
    p += 8;
    n -= 8;
    static const uint8_t standard[] = {0, 1, 1, 1, 1, 0, 0, 0, 1, 0, 0, 1};
    std::vector<uint8_t> header;
    header.push_back(min_inst);
    if (version >= 4) header.push_back(max_ops);
    header.push_back(1);
    header.push_back(line_base);
    header.push_back(line_range);
    header.push_back(opcode_base);
    for (int i = 1; i < opcode_base; ++i) {
        if (i <= 12) header.push_back(standard[i - 1]);
        else header.push_back(n > 0 ? (--n, *p++ % 4) : 0);
    }
    if (tables_len > n) tables_len = n;
    header.insert(header.end(), p, p + tables_len);
    p += tables_len;
    n -= tables_len;
    std::vector<uint8_t> body;
    le(body, version, 2);
    if (version >= 5) {
        body.push_back(8);
        body.push_back(0);
    }
    le(body, header.size(), dwarf64 ? 8 : 4);
    body.insert(body.end(), header.begin(), header.end());
    body.insert(body.end(), p, p + n);
    if (dwarf64) {
        le(out, 0xffffffff, 4);
        le(out, body.size(), 8);
    } else {
        le(out, body.size(), 4);
    }
    out.insert(out.end(), body.begin(), body.end());
    return out;
}

// One unit's answers at chosen addresses, to compare two runs.
struct Answers {
    std::vector<uint64_t> values;
    void row(lumo::core::option::Option<dw::LineRow> r) {
        values.push_back(r.is_some() ? 1 : 0);
        if (r.is_some()) {
            values.push_back(r->file);
            values.push_back(r->line);
            values.push_back(r->column);
        }
    }
    void path(lumo::core::option::Option<dw::Bytes> p) {
        values.push_back(p.is_some() ? p->len() + 1 : 0);
        if (p.is_some())
            for (usize i = 0; i < p->len(); ++i) values.push_back(p->data()[i]);
    }
};

Answers exercise(LineTable& t) {
    Answers a;
    lumo::alloc::vec::Vec<u8> scratch;
    // Paths first for half the cases' worth of coverage: they may run the program themselves.
    for (u64 f = 0; f < 4; ++f) a.path(t.file_path(f, scratch));
    auto seqs = t.sequences();
    for (usize i = 0; i < seqs.len(); ++i) {
        const LineTable::Sequence& s = seqs[i];
        if (s.end <= s.start || s.count == 0) fail("an empty sequence was kept");
        if (s.end - s.start > 0xffffffffu) fail("a sequence past 4 GiB was kept");
        if (i > 0 && seqs[i - 1].start > s.start) fail("sequences out of order");
        if (s.max_end < s.end || (i > 0 && s.max_end < seqs[i - 1].max_end)) fail("max_end is no running maximum");
    }
    // At most 64 sequences' worth of lookups: an input's cost stays linear.
    for (usize i = 0; i < seqs.len() && i < 64; ++i) {
        const LineTable::Sequence& s = seqs[i];
        for (u64 addr : {s.start, s.start + (s.end - s.start) / 2, s.end - 1}) {
            auto row = t.find(addr);
            if (row.is_none()) fail("no row inside a sequence");
            a.row(row);
            a.path(t.file_path(row->file, scratch));
        }
        a.row(t.find(s.start - 1));
        a.row(t.find(s.end));
    }
    a.row(t.find(0));
    a.row(t.find(~u64{0}));
    return a;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 3) return 0;
    const uint8_t flags = data[0];
    size_t aux_len = (flags & 8) != 0 ? data[1] | (size_t{data[2]} << 8) : data[1];
    if (aux_len > size - 3) aux_len = size - 3;
    const uint8_t* aux = data + 3;
    const uint8_t* rest = aux + aux_len;
    const size_t rest_len = size - 3 - aux_len;

    std::vector<uint8_t> line = (flags & 1) != 0 ? structured(rest, rest_len) : std::vector<uint8_t>(rest, rest + rest_len);
    // Exact-size blocks: the section alone, and the same bytes followed by garbage.
    std::unique_ptr<uint8_t[]> alone(new uint8_t[line.size() + 1]);
    std::unique_ptr<uint8_t[]> padded(new uint8_t[line.size() + 64]);
    if (!line.empty()) {
        std::memcpy(alone.get(), line.data(), line.size());
        std::memcpy(padded.get(), line.data(), line.size());
    }
    std::memset(padded.get() + line.size(), 0x5a, 64);
    std::unique_ptr<uint8_t[]> strings(new uint8_t[aux_len + 1]);
    if (aux_len != 0) std::memcpy(strings.get(), aux, aux_len);
    const dw::Bytes str(strings.get(), aux_len);

    dw::LineUnit unit;
    static const char comp_dir[] = "/comp/dir";
    if ((flags & 2) != 0) unit.str_offsets_base = u64{8};
    if ((flags & 4) != 0) unit.comp_dir = dw::Bytes(reinterpret_cast<const u8*>(comp_dir), sizeof comp_dir - 1);

    // Up to four units one after the other, as a section holds them.
    u64 offset = 0;
    for (int k = 0; k < 4 && offset < line.size(); ++k) {
        unit.offset = offset;
        dw::LineSections a{dw::Bytes(alone.get(), line.size()), str, str, str, str};
        dw::LineSections b{dw::Bytes(padded.get(), line.size() + 64), str, str, str, str};
        auto ta = LineTable::parse(a, unit);
        auto tb = LineTable::parse(b, unit);
        if (ta.is_some()) {
            if (tb.is_none()) fail("a unit parses alone but not with bytes after it");
            if (exercise(*ta).values != exercise(*tb).values) fail("answers depend on bytes after the unit");
        }
        // The next unit: past this one's length field and length.
        dw::Reader r = dw::at(a.debug_line, offset);
        u64 len = r.u32_().unwrap_or(0);
        u64 head = 4;
        if (len == 0xffffffffu) {
            len = r.u64_().unwrap_or(0);
            head = 12;
        }
        if (!r.ok() || len > line.size()) break;
        offset += head + len;
    }
    return 0;
}
