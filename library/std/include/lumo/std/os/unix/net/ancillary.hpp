// Ancillary data of Unix domain sockets: descriptors (SCM_RIGHTS) and process credentials
// (SCM_CREDENTIALS) passed beside the bytes with sendmsg() and recvmsg(). A SocketAncillary
// lends out a caller's buffer and fills it with control messages in the kernel's cmsghdr form.
//
//   u8 space[64];
//   SocketAncillary anc(SliceMut<u8>(space, sizeof space));
//   anc.add_fds(Slice<i32>(&fd, 1));
//   LUMO_TRY(stream.send_vectored_with_ancillary(bufs, anc));
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/builders.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/io/io_slice.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/core/slice/slice.hpp>
#include <lumo/std/os/unix/net/addr.hpp>
#include <lumo/std/sys/net/socket.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::os::unix::net {

// PeerCred: a process's credentials as the kernel reports them (pid always present here).
struct PeerCred {
    core::option::Option<i32> pid;
    u32 uid;
    u32 gid;
    friend bool operator==(const PeerCred&, const PeerCred&) = default;
};

// SocketCred: credentials to send, in the kernel's ucred form (12 bytes: pid, uid, gid). The
// kernel checks them: a process may send only its own unless privileged.
struct SocketCred {
    i32 pid;
    u32 uid;
    u32 gid;
};
static_assert(sizeof(SocketCred) == 12);

namespace ancillary {

// The kernel's control message header: length (header and data), level, type; 16 bytes, and
// every message starts 8-aligned.
inline constexpr usize CMSG_HEADER = 16;
constexpr usize cmsg_align(usize n) { return (n + 7) & ~usize{7}; }
// cmsg_space(): the room a message with n data bytes takes.
constexpr usize cmsg_space(usize n) { return CMSG_HEADER + cmsg_align(n); }

// ScmRights: the descriptors of one SCM_RIGHTS message (4 bytes each; a shorter tail is
// ignored). The descriptors are the receiver's to close.
class ScmRights {
public:
    explicit ScmRights(core::slice::Slice<u8> data) : data_(data) {}
    core::option::Option<i32> next() {
        if (data_.len() - pos_ < 4) return core::option::None;
        i32 fd;
        ::std::memcpy(&fd, data_.data() + pos_, 4);
        pos_ += 4;
        return fd;
    }

private:
    core::slice::Slice<u8> data_;
    usize pos_ = 0;
};

// ScmCredentials: the credentials of one SCM_CREDENTIALS message (12 bytes each).
class ScmCredentials {
public:
    explicit ScmCredentials(core::slice::Slice<u8> data) : data_(data) {}
    core::option::Option<PeerCred> next() {
        if (data_.len() - pos_ < 12) return core::option::None;
        SocketCred c;
        ::std::memcpy(&c, data_.data() + pos_, 12);
        pos_ += 12;
        return PeerCred{c.pid, c.uid, c.gid};
    }

private:
    core::slice::Slice<u8> data_;
    usize pos_ = 0;
};

// ControlMessage: one received message, borrowing its data from the ancillary buffer.
class ControlMessage {
public:
    enum class Kind : u8 { ScmRights, ScmCredentials };
    ControlMessage(Kind kind, core::slice::Slice<u8> data) : kind_(kind), data_(data) {}
    Kind kind() const { return kind_; }
    bool is_scm_rights() const { return kind_ == Kind::ScmRights; }
    bool is_scm_credentials() const { return kind_ == Kind::ScmCredentials; }
    ScmRights scm_rights() const { return ScmRights(kind_ == Kind::ScmRights ? data_ : core::slice::Slice<u8>()); }
    ScmCredentials scm_credentials() const {
        return ScmCredentials(kind_ == Kind::ScmCredentials ? data_ : core::slice::Slice<u8>());
    }
    core::slice::Slice<u8> data() const { return data_; }

private:
    Kind kind_;
    core::slice::Slice<u8> data_;
};

// AncillaryError: a message of a level and type this library does not read.
struct UnrecognizedMessage {
    i32 level;
    i32 type;
    friend bool operator==(const UnrecognizedMessage&, const UnrecognizedMessage&) = default;
};
using AncillaryError = UnrecognizedMessage;

// Messages: the control messages in the used part of an ancillary buffer, in order. The walk
// ends at a header shorter than 16 bytes, at a message that does not fit in the used part,
// or where a next header would not fit.
class Messages {
public:
    explicit Messages(core::slice::Slice<u8> used) : used_(used) {}
    LUMO_API core::option::Option<core::result::Result<ControlMessage, AncillaryError>> next();

private:
    core::slice::Slice<u8> used_;
    usize next_ = 0;
    bool done_ = false;
};

}  // namespace ancillary

