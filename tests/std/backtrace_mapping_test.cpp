// Mappings end to end: the fixture programs (tests/data/backtrace/) print the return addresses
// of calls through inlined functions; the library's resolution of each, innermost frame first,
// must equal what addr2line and llvm-symbolizer say of the same program, for every kind of debug
// information (DWARF 5 and 4, compressed sections of both forms, split units with and without a
// package, separate debug files by build id and by debug link, a supplementary file).
#include <std/src/sys/backtrace/mapping.hpp>
#include <std/src/sys/backtrace/mmap.hpp>
#include <std/src/sys/backtrace/object.hpp>

#include <gtest/gtest.h>

#include "support/child.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace bt = lumo::std::sys::backtrace;
using lumo::u8;
using Bytes = bt::dwarf::Bytes;

const std::string DIR = LUMO_SYMBOLIZE_DIR;

struct Frame {
    std::string name;  // "??" when unknown
    std::string file;  // "??" when unknown
    unsigned line = 0;
    unsigned column = 0;
    bool operator==(const Frame&) const = default;
};
using Frames = std::vector<Frame>;

std::ostream& operator<<(std::ostream& os, const Frame& f) {
    return os << f.name << " at " << f.file << ":" << f.line << ":" << f.column;
}
std::string show(const Frames& fs) {
    std::ostringstream os;
    for (const Frame& f : fs) os << "\n    " << f;
    return os.str();
}

std::string run(const std::string& cmd) { return lumo_test::command_output(cmd); }
bool have(const char* tool) { return run(std::string("command -v ") + tool + " 2>/dev/null").size() > 0; }

std::vector<std::string> lines(const std::string& s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
}

std::vector<uint64_t> addresses_of(const std::string& program) {
    std::vector<uint64_t> out;
    for (const std::string& l : lines(run("'" + program + "'"))) out.push_back(std::stoull(l, nullptr, 16));
    return out;
}
std::string joined(const std::vector<uint64_t>& addrs) {
    std::string s;
    char b[32];
    for (uint64_t a : addrs) {
        std::snprintf(b, sizeof b, " %#llx", static_cast<unsigned long long>(a));
        s += b;
    }
    return s;
}

// "file:line" or "file:line:column", maybe followed by " (discriminator N)".
Frame location(const std::string& name, std::string loc, bool with_column) {
    Frame f;
    f.name = name;
    if (auto d = loc.find(" (discriminator"); d != std::string::npos) loc.resize(d);
    if (with_column) {
        auto c = loc.rfind(':');
        f.column = static_cast<unsigned>(std::strtoul(loc.c_str() + c + 1, nullptr, 10));
        loc.resize(c);
    }
    auto c = loc.rfind(':');
    f.line = static_cast<unsigned>(std::strtoul(loc.c_str() + c + 1, nullptr, 10));
    f.file = loc.substr(0, c);
    return f;
}

// addr2line -a -f -i (raw names): each address, then name and place lines per frame.
std::vector<Frames> addr2line(const std::string& object, const std::vector<uint64_t>& addrs) {
    std::vector<Frames> out;
    std::vector<std::string> ls = lines(run("addr2line -a -f -i -e '" + object + "'" + joined(addrs)));
    for (size_t i = 0; i < ls.size();) {
        if (ls[i].rfind("0x", 0) == 0) {
            out.emplace_back();
            ++i;
            continue;
        }
        if (out.empty() || i + 1 >= ls.size()) break;
        out.back().push_back(location(ls[i], ls[i + 1], false));
        i += 2;
    }
    return out;
}

// llvm-symbolizer --no-demangle: name and place lines per frame, a blank line after each address.
std::vector<Frames> llvm_symbolizer(const std::string& object, const std::vector<uint64_t>& addrs) {
    std::vector<Frames> out(1);
    std::vector<std::string> ls =
        lines(run("llvm-symbolizer --no-demangle --obj='" + object + "'" + joined(addrs)));
    for (size_t i = 0; i < ls.size();) {
        if (ls[i].empty()) {
            out.emplace_back();
            ++i;
            continue;
        }
        if (i + 1 >= ls.size()) break;
        out.back().push_back(location(ls[i], ls[i + 1], true));
        i += 2;
    }
    while (!out.empty() && out.back().empty()) out.pop_back();
    return out;
}

