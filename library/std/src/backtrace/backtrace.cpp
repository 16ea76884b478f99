// Captured backtraces: the capture switch, capturing, lazy resolution and the text forms.
#include <lumo/std/backtrace.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/core/sync/atomic.hpp>
#include <lumo/std/env/vars.hpp>
#include <lumo/std/sys/backtrace/print.hpp>
#include <lumo/std/sys/paths/unix.hpp>
#include <std/src/sys/backtrace/lock.hpp>

#include <unwind.h>

namespace lumo::inline LUMO_ABI::std::backtrace {

namespace {

namespace bt = sys::backtrace;

// 0 undecided, 1 capturing disabled, 2 enabled. Racing first readers compute the same answer
// from the same environment, so a plain store settles it.
core::sync::atomic::AtomicU8 CAPTURE_SWITCH{0};

// set_and_not_zero(): the variable is present, valid UTF-8, and not exactly "0"; None when it
// is absent or not UTF-8 (the caller then asks the next variable).
core::option::Option<bool> set_and_not_zero(Str key) {
    // Only the exact text "0" gives false: "1", "00" and "false" all give true.
    auto v = env::var(ffi::os_str::OsStr(key));
    if (v.is_err()) return core::option::None;
    return !(v.value_unchecked().as_str() == Str("0"));
}

// Decides on the first call and answers from CAPTURE_SWITCH afterwards, so a change to the
// environment after that has no effect on later captures.
bool capture_enabled() {
    u8 s = CAPTURE_SWITCH.load(core::sync::atomic::Ordering::Relaxed);
    if (s != 0) return s == 2;
    // The library's own variable wins whenever it gives an answer, even a negative one: with
    // LUMO_LIB_BACKTRACE=0 and LUMO_BACKTRACE=1, `on` holds false, the second lookup is skipped
    // and capturing is disabled.
    core::option::Option<bool> on = set_and_not_zero(Str("LUMO_LIB_BACKTRACE"));
    if (on.is_none()) on = set_and_not_zero(Str("LUMO_BACKTRACE"));
    bool enabled = on.is_some() && *on;
    CAPTURE_SWITCH.store(enabled ? 2 : 1, core::sync::atomic::Ordering::Relaxed);
    return enabled;
}

}  // namespace

// Fills in the symbols of each recorded frame, under the same lock as the walk. Symbols are
// appended without clearing what is there, so a second run over one Capture would list them twice.
void Capture::resolve() {
    bt::BacktraceLock lock = bt::lock();
    for (BacktraceFrame& frame : frames) {
        bt::Frame cloned = frame.frame();
        // The callback may run several times for one frame, for example where calls were inlined,
        // or not at all, which leaves the frame's symbol list empty. It appends to that frame's
        // own list, never to `frames`, so the loop's iteration stays valid.
        bt::resolve(bt::ResolveWhat::frame(cloned), [&frame](const bt::Symbol& sym) {
            core::option::Option<::lumo::alloc::vec::Vec<u8>> name;
            core::option::Option<core::slice::Slice<u8>> raw = sym.name_bytes();
            // The name and file bytes are copied into owned vectors, so the stored symbol does not
            // depend on `sym` after the callback returns.
            if (raw.is_some()) name = ::lumo::alloc::vec::Vec<u8>::from(*raw);
            core::option::Option<BytesOrWide> file;
            core::option::Option<bt::BytesOrWideString> f = sym.filename_raw();
            if (f.is_some()) file = BytesOrWide::bytes(::lumo::alloc::vec::Vec<u8>::from(f->as_bytes()));
            frame.symbols_.push(BacktraceSymbol(static_cast<decltype(name)&&>(name), static_cast<decltype(file)&&>(file),
                                                sym.lineno(), sym.colno()));
        });
    }
}

namespace {

// State handed through the unwinder's void pointer. It points at create()'s local vector, so it is
// usable only during that walk.
struct Collect {
    ::lumo::alloc::vec::Vec<BacktraceFrame>* frames;
    // Start address of the public capture function, compared with each frame's function start.
    usize entry;
    // Index of the first frame to report; none until the entry function has been met.
    core::option::Option<usize> start;
};

// Ends the process if a panic tries to leave the callback, since the frames above it belong to the
// unwinder. The normal path disarms it just before returning.
struct NoUnwind {
    bool armed = true;
    ~NoUnwind() {
        if (armed) core::panicking::panic_nounwind(Str("cannot panic during the backtrace function"));
    }
};

// The walk's callback, called by the unwinder directly rather than through trace(): each frame
// between the unwinder and the caller costs a share of the capture.
_Unwind_Reason_Code collect_frame(_Unwind_Context* ctx, void* arg) {
    Collect* c = static_cast<Collect*>(arg);
    NoUnwind guard;
    // What Frame::clone() asks the unwinder, without the calls in between.
    usize symbol_address = static_cast<usize>(_Unwind_GetRegionStart(ctx));
    // Recorded before the entry check below, which relies on the length already including this
    // frame.
    c->frames->push(BacktraceFrame(static_cast<usize>(_Unwind_GetIP(ctx)), static_cast<usize>(_Unwind_GetCFA(ctx)),
                                   symbol_address));
    // Function starts are compared, not instruction pointers, because the latter lie somewhere
    // inside the function. If capture() is frame 0, the length is now 1, so reporting starts at
    // index 1, its caller. Only the first match counts.
    if (c->start.is_none() && symbol_address == c->entry) c->start = c->frames->len();
    guard.armed = false;
    // This code asks the unwinder to go on to the next frame; the walk ends when the stack does.
    return _URC_NO_REASON;
}

}  // namespace

// Inlined into both callers, whose frames are then the first ones walked: `entry` is the
// caller's own address, so that the frames reported start at its caller.
[[gnu::always_inline]] inline Backtrace Backtrace::create(usize entry) {
    // Room for a typical stack up front: growing while walking costs more than the walk's
    // own bookkeeping.
    ::lumo::alloc::vec::Vec<BacktraceFrame> frames = ::lumo::alloc::vec::Vec<BacktraceFrame>::with_capacity(64);
    Collect c{&frames, entry, core::option::None};
    {
        // Held for the walk only; the block ends before the result is boxed.
        bt::BacktraceLock lock = bt::lock();
        _Unwind_Backtrace(&collect_frame, &c);
    }
    // A walk that yielded no frame at all is reported as unsupported, not as an empty capture.
    if (frames.is_empty()) return Backtrace(BacktraceStatus::Unsupported);
    Backtrace b(BacktraceStatus::Captured);
    // Only addresses are stored here; names and lines wait for resolve(). If the entry function
    // was never matched, the start falls back to 0 and no frame is hidden.
    b.capture_ = ::lumo::alloc::boxed::Box<detail::LazyCapture>::new_(
        detail::LazyResolve{Capture{static_cast<decltype(frames)&&>(frames), c.start.unwrap_or(0)}});
    return b;
}

// Must stay out of line: create() recognises this function by its address, which needs a frame of
// its own on the stack.
[[gnu::noinline]] Backtrace Backtrace::capture() {
    if (!capture_enabled()) return Backtrace(BacktraceStatus::Disabled);
    Backtrace b = create(reinterpret_cast<usize>(&Backtrace::capture));
    // Leaves something to do after create(), so that its work cannot end in a tail call that
    // discards this frame.
    asm volatile("" ::: "memory");
    return b;
}

// Captures whatever the environment says, and neither reads nor settles CAPTURE_SWITCH.
[[gnu::noinline]] Backtrace Backtrace::force_capture() {
    Backtrace b = create(reinterpret_cast<usize>(&Backtrace::force_capture));
    asm volatile("" ::: "memory");
    return b;
}

}  // namespace lumo::std::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {

