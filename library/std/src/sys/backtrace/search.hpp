// Private to the library. The binary search every sorted table of the symbolizer uses.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace {

// partition_point(): the number of leading elements of p[0..n) for which `before` holds, the
// table being ordered so that it holds for a prefix only.
template <class T, class Pred>
usize partition_point(const T* p, usize n, Pred before) {
    usize lo = 0, hi = n;
    while (lo < hi) {
        usize mid = lo + (hi - lo) / 2;
        if (before(p[mid]))
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

}  // namespace lumo::std::sys::backtrace
