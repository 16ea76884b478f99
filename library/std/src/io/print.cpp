// Printing straight to descriptors 1 and 2 through a stack buffer: one write per message of
// up to 1 KiB, so lines of different threads do not interleave inside a short line.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/io/error.hpp>
#include <lumo/core/panicking.hpp>
#include <lumo/std/io/print.hpp>
#include <std/src/sys/stdio/unix.hpp>

#include <errno.h>
#include <string.h>

namespace lumo::inline LUMO_ABI::std::io {

namespace {

class FdWriter final : public core::fmt::Write {
public:
    explicit FdWriter(core::io::Write& raw) : raw_(&raw) {}

    core::fmt::Result write_str(Str s) override {
        if (s.len() > sizeof buf_ - len_) {
            if (!flush()) return core::result::Err(core::fmt::Error{});
            if (s.len() > sizeof buf_) {
                if (!write_all(s.as_bytes())) return core::result::Err(core::fmt::Error{});
                return core::result::Ok();
            }
        }
        memcpy(buf_ + len_, s.data(), s.len());
        len_ += s.len();
        return core::result::Ok();
    }

    bool flush() {
        bool ok = write_all(core::slice::Slice<u8>(buf_, len_));
        len_ = 0;
        return ok;
    }
    core::option::Option<core::io::Error> take_error() { return error_.take(); }

private:
    bool write_all(core::slice::Slice<u8> bytes) {
        core::io::Result<void> r = raw_->write_all(bytes);
        if (r.is_ok()) return true;
        // A closed descriptor swallows output.
        if (r.error_unchecked().os_code() == core::option::Some(EBADF)) return true;
        error_ = static_cast<core::io::Result<void>&&>(r).err();
        return false;
    }

    core::io::Write* raw_;
    core::option::Option<core::io::Error> error_;
    usize len_ = 0;
    u8 buf_[1024];
};

void print_to(core::io::Write& raw, Str name, core::fmt::Arguments args) {
    FdWriter w(raw);
    bool ok = core::fmt::write(w, args).is_ok() && w.flush();
    if (!ok) {
        core::option::Option<core::io::Error> e = w.take_error();
        if (e.is_some())
            core::panicking::panic_fmt(core::fmt::format_args<"failed printing to {}: {}">(name, *e), LUMO_HERE);
        // A formatting function failed on its own: the sink never refused.
        core::panicking::panic("a formatting trait implementation returned an error when the underlying stream did not",
                               LUMO_HERE);
    }
}

}  // namespace

void _print(core::fmt::Arguments args) {
    sys::stdio::unix::Stdout out;
    print_to(out, "stdout", args);
}
void _eprint(core::fmt::Arguments args) {
    sys::stdio::unix::Stderr err;
    print_to(err, "stderr", args);
}

}  // namespace lumo::std::io
