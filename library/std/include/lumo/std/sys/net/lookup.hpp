// Name lookup through the C library's resolver: lookup_host() runs one getaddrinfo() and
// LookupHost walks its result list, giving every Internet address the requested port.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/io/error.hpp>
#include <lumo/core/net/socket_addr.hpp>
#include <lumo/core/option/option.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str_type.hpp>

#include <utility>

namespace lumo::inline LUMO_ABI::std::sys::net::connection::socket {

// LookupHost: owns the result list of one getaddrinfo() call (released with freeaddrinfo()
// when destroyed), a cursor into it and the port every yielded address takes.
class LUMO_OWNER LookupHost {
public:
    LookupHost(LookupHost&& o) noexcept
        : original_(::std::exchange(o.original_, nullptr)), cur_(::std::exchange(o.cur_, nullptr)), port_(o.port_) {}
    LookupHost& operator=(LookupHost&& o) noexcept {
        LookupHost taken(static_cast<LookupHost&&>(o));
        ::std::swap(original_, taken.original_);
        ::std::swap(cur_, taken.cur_);
        port_ = taken.port_;
        return *this;
    }
    LookupHost(const LookupHost&) = delete;
    LookupHost& operator=(const LookupHost&) = delete;
    LUMO_API ~LookupHost();

    // next(): the next AF_INET or AF_INET6 entry with the port put in (an IPv6 entry keeps its
    // flow label and scope id); entries of other families are skipped. An entry shorter than
    // its family's address panics with the conversion's assertion message.
    LUMO_API core::option::Option<core::net::SocketAddr> next();
    u16 port() const { return port_; }

    // Range-for over the remaining addresses.
    class Iter {
    public:
        explicit Iter(LookupHost* h) : h_(h), cur_(core::option::None) { advance(); }
        Iter() : h_(nullptr), cur_(core::option::None) {}
        const core::net::SocketAddr& operator*() const { return cur_.unwrap_unchecked(); }
        Iter& operator++() {
            advance();
            return *this;
        }
        bool operator!=(const Iter& o) const { return cur_.is_some() != o.cur_.is_some(); }

    private:
        void advance() { cur_ = h_->next(); }
        LookupHost* h_;
        core::option::Option<core::net::SocketAddr> cur_;
    };
    Iter begin() { return Iter(this); }
    Iter end() { return Iter(); }

private:
    friend core::io::Result<LookupHost> lookup_host(Str host, u16 port);
    LookupHost(void* list, u16 port) : original_(list), cur_(list), port_(port) {}
    void* original_;  // struct addrinfo*
    void* cur_;
    u16 port_;
};

// lookup_host(): getaddrinfo() of the host (no service; hints all zero but SOCK_STREAM, so
// each address comes once). A NUL byte in the host is "file name contained an unexpected NUL
// byte"; EAI_SYSTEM is the OS error from errno; another failure is an Uncategorized error
// "failed to lookup address information: " followed by gai_strerror()'s text. On a C library
// older than 2.26 a failure also re-reads the resolver configuration (__res_init).
LUMO_API core::io::Result<LookupHost> lookup_host(Str host, u16 port);

}  // namespace lumo::std::sys::net::connection::socket

#pragma pop_macro("None")
