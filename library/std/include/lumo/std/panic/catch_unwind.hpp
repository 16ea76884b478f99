// catch_unwind(): runs a callable and stops a panic that unwinds out of it.
//
//   auto r = lumo::std::panic::catch_unwind([&] { return parse(input); });
//   if (r.is_err()) { ... the payload: std::move(r).err() ... }
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/boxed/boxed.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/panic_unwind/panic_unwind.hpp>
#include <lumo/std/panicking/panicking.hpp>

#include <new>
#include <type_traits>

namespace lumo::inline LUMO_ABI::std::panic {

namespace detail {

// What __lumo_try passes between the call and the catch. F is the callable as catch_unwind
// received it (a reference type for an lvalue), so the call keeps its value category.
template <class F, class R>
struct CatchFrame {
    ::std::remove_reference_t<F>* f;
    panic_unwind::RawPayload payload;  // written by the catch path only
    union {
        R value;
    };
    CatchFrame(::std::remove_reference_t<F>* fn) : f(fn) {}
    ~CatchFrame() {}
};
template <class F>
struct CatchFrame<F, void> {
    ::std::remove_reference_t<F>* f;
    panic_unwind::RawPayload payload;
    CatchFrame(::std::remove_reference_t<F>* fn) : f(fn) {}
};

template <class F, class R>
void do_call(u8* data) {
    auto* frame = reinterpret_cast<CatchFrame<F, R>*>(data);
    if constexpr (::std::is_void_v<R>) {
        static_cast<F&&>(*frame->f)();
    } else {
        ::new (static_cast<void*>(&frame->value)) R(static_cast<F&&>(*frame->f)());
    }
}

template <class F, class R>
void do_catch(u8* data, u8* exception) {
    auto* frame = reinterpret_cast<CatchFrame<F, R>*>(data);
    auto [payload, vtable] = std::panicking::catch_unwind::cleanup(exception).into_raw_parts();
    frame->payload = panic_unwind::RawPayload{payload, vtable};
}

}  // namespace detail

// catch_unwind(): f's result, or the payload of a panic that unwound out of f. Destructors of
// f's frames have run by then. An exception that is not a panic of this library (a C++
// throw) ends the process with "Lumo cannot catch foreign exceptions".
template <class F, class R = ::std::invoke_result_t<F&&>>
[[nodiscard]] core::result::Result<R, ::lumo::alloc::boxed::BoxAny> catch_unwind(F&& f) {
    static_assert(!::std::is_reference_v<R>, "catch_unwind returns values: return a pointer or a copy");
    detail::CatchFrame<F, R> frame(&f);
    const int caught = __lumoc::__lumo_try(&detail::do_call<F, R>, reinterpret_cast<u8*>(&frame),
                                           &detail::do_catch<F, R>);
    if (caught != 0) [[unlikely]]
        return core::result::Err(::lumo::alloc::boxed::BoxAny::from_raw_parts(frame.payload.data, frame.payload.vtable));
    if constexpr (::std::is_void_v<R>) {
        return core::result::Ok();
    } else {
        struct Destroy {
            R* v;
            ~Destroy() { v->~R(); }
        } destroy{&frame.value};
        return core::result::Ok(static_cast<R&&>(frame.value));
    }
}

}  // namespace lumo::std::panic
