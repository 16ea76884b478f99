// The backtrace printer on made-up stacks: entry layout in both styles, the short-backtrace
// markers, the frame limit, omitted-frame lines, the closing note, and path shortening.
#include <lumo/std/sys/backtrace/print.hpp>

#include <lumo/core/fmt/fmt.hpp>

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "support/sink.hpp"

namespace bt = lumo::std::sys::backtrace;
using bt::TraceStyle;
using lumo::u32;
using lumo::usize;
using lumo::core::option::None;
using lumo::core::option::Option;

namespace {

// The length comes from strlen, so the slice stops at the first zero byte. Bytes above 0x7f pass
// through unchanged, which lets the tests feed in text that is not UTF-8.
lumo::core::slice::Slice<lumo::u8> bytes(const char* s) {
    return lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(s), std::strlen(s));
}
lumo::core::slice::Slice<lumo::u8> bytes(const std::string& s) {
    return lumo::core::slice::Slice<lumo::u8>(reinterpret_cast<const lumo::u8*>(s.data()), s.size());
}

// A field left empty reaches the printer as None, so each test picks exactly which parts of a
// symbol are known.
struct FakeSymbol {
    std::optional<std::string> name;
    std::optional<std::string> file;
    std::optional<u32> line, column;
};
// Several symbols in one frame stand for calls inlined at the same address, innermost first. An
// empty list means that nothing resolves there. The ip doubles as the key fake_symbols searches
// by, so addresses should differ within a stack.
struct FakeFrame {
    usize ip;
    std::vector<FakeSymbol> symbols;
};
struct FakeStack {
    std::vector<FakeFrame> frames;
    usize walked = 0;  // frames the printer asked for
};

// The count goes up before the callback answers, so the frame at which the printer says stop is
// included in walked.
void fake_walk(void* cx, bt::FrameCallback each) {
    FakeStack* s = static_cast<FakeStack*>(cx);
    for (const FakeFrame& f : s->frames) {
        ++s->walked;
        if (!each.call(each.cx, bt::Frame::cloned(f.ip, 0, 0))) return;
    }
}

// Lookup compares the frame's own ip, not the address one before it, so the numbers in a test's
// frames match directly. Without a match the callback is not called at all, which is how an
// unresolved frame looks to the printer.
void fake_symbols(void* cx, const bt::Frame& frame, bt::SymbolCallback each) {
    FakeStack* s = static_cast<FakeStack*>(cx);
    for (const FakeFrame& f : s->frames) {
        if (f.ip != frame.ip()) continue;
        for (const FakeSymbol& sym : f.symbols) {
            Option<lumo::core::slice::Slice<lumo::u8>> name, file;
            if (sym.name) name = bytes(*sym.name);
            if (sym.file) file = bytes(*sym.file);
            Option<u32> line, col;
            if (sym.line) line = *sym.line;
            if (sym.column) col = *sym.column;
            each.call(each.cx, bt::Symbol::from_debug_info(0, name, file, line, col));
        }
        // The first frame with this address answers alone; a later one with the same ip would
        // never supply its symbols.
        return;
    }
}

// Runs a whole print over the fake stack and returns the text. A null cwd means no working
// directory, so paths cannot be shortened. The stack's walked count is added to, not reset, so a
// caller that reads it after a second print must clear it first.
std::string print(FakeStack& stack, TraceStyle style, const char* cwd = "/home/u/proj") {
    lumo_test::StringSink sink;
    lumo::core::fmt::Formatter f(sink);
    Option<lumo::std::path::Path> dir;
    if (cwd != nullptr) dir = lumo::std::path::Path(lumo::Str(cwd));
    // EXPECT is needed here because the ASSERT macros return without a value and cannot be used in
    // a function that returns a string.
    EXPECT_TRUE(bt::print_stack(f, style, bt::StackSource{&fake_walk, &fake_symbols, &stack}, dir).is_ok());
    return sink.text;
}

// One symbol with a name and nothing else, so its entry has no "at" line below it.
FakeFrame named(usize ip, std::string name) { return FakeFrame{ip, {FakeSymbol{std::move(name), {}, {}, {}}}}; }

const std::string NOTE =
    "note: Some details are omitted, run with `LUMO_BACKTRACE=full` for a verbose backtrace.\n";

