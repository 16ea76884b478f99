// WaitTimeoutResult: whether a timed condition-variable wait ended by its timeout.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>

namespace lumo::inline LUMO_ABI::std::sync {

class WaitTimeoutResult {
public:
    constexpr explicit WaitTimeoutResult(bool timed_out) : timed_out_(timed_out) {}
    // timed_out(): true when the wait ended because the time ran out (the condition may still
    // have become true meanwhile).
    constexpr bool timed_out() const { return timed_out_; }

private:
    bool timed_out_;
};

}  // namespace lumo::std::sync

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<std::sync::WaitTimeoutResult> {
    static Result fmt(const std::sync::WaitTimeoutResult& r, Formatter& f) {
        return f.debug_tuple(Str("WaitTimeoutResult")).field(r.timed_out()).finish();
    }
};
}  // namespace lumo::core::fmt
