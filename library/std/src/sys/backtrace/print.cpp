// The backtrace printer: entry layout, path shortening and the short-backtrace rules.
#include <lumo/std/sys/backtrace/print.hpp>

#include <lumo/core/bstr/bstr.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

namespace {

using core::fmt::Error;
using core::fmt::Formatter;
using core::fmt::format_args;
using core::result::Err;
using core::result::Ok;

// The width of an address in Full style: "0x" and 16 digits.
constexpr usize HEX_WIDTH = 18;

bool failed(core::fmt::Result r) { return r.is_err(); }

// Writes n blanks in pieces no longer than BLANK, so any width works without allocating; n == 0
// writes nothing.
core::fmt::Result spaces(Formatter& f, usize n) {
    static constexpr Str BLANK = "                                ";
    while (n > 0) {
        usize k = n < BLANK.len() ? n : BLANK.len();
        if (failed(f.write_str(Str::from_utf8_unchecked(core::slice::Slice<u8>(BLANK.as_bytes().data(), k))))) return Err(Error{});
        n -= k;
    }
    return Ok();
}

}  // namespace

// Shortens only in Short style, for an absolute path under cwd: with cwd /home/u,
// /home/u/src/a.cpp becomes ./src/a.cpp. A path outside cwd, or whose remainder is not valid
// UTF-8, falls through and is written whole.
core::fmt::Result output_filename(Formatter& f, BytesOrWideString file, TraceStyle style,
                                  core::option::Option<path::Path> cwd) {
    core::slice::Slice<u8> bytes = file.is_wide() ? Str("<unknown>").as_bytes() : file.as_bytes();
    if (style == TraceStyle::Short && !bytes.is_empty() && bytes.data()[0] == '/' && cwd.is_some()) {
        auto rest = path::Path::from_bytes(bytes).strip_prefix(*cwd);
        if (rest.is_ok()) {
            core::option::Option<Str> text = rest.value_unchecked().to_str();
            if (text.is_some()) return f.write_fmt(format_args<".{}{}">(Str("/"), *text));
        }
    }
    return core::fmt::Display<core::bstr::ByteStr>::fmt(core::bstr::ByteStr(bytes), f);
}

core::fmt::Result BacktraceFrameFmt::print_raw_with_column(usize ip, core::option::Option<SymbolName> name,
                                                           core::option::Option<BytesOrWideString> file,
                                                           core::option::Option<u32> line,
                                                           core::option::Option<u32> column) {
    BacktracePrinter& p = *printer_;
    Formatter& f = *p.fmt_;
    const bool full = p.style_ == TraceStyle::Full;
    // A zero address prints nothing in Short style and leaves sub_index_ alone, so a later call on
    // this object still writes the numbered head.
    if (ip == 0 && !full) return Ok();

    if (sub_index_ == 0) {
        if (failed(f.write_fmt(format_args<"{:4}: ">(p.entry_index_)))) return Err(Error{});
        if (full && failed(f.write_fmt(format_args<"{:1$p} - ">(reinterpret_cast<const void*>(ip), HEX_WIDTH))))
            return Err(Error{});
    } else {
        if (failed(spaces(f, 6))) return Err(Error{});
        // Lines a further symbol's name up under the first: 6 blanks stand for the four-wide index
        // and its ": ", and in Full style 18 + 3 more stand for the address and " - ".
        if (full && failed(spaces(f, HEX_WIDTH + 3))) return Err(Error{});
    }

    core::fmt::Result r = name.is_none() ? f.write_str(Str("<unknown>"))
                          : full         ? f.write_fmt(format_args<"{}">(*name))
                                         : f.write_fmt(format_args<"{:#}">(*name));
    if (failed(r) || failed(f.write_str(Str("\n")))) return Err(Error{});

    // The location line needs both file and line; a column without them is dropped.
    if (file.is_some() && line.is_some()) {
        if (full && failed(spaces(f, HEX_WIDTH))) return Err(Error{});
        if (failed(f.write_str(Str("             at ")))) return Err(Error{});
        if (failed(p.paths_.call(p.paths_.cx, f, *file))) return Err(Error{});
        if (failed(f.write_fmt(format_args<":{}">(*line)))) return Err(Error{});
        if (column.is_some() && failed(f.write_fmt(format_args<":{}">(*column)))) return Err(Error{});
        if (failed(f.write_str(Str("\n")))) return Err(Error{});
    }
    sub_index_ += 1;
    return Ok();
}

