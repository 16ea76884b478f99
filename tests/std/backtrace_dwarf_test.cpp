// The DWARF resolver against addr2line and llvm-symbolizer: the program in
// tests/programs/dwarf/ is built in every debug-information format (DWARF 2 to 5, 64-bit
// DWARF, type units, split units with and without a package, GCC and clang), and every byte
// address of its .text is resolved by the library and by the tools; names (raw), files,
// lines and, against llvm-symbolizer, columns must agree frame for frame.
#include <support/dwarf_sections.hpp>

#include <gtest/gtest.h>

#include "support/child.hpp"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <sys/stat.h>

namespace {

namespace dw = lumo::std::sys::backtrace::dwarf;
using lumo_test::DwoLoader;
using lumo_test::ElfSections;

struct Frame {
    std::string name, file;
    unsigned line = 0, column = 0;
    bool linkage = true;  // ours: the name is a linkage name
    bool operator==(const Frame& o) const {
        return name == o.name && file == o.file && line == o.line && column == o.column;
    }
};

std::string show(const std::vector<Frame>& fs, bool columns) {
    std::string out;
    for (const Frame& f : fs) {
        out += f.name + " @ " + f.file + ":" + std::to_string(f.line);
        if (columns) out += ":" + std::to_string(f.column);
        out += "; ";
    }
    return out;
}

// Ours: each address's frames, or nothing when the resolver had no answer.
struct Answer {
    bool found = false;
    std::vector<Frame> frames;
};

void collect(void* cx, const dw::FrameInfo& fi) {
    auto* a = static_cast<Answer*>(cx);
    Frame f;
    f.name = fi.name.is_some() ? std::string(reinterpret_cast<const char*>(fi.name->data()), fi.name->len()) : "??";
    f.file = fi.file.is_some() ? std::string(reinterpret_cast<const char*>(fi.file->data()), fi.file->len()) : "??";
    f.line = fi.line.unwrap_or(0);
    f.column = fi.column.unwrap_or(0);
    f.linkage = fi.linkage;
    a->frames.push_back(f);
}

bool exists(const std::string& p) {
    struct stat st{};
    return ::stat(p.c_str(), &st) == 0;
}

std::string run(const std::string& cmd) { return lumo_test::command_output(cmd); }

std::vector<std::string> lines_of(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

// "file:line[:column][ (discriminator N)]" as a frame's location.
void parse_location(std::string loc, Frame& f, bool with_column) {
    if (auto d = loc.find(" (discriminator"); d != std::string::npos) loc.resize(d);
    auto num = [](const std::string& s) -> unsigned {
        return !s.empty() && s != "?" ? static_cast<unsigned>(std::strtoul(s.c_str(), nullptr, 10)) : 0;
    };
    if (with_column) {
        auto c = loc.rfind(':');
        if (c != std::string::npos) {
            f.column = num(loc.substr(c + 1));
            loc.resize(c);
        }
    }
    auto c = loc.rfind(':');
    if (c == std::string::npos) {
        f.file = loc;
        return;
    }
    f.line = num(loc.substr(c + 1));
    f.file = loc.substr(0, c);
}

// The tools read the addresses from a file, one per line, and answer all in one run.
std::string address_file(const std::vector<uint64_t>& addrs) {
    std::string path = ::testing::TempDir() + "dwarf_addresses_" + std::to_string(::getpid());
    std::ofstream out(path);
    for (uint64_t a : addrs) out << "0x" << std::hex << a << "\n";
    return path;
}

// addr2line -a -f -i: "0x..." then name / location pairs.
std::vector<std::vector<Frame>> addr2line(const std::string& prog, const std::string& list, size_t n) {
    std::vector<std::vector<Frame>> out;
    auto ls = lines_of(run("addr2line -a -f -i -e '" + prog + "' < '" + list + "' 2>/dev/null"));
    for (size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].rfind("0x", 0) == 0) {
            out.emplace_back();
            continue;
        }
        if (out.empty() || i + 1 >= ls.size()) break;
        Frame f;
        f.name = ls[i];
        parse_location(ls[++i], f, false);
        out.back().push_back(f);
    }
    if (out.size() != n) out.clear();
    return out;
}