namespace bt = std::sys::backtrace;
using std::backtrace::BacktraceStatus;

// Looks up the current directory on construction and keeps the result, so that path() has
// something to refer to. A failed lookup is not an error: path() then gives none.
struct Cwd {
    core::io::Result<std::path::PathBuf> dir = std::sys::paths::unix::getcwd();
    option::Option<std::path::Path> path() const {
        if (dir.is_err()) return option::None;
        return dir.value_unchecked().as_path();
    }
};

// What print_path() needs besides the file name, passed through the printer's untyped pointer.
struct PathCx {
    bt::TraceStyle style;
    option::Option<std::path::Path> cwd;
};

// `cx` must point to a PathCx that is still alive, as the cast cannot check it.
Result print_path(void* cx, Formatter& f, bt::BytesOrWideString file) {
    PathCx* p = static_cast<PathCx*>(cx);
    return bt::output_filename(f, file, p->style, p->cwd);
}

}  // namespace

Result Display<std::backtrace::Backtrace>::fmt(const std::backtrace::Backtrace& b, Formatter& f) {
    switch (b.status()) {
        case BacktraceStatus::Unsupported: return f.write_str(Str("unsupported backtrace"));
        case BacktraceStatus::Disabled: return f.write_str(Str("disabled backtrace"));
        case BacktraceStatus::Captured: break;
    }
    // Reached only for a captured trace, the one status that create() pairs with a capture.
    const std::backtrace::Capture& c = *b.resolved(LUMO_HERE);
    const bool full = f.alternate();
    bt::TraceStyle style = full ? bt::TraceStyle::Full : bt::TraceStyle::Short;
    slice::Slice<std::backtrace::BacktraceFrame> frames = c.frames.as_slice();
    // The alternate form `{:#}` lists every frame, including those of the capture itself; the
    // plain form begins at the entry function's caller.
    usize first = full ? 0 : c.start_index;

    // Declared before `paths` and `printer`, which refer to it and to each other, so it outlives
    // both.
    Cwd cwd;
    PathCx paths{style, cwd.path()};
    bt::BacktracePrinter printer(f, style, bt::PathPrinter{&print_path, &paths});
    for (usize i = first; i < frames.len(); ++i) {
        const std::backtrace::BacktraceFrame& frame = frames.data()[i];
        // A frame that resolved to nothing still gets its address printed, so the gap in the trace
        // is visible.
        if (frame.symbols().is_empty()) {
            if (printer.frame().print_raw(frame.ip(), option::None, option::None, option::None).is_err())
                return result::Err(Error{});
            continue;
        }
        // One frame can print several entries, all with the same address, when it resolved to
        // several symbols.
        for (const std::backtrace::BacktraceSymbol& s : frame.symbols()) {
            option::Option<bt::BytesOrWideString> file;
            if (s.filename().is_some()) file = s.filename()->as_borrowed();
            if (printer.frame().print_raw_with_column(frame.ip(), s.name(), file, s.lineno(), s.colno()).is_err())
                return result::Err(Error{});
        }
    }
    return result::Ok();
}

