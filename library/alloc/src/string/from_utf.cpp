// Strings from bytes that may not be UTF-8 and from UTF-16: checked, and lossy with U+FFFD.
#include <lumo/alloc/string/string.hpp>
#include <lumo/core/char_/decode.hpp>
#include <lumo/core/char_/encode.hpp>
#include <lumo/core/fmt/fmt.hpp>
#include <lumo/core/str/lossy.hpp>
#include <lumo/core/str/validation.hpp>

namespace lumo::inline LUMO_ABI::alloc::string {

namespace {

// UTF-8 input is either validated as a whole, which lets the vector become the String, or walked
// as chunks that pair valid text with the bytes that broke it, which push_lossy appends. The
// UTF-16 entry points meet in decode_into, which sees its input only through a callable returning
// unit i, so unit slices and bytes of either order share one decoder. The checked forms stop at
// the first fault and return an error, while the lossy ones carry on to the end. The formatters at
// the end print the two error types.
constexpr Str REPLACEMENT("\xEF\xBF\xBD", 3);

// Appends the chunks of `bytes`, one U+FFFD per invalid sequence.
void push_lossy(String& out, core::slice::Slice<u8> bytes) {
    for (core::str::lossy::Utf8Chunk chunk : core::str::lossy::Utf8Chunks(bytes)) {
        out.push_str(chunk.valid(), LUMO_HERE);
        // A chunk with no invalid bytes, such as the last one of text that ends well, adds no
        // replacement.
        if (chunk.invalid().len() != 0) out.push_str(REPLACEMENT, LUMO_HERE);
    }
}

// UTF-16 units read from bytes in one order.
template <bool Big>
u16 unit_at(const u8* p) {
    // The bytes D8 3D give 0xD83D when Big, and 3D D8 give the same unit otherwise. Reading byte
    // by byte puts no alignment demand on p.
    return Big ? static_cast<u16>((p[0] << 8) | p[1]) : static_cast<u16>(p[0] | (p[1] << 8));
}

// Decodes `count` units read by `unit(i)` into out; false at the first unpaired surrogate
// unless `lossy`, which writes U+FFFD for it instead.
template <class Unit>
bool decode_into(String& out, usize count, Unit unit, bool lossy) {
    // Four bytes hold the longest UTF-8 form of a code point.
    char buf[4];
    usize i = 0;
    while (i < count) {
        const u16 u = unit(i++);
        u32 c;
        if (u < 0xD800 || u > 0xDFFF) {
            // Units outside the surrogate range are code points by themselves.
            c = u;
        } else if (u < 0xDC00 && i < count && unit(i) >= 0xDC00 && unit(i) <= 0xDFFF) {
            // The second unit is only peeked at until it proves to be a low surrogate, and i moves
            // past it here. D83D DE00 becomes U+1F600. In D83D 0041 the first unit is unpaired,
            // and 0041 is still decoded in the next round, so lossy output is U+FFFD and then A.
            c = static_cast<u32>(core::char_::decode::decode_utf16_pair(u, unit(i++)));
        } else {
            // What was decoded so far stays in out; the checked callers discard it with their
            // local String.
            if (!lossy) return false;
            c = 0xFFFD;
        }
        if (c < 0x80) {
            out.as_mut_vec().push(static_cast<u8>(c), LUMO_HERE);
        } else {
            out.push_str(Str(buf, core::char_::encode_utf8_raw(c, buf)), LUMO_HERE);
        }
    }
    return true;
}

template <bool Big>
core::result::Result<String, FromUtf16Error> from_utf16_bytes(core::slice::Slice<u8> bytes) {
    // The length is tested before decoding, so input with both an odd length and a lone surrogate
    // reports OddBytes.
    if (bytes.len() % 2 != 0) return core::result::Err(FromUtf16Error(FromUtf16Error::Kind::OddBytes));
    // One byte per unit is exact for ASCII. Other text makes the String grow, as one unit can take
    // three bytes, and a pair takes four.
    String out = String::with_capacity(bytes.len() / 2, LUMO_HERE);
    const u8* p = bytes.data();
    if (!decode_into(out, bytes.len() / 2, [p](usize i) { return unit_at<Big>(p + 2 * i); }, false))
        return core::result::Err(FromUtf16Error(FromUtf16Error::Kind::LoneSurrogate));
    return core::result::Ok(static_cast<String&&>(out));
}

template <bool Big>
String from_utf16_bytes_lossy(core::slice::Slice<u8> bytes) {
    String out = String::with_capacity(bytes.len() / 2, LUMO_HERE);
    const u8* p = bytes.data();
    (void)decode_into(out, bytes.len() / 2, [p](usize i) { return unit_at<Big>(p + 2 * i); }, true);
    // The halved count rounds down, so decode_into does not read the odd last byte; it becomes one
    // U+FFFD of its own.
    if (bytes.len() % 2 != 0) out.push_str(REPLACEMENT, LUMO_HERE);
    return out;
}

}  // namespace

core::result::Result<String, FromUtf8Error> String::from_utf8(vec::Vec<u8>&& bytes) {
    auto r = core::str::from_utf8(bytes.as_slice());
    // The error takes over the vector, so the caller can still get at the rejected bytes.
    if (r.is_err()) return core::result::Err(FromUtf8Error(static_cast<vec::Vec<u8>&&>(bytes), r.error_unchecked()));
    return core::result::Ok(String(static_cast<vec::Vec<u8>&&>(bytes)));
}

borrow::Cow<Str> String::from_utf8_lossy(core::slice::Slice<u8> bytes) {
    core::str::lossy::Utf8Chunks chunks(bytes);
    auto first = chunks.next();
    // Empty input yields no chunk.
    if (first.is_none()) return borrow::Cow<Str>::borrowed(Str());
    // A first chunk without invalid bytes reaches the end of the input, so the result borrows the
    // caller's bytes and must not outlive them.
    if (first->invalid().len() == 0) return borrow::Cow<Str>::borrowed(first->valid());
    // Something to replace: one allocation for the input's length, growing only if the
    // replacements outgrow it.
    String out = String::with_capacity(bytes.len(), LUMO_HERE);
    out.push_str(first->valid(), LUMO_HERE);
    out.push_str(REPLACEMENT, LUMO_HERE);
    // The first chunk has already left the iterator, so its text and mark are written above and
    // only the rest is walked here. For 61 FF 62 that gives a, U+FFFD, then b.
    push_lossy(out, chunks.remaining());
    return borrow::Cow<Str>::owned(static_cast<String&&>(out));
}

String String::from_utf8_lossy_owned(vec::Vec<u8>&& bytes) {
    if (core::str::from_utf8(bytes.as_slice()).is_ok()) return String(static_cast<vec::Vec<u8>&&>(bytes));
    return from_utf8_lossy(bytes.as_slice()).into_owned(LUMO_HERE);
}

String FromUtf8Error::into_utf8_lossy() && {
    core::slice::Slice<u8> all = bytes_.as_slice();
    // The failed check already proved this prefix valid, so it is copied as text and only the
    // bytes from the fault on are scanned again. For 61 62 FF 63 the prefix is 2 bytes long.
    const usize prefix = error_.valid_up_to();
    String out = String::with_capacity(all.len(), LUMO_HERE);
    out.push_str(Str(reinterpret_cast<const char*>(all.data()), prefix), LUMO_HERE);
    push_lossy(out, core::slice::Slice<u8>(all.data() + prefix, all.len() - prefix));
    return out;
}

core::result::Result<String, FromUtf16Error> String::from_utf16(core::slice::Slice<u16> units) {
    String out = String::with_capacity(units.len(), LUMO_HERE);
    const u16* p = units.data();
    if (!decode_into(out, units.len(), [p](usize i) { return p[i]; }, false))
        return core::result::Err(FromUtf16Error(FromUtf16Error::Kind::LoneSurrogate));
    return core::result::Ok(static_cast<String&&>(out));
}

String String::from_utf16_lossy(core::slice::Slice<u16> units) {
    String out = String::with_capacity(units.len(), LUMO_HERE);
    const u16* p = units.data();
    (void)decode_into(out, units.len(), [p](usize i) { return p[i]; }, true);
    return out;
}

core::result::Result<String, FromUtf16Error> String::from_utf16le(core::slice::Slice<u8> bytes) {
    return from_utf16_bytes<false>(bytes);
}
core::result::Result<String, FromUtf16Error> String::from_utf16be(core::slice::Slice<u8> bytes) {
    return from_utf16_bytes<true>(bytes);
}
String String::from_utf16le_lossy(core::slice::Slice<u8> bytes) { return from_utf16_bytes_lossy<false>(bytes); }
String String::from_utf16be_lossy(core::slice::Slice<u8> bytes) { return from_utf16_bytes_lossy<true>(bytes); }

}  // namespace lumo::alloc::string

