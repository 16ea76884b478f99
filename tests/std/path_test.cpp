// Paths: component parsing from both ends, the queries (parent, file name, stem, extension,
// prefix), every building operation, trailing separators, prefix and suffix tests, lexical
// normalization, absolute paths, comparison, the Debug forms and the file-type queries.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/path/unix.hpp>

#include <gtest/gtest.h>

#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "support/child.hpp"
#include "support/sink.hpp"

using lumo::u8;
using lumo::usize;
using lumo::core::slice::Slice;
using lumo::std::ffi::OsStr;
using lumo::std::ffi::OsString;
using lumo::std::path::Component;
using lumo::std::path::Components;
using lumo::std::path::Path;
using lumo::std::path::PathBuf;

namespace {

// Pointer and length are passed on, not a C string, so zero bytes and bytes that are not UTF-8 get
// through. The Path views the bytes of s, so a temporary argument is good just until the end of
// the full expression that holds the call.
Path path(const std::string& s) { return Path::from_bytes(Slice<u8>(reinterpret_cast<const u8*>(s.data()), s.size())); }
std::string text(Path p) { return std::string(reinterpret_cast<const char*>(p.as_bytes().data()), p.as_bytes().len()); }
std::string text(OsStr s) { return std::string(reinterpret_cast<const char*>(s.as_bytes().data()), s.len()); }
std::string text(const PathBuf& p) { return text(p.as_path()); }
// None becomes nullopt and a present but empty text stays "", so the tables can tell the two
// apart: "foo." has the extension "", while "a" has none.
std::optional<std::string> text(lumo::core::option::Option<OsStr> s) {
    if (s.is_none()) return std::nullopt;
    return text(s.unwrap_unchecked());
}
std::optional<std::string> text(lumo::core::option::Option<Path> s) {
    if (s.is_none()) return std::nullopt;
    return text(s.unwrap_unchecked());
}

// The components as their texts ("/" is RootDir, "." CurDir, ".." ParentDir): unambiguous,
// since a Normal component is never one of those and holds no "/".
using Texts = std::vector<std::string>;
Texts front(Path p) {
    Texts out;
    for (Component c : p.components()) out.push_back(text(c.as_os_str()));
    return out;
}
// next_back() yields the last component first. Inserting at the beginning turns the order round
// again, so the result can be compared with the same expected list as front().
Texts back(Path p) {
    Texts out;
    Components it = p.components();
    while (auto c = it.next_back()) out.insert(out.begin(), text(c->as_os_str()));
    return out;
}

const std::nullopt_t none = std::nullopt;

}  // namespace

