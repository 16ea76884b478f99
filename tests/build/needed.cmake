# cmake -DSO=<libstd-*.so> -DREADELF=<readelf> [-DSANITIZE=<name>] -P needed.cmake
#
# The shared object needs exactly libc, libgcc_s and the loader (libm too, if really used):
# libstdc++.so in NEEDED would mean the C++ runtime leaked into the link, and zlib is loaded
# with dlopen when a compressed debug section is first read, so no program pays for it at
# start-up. Its file name and SONAME are libstd-<16 hex digits>.so.

cmake_minimum_required(VERSION 3.25)

if(SANITIZE)
  # The sanitizer runtimes are legitimately NEEDED, and libstdc++ may come in through them.
  message("LUMO-SKIP: NEEDED is not checked under LUMO_SANITIZE=${SANITIZE}")
  return()
endif()

foreach(var SO READELF)
  if(NOT ${var})
    message(FATAL_ERROR "needed.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${SO}")
  message(FATAL_ERROR "no shared object at ${SO}")
endif()

get_filename_component(name "${SO}" NAME)
if(NOT name MATCHES "^libstd-[0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f][0-9a-f]\\.so$")
  message(FATAL_ERROR "file name '${name}' is not libstd-<16 lower-case hex digits>.so")
endif()

execute_process(COMMAND "${READELF}" -d -W "${SO}"
  OUTPUT_VARIABLE dyn ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -d failed (${rc}): ${err}")
endif()

string(REGEX MATCHALL "\\(NEEDED\\)[^\n]*\\[[^]\n]*\\]" lines "${dyn}")
set(needed "")
foreach(line IN LISTS lines)
  string(REGEX REPLACE "^.*\\[([^]]*)\\]$" "\\1" lib "${line}")
  list(APPEND needed "${lib}")
endforeach()

set(required libc.so.6 libgcc_s.so.1 ld-linux-x86-64.so.2)
set(allowed ${required} libm.so.6)
set(problems "")
foreach(lib IN LISTS required)
  if(NOT lib IN_LIST needed)
    string(APPEND problems "\n  missing: ${lib}")
  endif()
endforeach()
foreach(lib IN LISTS needed)
  if(NOT lib IN_LIST allowed)
    string(APPEND problems "\n  not allowed: ${lib}")
  endif()
endforeach()
set(dups "${needed}")
list(REMOVE_DUPLICATES dups)
list(LENGTH dups n_unique)
list(LENGTH needed n_all)
if(NOT n_unique EQUAL n_all)
  string(APPEND problems "\n  a library is listed twice")
endif()

string(REGEX MATCH "\\(SONAME\\)[^\n]*\\[([^]\n]*)\\]" _ "${dyn}")
set(soname "${CMAKE_MATCH_1}")
if(NOT soname STREQUAL name)
  string(APPEND problems "\n  SONAME is '${soname}', file is '${name}'")
endif()

# The static C++ runtime must stay inside: an exported __cxa_*, personality routine or
# operator new would interpose on the program's own C++ runtime.
execute_process(COMMAND "${READELF}" --dyn-syms -W "${SO}"
  OUTPUT_VARIABLE syms ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf --dyn-syms failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" sym_lines "${syms}")
foreach(line IN LISTS sym_lines)
  # Num: Value Size Type Bind Vis Ndx Name; UND entries are imports, not exports.
  if(line MATCHES "^ *[0-9]+: [0-9a-f]+ +[0-9]+ [A-Z_]+ +(GLOBAL|WEAK) +DEFAULT +([0-9A-Z]+) +([^ @]+)")
    set(ndx "${CMAKE_MATCH_2}")
    set(sym "${CMAKE_MATCH_3}")
    if(NOT ndx STREQUAL "UND" AND sym MATCHES
       "^(__cxa_|__gxx_personality|_Unwind_|_ZN10__cxxabiv1|_ZTIN10__cxxabiv1|_ZSt9terminate|_ZSt10unexpected|_Znw|_Zna|_Zdl|_Zda)")
      string(APPEND problems "\n  exports C++ runtime symbol ${sym}")
    endif()
  endif()
endforeach()

if(problems)
  string(REPLACE ";" ", " shown "${needed}")
  message(FATAL_ERROR "${name}: NEEDED is [${shown}]${problems}")
endif()
string(REPLACE ";" ", " shown "${needed}")
message(STATUS "${name}: NEEDED [${shown}], SONAME ${soname}")
