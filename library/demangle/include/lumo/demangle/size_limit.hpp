// SizeLimitedFmtAdapter: a sink that passes text on to a formatter until a byte budget runs
// out, so that a hostile symbol (whose back-references can expand exponentially) cannot print
// without bound.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panic/location.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::demangle {

// MAX_SIZE: the most bytes that one demangled name passes on before "{size limit reached}".
inline constexpr usize MAX_SIZE = 1'000'000;

// SizeLimitExhausted: the mark of an adapter whose budget ran out. Debug "SizeLimitExhausted".
struct SizeLimitExhausted {
    constexpr bool operator==(const SizeLimitExhausted&) const { return true; }
};

// SizeLimitedFmtAdapter: every piece written is subtracted from the budget and passed on to the
// formatter's sink; a piece longer than what remains exhausts the adapter, and that write and
// every later one fail without passing anything on. Characters count their UTF-8 length.
class SizeLimitedFmtAdapter final : public core::fmt::Write {
public:
    SizeLimitedFmtAdapter(core::fmt::Formatter& inner LUMO_LIFETIMEBOUND, usize limit)
        : inner_(&inner), remaining_(limit), exhausted_(false) {}

    core::fmt::Result write_str(Str s) override {
        if (!take(s.len())) return core::result::Err(core::fmt::Error{});
        return inner_->write_str(s);
    }
    core::fmt::Result write_char(Char c) override {
        const u32 v = static_cast<u32>(c);
        if (!take(v < 0x80 ? 1 : v < 0x800 ? 2 : v < 0x10000 ? 3 : 4)) return core::result::Err(core::fmt::Error{});
        return inner_->write_char(c, core::panic::CallSite(LUMO_HERE));
    }

    // remaining(): the bytes still allowed, or SizeLimitExhausted once a piece did not fit.
    core::result::Result<usize, SizeLimitExhausted> remaining() const {
        if (exhausted_) return core::result::Err(SizeLimitExhausted{});
        return core::result::Ok(remaining_);
    }

private:
    bool take(usize n) {
        if (exhausted_ || n > remaining_) {
            exhausted_ = true;
            return false;
        }
        remaining_ -= n;
        return true;
    }

    core::fmt::Formatter* inner_;
    usize remaining_;
    bool exhausted_;
};

// fmt_size_limited(): runs `fmt` on `value` with a formatter over a SizeLimitedFmtAdapter of
// `limit` bytes around f, alternate when f is. When the budget ran out and the writing failed,
// "{size limit reached}" follows what was passed on and the result is success; a failure with
// budget left is returned. Panics with "`fmt::Error` from `SizeLimitedFmtAdapter` was
// discarded" when the budget ran out but `fmt` reported success (it swallowed the error).
LUMO_API core::fmt::Result fmt_size_limited(core::fmt::Formatter& f, usize limit, core::fmt::FmtFn fmt, const void* value);

}  // namespace lumo::demangle

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<demangle::SizeLimitExhausted> {
    static Result fmt(const demangle::SizeLimitExhausted&, Formatter& f) { return f.write_str(Str("SizeLimitExhausted")); }
};
}  // namespace lumo::core::fmt
