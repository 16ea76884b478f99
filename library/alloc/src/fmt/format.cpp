// Formatting into a new String, sized from the template's estimate.
#include <lumo/alloc/fmt/format.hpp>
#include <lumo/alloc/raw_vec/raw_vec.hpp>
#include <lumo/core/fmt/fmt.hpp>

namespace lumo::inline LUMO_ABI::alloc::fmt {

namespace {

using core::result::Ok;

// Renders into a stack buffer while keeping the capacity the String would have after the same
// writes: the estimate, grown by the buffers' amortized rule. The result is then allocated once
// with exactly that capacity, so a message that outgrows its estimate costs one allocation, not
// an allocation and a reallocation. Output beyond the buffer continues in a real String with
// that capacity, growing as any String does from there.
class StagedWriter final : public core::fmt::Write {
public:
    explicit StagedWriter(usize capacity) : cap_(capacity) {}

    // The common piece fits both the staged capacity and the stage: a copy and nothing else.
    // Every other case (growth, the first piece past the stage, a spilled writer, whose len_
    // is past the stage) takes write_rest().
    core::fmt::Result write_str(Str s) override {
        usize need = len_ + s.len();
        if (need > cap_ || need > STAGE) return write_rest(s);
        copy_short(buf_ + len_, s.data(), s.len());
        len_ = need;
        return Ok();
    }

    string::String finish() {
        if (spilled_) return static_cast<string::String&&>(out_);
        string::String out = string::String::with_capacity(cap_, LUMO_HERE);
        out.push_str(Str(buf_, len_), LUMO_HERE);
        return out;
    }

private:
    static constexpr usize STAGE = 512;

    // copy_short(): memcpy of n bytes, without the call for pieces of up to 16 bytes (most
    // literal runs and numbers): two copies of a word that may overlap, inside both ranges.
    static void copy_short(char* to, const char* from, usize n) {
        if (n > 16) {
            __builtin_memcpy(to, from, n);
        } else if (n >= 8) {
            u64 a, b;
            __builtin_memcpy(&a, from, 8);
            __builtin_memcpy(&b, from + n - 8, 8);
            __builtin_memcpy(to, &a, 8);
            __builtin_memcpy(to + n - 8, &b, 8);
        } else if (n >= 4) {
            u32 a, b;
            __builtin_memcpy(&a, from, 4);
            __builtin_memcpy(&b, from + n - 4, 4);
            __builtin_memcpy(to, &a, 4);
            __builtin_memcpy(to + n - 4, &b, 4);
        } else {
            for (usize i = 0; i < n; ++i) to[i] = from[i];
        }
    }

    [[gnu::noinline]] core::fmt::Result write_rest(Str s) {
        if (spilled_) {
            out_.push_str(s, LUMO_HERE);
            return Ok();
        }
        usize need = len_ + s.len();
        if (need > cap_) {
            // Cannot overflow: len_ is at most STAGE and s is a real object.
            cap_ = *raw_vec::RawVecInner::amortized_capacity(cap_, len_, s.len(), core::alloc::Layout::new_<u8>());
        }
        if (need <= STAGE) {
            copy_short(buf_ + len_, s.data(), s.len());
            len_ = need;
            return Ok();
        }
        out_ = string::String::with_capacity(cap_, LUMO_HERE);
        out_.push_str(Str(buf_, len_), LUMO_HERE);
        out_.push_str(s, LUMO_HERE);
        spilled_ = true;
        // Past the stage, so that write_str() sends every later piece here.
        len_ = STAGE + 1;
        return Ok();
    }

    usize len_ = 0;
    usize cap_;
    bool spilled_ = false;
    string::String out_;
    char buf_[STAGE];
};

// The body of format() for templates, from the estimate of their capacity.
[[gnu::noinline]] string::String format_inner(core::fmt::Arguments args, usize capacity) {
    StagedWriter sink(capacity);
    if (core::fmt::write(sink, args).is_err()) {
        core::fmt::Error error;
        core::result::unwrap_failed(
            "a formatting trait implementation returned an error when the underlying stream did not", &error,
            &core::fmt::debug_erased<core::fmt::Error>, LUMO_HERE);
    }
    return sink.finish();
}

}  // namespace

string::String format(core::fmt::Arguments args) {
    core::option::Option<Str> text = args.as_str();
    if (text.is_some()) return string::String::from(*text, LUMO_HERE);
    core::option::Option<usize> capacity = args.estimated_capacity();
    if (capacity.is_none()) raw_vec::capacity_overflow(LUMO_HERE);
    return format_inner(args, *capacity);
}

namespace detail {
string::String format_with_estimate(core::fmt::Arguments args, usize estimate) { return format_inner(args, estimate); }
}  // namespace detail

}  // namespace lumo::alloc::fmt