Result Debug<std::backtrace::Backtrace>::fmt(const std::backtrace::Backtrace& b, Formatter& f) {
    switch (b.status()) {
        case BacktraceStatus::Unsupported: return f.write_str(Str("<unsupported>"));
        case BacktraceStatus::Disabled: return f.write_str(Str("<disabled>"));
        case BacktraceStatus::Captured: break;
    }
    const std::backtrace::Capture& c = *b.resolved(LUMO_HERE);
    if (f.write_str(Str("Backtrace ")).is_err()) return result::Err(Error{});
    builders::DebugList list = f.debug_list();
    slice::Slice<std::backtrace::BacktraceFrame> frames = c.frames.as_slice();
    // Unlike Display, this starts at start_index in the alternate form too, and frames without
    // symbols add nothing to the list.
    for (usize i = c.start_index; i < frames.len(); ++i) {
        const std::backtrace::BacktraceFrame& frame = frames.data()[i];
        if (frame.ip() == 0) continue;
        for (const std::backtrace::BacktraceSymbol& s : frame.symbols()) list.entry(s);
    }
    // The results of the entries are not checked one by one; the list's outcome is taken from
    // here.
    return list.finish();
}

Result Debug<std::backtrace::BacktraceFrame>::fmt(const std::backtrace::BacktraceFrame& b, Formatter& f) {
    builders::DebugList list = f.debug_list();
    for (const std::backtrace::BacktraceSymbol& s : b.symbols()) list.entry(s);
    return list.finish();
}

Result Debug<std::backtrace::BacktraceSymbol>::fmt(const std::backtrace::BacktraceSymbol& s, Formatter& f) {
    if (f.write_str(Str("{ ")).is_err()) return result::Err(Error{});
    option::Option<bt::SymbolName> name = s.name();
    Result r = name.is_some() ? f.write_fmt(format_args<"fn: \"{:#}\"">(*name)) : f.write_str(Str("fn: <unknown>"));
    if (r.is_err()) return r;
    // The quotes come from this format string; the text between them is written by Debug for
    // BytesOrWide below.
    if (s.filename().is_some() && f.write_fmt(format_args<", file: \"{:?}\"">(*s.filename())).is_err())
        return result::Err(Error{});
    if (s.lineno().is_some() && f.write_fmt(format_args<", line: {:?}">(*s.lineno())).is_err())
        return result::Err(Error{});
    return f.write_str(Str(" }"));
}

// Each call looks up the current directory afresh, so a list of symbols costs one lookup per file
// name.
Result Debug<std::backtrace::BytesOrWide>::fmt(const std::backtrace::BytesOrWide& b, Formatter& f) {
    Cwd cwd;
    return bt::output_filename(f, b.as_borrowed(), bt::TraceStyle::Short, cwd.path());
}

Result Debug<std::backtrace::BacktraceStatus>::fmt(const std::backtrace::BacktraceStatus& s, Formatter& f) {
    switch (s) {
        case BacktraceStatus::Unsupported: return f.write_str(Str("Unsupported"));
        case BacktraceStatus::Disabled: return f.write_str(Str("Disabled"));
        case BacktraceStatus::Captured: break;
    }
    return f.write_str(Str("Captured"));
}

}  // namespace lumo::core::fmt
