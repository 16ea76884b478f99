// The LSDA layout read here: a header (landing-pad base encoding and value, type-table
// encoding and offset, call-site encoding and table length), the call-site table (start,
// length, landing pad, action index per record, sorted by start), then the action table
// (type filter and displacement to the next record, both signed LEB128). Type tables are
// never read: a filter above zero is a catch whatever the type.
#include <lumo/std/sys/personality/dwarf/eh.hpp>

#include <cstring>

namespace lumo::inline LUMO_ABI::std::sys::personality::dwarf::eh {

namespace {

using core::result::Err;
using core::result::Ok;

// A cursor over [pos, end) in address space. A read past the end yields 0 and marks the
// reader bad; callers check `bad` before trusting what they read.
struct Reader {
    usize pos;
    usize end;
    bool bad = false;

    bool take(usize n) {
        if (bad || end - pos < n || pos > end) {
            bad = true;
            pos = end;
            return false;
        }
        return true;
    }
    u8 read_u8() {
        if (!take(1)) return 0;
        u8 b = *reinterpret_cast<const u8*>(pos);
        pos += 1;
        return b;
    }
    template <class T>
    T read_fixed() {
        T v{};
        if (!take(sizeof(T))) return v;
        ::std::memcpy(&v, reinterpret_cast<const void*>(pos), sizeof(T));
        pos += sizeof(T);
        return v;
    }
    // Bits past the 64th are dropped (an over-long value is not detected).
    u64 read_uleb128() {
        u64 result = 0;
        unsigned shift = 0;
        u8 byte;
        do {
            byte = read_u8();
            if (shift < 64) result |= static_cast<u64>(byte & 0x7F) << shift;
            if (shift < 64) shift += 7;
        } while ((byte & 0x80) != 0 && !bad);
        return result;
    }
    // Sign-extended from bit 6 of the last byte.
    i64 read_sleb128() {
        u64 result = 0;
        unsigned shift = 0;
        u8 byte;
        do {
            byte = read_u8();
            if (shift < 64) result |= static_cast<u64>(byte & 0x7F) << shift;
            if (shift < 64) shift += 7;
        } while ((byte & 0x80) != 0 && !bad);
        if (shift < 64 && (byte & 0x40) != 0) result |= ~u64{0} << shift;
        return static_cast<i64>(result);
    }
};

// A value in one of the offset formats (the low four bits of an encoding), as an address
// offset; false for a format that has no reading.
bool read_encoded_offset(Reader& r, u8 format, usize& out) {
    switch (format) {
    case DW_EH_PE_absptr:
    case DW_EH_PE_udata8:
        out = r.read_fixed<u64>();
        return true;
    case DW_EH_PE_sdata8:
        out = static_cast<usize>(r.read_fixed<i64>());
        return true;
    case DW_EH_PE_uleb128:
        out = r.read_uleb128();
        return true;
    case DW_EH_PE_udata2:
        out = r.read_fixed<u16>();
        return true;
    case DW_EH_PE_sdata2:
        out = static_cast<usize>(static_cast<i64>(r.read_fixed<i16>()));
        return true;
    case DW_EH_PE_udata4:
        out = r.read_fixed<u32>();
        return true;
    case DW_EH_PE_sdata4:
        out = static_cast<usize>(static_cast<i64>(r.read_fixed<i32>()));
        return true;
    case DW_EH_PE_sleb128:
        out = static_cast<usize>(r.read_sleb128());
        return true;
    default:
        return false;
    }
}

// An encoded pointer (the landing-pad base); false when the encoding is malformed.
bool read_encoded_pointer(Reader& r, const EHContext& ctx, u8 encoding, usize& out) {
    const u8 format = encoding & 0x0F;
    usize base;
    switch (encoding & 0x70) {
    case DW_EH_PE_absptr:
        base = 0;
        break;
    case DW_EH_PE_pcrel:
        base = r.pos;
        break;
    case DW_EH_PE_textrel:
        base = ctx.text_base(ctx.env);
        break;
    case DW_EH_PE_datarel:
        base = ctx.data_base(ctx.env);
        break;
    case DW_EH_PE_funcrel:
        if (ctx.func_start == 0) return false;
        base = ctx.func_start;
        break;
    case DW_EH_PE_aligned: {
        usize aligned = (r.pos + 7) & ~usize{7};
        if (aligned < r.pos || !r.take(aligned - r.pos)) return false;
        r.pos = aligned;
        base = 0;
        break;
    }
    default:
        return false;
    }
    usize value;
    if (base == 0) {
        // Nothing to be relative to: only a whole pointer makes sense.
        if (format != DW_EH_PE_absptr) return false;
        value = r.read_fixed<u64>();
    } else {
        usize offset;
        if (!read_encoded_offset(r, format, offset)) return false;
        value = base + offset;
    }
    if (r.bad) return false;
    if ((encoding & DW_EH_PE_indirect) != 0) value = ctx.load_pointer(value, ctx.env);
    out = value;
    return true;
}

}  // namespace

core::result::Result<EHAction, MalformedLsda> find_eh_action(const u8* lsda, usize len, const EHContext& ctx) {
    if (lsda == nullptr) return Ok(EHAction{EHActionKind::None, 0});
    const usize begin = reinterpret_cast<usize>(lsda);
    // The bound may not wrap around the address space.
    Reader r{begin, len > ~usize{0} - begin ? ~usize{0} : begin + len};

    usize lpad_base = ctx.func_start;
    const u8 lpstart_encoding = r.read_u8();
    if (lpstart_encoding != DW_EH_PE_omit && !read_encoded_pointer(r, ctx, lpstart_encoding, lpad_base))
        return Err(MalformedLsda{});
    if (r.read_u8() != DW_EH_PE_omit) (void)r.read_uleb128();  // type-table offset
    const u8 call_site_encoding = r.read_u8();
    const u64 table_len = r.read_uleb128();
    if (r.bad || table_len > r.end - r.pos) return Err(MalformedLsda{});
    const usize action_table = r.pos + table_len;

    if (call_site_encoding > 0x0F) {
        if (table_len != 0) return Err(MalformedLsda{});
        return Ok(EHAction{EHActionKind::Terminate, 0});
    }

    while (r.pos < action_table) {
        usize start, length, pad;
        if (!read_encoded_offset(r, call_site_encoding, start) || !read_encoded_offset(r, call_site_encoding, length) ||
            !read_encoded_offset(r, call_site_encoding, pad))
            return Err(MalformedLsda{});
        const u64 action = r.read_uleb128();
        if (r.bad) return Err(MalformedLsda{});
        const usize region = ctx.func_start + start;
        // Sorted by start: once a region begins after ip, none covers it.
        if (ctx.ip < region) break;
        if (ctx.ip >= region + length) continue;
        if (pad == 0) return Ok(EHAction{EHActionKind::None, 0});
        const usize landing_pad = lpad_base + pad;
        if (action == 0) return Ok(EHAction{EHActionKind::Cleanup, landing_pad});
        const usize record = action_table + (action - 1);
        if (record < begin) return Err(MalformedLsda{});
        Reader a{record, r.end};
        const i64 filter = a.read_sleb128();
        const i64 next = a.read_sleb128();
        if (a.bad) return Err(MalformedLsda{});
        if (next != 0 || filter > 0) return Ok(EHAction{EHActionKind::Catch, landing_pad});
        if (filter == 0) return Ok(EHAction{EHActionKind::Cleanup, landing_pad});
        return Ok(EHAction{EHActionKind::Filter, landing_pad});
    }
    // ip lies in no region: a place that must not unwind.
    return Ok(EHAction{EHActionKind::Terminate, 0});
}

}  // namespace lumo::std::sys::personality::dwarf::eh