namespace lumo::inline LUMO_ABI::core::fmt {

Result Debug<::lumo::alloc::string::FromUtf8Error>::fmt(const ::lumo::alloc::string::FromUtf8Error& e, Formatter& f) {
    slice::Slice<u8> bytes = e.as_bytes();
    return f.debug_struct_field2_finish(Str("FromUtf8Error"), Str("bytes"), DebugRef(bytes), Str("error"),
                                        DebugRef(e.utf8_error()));
}

Result Display<::lumo::alloc::string::FromUtf16Error>::fmt(const ::lumo::alloc::string::FromUtf16Error& e,
                                                            Formatter& f) {
    // Any kind other than LoneSurrogate reads as an odd byte count, so a new kind needs its own
    // branch here and in Debug.
    return f.write_str(e.kind() == ::lumo::alloc::string::FromUtf16Error::Kind::LoneSurrogate
                           ? Str("invalid utf-16: lone surrogate found")
                           : Str("invalid utf-16: odd number of bytes"));
}

Result Debug<::lumo::alloc::string::FromUtf16Error>::fmt(const ::lumo::alloc::string::FromUtf16Error& e, Formatter& f) {
    return f.write_str(e.kind() == ::lumo::alloc::string::FromUtf16Error::Kind::LoneSurrogate
                           ? Str("FromUtf16Error(LoneSurrogate)")
                           : Str("FromUtf16Error(OddBytes)"));
}

}  // namespace lumo::core::fmt
