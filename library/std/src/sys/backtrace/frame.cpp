#include <lumo/std/sys/backtrace/frame.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>

#include <unwind.h>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

usize Frame::ip() const { return live_ ? static_cast<usize>(_Unwind_GetIP(ctx_)) : ip_; }

usize Frame::sp() const { return live_ ? static_cast<usize>(_Unwind_GetCFA(ctx_)) : sp_; }

// The start of the function whose unwind entry the unwinder chose for this frame. It found that
// entry with the return address minus one, so a call that ends its function (to a function that
// never returns) still names its caller, where looking the return address up again would name
// the next function; and it costs no second search.
usize Frame::symbol_address() const {
    if (!live_) return symbol_address_;
    return static_cast<usize>(_Unwind_GetRegionStart(ctx_));
}

Frame Frame::clone() const {
    if (!live_) return *this;
    usize ip = static_cast<usize>(_Unwind_GetIP(ctx_));
    return Frame(ip, static_cast<usize>(_Unwind_GetCFA(ctx_)), static_cast<usize>(_Unwind_GetRegionStart(ctx_)));
}

namespace {

// Armed while the program's callback runs: a panic passing it ends the process here, before it
// could unwind into the unwinder's own frames.
struct NoUnwind {
    bool armed = true;
    ~NoUnwind() {
        if (armed) core::panicking::panic_nounwind(Str("cannot panic during the backtrace function"));
    }
};

_Unwind_Reason_Code trace_fn(_Unwind_Context* ctx, void* arg) {
    FrameCallback* cb = static_cast<FrameCallback*>(arg);
    NoUnwind guard;
    bool more = cb->call(cb->cx, Frame::live(ctx));
    guard.armed = false;
    // 9 is the failure code of the unwinder ABI; any code but 0 ends the walk.
    return more ? _URC_NO_REASON : static_cast<_Unwind_Reason_Code>(9);
}

}  // namespace

void trace(FrameCallback cb) { _Unwind_Backtrace(&trace_fn, &cb); }

}  // namespace lumo::std::sys::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {
Result Debug<std::sys::backtrace::Frame>::fmt(const std::sys::backtrace::Frame& fr, Formatter& f) {
    const void* ip = reinterpret_cast<const void*>(fr.ip());
    const void* sym = reinterpret_cast<const void*>(fr.symbol_address());
    return f.debug_struct(Str("Frame"))
        .field_with(Str("ip"), [ip](Formatter& g) { return Pointer<const void*>::fmt(ip, g); })
        .field_with(Str("symbol_address"), [sym](Formatter& g) { return Pointer<const void*>::fmt(sym, g); })
        .finish();
}
}  // namespace lumo::core::fmt
