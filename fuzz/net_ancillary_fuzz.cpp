// Control-message buffers on arbitrary bytes. Walking any buffer yields only messages whose
// header and data lie inside its used part, in increasing order, and ends (ASan sees every
// read, the buffer being exactly the input's size). Adding descriptors and credentials to a
// buffer of any capacity succeeds exactly when the message fits, and the walk gives back what
// was added, in order.
#include <lumo/std/os/unix/net/ancillary.hpp>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace unet = lumo::std::os::unix::net;
namespace anc = unet::ancillary;
using lumo::i32;
using lumo::u8;
using lumo::usize;

namespace {

[[noreturn]] void fail(const char* what) {
    std::fprintf(stderr, "%s\n", what);
    std::abort();
}

void walk_raw(const uint8_t* data, size_t size) {
    std::unique_ptr<u8[]> buf(new u8[size == 0 ? 1 : size]);
    if (size != 0) std::memcpy(buf.get(), data, size);
    unet::SocketAncillary a(lumo::core::slice::SliceMut<u8>(buf.get(), size));
    // The length is set by hand so that the whole input counts as used. This needs the memcpy
    // above to have filled each of the size bytes first.
    a.set_len_unchecked(size);
    const u8* last = nullptr;
    auto m = a.messages();
    for (usize steps = 0;; ++steps) {
        // Each message takes at least one header, so size / CMSG_HEADER bounds their number. Were
        // the header 16 bytes, a 40-byte buffer would fail at steps == 4. A walk that stops
        // advancing is caught here instead of hanging.
        if (steps > size / anc::CMSG_HEADER + 1) fail("the walk did not end");
        auto next = m.next();
        if (!next.is_some()) break;
        // A malformed entry is an accepted result and does not end the walk; the step limit covers
        // a walk that repeats the error.
        if (next.unwrap_unchecked().is_err()) continue;
        anc::ControlMessage msg = next.unwrap_unchecked().value_unchecked();
        const u8* d = msg.data().data();
        // A header comes before any data, hence the lower bound. Data may end exactly at the end
        // of the buffer.
        if (d < buf.get() + anc::CMSG_HEADER || d + msg.data().len() > buf.get() + size) fail("data outside the buffer");
        if (last != nullptr && d <= last) fail("messages out of order");
        last = d;
        // Every element is read (ASan checks the bounds).
        auto rights = msg.scm_rights();
        // Both decoders run on each message whatever its kind, so the one that does not match is
        // exercised too.
        while (rights.next().is_some()) {
        }
        auto creds = msg.scm_credentials();
        while (creds.next().is_some()) {
        }
    }
}

// One message the buffer accepted, kept as the expected result. Only the vector that rights
// selects is filled.
struct Added {
    bool rights;
    std::vector<i32> fds;
    std::vector<unet::SocketCred> creds;
};

// The first byte is the capacity, 0 to 255, and each later byte is one message: bit 7 clear means
// descriptors, and the low three bits are the count. So 0x02 adds descriptors 2 and 1002, and 0x83
// adds three credentials.
void add_and_read_back(const uint8_t* data, size_t size) {
    if (size == 0) return;
    usize capacity = data[0];
    std::unique_ptr<u8[]> buf(new u8[capacity == 0 ? 1 : capacity]);
    unet::SocketAncillary a(lumo::core::slice::SliceMut<u8>(buf.get(), capacity));
    std::vector<Added> model;
    usize used = 0;
    for (size_t i = 1; i < size; ++i) {
        bool rights = (data[i] & 0x80) == 0;
        usize n = data[i] & 7;
        Added add{rights, {}, {}};
        for (usize k = 0; k < n; ++k) {
            if (rights) add.fds.push_back(static_cast<i32>(k * 1000 + data[i]));
            else add.creds.push_back(unet::SocketCred{static_cast<i32>(k), static_cast<lumo::u32>(data[i]), static_cast<lumo::u32>(k + 7)});
        }
        // A descriptor takes 4 bytes and a credential 12. A refused message leaves used alone and
        // the loop goes on, since a smaller one may still fit.
        usize space = anc::cmsg_space(n * (rights ? 4 : 12));
        bool fits = used + space <= capacity;
        bool added = rights ? a.add_fds(lumo::core::slice::Slice<i32>(add.fds.data(), n))
                            : a.add_creds(lumo::core::slice::Slice<unet::SocketCred>(add.creds.data(), n));
        if (added != fits) fail("add_fds/add_creds disagree with the sizing rule");
        if (a.truncated()) fail("adding left the truncated flag set");
        if (added) {
            used += space;
            model.push_back(add);
        }
        // Also checked after a refusal, which must not move the length.
        if (a.len() != used) fail("used length");
    }
    auto m = a.messages();
    for (const Added& want : model) {
        auto next = m.next();
        if (!next.is_some() || next.unwrap_unchecked().is_err()) fail("a message went missing");
        anc::ControlMessage msg = next.unwrap_unchecked().value_unchecked();
        if (msg.is_scm_rights() != want.rights) fail("message kind");
        if (want.rights) {
            auto r = msg.scm_rights();
            for (i32 fd : want.fds)
                if (r.next() != lumo::core::option::Some(fd)) fail("descriptor");
            if (r.next().is_some()) fail("extra descriptor");
        } else {
            auto c = msg.scm_credentials();
            for (const unet::SocketCred& cred : want.creds) {
                auto got = c.next();
                // Credentials go in as SocketCred and come out as PeerCred, so the expected value
                // is rebuilt from the three fields.
                if (!got.is_some() || !(got.unwrap_unchecked() == unet::PeerCred{cred.pid, cred.uid, cred.gid}))
                    fail("credentials");
            }
            if (c.next().is_some()) fail("extra credentials");
        }
    }
    if (m.next().is_some()) fail("a message too many");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    // The low bit of the first byte picks the check; either one gets the rest, which may be empty.
    if (data[0] & 1) walk_raw(data + 1, size - 1);
    else add_and_read_back(data + 1, size - 1);
    return 0;
}
