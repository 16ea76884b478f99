#!/usr/bin/env python3
"""Writes the seeds of fuzz/dwarf_fuzz.cpp: the DWARF sections of the test program
tests/programs/dwarf/ in several formats, in the fuzz target's input layout.

    python3 tools/gen_dwarf_fuzz_seeds.py <build>/tests/programs/dwarf fuzz/corpus/dwarf
"""
import os
import struct
import sys

SECTIONS = [".debug_info", ".debug_abbrev", ".debug_str", ".debug_str_offsets", ".debug_addr",
            ".debug_aranges", ".debug_line", ".debug_line_str", ".debug_ranges", ".debug_rnglists",
            ".debug_types", ".debug_cu_index", ".debug_info.dwo", ".debug_abbrev.dwo"]
# The dwo entries of a package also take the package's string and line sections.
PACKAGE_ALIASES = {".debug_str": ".debug_str.dwo", ".debug_str_offsets": ".debug_str_offsets.dwo",
                   ".debug_line": ".debug_line.dwo", ".debug_rnglists": ".debug_rnglists.dwo"}


def sections(path):
    data = open(path, "rb").read()
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    heads = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    stroff = heads[shstrndx][4]
    out = {}
    for h in heads:
        end = data.index(b"\0", stroff + h[0])
        name = data[stroff + h[0]:end].decode()
        if h[1] != 8 and name not in out:
            out[name] = data[h[4]:h[4] + h[5]]
    return out


def seed(main, extra, flags, base, step):
    out = bytearray(struct.pack("<BQH", flags, base, step))
    for name in SECTIONS:
        b = main.get(name, b"")
        if not b and extra is not None:
            b = extra.get(PACKAGE_ALIASES.get(name, name), b"")
        out += struct.pack("<I", len(b)) + b
    return bytes(out)


def main():
    src, dst = sys.argv[1], sys.argv[2]
    os.makedirs(dst, exist_ok=True)
    for variant, extra_name, flags in [("gcc_dwarf5", None, 0), ("gcc_dwarf4", None, 0), ("gcc_types4", None, 0),
                                       ("gcc_dwarf64", None, 0), ("clang_dwarf5", None, 0),
                                       ("gcc_package5", "prog.dwp", 1), ("gcc_split4", "other.dwo", 2)]:
        prog = os.path.join(src, variant, "prog")
        if not os.path.exists(prog):
            continue
        main_s = sections(prog)
        extra = sections(os.path.join(src, variant, extra_name)) if extra_name else None
        with open(os.path.join(dst, variant), "wb") as f:
            f.write(seed(main_s, extra, flags, 0x1040, 7))


if __name__ == "__main__":
    main()
