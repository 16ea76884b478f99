// fmt::Write: the text sink that formatting writes into.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/fwd.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/str/str.hpp>

#include <type_traits>

namespace lumo::inline LUMO_ABI::core::fmt {

// Formatting results travel in a register.
static_assert(::std::is_trivially_copyable_v<Result> && sizeof(Result) <= 2);

class LUMO_API Write {
public:
    // write_str(): appends UTF-8 text; fmt::Error when the sink refuses.
    virtual Result write_str(Str s) = 0;
    // write_char(): appends one character; by default its UTF-8 encoding through write_str.
    virtual Result write_char(Char c);
    // write_fmt(): appends rendered arguments; by default core::fmt::write on this sink.
    virtual Result write_fmt(Arguments args);

protected:
    ~Write() = default;
};

// encode_utf8(): writes c's UTF-8 form into buf (at least 4 bytes) and returns its length.
constexpr usize encode_utf8(Char c, char* buf) {
    u32 v = static_cast<u32>(c);
    if (v < 0x80) {
        buf[0] = static_cast<char>(v);
        return 1;
    }
    if (v < 0x800) {
        buf[0] = static_cast<char>(0xC0 | (v >> 6));
        buf[1] = static_cast<char>(0x80 | (v & 0x3F));
        return 2;
    }
    if (v < 0x10000) {
        buf[0] = static_cast<char>(0xE0 | (v >> 12));
        buf[1] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
        buf[2] = static_cast<char>(0x80 | (v & 0x3F));
        return 3;
    }
    buf[0] = static_cast<char>(0xF0 | (v >> 18));
    buf[1] = static_cast<char>(0x80 | ((v >> 12) & 0x3F));
    buf[2] = static_cast<char>(0x80 | ((v >> 6) & 0x3F));
    buf[3] = static_cast<char>(0x80 | (v & 0x3F));
    return 4;
}

}  // namespace lumo::core::fmt

