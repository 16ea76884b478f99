// The failures of channel operations. The receive errors are plain values; the send errors give
// the unsent message back.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/capability.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sync::mpsc {

// RecvError: recv() found the channel empty and every sender gone.
struct RecvError {
    friend constexpr bool operator==(RecvError, RecvError) = default;
};

// TryRecvError: nothing to take now (Empty), or never again (Disconnected).
enum class TryRecvError : u8 { Empty = 0, Disconnected = 1 };

// RecvTimeoutError: the deadline passed (Timeout), or every sender is gone (Disconnected).
enum class RecvTimeoutError : u8 { Timeout = 0, Disconnected = 1 };

// SendError: every receiver is gone; the message comes back in `value`.
template <class T>
struct SendError {
    T value;
    T into_inner() && { return static_cast<T&&>(value); }
};

// TrySendError: a bounded channel is full, or every receiver is gone; the message comes back.
template <class T>
struct TrySendError {
    enum class Kind : u8 { Full = 0, Disconnected = 1 };
    Kind kind;
    T value;
    bool is_full() const { return kind == Kind::Full; }
    bool is_disconnected() const { return kind == Kind::Disconnected; }
    T into_inner() && { return static_cast<T&&>(value); }
};

// SendTimeoutError: the deadline passed, or every receiver is gone; the message comes back.
template <class T>
struct SendTimeoutError {
    enum class Kind : u8 { Timeout = 0, Disconnected = 1 };
    Kind kind;
    T value;
    bool is_timeout() const { return kind == Kind::Timeout; }
    bool is_disconnected() const { return kind == Kind::Disconnected; }
    T into_inner() && { return static_cast<T&&>(value); }
};

}  // namespace lumo::std::sync::mpsc

namespace lumo::inline LUMO_ABI::core::fmt {

// The texts are padded (f.pad), so width and alignment apply.
// "receiving on a closed channel"; Debug "RecvError".
template <>
struct Display<std::sync::mpsc::RecvError> {
    LUMO_API static Result fmt(const std::sync::mpsc::RecvError&, Formatter& f);
};
template <>
struct Debug<std::sync::mpsc::RecvError> {
    LUMO_API static Result fmt(const std::sync::mpsc::RecvError&, Formatter& f);
};
// "receiving on an empty channel" / "receiving on a closed channel"; Debug "Empty" /
// "Disconnected".
template <>
struct Display<std::sync::mpsc::TryRecvError> {
    LUMO_API static Result fmt(const std::sync::mpsc::TryRecvError&, Formatter& f);
};
template <>
struct Debug<std::sync::mpsc::TryRecvError> {
    LUMO_API static Result fmt(const std::sync::mpsc::TryRecvError&, Formatter& f);
};
// "timed out waiting on channel" / "channel is empty and sending half is closed"; Debug
// "Timeout" / "Disconnected".
template <>
struct Display<std::sync::mpsc::RecvTimeoutError> {
    LUMO_API static Result fmt(const std::sync::mpsc::RecvTimeoutError&, Formatter& f);
};
template <>
struct Debug<std::sync::mpsc::RecvTimeoutError> {
    LUMO_API static Result fmt(const std::sync::mpsc::RecvTimeoutError&, Formatter& f);
};

// "sending on a closed channel"; Debug "SendError { .. }" (the message is not shown).
template <class T>
struct Display<std::sync::mpsc::SendError<T>> {
    static Result fmt(const std::sync::mpsc::SendError<T>&, Formatter& f) { return f.pad(Str("sending on a closed channel")); }
};
template <class T>
struct Debug<std::sync::mpsc::SendError<T>> {
    static Result fmt(const std::sync::mpsc::SendError<T>&, Formatter& f) { return f.write_str(Str("SendError { .. }")); }
};
// "sending on a full channel" / "sending on a closed channel"; Debug "Full(..)" /
// "Disconnected(..)".
template <class T>
struct Display<std::sync::mpsc::TrySendError<T>> {
    static Result fmt(const std::sync::mpsc::TrySendError<T>& e, Formatter& f) {
        return f.pad(e.is_full() ? Str("sending on a full channel") : Str("sending on a closed channel"));
    }
};
template <class T>
struct Debug<std::sync::mpsc::TrySendError<T>> {
    static Result fmt(const std::sync::mpsc::TrySendError<T>& e, Formatter& f) {
        return f.write_str(e.is_full() ? Str("Full(..)") : Str("Disconnected(..)"));
    }
};
// "timed out waiting on send operation" / "sending on a closed channel"; Debug "Timeout(..)" /
// "Disconnected(..)".
template <class T>
struct Display<std::sync::mpsc::SendTimeoutError<T>> {
    static Result fmt(const std::sync::mpsc::SendTimeoutError<T>& e, Formatter& f) {
        return f.pad(e.is_timeout() ? Str("timed out waiting on send operation") : Str("sending on a closed channel"));
    }
};
template <class T>
struct Debug<std::sync::mpsc::SendTimeoutError<T>> {
    static Result fmt(const std::sync::mpsc::SendTimeoutError<T>& e, Formatter& f) {
        return f.write_str(e.is_timeout() ? Str("Timeout(..)") : Str("Disconnected(..)"));
    }
};

}  // namespace lumo::core::fmt
