#include <std/src/sys/stdio/unix.hpp>

#include <errno.h>
#include <unistd.h>

namespace lumo::inline LUMO_ABI::std::sys::stdio::unix {

int write_all_fd(int fd, const char* p, usize n) {
    while (n > 0) {
        ssize_t r = ::write(fd, p, n);
        if (r < 0) {
            if (errno == EINTR) continue;
            return errno;
        }
        if (r == 0) return -1;
        p += r;
        n -= static_cast<usize>(r);
    }
    return 0;
}

int Stderr::write_all_raw(const char* p, usize n) { return write_all_fd(2, p, n); }

core::fmt::Result Stderr::write_str(Str s) {
    if (write_all_raw(s.data(), s.len()) != 0) return core::result::Err(core::fmt::Error{});
    return core::result::Ok();
}

}  // namespace lumo::std::sys::stdio::unix
