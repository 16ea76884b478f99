// Renders templates built from the input at run time, the way a compiler emits them: random
// literal runs and placeholders with random options, widths, precisions, explicit indices and
// counted widths, over slots of many types and capabilities. Well-formed by construction
// (indices name slots of the right kind), so any crash or sanitizer report is a real fault.
#include <lumo/core/fmt/fmt.hpp>

#include <cstdint>
#include <cstdlib>
#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

namespace fmt = lumo::core::fmt;
using lumo::u8;

namespace {

// Reads from the front of the input. Once it runs out, byte() gives 0 and leaves p alone, so the
// wider reads need no length checks and a short input still yields a complete, repeatable case.
struct Input {
    const uint8_t* p;
    size_t n;
    uint8_t byte() {
        if (n == 0) return 0;
        --n;
        return *p++;
    }
    uint16_t u16() { return static_cast<uint16_t>(byte() | (byte() << 8)); }
    uint32_t u32() { return static_cast<uint32_t>(u16()) | (static_cast<uint32_t>(u16()) << 16); }
    uint64_t u64() { return static_cast<uint64_t>(u32()) | (static_cast<uint64_t>(u32()) << 32); }
};

// Collects the rendered text up to limit bytes, so one class serves both as the full reference and
// as the writer that fails part-way.
class Sink final : public fmt::Write {
public:
    std::string out;
    size_t limit;
    explicit Sink(size_t limit) : limit(limit) {}
    fmt::Result write_str(lumo::Str s) override {
        // The test comes before the append, so a refused piece leaves out untouched: with limit 5
        // and 3 bytes held, a 3-byte piece is refused whole.
        if (out.size() + s.len() > limit) return lumo::core::result::Err(fmt::Error{});
        out.append(s.data(), s.len());
        return lumo::core::result::Ok();
    }
};

// Values the slots point at.
struct Values {
    int32_t i32 = 0;
    uint64_t u64 = 0;
    int64_t i64 = 0;
    __int128 i128 = 0;
    unsigned __int128 u128 = 0;
    uint8_t u8v = 0;
    bool b = false;
    lumo::Char ch = 0;
    // A view into text_storage, which must not change once this is set.
    lumo::Str text;
    const void* ptr = nullptr;
    std::string text_storage;
};

using fmt::Kind;
using fmt::make_argument;

// The arguments refer to the fields of v, so v must outlive them. The caller passes sel / 5, at
// most 50, which reaches all 24 cases.
fmt::Argument pick_value_slot(uint8_t sel, Values& v) {
    switch (sel % 24) {
        case 0: return make_argument<Kind::Display>(v.i32);
        case 1: return make_argument<Kind::Debug>(v.i32);
        case 2: return make_argument<Kind::LowerHex>(v.u64);
        case 3: return make_argument<Kind::UpperHex>(v.i64);
        case 4: return make_argument<Kind::Octal>(v.u8v);
        case 5: return make_argument<Kind::Binary>(v.i128);
        case 6: return make_argument<Kind::Display>(v.u128);
        case 7: return make_argument<Kind::Display>(v.i128);
        case 8: return make_argument<Kind::LowerExp>(v.u64);
        case 9: return make_argument<Kind::UpperExp>(v.u128);
        case 10: return make_argument<Kind::Display>(v.text);
        case 11: return make_argument<Kind::Debug>(v.text);
        case 12: return make_argument<Kind::Display>(v.ch);
        case 13: return make_argument<Kind::Debug>(v.ch);
        case 14: return make_argument<Kind::Display>(v.b);
        case 15: return make_argument<Kind::Pointer>(v.ptr);
        case 16: return make_argument<Kind::Debug>(v.u128);
        case 17: return make_argument<Kind::LowerExp>(v.i128);
        case 18: return make_argument<Kind::Display>(v.i64);
        case 19: return make_argument<Kind::Debug>(v.u8v);
        case 20: return make_argument<Kind::LowerHex>(v.i128);
        case 21: return make_argument<Kind::Display>(v.u64);
        case 22: return make_argument<Kind::UpperExp>(v.i32);
        default: return make_argument<Kind::Debug>(v.i64);
    }
}

// Low byte first: 400 (0x0190) becomes 90 01.
void put_u16(std::vector<u8>& t, uint16_t v) {
    t.push_back(static_cast<u8>(v));
    t.push_back(static_cast<u8>(v >> 8));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    Values v;
    v.i32 = static_cast<int32_t>(in.u32());
    v.u64 = in.u64();
    v.i64 = static_cast<int64_t>(in.u64());
    v.u128 = (static_cast<unsigned __int128>(in.u64()) << 64) | in.u64();
    // The XOR touches only the low 64 bits, so the top half, sign bit included, matches u128.
    v.i128 = static_cast<__int128>(v.u128 ^ in.u64());
    v.u8v = in.byte();
    v.b = in.byte() & 1;
    v.ch = static_cast<lumo::Char>(in.u32() % 0x110000);
    // The modulo leaves 0 to 0x10FFFF; replacing the surrogates as well leaves only scalar values.
    if (v.ch >= 0xD800 && v.ch < 0xE000) v.ch = 0xFFFD;
    v.ptr = reinterpret_cast<const void*>(static_cast<uintptr_t>(in.u64()));
    // Text: valid UTF-8 built from code points.
    size_t text_chars = in.byte() % 24;
    for (size_t k = 0; k < text_chars; ++k) {
        lumo::Char c = static_cast<lumo::Char>(in.u32() % 0x110000);
        if (c >= 0xD800 && c < 0xE000) c = 'x';
        char buf[4];
        // encode_utf8 fills buf while the arguments are evaluated, before append reads it; four
        // bytes hold the longest encoding.
        v.text_storage.append(buf, fmt::encode_utf8(c, buf));
    }
    // Taken only after the last append, since growing the string may move its bytes.
    v.text = lumo::Str(v.text_storage.data(), v.text_storage.size());

    // Slots: a mix of value slots and count slots.
    size_t nslots = 1 + in.byte() % 8;
    std::vector<fmt::Argument> slots;
    std::vector<size_t> value_slots, count_slots;
    for (size_t k = 0; k < nslots; ++k) {
        uint8_t sel = in.byte();
        // The remainder picks the slot's role and the quotient its type: sel 7 gives 7 % 5 = 2, a
        // value slot, and 7 / 5 = 1, Debug of i32.
        if (sel % 5 == 0) {
            slots.push_back(fmt::Argument::from_count(in.u16() % 300));
            count_slots.push_back(k);
        } else {
            slots.push_back(pick_value_slot(sel / 5, v));
            value_slots.push_back(k);
        }
    }
    // At least one value slot must exist, because placeholders below pick one modulo
    // value_slots.size().
    if (value_slots.empty()) {
        slots.push_back(make_argument<Kind::Display>(v.i32));
        value_slots.push_back(slots.size() - 1);
    }

    // The template, tracking the renderer's implicit counter so implicit placeholders always
    // land on value slots.
    std::vector<u8> t;
    size_t counter = 0;
    size_t elements = in.byte() % 12;
    for (size_t e = 0; e < elements && in.n > 0; ++e) {
        uint8_t kind = in.byte();
        if (kind % 3 == 0) {
            size_t len = 1 + in.byte() % 200;
            std::string lit;
            while (lit.size() < len) lit.push_back(static_cast<char>(0x20 + in.byte() % 0x5F));
            // Lengths up to 127 are their own lead byte; longer ones follow 0x80 as two bytes, so
            // 200 becomes 80 C8 00. The length is at least 1, which keeps it distinct from the
            // closing 0x00.
            if (len <= 0x7F) {
                t.push_back(static_cast<u8>(len));
            } else {
                t.push_back(0x80);
                put_u16(t, static_cast<uint16_t>(len));
            }
            t.insert(t.end(), lit.begin(), lit.end());
            continue;
        }
        // Bits 0x01, 0x02, 0x04 and 0x08 say that options, width, precision and index follow; 0x10
        // and 0x20 make width and precision name a count slot instead of giving the number.
        uint8_t bits = in.byte() & 0x3F;
        uint32_t options = in.u32();
        // Fill must be a scalar value for the output to stay UTF-8.
        uint32_t fill = options & 0x1FFFFF;
        // Only the low 21 bits are replaced; the other option bits stay as the input gave them.
        if (fill >= 0x110000 || (fill >= 0xD800 && fill < 0xE000)) options = (options & ~0x1FFFFFu) | '*';
        uint16_t width = in.u16() % 400, precision = in.u16() % 400;
        size_t index = counter;
        bool index_ok = counter < slots.size() && counter < SIZE_MAX &&
                        std::find(value_slots.begin(), value_slots.end(), counter) != value_slots.end();
        // The counter may be past the last slot or on a count slot; an explicit index is then
        // forced.
        if (!index_ok) bits |= 0x08;
        if (bits & 0x08) index = value_slots[in.byte() % value_slots.size()];
        if (bits & 0x10) {
            // Without a count slot there is nothing to name, so the bit is dropped and width stays
            // a literal number.
            if (count_slots.empty()) bits &= ~0x10;
            else width = static_cast<uint16_t>(count_slots[in.byte() % count_slots.size()]);
        }
        if (bits & 0x20) {
            if (count_slots.empty()) bits &= ~0x20;
            else precision = static_cast<uint16_t>(count_slots[in.byte() % count_slots.size()]);
        }
        // A template giving a width or precision always gives the options word.
        if (bits & 0x06) bits |= 0x01;
        if (bits == 0) {
            t.push_back(0xC0);
        } else {
            t.push_back(static_cast<u8>(0xC0 | bits));
            if (bits & 0x01) {
                // Low half first, so the whole word lies in the template lowest byte first.
                put_u16(t, static_cast<uint16_t>(options));
                put_u16(t, static_cast<uint16_t>(options >> 16));
            }
            if (bits & 0x02) put_u16(t, width);
            if (bits & 0x04) put_u16(t, precision);
            if (bits & 0x08) put_u16(t, static_cast<uint16_t>(index));
        }
        // An explicit index also moves the counter: after index 3 the next implicit placeholder
        // takes slot 4.
        counter = index + 1;
    }
    // No template length is passed to new_v1, so this byte marks the end.
    t.push_back(0x00);

    // Built from raw pointers, so t and slots must not grow from here on.
    fmt::Arguments args = fmt::Arguments::new_v1(t.data(), slots.data());
    Sink sink(1 << 20);
    (void)fmt::write(sink, args);
    (void)args.estimated_capacity();
    // A sink that refuses part-way must only ever stop early.
    Sink small(in.byte());
    // Success under the small limit, 0 to 255 bytes, means nothing was refused, so the text must
    // equal the full rendering; an error is accepted as it is.
    if (fmt::write(small, args).is_ok() && small.out != sink.out) abort();
    return 0;
}