// Both directions are held to one expected list, so a rule about dots or separators that is
// applied from one end alone shows up as a mismatch for that row.
TEST(PathComponents, FromTheFrontAndFromTheBack) {
    struct Case {
        std::string in;
        Texts comps;
    };
    // Repeated separators, a trailing "/" and a "." after the first position vanish, but a leading
    // "." stays: "a/./b/." gives a, b and "./." gives a single ".". ".." is kept and cancels
    // nothing, so "a/../b" has three components. Dots are special just when they are the whole
    // component, so "..." and ".b." are ordinary names.
    const Case cases[] = {
        {"", {}},
        {"/", {"/"}},
        {"//", {"/"}},
        {"///a", {"/", "a"}},
        {".", {"."}},
        {"./.", {"."}},
        {"a/./b/.", {"a", "b"}},
        {"/a/./b//c/", {"/", "a", "b", "c"}},
        {"./a", {".", "a"}},
        {"a/.", {"a"}},
        {"../a", {"..", "a"}},
        {"..", {".."}},
        {"./..", {".", ".."}},
        {"a/../b", {"a", "..", "b"}},
        {"/..", {"/", ".."}},
        {"/./a", {"/", "a"}},
        {"./", {"."}},
        {".//a", {".", "a"}},
        {"a//", {"a"}},
        {".a", {".a"}},
        {"...", {"..."}},
        {"a/.b./..c", {"a", ".b.", "..c"}},
        {"\xFF/\xC3\xA9", {"\xFF", "\xC3\xA9"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(front(path(c.in)), c.comps) << "front of '" << c.in << "'";
        EXPECT_EQ(back(path(c.in)), c.comps) << "back of '" << c.in << "'";
    }
}

TEST(PathComponents, BothEndsMeetWithoutOverlap) {
    // Taking from alternate ends leaves less in the middle each time: "/", then "c", then "a",
    // then "b". After that both ends must report nothing, or a component would be handed out
    // twice.
    Components it = Path("/a/b/c").components();
    EXPECT_EQ(text(it.next()->as_os_str()), "/");
    EXPECT_EQ(text(it.next_back()->as_os_str()), "c");
    EXPECT_EQ(text(it.next()->as_os_str()), "a");
    EXPECT_EQ(text(it.next_back()->as_os_str()), "b");
    EXPECT_TRUE(it.next().is_none());
    EXPECT_TRUE(it.next_back().is_none());
    // The root and a leading "." are taken by whichever end reaches them first, once.
    Components root = Path("/a").components();
    EXPECT_EQ(text(root.next_back()->as_os_str()), "a");
    EXPECT_EQ(text(root.next_back()->as_os_str()), "/");
    EXPECT_TRUE(root.next().is_none());
    // The back takes "a" and the front then takes the leading ".", so the back must see that the
    // "." is gone.
    Components dot = Path("./a").components();
    EXPECT_EQ(text(dot.next_back()->as_os_str()), "a");
    EXPECT_EQ(text(dot.next()->as_os_str()), ".");
    EXPECT_TRUE(dot.next_back().is_none());
}

TEST(PathComponents, AsPathIsTheRestWithoutSkippedEnds) {
    // as_path() trims what the iterator would skip at the ends. What lies between the remaining
    // components keeps its bytes.
    EXPECT_EQ(text(Path("/a/b/").components().as_path()), "/a/b");
    EXPECT_EQ(text(Path("./a/./").components().as_path()), "./a");
    EXPECT_EQ(text(Path("a//./").components().as_path()), "a");
    // Taking "/" leaves "a/./b//c", with the trailing "/" trimmed. Taking "a" also passes over
    // "./", which leaves "b//c" with its double separator. Two takes from the back then leave "b"
    // and at last the empty path.
    Components it = Path("/a/./b//c/").components();
    (void)it.next();
    EXPECT_EQ(text(it.as_path()), "a/./b//c");
    (void)it.next();
    EXPECT_EQ(text(it.as_path()), "b//c");
    (void)it.next_back();
    EXPECT_EQ(text(it.as_path()), "b");
    (void)it.next_back();
    EXPECT_EQ(text(it.as_path()), "");
    Components iter_of = Path("x/y").components();
    EXPECT_EQ(text(Path("x/y").iter().as_path()), "x/y");
    (void)iter_of;
}

TEST(PathQueries, ParentFileNameStemExtensionPrefix) {
    using O = std::optional<std::string>;
    struct Case {
        std::string in;
        O parent, file_name, stem, extension, prefix;
    };
    // A lone name has the parent "", while "" and "/" have none. Stem and extension split at the
    // last dot, the prefix at the first, and a dot that starts the name does not count: "a.tar.gz"
    // has stem "a.tar" and prefix "a", and ".bashrc" is all stem. In "..a" the second dot splits,
    // which gives stem "." and extension "a". A path ending in ".." has no file name, so the other
    // three are absent too.
    const Case cases[] = {
        {"", none, none, none, none, none},
        {"/", none, none, none, none, none},
        {"a", "", "a", "a", none, "a"},
        {"/a", "/", "a", "a", none, "a"},
        {"a/b/", "a", "b", "b", none, "b"},
        {"a/..", "a", none, none, none, none},
        {"..", "", none, none, none, none},
        {".", "", none, none, none, none},
        {"./a", ".", "a", "a", none, "a"},
        {"/a/b.txt", "/a", "b.txt", "b", "txt", "b"},
        {".bashrc", "", ".bashrc", ".bashrc", none, ".bashrc"},
        {"a.tar.gz", "", "a.tar.gz", "a.tar", "gz", "a"},
        {".a.b", "", ".a.b", ".a", "b", ".a"},
        {"foo.", "", "foo.", "foo", "", "foo"},
        {"x/..a", "x", "..a", ".", "a", "."},
        {"a/b/.", "a", "b", "b", none, "b"},
        {"//a//b//", "//a", "b", "b", none, "b"},
        {"\xFF.\xFE", "", "\xFF.\xFE", "\xFF", "\xFE", "\xFF"},
    };
    for (const Case& c : cases) {
        Path p = path(c.in);
        EXPECT_EQ(text(p.parent()), c.parent) << "parent of '" << c.in << "'";
        EXPECT_EQ(text(p.file_name()), c.file_name) << "file_name of '" << c.in << "'";
        EXPECT_EQ(text(p.file_stem()), c.stem) << "file_stem of '" << c.in << "'";
        EXPECT_EQ(text(p.extension()), c.extension) << "extension of '" << c.in << "'";
        EXPECT_EQ(text(p.file_prefix()), c.prefix) << "file_prefix of '" << c.in << "'";
    }
    EXPECT_TRUE(Path("/x").is_absolute());
    EXPECT_TRUE(Path("/x").has_root());
    EXPECT_TRUE(Path("x").is_relative());
    EXPECT_TRUE(Path("").is_relative());
}

TEST(PathBufPush, SeparatorRulesAndAbsolutePathsReplacing) {
    struct Case {
        std::string base, pushed, out;
    };
    // A separator is put in when the base is not empty and does not already end in one, so "a"
    // with "" becomes "a/" but "" with "" stays empty. A pushed path that starts with "/" replaces
    // the base. Nothing is normalized: "a/." with "b" gives "a/./b".
    const Case cases[] = {
        {"a/b", "/x", "/x"}, {"a/", "c", "a/c"},     {"a", "", "a/"},     {"", "a", "a"},   {"", "", ""},
        {"/", "a", "/a"},    {"a", "b/c", "a/b/c"},  {"a//", "b", "a//b"}, {"a", "./b", "a/./b"},
        {"a", "..", "a/.."}, {"/a", "//b", "//b"},   {"a/.", "b", "a/./b"},
    };
    for (const Case& c : cases) {
        PathBuf b = PathBuf::from(path(c.base));
        b.push(path(c.pushed));
        EXPECT_EQ(text(b), c.out) << "push '" << c.pushed << "' onto '" << c.base << "'";
        PathBuf joined = path(c.base).join(path(c.pushed));
        EXPECT_EQ(text(joined), c.out) << "join";
        // The exact size is required for absolute arguments too: joining "/x" to "a/b" must give
        // capacity 2, with no room kept for the discarded base.
        EXPECT_EQ(joined.capacity(), c.out.size()) << "join allocates the final size once";
    }
    PathBuf b = PathBuf::from("a");
    // The root component behaves like the absolute path "/" and replaces "a". The "." and ".."
    // pushed next are kept as text, and the first of them gets no second separator because the
    // buffer already ends in "/".
    b.push(Component::root_dir());
    EXPECT_EQ(text(b), "/");
    b.push(Component::cur_dir());
    b.push(Component::parent_dir());
    b.push(Component::normal("n"));
    EXPECT_EQ(text(b), "/./../n");
}

TEST(PathBufPop, DropsTheLastComponent) {
    struct Case {
        std::string in, out;
        bool popped;
    };
    // pop() cuts the buffer back to its parent, so trailing separators and dots go with the last
    // component: "a/./b/." becomes "a". With no parent it returns false and leaves the text as it
    // was, which is why "//" is not shortened to "/".
    const Case cases[] = {
        {"/a/b/", "/a", true}, {"a", "", true},      {"/", "/", false}, {"", "", false},     {"./a", ".", true},
        {"a/..", "a", true},   {"/a", "/", true},    {"//a", "/", true}, {".", "", true},    {"a/./b/.", "a", true},
        {"//", "//", false},   {"../..", "..", true},
    };
    for (const Case& c : cases) {
        PathBuf b = PathBuf::from(path(c.in));
        EXPECT_EQ(b.pop(), c.popped) << c.in;
        EXPECT_EQ(text(b), c.out) << "pop of '" << c.in << "'";
    }
}

TEST(PathBufSetFileName, ReplacesANormalLastComponent) {
    struct Case {
        std::string in, name, out;
    };
    // An existing file name is removed first and the new one is then pushed, so the push rules
    // apply: "/x" replaces everything and "z/w" adds two components. "a/.." has no file name, so
    // nothing is removed and the result is "a/../b". Setting "" on "a" gives "" and not "a/",
    // because the base is already empty when the push happens.
    const Case cases[] = {
        {"a/b", "c", "a/c"}, {"a", "/x", "/x"}, {"a/..", "b", "a/../b"}, {"", "b", "b"},
        {"/", "b", "/b"},    {"a/b/", "c", "a/c"}, {"a", "", ""}, {"x/y", "z/w", "x/z/w"},
    };
    for (const Case& c : cases) {
        PathBuf b = PathBuf::from(path(c.in));
        b.set_file_name(path(c.name).as_os_str());
        EXPECT_EQ(text(b), c.out) << "set_file_name '" << c.name << "' on '" << c.in << "'";
        EXPECT_EQ(text(path(c.in).with_file_name(path(c.name).as_os_str())), c.out);
    }
}

TEST(PathBufSetExtension, ReplacesAfterTheStem) {
    struct Case {
        std::string in, ext, out;
        bool changed;
    };
    // The result is false just for the paths without a file name. Otherwise the text is cut after
    // the stem, which also drops a trailing separator: "a/b.c/" with "d" gives "a/b.d". An empty
    // extension takes the dot away too, so "a.tar.gz" becomes "a.tar" and "a/b" still counts as a
    // success.
    const Case cases[] = {
        {"a.tar", "gz", "a.gz", true},    {"a.", "gz", "a.gz", true},      {".bashrc", "gz", ".bashrc.gz", true},
        {"/", "gz", "/", false},          {"", "x", "", false},            {"a/..", "x", "a/..", false},
        {"a.tar.gz", "", "a.tar", true},  {"a/b.c/", "d", "a/b.d", true},  {"a", "b", "a.b", true},
        {"a/b", "", "a/b", true},         {"dir/.x.y", "z", "dir/.x.z", true}, {"a.b", "c.d", "a.c.d", true},
    };
    for (const Case& c : cases) {
        PathBuf b = PathBuf::from(path(c.in));
        EXPECT_EQ(b.set_extension(path(c.ext).as_os_str()), c.changed) << c.in;
        EXPECT_EQ(text(b), c.out) << "set_extension '" << c.ext << "' on '" << c.in << "'";
        PathBuf w = path(c.in).with_extension(path(c.ext).as_os_str());
        EXPECT_EQ(text(w), c.out) << "with_extension";
        // This covers results shorter than the input as well: "a.tar.gz" with an empty extension
        // must end with capacity 5, not 8.
        EXPECT_EQ(w.capacity(), c.out.size()) << "with_extension allocates the final size once";
    }
}

TEST(PathBufSetExtension, ASeparatorInTheExtensionPanicsAtTheCaller) {
    EXPECT_EQ(lumo_test::panic_message([] {
                  PathBuf b = PathBuf::from("a.txt");
                  (void)b.set_extension("a/b");
              }),
              "extension cannot contain path separators: \"a/b\"");
    // Even with no file stem, and for the other extension operations.
    EXPECT_EQ(lumo_test::panic_message([] {
                  // In the table above "/" with "gz" quietly returns false, so the panic here
                  // shows that the separator check comes before the test for a file name.
                  PathBuf b = PathBuf::from("/");
                  (void)b.set_extension("/");
              }),
              "extension cannot contain path separators: \"/\"");
    EXPECT_EQ(lumo_test::panic_message([] {
                  PathBuf b = PathBuf::from("a");
                  (void)b.add_extension("x/\xFF");
              }),
              "extension cannot contain path separators: \"x/\\xFF\"");
    EXPECT_EQ(lumo_test::panic_message([] { (void)Path("a").with_extension("/"); }),
              "extension cannot contain path separators: \"/\"");
    // The count relies on the call standing on the very next line. Nothing may be put between the
    // two, not even a comment, and the lambda has to stay on one line.
    const int line = __LINE__ + 1;
    auto loc = lumo_test::panic_location([] { (void)Path("a").with_extension("b/c"); });
    ASSERT_TRUE(loc.has_value());
    // The text from the last colon on is cut off, so the comparison covers the file and the line
    // and leaves out the final field.
    EXPECT_EQ(loc->substr(0, loc->rfind(':')), std::string(__FILE__) + ":" + std::to_string(line));
}

TEST(PathBufAddExtension, AppendsAfterTheFileName) {
    struct Case {
        std::string in, ext, out;
        bool changed;
    };
    // Unlike set_extension, this keeps the old extension: "a.b" with "c" gives "a.b.c". A trailing
    // separator is dropped when something is appended, so "a/" with "x" gives "a.x", but an empty
    // extension leaves the buffer alone and "a/" stays "a/".
    const Case cases[] = {
        {"a.tar", "gz", "a.tar.gz", true}, {"a.tar/", "gz", "a.tar.gz", true}, {"a", "", "a", true},
        {"/", "gz", "/", false},           {"a.b", "c", "a.b.c", true},        {"a/", "x", "a.x", true},
        {"", "x", "", false},              {"a/..", "x", "a/..", false},       {"a/", "", "a/", true},
        {".x", "y", ".x.y", true},
    };
    for (const Case& c : cases) {
        PathBuf b = PathBuf::from(path(c.in));
        EXPECT_EQ(b.add_extension(path(c.ext).as_os_str()), c.changed) << c.in;
        EXPECT_EQ(text(b), c.out) << "add_extension '" << c.ext << "' to '" << c.in << "'";
    }
}

TEST(PathBufTrailingSeparators, PushPopAndSet) {
    struct Case {
        std::string in, pushed, popped;
    };
    // Pushing adds a separator just where one is missing, and not to the empty path, which would
    // turn into the root. Popping removes the whole run, so "a///" becomes "a", but a path made of
    // separators alone keeps them all, since they are its root.
    const Case cases[] = {
        {"", "", ""},     {"a", "a/", "a"},       {"a/", "a/", "a"},     {"a///", "a///", "a"},
        {"/", "/", "/"},  {"///", "///", "///"},  {"/a//", "/a//", "/a"}, {"./", "./", "."},
        {".", "./", "."}, {"//", "//", "//"},
    };
    for (const Case& c : cases) {
        PathBuf a = PathBuf::from(path(c.in));
        a.push_trailing_sep();
        EXPECT_EQ(text(a), c.pushed) << "push_trailing_sep of '" << c.in << "'";
        PathBuf b = PathBuf::from(path(c.in));
        b.pop_trailing_sep();
        EXPECT_EQ(text(b), c.popped) << "pop_trailing_sep of '" << c.in << "'";
        PathBuf s = PathBuf::from(path(c.in));
        // The same buffer is used for both calls, so false starts from the text that true left
        // behind: "a" goes to "a/" and back to "a".
        s.set_trailing_sep(true);
        EXPECT_EQ(text(s), c.pushed);
        s.set_trailing_sep(false);
        EXPECT_EQ(text(s), c.popped);
        // This looks at the raw last byte, so "/" and "///" count as having a trailing separator
        // although pop_trailing_sep leaves them unchanged.
        EXPECT_EQ(path(c.in).has_trailing_sep(), !c.in.empty() && c.in.back() == '/');
    }
}

TEST(PathPrefixes, StartsWithEndsWithStripPrefix) {
    struct Case {
        std::string p, base;
        bool starts;
        std::optional<std::string> stripped;
    };
    // Matching goes by whole components, so "/e" is no prefix of "/etc/passwd", while "a/b" is one
    // of "a//b/./c" and leaves "c". An empty base matches and strips nothing. A leading "." or "/"
    // is a component of its own, so "./a" does not start with "a".
    const Case cases[] = {
        {"/etc/passwd", "/etc", true, "passwd"},
        {"/etc/passwd", "/e", false, none},
        {"/etc/passwd", "/etc/", true, "passwd"},
        {"/etc/passwd", "/etc/passwd", true, ""},
        {"/etc/passwd", "/etc/passwd/", true, ""},
        {"/etc/passwd", "", true, "/etc/passwd"},
        {"", "", true, ""},
        {"a/b", "a", true, "b"},
        {"a/b", "a/b/c", false, none},
        {"a//b/./c", "a/b", true, "c"},
        {"a", "/a", false, none},
        {"./a", "a", false, none},
        {"./a", ".", true, "a"},
        {"a/b/", "a", true, "b"},
    };
    for (const Case& c : cases) {
        Path p = path(c.p);
        EXPECT_EQ(p.starts_with(path(c.base)), c.starts) << "'" << c.p << "' starts with '" << c.base << "'";
        auto r = p.strip_prefix(path(c.base));
        // This has to stop the test on a mismatch, because the unchecked read below needs a result
        // that is known to be Ok.
        ASSERT_EQ(r.is_ok(), c.stripped.has_value()) << c.p << " minus " << c.base;
        if (r.is_ok()) EXPECT_EQ(text(r.value_unchecked()), *c.stripped);
    }
    auto e = Path("a").strip_prefix("b");
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(lumo_test::fmt<"{}">(e.error_unchecked()), "prefix not found");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(e.error_unchecked()), "StripPrefixError(())");

    struct End {
        std::string p, child;
        bool ends;
    };
    // Suffixes match whole components from the back, so "wd" fails against "passwd". A child with
    // a root needs the root to match as well: "/a/b" ends "/a/b" but not "a/b".
    const End ends[] = {
        {"/etc/passwd", "passwd", true}, {"/etc/passwd", "wd", false},  {"a/b/c", "b/c", true},
        {"a/b", "/a/b", false},          {"/a/b", "/a/b", true},        {"a/b", "", true},
        {"a/b/", "b", true},             {"a/./b", "a/b", true},        {"b", "a/b", false},
    };
    for (const End& c : ends)
        EXPECT_EQ(path(c.p).ends_with(path(c.child)), c.ends) << "'" << c.p << "' ends with '" << c.child << "'";
}

TEST(PathNormalizeLexically, DotsAndParentsWithinTheBase) {
    struct Case {
        std::string in;
        std::optional<std::string> out;
    };
    // A ".." takes away the normal component before it. With none left to take the result is an
    // error, even right after the root or a leading ".": "/a/../.." and "./.." both fail. A
    // leading "." is kept, so "./a/.." gives "." while "a/.." gives the empty path.
    const Case cases[] = {
        {"a/../b", "b"},       {"/a/../..", none},  {"../a", none},          {"./a/..", "."},
        {"", ""},              {"/a/./b/../c", "/a/c"}, {"a/b/../../..", none}, {"./..", none},
        {"/", "/"},            {"a/./b/", "a/b"},   {"/..", none},           {".", "."},
        {"a/..", ""},          {"//a//b/", "/a/b"}, {"./a/./b", "./a/b"},
    };
    for (const Case& c : cases) {
        auto r = path(c.in).normalize_lexically();
        ASSERT_EQ(r.is_ok(), c.out.has_value()) << c.in;
        if (r.is_ok()) EXPECT_EQ(text(r.value_unchecked()), *c.out) << c.in;
        else EXPECT_EQ(lumo_test::fmt<"{}">(r.error_unchecked()), "parent reference `..` points outside of base directory");
    }
}

TEST(PathAbsolute, LexicalAfterTheCurrentDirectory) {
    using R = lumo::core::result::Result<PathBuf, int>;
    int calls = 0;
    // absolute_with gets the directory through a callable, so a fixed "/cwd" can stand in for the
    // real one and the calls can be counted.
    auto cwd = [&]() -> R {
        ++calls;
        return lumo::core::result::Ok(PathBuf::from("/cwd"));
    };
    struct Case {
        std::string in, out;
        bool reads_cwd;
    };
    // Exactly two leading slashes are kept and three or more shrink to one: "//x" stays, "///x"
    // becomes "/x". Inner "." parts go, but ".." stays because the work is purely on the text. A
    // trailing separator survives, so "./" gives "/cwd/" while "." gives "/cwd".
    const Case cases[] = {
        {"//x", "//x", false},      {"///x", "/x", false},          {"a/", "/cwd/a/", true},
        {"", "/cwd", true},         {".", "/cwd", true},            {"./a/../b", "/cwd/a/../b", true},
        {"/a/./b/", "/a/b/", false}, {"//", "//", false},           {"/", "/", false},
        {"a/./b", "/cwd/a/b", true}, {"../x", "/cwd/../x", true},   {"//x/", "//x/", false},
        {"./", "/cwd/", true},      {"////a/b", "/a/b", false},
    };
    for (const Case& c : cases) {
        calls = 0;
        auto r = lumo::std::sys::path::unix::absolute_with(path(c.in), cwd);
        ASSERT_TRUE(r.is_ok());
        EXPECT_EQ(text(r.value_unchecked()), c.out) << "absolute of '" << c.in << "'";
        EXPECT_EQ(calls, c.reads_cwd ? 1 : 0) << c.in;
    }
    // The current directory's error comes back unchanged.
    auto failing = []() -> R { return lumo::core::result::Err(13); };
    auto e = lumo::std::sys::path::unix::absolute_with("rel", failing);
    ASSERT_TRUE(e.is_err());
    EXPECT_EQ(e.error_unchecked(), 13);
    // The provider would fail if it were asked, so success proves that an absolute path does not
    // consult it.
    EXPECT_TRUE(lumo::std::sys::path::unix::absolute_with("/abs", failing).is_ok());
    // With the process's real directory.
    char buf[PATH_MAX];
    ASSERT_NE(getcwd(buf, sizeof buf), nullptr);
    auto real = lumo::std::sys::path::unix::absolute_with("x/y", [&]() -> R {
        return lumo::core::result::Ok(PathBuf::from(Path(buf)));
    });
    // When the tests run in "/", the directory already ends in a separator, so the expected text
    // must not add another.
    EXPECT_EQ(text(real.value_unchecked()), std::string(buf) + (std::string(buf) == "/" ? "" : "/") + "x/y");
}

// absolute() reads the process's directory, growing its buffer past 512 bytes when the name is
// longer; an absolute path needs no directory at all.
TEST(PathAbsolute, FromTheProcessDirectory) {
    // The working directory belongs to the whole process, so it is saved here and put back before
    // the results are checked. A failed check would otherwise leave later tests in the deep
    // directory.
    char saved[PATH_MAX];
    ASSERT_NE(getcwd(saved, sizeof saved), nullptr);
    std::string deep = "/tmp/lumo-abs-XXXXXX";
    ASSERT_NE(mkdtemp(deep.data()), nullptr);
    const std::string root = deep;
    // Twelve names of 60 characters, each with a separator, add 732 bytes to the 20 of the
    // temporary root. The total of 752 is well past 512.
    for (int i = 0; i < 12; ++i) {
        deep += "/" + std::string(60, static_cast<char>('a' + i));
        ASSERT_EQ(mkdir(deep.c_str(), 0700), 0);
    }
    ASSERT_EQ(chdir(deep.c_str()), 0);
    auto r = lumo::std::path::absolute(Path("x/../y"));
    auto abs = lumo::std::path::absolute(Path("/q/./r"));
    ASSERT_EQ(chdir(saved), 0);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(text(r.value_unchecked()), deep + "/x/../y");
    ASSERT_TRUE(abs.is_ok());
    EXPECT_EQ(text(abs.value_unchecked()), "/q/r");
    std::string cmd = "rm -rf '" + root + "'";
    EXPECT_EQ(std::system(cmd.c_str()), 0);
}

TEST(PathComparison, ComponentsNotBytes) {
    EXPECT_TRUE(Path("a/b") == Path("a//b/"));
    EXPECT_TRUE(Path("a/b") == Path("a/./b"));
    EXPECT_TRUE(Path("a//b/./c") == Path("a/b/c"));
    EXPECT_FALSE(Path("a/b") == Path("a/b/c"));
    EXPECT_FALSE(Path("./a") == Path("a"));
    EXPECT_TRUE(Path("/a") < Path("a")) << "RootDir sorts before Normal";
    EXPECT_TRUE((Path("a//b/./c") <=> Path("a/b/c")) == 0);
    // In order: each less than the next, by compare_components and by a component-wise walk.
    const char* sorted[] = {"", "/", "/a", "/a/b", "/b", ".", "./a", "..", "../a", "a", "a/b", "a/b/c", "a/c", "ab", "b"};
    const usize n = sizeof sorted / sizeof sorted[0];
    // All pairs are compared, in both directions and with themselves, so an ordering that
    // contradicts itself or disagrees with == cannot pass.
    for (usize i = 0; i < n; ++i)
        for (usize j = 0; j < n; ++j) {
            Path a(sorted[i]), b(sorted[j]);
            EXPECT_EQ(a < b, i < j) << sorted[i] << " < " << sorted[j];
            EXPECT_EQ(a == b, i == j) << sorted[i] << " == " << sorted[j];
        }
    PathBuf owned = PathBuf::from("x/y");
    EXPECT_TRUE(owned == Path("x//y"));
    EXPECT_TRUE(owned == PathBuf::from("x/y/"));
    EXPECT_TRUE(owned < PathBuf::from("x/z"));
    // The fast path restarts at a component boundary: "." and ".." are seen whole.
    EXPECT_TRUE(Path("a/.b") > Path("a/.."));
    EXPECT_TRUE(Path("a/./b") == Path("a/b"));
    EXPECT_TRUE(Path("a/..") < Path("a/a"));
}

TEST(PathFormatting, DebugFormsAndLossyDisplay) {
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Path("a/\xFF")), "\"a/\\xFF\"");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(PathBuf::from("q\"")), "\"q\\\"\"");
    // Display replaces the invalid byte with U+FFFD, whose UTF-8 form is EF BF BD, whereas the
    // Debug form above escapes such a byte and loses nothing.
    EXPECT_EQ(lumo_test::fmt<"{}">(Path("fo\x80o").display()), "fo\xEF\xBF\xBDo");
    EXPECT_EQ(lumo_test::fmt<"{}">(PathBuf::from("x/y").display()), "x/y");
    EXPECT_EQ(lumo_test::fmt<"[{:>4}]">(Path("ab").display()), "[  ab]");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Component::root_dir()), "RootDir");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Component::cur_dir()), "CurDir");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Component::parent_dir()), "ParentDir");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Component::normal("n\xFF")), "Normal(\"n\\xFF\")");
    // The prefix is built by hand rather than parsed from a path. The drive letter is printed as
    // its byte value, so 'C' shows as 67.
    lumo::std::path::PrefixComponent pc("C:", lumo::std::path::Prefix::disk('C'));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Component::prefix(pc)), "Prefix(PrefixComponent { raw: \"C:\", parsed: Disk(67) })");
    EXPECT_EQ(lumo_test::fmt<"{}">(Component::prefix(pc).as_path().display()), "C:");
    // Backslashes are doubled twice here, once by the C++ literal and once by Debug: the raw text
    // holds three and the printed form six.
    lumo::std::path::PrefixComponent unc("\\\\s\\h", lumo::std::path::Prefix::unc("s", "h"));
    EXPECT_EQ(lumo_test::fmt<"{:?}">(unc), "PrefixComponent { raw: \"\\\\\\\\s\\\\h\", parsed: UNC(\"s\", \"h\") }");
    // Debug lists what is still to come and does not consume it, so the iterator can be printed,
    // advanced once and printed again without its RootDir.
    Components it = Path("/a/b").components();
    EXPECT_EQ(lumo_test::fmt<"{:?}">(it), "Components([RootDir, Normal(\"a\"), Normal(\"b\")])");
    (void)it.next();
    EXPECT_EQ(lumo_test::fmt<"{:?}">(it), "Components([Normal(\"a\"), Normal(\"b\")])");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(Path("/a/b").iter()), "Iter([\"/\", \"a\", \"b\"])");
    EXPECT_EQ(lumo_test::fmt<"{:#?}">(Path("./x").components()), "Components(\n    [\n        CurDir,\n        Normal(\n            \"x\",\n        ),\n    ],\n)");
    EXPECT_EQ(lumo_test::fmt<"{:?}">(lumo::std::path::NormalizeError{}), "NormalizeError");
}

