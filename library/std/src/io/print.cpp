// Printing straight to descriptors 1 and 2 through a stack buffer: one write per message of
// up to 1 KiB, so lines of different threads do not interleave inside a short line.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/print.hpp>
#include <std/src/sys/stdio/unix.hpp>

#include <errno.h>
#include <string.h>

namespace lumo::inline LUMO_ABI::std::io {

namespace {

struct OsError {
    int code;
};

class FdWriter final : public core::fmt::Write {
public:
    explicit FdWriter(int fd) : fd_(fd) {}

    core::fmt::Result write_str(Str s) override {
        if (s.len() > sizeof buf_ - len_) {
            if (!flush()) return core::result::Err(core::fmt::Error{});
            if (s.len() > sizeof buf_) {
                if (!write_all(s.data(), s.len())) return core::result::Err(core::fmt::Error{});
                return core::result::Ok();
            }
        }
        memcpy(buf_ + len_, s.data(), s.len());
        len_ += s.len();
        return core::result::Ok();
    }

    bool flush() {
        bool ok = write_all(buf_, len_);
        len_ = 0;
        return ok;
    }
    int error() const { return error_; }

private:
    bool write_all(const char* p, usize n) {
        int code = sys::stdio::unix::write_all_fd(fd_, p, n);
        // A closed descriptor swallows output.
        if (code == 0 || code == EBADF) return true;
        error_ = code;
        return false;
    }

    int fd_;
    int error_ = 0;
    usize len_ = 0;
    char buf_[1024];
};

}  // namespace
}  // namespace lumo::std::io

namespace lumo::inline LUMO_ABI::core::fmt {
template <>
struct Display<lumo::std::io::OsError> {
    static Result fmt(const lumo::std::io::OsError& e, Formatter& f) {
        if (e.code < 0) return f.write_str("failed to write whole buffer");
        char msg[256];
        const char* text = strerror_r(e.code, msg, sizeof msg);
        return fmt::write<"{} (os error {})">(f.sink(), text, e.code);
    }
};
}  // namespace lumo::core::fmt

namespace lumo::inline LUMO_ABI::std::io {

namespace {
[[noreturn]] void print_failed(Str stream, int code) {
    OsError e{code};
    core::panicking::panic_fmt(core::fmt::format_args<"failed printing to {}: {}">(stream, e),
                               LUMO_HERE);
}

void print_to(int fd, Str name, core::fmt::Arguments args) {
    FdWriter w(fd);
    bool ok = core::fmt::write(w, args).is_ok() && w.flush();
    if (!ok) {
        int code = w.error();
        if (code != 0) print_failed(name, code);
        // A formatting function failed on its own: the sink never refused.
        core::panicking::panic("a formatting trait implementation returned an error when the underlying stream did not",
                               LUMO_HERE);
    }
}
}  // namespace

void _print(core::fmt::Arguments args) { print_to(1, "stdout", args); }
void _eprint(core::fmt::Arguments args) { print_to(2, "stderr", args); }

}  // namespace lumo::std::io
