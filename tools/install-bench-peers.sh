#!/usr/bin/env bash
# Installs the libraries the benchmarks measure against ({fmt}, Abseil, ICU, libunistring, utf8proc,
# double-conversion, LLVM's demangler, elfutils' libdw), Google Benchmark and what
# bench/compile_time.py and run-bench call (python3, binutils, taskset). Debian 12. Does nothing
# when everything is already installed.
set -euo pipefail

packages=(libfmt-dev libabsl-dev libbenchmark-dev python3 binutils util-linux)
# The text benchmarks' peers: ICU (u_strFromUTF8, u_strToLower), libunistring (u8_check), utf8proc.
packages+=(libicu-dev libunistring-dev libutf8proc-dev)
# The floating-point benchmarks' peer: double-conversion.
packages+=(libdouble-conversion-dev)
# The sorting benchmarks' peer: Boost's pdqsort (header-only).
packages+=(libboost-dev)
# The demangling benchmark's second peer: llvm::itaniumDemangle (libLLVMDemangle.a).
packages+=(llvm-14-dev)
# The backtrace benchmark's peer: Boost.Stacktrace's capture (libboost_stacktrace_basic).
packages+=(libboost-stacktrace-dev)
# The DWARF benchmarks' peers: elfutils' libdw (the line tables, dwfl_module_getsrc),
# addr2line (binutils) and llvm-symbolizer (llvm-14).
packages+=(libdw-dev llvm-14)

missing=()
for pkg in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-bench-peers: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-bench-peers: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
