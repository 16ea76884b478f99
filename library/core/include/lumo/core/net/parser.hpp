// AddrParseError: the failure of the strict address parsers. It names only what was being
// parsed: every failure of a parse of that type has the same message.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::core::net {

// AddrKind: what a failed parse was reading; the values are those of the error's one byte.
enum class AddrKind : u8 {
    Ip = 0,
    Ipv4 = 1,
    Ipv6 = 2,
    Socket = 3,
    SocketV4 = 4,
    SocketV6 = 5,
};

class AddrParseError {
public:
    constexpr explicit AddrParseError(AddrKind kind) : kind_(kind) {}
    constexpr AddrKind kind() const { return kind_; }
    // description(): "invalid IP address syntax" and the like, the text Display pads.
    LUMO_API Str description() const;
    constexpr bool operator==(const AddrParseError&) const = default;

private:
    AddrKind kind_;
};
static_assert(sizeof(AddrParseError) == 1);

}  // namespace lumo::core::net

namespace lumo::inline LUMO_ABI::core::fmt {

// Display pads the message (fill, alignment, width and precision apply); Debug is
// `AddrParseError(Ipv4)`.
template <>
struct Display<core::net::AddrParseError> {
    LUMO_API static Result fmt(const core::net::AddrParseError& e, Formatter& f);
};
template <>
struct Debug<core::net::AddrKind> {
    LUMO_API static Result fmt(core::net::AddrKind k, Formatter& f);
};
template <>
struct Debug<core::net::AddrParseError> {
    LUMO_API static Result fmt(const core::net::AddrParseError& e, Formatter& f);
};

}  // namespace lumo::core::fmt
