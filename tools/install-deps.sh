#!/usr/bin/env bash
# Installs what building and testing LumoStd needs on a Debian 12 machine: the toolchain,
# GoogleTest/GoogleMock, {fmt} (a test uses it next to the library), the tools tests call
# (readelf, pkg-config, strace, python3, addr2line, llvm-symbolizer), clang 14 (the test-clang
# preset; libclang-rt-14-dev holds libFuzzer and the sanitizer runtimes for the fuzz and
# fuzz-ci presets) and ccache, which the build uses when it is there. `llvm` puts
# llvm-symbolizer on PATH under that name, which is where the sanitizer runtimes look for it
# to name the frames of a report. The symbolization tests also need zlib (the library loads
# libz.so.1 for compressed debug sections), llvm-dwp and dwz (a supplementary debug file).
# Does nothing when everything is already installed, so CI pays for apt only once.
set -euo pipefail

packages=(
  cmake ninja-build gcc g++ make
  googletest libgtest-dev libgmock-dev
  pkg-config binutils
  strace python3 file ccache
  libfmt-dev
  clang-14 libclang-rt-14-dev llvm-14 llvm
  zlib1g dwz
)

missing=()
for pkg in "${packages[@]}"; do
  if [[ "$(dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null || true)" != "install ok installed" ]]; then
    missing+=("$pkg")
  fi
done

if [[ ${#missing[@]} -eq 0 ]]; then
  echo "install-deps: all ${#packages[@]} packages present"
  exit 0
fi

echo "install-deps: installing ${missing[*]}"
sudo=()
if [[ $(id -u) -ne 0 ]]; then
  sudo=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${sudo[@]}" apt-get update -q
"${sudo[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}" </dev/null
