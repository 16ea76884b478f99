# Compile and link flags of the library and everything built with it, and the configuration
# hash that names the shared object.

if(NOT CMAKE_CXX_COMPILER_ID MATCHES "^(GNU|Clang)$")
  message(FATAL_ERROR "LumoStd builds with GCC or Clang, not ${CMAKE_CXX_COMPILER_ID}")
endif()

# Sanitizers apply to the whole tree: an instrumented test against an uninstrumented library
# would miss the faults that matter.
set(LUMO_SANITIZE_FLAGS "")
if(LUMO_SANITIZE STREQUAL "address")
  set(LUMO_SANITIZE_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer)
elseif(LUMO_SANITIZE STREQUAL "thread")
  set(LUMO_SANITIZE_FLAGS -fsanitize=thread)
elseif(NOT LUMO_SANITIZE STREQUAL "")
  message(FATAL_ERROR "LUMO_SANITIZE must be empty, 'address' or 'thread', not '${LUMO_SANITIZE}'")
endif()

if(LUMO_BUILD_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "LUMO_BUILD_FUZZ needs clang (libFuzzer); configure with the `fuzz` preset")
  endif()
  if(NOT LUMO_SANITIZE STREQUAL "address")
    message(FATAL_ERROR "LUMO_BUILD_FUZZ needs LUMO_SANITIZE=address: the library is fuzzed instrumented")
  endif()
endif()

add_compile_options(${LUMO_SANITIZE_FLAGS})
# The shared object is linked without the sanitizer runtime, as clang does anyway: the program
# brings it (it must be loaded first), and the library's NEEDED list stays libc, libgcc_s and
# the loader under every preset.
foreach(_lumo_flag IN LISTS LUMO_SANITIZE_FLAGS)
  string(REPLACE "," "$<COMMA>" _lumo_flag "${_lumo_flag}")
  add_link_options("$<$<NOT:$<STREQUAL:$<TARGET_PROPERTY:NAME>,lumo_std>>:${_lumo_flag}>")
endforeach()
unset(_lumo_flag)
add_compile_options(-Wall -Wextra)

# Tests, their helpers and programs, the examples and the header checks build at -O0 -g: they
# are most of the compile time, and they are there to exercise the library, which keeps the
# build type's -O2. Target options come after CMAKE_CXX_FLAGS_<CONFIG>, so this -O0 wins.
set(LUMO_LOW_OPT_COMPILE_OPTIONS -O0 -g)
function(lumo_low_optimisation target)
  target_compile_options(${target} PRIVATE ${LUMO_LOW_OPT_COMPILE_OPTIONS})
endfunction()

# Only the library's own objects: tests, benchmarks and tools keep default visibility.
set(LUMO_LIB_COMPILE_OPTIONS
  -fPIC
  -fexceptions
  -fvisibility=hidden
  "$<$<COMPILE_LANGUAGE:CXX>:-fvisibility-inlines-hidden>"
  -fno-semantic-interposition
  # RTTI stays on: the library never uses typeid or dynamic_cast, but programs built with RTTI
  # derive from its polymorphic classes (fmt::Write) and need their type_info from here.
  -ffunction-sections
  -fdata-sections)
if(LUMO_BUILD_FUZZ)
  # Coverage feedback from inside the library is what guides libFuzzer through its parsers.
  list(APPEND LUMO_LIB_COMPILE_OPTIONS -fsanitize=fuzzer-no-link)
endif()

# Positions inside the library (__FILE__, __builtin_FILE(), debug info) are relative to the
# repository, e.g. "library/alloc/src/string/string.cpp": a panic message or a backtrace does
# not show where the library happened to be built, and two checkouts build the same bytes.
# The relative spelling covers compilers started with relative paths (ccache with a base
# directory rewrites them so), and a build tree outside the sources gets its own entry.
set(LUMO_LIB_PATH_OPTIONS "-ffile-prefix-map=${PROJECT_SOURCE_DIR}/=")
file(RELATIVE_PATH _lumo_rel_source "${PROJECT_BINARY_DIR}" "${PROJECT_SOURCE_DIR}")
string(REGEX REPLACE "/+$" "" _lumo_rel_source "${_lumo_rel_source}")
if(_lumo_rel_source AND NOT IS_ABSOLUTE "${_lumo_rel_source}")
  list(APPEND LUMO_LIB_PATH_OPTIONS "-ffile-prefix-map=${_lumo_rel_source}/=")
