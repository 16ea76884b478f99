// compile-fail-compiler: clang
// compile-fail-flags: -Werror=dangling-gsl -Werror=dangling
//
// Descriptors and names lent out by sockets and socket addresses that outlive their owner.
// Case 0 is everyday code that must stay free of the diagnostics.
#include <lumo/std/net/tcp.hpp>
#include <lumo/std/os/unix/net/addr.hpp>

lumo::std::net::TcpStream make_stream();
lumo::std::os::unix::net::SocketAddr make_addr();
void use_fd(lumo::std::os::fd::BorrowedFd fd);

void probe() {
#if LUMO_CASE == 0
    lumo::std::net::TcpStream s = make_stream();
    lumo::std::os::fd::BorrowedFd fd = s.as_fd();
    use_fd(fd);
    lumo::std::os::unix::net::SocketAddr a = make_addr();
    auto name = a.as_abstract_name();
    (void)name;
#elif LUMO_CASE == 1
    lumo::std::os::fd::BorrowedFd fd = make_stream().as_fd();  // expect: temporary whose address is used as value of local variable 'fd' will be destroyed
    use_fd(fd);
#endif
}
