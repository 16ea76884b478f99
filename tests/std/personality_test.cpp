// The LSDA reader on hand-made tables: every call-site encoding, every landing-pad base
// encoding, the action records, and the malformed cases; and the personality's own checks.
#include <lumo/std/sys/personality/dwarf/eh.hpp>

#include <gtest/gtest.h>

#include <unwind.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <vector>

extern "C" _Unwind_Reason_Code lumo_eh_personality(int, _Unwind_Action, _Unwind_Exception_Class, _Unwind_Exception*,
                                                   _Unwind_Context*);

namespace {

namespace eh = lumo::std::sys::personality::dwarf::eh;
using eh::EHAction;
using eh::EHActionKind;
using lumo::u8;
using lumo::usize;

constexpr usize FUNC = 0x400000;

// Bytes of an LSDA under construction.
struct Bytes {
    std::vector<u8> b;
    Bytes& byte(unsigned v) {
        b.push_back(static_cast<u8>(v));
        return *this;
    }
    Bytes& uleb(uint64_t v) {
        do {
            u8 x = v & 0x7F;
            v >>= 7;
            b.push_back(static_cast<u8>(x | (v != 0 ? 0x80 : 0)));
        } while (v != 0);
        return *this;
    }
    Bytes& sleb(int64_t v) {
        for (;;) {
            u8 x = v & 0x7F;
            v >>= 7;
            bool done = (v == 0 && (x & 0x40) == 0) || (v == -1 && (x & 0x40) != 0);
            b.push_back(static_cast<u8>(x | (done ? 0 : 0x80)));
            if (done) return *this;
        }
    }
    Bytes& fixed(uint64_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<u8>(v >> (8 * i)));
        return *this;
    }
    // A value in the offset format of an encoding's low four bits.
    Bytes& encoded(u8 format, int64_t v) {
        switch (format) {
        case eh::DW_EH_PE_uleb128: return uleb(static_cast<uint64_t>(v));
        case eh::DW_EH_PE_sleb128: return sleb(v);
        case eh::DW_EH_PE_udata2:
        case eh::DW_EH_PE_sdata2: return fixed(static_cast<uint64_t>(v), 2);
        case eh::DW_EH_PE_udata4:
        case eh::DW_EH_PE_sdata4: return fixed(static_cast<uint64_t>(v), 4);
        default: return fixed(static_cast<uint64_t>(v), 8);
        }
    }
    Bytes& append(const Bytes& o) {
        b.insert(b.end(), o.b.begin(), o.b.end());
        return *this;
    }
};

// Answers for the bases; records what the reader asked for.
struct Frame {
    usize func_start = FUNC;
    usize text = 0x10000;
    usize data = 0x20000;
    int base_queries = 0;
    usize loaded_from = 0;

    static usize text_base(void* env) {
        auto* f = static_cast<Frame*>(env);
        ++f->base_queries;
        return f->text;
    }
    static usize data_base(void* env) {
        auto* f = static_cast<Frame*>(env);
        ++f->base_queries;
        return f->data;
    }
    // An indirect base "loads" a value derived from the address.
    static usize load(usize address, void* env) {
        static_cast<Frame*>(env)->loaded_from = address;
        return address ^ 0x5555;
    }
};

// The action at ip over bytes copied into a buffer aligned to 16 (at `shift` bytes past the
// alignment, for the aligned encoding). Empty: malformed.
std::optional<EHAction> find_at(const std::vector<u8>& lsda, usize ip, Frame& frame, usize shift = 0,
                                const u8** where = nullptr) {
    alignas(16) static u8 buf[4096];
    EXPECT_LE(lsda.size() + shift, sizeof buf);
    std::memset(buf, 0xCC, sizeof buf);
    if (!lsda.empty()) std::memcpy(buf + shift, lsda.data(), lsda.size());
    if (where != nullptr) *where = buf + shift;
    eh::EHContext ctx{ip, frame.func_start, &frame, &Frame::text_base, &Frame::data_base, &Frame::load};
    auto r = eh::find_eh_action(buf + shift, lsda.size(), ctx);
    if (r.is_err()) return std::nullopt;
    return r.value_unchecked();
}
std::optional<EHAction> find_at(const std::vector<u8>& lsda, usize ip) {
    Frame frame;
    return find_at(lsda, ip, frame);
}