// What a panic's stack looks like from the walk's end: printing machinery, the end marker,
// the program's frames, the begin marker, the start-up code.
FakeStack panic_stack() {
    // Seven frames hold eight symbols, because 0x40 has two. The end marker is in mangled form
    // with a hash and the begin marker is a plain name, so both spellings must be recognised.
    FakeStack s;
    s.frames = {
        named(0x10, "trace_fn"),
        named(0x20, "lumo::std::panicking::default_hook"),
        named(0x30, "_ZN4lumo3std3sys9backtrace26__lumo_end_short_backtrace17h0123456789abcdefE"),
        FakeFrame{0x40, {FakeSymbol{"inner", "/home/u/proj/src/main.rs", 10, 5},
                         FakeSymbol{"outer", "/home/u/proj/src/main.rs", 20, {}}}},
        named(0x50, "hidden_helper"),
        named(0x60, "__lumo_begin_short_backtrace"),
        named(0x70, "start_up"),
    };
    return s;
}

}  // namespace

TEST(BacktracePrinter, ShortStyleStartsAfterTheEndMarkerAndStopsAtTheBeginMarker) {
    FakeStack s = panic_stack();
    // Numbering starts at 0 with the first printed symbol, so the three hidden frames use up no
    // index. The inlined pair takes 0 and 1. The outer symbol has no column, so its location ends
    // at the line number.
    EXPECT_EQ(print(s, TraceStyle::Short),
              "stack backtrace:\n"
              "   0: inner\n"
              "             at ./src/main.rs:10:5\n"
              "   1: outer\n"
              "             at ./src/main.rs:20\n"
              "   2: hidden_helper\n" +
                  NOTE);
}

TEST(BacktracePrinter, FullStyleShowsEveryFrameWithAddressesAndWholePaths) {
    FakeStack s = panic_stack();
    std::string text = print(s, TraceStyle::Full);
    EXPECT_EQ(text.substr(0, 17), "stack backtrace:\n");
    // The address is padded on the left, so the dashes line up whatever the number of digits.
    EXPECT_NE(text.find("   0:               0x10 - trace_fn\n"), std::string::npos) << text;
    // Full style keeps the hash.
    EXPECT_NE(text.find("   2:               0x30 - lumo::std::sys::backtrace::__lumo_end_short_backtrace::h0123456789abcdef\n"),
              std::string::npos)
        << text;
    // Both symbols of the frame repeat its address but take separate indexes. The path stays whole
    // although print passes a working directory that would match it.
    EXPECT_NE(text.find("   3:               0x40 - inner\n"
                        "                               at /home/u/proj/src/main.rs:10:5\n"
                        "   4:               0x40 - outer\n"),
              std::string::npos)
        << text;
    // The last frame is at position 6 counting from zero, but its index is 7 because the frame at
    // 0x40 used two.
    EXPECT_NE(text.find("   7:               0x70 - start_up\n"), std::string::npos) << text;
    EXPECT_EQ(text.find("note:"), std::string::npos);
}

TEST(BacktracePrinter, ShortStyleDropsTheHashOfLegacyNames) {
    FakeStack s;
    // The last component is 17 characters long: an h and 16 hex digits. Short style leaves it out,
    // while the full print of the same stack keeps it.
    s.frames = {named(0x30, "__lumo_end_short_backtrace"),
                named(0x40, "_ZN4demo4main17h0123456789abcdefE")};
    EXPECT_EQ(print(s, TraceStyle::Short), "stack backtrace:\n   0: demo::main\n" + NOTE);
    EXPECT_NE(print(s, TraceStyle::Full).find("0x40 - demo::main::h0123456789abcdef\n"), std::string::npos);
}

