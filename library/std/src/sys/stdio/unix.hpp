// Private to the library. The raw standard-error writer: unbuffered, lock-free write-all on descriptor 2. Panic
// reports, fatal errors and allocation-failure reports use it because it needs nothing.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/fmt/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

namespace lumo::inline LUMO_ABI::std::sys::stdio::unix {

// write_all_fd(): writes every byte to `fd`, repeating on EINTR; 0 on success, else the errno,
// or -1 when write returned 0.
int write_all_fd(int fd, const char* p, usize n);

// Stderr: a value without fields. write_str fails (fmt::Error) when the descriptor refused.
class Stderr final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override;
    // write_all_raw(): write_all_fd() on descriptor 2.
    static int write_all_raw(const char* p, usize n);
};

}  // namespace lumo::std::sys::stdio::unix

