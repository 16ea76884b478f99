# cmake -DSO=<libstd-*.so> -DNM=<nm> -DLIST=<exported-symbols.txt> -DCOMPILER_ID=<id>
#       -DBUILD_TYPE=<type> -DCHECKED_COMPILERS=<ids> [-DSANITIZE=<name>] -P exports.cmake
#
# The dynamic symbols the shared object defines (nm -D --defined-only) are exactly the
# checked-in list, so every new export is a reviewed change. The list is made by
# tools/update-exported-symbols.sh from a GCC RelWithDebInfo build; other configurations
# legitimately export a different set and are skipped.

cmake_minimum_required(VERSION 3.25)

if(SANITIZE)
  message("LUMO-SKIP: the exported symbols are not checked under LUMO_SANITIZE=${SANITIZE}")
  return()
endif()
if(NOT COMPILER_ID IN_LIST CHECKED_COMPILERS OR NOT BUILD_TYPE STREQUAL "RelWithDebInfo")
  message("LUMO-SKIP: the list is for RelWithDebInfo builds with ${CHECKED_COMPILERS}, "
          "this is ${BUILD_TYPE} with ${COMPILER_ID}")
  return()
endif()

foreach(var SO NM LIST)
  if(NOT ${var})
    message(FATAL_ERROR "exports.cmake: ${var} is not set")
  endif()
endforeach()
foreach(file IN ITEMS "${SO}" "${LIST}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no file at ${file}")
  endif()
endforeach()

execute_process(COMMAND "${NM}" -D --defined-only "${SO}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D --defined-only failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(actual "")
foreach(line IN LISTS lines)
  # "<address> <type> <name>"
  if(line MATCHES "^[0-9a-fA-F]+ [A-Za-z] (.+)$")
    list(APPEND actual "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES actual)

file(STRINGS "${LIST}" expected)
list(FILTER expected EXCLUDE REGEX "^$")

set(added "")
foreach(sym IN LISTS actual)
  if(NOT sym IN_LIST expected)
    list(APPEND added "${sym}")
  endif()
endforeach()
set(removed "")
foreach(sym IN LISTS expected)
  if(NOT sym IN_LIST actual)
    list(APPEND removed "${sym}")
  endif()
endforeach()

get_filename_component(name "${SO}" NAME)
if(added OR removed)
  list(LENGTH added n_added)
  list(LENGTH removed n_removed)
  set(text "${name} exports a different set of symbols than ${LIST}:")
  if(added)
    list(SORT added)
    string(REPLACE ";" "\n    " shown "${added}")
    string(APPEND text "\n  ${n_added} added (exported, not in the list):\n    ${shown}")
  endif()
  if(removed)
    list(SORT removed)
    string(REPLACE ";" "\n    " shown "${removed}")
    string(APPEND text "\n  ${n_removed} removed (in the list, not exported):\n    ${shown}")
  endif()
  string(APPEND text "\nWhen the change is intended: tools/update-exported-symbols.sh <build dir>, "
                     "and review the diff of the list.")
  message(FATAL_ERROR "${text}")
endif()
list(LENGTH actual n)
message(STATUS "${name}: ${n} exported symbols, as listed")
