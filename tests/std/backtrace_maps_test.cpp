// The pieces of resolution that name and find loaded objects: memory-map lines, the naming
// rules for what the loader reports, the lookup by address, and the most-recently-used list.
#include <lumo/std/sys/backtrace/libraries.hpp>
#include <lumo/std/sys/backtrace/maps.hpp>

#include <lumo/std/io/error.hpp>

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace bt = lumo::std::sys::backtrace;
using lumo::usize;

namespace {

std::string text(lumo::Str s) { return std::string(s.data(), s.len()); }
std::string text(lumo::std::ffi::os_str::OsStr s) {
    return std::string(reinterpret_cast<const char*>(s.as_bytes().data()), s.len());
}

}  // namespace

TEST(MapsEntry, ParsesTheColumnsItNeeds) {
    const struct {
        const char* line;
        usize start, limit;
        lumo::u64 offset;
        const char* path;
    } ok[] = {
        {"5555-5556 r-xp 00001000 08:01 1234 /usr/bin/prog", 0x5555, 0x5556, 0x1000, "/usr/bin/prog"},
        {"7f00-7f10 rw-p 0 00:00 0", 0x7f00, 0x7f10, 0, ""},               // no pathname
        {"7f00-7f10 rw-p 0 00:00 0 ", 0x7f00, 0x7f10, 0, ""},              // a space after the inode
        {"7f00-7f10 rw-p 0 00:00 0    [heap]", 0x7f00, 0x7f10, 0, "[heap]"},
        {"  10-20   r--p   +ff   fd:00   9   /a b/c d", 0x10, 0x20, 0xff, "/a b/c d"},  // runs of spaces
        {"10-20 r--p 0 0 0 \t\f\r /tabbed", 0x10, 0x20, 0, "/tabbed"},
        {"10-20 r--p 0 0 0 \v/vt", 0x10, 0x20, 0, "\v/vt"},  // vertical tab is not trimmed
        {"AbC-dEf r--p 0 0 0 x", 0xabc, 0xdef, 0, "x"},
        {"ffffffffffffffff-ffffffffffffffff r--p ffffffffffffffff 0 0", ~usize{0}, ~usize{0}, ~lumo::u64{0}, ""},
        {"10-20 r--p 0 0 0 (deleted) /x", 0x10, 0x20, 0, "(deleted) /x"},
    };
    for (const auto& c : ok) {
        auto e = bt::MapsEntry::parse(lumo::Str(c.line));
        ASSERT_TRUE(e.is_ok()) << c.line;
        EXPECT_EQ(e.value_unchecked().start, c.start) << c.line;
        EXPECT_EQ(e.value_unchecked().limit, c.limit) << c.line;
        EXPECT_EQ(e.value_unchecked().offset, c.offset) << c.line;
        EXPECT_EQ(text(e.value_unchecked().pathname), c.path) << c.line;
    }
}

TEST(MapsEntry, RejectsMalformedLines) {
    const char* bad[] = {
        "",
        "    ",
        "10-20 r--p 0 0",           // stops after the device field
        "10-20 r--p 0 0 ",          // ... with a space after it
        "10-20 r--p 0",             // stops after the offset
        "1020 r--p 0 0 0",          // no '-' in the range
        "-20 r--p 0 0 0",           // empty start
        "10- r--p 0 0 0",           // empty limit
        "10-2g r--p 0 0 0",         // not hexadecimal
        "+-20 r--p 0 0 0",          // a sign without digits
        "++10-20 r--p 0 0 0",       // two signs
        "-10-20 r--p 0 0 0",        // a minus is not a sign
        "10-20 r--p 0x10 0 0",      // no 0x prefix
        "10-20 r--p -1 0 0",
        "10000000000000000-20 r--p 0 0 0",        // overflows a machine word
        "10-20 r--p 10000000000000000 0 0",       // overflows u64
        "10-20\tr--p 0 0 0",        // only spaces separate fields
    };
    for (const char* line : bad) {
        auto e = bt::MapsEntry::parse(lumo::Str(line));
        ASSERT_TRUE(e.is_err()) << line;
        EXPECT_EQ(text(e.error_unchecked()), "invalid map entry") << line;
    }
}

