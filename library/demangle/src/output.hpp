// Output: where the demangling printers write. Pieces go into a stack buffer that is passed on
// to the formatter in chunks, so that a name costs a few sink calls instead of one (through
// two operation tables) per piece. A byte budget, when given, is applied to every piece exactly
// as SizeLimitedFmtAdapter applies it: the text passed on is the same.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::demangle::detail {

class Output {
public:
    static constexpr usize BUFFER = 512;
    static constexpr usize UNLIMITED = static_cast<usize>(-1);

    Output(core::fmt::Formatter& f, usize limit)
        : f_(&f), remaining_(limit), len_(0), alternate_(f.alternate()), exhausted_(false) {}

    bool alternate() const { return alternate_; }
    // exhausted(): a piece did not fit the budget; every later write fails too.
    bool exhausted() const { return exhausted_; }

    // write(): false when the piece does not fit the budget or the formatter refused.
    [[nodiscard]] bool write(Str s) {
        const usize n = s.len();
        if (exhausted_ || n > remaining_) {
            exhausted_ = true;
            return false;
        }
        remaining_ -= n;
        if (n > BUFFER - len_) return write_slow(s);
        const char* p = s.data();
        if (n >= 8) {
            __builtin_memcpy(buf_ + len_, p, n);
        } else {
            for (usize i = 0; i < n; ++i) buf_[len_ + i] = p[i];
        }
        len_ += n;
        return true;
    }

    // flush(): passes the buffered text on; false when the formatter refused.
    [[nodiscard]] bool flush() {
        if (len_ == 0) return true;
        const usize n = len_;
        len_ = 0;
        return f_->write_str(Str(buf_, n)).is_ok();
    }

private:
    [[nodiscard]] bool write_slow(Str s) {
        if (!flush()) return false;
        if (s.len() >= BUFFER) return f_->write_str(s).is_ok();
        __builtin_memcpy(buf_, s.data(), s.len());
        len_ = s.len();
        return true;
    }

    core::fmt::Formatter* f_;
    usize remaining_;
    usize len_;
    bool alternate_;
    bool exhausted_;
    char buf_[BUFFER];
};

// find_byte(): the index of the first byte b in s at or after `from`; s.len() when none.
// Eight bytes at a time.
inline usize find_byte(Str s, usize from, u8 b) {
    const char* p = s.data();
    const usize n = s.len();
    const u64 ones = 0x0101010101010101ull;
    const u64 pattern = ones * b;
    usize i = from;
    for (; i + 8 <= n; i += 8) {
        u64 w;
        __builtin_memcpy(&w, p + i, 8);
        const u64 x = w ^ pattern;
        // The lowest marked byte is the first zero byte of x (little-endian).
        const u64 zero = (x - ones) & ~x & (ones << 7);
        if (zero != 0) return i + static_cast<usize>(__builtin_ctzll(zero) >> 3);
    }
    for (; i < n; ++i)
        if (static_cast<u8>(p[i]) == b) return i;
    return n;
}

// find_dollar_or_dot(): the index of the first '$' or '.' in s at or after `from`; s.len()
// when none. Eight bytes at a time.
inline usize find_dollar_or_dot(Str s, usize from) {
    const char* p = s.data();
    const usize n = s.len();
    const u64 ones = 0x0101010101010101ull;
    usize i = from;
    for (; i + 8 <= n; i += 8) {
        u64 w;
        __builtin_memcpy(&w, p + i, 8);
        const u64 a = w ^ (ones * '$');
        const u64 b = w ^ (ones * '.');
        const u64 zero = ((a - ones) & ~a) | ((b - ones) & ~b);
        if ((zero & (ones << 7)) != 0) break;
    }
    for (; i < n; ++i)
        if (p[i] == '$' || p[i] == '.') return i;
    return n;
}

// is_ascii(): no byte of s is 0x80 or above.
inline bool is_ascii(Str s) {
    const char* p = s.data();
    const usize n = s.len();
    u64 acc = 0;
    usize i = 0;
    for (; i + 8 <= n; i += 8) {
        u64 w;
        __builtin_memcpy(&w, p + i, 8);
        acc |= w;
    }
    for (; i < n; ++i) acc |= static_cast<u8>(p[i]);
    return (acc & 0x8080808080808080ull) == 0;
}

}  // namespace lumo::demangle::detail

namespace lumo::inline LUMO_ABI::demangle::legacy {
class Demangle;
namespace detail {
// print(): the legacy display into an Output; false when a write failed.
[[nodiscard]] bool print(const Demangle& d, demangle::detail::Output& out);
}  // namespace detail
}  // namespace lumo::demangle::legacy

namespace lumo::inline LUMO_ABI::demangle::v0 {
class Demangle;
namespace detail {
// print(): the v0 printer into an Output; false when a write failed. `error` is 0 when the
// path parsed, 1 for invalid syntax, 2 for the recursion limit.
[[nodiscard]] bool print(const Demangle& d, demangle::detail::Output& out, u8& error);
}  // namespace detail
}  // namespace lumo::demangle::v0