endif()
# The build tree is the compilation directory: it maps to nothing, so that file names written
# relative to it read as repository paths (not "build/test/library/..."); its own files map
# below it. The entry with the slash comes last because the last matching entry wins.
list(APPEND LUMO_LIB_PATH_OPTIONS "-ffile-prefix-map=${PROJECT_BINARY_DIR}=" "-ffile-prefix-map=${PROJECT_BINARY_DIR}/=")
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
  # GCC writes the line table itself: left to the assembler, an empty compilation directory
  # would be filled in with the assembler's working directory.
  list(APPEND LUMO_LIB_PATH_OPTIONS -gno-as-loc-support)
endif()
unset(_lumo_rel_source)

set(LUMO_LIB_LINK_OPTIONS -Wl,--gc-sections)
# A sanitized shared object has undefined __asan_* / __ubsan_* / __tsan_* references by design:
# the runtime comes with the program.
if(NOT LUMO_SANITIZE)
  list(APPEND LUMO_LIB_LINK_OPTIONS -Wl,-z,defs)
endif()

# The name hash: the same configuration always gives the same file name, and any change that
# can change the ABI or the code gives a different one. Where the checkout and the build tree
# are is no part of the configuration: their paths are replaced by placeholders first.
string(TOUPPER "${CMAKE_BUILD_TYPE}" _lumo_bt)
set(_lumo_hash_input
  "version=${PROJECT_VERSION}"
  "cxx=${CMAKE_CXX_COMPILER_ID} ${CMAKE_CXX_COMPILER_VERSION}"
  "c=${CMAKE_C_COMPILER_ID} ${CMAKE_C_COMPILER_VERSION}"
  "build_type=${CMAKE_BUILD_TYPE}"
  "cxx_flags=${CMAKE_CXX_FLAGS} ${CMAKE_CXX_FLAGS_${_lumo_bt}}"
  "c_flags=${CMAKE_C_FLAGS} ${CMAKE_C_FLAGS_${_lumo_bt}}"
  "asm_flags=${CMAKE_ASM_FLAGS} ${CMAKE_ASM_FLAGS_${_lumo_bt}}"
  "std=c++${CMAKE_CXX_STANDARD}"
  "lib_flags=${LUMO_LIB_COMPILE_OPTIONS}"
  # LUMO_LIB_PATH_OPTIONS name paths, and whatever they name, positions are repository-relative.
  "positions=repository-relative"
  "sanitize=${LUMO_SANITIZE_FLAGS}")
string(JOIN "\n" _lumo_hash_input ${_lumo_hash_input})
# Build tree first: it usually lies inside the source tree.
string(REPLACE "${PROJECT_BINARY_DIR}" "<build>" _lumo_hash_input "${_lumo_hash_input}")
string(REPLACE "${PROJECT_SOURCE_DIR}" "<source>" _lumo_hash_input "${_lumo_hash_input}")
string(SHA256 _lumo_sha "${_lumo_hash_input}")
string(SUBSTRING "${_lumo_sha}" 0 16 _lumo_hash)
set(LUMO_STD_HASH "${_lumo_hash}" CACHE INTERNAL "16 hex digits that name libstd-<hash>.so")
set(LUMO_STD_LIB_NAME "std-${LUMO_STD_HASH}" CACHE INTERNAL "The -l name of the library")
unset(_lumo_bt)
unset(_lumo_sha)
unset(_lumo_hash)
unset(_lumo_hash_input)