TEST(BacktracePrinter, OmittedRunsAreAnnouncedOnlyWhenPrintingResumes) {
    // Hidden frames before the end marker are never announced; a run hidden between the begin
    // marker and a later end marker is, in the singular for one frame.
    const struct {
        int hidden;
        const char* line;
    } cases[] = {
        {1, "      [... omitted 1 frame ...]\n"},
        {3, "      [... omitted 3 frames ...]\n"},
    };
    for (const auto& c : cases) {
        FakeStack s;
        // The frame at 0x10 comes before the first end marker, so it must leave no line in the
        // output.
        s.frames = {named(0x10, "machinery"), named(0x20, "__lumo_end_short_backtrace"), named(0x30, "user_a"),
                    named(0x40, "__lumo_begin_short_backtrace")};
        // Counting up from 0x100 gives each hidden frame its own address, below the 0x200 of the
        // second end marker.
        usize ip = 0x100;
        for (int i = 0; i < c.hidden; ++i) s.frames.push_back(named(ip++, "between"));
        s.frames.push_back(named(0x200, "__lumo_end_short_backtrace"));
        s.frames.push_back(named(0x210, "user_b"));
        // With three hidden frames the line says 3, so the two markers around them are not
        // counted. The omitted frames take no index either: user_b follows user_a as 1.
        EXPECT_EQ(print(s, TraceStyle::Short),
                  std::string("stack backtrace:\n   0: user_a\n") + c.line + "   1: user_b\n" + NOTE)
            << c.hidden;
    }
}

TEST(BacktracePrinter, ShortStyleExaminesAtMost101Frames) {
    FakeStack s;
    s.frames.push_back(named(1, "__lumo_end_short_backtrace"));
    for (usize i = 0; i < 150; ++i) s.frames.push_back(named(0x1000 + i, "recurse"));
    // Of the 151 frames, the marker prints nothing and the next 100 get indexes 0 to 99. One more
    // is asked for and refused, which makes walked 102.
    std::string text = print(s, TraceStyle::Short);
    // The marker and 100 frames are examined; the walk is stopped at the 102nd.
    EXPECT_EQ(s.walked, 102u);
    EXPECT_NE(text.find("  99: recurse\n"), std::string::npos);
    EXPECT_EQ(text.find(" 100: recurse\n"), std::string::npos);
    // The closing note still appears when the limit cuts the walk short.
    EXPECT_EQ(text.substr(text.size() - NOTE.size()), NOTE);

    FakeStack full = s;
    // The copy brought along the count of 102 from the short print. Cleared, it shows that full
    // style has no such limit here: all 151 frames are walked.
    full.walked = 0;
    print(full, TraceStyle::Full);
    EXPECT_EQ(full.walked, 151u);
}

TEST(BacktracePrinter, FramesWithoutSymbolsOrLocations) {
    FakeStack s;
    s.frames = {
        named(0x10, "__lumo_end_short_backtrace"),
        FakeFrame{0x20, {}},                                       // nothing resolved
        FakeFrame{0x30, {FakeSymbol{{}, "/home/u/proj/a.c", 3, 1}}},  // no name
        FakeFrame{0x40, {FakeSymbol{"file_no_line", "/home/u/proj/a.c", {}, {}}}},
        FakeFrame{0x50, {FakeSymbol{"relative", "src/b.c", 7, {}}}},
        FakeFrame{0x60, {FakeSymbol{"elsewhere", "/usr/include/c.h", 8, {}}}},
        FakeFrame{0, {}},  // a zero address takes an index but prints nothing in short style
        named(0x70, "after_zero"),
    };
    // A location is printed without a name, but a file without a line gives no location. Only
    // paths under the working directory become "./"; the relative one and the one in /usr/include
    // stay as given. Index 5 is missing because the zero address took it.
    EXPECT_EQ(print(s, TraceStyle::Short),
              "stack backtrace:\n"
              "   0: <unknown>\n"
              "   1: <unknown>\n"
              "             at ./a.c:3:1\n"
              "   2: file_no_line\n"
              "   3: relative\n"
              "             at src/b.c:7\n"
              "   4: elsewhere\n"
              "             at /usr/include/c.h:8\n"
              "   6: after_zero\n" +
                  NOTE);
}

TEST(BacktracePrinter, PathsAreWholeWithoutAWorkingDirectory) {
    FakeStack s = panic_stack();
    EXPECT_NE(print(s, TraceStyle::Short, nullptr).find("at /home/u/proj/src/main.rs:10:5\n"), std::string::npos);
}

