// Captured backtraces: the current stack's addresses taken now, resolved to names, files and
// lines only when first shown or inspected.
//
//   auto bt = lumo::std::backtrace::Backtrace::capture();   // LUMO_LIB_BACKTRACE / LUMO_BACKTRACE
//   lumo::println<"{}">(bt);                                 // from the caller of capture()
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/sync/lazy_lock.hpp>
#include <lumo/std/sys/backtrace/frame.hpp>
#include <lumo/std/sys/backtrace/symbolize.hpp>

namespace lumo::inline LUMO_ABI::std::backtrace {

// BacktraceStatus: whether a Backtrace holds frames.
enum class BacktraceStatus : u8 {
    Unsupported,  // the walk found no frame
    Disabled,     // capturing is switched off by the environment
    Captured,
};

// BytesOrWide: an owned file name; only bytes on this platform.
class LUMO_OWNER BytesOrWide {
public:
    static BytesOrWide bytes(::lumo::alloc::vec::Vec<u8>&& b) { return BytesOrWide(static_cast<decltype(b)&&>(b)); }
    static BytesOrWide wide(::lumo::alloc::vec::Vec<u16>&& w) { return BytesOrWide(static_cast<decltype(w)&&>(w)); }

    bool is_wide() const { return wide_; }
    sys::backtrace::BytesOrWideString as_borrowed() const LUMO_LIFETIMEBOUND {
        return wide_ ? sys::backtrace::BytesOrWideString::wide(wide_units_.as_slice())
                     : sys::backtrace::BytesOrWideString::bytes(bytes_.as_slice());
    }

private:
    explicit BytesOrWide(::lumo::alloc::vec::Vec<u8>&& b) : wide_(false), bytes_(static_cast<decltype(b)&&>(b)) {}
    explicit BytesOrWide(::lumo::alloc::vec::Vec<u16>&& w) : wide_(true), wide_units_(static_cast<decltype(w)&&>(w)) {}
    bool wide_;
    ::lumo::alloc::vec::Vec<u8> bytes_;
    ::lumo::alloc::vec::Vec<u16> wide_units_;
};

// BacktraceSymbol: one resolved level of a frame: the raw (still mangled) name, the file,
// the line and the column, each when known.
class LUMO_OWNER BacktraceSymbol {
public:
    BacktraceSymbol(core::option::Option<::lumo::alloc::vec::Vec<u8>> name, core::option::Option<BytesOrWide> file,
                    core::option::Option<u32> line, core::option::Option<u32> column)
        : name_(static_cast<decltype(name)&&>(name)),
          filename_(static_cast<decltype(file)&&>(file)),
          lineno_(line),
          colno_(column) {}

    core::option::Option<sys::backtrace::SymbolName> name() const LUMO_LIFETIMEBOUND {
        if (name_.is_none()) return core::option::None;
        return sys::backtrace::SymbolName(name_->as_slice());
    }
    core::option::Option<core::slice::Slice<u8>> name_bytes() const LUMO_LIFETIMEBOUND {
        if (name_.is_none()) return core::option::None;
        return name_->as_slice();
    }
    const core::option::Option<BytesOrWide>& filename() const LUMO_LIFETIMEBOUND { return filename_; }
    core::option::Option<u32> lineno() const { return lineno_; }
    core::option::Option<u32> colno() const { return colno_; }

private:
    core::option::Option<::lumo::alloc::vec::Vec<u8>> name_;
    core::option::Option<BytesOrWide> filename_;
    core::option::Option<u32> lineno_;
    core::option::Option<u32> colno_;
};

// BacktraceFrame: a captured frame and, once resolved, its symbols (innermost inlined first).
class LUMO_OWNER BacktraceFrame {
public:
    BacktraceFrame(usize ip, usize sp, usize symbol_address) : ip_(ip), sp_(sp), symbol_address_(symbol_address) {}
    explicit BacktraceFrame(const sys::backtrace::Frame& frame)
        : BacktraceFrame(frame.ip(), frame.sp(), frame.symbol_address()) {}

    // frame(): the cloned frame (the three words are kept without the live/cloned tag).
    sys::backtrace::Frame frame() const { return sys::backtrace::Frame::cloned(ip_, sp_, symbol_address_); }
    usize ip() const { return ip_; }
    core::slice::Slice<BacktraceSymbol> symbols() const LUMO_LIFETIMEBOUND { return symbols_.as_slice(); }

private:
    friend struct Capture;
    usize ip_, sp_, symbol_address_;
    ::lumo::alloc::vec::Vec<BacktraceSymbol> symbols_;
};

// Capture: the frames and the index of the first one that belongs to capture()'s caller.
struct Capture {
    ::lumo::alloc::vec::Vec<BacktraceFrame> frames;
    usize start_index = 0;