namespace {

// Lives in print_stack()'s frame and is reached through the printer's untyped cx pointer, so it
// must outlive the printer's last use.
struct PathCx {
    TraceStyle style;
    core::option::Option<path::Path> cwd;
};

core::fmt::Result print_path(void* cx, Formatter& f, BytesOrWideString file) {
    PathCx* p = static_cast<PathCx*>(cx);
    return output_filename(f, file, p->style, p->cwd);
}

// The state of one printed stack, carried through the walk's and resolution's callbacks.
struct Walk {
    StackSource src;
    BacktracePrinter* printer;
    TraceStyle style;
    // Whether symbols are being shown now. Full style starts and stays true; Short style starts
    // false and is switched by the marker symbols in on_symbol().
    bool print;
    usize walked = 0;
    // Named symbols hidden since the last one printed; grows only in Short style.
    usize omitted = 0;
    bool first_omit = true;
    core::fmt::Result res = Ok();
    const Frame* frame = nullptr;
    bool hit = false;
};

// The most frames a short backtrace examines is MAX_FRAMES + 1.
constexpr usize MAX_FRAMES = 100;

// Runs once per symbol resolved for the current frame, so inlined calls are shown or hidden one by
// one. The two marker symbols only switch printing: they are neither printed nor counted. A symbol
// without a readable name cannot switch anything and follows the current state.
void on_symbol(void* cx, const Symbol& sym) {
    Walk& w = *static_cast<Walk*>(cx);
    w.hit = true;
    if (w.style == TraceStyle::Short) {
        core::option::Option<SymbolName> name = sym.name();
        core::option::Option<Str> text = name.is_some() ? name->as_str() : core::option::None;
        if (text.is_some()) {
            // Tested whatever the state, since this marker is what first turns printing on in
            // Short style; a stack without it shows no frames there.
            if (text->contains(Str("__lumo_end_short_backtrace"))) {
                w.print = true;
                return;
            }
            if (w.print && text->contains(Str("__lumo_begin_short_backtrace"))) {
                w.print = false;
                return;
            }
            if (!w.print) w.omitted += 1;
        }
    }
    if (!w.print) return;
    // The count is announced only once something visible follows, so a hidden run that reaches the
    // end of the stack gets no line. If 3 named symbols were hidden between a begin marker and the
    // next end marker, the line reads "omitted 3 frames".
    if (w.omitted > 0) {
        // The first hidden run is the printing machinery and the panic entry: not announced.
        if (!w.first_omit)
            (void)w.printer->formatter().write_fmt(format_args<"      [... omitted {} frame{} ...]\n">(
                w.omitted, w.omitted > 1 ? Str("s") : Str("")));
        w.first_omit = false;
        w.omitted = 0;
    }
    w.res = w.printer->frame().symbol(*w.frame, sym);
}

bool on_frame(void* cx, const Frame& frame) {
    Walk& w = *static_cast<Walk*>(cx);
    // Hidden frames count towards the limit too, because walked grows for each frame examined.
    if (w.style == TraceStyle::Short && w.walked > MAX_FRAMES) return false;
    // Must be cleared before resolving: it tells a frame with no symbols from one whose symbols
    // were all hidden.
    w.hit = false;
    w.frame = &frame;
    w.src.symbols(w.src.cx, frame, SymbolCallback{&on_symbol, &w});
    // With no symbol found, the frame is still listed by its bare address while printing is on;
    // during a hidden run it is skipped and not counted as omitted.
    if (!w.hit && w.print)
        w.res = w.printer->frame().print_raw(frame.ip(), core::option::None, core::option::None, core::option::None);
    w.walked += 1;
    // A failed write ends the walk, and the error stays in res for print_stack() to return.
    return w.res.is_ok();
}

}  // namespace

// Builds the printer and the walk state on its own stack and passes their addresses to the source
// as callbacks. The callbacks report only through Walk, which is why res is checked after the walk
// returns and before the closing note is written.
core::fmt::Result print_stack(Formatter& f, TraceStyle style, StackSource src, core::option::Option<path::Path> cwd) {
    if (failed(f.write_str(Str("stack backtrace:\n")))) return Err(Error{});
    PathCx paths{style, cwd};
    BacktracePrinter printer(f, style, PathPrinter{&print_path, &paths});
    Walk w{src, &printer, style, style == TraceStyle::Full};
    src.walk(src.cx, FrameCallback{&on_frame, &w});
    if (w.res.is_err()) return w.res;
    if (style == TraceStyle::Short)
        return f.write_str(
            Str("note: Some details are omitted, run with `LUMO_BACKTRACE=full` for a verbose backtrace.\n"));
    return Ok();
}

}  // namespace lumo::std::sys::backtrace
