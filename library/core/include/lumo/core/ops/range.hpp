// Range values: `start..end` (half-open) and `..` (everything).
#pragma once

#include <lumo/core/config.hpp>

namespace lumo::inline LUMO_ABI::core::ops {

// Range<T>: the values from `start` up to but not including `end`; empty when end <= start.
template <class T>
struct Range {
    T start;
    T end;

    // contains(): start <= v < end.
    constexpr bool contains(const T& v) const { return !(v < start) && v < end; }
    // is_empty(): no value lies in the range.
    constexpr bool is_empty() const { return !(start < end); }

    friend constexpr bool operator==(const Range& a, const Range& b) { return a.start == b.start && a.end == b.end; }
};

// RangeFull: the range without bounds.
struct RangeFull {
    friend constexpr bool operator==(RangeFull, RangeFull) { return true; }
};

}  // namespace lumo::core::ops