    // resolve(): fills in every frame's symbols, under the backtrace lock.
    LUMO_API void resolve();
};

namespace detail {
// The lazy value's function: resolves the captured frames on first use.
struct LazyResolve {
    Capture capture;
    Capture operator()() {
        capture.resolve();
        return static_cast<Capture&&>(capture);
    }
};
using LazyCapture = sync::LazyLock<Capture, LazyResolve>;
}  // namespace detail

// Backtrace: the current stack as captured. Capturing records three words per frame; names
// and lines are looked up once, by whichever of frames(), Display or Debug comes first (other
// threads wait for it). A panic during that lookup poisons the value.
class LUMO_OWNER Backtrace {
public:
    // capture(): the stack, when LUMO_LIB_BACKTRACE (or, when that is absent or not UTF-8,
    // LUMO_BACKTRACE) is set to anything but "0"; else a disabled value. The environment is
    // read once per process.
    [[nodiscard]] LUMO_API static Backtrace capture();
    // force_capture(): the stack, whatever the environment says.
    [[nodiscard]] LUMO_API static Backtrace force_capture();
    // disabled(): a value that holds no frames.
    static Backtrace disabled() { return Backtrace(BacktraceStatus::Disabled); }

    Backtrace(Backtrace&&) noexcept = default;
    Backtrace& operator=(Backtrace&&) noexcept = default;

    BacktraceStatus status() const { return status_; }

    // frames(): every captured frame (from the first, not from capture()'s caller), resolved;
    // empty unless captured. Panics when an earlier resolution panicked.
    core::slice::Slice<BacktraceFrame> frames(
        const core::panic::Location& loc = core::panic::Location::caller()) const LUMO_LIFETIMEBOUND {
        if (capture_.is_none()) return core::slice::Slice<BacktraceFrame>();
        return (*capture_)->force(loc).frames.as_slice();
    }

    // resolved(): the resolved capture; null unless captured. For the formatting code.
    const Capture* resolved(const core::panic::Location& loc) const LUMO_LIFETIMEBOUND {
        if (capture_.is_none()) return nullptr;
        return &(*capture_)->force(loc);
    }

private:
    explicit Backtrace(BacktraceStatus s) : status_(s) {}
    static Backtrace create(usize entry);

    BacktraceStatus status_;
    core::option::Option<::lumo::alloc::boxed::Box<detail::LazyCapture>> capture_;
};

}  // namespace lumo::std::backtrace

namespace lumo::inline LUMO_ABI::alloc::raw_vec {
// Their parts are all relocatable by bytes: growing a capture's frame array copies them.
template <>
struct TriviallyRelocatable<std::backtrace::BytesOrWide> : ::std::true_type {};
template <>
struct TriviallyRelocatable<std::backtrace::BacktraceSymbol> : ::std::true_type {};
template <>
struct TriviallyRelocatable<std::backtrace::BacktraceFrame> : ::std::true_type {};
}  // namespace lumo::alloc::raw_vec

namespace lumo::inline LUMO_ABI::core::fmt {
// "unsupported backtrace", "disabled backtrace", or the entries: Short style from capture()'s
// caller, Full style ({:#}) from the first frame, file names relative to the working directory.
template <>
struct Display<std::backtrace::Backtrace> {
    LUMO_API static Result fmt(const std::backtrace::Backtrace& b, Formatter& f);
};
// "<unsupported>", "<disabled>", or "Backtrace " and the list of symbols from capture()'s caller.
template <>
struct Debug<std::backtrace::Backtrace> {
    LUMO_API static Result fmt(const std::backtrace::Backtrace& b, Formatter& f);
};
// The list of the frame's symbols.
template <>
struct Debug<std::backtrace::BacktraceFrame> {
    LUMO_API static Result fmt(const std::backtrace::BacktraceFrame& b, Formatter& f);
};
// { fn: "name", file: "./src/x.cpp", line: 10 }: the name without hash, file and line when known.
template <>
struct Debug<std::backtrace::BacktraceSymbol> {
    LUMO_API static Result fmt(const std::backtrace::BacktraceSymbol& s, Formatter& f);
};
// The file name as a short backtrace prints it.
template <>
struct Debug<std::backtrace::BytesOrWide> {
    LUMO_API static Result fmt(const std::backtrace::BytesOrWide& b, Formatter& f);
};
template <>
struct Debug<std::backtrace::BacktraceStatus> {
    LUMO_API static Result fmt(const std::backtrace::BacktraceStatus& s, Formatter& f);
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
