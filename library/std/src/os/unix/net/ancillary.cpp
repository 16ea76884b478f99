// Control messages: adding them to a buffer, walking them, sending and receiving them.
#include <lumo/std/io/error.hpp>
#include <lumo/std/os/unix/net/ancillary.hpp>

#include <sys/socket.h>
#include <sys/uio.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::os::unix::net {

using core::result::Err;
using core::result::Ok;

// Packs control messages into a caller's buffer, exchanges them over Unix sockets and walks what
// arrived. Adding appends a header and its data and moves the used length; sending hands over just
// that used part. Receiving offers the whole capacity, then replaces the used length and the
// truncated flag with the system's answer. Messages::next then steps through the used part one
// header at a time. The checks here tie the local size arithmetic to the system's macros.
static_assert(sizeof(cmsghdr) == ancillary::CMSG_HEADER && CMSG_SPACE(8) == ancillary::cmsg_space(8) &&
              CMSG_SPACE(12) == ancillary::cmsg_space(12));
static_assert(sizeof(SocketCred) == sizeof(ucred));

namespace {

struct Header {
    u64 len;
    i32 level;
    i32 type;
};
static_assert(sizeof(Header) == sizeof(cmsghdr));

// Copies the header out, so base + off needs no particular alignment.
Header header_at(const u8* base, usize off) {
    Header h;
    ::std::memcpy(&h, base + off, sizeof h);
    return h;
}

// The offset of the last header in the used part, walking from the start; the part holds at
// least one header.
usize last_header(const u8* base, usize used) {
    usize off = 0;
    for (;;) {
        Header h = header_at(base, off);
        // A zeroed header has length 0 and stops the walk here. This is how an add finds its own
        // slot: its new space is cleared first.
        if (h.len < ancillary::CMSG_HEADER) return off;
        usize next = off + ancillary::cmsg_align(h.len);
        // Stops if the offset wrapped, passed the end or left too little room for another header.
        // Testing next > used first keeps the subtraction from wrapping.
        if (next < off || next > used || used - next < ancillary::CMSG_HEADER) return off;
        off = next;
    }
}

// Appends one message, or returns false with the length and contents untouched when it doesn't
// fit. For two descriptors size is 8, so the header says 16 + 8 = 24 and the space is 24. A second
// such message moves the length from 24 to 48 and lands at offset 24.
bool add_to_ancillary_data(core::slice::SliceMut<u8> buffer, usize& length, bool& truncated, const void* source,
                           usize count, usize elem, i32 type) {
    // Cleared even when the add then fails.
    truncated = false;
    // Keeps size within 32 bits, so neither the product nor the space computed from it can
    // overflow.
    if (count > 0xFFFFFFFFull / elem) return false;
    usize size = count * elem;
    usize space = ancillary::cmsg_space(size);
    usize new_length;
    if (__builtin_add_overflow(length, space, &new_length) || new_length > buffer.len()) return false;
    u8* base = buffer.data();
    ::std::memset(base + length, 0, space);
    length = new_length;
    // Runs after the clearing and the new length, as it needs both to stop at the new header.
    usize off = last_header(base, length);
    Header h{ancillary::CMSG_HEADER + size, SOL_SOCKET, type};
    ::std::memcpy(base + off, &h, sizeof h);
    if (size != 0) ::std::memcpy(base + off + ancillary::CMSG_HEADER, source, size);
    return true;
}

}  // namespace

bool SocketAncillary::add_fds(core::slice::Slice<i32> fds) {
    return add_to_ancillary_data(buffer_, length_, truncated_, fds.data(), fds.len(), 4, SCM_RIGHTS);
}

bool SocketAncillary::add_creds(core::slice::Slice<SocketCred> creds) {
    // 12 is the size of one record, three 4-byte fields.
    return add_to_ancillary_data(buffer_, length_, truncated_, creds.data(), creds.len(), 12, SCM_CREDENTIALS);
}

