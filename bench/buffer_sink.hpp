// The sink a program writes to format into its own fixed buffer: the same work as {fmt}'s
// format_to into a char buffer, plus a bounds check, which {fmt}'s char* form does not make.
#pragma once

#include <lumo/core/fmt/fmt.hpp>

#include <cstddef>
#include <cstring>

namespace lumo_bench {

class BufferSink final : public lumo::core::fmt::Write {
public:
    // write_str(): appends s, or refuses (fmt::Error) when it does not fit.
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        if (s.len() > sizeof buf_ - len_) return lumo::core::result::Err(lumo::core::fmt::Error{});
        std::memcpy(buf_ + len_, s.data(), s.len());
        len_ += s.len();
        return lumo::core::result::Ok();
    }

    void clear() { len_ = 0; }
    const char* data() const { return buf_; }
    std::size_t len() const { return len_; }

private:
    std::size_t len_ = 0;
    char buf_[256];
};

}  // namespace lumo_bench
