// The raw standard-error writer: unbuffered, lock-free write-all on descriptor 2. Panic
// reports, fatal errors and allocation-failure reports use it because it needs nothing.
#pragma once

#include <lumo/core/fmt/write.hpp>
#include <lumo/core/primitive.hpp>
#include <lumo/core/str/str.hpp>

#pragma GCC visibility push(default)

namespace lumo::std::sys::stdio::unix {

// Stderr: a value without fields. write_str fails (fmt::Error) when the descriptor refused;
// last_error() then tells the errno (or 0 for a write that wrote nothing).
class Stderr final : public core::fmt::Write {
public:
    core::fmt::Result write_str(Str s) override;
    // write_all_raw(): writes every byte, repeating on EINTR; 0 on success, else the errno,
    // or -1 when write returned 0.
    static int write_all_raw(const char* p, usize n);
};

}  // namespace lumo::std::sys::stdio::unix

#pragma GCC visibility pop
