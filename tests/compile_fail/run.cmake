# cmake -DSOURCE=<file.cpp> -DCXX=<compiler> -DCXX_ID=<GNU|Clang> -DINCLUDES=<;-list>
#       [-DCLANGXX=<clang++-14>] [-DGXX=<g++>] -P run.cmake
#
# Compiles a compile-fail file once per `LUMO_CASE == N` it selects: case 0 is the control and
# must compile; every other case must be rejected with the diagnostic it expects, stated on
# its line or anywhere in its block (the first `// expect:` there):
#
#   #elif LUMO_CASE == 3  // expect: format_error_argument_index_out_of_range
#   #elif LUMO_CASE == 4
#       // expect: argument never used|unused argument
#   #elif LUMO_CASE == 5
#       (void)fmt::write<"{}">(w, a, b);  // expect: no placeholder uses
#
# An expectation is a CMake regular expression, searched case-insensitively in the compiler's
# standard error. Options in the file's leading comment block:
#
#   // compile-fail-compiler: clang       (clang++-14; the file is skipped when it is missing)
#   // compile-fail-compiler: gcc         (g++)
#   // compile-fail-flags: -Werror=dangling-gsl -Wno-unused
#
# Without compile-fail-compiler the build's own compiler is used.

cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE CXX)
  if(NOT ${var})
    message(FATAL_ERROR "run.cmake: ${var} is not set")
  endif()
endforeach()
get_filename_component(file_name "${SOURCE}" NAME)

# The file as lines. Semicolons and brackets would break CMake's list splitting, so they
# travel as placeholders and are put back in what is kept.
file(READ "${SOURCE}" text)
string(REPLACE ";" "<lumo-semicolon>" text "${text}")
string(REPLACE "[" "<lumo-open>" text "${text}")
string(REPLACE "]" "<lumo-close>" text "${text}")
string(REPLACE "\n" ";" lines "${text}")

function(restore out value)
  string(REPLACE "<lumo-semicolon>" ";" value "${value}")
  string(REPLACE "<lumo-open>" "[" value "${value}")
  string(REPLACE "<lumo-close>" "]" value "${value}")
  string(STRIP "${value}" value)
  set(${out} "${value}" PARENT_SCOPE)
endfunction()

set(compiler_option "")
set(extra_flags "")
set(cases "")
set(problems "")
set(in_header TRUE)
set(block_case "")
set(line_no 0)
foreach(line IN LISTS lines)
  math(EXPR line_no "${line_no} + 1")
  if(in_header)
    if(line MATCHES "^[ \t]*//[ \t]*compile-fail-compiler:[ \t]*(.*)$")
      restore(compiler_option "${CMAKE_MATCH_1}")
      continue()
    elseif(line MATCHES "^[ \t]*//[ \t]*compile-fail-flags:[ \t]*(.*)$")
      restore(flags "${CMAKE_MATCH_1}")
      separate_arguments(flags UNIX_COMMAND "${flags}")
      list(APPEND extra_flags ${flags})
      continue()
    elseif(NOT line MATCHES "^[ \t]*(//.*)?$")
      set(in_header FALSE)
    endif()
  endif()

  # Inside a case's block, the first `// expect:` (a comment line or a trailing comment) is that
  # case's expectation.
  if(block_case AND line MATCHES "^[ \t]*#[ \t]*(endif|else)")
    set(block_case "")
  endif()
  if(block_case AND expect_${block_case} STREQUAL "" AND line MATCHES "//[ \t]*expect:(.*)$")
    restore(expect_${block_case} "${CMAKE_MATCH_1}")
    continue()
  endif()

  if(line MATCHES "^[ \t]*#[ \t]*(el)?if[ \t]+LUMO_CASE[ \t]*==[ \t]*([0-9]+)(.*)$")
    set(case "${CMAKE_MATCH_2}")
    set(rest "${CMAKE_MATCH_3}")
    if(case IN_LIST cases)
      list(APPEND problems "line ${line_no}: case ${case} is selected twice")
      continue()
    endif()
    list(APPEND cases "${case}")
    set(expect_${case} "")
    set(line_${case} "${line_no}")
    if(rest MATCHES "//[ \t]*expect:(.*)$")
      restore(expect_${case} "${CMAKE_MATCH_1}")
    endif()
    set(block_case "${case}")
  endif()
endforeach()