TEST(MapsEntry, AWholeMapIsDroppedWhenOneLineFails) {
    auto good = bt::parse_maps(lumo::Str("10-20 r--p 0 0 0 /a\n20-30 r--p 0 0 0\n30-40 r-"));
    ASSERT_TRUE(good.is_some());
    ASSERT_EQ(good->len(), 2u);  // the unterminated tail is not a line
    EXPECT_EQ(text(good->as_slice().data()[0].pathname), "/a");
    EXPECT_TRUE(bt::parse_maps(lumo::Str("10-20 r--p 0 0 0 /a\n10-20 r--p 0 0\n")).is_none());
    EXPECT_TRUE(bt::parse_maps(lumo::Str("10-20 r--p 0 0 0 /a\n\n")).is_none());  // an empty line fails
    ASSERT_TRUE(bt::parse_maps(lumo::Str("")).is_some());
}

namespace {

int exe_asked = 0;
lumo::core::io::Result<lumo::std::path::PathBuf> fake_exe() {
    ++exe_asked;
    return lumo::core::result::Ok(lumo::std::path::PathBuf::from(lumo::Str("/proc-says/exe")));
}
lumo::core::io::Result<lumo::std::path::PathBuf> no_exe() {
    ++exe_asked;
    return lumo::core::result::Err(lumo::std::io::from_os_code(2));
}

}  // namespace

TEST(LibraryName, NamingRulesForWhatTheLoaderReports) {
    auto maps = bt::parse_maps(lumo::Str(
        "1000-2000 r--p 0 0 0\n"               // holds the bias but has no pathname
        "1000-3000 r-xp 0 0 0 /from/maps\n"
        "3000-4000 r-xp 0 0 0 /other\n"));
    ASSERT_TRUE(maps.is_some());
    lumo::core::option::Option<lumo::core::slice::Slice<bt::MapsEntry>> with_maps = maps->as_slice();
    lumo::core::option::Option<lumo::core::slice::Slice<bt::MapsEntry>> no_maps;
    const struct {
        usize bias;
        const char* loader_name;
        bool is_main;
        bool maps;
        bool exe_ok;
        const char* expected;
        int exe_calls;
    } cases[] = {
        {0x1000, "", true, true, true, "/from/maps", 0},
        {0x1000, nullptr, true, true, true, "/from/maps", 0},
        {0x1000, "", true, false, true, "/proc-says/exe", 1},     // no memory map
        {0x9000, "", true, true, true, "/proc-says/exe", 1},      // no mapping holds the bias
        {0x9000, "", true, true, false, "", 1},                   // and no executable path
        {0, "/loader/says", true, true, true, "/proc-says/exe", 1},   // bias 0: the executable
        {0, "/loader/says", false, true, true, "/proc-says/exe", 1},  // whether main or not
        {0x1000, "/lib/libc.so.6", false, true, true, "/lib/libc.so.6", 0},
        {0x1000, "/named/main", true, true, true, "/named/main", 0},
        {0x1000, "", false, true, true, "", 0},        // not main: the loader's empty name
        {0x1000, nullptr, false, true, true, "", 0},
    };
    for (const auto& c : cases) {
        exe_asked = 0;
        lumo::std::ffi::os_str::OsString name = bt::library_name(
            bt::LoaderObject{c.bias, c.loader_name}, c.is_main, c.maps ? with_maps : no_maps, c.exe_ok ? &fake_exe : &no_exe);
        EXPECT_EQ(text(name.as_os_str()), c.expected) << c.bias << " " << (c.loader_name ? c.loader_name : "(null)");
        EXPECT_EQ(exe_asked, c.exe_calls) << c.bias << " " << (c.loader_name ? c.loader_name : "(null)");
    }
}

