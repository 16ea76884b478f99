// The DWARF resolver against addr2line and llvm-symbolizer: the program in
// tests/programs/dwarf/ is built in every debug-information format (DWARF 2 to 5, 64-bit
// DWARF, type units, split units with and without a package, GCC and clang), and every byte
// address of its .text is resolved by the library and by the tools; names (raw), files,
// lines and, against llvm-symbolizer, columns must agree frame for frame.
#include <support/dwarf_sections.hpp>

#include <gtest/gtest.h>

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

std::string run(const std::string& cmd) {
    std::string out;
    FILE* p = ::popen(cmd.c_str(), "r");
    if (p == nullptr) return out;
    char buf[65536];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.append(buf, n);
    ::pclose(p);
    return out;
}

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
    {"gcc_package4", true, false, "gcc_dwarf4"}, {"clang_dwarf5", false, false, nullptr},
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
        if (v.package) EXPECT_EQ(loader.calls, 0) << v.name << ": the package answers, no file is asked for";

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