// llvm-symbolizer: name / file:line:column pairs, a blank line after each address.
std::vector<std::vector<Frame>> symbolizer(const std::string& tool, const std::string& prog, const std::string& list,
                                           size_t n) {
    std::vector<std::vector<Frame>> out(1);
    auto ls = lines_of(run("'" + tool + "' --no-demangle --obj='" + prog + "' < '" + list + "' 2>/dev/null"));
    for (size_t i = 0; i < ls.size(); ++i) {
        if (ls[i].empty()) {
            out.emplace_back();
            continue;
        }
        if (i + 1 >= ls.size()) break;
        Frame f;
        f.name = ls[i];
        parse_location(ls[++i], f, true);
        out.back().push_back(f);
    }
    if (!out.empty() && out.back().empty()) out.pop_back();
    if (out.size() != n) out.clear();
    return out;
}

std::string find_symbolizer() {
    for (const char* t : {"/usr/bin/llvm-symbolizer-14", "/usr/bin/llvm-symbolizer"})
        if (exists(t)) return t;
    return "";
}

struct Variant {
    const char* name;
    bool package;      // prog.dwp holds the split units; no .dwo file is left
    bool addr2line;    // addr2line reads this format right (not 64-bit DWARF, version 5 type or
                       // split units, clang's version 5 inlined ranges)
    const char* twin;  // split units: the same code unsplit, which the tools read right; both
                       // tools drop inlined calls whose split range list sits at offset 0
};

const Variant VARIANTS[] = {
    {"gcc_dwarf5", false, true, nullptr},     {"gcc_dwarf4", false, true, nullptr},
    {"gcc_dwarf3", false, true, nullptr},     {"gcc_dwarf2", false, true, nullptr},
    {"gcc_dwarf64", false, false, nullptr},   {"gcc_types4", false, true, nullptr},
    {"gcc_types5", false, false, nullptr},    {"gcc_split5", false, false, "gcc_dwarf5"},
    {"gcc_split4", false, false, "gcc_dwarf4"}, {"gcc_package5", true, false, "gcc_dwarf5"},
    {"gcc_package4", true, false, "gcc_dwarf4"}, {"gcc_package_types4", true, false, "gcc_dwarf4"},
    {"gcc_package_types5", true, false, "gcc_dwarf5"}, {"clang_dwarf5", false, false, nullptr},
    {"clang_dwarf4", false, true, nullptr},   {"clang_split5", false, false, "clang_dwarf5"},
    {"clang_package5", true, false, "clang_dwarf5"},
};

enum class Tool { Ours, Addr2line, Symbolizer };

// Compares one reference tool's answers with ours; returns the number of differing addresses.
size_t compare(const char* variant, const char* tool_name, Tool tool, const std::vector<uint64_t>& addrs,
               const std::vector<Answer>& ours, const std::vector<std::vector<Frame>>& theirs) {
    bool columns = tool != Tool::Addr2line;
    size_t bad = 0;
    for (size_t i = 0; i < addrs.size(); ++i) {
        std::vector<Frame> mine = ours[i].frames;
        std::vector<Frame> ref = theirs[i];
        bool same;
        if (!ours[i].found) {
            // No debug information here: the tool may still name the address (and its file)
            // from the symbol table, but it has no line either.
            same = ref.size() == 1 && ref[0].line == 0;
        } else {
            if (!columns)
                for (Frame& f : mine) f.column = 0;
            // A frame the resolver leaves unnamed is named from the symbol table by the caller,
            // as the tools do.
            // So is the outermost frame when it has only a plain name (internal linkage): the
            // table's mangled name holds it.
            if (mine.size() == ref.size()) {
                for (size_t k = 0; k < mine.size(); ++k)
                    if (mine[k].name == "??") mine[k].name = ref[k].name;
                // The tools take the table's name for a frame with a plain name: llvm-symbolizer
                // for the outermost one, addr2line for the innermost (it then keeps that name
                // for the function in later lookups, so any frame of it may show it).
                for (size_t k = 0; k < mine.size() && tool != Tool::Ours; ++k) {
                    Frame& f = mine[k];
                    if (f.linkage || (tool == Tool::Symbolizer && k + 1 != mine.size())) continue;
                    bool holds = ref[k].name.find(f.name) != std::string::npos;
                    bool innermost = tool == Tool::Addr2line && k == 0 && ref[0].name == ref.back().name;
                    if (holds || innermost) f.name = ref[k].name;
                }
            }
            same = mine == ref;
        }
        if (!same && ++bad <= 10)
            ADD_FAILURE() << variant << " vs " << tool_name << " at 0x" << std::hex << addrs[i] << std::dec
                          << "\n  ours:   " << (ours[i].found ? show(ours[i].frames, columns) : "(nothing)")
                          << "\n  theirs: " << show(ref, columns);
    }
    return bad;
}

