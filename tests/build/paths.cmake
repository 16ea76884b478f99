# cmake -DSO=<libstd-*.so> -DREADELF=<readelf> -DSOURCE_DIR=<dir> -DBINARY_DIR=<dir>
#       [-DSANITIZE=<name>] -P paths.cmake
#
# The shared object names no absolute path of the source or the build tree: the library is
# compiled with -ffile-prefix-map, so __FILE__, __builtin_FILE() and its debug info say
# "library/<layer>/src/...", never "../../library/...". Checked in every read-only data and debug string section
# (readelf -p), then in the whole file, so a path in any other place is caught too.

cmake_minimum_required(VERSION 3.25)

if(SANITIZE)
  # GCC writes the sanitizers' source locations (UBSan's checks, ASan's globals) without
  # applying -ffile-prefix-map.
  message("LUMO-SKIP: positions are not checked under LUMO_SANITIZE=${SANITIZE}")
  return()
endif()

foreach(var SO READELF SOURCE_DIR BINARY_DIR)
  if(NOT ${var})
    message(FATAL_ERROR "paths.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT EXISTS "${SO}")
  message(FATAL_ERROR "no shared object at ${SO}")
endif()

# The trees as given and as the kernel resolves them (a checkout reached through a symlink).
set(trees "")
foreach(dir IN ITEMS "${SOURCE_DIR}" "${BINARY_DIR}")
  file(REAL_PATH "${dir}" real)
  list(APPEND trees "${dir}" "${real}")
endforeach()
list(REMOVE_DUPLICATES trees)

execute_process(COMMAND "${READELF}" -S -W "${SO}"
  OUTPUT_VARIABLE headers ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "readelf -S failed (${rc}): ${err}")
endif()
# Matched without the "[Nr]" column: brackets would break CMake's list splitting.
string(REGEX MATCHALL " (\\.rodata[^ ]*|\\.debug_str|\\.debug_line_str) +[A-Z]" found "${headers}")
set(sections "")
foreach(entry IN LISTS found)
  string(REGEX REPLACE "^ ([^ ]+) +[A-Z]$" "\\1" name "${entry}")
  list(APPEND sections "${name}")
endforeach()
list(REMOVE_DUPLICATES sections)
if(NOT ".rodata" IN_LIST sections)
  message(FATAL_ERROR "${SO} has no .rodata section: readelf -S gave\n${headers}")
endif()

set(problems "")
foreach(section IN LISTS sections)
  execute_process(COMMAND "${READELF}" -p "${section}" "${SO}"
    OUTPUT_VARIABLE dump ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    message(FATAL_ERROR "readelf -p ${section} failed (${rc}): ${err}")
  endif()
  # Brackets (readelf's offsets, texts) would break CMake's list splitting.
  string(REPLACE "[" "<" dump "${dump}")
  string(REPLACE "]" ">" dump "${dump}")
  string(REPLACE "\n" ";" lines "${dump}")
  foreach(line IN LISTS lines)
    # A position in the library's own files starts at the repository root: not "../../library/"
    # (a compiler started with relative paths that the prefix map did not cover).
    # Only a path-like prefix counts: data that happens to precede a string in the section
    # (an array of other bytes) is not part of the file name.
    if(line MATCHES "([^ ]*)library/[a-z_]+/(src|include)/[^ ]+\\.(cpp|hpp|h|S)" AND
       CMAKE_MATCH_1 MATCHES "/$")
      string(STRIP "${line}" line)
      string(APPEND problems "\n  ${section}: not repository-relative: ${line}")
      continue()
    endif()
    foreach(tree IN LISTS trees)
      string(FIND "${line}" "${tree}/" at)
      if(NOT at EQUAL -1)
        string(STRIP "${line}" line)
        string(APPEND problems "\n  ${section}: ${line}")
        break()
      endif()
    endforeach()
  endforeach()
endforeach()

# Anything the sections above missed (inline debug strings, notes, another data section).
file(STRINGS "${SO}" whole)
foreach(str IN LISTS whole)
  foreach(tree IN LISTS trees)
    string(FIND "${str}" "${tree}/" at)
    if(NOT at EQUAL -1)
      if(NOT problems)
        string(APPEND problems "\n  elsewhere in the file: ${str}")
      endif()
      break()
    endif()
  endforeach()
endforeach()

get_filename_component(name "${SO}" NAME)
if(problems)
  string(REPLACE ";" ", " shown "${trees}")
  message(FATAL_ERROR "${name} holds positions that are not repository-relative, or absolute "
    "paths of the source or build tree (${shown}); is the library compiled with "
    "-ffile-prefix-map=<source>/= (and its relative spelling)?${problems}")
endif()
string(REPLACE ";" ", " shown "${sections}")
message(STATUS "${name}: no path of the source or build tree in ${shown} or elsewhere")