TEST(PathBufAliasing, ArgumentsThatAreViewsOfTheBufferItself) {
    // Each of these reads bytes that the operation moves or overwrites.
    PathBuf a = PathBuf::from("dir/name");
    // The argument points into the buffer that has to grow, so its bytes must still be readable if
    // the storage moves.
    a.push(a.file_name().unwrap());
    EXPECT_EQ(text(a), "dir/name/name");
    PathBuf b = PathBuf::from("x//abs/olute");
    // The view begins at the second byte, so its bytes have to move to the front of the same
    // buffer over an overlapping range.
    b.push(Path::from_bytes(b.as_bytes().slice(1, b.as_bytes().len())));  // "//abs/olute", absolute
    EXPECT_EQ(text(b), "//abs/olute");
    PathBuf c = PathBuf::from("p/q.tar.gz");
    (void)c.set_extension(c.extension().unwrap());
    EXPECT_EQ(text(c), "p/q.tar.gz");
    PathBuf d = PathBuf::from("p/long_name.ext");
    // The stem lies inside the very name that is removed before the new one is written.
    d.set_file_name(d.file_stem().unwrap());
    EXPECT_EQ(text(d), "p/long_name");
    PathBuf e = PathBuf::from("e.x");
    (void)e.add_extension(e.extension().unwrap());
    EXPECT_EQ(text(e), "e.x.x");
    PathBuf f = PathBuf::from("twice");
    // The argument is the whole buffer, so each round doubles the number of names: after five
    // rounds there are 32, joined by 31 separators.
    for (int i = 0; i < 5; ++i) f.push(f.as_path());
    EXPECT_EQ(text(f), "twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/"
                       "twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice/twice");
}

