# cmake -DSO=<a program's shared object> -DNM=<nm> -P format_strings.cmake
#
# The shared object (tests/build/format_strings_object.cpp, default visibility) exports no
# symbol whose name carries a format string: every name that does has the FixedString template
# argument in it. Such symbols would spell each string out in the dynamic symbol table and be
# bound by the dynamic linker at load.

cmake_minimum_required(VERSION 3.25)

foreach(var SO NM)
  if(NOT ${var})
    message(FATAL_ERROR "format_strings.cmake: ${var} is not set")
  endif()
endforeach()
execute_process(COMMAND "${NM}" -D --defined-only "${SO}"
  OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "nm -D --defined-only ${SO} failed (${rc}): ${err}")
endif()
string(REPLACE "\n" ";" lines "${out}")
set(carrying "")
set(own FALSE)
foreach(line IN LISTS lines)
  if(line MATCHES "FixedString")
    list(APPEND carrying "${line}")
  elseif(line MATCHES "4shop8describe")
    set(own TRUE)
  endif()
endforeach()
if(NOT own)
  message(FATAL_ERROR "${SO} does not export its own function shop::describe, so this check "
                      "does not see a default-visibility object; nm -D --defined-only gave:\n${out}")
endif()
if(carrying)
  list(LENGTH carrying n)
  string(REPLACE ";" "\n" shown "${carrying}")
  message(FATAL_ERROR "${SO} exports ${n} symbols that carry a format string:\n${shown}")
endif()
message(STATUS "no exported symbol of ${SO} carries a format string")