// SocketAncillary: a borrowed buffer of control messages, how much of it is used, and whether
// the last receive cut them (MSG_CTRUNC).
class LUMO_VIEW SocketAncillary {
public:
    explicit SocketAncillary(core::slice::SliceMut<u8> buffer LUMO_LIFETIMEBOUND) : buffer_(buffer) {}

    usize capacity() const { return buffer_.len(); }
    usize len() const { return length_; }
    bool is_empty() const { return length_ == 0; }
    bool truncated() const { return truncated_; }
    // messages(): the received (or added) messages.
    ancillary::Messages messages() const { return ancillary::Messages(core::slice::Slice<u8>(buffer_.data(), length_)); }
    // add_fds(): an SCM_RIGHTS message with the descriptors; add_creds(): an SCM_CREDENTIALS
    // message. True when it was added; false, with nothing changed but the truncated flag
    // cleared, when it does not fit the buffer (or its size does not fit 32 bits).
    LUMO_API bool add_fds(core::slice::Slice<i32> fds);
    LUMO_API bool add_creds(core::slice::Slice<SocketCred> creds);
    // clear(): no messages, not truncated.
    void clear() {
        length_ = 0;
        truncated_ = false;
    }

    // For the send and receive calls.
    core::slice::SliceMut<u8> buffer() const { return buffer_; }
    void set_len_unchecked(usize n) { length_ = n; }
    void set_truncated(bool t) { truncated_ = t; }

private:
    core::slice::SliceMut<u8> buffer_;
    usize length_ = 0;
    bool truncated_ = false;
};

namespace ancillary {

using sys::net::connection::socket::unix::Socket;

// send_vectored_with_ancillary_to(): `sendmsg` with flags 0 of the buffers, the used part of
// the ancillary buffer as control data (none when empty), and the destination when given;
// clears the truncated flag.
LUMO_API core::io::Result<usize> send_vectored_with_ancillary_to(const Socket& s,
                                                                 core::slice::Slice<core::io::IoSlice> bufs,
                                                                 SocketAncillary& anc, const addr::SockaddrUnLen* dest);
// RecvAncillary: what one receive gave: the count, MSG_TRUNC, and the sender's address (or
// the error of converting it).
struct RecvAncillary {
    usize n;
    bool truncated;
    core::io::Result<addr::SocketAddr> addr;
};
// recv_vectored_with_ancillary_from(): `recvmsg` with MSG_CMSG_CLOEXEC (received descriptors
// are close-on-exec) into the buffers, the whole ancillary buffer as control space and 110
// bytes of address; sets the ancillary length and MSG_CTRUNC flag.
LUMO_API core::io::Result<RecvAncillary> recv_vectored_with_ancillary_from(const Socket& s,
                                                                           core::slice::Slice<core::io::IoSliceMut> bufs,
                                                                           SocketAncillary& anc);

}  // namespace ancillary

}  // namespace lumo::std::os::unix::net

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Debug<::lumo::std::os::unix::net::PeerCred> {
    static Result fmt(const ::lumo::std::os::unix::net::PeerCred& c, Formatter& f) {
        return f.debug_struct(Str("PeerCred")).field(Str("pid"), c.pid).field(Str("uid"), c.uid).field(Str("gid"), c.gid).finish();
    }
};
template <>
struct Debug<::lumo::std::os::unix::net::ancillary::UnrecognizedMessage> {
    static Result fmt(const ::lumo::std::os::unix::net::ancillary::UnrecognizedMessage& e, Formatter& f) {
        return f.debug_struct(Str("UnrecognizedMessage")).field(Str("level"), e.level).field(Str("type"), e.type).finish();
    }
};
}  // namespace lumo::core::fmt

#pragma pop_macro("None")