// The library's frames at `addr`, as resolution reports them (find_frames names them).
// Nothing when the lookup fails.
std::optional<Frames> ours(bt::Mapping& m, uint64_t addr) {
    struct Cx {
        Frames frames;
    } cx;
    bt::dwarf::FrameSink sink{[](void* p, const bt::dwarf::FrameInfo& info) {
                                  Frame f;
                                  f.name = info.name ? std::string(reinterpret_cast<const char*>(info.name->data()),
                                                                   info.name->len())
                                                     : "??";
                                  f.file = info.file ? std::string(reinterpret_cast<const char*>(info.file->data()),
                                                                   info.file->len())
                                                     : "??";
                                  f.line = info.line ? *info.line : 0;
                                  f.column = info.column ? *info.column : 0;
                                  static_cast<Cx*>(p)->frames.push_back(f);
                              },
                              &cx};
    if (!m.find_frames(addr, sink)) return std::nullopt;
    return cx.frames;
}

lumo::alloc::boxed::Box<bt::Mapping> mapping(const std::string& path) {
    auto m = bt::Mapping::create(Bytes(reinterpret_cast<const u8*>(path.data()), path.size()));
    if (!m) {
        ADD_FAILURE() << "no mapping for " << path;
        std::abort();
    }
    return std::move(*m);
}

Frames without_columns(Frames fs) {
    for (Frame& f : fs) f.column = 0;
    return fs;
}

// Compares the library's frames at every address with each reference; `columns` says whether
// the reference gives columns.
void expect_same(const std::string& what, bt::Mapping& m, const std::vector<uint64_t>& addrs,
                 const std::vector<Frames>& ref, bool columns) {
    ASSERT_EQ(ref.size(), addrs.size()) << what;
    for (size_t i = 0; i < addrs.size(); ++i) {
        std::optional<Frames> got = ours(m, addrs[i]);
        ASSERT_TRUE(got) << what << ": no frames at " << std::hex << addrs[i];
        Frames g = columns ? *got : without_columns(*got);
        EXPECT_EQ(g, ref[i]) << what << " at " << std::hex << addrs[i] << "\n  ours:" << show(g)
                             << "\n  reference:" << show(ref[i]);
    }
}

struct Variant {
    const char* name;
    bool addr2line_reads_it;  // binutils' addr2line reads no split units
};

// The frames of the plain -g build according to addr2line: every variant is the same code, so
// every variant's frames must be these, also where addr2line cannot read the variant itself.
const std::vector<Frames>& plain_reference(const std::vector<uint64_t>& addrs) {
    static std::vector<Frames> ref = addr2line(DIR + "/sym_g", addrs);
    return ref;
}

TEST(MappingFrames, EveryVariantMatchesAddr2lineAndLlvmSymbolizer) {
    if (!have("addr2line") || !have("llvm-symbolizer")) GTEST_SKIP() << "addr2line and llvm-symbolizer are needed";
    const Variant variants[] = {
        {"g", true},       {"dwarf4", true}, {"gz", true},     {"zdebug", true},
        {"split", false},  {"split4", false}, {"dwp", false},
    };
    std::vector<uint64_t> plain_addrs = addresses_of(DIR + "/sym_g");
    ASSERT_GE(plain_addrs.size(), 5u);
    for (const Variant& v : variants) {
        std::string exe = DIR + "/sym_" + v.name;
        if (!std::filesystem::exists(exe)) {
            ADD_FAILURE() << exe << " was not built";
            continue;
        }
        std::vector<uint64_t> addrs = addresses_of(exe);
        auto m = mapping(exe);
        expect_same(std::string(v.name) + " vs llvm-symbolizer", *m, addrs, llvm_symbolizer(exe, addrs), true);
        if (v.addr2line_reads_it)
            expect_same(std::string(v.name) + " vs addr2line", *m, addrs, addr2line(exe, addrs), false);
        if (addrs == plain_addrs)
            expect_same(std::string(v.name) + " vs addr2line of -g", *m, addrs, plain_reference(addrs), false);
        else
            ADD_FAILURE() << v.name << ": the code differs from the -g build";
    }
}

TEST(MappingFrames, InlinedChainsAreReportedInnermostFirst) {
    std::string exe = DIR + "/sym_g";
    std::vector<uint64_t> addrs = addresses_of(exe);
    auto m = mapping(exe);
    // The first capture is called from Walker::step, inlined into Walker::walk.
    std::optional<Frames> f = ours(*m, addrs.at(0));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 2u) << show(*f);
    EXPECT_EQ((*f)[0].name, "_ZN7fixture6Walker4stepEi");
    EXPECT_EQ((*f)[1].name, "_ZN7fixture6Walker4walkEi");
    EXPECT_NE((*f)[0].file.find("symbolize_fixture.cpp"), std::string::npos);
    // The second, from twice<int>, inlined into step, inlined into walk.
    f = ours(*m, addrs.at(1));
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 3u) << show(*f);
    EXPECT_EQ((*f)[0].name, "_ZN7fixture5twiceIiEET_S1_");
}

