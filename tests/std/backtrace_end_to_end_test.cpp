// Backtraces of real processes: tests/programs/backtrace_probe panics, captures and resolves
// through loaded objects; each case runs it in the source directory so that its own file names
// print as ./ paths.
#include <gtest/gtest.h>

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "support/child.hpp"

namespace {

const char* const PROBE = LUMO_TEST_PROGRAMS_DIR "/backtrace_probe";
const char* const NODEBUG = LUMO_SYMBOLIZE_DIR "/libsym_nodebug.so";
const std::string NOTE =
    "note: Some details are omitted, run with `LUMO_BACKTRACE=full` for a verbose backtrace.\n";

lumo_test::ChildResult probe(const char* style, std::vector<std::string> args) {
    args.insert(args.begin(), PROBE);
    return lumo_test::run_child([&] {
        if (style == nullptr) unsetenv("LUMO_BACKTRACE");
        else setenv("LUMO_BACKTRACE", style, 1);
        if (chdir(LUMO_SOURCE_DIR) != 0) _exit(126);
        std::vector<char*> argv;
        for (auto& a : args) argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(PROBE, argv.data());
        _exit(127);
    });
}

std::vector<std::string> lines(const std::string& text) {
    std::vector<std::string> out;
    size_t at = 0;
    while (at < text.size()) {
        size_t nl = text.find('\n', at);
        if (nl == std::string::npos) nl = text.size();
        out.push_back(text.substr(at, nl - at));
        at = nl + 1;
    }
    return out;
}

// The entry lines ("   N: name") of a printed backtrace, without their location lines.
std::vector<std::string> entries(const std::string& text) {
    std::vector<std::string> out;
    for (const std::string& l : lines(text))
        if (l.size() > 6 && l[4] == ':' && l[5] == ' ' && l[3] >= '0' && l[3] <= '9') out.push_back(l);
    return out;
}

size_t count(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// A copy of the library without debug information in a directory of its own.
class LibraryCopies : public ::testing::Test {
protected:
    void SetUp() override {
        char tmpl[] = "/tmp/lumo-bt-XXXXXX";
        ASSERT_NE(mkdtemp(tmpl), nullptr);
        dir_ = tmpl;
    }
    void TearDown() override { std::filesystem::remove_all(dir_); }
    std::string copy(int i) {
        std::string to = dir_ + "/lib" + std::to_string(i) + ".so";
        std::filesystem::copy_file(NODEBUG, to, std::filesystem::copy_options::overwrite_existing);
        return to;
    }
    std::string dir_;
};

}  // namespace

TEST(BacktraceEndToEnd, ShortStyleRunsFromThePanicEntryToTheBeginMarker) {
    lumo_test::ChildResult r = probe("1", {"panic"});
    ASSERT_TRUE(r.exited()) << r.err;
    EXPECT_EQ(r.exit_code(), 101);
    std::vector<std::string> e = entries(r.err);
    ASSERT_GE(e.size(), 4u) << r.err;
    // The printing machinery and the hook are hidden; the first entry is the panic handler.
    EXPECT_EQ(e[0], "   0: lumo_begin_unwind") << r.err;
    EXPECT_EQ(r.err.find("default_hook"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("__lumo_end_short_backtrace"), std::string::npos) << r.err;
    // Then the panicking function and its callers, with paths under the working directory as ./.
    EXPECT_NE(r.err.find(": probe_inner\n             at ./tests/programs/backtrace_probe.cpp:"), std::string::npos)
        << r.err;
    EXPECT_NE(r.err.find(": probe_outer\n             at ./tests/programs/backtrace_probe.cpp:"), std::string::npos)
        << r.err;
    // Nothing from the begin marker on: the last entry is the closure it called.
    EXPECT_EQ(r.err.find("__lumo_begin_short_backtrace"), std::string::npos) << r.err;
    // (Only the trace is searched: the report's own position may hold a checkout named main.)
    EXPECT_EQ(r.err.substr(r.err.find("stack backtrace:")).find("main"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - NOTE.size()), NOTE);
    EXPECT_EQ(r.err.find("stack backtrace:\n"), r.err.find("probe panic\n") + 12) << r.err;
}

TEST(BacktraceEndToEnd, FullStylePrintsEveryFrameWithItsAddressAndWholePaths) {
    lumo_test::ChildResult r = probe("full", {"panic"});
    ASSERT_TRUE(r.exited()) << r.err;
    std::vector<std::string> e = entries(r.err);
    ASSERT_GT(e.size(), 10u) << r.err;
    const std::regex numbered("^ *[0-9]+: +0x[0-9a-f]+ - .+$");
    for (const std::string& line : e) {
        EXPECT_TRUE(std::regex_match(line, numbered)) << line;
        EXPECT_EQ(line.find(" - "), 24u) << line;  // "{:4}: " and the address in 18 columns
    }
    EXPECT_NE(r.err.find("__lumo_end_short_backtrace"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("__lumo_begin_short_backtrace"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" - main\n"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find(" - probe_inner\n                               at " LUMO_SOURCE_DIR "/tests/programs/backtrace_probe.cpp:"),
              std::string::npos)
        << r.err;
    EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
}

TEST(BacktraceEndToEnd, AStyleSetBeforeThePanicWinsOverTheEnvironment) {
    lumo_test::ChildResult r = probe(nullptr, {"set-full"});
    EXPECT_NE(r.err.find("probe panic\nstack backtrace:\n   0:     0x"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("note:"), std::string::npos) << r.err;
}

TEST(BacktraceEndToEnd, WithoutAStyleOnlyTheNoteIsPrinted) {
    for (const char* style : {static_cast<const char*>(nullptr), "0"}) {
        lumo_test::ChildResult r = probe(style, {"panic"});
        EXPECT_EQ(r.err.find("stack backtrace"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("probe panic\nnote: run with `LUMO_BACKTRACE=1` environment variable to display a backtrace\n"),
                  std::string::npos)
            << r.err;
    }
}

TEST(BacktraceEndToEnd, ADeepStackStopsAfter101FramesAndStillEndsWithTheNote) {
    lumo_test::ChildResult shortened = probe("1", {"deep"});
    ASSERT_TRUE(shortened.exited()) << shortened.err;
    size_t shown = count(shortened.err, ": probe_recurse\n");
    EXPECT_GT(shown, 50u) << shortened.err;
    EXPECT_LT(shown, 101u) << shortened.err;
    std::vector<std::string> e = entries(shortened.err);
    ASSERT_FALSE(e.empty());
    EXPECT_EQ(e.back().substr(6), "probe_recurse");
    EXPECT_EQ(shortened.err.substr(shortened.err.size() - NOTE.size()), NOTE);

    lumo_test::ChildResult full = probe("full", {"deep"});
    EXPECT_EQ(count(full.err, " - probe_recurse\n"), 150u);
}

TEST(BacktraceEndToEnd, AHiddenRunBetweenMarkersIsAnnounced) {
    lumo_test::ChildResult r = probe("1", {"omitted"});
    ASSERT_TRUE(r.exited()) << r.err;
    // end marker -> probe_hidden_two -> begin marker: the closure and probe_hidden_two are
    // hidden; the machinery before the first printed entry is not announced.
    EXPECT_EQ(count(r.err, "[... omitted"), 1u) << r.err;
    size_t at = r.err.find("      [... omitted 2 frames ...]\n");
    ASSERT_NE(at, std::string::npos) << r.err;
    EXPECT_LT(r.err.find(": probe_outer\n"), at);
    EXPECT_EQ(r.err.find(": probe_hidden_two\n"), std::string::npos) << r.err;
}

TEST(BacktraceEndToEnd, ACaptureStartsAtItsCallerAndResolvesOnFirstUse) {
    lumo_test::ChildResult r = probe(nullptr, {"capture"});
    ASSERT_TRUE(r.exited()) << r.err;
    std::vector<std::string> e = entries(r.out);
    ASSERT_FALSE(e.empty()) << r.out;
    EXPECT_EQ(e[0], "   0: probe_capture") << r.out;
    EXPECT_NE(r.out.find("             at ./tests/programs/backtrace_probe.cpp:"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("force_capture"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("stack backtrace"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("\n---\nBacktrace [{ fn: \"probe_capture\", file: \"./tests/programs/backtrace_probe.cpp\", line: "),
              std::string::npos)
        << r.out;
}

TEST(BacktraceEndToEnd, AnAllocationFailurePrintsTheStackBelowTheHook) {
    lumo_test::ChildResult r = probe("1", {"oom"});
    ASSERT_TRUE(r.signaled()) << r.err;
    EXPECT_EQ(r.signal(), SIGABRT);
    EXPECT_EQ(r.err.find("memory allocation of 1048576 bytes failed\nstack backtrace:\n"), 0u) << r.err;
    EXPECT_NE(r.err.find("handle_alloc_error"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.find("default_alloc_error_hook"), std::string::npos) << r.err;
    EXPECT_EQ(r.err.substr(r.err.size() - NOTE.size()), NOTE);
}

TEST(BacktraceEndToEnd, AddressZeroResolvesToNothing) {
    lumo_test::ChildResult r = probe(nullptr, {"zero"});
    EXPECT_EQ(r.out, "0 0\n") << r.err;
}

TEST(BacktraceEndToEnd, ALibraryWithoutDebugInformationUsesItsSymbolTable) {
    lumo_test::ChildResult r = probe(nullptr, {"symtab", NODEBUG});
    EXPECT_EQ(r.out, "1 nodebug_second table\n1 nodebug_second table\n") << r.err;
}

TEST_F(LibraryCopies, AnObjectLoadedAfterTheFirstResolutionIsNeverSeen) {
    lumo_test::ChildResult r = probe(nullptr, {"late", copy(1)});
    EXPECT_EQ(r.out, "1\n0\n") << r.err;
}

TEST_F(LibraryCopies, TheFifthObjectEvictsTheLeastRecentlyUsedMapping) {
    // The first copy's file is removed after every copy was resolved once: with four others
    // used since, its mapping was dropped and cannot be made again; with three, it is kept.
    lumo_test::ChildResult five = probe(nullptr, {"lru", copy(1), copy(2), copy(3), copy(4), copy(5)});
    EXPECT_EQ(five.out, "1 1 1 1 1 0\n") << five.err;
    lumo_test::ChildResult four = probe(nullptr, {"lru", copy(1), copy(2), copy(3), copy(4)});
    EXPECT_EQ(four.out, "1 1 1 1 1\n") << four.err;
}
