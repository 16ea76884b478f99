// ThreadId: a thread's number, never 0, unique for the life of the process.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::thread::id {

class ThreadId {
public:
    // new_(): the next id from the process-wide counter (the first is 1); the counter at its
    // maximum panics with "failed to generate unique thread ID: bitspace exhausted".
    LUMO_API static ThreadId new_();
    // from_u64_unchecked(): an id that new_() handed out before (kept in a slot as a number).
    static constexpr ThreadId from_u64_unchecked(u64 v) { return ThreadId(v); }

    constexpr u64 as_u64() const { return v_; }
    friend constexpr bool operator==(ThreadId, ThreadId) = default;

private:
    constexpr explicit ThreadId(u64 v) : v_(v) {}
    u64 v_;
};

}  // namespace lumo::std::thread::id

namespace lumo::inline LUMO_ABI::std::thread {
using id::ThreadId;
}  // namespace lumo::std::thread

namespace lumo::inline LUMO_ABI::core::fmt {
// ThreadId(7).
template <>
struct Debug<std::thread::id::ThreadId> {
    LUMO_API static Result fmt(const std::thread::id::ThreadId& id, Formatter& f);
};
}  // namespace lumo::core::fmt