// The last capture is called from a lambda that is not inlined, the outermost frame there: its
// debug information has only the plain name "operator()" (GCC) and the frame takes the symbol
// table's mangled name, as both tools print it.
TEST(MappingFrames, AnOutermostFrameWithAPlainNameTakesTheSymbolTablesName) {
    std::string exe = DIR + "/sym_g";
    std::vector<uint64_t> addrs = addresses_of(exe);
    ASSERT_FALSE(addrs.empty());
    auto m = mapping(exe);
    std::optional<Frames> f = ours(*m, addrs.back());
    ASSERT_TRUE(f);
    ASSERT_EQ(f->size(), 1u) << show(*f);
    auto table = m->search_symtab(addrs.back());
    ASSERT_TRUE(table);
    std::string name(reinterpret_cast<const char*>(table->data()), table->len());
    EXPECT_EQ((*f)[0].name, name);
    EXPECT_EQ(name.rfind("_ZZ", 0), 0u) << name;  // local to fixture_entry
    EXPECT_NE(name.find("clE"), std::string::npos) << name;  // its operator()
}

// A temporary directory, removed with what it holds.
struct TempDir {
    std::filesystem::path path;
    TempDir() {
        char tmpl[] = "/tmp/lumo-map-XXXXXX";
        path = mkdtemp(tmpl);
    }
    ~TempDir() { std::filesystem::remove_all(path); }
};

std::string hex(Bytes b) {
    std::string s;
    char d[3];
    for (u8 c : b) {
        std::snprintf(d, sizeof d, "%02x", c);
        s += d;
    }
    return s;
}

std::string build_id_of(const std::string& path) {
    auto map = bt::Mmap::map(lumo::std::path::Path::from_bytes(Bytes(reinterpret_cast<const u8*>(path.data()), path.size())));
    if (!map) return "";
    auto obj = bt::Object::parse(map->bytes());
    if (!obj) return "";
    auto id = obj->build_id();
    return id ? hex(*id) : "";
}

// A debug file installed under /usr/lib/debug/.build-id for the life of the value (root only),
// removed again with the directory it needed.
struct InstalledByBuildId {
    std::filesystem::path file, dir;
    bool made_dir;
    InstalledByBuildId(const std::string& source, const std::string& id)
        : file(std::filesystem::path("/usr/lib/debug/.build-id") / id.substr(0, 2) / (id.substr(2) + ".debug")),
          dir(file.parent_path()),
          made_dir(!std::filesystem::exists(dir)) {
        std::filesystem::create_directories(dir);
        std::filesystem::copy_file(source, file, std::filesystem::copy_options::overwrite_existing);
    }
    ~InstalledByBuildId() {
        std::filesystem::remove(file);
        if (made_dir) std::filesystem::remove(dir);
    }
};
bool can_install_debug_files() { return geteuid() == 0 && std::filesystem::is_directory("/usr/lib/debug"); }

TEST(MappingDebugFiles, ASeparateDebugFileFoundByBuildId) {
    std::string exe = DIR + "/sym_buildid";
    std::vector<uint64_t> addrs = addresses_of(exe);
    std::vector<Frames> ref = addr2line(exe + ".full", addrs);
    {
        // Stripped and nothing installed: no frames, but its symbol table still names them.
        auto m = mapping(exe);
        for (uint64_t a : addrs) {
            EXPECT_FALSE(ours(*m, a)) << std::hex << a;
            EXPECT_TRUE(m->search_symtab(a)) << std::hex << a;
        }
    }
    if (!can_install_debug_files()) GTEST_SKIP() << "installing a file under /usr/lib/debug/.build-id needs root";
    std::string id = build_id_of(exe);
    ASSERT_GE(id.size(), 4u);
    InstalledByBuildId installed(exe + ".debug", id);
    auto m = mapping(exe);
    expect_same("build id", *m, addrs, ref, false);
}

TEST(MappingDebugFiles, ASeparateDebugFileFoundByDebugLink) {
    std::string exe = DIR + "/sym_debuglink";
    std::vector<uint64_t> addrs = addresses_of(exe);
    auto m = mapping(exe);
    expect_same("debug link", *m, addrs, addr2line(exe + ".full", addrs), false);
    expect_same("debug link vs llvm-symbolizer", *m, addrs, llvm_symbolizer(exe + ".full", addrs), true);
}

