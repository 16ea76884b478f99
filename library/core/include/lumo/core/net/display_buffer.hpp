// DisplayBuffer<N>: a text sink of fixed capacity on the stack, so that an address can be
// rendered whole and then padded as one unit. A write that does not fit fails and leaves the
// buffer as it was.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::core::net {

template <usize N>
class DisplayBuffer final : public fmt::Write {
public:
    constexpr DisplayBuffer() = default;
    DisplayBuffer(const DisplayBuffer&) = delete;
    DisplayBuffer& operator=(const DisplayBuffer&) = delete;

    fmt::Result write_str(Str s) override {
        if (s.len() > N - len_) return result::Err(fmt::Error{});
        for (usize i = 0; i < s.len(); ++i) buf_[len_ + i] = static_cast<char>(s.as_ptr()[i]);
        len_ += s.len();
        return result::Ok();
    }
    // as_str(): the text written so far (only whole UTF-8 texts are ever written).
    constexpr Str as_str() const LUMO_LIFETIMEBOUND { return Str(buf_, len_); }
    constexpr usize len() const { return len_; }
    static constexpr usize capacity() { return N; }

private:
    char buf_[N] = {};
    usize len_ = 0;
};

}  // namespace lumo::core::net
