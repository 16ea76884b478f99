// The reader of a function's language-specific data area (LSDA, the `.gcc_except_table`
// record that the unwinder hands to a personality routine): finds what the frame does at an
// instruction pointer. Exported so that tests and the fuzz target run the routine that the
// personality runs.
#pragma once

// X11 headers define None as a macro; it is set aside while this header uses the name.
#pragma push_macro("None")
#undef None

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>
#include <lumo/core/result/result.hpp>

namespace lumo::inline LUMO_ABI::std::sys::personality::dwarf::eh {

// Pointer encodings of `.eh_frame` and `.gcc_except_table`: the value format in the low four
// bits, the application (what it is relative to) in bits 4 to 6, indirection in bit 7.
inline constexpr u8 DW_EH_PE_omit = 0xFF;
inline constexpr u8 DW_EH_PE_absptr = 0x00;
inline constexpr u8 DW_EH_PE_uleb128 = 0x01;
inline constexpr u8 DW_EH_PE_udata2 = 0x02;
inline constexpr u8 DW_EH_PE_udata4 = 0x03;
inline constexpr u8 DW_EH_PE_udata8 = 0x04;
inline constexpr u8 DW_EH_PE_sleb128 = 0x09;
inline constexpr u8 DW_EH_PE_sdata2 = 0x0A;
inline constexpr u8 DW_EH_PE_sdata4 = 0x0B;
inline constexpr u8 DW_EH_PE_sdata8 = 0x0C;
inline constexpr u8 DW_EH_PE_pcrel = 0x10;
inline constexpr u8 DW_EH_PE_textrel = 0x20;
inline constexpr u8 DW_EH_PE_datarel = 0x30;
inline constexpr u8 DW_EH_PE_funcrel = 0x40;
inline constexpr u8 DW_EH_PE_aligned = 0x50;
inline constexpr u8 DW_EH_PE_indirect = 0x80;

// What the frame does with an exception passing the instruction pointer.
enum class EHActionKind : u8 {
    None,       // no landing pad here: the exception passes
    Cleanup,    // run the landing pad (destructors), then unwinding continues
    Catch,      // the landing pad catches
    Filter,     // a list of the exception types a frame lets through (dynamic exception list)
    Terminate,  // the exception must not pass this frame
};

struct EHAction {
    EHActionKind kind;
    usize landing_pad;  // Cleanup, Catch and Filter only

    friend constexpr bool operator==(const EHAction&, const EHAction&) = default;
};

// The LSDA is malformed: a bad encoding, or a function-relative pointer in a function whose
// start is 0.
struct MalformedLsda {
    friend constexpr bool operator==(const MalformedLsda&, const MalformedLsda&) = default;
};

// What the reader needs to know of the frame. The bases are asked for only when an encoding
// needs them; `env` is passed back to each hook.
struct EHContext {
    usize ip;          // the instruction pointer, already inside the call instruction
    usize func_start;  // the function's first instruction
    void* env;
    usize (*text_base)(void* env);
    usize (*data_base)(void* env);
    // The 8 bytes at `address`: the target of an indirect landing-pad base. The personality
    // loads them; the tests and the fuzz target answer without touching memory.
    usize (*load_pointer)(usize address, void* env);
};

// find_eh_action(): the frame's action at ctx.ip from the LSDA at `lsda` (null: no LSDA, so
// None). Reads only the `len` bytes from `lsda`; running past them is malformed, so the
// personality, which has no length, passes what is left of the address space.
LUMO_API core::result::Result<EHAction, MalformedLsda> find_eh_action(const u8* lsda, usize len,
                                                                      const EHContext& ctx);

}  // namespace lumo::std::sys::personality::dwarf::eh

#pragma pop_macro("None")
