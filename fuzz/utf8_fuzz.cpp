// UTF-8 validation on arbitrary bytes must agree with a reference decoder written here from the
// bit layout alone: a start of a sequence is valid when some scalar value of exactly that
// encoded length (not a surrogate) begins with it. The error's start and length follow from
// that: the longest valid start, at least one byte, or none when the input ends inside one.
// The Display of a std::string_view of the bytes, and String::from_utf8_lossy, must be the
// reference's replacement of each invalid sequence by U+FFFD; Utf8Chunks must cut the bytes
// where the reference says, and counting characters must agree with a byte-by-byte count.
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/str.hpp>
#include <lumo/core/str/validation.hpp>
#include <lumo/interop/std.hpp>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

struct Expected {
    bool ok;
    size_t valid_up_to;
    int error_len;  // 0: the input ended inside a sequence
};

size_t lead_len(uint8_t b) {
    if ((b & 0xE0) == 0xC0) return 2;
    if ((b & 0xF0) == 0xE0) return 3;
    if ((b & 0xF8) == 0xF0) return 4;
    return 0;
}

// The k bytes at p start a valid sequence of `len` bytes: the values their bit layout allows
// (missing continuation bytes taking every value) meet the values that need exactly `len`
// bytes, outside the surrogates.
bool valid_start(const uint8_t* p, size_t k, size_t len) {
    uint32_t lo = p[0] & (0x7Fu >> len);
    uint32_t hi = lo;
    for (size_t j = 1; j < len; ++j) {
        uint32_t b_lo = 0, b_hi = 0x3F;
        if (j < k) {
            if ((p[j] & 0xC0) != 0x80) return false;
            b_lo = b_hi = p[j] & 0x3Fu;
        }
        lo = (lo << 6) | b_lo;
        hi = (hi << 6) | b_hi;
    }
    static const uint32_t MIN[5] = {0, 0, 0x80, 0x800, 0x10000};
    static const uint32_t MAX[5] = {0, 0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
    uint32_t a = std::max(lo, MIN[len]);
    uint32_t b = std::min(hi, MAX[len]);
    return a <= b && (a < 0xD800 || b > 0xDFFF);
}

Expected reference(const uint8_t* p, size_t n) {
    size_t i = 0;
    while (i < n) {
        if (p[i] < 0x80) {
            ++i;
            continue;
        }
        size_t len = lead_len(p[i]);
        if (len == 0 || !valid_start(p + i, 1, len)) return {false, i, 1};
        for (size_t k = 1; k < len; ++k) {
            if (i + k >= n) return {false, i, 0};
            if (!valid_start(p + i, k + 1, len)) return {false, i, static_cast<int>(k)};
        }
        i += len;
    }
    return {true, n, 0};
}

[[noreturn]] void mismatch(const uint8_t* p, size_t n, const char* what) {
    std::fprintf(stderr, "utf8_fuzz: %s on input", what);
    for (size_t i = 0; i < n; ++i) std::fprintf(stderr, " %02X", p[i]);
    std::fprintf(stderr, "\n");
    std::abort();
}

class StringSink final : public lumo::core::fmt::Write {
public:
    std::string text;
    lumo::core::fmt::Result write_str(lumo::Str s) override {
        text.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

std::string reference_replaced(const uint8_t* p, size_t n) {
    std::string out;
    for (;;) {
        Expected e = reference(p, n);
        out.append(reinterpret_cast<const char*>(p), e.valid_up_to);
        if (e.ok) return out;
        out += "\xEF\xBF\xBD";
        size_t skip = e.valid_up_to + (e.error_len != 0 ? static_cast<size_t>(e.error_len) : n - e.valid_up_to);
        p += skip;
        n -= skip;
    }
}

// Utf8Chunks against the reference, one chunk per invalid sequence: the chunks put back
// together are the input, each valid part is the reference's valid prefix of what is left and
// each invalid part its error length (or the rest of the input).
void check_chunks(const uint8_t* p, size_t n) {
    lumo::core::str::lossy::Utf8Chunks chunks(lumo::core::slice::Slice<lumo::u8>(p, n));
    size_t at = 0;
    for (;;) {
        auto c = chunks.next();
        if (c.is_none()) break;
        Expected e = reference(p + at, n - at);
        const lumo::Str valid = c->valid();
        if (reinterpret_cast<const uint8_t*>(valid.data()) != p + at || valid.len() != e.valid_up_to)
            mismatch(p, n, "a chunk's valid part differs");
        size_t want_invalid = e.ok ? 0 : e.error_len != 0 ? static_cast<size_t>(e.error_len) : n - at - e.valid_up_to;
        if (c->invalid().len() != want_invalid || c->invalid().data() != p + at + e.valid_up_to)
            mismatch(p, n, "a chunk's invalid part differs");
        at += valid.len() + c->invalid().len();
        if (valid.len() + c->invalid().len() == 0) mismatch(p, n, "an empty chunk");
    }
    if (at != n) mismatch(p, n, "the chunks do not cover the input");
    auto lossy = lumo::alloc::string::String::from_utf8_lossy(lumo::core::slice::Slice<lumo::u8>(p, n));
    lumo::Str text = lossy.as_ref();
    if (std::string(text.data(), text.len()) != reference_replaced(p, n)) mismatch(p, n, "from_utf8_lossy differs");
    if (lossy.is_borrowed() != reference(p, n).ok) mismatch(p, n, "from_utf8_lossy borrowed wrongly");
}

// Counting and walking the characters of valid text.
void check_count(const uint8_t* p, size_t n) {
    lumo::Str s(reinterpret_cast<const char*>(p), n);
    size_t plain = 0;
    for (size_t i = 0; i < n; ++i) plain += (p[i] & 0xC0) != 0x80;
    if (lumo::core::str::count::do_count_chars(s) != plain) mismatch(p, n, "character count differs");
    size_t fwd = 0;
    std::string back;
    auto it = s.chars();
    std::u32string chars;
    for (lumo::Char c : s.chars()) chars.push_back(c), ++fwd;
    if (fwd != plain) mismatch(p, n, "chars() count differs");
    size_t k = chars.size();
    while (auto c = it.next_back()) {
        if (k == 0 || chars[--k] != *c) mismatch(p, n, "chars() from the back differs");
    }
    if (k != 0) mismatch(p, n, "chars() from the back stopped short");
}

void check(const uint8_t* p, size_t n) {
    auto got = lumo::core::str::from_utf8(lumo::core::slice::Slice<lumo::u8>(p, n));
    Expected want = reference(p, n);
    check_chunks(p, n);
    if (got.is_ok() != want.ok) mismatch(p, n, want.ok ? "valid input rejected" : "invalid input accepted");
    if (want.ok) {
        const lumo::Str& s = got.value_unchecked();
        if (reinterpret_cast<const uint8_t*>(s.data()) != p || s.len() != n) mismatch(p, n, "text is not the input");
        check_count(p, n);
        return;
    }
    const lumo::core::str::Utf8Error& e = got.error_unchecked();
    if (e.valid_up_to() != want.valid_up_to) mismatch(p, n, "valid_up_to differs");
    int len = e.error_len().is_some() ? *e.error_len() : 0;
    if (len != want.error_len) mismatch(p, n, "error_len differs");
    if (lumo::core::str::from_utf8(lumo::core::slice::Slice<lumo::u8>(p, e.valid_up_to())).is_err())
        mismatch(p, n, "the valid prefix does not validate");
    StringSink shown;
    std::string_view view(reinterpret_cast<const char*>(p), n);
    if (lumo::core::fmt::write<"{}">(shown, view).is_err()) mismatch(p, n, "Display failed");
    if (shown.text != reference_replaced(p, n)) mismatch(p, n, "Display differs from the replaced bytes");
}

// The bit layout of `c` in `len` bytes, whether or not that is a valid encoding.
void put(std::string& out, uint32_t c, int len) {
    if (len == 1) {
        out += static_cast<char>(c & 0x7F);
        return;
    }
    static const uint8_t LEAD[5] = {0, 0, 0xC0, 0xE0, 0xF0};
    out += static_cast<char>(LEAD[len] | (c >> (6 * (len - 1))));
    for (int j = len - 2; j >= 0; --j) out += static_cast<char>(0x80 | ((c >> (6 * j)) & 0x3F));
}

int natural_len(uint32_t c) { return c < 0x80 ? 1 : c < 0x800 ? 2 : c < 0x10000 ? 3 : 4; }

// Random bytes are rarely UTF-8 past the first few, so the input is also read as a recipe:
// ASCII bytes stay, and every other byte picks what the next three bytes become: a valid
// character, a surrogate, an overlong form, a value above U+10FFFF or a cut-off character.
std::string mostly_valid(const uint8_t* p, size_t n) {
    std::string out;
    size_t i = 0;
    auto next = [&] { return i < n ? p[i++] : uint8_t{0}; };
    while (i < n) {
        uint8_t sel = next();
        if (sel < 0x80) {
            out += static_cast<char>(sel);
            continue;
        }
        uint32_t v = static_cast<uint32_t>(next()) | (static_cast<uint32_t>(next()) << 8) |
                     (static_cast<uint32_t>(next()) << 16);
        switch (sel & 7) {
            case 4: put(out, 0xD800 + v % 0x800, 3); break;
            case 5: {
                uint32_t c = v % 0x10000;
                put(out, c, std::min(natural_len(c) + 1 + static_cast<int>((v >> 20) & 1), 4));
                break;
            }
            case 6: put(out, 0x110000 + v % 0xF0000, 4); break;
            case 7: {
                uint32_t c = v % 0x110000;
                if (c >= 0xD800 && c <= 0xDFFF) c ^= 0x800;
                std::string whole;
                put(whole, c, natural_len(c));
                if (whole.size() == 1) out += static_cast<char>(0x80);
                else out.append(whole, 0, 1 + (v >> 21) % (whole.size() - 1));
                break;
            }
            default: {
                uint32_t c = v % 0x110000;
                if (c >= 0xD800 && c <= 0xDFFF) c ^= 0x800;
                put(out, c, natural_len(c));
            }
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    check(data, size);
    std::string recipe = mostly_valid(data, size);
    check(reinterpret_cast<const uint8_t*>(recipe.data()), recipe.size());
    return 0;
}