EHAction none() { return {EHActionKind::None, 0}; }
EHAction terminate() { return {EHActionKind::Terminate, 0}; }
EHAction cleanup(usize pad) { return {EHActionKind::Cleanup, pad}; }
EHAction catch_(usize pad) { return {EHActionKind::Catch, pad}; }
EHAction filter(usize pad) { return {EHActionKind::Filter, pad}; }

std::string show(const std::optional<EHAction>& a) {
    if (!a) return "malformed";
    const char* names[] = {"none", "cleanup", "catch", "filter", "terminate"};
    return std::string(names[static_cast<int>(a->kind)]) + "@" + std::to_string(a->landing_pad);
}

// The common header: LPStart omitted, no type table, the call-site encoding and the table.
Bytes header(u8 cs_encoding, const Bytes& call_sites) {
    Bytes h;
    h.byte(0xFF).byte(0xFF).byte(cs_encoding).uleb(call_sites.b.size());
    return h.append(call_sites);
}

struct Record {
    int64_t start, length, pad;
    uint64_t action;
};
Bytes call_sites(u8 format, std::initializer_list<Record> records) {
    Bytes cs;
    for (const Record& r : records) cs.encoded(format, r.start).encoded(format, r.length).encoded(format, r.pad).uleb(r.action);
    return cs;
}

TEST(LsdaReader, NoLsdaMeansNoLandingPad) {
    Frame frame;
    eh::EHContext ctx{FUNC + 4, FUNC, &frame, &Frame::text_base, &Frame::data_base, &Frame::load};
    auto r = eh::find_eh_action(nullptr, 0, ctx);
    ASSERT_TRUE(r.is_ok());
    EXPECT_EQ(r.value_unchecked(), none());
}

// One table, three records and a gap, in every call-site format: the walk must give the
// same answers whatever the format.
TEST(LsdaReader, EveryCallSiteFormatGivesTheSameWalk) {
    const u8 formats[] = {eh::DW_EH_PE_absptr,  eh::DW_EH_PE_uleb128, eh::DW_EH_PE_udata2, eh::DW_EH_PE_udata4,
                          eh::DW_EH_PE_udata8,  eh::DW_EH_PE_sleb128, eh::DW_EH_PE_sdata2, eh::DW_EH_PE_sdata4,
                          eh::DW_EH_PE_sdata8};
    struct Probe {
        usize ip;
        EHAction want;
    };
    const Probe probes[] = {
        {FUNC + 0x00F, terminate()},         // before the first region
        {FUNC + 0x010, cleanup(FUNC + 0x300)},
        {FUNC + 0x01F, cleanup(FUNC + 0x300)},
        {FUNC + 0x020, none()},              // a region without landing pad
        {FUNC + 0x02F, none()},
        {FUNC + 0x030, terminate()},         // between two regions
        {FUNC + 0x040, catch_(FUNC + 0x280)},
        {FUNC + 0x1BF, catch_(FUNC + 0x280)},
        {FUNC + 0x1C0, terminate()},         // past the last region
    };
    for (u8 format : formats) {
        Bytes cs = call_sites(format, {{0x10, 0x10, 0x300, 0}, {0x20, 0x10, 0, 0}, {0x40, 0x180, 0x280, 1}});
        Bytes lsda = header(format, cs);
        lsda.sleb(1).sleb(0);  // action 1: catch
        for (const Probe& p : probes)
            EXPECT_EQ(show(find_at(lsda.b, p.ip)), show(p.want)) << "format " << int(format) << " ip +" << (p.ip - FUNC);
    }
}