// The write error must come back from print_stack and also end the walk. A normal short print goes
// on past the begin marker, in case a later end marker resumes printing, so it would visit all
// seven frames; fewer shows that the failure stopped it.
TEST(BacktracePrinter, AFailingSinkStopsThePrint) {
    for (size_t budget : {0u, 20u, 40u, 60u}) {
        FakeStack s = panic_stack();
        lumo_test::FailingSink sink(budget);
        lumo::core::fmt::Formatter f(sink);
        EXPECT_TRUE(bt::print_stack(f, TraceStyle::Short, bt::StackSource{&fake_walk, &fake_symbols, &s}, None).is_err())
            << budget;
        EXPECT_LT(s.walked, s.frames.size()) << budget;
    }
}

TEST(BacktraceFrameFmt, SymbolsAfterTheFirstAreIndentedUnderOneIndex) {
    lumo_test::StringSink sink;
    lumo::core::fmt::Formatter f(sink);
    // Writes "P" for any file name, so the expected text depends only on the layout of the entry.
    // The null pointer is the context argument, which the lambda ignores.
    bt::PathPrinter paths{[](void*, lumo::core::fmt::Formatter& g, bt::BytesOrWideString) { return g.write_str("P"); },
                          nullptr};
    for (TraceStyle style : {TraceStyle::Short, TraceStyle::Full}) {
        sink.text.clear();
        bt::BacktracePrinter p(f, style, paths);
        {
            // The entry's scope closes before entry_index is read. Two symbols printed through one
            // entry use a single index, unlike print_stack, which numbers each symbol separately.
            bt::BacktraceFrameFmt entry = p.frame();
            EXPECT_TRUE(entry.print_raw_with_column(0xabc, bt::SymbolName(bytes("a")),
                                                     bt::BytesOrWideString::bytes(bytes("x")), 1u, 2u)
                            .is_ok());
            EXPECT_TRUE(entry.print_raw(0xabc, bt::SymbolName(bytes("b")), bt::BytesOrWideString::bytes(bytes("x")), 3u)
                            .is_ok());
        }
        EXPECT_EQ(p.entry_index(), 1u);
        if (style == TraceStyle::Short)
            EXPECT_EQ(sink.text, "   0: a\n             at P:1:2\n      b\n             at P:3\n");
        else
            EXPECT_EQ(sink.text,
                      "   0:              0xabc - a\n"
                      "                               at P:1:2\n"
                      "                           b\n"
                      "                               at P:3\n");
    }
}

TEST(OutputFilename, ShortensOnlyAbsoluteNamesUnderTheDirectoryInShortStyle) {
    // A name equal to the directory becomes "./", and an empty name stays empty. The name ending
    // in 0xff lies under the directory but is not shortened; its bad byte is printed as U+FFFD.
    // The lone 0xc3 starts a sequence that never finishes and also becomes one U+FFFD.
    const struct {
        const char* file;
        TraceStyle style;
        const char* cwd;
        const char* expected;
    } cases[] = {
        {"/home/u/proj/src/main", TraceStyle::Short, "/home/u/proj", "./src/main"},
        {"/home/u/proj", TraceStyle::Short, "/home/u/proj", "./"},
        {"/home/u/proj/src/main", TraceStyle::Full, "/home/u/proj", "/home/u/proj/src/main"},
        {"/home/u/project/x", TraceStyle::Short, "/home/u/proj", "/home/u/project/x"},  // components, not bytes
        {"src/main", TraceStyle::Short, "/home/u/proj", "src/main"},
        {"/home/u/proj/src/main", TraceStyle::Short, nullptr, "/home/u/proj/src/main"},
        {"", TraceStyle::Short, "/home/u/proj", ""},
        {"/home/u/proj/bad\xff", TraceStyle::Short, "/home/u/proj", "/home/u/proj/bad\xef\xbf\xbd"},
        {"/x/\xc3", TraceStyle::Full, "/y", "/x/\xef\xbf\xbd"},
    };
    for (const auto& c : cases) {
        lumo_test::StringSink sink;
        lumo::core::fmt::Formatter f(sink);
        Option<lumo::std::path::Path> cwd;
        if (c.cwd != nullptr) cwd = lumo::std::path::Path(lumo::Str(c.cwd));
        ASSERT_TRUE(bt::output_filename(f, bt::BytesOrWideString::bytes(bytes(c.file)), c.style, cwd).is_ok());
        EXPECT_EQ(sink.text, c.expected) << c.file;
    }
    lumo_test::StringSink sink;
    lumo::core::fmt::Formatter f(sink);
    // A wide name is printed as unknown even when, as here, it holds one plain letter.
    const lumo::u16 w[] = {'a'};
    ASSERT_TRUE(bt::output_filename(f, bt::BytesOrWideString::wide(lumo::core::slice::Slice<lumo::u16>(w, 1)),
                                    TraceStyle::Short, None)
                    .is_ok());
    EXPECT_EQ(sink.text, "<unknown>");
}