if(NOT "0" IN_LIST cases)
  list(APPEND problems "no control case: `#if LUMO_CASE == 0` must select code that compiles")
endif()
foreach(case IN LISTS cases)
  if(case EQUAL 0)
    if(NOT expect_0 STREQUAL "")
      list(APPEND problems "line ${line_0}: the control case 0 must compile, it cannot expect a diagnostic")
    endif()
  elseif(expect_${case} STREQUAL "")
    list(APPEND problems "line ${line_${case}}: case ${case} states no expected diagnostic (`// expect: <regex>` on its line or in its block)")
  endif()
endforeach()
if(problems)
  string(JOIN "\n  " shown ${problems})
  message(FATAL_ERROR "${file_name}:\n  ${shown}")
endif()

# The compiler.
set(compiler "${CXX}")
if(compiler_option STREQUAL "clang")
  if(NOT CLANGXX)
    message("LUMO-SKIP: ${file_name} asks for clang (compile-fail-compiler: clang), "
            "and clang++-14 was not found when the build was configured")
    return()
  endif()
  set(compiler "${CLANGXX}")
elseif(compiler_option STREQUAL "gcc")
  if(NOT CXX_ID STREQUAL "GNU")
    if(NOT GXX)
      message("LUMO-SKIP: ${file_name} asks for gcc (compile-fail-compiler: gcc), "
              "and g++ was not found when the build was configured")
      return()
    endif()
    set(compiler "${GXX}")
  endif()
elseif(NOT compiler_option STREQUAL "")
  message(FATAL_ERROR "${file_name}: compile-fail-compiler must be clang or gcc, not '${compiler_option}'")
endif()

# No echo of the source line: it holds the `// expect:` comment, which every regex would match.
set(quiet -fno-diagnostics-show-caret)
if(compiler_option STREQUAL "clang" OR (compiler_option STREQUAL "" AND CXX_ID STREQUAL "Clang"))
  set(quiet -fno-caret-diagnostics)
endif()
set(flags -std=c++20 -fsyntax-only ${quiet} ${extra_flags})
foreach(dir IN LISTS INCLUDES)
  list(APPEND flags "-I${dir}")
endforeach()

list(SORT cases COMPARE NATURAL)
set(failures "")
foreach(case IN LISTS cases)
  execute_process(COMMAND "${compiler}" ${flags} "-DLUMO_CASE=${case}" "${SOURCE}"
                  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(case EQUAL 0)
    if(NOT rc EQUAL 0)
      string(APPEND failures "\nthe control case 0 does not compile:\n${err}")
    endif()
    continue()
  endif()
  if(rc EQUAL 0)
    string(APPEND failures "\ncase ${case} (line ${line_${case}}) compiled but must be rejected")
    continue()
  endif()
  string(TOLOWER "${err}" err_lower)
  string(TOLOWER "${expect_${case}}" expect_lower)
  if(err_lower MATCHES "${expect_lower}")
    message(STATUS "case ${case}: rejected with /${expect_${case}}/")
    continue()
  endif()
  # The first error lines say what the compiler said instead.
  string(REPLACE ";" "<lumo-semicolon>" err_text "${err}")
  string(REPLACE "[" "<lumo-open>" err_text "${err_text}")
  string(REPLACE "]" "<lumo-close>" err_text "${err_text}")
  string(REPLACE "\n" ";" err_lines "${err_text}")
  list(FILTER err_lines INCLUDE REGEX "error")
  list(SUBLIST err_lines 0 4 err_lines)
  set(shown "")
  foreach(l IN LISTS err_lines)
    restore(l "${l}")
    string(APPEND shown "\n    ${l}")
  endforeach()
  if(shown STREQUAL "")
    set(shown "\n    (no line with 'error'; the whole output)\n${err}")
  endif()
  # A string, not a list: an expectation may hold a semicolon.
  string(APPEND failures "\ncase ${case} (line ${line_${case}}) was rejected, but not with "
                         "/${expect_${case}}/ (case-insensitive). The first error lines:${shown}")
endforeach()

string(REPLACE ";" " " shown_flags "${flags}")
if(failures)
  message(FATAL_ERROR "${file_name} with ${compiler} ${shown_flags}:${failures}")
endif()
list(LENGTH cases n)
message(STATUS "${file_name}: ${n} cases as expected with ${compiler}")