// Action records: the type filter and the displacement to the next record decide.
TEST(LsdaReader, ActionRecordsDecideBetweenCleanupCatchAndFilter) {
    struct Case {
        const char* what;
        Bytes actions;
        uint64_t index;
        EHAction want;
    };
    std::vector<Case> cases = {
        {"index 0 is a cleanup without record", Bytes(), 0, cleanup(FUNC + 0x80)},
        {"filter 0, no next", Bytes().sleb(0).sleb(0), 1, cleanup(FUNC + 0x80)},
        {"filter 1, no next", Bytes().sleb(1).sleb(0), 1, catch_(FUNC + 0x80)},
        {"filter 300 (two bytes)", Bytes().sleb(300).sleb(0), 1, catch_(FUNC + 0x80)},
        {"filter -1, no next", Bytes().sleb(-1).sleb(0), 1, filter(FUNC + 0x80)},
        {"filter -200 (two bytes)", Bytes().sleb(-200).sleb(0), 1, filter(FUNC + 0x80)},
        {"filter 0 with a next record", Bytes().sleb(0).sleb(-3), 1, catch_(FUNC + 0x80)},
        {"filter -1 with a next record", Bytes().sleb(-1).sleb(5), 1, catch_(FUNC + 0x80)},
        {"the second record", Bytes().sleb(1).sleb(0).sleb(-2).sleb(0), 3, filter(FUNC + 0x80)},
        {"the second record, a cleanup", Bytes().sleb(1).sleb(0).sleb(0).sleb(0), 3, cleanup(FUNC + 0x80)},
    };
    for (const Case& c : cases) {
        Bytes lsda = header(eh::DW_EH_PE_uleb128, call_sites(eh::DW_EH_PE_uleb128, {{0, 0x40, 0x80, c.index}}));
        lsda.append(c.actions);
        EXPECT_EQ(show(find_at(lsda.b, FUNC + 8)), show(c.want)) << c.what;
    }
}

// A type table offset is skipped whatever its length; an omitted one takes no byte.
TEST(LsdaReader, TypeTableOffsetIsSkipped) {
    for (uint64_t offset : {uint64_t{0}, uint64_t{5}, uint64_t{200}, uint64_t{1} << 40}) {
        Bytes cs = call_sites(eh::DW_EH_PE_udata4, {{0, 0x40, 0x80, 1}});
        Bytes lsda;
        lsda.byte(0xFF).byte(0x9B).uleb(offset).byte(eh::DW_EH_PE_udata4).uleb(cs.b.size()).append(cs).sleb(1).sleb(0);
        EXPECT_EQ(show(find_at(lsda.b, FUNC + 1)), show(catch_(FUNC + 0x80))) << offset;
    }
}

