// Stack frames as the platform unwinder walks them, and the walk itself.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/primitive.hpp>

#include <type_traits>

struct _Unwind_Context;

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// Frame: a live frame borrows the unwinder's context and is valid only inside the walk's
// callback; clone() keeps what outlives it (instruction address, canonical frame address,
// start of the enclosing function as the frame's unwind entry gives it, 0 when there is none).
class Frame {
public:
    static Frame live(_Unwind_Context* ctx) { return Frame(ctx); }
    static constexpr Frame cloned(usize ip, usize sp, usize symbol_address) { return Frame(ip, sp, symbol_address); }

    bool is_live() const { return live_; }
    // ip(): the instruction address: for every frame but the innermost, a return address.
    LUMO_API usize ip() const;
    // sp(): the canonical frame address.
    LUMO_API usize sp() const;
    LUMO_API usize symbol_address() const;
    // clone(): a frame that holds its three words; cloning a cloned frame copies it.
    LUMO_API Frame clone() const;

private:
    explicit Frame(_Unwind_Context* ctx) : live_(true), ctx_(ctx) {}
    constexpr Frame(usize ip, usize sp, usize sym) : live_(false), ip_(ip), sp_(sp), symbol_address_(sym) {}

    bool live_;
    // A live frame uses only ctx_; the two never meet, but a cloned frame is what captures
    // store, so it stays four words with the tag.
    union {
        _Unwind_Context* ctx_;
        usize ip_;
    };
    usize sp_ = 0, symbol_address_ = 0;
};

// FrameCallback: what the walk calls for each frame; false stops it.
struct FrameCallback {
    bool (*call)(void* cx, const Frame& frame);
    void* cx;
};

// trace(): calls `cb` for each frame of the current thread's stack, innermost (trace's caller's
// walk machinery) first, until it returns false or the stack ends. A panic in the callback
// cannot unwind through the unwinder: it ends the process with "cannot panic during the
// backtrace function". Needs no lock.
LUMO_API void trace(FrameCallback cb);

template <class F>
    requires(!::std::is_same_v<::std::remove_cvref_t<F>, FrameCallback>)
void trace(F&& f) {
    using Fn = ::std::remove_reference_t<F>;
    trace(FrameCallback{[](void* cx, const Frame& fr) -> bool { return (*static_cast<Fn*>(cx))(fr); },
                        const_cast<void*>(static_cast<const void*>(&f))});
}

}  // namespace lumo::std::sys::backtrace

namespace lumo::inline LUMO_ABI::core::fmt {
// Frame { ip: 0x.., symbol_address: 0x.. }
template <>
struct Debug<std::sys::backtrace::Frame> {
    LUMO_API static Result fmt(const std::sys::backtrace::Frame& fr, Formatter& f);
};
}  // namespace lumo::core::fmt