TEST(FindLibrary, TheFirstLibraryWithACoveringSegment) {
    std::vector<bt::Library> libs(3);
    libs[0].bias = 0x10000;
    libs[0].segments.push(bt::Segment{0x0, 0x100});
    libs[0].segments.push(bt::Segment{0x1000, 0x10});
    libs[1].bias = 0x10000;  // overlaps the first: never chosen where both match
    libs[1].segments.push(bt::Segment{0x80, 0x1000});
    libs[2].bias = ~usize{0} - 0x10;
    libs[2].segments.push(bt::Segment{0x0, 0x100});  // wraps around: matches nothing
    lumo::core::slice::Slice<bt::Library> all(libs.data(), libs.size());
    const struct {
        usize addr;
        int expected;
    } cases[] = {
        {0x10000, 0}, {0x100ff, 0}, {0x10100, 1}, {0x11000, 0}, {0x1100f, 0}, {0x11010, 1}, {0x11080, -1},
        {0xffff, -1}, {~usize{0} - 0x8, -1}, {0, -1},
    };
    for (const auto& c : cases) {
        auto i = bt::find_library(all, c.addr);
        EXPECT_EQ(i.is_some() ? static_cast<int>(*i) : -1, c.expected) << std::hex << c.addr;
    }
}

namespace {

// A mapping stand-in that counts how many are alive and how many were made.
struct Counted {
    static inline int alive = 0;
    static inline int made = 0;
    usize lib;
    explicit Counted(usize l) : lib(l) { ++alive, ++made; }
    Counted(Counted&& o) noexcept : lib(o.lib) { ++alive; }
    Counted& operator=(Counted&& o) noexcept {
        lib = o.lib;
        return *this;
    }
    ~Counted() { --alive; }
};

std::vector<usize> order(const bt::MappingLru<Counted>& lru) {
    std::vector<usize> v;
    for (usize i = 0; i < lru.len(); ++i) v.push_back(lru.library_at(i));
    return v;
}

}  // namespace

TEST(MappingLru, KeepsTheFourMostRecentlyUsedAndRebuildsAnEvictedOne) {
    Counted::alive = Counted::made = 0;
    {
        bt::MappingLru<Counted> lru;
        auto get = [&lru](usize lib) {
            Counted* c = lru.get(lib, [lib] { return lumo::core::option::Option<Counted>(Counted(lib)); });
            return c != nullptr ? static_cast<int>(c->lib) : -1;
        };
        for (usize lib : {1, 2, 3, 4}) EXPECT_EQ(get(lib), static_cast<int>(lib));
        EXPECT_EQ(order(lru), (std::vector<usize>{4, 3, 2, 1}));
        EXPECT_EQ(get(2), 2);  // a hit moves to the front and makes nothing
        EXPECT_EQ(order(lru), (std::vector<usize>{2, 4, 3, 1}));
        EXPECT_EQ(Counted::made, 4);
        EXPECT_EQ(get(5), 5);  // the least recently used (1) goes
        EXPECT_EQ(order(lru), (std::vector<usize>{5, 2, 4, 3}));
        EXPECT_EQ(Counted::alive, 4);
        EXPECT_EQ(get(1), 1);  // made again
        EXPECT_EQ(Counted::made, 6);
        EXPECT_EQ(order(lru), (std::vector<usize>{1, 5, 2, 4}));

        // A failed make stores nothing and evicts nothing.
        EXPECT_EQ(lru.get(9, [] { return lumo::core::option::Option<Counted>(); }), nullptr);
        EXPECT_EQ(order(lru), (std::vector<usize>{1, 5, 2, 4}));
        EXPECT_EQ(Counted::alive, 4);
    }
    EXPECT_EQ(Counted::alive, 0);
}
