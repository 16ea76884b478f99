// Name lookup through getaddrinfo().
#include <lumo/alloc/borrow/cow.hpp>
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/io/error.hpp>
#include <lumo/alloc/string/string.hpp>
#include <lumo/std/io/error.hpp>
#include <lumo/std/sys/helpers/small_c_string.hpp>
#include <lumo/std/sys/net/lookup.hpp>
#include <lumo/std/sys/net/socket.hpp>

#include <errno.h>
#include <gnu/libc-version.h>
#include <netdb.h>
#include <resolv.h>
#include <sys/socket.h>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::sys::net::connection::socket {

using core::result::Err;
using core::result::Ok;

namespace {

// LookupHost holds its list as untyped pointers, and this is the one place that turns them back
// into addrinfo.
addrinfo* list(void* p) { return static_cast<addrinfo*>(p); }

// A C library before 2.26 keeps the resolver configuration it read first; a failed lookup
// makes it read /etc/resolv.conf again next time.
void reinit_resolver_if_old() {
    const char* v = gnu_get_libc_version();
    // Parsed as numbers because text order would put "2.4" after "2.26". For "2.25" the loops give
    // 2 and 25, so res_init() is called; "2.26" gives 2 and 26 and it is not.
    unsigned major = 0, minor = 0;
    const char* p = v;
    while (*p >= '0' && *p <= '9') major = major * 10 + static_cast<unsigned>(*p++ - '0');
    if (*p == '.') ++p;
    while (*p >= '0' && *p <= '9') minor = minor * 10 + static_cast<unsigned>(*p++ - '0');
    if (major < 2 || (major == 2 && minor < 26)) (void)res_init();
}

core::io::Error lookup_error(int code) {
    reinit_resolver_if_old();
    if (code == EAI_SYSTEM) return io::from_errno();
    const char* text = gai_strerror(code);
    // The C library's text need not be valid UTF-8, so it is converted with replacement before it
    // is formatted.
    auto lossy = ::lumo::alloc::string::String::from_utf8_lossy(
        core::slice::Slice<u8>(reinterpret_cast<const u8*>(text), ::std::strlen(text)));
    ::lumo::alloc::string::String msg =
        ::lumo::alloc::fmt::format<"failed to lookup address information: {}">(lossy.as_ref());
    return ::lumo::alloc::io::error::new_(core::io::ErrorKind::Uncategorized, msg.as_str());
}

}  // namespace

LookupHost::~LookupHost() {
    // Frees from the saved head, since next() moves cur_ along and leaves it null at the end.
    if (original_ != nullptr) ::freeaddrinfo(list(original_));
}

core::option::Option<SocketAddr> LookupHost::next() {
    while (cur_ != nullptr) {
        const addrinfo* a = list(cur_);
        // Advanced before any test, so each continue below moves on to the following entry instead
        // of looping on the same one.
        cur_ = a->ai_next;
        if (a->ai_addr == nullptr) continue;
        if (a->ai_family != AF_INET && a->ai_family != AF_INET6) continue;
        core::io::Result<SocketAddr> r = socket_addr_from_c(a->ai_addr, a->ai_addrlen);
        if (r.is_err()) continue;
        SocketAddr addr = r.value_unchecked();
        // The lookup was made without a service name, so its entries carry no useful port and the
        // caller's is put in.
        addr.set_port(port_);
        return addr;
    }
    return core::option::None;
}

core::io::Result<LookupHost> lookup_host(Str host, u16 port) {
    using helpers::small_c_string::run_with_cstr;
    return run_with_cstr(host.as_bytes(), [&](core::ffi::CStr c) -> core::io::Result<LookupHost> {
        addrinfo hints;
        ::std::memset(&hints, 0, sizeof hints);
        // Asking for one socket type keeps an address from being listed once per type. The family
        // stays zero, AF_UNSPEC, so both IPv4 and IPv6 addresses may come back.
        hints.ai_socktype = SOCK_STREAM;
        addrinfo* res = nullptr;
        int code = ::getaddrinfo(c.as_ptr(), nullptr, &hints, &res);
        // On failure there is no list to free. On success the LookupHost takes over res and frees
        // it in its destructor.
        if (code != 0) return Err(lookup_error(code));
        return Ok(LookupHost(res, port));
    });
}

}  // namespace lumo::std::sys::net::connection::socket