// The landing-pad base in every encoding: pad offset 0x80 is added to the base it gives.
TEST(LsdaReader, LandingPadBaseInEveryEncoding) {
    struct Case {
        const char* what;
        Bytes lpstart;  // the encoding byte and its value
        usize shift;    // where the LSDA starts past 16-byte alignment
        Frame frame;
        // The base, given the address of the LSDA; 0: malformed.
        std::function<usize(usize lsda)> base;
    };
    Frame plain;
    Frame zero_text;
    zero_text.text = 0;
    Frame zero_data;
    zero_data.data = 0;
    Frame no_start;
    no_start.func_start = 0;
    std::vector<Case> cases = {
        {"absolute pointer", Bytes().byte(0x00).fixed(0x7000000, 8), 0, plain, [](usize) { return usize{0x7000000}; }},
        {"absolute udata4 is malformed", Bytes().byte(0x03).fixed(0x7000, 4), 0, plain, [](usize) { return usize{0}; }},
        {"pc-relative udata4", Bytes().byte(0x13).fixed(0x1000, 4), 0, plain, [](usize l) { return l + 1 + 0x1000; }},
        {"pc-relative sdata4, backwards", Bytes().byte(0x1B).fixed(static_cast<uint32_t>(-0x100), 4), 0, plain,
         [](usize l) { return l + 1 - 0x100; }},
        {"pc-relative sleb128", Bytes().byte(0x19).sleb(-64), 0, plain, [](usize l) { return l + 1 - 64; }},
        {"pc-relative udata2", Bytes().byte(0x12).fixed(0xFFFF, 2), 0, plain, [](usize l) { return l + 1 + 0xFFFF; }},
        {"pc-relative sdata2", Bytes().byte(0x1A).fixed(0xFFFF, 2), 0, plain, [](usize l) { return l + 1 - 1; }},
        {"pc-relative udata8", Bytes().byte(0x14).fixed(0x20, 8), 0, plain, [](usize l) { return l + 1 + 0x20; }},
        {"pc-relative sdata8", Bytes().byte(0x1C).fixed(static_cast<uint64_t>(-8), 8), 0, plain,
         [](usize l) { return l + 1 - 8; }},
        {"pc-relative uleb128", Bytes().byte(0x11).uleb(1000), 0, plain, [](usize l) { return l + 1 + 1000; }},
        {"pc-relative bad format 0x05", Bytes().byte(0x15).fixed(0, 8), 0, plain, [](usize) { return usize{0}; }},
        {"text-relative", Bytes().byte(0x23).fixed(0x40, 4), 0, plain, [](usize) { return usize{0x10000 + 0x40}; }},
        {"text-relative, zero base, pointer", Bytes().byte(0x20).fixed(0x9000, 8), 0, zero_text,
         [](usize) { return usize{0x9000}; }},
        {"text-relative, zero base, udata4", Bytes().byte(0x23).fixed(0x40, 4), 0, zero_text,
         [](usize) { return usize{0}; }},
        {"data-relative", Bytes().byte(0x3B).fixed(static_cast<uint32_t>(-0x10), 4), 0, plain,
         [](usize) { return usize{0x20000 - 0x10}; }},
        {"data-relative, zero base, pointer", Bytes().byte(0x30).fixed(0x9100, 8), 0, zero_data,
         [](usize) { return usize{0x9100}; }},
        {"data-relative, zero base, sleb128", Bytes().byte(0x39).sleb(1), 0, zero_data, [](usize) { return usize{0}; }},
        {"function-relative", Bytes().byte(0x41).uleb(0x123), 0, plain, [](usize) { return FUNC + 0x123; }},
        {"function-relative, function start 0", Bytes().byte(0x41).uleb(0x123), 0, no_start,
         [](usize) { return usize{0}; }},
        // At offset 3 past alignment the value starts 4 bytes later, at the next multiple of 8.
        {"aligned", Bytes().byte(0x50).fixed(0, 4).fixed(0x7100000, 8), 3, plain, [](usize) { return usize{0x7100000}; }},
        {"aligned, already aligned", Bytes().byte(0x50).fixed(0x7200000, 8), 7, plain,
         [](usize) { return usize{0x7200000}; }},
        {"aligned udata4 is malformed", Bytes().byte(0x53).fixed(0, 8), 0, plain, [](usize) { return usize{0}; }},
        {"application 6 is malformed", Bytes().byte(0x60).fixed(0, 8), 0, plain, [](usize) { return usize{0}; }},
        {"application 7 is malformed", Bytes().byte(0x70).fixed(0, 8), 0, plain, [](usize) { return usize{0}; }},
        {"indirect function-relative", Bytes().byte(0xC3).fixed(0x30, 4), 0, plain,
         [](usize) { return (FUNC + 0x30) ^ 0x5555; }},
        {"indirect absolute", Bytes().byte(0x80).fixed(0x8000, 8), 0, plain, [](usize) { return usize{0x8000 ^ 0x5555}; }},
        {"wrapping: pc-relative below address 0", Bytes().byte(0x1C).fixed(static_cast<uint64_t>(INT64_MIN), 8), 0, plain,
         [](usize l) { return l + 1 + static_cast<usize>(INT64_MIN); }},
    };
    for (Case& c : cases) {
        Bytes rest;
        rest.byte(0xFF).byte(eh::DW_EH_PE_uleb128);
        Bytes cs = call_sites(eh::DW_EH_PE_uleb128, {{0, 0x40, 0x80, 0}});
        rest.uleb(cs.b.size()).append(cs);
        Bytes lsda = c.lpstart;
        lsda.append(rest);
        const u8* at = nullptr;
        auto got = find_at(lsda.b, FUNC + 4, c.frame, c.shift, &at);
        usize base = c.base(reinterpret_cast<usize>(at));
        if (base == 0) {
            EXPECT_FALSE(got.has_value()) << c.what << ": " << show(got);
        } else {
            EXPECT_EQ(show(got), show(cleanup(base + 0x80))) << c.what;
        }
    }
}

// The bases are asked for only by the encodings that use them.
TEST(LsdaReader, BasesAreAskedForOnlyWhenNeeded) {
    Bytes cs = call_sites(eh::DW_EH_PE_uleb128, {{0, 0x40, 0x80, 0}});
    Bytes lsda = header(eh::DW_EH_PE_uleb128, cs);
    Frame frame;
    ASSERT_TRUE(find_at(lsda.b, FUNC + 1, frame).has_value());
    EXPECT_EQ(frame.base_queries, 0);
    EXPECT_EQ(frame.loaded_from, 0u);
}

TEST(LsdaReader, CallSiteEncodingWithApplicationBits) {
    struct Case {
        u8 encoding;
        bool empty;
        std::optional<EHAction> want;
    };
    const Case cases[] = {
        {0xFF, true, terminate()}, {0xFF, false, std::nullopt}, {0x1B, true, terminate()},
        {0x1B, false, std::nullopt}, {0x9B, false, std::nullopt}, {0x10, true, terminate()},
    };
    for (const Case& c : cases) {
        Bytes cs = c.empty ? Bytes() : call_sites(eh::DW_EH_PE_udata4, {{0, 0x40, 0x80, 0}});
        EXPECT_EQ(show(find_at(header(c.encoding, cs).b, FUNC + 1)), show(c.want))
            << int(c.encoding) << (c.empty ? " empty" : "");
    }
}

