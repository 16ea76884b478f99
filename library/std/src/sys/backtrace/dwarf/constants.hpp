// Private to the library. The DWARF numbers that the .debug_info reader interprets (tags,
// attributes, forms, unit types, range-list entry kinds, package section kinds).
#pragma once

#include <lumo/core/config.hpp>

#include <lumo/core/primitive.hpp>

namespace lumo::inline LUMO_ABI::std::sys::backtrace::dwarf::dw {

// Unit types of a version 5 unit header.
inline constexpr u8 UT_compile = 0x01, UT_type = 0x02, UT_partial = 0x03, UT_skeleton = 0x04,
                    UT_split_compile = 0x05, UT_split_type = 0x06;

// Subprograms and entry points become functions in a unit's index, and inlined subroutines become
// inlined calls. The compile, partial and skeleton tags mark unit DIEs that may supply address
// ranges. Other tags need no constant to be walked over, as their attributes are skipped by form.
inline constexpr u64 TAG_entry_point = 0x03, TAG_compile_unit = 0x11, TAG_inlined_subroutine = 0x1d,
                     TAG_subprogram = 0x2e, TAG_partial_unit = 0x3c, TAG_type_unit = 0x41,
                     TAG_skeleton_unit = 0x4a;

// Values from 0x2000 up are vendor attributes. The resolver reads the MIPS linkage name and the
// GNU dwo_name and addr_base under the same cases as their standard counterparts, while GNU_dwo_id
// and GNU_ranges_base have cases of their own.
inline constexpr u64 AT_name = 0x03, AT_stmt_list = 0x10, AT_low_pc = 0x11, AT_high_pc = 0x12,
                     AT_comp_dir = 0x1b, AT_abstract_origin = 0x31, AT_specification = 0x47, AT_ranges = 0x55,
                     AT_call_column = 0x57, AT_call_file = 0x58, AT_call_line = 0x59, AT_linkage_name = 0x6e,
                     AT_str_offsets_base = 0x72, AT_addr_base = 0x73, AT_rnglists_base = 0x74, AT_dwo_name = 0x76,
                     AT_loclists_base = 0x8c, AT_MIPS_linkage_name = 0x2007, AT_GNU_dwo_name = 0x2130,
                     AT_GNU_dwo_id = 0x2131, AT_GNU_ranges_base = 0x2132, AT_GNU_addr_base = 0x2133;

// A form decides how many bytes a value takes, so a reader must know a form even to step over it.
// Three are unusual: indirect stores the real form in front of the value, implicit_const keeps the
// value in the abbreviation, and flag_present takes no bytes in the DIE. The GNU forms from 0x1f01
// up are pre-standard indexes and references to a supplementary file.
inline constexpr u64 FORM_addr = 0x01, FORM_block2 = 0x03, FORM_block4 = 0x04, FORM_data2 = 0x05,
                     FORM_data4 = 0x06, FORM_data8 = 0x07, FORM_string = 0x08, FORM_block = 0x09,
                     FORM_block1 = 0x0a, FORM_data1 = 0x0b, FORM_flag = 0x0c, FORM_sdata = 0x0d, FORM_strp = 0x0e,
                     FORM_udata = 0x0f, FORM_ref_addr = 0x10, FORM_ref1 = 0x11, FORM_ref2 = 0x12, FORM_ref4 = 0x13,
                     FORM_ref8 = 0x14, FORM_ref_udata = 0x15, FORM_indirect = 0x16, FORM_sec_offset = 0x17,
                     FORM_exprloc = 0x18, FORM_flag_present = 0x19, FORM_strx = 0x1a, FORM_addrx = 0x1b,
                     FORM_ref_sup4 = 0x1c, FORM_strp_sup = 0x1d, FORM_data16 = 0x1e, FORM_line_strp = 0x1f,
                     FORM_ref_sig8 = 0x20, FORM_implicit_const = 0x21, FORM_loclistx = 0x22,
                     FORM_rnglistx = 0x23, FORM_ref_sup8 = 0x24, FORM_strx1 = 0x25, FORM_strx2 = 0x26,
                     FORM_strx3 = 0x27, FORM_strx4 = 0x28, FORM_addrx1 = 0x29, FORM_addrx2 = 0x2a,
                     FORM_addrx3 = 0x2b, FORM_addrx4 = 0x2c, FORM_GNU_addr_index = 0x1f01,
                     FORM_GNU_str_index = 0x1f02, FORM_GNU_ref_alt = 0x1f20, FORM_GNU_strp_alt = 0x1f21;

// Range-list entries of .debug_rnglists.
inline constexpr u8 RLE_end_of_list = 0, RLE_base_addressx = 1, RLE_startx_endx = 2, RLE_startx_length = 3,
                    RLE_offset_pair = 4, RLE_base_address = 5, RLE_start_end = 6, RLE_start_length = 7;

// Section kinds of a package index: version 5 and the GNU version 2 share INFO to LINE and
// STR_OFFSETS; the others differ.
inline constexpr u32 SECT_INFO = 1, SECT_TYPES_V2 = 2, SECT_ABBREV = 3, SECT_LINE = 4, SECT_LOC_V2 = 5,
                     SECT_LOCLISTS = 5, SECT_STR_OFFSETS = 6, SECT_MACINFO_V2 = 7, SECT_MACRO_V2 = 8,
                     SECT_MACRO = 7, SECT_RNGLISTS = 8;

}  // namespace lumo::std::sys::backtrace::dwarf::dw
