// Private to the library. The per-thread halves of stack overflow detection, for start-up and
// the thread start routine.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::pal::unix::stack_overflow {

// Handler: the usable part of this thread's alternate signal stack, or null when the thread has
// none of its own. Destroying it (at thread exit) unmaps that stack and removes the thread's
// record, whether or not it held a stack.
class Handler {
public:
    explicit Handler(void* data) : data_(data) {}
    Handler(Handler&& o) noexcept : data_(o.data_) { o.data_ = nullptr; o.live_ = false; }
    Handler(const Handler&) = delete;
    Handler& operator=(const Handler&) = delete;
    Handler& operator=(Handler&&) = delete;
    ~Handler();

    void* data() const { return data_; }
    // leak(): the main thread's: its stack and record stay until the process ends.
    void* leak() && {
        live_ = false;
        return data_;
    }

private:
    void* data_;
    bool live_ = true;
};

namespace imp {
// make_handler(): a null Handler while detection is off (no handler was installed at
// start-up) or when the thread already has an alternate stack enabled; otherwise maps one (with
// its guard page) and enables it. For a spawned thread (`main_thread` false) first records the
// guard range around the reported stack start. Panics with "failed to allocate an alternative
// stack: {error}", "failed to set up alternative stack guard page: {error}" or "there is no
// guard page".
Handler make_handler(bool main_thread);
}  // namespace imp

namespace thread_info {
// set_current_info(): records the calling thread's guard range [start, end), kernel id and name
// (replacing an earlier record of this thread).
void set_current_info(usize start, usize end);
}  // namespace thread_info

}  // namespace lumo::std::sys::pal::unix::stack_overflow