TEST(SymbolName, TextFormsOfRawNames) {
    // The plain form keeps the hash and the alternate form drops it. In the last row two bytes of
    // an unfinished three-byte sequence give one replacement, not two. The literal "ab\xff" is
    // split from "cd" because c and d are hex digits and would otherwise join the escape.
    const struct {
        const char* raw;
        const char* plain;
        const char* alternate;
        bool has_text;
    } cases[] = {
        {"main", "main", "main", true},
        {"_ZN4demo4main17h0123456789abcdefE", "demo::main::h0123456789abcdef", "demo::main", true},
        {"_Z3foov", "_Z3foov", "_Z3foov", true},  // not a scheme the demangler reads: as it is
        // Not UTF-8: the valid runs as they are, one U+FFFD per invalid sequence.
        {"ab\xff" "cd", "ab\xef\xbf\xbd" "cd", "ab\xef\xbf\xbd" "cd", false},
        {"x\xe2\x82", "x\xef\xbf\xbd", "x\xef\xbf\xbd", false},
    };
    for (const auto& c : cases) {
        bt::SymbolName n(bytes(c.raw));
        lumo_test::StringSink plain, alternate;
        ASSERT_TRUE(lumo::core::fmt::write<"{}">(plain, n).is_ok());
        ASSERT_TRUE(lumo::core::fmt::write<"{:#}">(alternate, n).is_ok());
        EXPECT_EQ(plain.text, c.plain) << c.raw;
        EXPECT_EQ(alternate.text, c.alternate) << c.raw;
        // Text is available only when the raw bytes are valid UTF-8. Whether the name could be
        // demangled makes no difference.
        EXPECT_EQ(n.as_str().is_some(), c.has_text) << c.raw;
    }
}

TEST(Symbol, DebugShowsWhatIsKnown) {
    lumo_test::StringSink sink;
    ASSERT_TRUE(lumo::core::fmt::write<"{:?}">(sink, bt::Symbol::from_debug_info(0x20, bytes("f"), bytes("a.c"), 3u, 4u))
                    .is_ok());
    // The file and column passed in do not appear in this form; name, address and line do.
    EXPECT_EQ(sink.text, "Symbol { name: f, addr: 0x20, lineno: 3 }");
    sink.text.clear();
    ASSERT_TRUE(lumo::core::fmt::write<"{:?}">(sink, bt::Symbol::from_symtab(bytes("g"))).is_ok());
    // A symbol made from the symbol table carries no address, so the field is left out. Below, an
    // address of zero that was given is still shown as 0x0.
    EXPECT_EQ(sink.text, "Symbol { name: g }");
    sink.text.clear();
    ASSERT_TRUE(lumo::core::fmt::write<"{:?}">(sink, bt::Symbol::from_debug_info(0, None, None, None, None)).is_ok());
    EXPECT_EQ(sink.text, "Symbol { addr: 0x0 }");
}

// A return address points just after the call, which may already belong to the next line or
// function. Stepping back one byte lands inside the call. Zero stays zero, since subtracting from
// it would wrap to the largest address.
TEST(ResolveWhat, LooksUpOneBeforeTheAddressExceptAtZero) {
    EXPECT_EQ(bt::ResolveWhat::address(0).lookup_address(), 0u);
    EXPECT_EQ(bt::ResolveWhat::address(1).lookup_address(), 0u);
    EXPECT_EQ(bt::ResolveWhat::address(0x1000).lookup_address(), 0xfffu);
    bt::Frame f = bt::Frame::cloned(0x2000, 0, 0);
    // A frame gets the same step back as a bare address: 0x2000 is looked up as 0x1fff.
    EXPECT_EQ(bt::ResolveWhat::frame(f).lookup_address(), 0x1fffu);
}