TEST(BacktraceDwarf, ResolvesLikeAddr2lineAndLlvmSymbolizerInEveryFormat) {
    std::string symbolizer_tool = find_symbolizer();
    bool have_addr2line = exists("/usr/bin/addr2line");
    if (symbolizer_tool.empty() && !have_addr2line) GTEST_SKIP() << "neither addr2line nor llvm-symbolizer";
    int tested = 0;
    for (const Variant& v : VARIANTS) {
        std::string dir = std::string(LUMO_TEST_PROGRAMS_DIR) + "/dwarf/" + v.name;
        std::string prog = dir + "/prog";
        if (!exists(prog)) continue;  // a compiler or dwp tool the build did not find
        ++tested;
        ElfSections elf(prog);
        ASSERT_TRUE(elf.ok()) << prog;
        ElfSections::Section text = elf.section(".text");
        ASSERT_NE(text.data, nullptr) << prog;
        std::vector<uint64_t> addrs;
        for (uint64_t a = text.addr; a < text.addr + text.size; ++a) addrs.push_back(a);

        dw::Sections secs = lumo_test::dwarf_sections(elf);
        std::unique_ptr<ElfSections> pkg_file;
        dw::PackageSections pkg;
        if (v.package) {
            ASSERT_FALSE(exists(dir + "/main.dwo")) << "the package variant must leave no .dwo file";
            pkg_file = std::make_unique<ElfSections>(prog + ".dwp");
            ASSERT_TRUE(pkg_file->ok()) << prog << ".dwp";
            pkg = lumo_test::package_sections(*pkg_file);
        }
        auto cx = dw::Context::create(secs, nullptr, v.package ? &pkg : nullptr);
        ASSERT_TRUE(cx.is_some()) << v.name;
        DwoLoader loader;
        std::vector<Answer> ours(addrs.size());
        size_t found = 0, inlined = 0;
        for (size_t i = 0; i < addrs.size(); ++i) {
            ours[i].found = (*cx)->find_frames(addrs[i], loader.loader(), dw::FrameSink{&collect, &ours[i]});
            found += ours[i].found;
            inlined += ours[i].frames.size() > 1;
        }
        // The program's code is most of .text, and it inlines three deep.
        EXPECT_GT(found, addrs.size() / 2) << v.name;
        EXPECT_GT(inlined, 20u) << v.name;
        if (v.package) {
            EXPECT_EQ(loader.calls, 0) << v.name << ": the package answers, no file is asked for";
        }

        if (v.twin != nullptr) {
            // Same code, so the same answers as the unsplit build, which the tools check.
            ElfSections twin(std::string(LUMO_TEST_PROGRAMS_DIR) + "/dwarf/" + v.twin + "/prog");
            ElfSections::Section tt = twin.section(".text");
            ASSERT_TRUE(tt.size == text.size && tt.addr == text.addr && std::memcmp(tt.data, text.data, tt.size) == 0)
                << v.name << " and " << v.twin << " differ in code";
            auto tcx = dw::Context::create(lumo_test::dwarf_sections(twin), nullptr, nullptr);
            ASSERT_TRUE(tcx.is_some());
            std::vector<std::vector<Frame>> theirs(addrs.size());
            for (size_t i = 0; i < addrs.size(); ++i) {
                Answer a;
                if ((*tcx)->find_frames(addrs[i], loader.loader(), dw::FrameSink{&collect, &a})) theirs[i] = a.frames;
                else theirs[i] = {Frame{"??", "??", 0, 0}};
            }
            EXPECT_EQ(compare(v.name, v.twin, Tool::Ours, addrs, ours, theirs), 0u);
            if (!v.package) {
                // Each split file is asked for once, however many lookups fall in its unit.
                EXPECT_EQ(loader.calls, 2) << v.name;
                // Without its split files a skeleton still gives the innermost location from
                // its own line table, and no name (the caller takes the symbol table's).
                auto bare = dw::Context::create(secs, nullptr, nullptr);
                ASSERT_TRUE(bare.is_some());
                size_t checked = 0;
                for (size_t i = 0; i < addrs.size(); ++i) {
                    if (!ours[i].found) continue;
                    Answer a;
                    ASSERT_TRUE((*bare)->find_frames(addrs[i], dw::SplitLoader{nullptr, nullptr},
                                                     dw::FrameSink{&collect, &a}))
                        << v.name << std::hex << " at 0x" << addrs[i];
                    Frame want = ours[i].frames.front();
                    want.name = "??";
                    ASSERT_EQ(a.frames.size(), 1u) << v.name;
                    EXPECT_EQ(a.frames[0], want) << v.name << std::hex << " at 0x" << addrs[i];
                    ++checked;
                }
                EXPECT_GT(checked, 0u);
            }
            continue;
        }
        std::string list = address_file(addrs);
        if (!symbolizer_tool.empty()) {
            auto theirs = symbolizer(symbolizer_tool, prog, list, addrs.size());
            ASSERT_EQ(theirs.size(), addrs.size()) << v.name << ": llvm-symbolizer's output did not parse";
            EXPECT_EQ(compare(v.name, "llvm-symbolizer", Tool::Symbolizer, addrs, ours, theirs), 0u);
        }
        if (have_addr2line && v.addr2line) {
            auto theirs = addr2line(prog, list, addrs.size());
            ASSERT_EQ(theirs.size(), addrs.size()) << v.name << ": addr2line's output did not parse";
            EXPECT_EQ(compare(v.name, "addr2line", Tool::Addr2line, addrs, ours, theirs), 0u);
        }
        std::remove(list.c_str());
    }
    EXPECT_GE(tested, 9) << "the GCC variants are always built";
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Hand-built units: the forms, range-list kinds and references that compilers seldom write,
// and malformed shapes that must end.

namespace hand {

using Buf = std::vector<uint8_t>;

void u8(Buf& b, uint64_t v) { b.push_back(static_cast<uint8_t>(v)); }
void un(Buf& b, uint64_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
void uleb(Buf& b, uint64_t v) {
    do {
        uint8_t c = v & 0x7f;
        v >>= 7;
        b.push_back(static_cast<uint8_t>(c | (v != 0 ? 0x80 : 0)));
    } while (v != 0);
}
void sleb(Buf& b, int64_t v) {
    for (;;) {
        uint8_t c = v & 0x7f;
        v >>= 7;
        bool done = (v == 0 && (c & 0x40) == 0) || (v == -1 && (c & 0x40) != 0);
        b.push_back(static_cast<uint8_t>(c | (done ? 0 : 0x80)));
        if (done) return;
    }
}
uint32_t str(Buf& b, const char* s) {
    auto at = static_cast<uint32_t>(b.size());
    b.insert(b.end(), s, s + std::strlen(s) + 1);
    return at;
}
struct Attr {
    uint64_t at, form;
    int64_t implicit = 0;
};
void abbrev(Buf& b, uint64_t code, uint64_t tag, bool children, std::initializer_list<Attr> attrs) {
    uleb(b, code);
    uleb(b, tag);
    u8(b, children ? 1 : 0);
    for (const Attr& a : attrs) {
        uleb(b, a.at);
        uleb(b, a.form);
        if (a.form == 0x21) sleb(b, a.implicit);
    }
    u8(b, 0);
    u8(b, 0);
}
// unit(): a 32-bit unit header around `body` (the DIEs); version 5 takes a unit type.
Buf unit(int version, uint8_t ut, uint32_t abbrev_off, const Buf& body) {
    Buf h;
    un(h, version, 2);
    if (version >= 5) {
        u8(h, ut);
        u8(h, 8);
        un(h, abbrev_off, 4);
    } else {
        un(h, abbrev_off, 4);
        u8(h, 8);
    }
    Buf out;
    un(out, h.size() + body.size(), 4);
    out.insert(out.end(), h.begin(), h.end());
    out.insert(out.end(), body.begin(), body.end());
    return out;
}
constexpr uint64_t HDR5 = 12, HDR4 = 11;  // header bytes before the first DIE

dw::Bytes view(const Buf& b) { return dw::Bytes(b.data(), b.size()); }

std::vector<Frame> frames_at(dw::Context& cx, uint64_t addr, bool* found = nullptr) {
    Answer a;
    a.found = cx.find_frames(addr, dw::SplitLoader{nullptr, nullptr}, dw::FrameSink{&collect, &a});
    if (found != nullptr) *found = a.found;
    return a.frames;
}

}  // namespace hand

// Version 5 with every index form: strx1/2/4, addrx1/2, DW_FORM_indirect, implicit_const
// high_pc, ref_udata, and a rnglistx list with every kind of range-list entry.
TEST(BacktraceDwarf, IndexFormsAndRangeListKinds) {
    using namespace hand;
    Buf str_, stroff, addr, rng, abb, body;
    uint32_t s_unit = str(str_, "unit.c"), s_inner = str(str_, "_Z5innerv"), s_outer = str(str_, "outer_plain");
    un(stroff, 4 + 3 * 4, 4);
    un(stroff, 5, 2);
    un(stroff, 0, 2);
    for (uint32_t s : {s_unit, s_inner, s_outer}) un(stroff, s, 4);
    un(addr, 4 + 6 * 8, 4);
    un(addr, 5, 2);
    u8(addr, 8);
    u8(addr, 0);
    for (uint64_t a : {0x1000, 0x1100, 0x1200, 0x1300, 0x1380, 0x1390}) un(addr, a, 8);
    Buf list;
    u8(list, 1), uleb(list, 1);                  // base_addressx: 0x1100
    u8(list, 4), uleb(list, 0x10), uleb(list, 0x20);  // offset_pair: [0x1110, 0x1120)
    u8(list, 3), uleb(list, 2), uleb(list, 0x10);     // startx_length: [0x1200, 0x1210)
    u8(list, 6), un(list, 0x1300, 8), un(list, 0x1308, 8);  // start_end
    u8(list, 5), un(list, 0x1340, 8);                       // base_address: 0x1340
    u8(list, 4), uleb(list, 0), uleb(list, 8);              // offset_pair: [0x1340, 0x1348)
    u8(list, 7), un(list, 0x1360, 8), uleb(list, 8);        // start_length: [0x1360, 0x1368)
    u8(list, 2), uleb(list, 4), uleb(list, 5);              // startx_endx: [0x1380, 0x1390)
    u8(list, 0);
    un(rng, 8 + 4 + list.size(), 4);
    un(rng, 5, 2);
    u8(rng, 8);
    u8(rng, 0);
    un(rng, 1, 4);
    un(rng, 4, 4);  // the one offset, relative to the base after the header
    rng.insert(rng.end(), list.begin(), list.end());

    abbrev(abb, 1, 0x11, true, {{0x03, 0x25}, {0x11, 0x29}, {0x12, 0x06}, {0x72, 0x17}, {0x73, 0x17}, {0x74, 0x17}});
    abbrev(abb, 2, 0x2e, true, {{0x03, 0x16}, {0x11, 0x2a}, {0x12, 0x21, 0x400}});
    abbrev(abb, 3, 0x1d, false, {{0x31, 0x15}, {0x55, 0x23}, {0x58, 0x0b}, {0x59, 0x0f}, {0x57, 0x05}});
    abbrev(abb, 4, 0x2e, false, {{0x6e, 0x28}});
    u8(abb, 0);

    uleb(body, 1), u8(body, 0), u8(body, 0), un(body, 0x1000, 4), un(body, 8, 4), un(body, 8, 4), un(body, 12, 4);
    uleb(body, 2), uleb(body, 0x26), un(body, 2, 2), un(body, 0, 2);
    size_t origin_patch = body.size() + 1;
    uleb(body, 3), u8(body, 0), uleb(body, 0), u8(body, 1), uleb(body, 77), un(body, 5, 2);
    u8(body, 0);  // end of the subprogram's children
    uint64_t origin = HDR5 + body.size();
    uleb(body, 4), un(body, 1, 4);
    u8(body, 0);  // end of the unit's children
    ASSERT_LT(origin, 0x80u);
    body[origin_patch] = static_cast<uint8_t>(origin);

    Buf info = unit(5, 1, 0, body);
    dw::Sections s;
    s.debug_info = view(info);
    s.debug_abbrev = view(abb);
    s.debug_str = view(str_);
    s.debug_str_offsets = view(stroff);
    s.debug_addr = view(addr);
    s.debug_rnglists = view(rng);
    auto cx = dw::Context::create(s, nullptr, nullptr);
    ASSERT_TRUE(cx.is_some());

    struct Case {
        uint64_t addr;
        bool inlined;
    };
    for (Case c : {Case{0x1115, true}, Case{0x1205, true}, Case{0x1307, true}, Case{0x1344, true},
                   Case{0x1360, true}, Case{0x138f, true}, Case{0x1050, false}, Case{0x1120, false},
                   Case{0x1308, false}, Case{0x1348, false}, Case{0x1368, false}, Case{0x1390, false},
                   Case{0x13ff, false}}) {
        std::vector<Frame> fs = frames_at(**cx, c.addr);
        std::vector<Frame> want;
        if (c.inlined) want.push_back(Frame{"_Z5innerv", "??", 0, 0});
        want.push_back(Frame{"outer_plain", "??", c.inlined ? 77u : 0u, c.inlined ? 5u : 0u});
        EXPECT_EQ(fs, want) << std::hex << c.addr << ": " << show(fs, true);
        if (fs.size() == want.size()) {
            EXPECT_EQ(fs.front().linkage, c.inlined);
            EXPECT_FALSE(fs.back().linkage);
        }
    }
    bool found = true;
    frames_at(**cx, 0x1500, &found);
    EXPECT_FALSE(found) << "inside the unit, but in no function and without a line table";
    frames_at(**cx, 0x3000, &found);
    EXPECT_FALSE(found);
}

// Version 4: a unit with only a base address (indexed by its functions), .debug_ranges with a
// base-address selection entry, a reference across units (DW_FORM_ref_addr) and names from a
// supplementary file (DW_FORM_GNU_strp_alt, DW_FORM_GNU_ref_alt).
TEST(BacktraceDwarf, RangesReferencesAndSupplementaryFile) {
    using namespace hand;
    Buf abb, str_, ranges, sup_abb, sup_str, sup_body, body1, body2;
    abbrev(abb, 1, 0x11, true, {{0x11, 0x01}});
    abbrev(abb, 2, 0x2e, false, {{0x55, 0x17}, {0x31, 0x10}});
    abbrev(abb, 3, 0x2e, false, {{0x6e, 0x0e}});
    abbrev(abb, 4, 0x2e, false, {{0x11, 0x01}, {0x12, 0x07}, {0x03, 0x1f21}});
    abbrev(abb, 5, 0x2e, false, {{0x11, 0x01}, {0x12, 0x07}, {0x31, 0x1f20}});
    u8(abb, 0);
    uint32_t s_far = str(str_, "_Z3farv");
    uint32_t s_alt = str(sup_str, "from_sup");
    uint32_t s_sup = str(sup_str, "_Z7sup_fnv");
    un(ranges, 0x10, 8), un(ranges, 0x20, 8);        // [0x2010, 0x2020) from the unit's base
    un(ranges, ~0ull, 8), un(ranges, 0x5000, 8);     // base address 0x5000
    un(ranges, 0x0, 8), un(ranges, 0x8, 8);          // [0x5000, 0x5008)
    un(ranges, 0, 8), un(ranges, 0, 8);

    // Unit 2 (placed second): the DIE that unit 1 refers to by section offset.
    uleb(body2, 1), un(body2, 0, 8);
    uleb(body2, 3), un(body2, s_far, 4);
    uleb(body2, 4), un(body2, 0x6000, 8), un(body2, 0x10, 8), un(body2, s_alt, 4);
    uleb(body2, 5), un(body2, 0x7000, 8), un(body2, 0x10, 8), un(body2, HDR4 + 1, 4);
    u8(body2, 0);
    // Unit 1: base 0x2000, one subprogram over the two ranges, named through unit 2.
    uleb(body1, 1), un(body1, 0x2000, 8);
    uleb(body1, 2), un(body1, 0, 4);
    size_t ref_patch = body1.size();
    un(body1, 0, 4);
    u8(body1, 0);
    Buf u1 = unit(4, 0, 0, body1);
    uint64_t far_die = u1.size() + HDR4 + 1 + 8;
    un(body1, 0, 0);
    for (int i = 0; i < 4; ++i) u1[4 + 7 + ref_patch + i] = static_cast<uint8_t>(far_die >> (8 * i));
    Buf info = u1;
    Buf u2 = unit(4, 0, 0, body2);
    info.insert(info.end(), u2.begin(), u2.end());

    abbrev(sup_abb, 1, 0x3c, true, {});
    abbrev(sup_abb, 2, 0x2e, false, {{0x6e, 0x0e}});
    u8(sup_abb, 0);
    uleb(sup_body, 1), uleb(sup_body, 2), un(sup_body, s_sup, 4), u8(sup_body, 0);
    Buf sup_info = unit(4, 0, 0, sup_body);

    dw::Sections s, sup;
    s.debug_info = view(info);
    s.debug_abbrev = view(abb);
    s.debug_str = view(str_);
    s.debug_ranges = view(ranges);
    sup.debug_info = view(sup_info);
    sup.debug_abbrev = view(sup_abb);
    sup.debug_str = view(sup_str);
    auto cx = dw::Context::create(s, &sup, nullptr);
    ASSERT_TRUE(cx.is_some());
    struct Case {
        uint64_t addr;
        const char* name;  // nullptr: not found
    };
    const Case cases[] = {
        {0x2010, "_Z3farv"}, {0x201f, "_Z3farv"}, {0x2020, nullptr}, {0x5004, "_Z3farv"}, {0x5008, nullptr},
        {0x6008, "from_sup"}, {0x7000, "_Z7sup_fnv"},
    };
    for (const Case& c : cases) {
        bool found = false;
        std::vector<Frame> fs = frames_at(**cx, c.addr, &found);
        if (c.name == nullptr) {
            EXPECT_FALSE(found) << std::hex << c.addr << ": " << show(fs, true);
            continue;
        }
        ASSERT_EQ(fs.size(), 1u) << std::hex << c.addr;
        EXPECT_EQ(fs[0].name, c.name) << std::hex << c.addr;
    }
    // Without the supplementary set, its names are absent, not misread.
    auto alone = dw::Context::create(s, nullptr, nullptr);
    ASSERT_TRUE(alone.is_some());
    std::vector<Frame> fs = frames_at(**alone, 0x6008);
    ASSERT_EQ(fs.size(), 1u);
    EXPECT_EQ(fs[0].name, "??");
}

// Malformed shapes end: a self-referencing abstract origin, a DW_AT_specification cycle, nesting far
// deeper than any compiler writes, an unknown form, an abbreviation table without its end.
TEST(BacktraceDwarf, MalformedUnitsEnd) {
    using namespace hand;
    struct Case {
        const char* what;
        int shape;
    };
    const Case cases[] = {{"self origin", 0}, {"DW_AT_specification cycle", 1}, {"deep nesting", 2},
                          {"unknown form", 3}, {"unterminated abbreviations", 4}, {"truncated unit", 5}};
    for (const Case& c : cases) {
        Buf abb, body;
        abbrev(abb, 1, 0x11, true, {{0x11, 0x01}, {0x12, 0x07}});
        abbrev(abb, 2, 0x2e, true, {{0x11, 0x01}, {0x12, 0x07}, {0x31, 0x13}});
        abbrev(abb, 3, 0x2e, false, {{0x47, 0x13}});
        abbrev(abb, 4, 0x0b, true, {});
        abbrev(abb, 5, 0x2e, false, {{0x11, 0x01}, {0x12, 0x7777}});
        if (c.shape != 4) {
            u8(abb, 0);
        } else {
            abb.resize(abb.size() - 2);
        }
        uleb(body, 1), un(body, 0x1000, 8), un(body, 0x1000, 8);
        uint64_t fn = HDR4 + body.size();
        switch (c.shape) {
            case 0:
                uleb(body, 2), un(body, 0x1000, 8), un(body, 0x100, 8), un(body, fn, 4), u8(body, 0);
                break;
            case 1: {
                uint64_t a = fn + 1 + 8 + 8 + 4 + 1;
                uleb(body, 2), un(body, 0x1000, 8), un(body, 0x100, 8), un(body, a, 4), u8(body, 0);
                uleb(body, 3), un(body, a + 5, 4);
                uleb(body, 3), un(body, a, 4);
                break;
            }
            case 2:
                for (int i = 0; i < 5000; ++i) uleb(body, 4);
                uleb(body, 2), un(body, 0x1000, 8), un(body, 0x100, 8), un(body, fn, 4), u8(body, 0);
                for (int i = 0; i < 5000; ++i) u8(body, 0);
                break;
            case 3: uleb(body, 5), un(body, 0x1000, 8), un(body, 1, 8); break;
            case 4:
            case 5: uleb(body, 2), un(body, 0x1000, 8); break;
        }
        u8(body, 0);
        Buf info = unit(4, 0, 0, body);
        dw::Sections s;
        s.debug_info = view(info);
        s.debug_abbrev = view(abb);
        auto cx = dw::Context::create(s, nullptr, nullptr);
        ASSERT_TRUE(cx.is_some()) << c.what;
        for (uint64_t a : {0x1000ull, 0x1080ull, 0x1fffull, 0x2000ull}) {
            std::vector<Frame> fs = frames_at(**cx, a);
            EXPECT_LE(fs.size(), 1u) << c.what;
        }
        if (c.shape <= 1) {
            std::vector<Frame> fs = frames_at(**cx, 0x1010);
            ASSERT_EQ(fs.size(), 1u) << c.what;
            EXPECT_EQ(fs[0].name, "??") << c.what;
        }
    }
}

// The library's own shared object (GCC -O2 -g, some hundred units of templates, lambdas,
// clones and aliases): a sample of its code addresses resolves like llvm-symbolizer, frame
// for frame. The outermost name may differ where the tool prefers the symbol table (clone
// suffixes, constructor and destructor aliases, functions without a linkage name).
TEST(BacktraceDwarf, ResolvesTheLibrarysOwnObjectLikeLlvmSymbolizer) {
    std::string tool = find_symbolizer();
    if (tool.empty()) GTEST_SKIP() << "no llvm-symbolizer";
    ElfSections elf(LUMO_SO_PATH);
    ASSERT_TRUE(elf.ok());
    ElfSections::Section text = elf.section(".text");
    ASSERT_NE(text.size, 0u);
    dw::Sections secs = lumo_test::dwarf_sections(elf);
    if (secs.debug_info.is_empty()) GTEST_SKIP() << "the library was built without debug information";
    std::vector<uint64_t> addrs;
    uint64_t x = 0x2545f4914f6cdd1du;
    for (int i = 0; i < 1500; ++i) {
        x ^= x << 13, x ^= x >> 7, x ^= x << 17;
        addrs.push_back(text.addr + x % text.size);
    }
    auto cx = dw::Context::create(secs, nullptr, nullptr);
    ASSERT_TRUE(cx.is_some());
    std::vector<Answer> ours(addrs.size());
    for (size_t i = 0; i < addrs.size(); ++i)
        ours[i].found = (*cx)->find_frames(addrs[i], dw::SplitLoader{nullptr, nullptr}, dw::FrameSink{&collect, &ours[i]});
    std::string list = address_file(addrs);
    auto theirs = symbolizer(tool, LUMO_SO_PATH, list, addrs.size());
    std::remove(list.c_str());
    ASSERT_EQ(theirs.size(), addrs.size());
    auto alias = [](const std::string& a, const std::string& b) {
        if (b.rfind(a + ".", 0) == 0) return true;  // a clone: name.part.0, name.isra.0, ...
        if (a.size() != b.size()) return false;
        size_t diff = 0, at = 0;
        for (size_t k = 0; k < a.size(); ++k)
            if (a[k] != b[k]) ++diff, at = k;
        return diff == 1 && at > 0 && (a[at - 1] == 'C' || a[at - 1] == 'D');  // C1/C2, D1/D2
    };
    size_t bad = 0, inlined = 0;
    for (size_t i = 0; i < addrs.size(); ++i) {
        const std::vector<Frame>& ref = theirs[i];
        std::vector<Frame> mine = ours[i].frames;
        bool same;
        if (!ours[i].found) {
            same = ref.size() == 1 && ref[0].line == 0;
        } else {
            inlined += mine.size() > 1;
            Frame& last = mine.back();
            if (mine.size() == ref.size() && (!last.linkage || last.name == "??" || alias(last.name, ref.back().name)))
                last.name = ref.back().name;
            // No line row (a function's cold part): the tool names the file from the symbol
            // table's file symbols.
            if (mine.size() == ref.size() && mine[0].file == "??" && mine[0].line == 0 && ref[0].line == 0)
                mine[0].file = ref[0].file;
            same = mine == ref;
        }
        if (!same && ++bad <= 10)
            ADD_FAILURE() << "at 0x" << std::hex << addrs[i] << std::dec
                          << "\n  ours:   " << (ours[i].found ? show(ours[i].frames, true) : "(nothing)")
                          << "\n  theirs: " << show(ref, true);
    }
    EXPECT_EQ(bad, 0u);
    EXPECT_GT(inlined, addrs.size() / 10);
}
