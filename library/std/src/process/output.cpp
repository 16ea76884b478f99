// Output's Debug form.
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/std/process/output.hpp>

namespace lumo::inline LUMO_ABI::core::fmt {

namespace {
// StreamBytes: a child's stream in Debug form: quoted text when UTF-8, else the byte list.
struct StreamBytes {
    slice::Slice<u8> bytes;
};
Result stream_bytes_fmt(const void* p, Formatter& f) {
    const StreamBytes& s = *static_cast<const StreamBytes*>(p);
    auto text = str::from_utf8(s.bytes);
    if (text.is_ok()) return Debug<Str>::fmt(text.value_unchecked(), f);
    return Debug<slice::Slice<u8>>::fmt(s.bytes, f);
}
}  // namespace

Result Debug<::lumo::std::process::Output>::fmt(const ::lumo::std::process::Output& o, Formatter& f) {
    StreamBytes out{o.stdout.as_slice()};
    StreamBytes err{o.stderr.as_slice()};
    return f.debug_struct_field3_finish("Output", "status", o.status, "stdout", DebugRef(&out, stream_bytes_fmt),
                                        "stderr", DebugRef(&err, stream_bytes_fmt));
}

}  // namespace lumo::core::fmt