TEST(LsdaReader, CallSiteFormatsWithoutReadingAreMalformed) {
    for (u8 format : {0x05, 0x06, 0x07, 0x08, 0x0D, 0x0E, 0x0F}) {
        Bytes cs;
        cs.fixed(0, 8).fixed(0, 8).uleb(0);
        EXPECT_FALSE(find_at(header(format, cs).b, FUNC + 1).has_value()) << int(format);
        // Nothing is read in an empty table.
        EXPECT_EQ(show(find_at(header(format, Bytes()).b, FUNC + 1)), show(terminate())) << int(format);
    }
}

// A table that ends early is malformed at every cut, never read past its end.
TEST(LsdaReader, EveryTruncationIsMalformed) {
    Bytes cs = call_sites(eh::DW_EH_PE_sdata4, {{0x0, 0x10, 0x90, 0}, {0x10, 0x10, 0x80, 3}});
    Bytes lsda;
    lsda.byte(0x1B).fixed(0x40, 4).byte(0x9B).uleb(300).byte(eh::DW_EH_PE_sdata4).uleb(cs.b.size()).append(cs);
    lsda.sleb(1).sleb(0).sleb(-300).sleb(0);
    const u8* at = nullptr;
    Frame frame;
    auto whole = find_at(lsda.b, FUNC + 0x14, frame, 0, &at);
    ASSERT_EQ(show(whole), show(filter(reinterpret_cast<usize>(at) + 1 + 0x40 + 0x80)));
    for (usize cut = 0; cut < lsda.b.size(); ++cut) {
        std::vector<u8> part(lsda.b.begin(), lsda.b.begin() + static_cast<long>(cut));
        EXPECT_FALSE(find_at(part, FUNC + 0x14).has_value()) << "cut at " << cut;
    }
}

// An action index past the table, or one that wraps below the LSDA, is malformed.
TEST(LsdaReader, ActionIndexOutsideTheTableIsMalformed) {
    for (uint64_t index : {uint64_t{3}, uint64_t{1000}, ~uint64_t{0} - 40}) {
        Bytes lsda = header(eh::DW_EH_PE_uleb128, call_sites(eh::DW_EH_PE_uleb128, {{0, 0x40, 0x80, index}}));
        lsda.sleb(1).sleb(0);
        EXPECT_FALSE(find_at(lsda.b, FUNC + 1).has_value()) << index;
    }
}

// LEB128 values longer than 64 bits keep their low 64 bits; signed ones extend the sign
// from bit 6 of the last byte.
TEST(LsdaReader, OverlongLeb128KeepsTheLowBits) {
    Bytes cs;
    // start 0x10 spelled in 12 bytes, length 0x10, pad 0x80, action 0.
    cs.byte(0x90);
    for (int i = 0; i < 10; ++i) cs.byte(0x80);
    cs.byte(0x00).uleb(0x10).uleb(0x80).uleb(0);
    Bytes lsda = header(eh::DW_EH_PE_uleb128, cs);
    EXPECT_EQ(show(find_at(lsda.b, FUNC + 0x18)), show(cleanup(FUNC + 0x80)));

    // sleb128: -16 spelled in 11 bytes, a region start at func - 16.
    Bytes scs;
    scs.byte(0xF0);
    for (int i = 0; i < 9; ++i) scs.byte(0xFF);
    scs.byte(0x7F).sleb(0x20).sleb(0x80).uleb(0);
    Bytes slsda = header(eh::DW_EH_PE_sleb128, scs);
    EXPECT_EQ(show(find_at(slsda.b, FUNC - 8)), show(cleanup(FUNC + 0x80)));
    EXPECT_EQ(show(find_at(slsda.b, FUNC - 17)), show(terminate()));
}

// The personality refuses another interface version before it looks at the frame.
TEST(Personality, RefusesOtherVersions) {
    for (int version : {0, 2, -1})
        EXPECT_EQ(lumo_eh_personality(version, _UA_SEARCH_PHASE, 0, nullptr, nullptr), _URC_FATAL_PHASE1_ERROR);
}

}  // namespace