namespace ancillary {

core::option::Option<core::result::Result<ControlMessage, AncillaryError>> Messages::next() {
    const usize used = used_.len();
    // If next_ lies beyond used, the subtraction may wrap to a large number; the last test catches
    // that case.
    if (done_ || used - next_ < CMSG_HEADER || next_ > used) {
        done_ = true;
        return core::option::None;
    }
    const usize off = next_;
    Header h = header_at(used_.data(), off);
    // A header that is too short or claims more than the used part ends the walk: its data
    // would lie outside what the kernel wrote.
    if (h.len < CMSG_HEADER || h.len > used - off) {
        done_ = true;
        return core::option::None;
    }
    usize next = off + cmsg_align(h.len);
    // Marks the end early, but the current message is still returned; the next call yields None.
    if (next <= off || next > used || used - next < CMSG_HEADER) done_ = true;
    next_ = next;
    // Excludes the header and any padding: a length of 20 gives 4 bytes of data, though the next
    // header is 24 bytes on. The slice points into the buffer and owns nothing.
    core::slice::Slice<u8> data(used_.data() + off + CMSG_HEADER, h.len - CMSG_HEADER);
    using R = core::result::Result<ControlMessage, AncillaryError>;
    if (h.level == SOL_SOCKET && h.type == SCM_RIGHTS) return core::option::Some(R(Ok(ControlMessage(ControlMessage::Kind::ScmRights, data))));
    if (h.level == SOL_SOCKET && h.type == SCM_CREDENTIALS)
        return core::option::Some(R(Ok(ControlMessage(ControlMessage::Kind::ScmCredentials, data))));
    // An unknown message is an error item, not the end: next_ has already moved on, so the caller
    // can continue.
    return core::option::Some(R(Err(UnrecognizedMessage{h.level, h.type})));
}

core::io::Result<usize> send_vectored_with_ancillary_to(const Socket& s, core::slice::Slice<core::io::IoSlice> bufs,
                                                        SocketAncillary& anc, const addr::SockaddrUnLen* dest) {
    msghdr msg;
    ::std::memset(&msg, 0, sizeof msg);
    if (dest != nullptr) {
        // The C field isn't const because receiving shares the structure; sendmsg only reads the
        // address.
        msg.msg_name = const_cast<addr::SockaddrUn*>(&dest->addr);
        msg.msg_namelen = dest->len;
    }
    // Relies on IoSlice having the layout of iovec.
    msg.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(bufs.data()));
    msg.msg_iovlen = bufs.len();
    // With nothing added, the pointer and length stay zero from the memset, and no control data is
    // sent.
    if (anc.len() != 0) {
        msg.msg_control = anc.buffer().data();
        msg.msg_controllen = anc.len();
    }
    anc.set_truncated(false);
    ssize_t r = ::sendmsg(s.as_raw_fd(), &msg, 0);
    if (r < 0) return Err(io::from_errno());
    return Ok(static_cast<usize>(r));
}

core::io::Result<RecvAncillary> recv_vectored_with_ancillary_from(const Socket& s,
                                                                  core::slice::Slice<core::io::IoSliceMut> bufs,
                                                                  SocketAncillary& anc) {
    addr::SockaddrUn from;
    ::std::memset(&from, 0, sizeof from);
    msghdr msg;
    ::std::memset(&msg, 0, sizeof msg);
    msg.msg_name = &from;
    msg.msg_namelen = sizeof from;
    msg.msg_iov = const_cast<iovec*>(reinterpret_cast<const iovec*>(bufs.data()));
    msg.msg_iovlen = bufs.len();
    if (anc.capacity() != 0) {
        msg.msg_control = anc.buffer().data();
        // The full capacity, not the used length: earlier messages in the buffer may be
        // overwritten.
        msg.msg_controllen = anc.capacity();
    }
    // The flag sets close-on-exec on received descriptors as they arrive, leaving no gap in which
    // another thread's fork and exec could pass them on.
    ssize_t r = ::recvmsg(s.as_raw_fd(), &msg, MSG_CMSG_CLOEXEC);
    if (r < 0) return Err(io::from_errno());
    // recvmsg has changed msg_controllen to the number of control bytes written, which bounds the
    // later walk.
    anc.set_len_unchecked(anc.capacity() != 0 ? msg.msg_controllen : 0);
    anc.set_truncated((msg.msg_flags & MSG_CTRUNC) != 0);
    // MSG_TRUNC concerns the data and MSG_CTRUNC above the control messages. The sender's address
    // is stored with its own success or error, so a bad one doesn't lose the byte count.
    return Ok(RecvAncillary{static_cast<usize>(r), (msg.msg_flags & MSG_TRUNC) != 0,
                            addr::SocketAddr::from_parts(from, msg.msg_namelen)});
}

}  // namespace ancillary

}  // namespace lumo::std::os::unix::net
