#!/usr/bin/env bash
# Regenerates tests/build/exported-symbols.txt from a built shared object:
#
#   tools/update-exported-symbols.sh <build dir>      (e.g. build/test)
#
# The list is the sorted, unique names of `nm -D --defined-only`; build.exports compares it
# with every GCC RelWithDebInfo build without sanitizers, so regenerate it from such a build.
set -euo pipefail

if [[ $# -ne 1 ]]; then
  echo "usage: $0 <build dir>" >&2
  exit 2
fi
build=$1
repo=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cache="$build/CMakeCache.txt"
if [[ ! -f "$cache" ]]; then
  echo "$0: $build is not a configured build tree (no CMakeCache.txt)" >&2
  exit 1
fi

# cache_value NAME: the value of a CMakeCache.txt entry, empty when absent.
cache_value() {
  sed -n "s/^$1:[A-Z]*=//p" "$cache" | head -n 1
}

build_type=$(cache_value CMAKE_BUILD_TYPE)
sanitize=$(cache_value LUMO_SANITIZE)
hash=$(cache_value LUMO_STD_HASH)
compiler_id=$(sed -n 's/^set(CMAKE_CXX_COMPILER_ID "\(.*\)")$/\1/p' "$build"/CMakeFiles/*/CMakeCXXCompiler.cmake | head -n 1)
if [[ "$build_type" != RelWithDebInfo || -n "$sanitize" || "$compiler_id" != GNU ]]; then
  echo "$0: $build is a $build_type build with ${compiler_id:-an unknown compiler}${sanitize:+ and LUMO_SANITIZE=$sanitize};" \
       "the list comes from a GCC RelWithDebInfo build without sanitizers" >&2
  exit 1
fi
so="$build/libstd-$hash.so"
if [[ -z "$hash" || ! -f "$so" ]]; then
  echo "$0: no $so; build the library first (cmake --build $build --target lumo_std)" >&2
  exit 1
fi

list="$repo/tests/build/exported-symbols.txt"
"${NM:-nm}" -D --defined-only "$so" | awk 'NF >= 3 { print $3 }' | LC_ALL=C sort -u > "$list.tmp"
mv "$list.tmp" "$list"
echo "$(wc -l < "$list") exported symbols of $(basename "$so") written to tests/build/exported-symbols.txt"