TEST(PathFileTypes, FilesDirectoriesAndLinks) {
    char tmpl[] = "/tmp/lumo_path_test_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    const std::string file = dir + "/file";
    const std::string link = dir + "/link";
    FILE* fp = std::fopen(file.c_str(), "w");
    ASSERT_NE(fp, nullptr);
    std::fclose(fp);
    ASSERT_EQ(symlink(file.c_str(), link.c_str()), 0);
    ASSERT_EQ(symlink((dir + "/missing").c_str(), (dir + "/dangling").c_str()), 0);
    EXPECT_TRUE(Path(file.c_str()).is_file());
    EXPECT_FALSE(Path(file.c_str()).is_dir());
    EXPECT_FALSE(Path(file.c_str()).is_symlink());
    EXPECT_TRUE(Path(dir.c_str()).is_dir());
    EXPECT_TRUE(Path(link.c_str()).is_file()) << "follows the link";
    EXPECT_TRUE(Path(link.c_str()).is_symlink());
    // is_symlink looks at the link itself and so holds without a target, while is_file follows the
    // link and finds nothing.
    EXPECT_TRUE(Path((dir + "/dangling").c_str()).is_symlink());
    EXPECT_FALSE(Path((dir + "/dangling").c_str()).is_file());
    EXPECT_FALSE(Path((dir + "/missing").c_str()).is_file());
    // The explicit length 2 keeps the zero byte in the string. Cut short at that byte, the name
    // would be that of the existing file and the answer would wrongly be true.
    EXPECT_FALSE(path(file + std::string("\0x", 2)).is_file()) << "a zero byte is an error, so false";
    // Longer than the stack buffer: through the heap, the same answers.
    std::string longer = dir;
    while (longer.size() < 500) longer += "/.";
    // Adding "/." lengthens the path without changing the directory it names, so the answers must
    // match those for the short form.
    EXPECT_TRUE(Path(longer.c_str()).is_dir());
    EXPECT_TRUE(PathBuf::from(Path(longer.c_str())).join("file").is_file());
    // The entries go first because rmdir refuses a directory that is not empty.
    unlink((dir + "/dangling").c_str());
    unlink(link.c_str());
    unlink(file.c_str());
    rmdir(dir.c_str());
}

