// Printing backtraces: the layout of each entry, the shortening of source paths, and the
// current thread's stack in short form (trimmed to the program's frames) or full form.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/std/panic/backtrace_style.hpp>
#include <lumo/std/path/path.hpp>
#include <lumo/std/sys/backtrace/frame.hpp>
#include <lumo/std/sys/backtrace/symbolize.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

using panic::TraceStyle;

// output_filename(): writes a source file name. In Short style an absolute name under `cwd`
// prints as "./" and the rest; other names print as they are (invalid UTF-8 as U+FFFD), and a
// wide name as "<unknown>".
LUMO_API core::fmt::Result output_filename(core::fmt::Formatter& f, BytesOrWideString file, TraceStyle style,
                                           core::option::Option<path::Path> cwd);

// PathPrinter: how a printer writes file names.
struct PathPrinter {
    core::fmt::Result (*call)(void* cx, core::fmt::Formatter& f, BytesOrWideString file);
    void* cx;
};

class BacktraceFrameFmt;

// BacktracePrinter: numbers and lays out entries in Short or Full style.
class BacktracePrinter {
public:
    BacktracePrinter(core::fmt::Formatter& f LUMO_LIFETIMEBOUND, TraceStyle style, PathPrinter paths)
        : fmt_(&f), style_(style), paths_(paths) {}
    BacktracePrinter(const BacktracePrinter&) = delete;
    BacktracePrinter& operator=(const BacktracePrinter&) = delete;

    // frame(): the next entry; its index is used up when it is destroyed, printed or not.
    inline BacktraceFrameFmt frame();
    core::fmt::Formatter& formatter() const { return *fmt_; }
    TraceStyle style() const { return style_; }
    usize entry_index() const { return entry_index_; }

private:
    friend class BacktraceFrameFmt;
    core::fmt::Formatter* fmt_;
    usize entry_index_ = 0;
    TraceStyle style_;
    PathPrinter paths_;
};

// BacktraceFrameFmt: one numbered entry; symbols after the first print under it, indented.
class BacktraceFrameFmt {
public:
    BacktraceFrameFmt(const BacktraceFrameFmt&) = delete;
    BacktraceFrameFmt& operator=(const BacktraceFrameFmt&) = delete;
    ~BacktraceFrameFmt() { printer_->entry_index_ += 1; }

    // print_raw_with_column(): "{index:4}: " (Full: and the address in 18 columns and " - "),
    // the name ("<unknown>" without one; Short drops the hash) and, with a file and a line,
    // the location line. A zero address prints nothing in Short style.
    LUMO_API core::fmt::Result print_raw_with_column(usize ip, core::option::Option<SymbolName> name,
                                                     core::option::Option<BytesOrWideString> file,
                                                     core::option::Option<u32> line, core::option::Option<u32> column);
    core::fmt::Result print_raw(usize ip, core::option::Option<SymbolName> name,
                                core::option::Option<BytesOrWideString> file, core::option::Option<u32> line) {
        return print_raw_with_column(ip, name, file, line, core::option::None);
    }
    // symbol(): one resolved symbol of `frame`.
    core::fmt::Result symbol(const Frame& frame, const Symbol& sym) {
        return print_raw_with_column(frame.ip(), sym.name(), sym.filename_raw(), sym.lineno(), sym.colno());
    }

private:
    friend class BacktracePrinter;
    explicit BacktraceFrameFmt(BacktracePrinter& p) : printer_(&p) {}
    BacktracePrinter* printer_;
    usize sub_index_ = 0;
};

inline BacktraceFrameFmt BacktracePrinter::frame() { return BacktraceFrameFmt(*this); }

// StackSource: the frames and symbols a printed stack is made of. current_stack() walks this
// thread and resolves through the loaded objects; tests hand the printer stacks of their own.
struct StackSource {
    void (*walk)(void* cx, FrameCallback each);
    void (*symbols)(void* cx, const Frame& frame, SymbolCallback each);
    void* cx;
};
LUMO_API StackSource current_stack();

// print_stack(): "stack backtrace:\n" and the entries of `src`. Short style starts after the
// frame of __lumo_end_short_backtrace, stops at __lumo_begin_short_backtrace, examines at most
// 101 frames, announces later hidden runs with "[... omitted N frames ...]" and closes with a
// note. Paths are shortened against `cwd`. The caller holds the backtrace lock.
LUMO_API core::fmt::Result print_stack(core::fmt::Formatter& f, TraceStyle style, StackSource src,
                                       core::option::Option<path::Path> cwd);

// DisplayBacktrace: its Display prints the current thread's stack in `style` (Short or Full).
struct DisplayBacktrace {
    TraceStyle style;
};

}  // namespace lumo::std::sys::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<std::sys::backtrace::DisplayBacktrace> {
    LUMO_API static Result fmt(const std::sys::backtrace::DisplayBacktrace& d, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