TEST(MappingDebugFiles, ASupplementaryFileCountsOnlyWithItsBuildId) {
    if (!have("dwz") || !have("objcopy") || !have("strip")) GTEST_SKIP() << "dwz, objcopy and strip are needed";
    TempDir t;
    const std::string d = t.path.string();
    // As distributions ship them: two programs share their common debug information in a
    // supplementary file named by each debug file's .gnu_debugaltlink.
    std::string script = "cd '" + d + "' && cp '" + DIR + "/sym_g' a && cp '" + DIR +
                         "/sym_dwarf4' b && dwz -m common.debug -M common.debug a b && "
                         "cp a a.full && objcopy --only-keep-debug a a.debug && strip --strip-debug a && "
                         "objcopy --add-gnu-debuglink=a.debug a && cp common.debug common.real && echo done";
    std::string made = run("(" + script + ") 2>&1");
    // dwz 0.15 reads GCC's DWARF 5 but not clang's (its .debug_addr).
    if (made.find("Unknown debugging section") != std::string::npos) GTEST_SKIP() << made;
    ASSERT_EQ(made, "done\n");
    std::string exe = d + "/a";
    std::vector<uint64_t> addrs = addresses_of(DIR + "/sym_g");
    std::vector<Frames> ref = addr2line(d + "/a.full", addrs);
    ASSERT_EQ(ref, plain_reference(addrs)) << "addr2line reads the supplementary file";
    ASSERT_NE(run("readelf -S -W '" + d + "/a.debug' 2>/dev/null").find(".gnu_debugaltlink"), std::string::npos);
    {
        auto m = mapping(exe);
        expect_same("with the supplementary file", *m, addrs, ref, false);
    }
    // Another file in its place, with another build id: ignored.
    std::filesystem::copy_file(DIR + "/sym_g", d + "/common.debug", std::filesystem::copy_options::overwrite_existing);
    auto m = mapping(exe);
    bool any_name_missing = false;
    for (size_t i = 0; i < addrs.size(); ++i) {
        std::optional<Frames> f = ours(*m, addrs[i]);
        if (!f) continue;
        Frames expect = ref[i];
        // Lines come from the debug file itself; names that live in the supplementary file are
        // gone (and fall back to the symbol table).
        for (size_t k = 0; k < f->size() && k < expect.size(); ++k) {
            EXPECT_EQ((*f)[k].line, expect[k].line) << std::hex << addrs[i];
            if ((*f)[k].name != expect[k].name) any_name_missing = true;
        }
    }
    EXPECT_TRUE(any_name_missing) << "names still found: the wrong supplementary file was used";

    // With no file under the linked name, the supplementary file is looked up by its build id.
    if (!can_install_debug_files()) return;
    std::filesystem::remove(d + "/common.debug");
    std::string id = build_id_of(d + "/common.real");
    ASSERT_GE(id.size(), 4u);
    InstalledByBuildId installed(d + "/common.real", id);
    auto by_id = mapping(exe);
    expect_same("supplementary file by build id", *by_id, addrs, ref, false);
}

TEST(MappingSymbols, ALibraryWithoutDebugInformationFallsBackToItsSymbolTable) {
    std::string lib = DIR + "/libsym_nodebug.so";
    ASSERT_EQ(run("readelf -S -W '" + lib + "'").find(".debug_info"), std::string::npos);
    auto m = mapping(lib);
    // nm: "<address> <type> <name>" for the defined symbols.
    int checked = 0;
    for (const std::string& l : lines(run("nm --defined-only '" + lib + "'"))) {
        std::istringstream in(l);
        std::string addr, type, name;
        in >> addr >> type >> name;
        if (name.rfind("nodebug_", 0) != 0) continue;
        uint64_t a = std::stoull(addr, nullptr, 16);
        EXPECT_FALSE(ours(*m, a)) << name;
        auto n = m->search_symtab(a + 1);
        ASSERT_TRUE(n) << name;
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(n->data()), n->len()), name);
        ++checked;
    }
    EXPECT_EQ(checked, 3);
}

TEST(MappingCreate, FilesThatAreNoObjectsGiveNoMapping) {
    TempDir t;
    for (const char* content : {"", "not an ELF file at all, but long enough to be one............................"}) {
        std::string p = (t.path / "f").string();
        FILE* f = std::fopen(p.c_str(), "wb");
        std::fputs(content, f);
        std::fclose(f);
        EXPECT_FALSE(bt::Mapping::create(Bytes(reinterpret_cast<const u8*>(p.data()), p.size()))) << content;
    }
    std::string missing = (t.path / "missing").string();
    EXPECT_FALSE(bt::Mapping::create(Bytes(reinterpret_cast<const u8*>(missing.data()), missing.size())));
}

}  // namespace