TEST(PathBufOwner, ConversionsAndBoxes) {
    auto s = PathBuf::from("valid/text").into_string();
    ASSERT_TRUE(s.is_ok());
    EXPECT_TRUE(s.value_unchecked() == lumo::Str("valid/text"));
    // A failed conversion hands the path back as the error, with its bytes unchanged.
    auto back = PathBuf::from(path("bad\xFF")).into_string();
    ASSERT_TRUE(back.is_err());
    EXPECT_EQ(text(back.error_unchecked()), "bad\xFF");
    PathBuf grown = PathBuf::with_capacity(64);
    grown.push("a");
    lumo::std::path::BoxPath boxed = static_cast<PathBuf&&>(grown).into_boxed_path();
    EXPECT_EQ(text(boxed.as_path()), "a");
    PathBuf again = static_cast<lumo::std::path::BoxPath&&>(boxed).into_path_buf();
    // The buffer began with room for 64 bytes. Going through the box cuts it to its contents, so
    // the single byte of "a" comes back with capacity 1.
    EXPECT_EQ(again.capacity(), 1u);
    OsString os = static_cast<PathBuf&&>(again).into_os_string();
    EXPECT_EQ(text(os.as_os_str()), "a");
    PathBuf from_string = PathBuf::from(lumo::alloc::string::String::from("s/t"));
    EXPECT_EQ(text(from_string.file_name()), std::optional<std::string>("t"));
    EXPECT_EQ(text(from_string.parent()), std::optional<std::string>("s"));
}
