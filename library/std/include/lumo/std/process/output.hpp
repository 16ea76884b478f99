// Output: what a finished child left: its status and everything it wrote to stdout and stderr.
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/alloc/vec/vec.hpp>
#include <lumo/core/fmt/formatter.hpp>
#include <lumo/core/result/result.hpp>
#include <lumo/std/process/exit_status.hpp>

namespace lumo::inline LUMO_ABI::std::process {

struct Output {
    ExitStatus status;
    ::lumo::alloc::vec::Vec<u8> stdout;
    ::lumo::alloc::vec::Vec<u8> stderr;

    // exit_ok(): the output itself on success; otherwise the status as an error (the buffers
    // are released).
    core::result::Result<Output, ExitStatusError> exit_ok() && {
        auto r = status.exit_ok();
        if (r.is_err()) return core::result::Err(r.error_unchecked());
        return core::result::Ok(static_cast<Output&&>(*this));
    }
};

}  // namespace lumo::std::process

namespace lumo::inline LUMO_ABI::core::fmt {
// Output { status: ..., stdout: "text" or [bytes], stderr: ... }: each stream quoted when it
// is UTF-8, else as its bytes.
template <>
struct Debug<::lumo::std::process::Output> {
    LUMO_API static Result fmt(const ::lumo::std::process::Output& o, Formatter& f);
};
}  // namespace lumo::core::fmt
