// SeekFrom: where a seek counts from: the start (an unsigned offset), the end or the current
// position (signed offsets).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::io {

class SeekFrom {
public:
    enum class Kind : u8 { Start, End, Current };
    static constexpr SeekFrom start(u64 n) { return SeekFrom(Kind::Start, static_cast<i64>(n)); }
    static constexpr SeekFrom end(i64 n) { return SeekFrom(Kind::End, n); }
    static constexpr SeekFrom current(i64 n) { return SeekFrom(Kind::Current, n); }
    constexpr Kind kind() const { return kind_; }
    // offset(): the offset as the kernel takes it (a Start offset above 2^63 - 1 wraps, and the
    // kernel refuses it).
    constexpr i64 offset() const { return offset_; }

private:
    constexpr SeekFrom(Kind k, i64 n) : offset_(n), kind_(k) {}
    i64 offset_;
    Kind kind_;
};

}  // namespace lumo::std::io
