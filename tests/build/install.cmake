# cmake -DPART=program|plugin -DBUILD_DIR=... -DOUTSIDE_DIR=... -DGENERATOR=... -DMAKE_PROGRAM=...
#       -DCXX=... -DBUILD_TYPE=... -DLIBDIR=... -DLIB_FILE_NAME=... -DPKG_CONFIG=... -DNM=...
#       -DCXXFILT=... -DTMP_PARENT=... -DHEADER_DIRS=<dir;...> [-DSANITIZE=<name>] -P install.cmake
#
# Installs the build into a fresh prefix, checks that every public header (HEADER_DIRS: each
# include tree) is there, and builds tests/outside against the installed copy only.
# PART=program: the outside program, three times (find_package(LumoStd),
# `c++ $(pkg-config --cflags --libs lumo-std)` and pkg_check_modules in
# tests/outside/pkg-config), and a host running the outside plugin.
# PART=plugin: the plugin, built with -fvisibility=hidden -fvisibility-inlines-hidden, exports
# its one entry point and nothing else. Each run works in its own directory, so it can run
# next to anything else, and removes it.

cmake_minimum_required(VERSION 3.25)

if(SANITIZE)
  # An outside consumer would have to link the sanitizer runtime itself.
  message("LUMO-SKIP: the install test does not run under LUMO_SANITIZE=${SANITIZE}")
  return()
endif()

if(NOT PART STREQUAL "program" AND NOT PART STREQUAL "plugin")
  message(FATAL_ERROR "install.cmake: PART must be program or plugin, not '${PART}'")
endif()
foreach(var BUILD_DIR OUTSIDE_DIR GENERATOR CXX LIBDIR LIB_FILE_NAME TMP_PARENT HEADER_DIRS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "install.cmake: ${var} is not set")
  endif()
endforeach()

# What tests/outside/main.cpp prints; its panics report on standard error, which is not compared.
string(JOIN "\n" expected
  "outside 1 0xff"
  "interop \"café �\" 7"
  "thread worker saw 4 squares"
  "caught index out of bounds: the len is 0 but the index is 2")
set(expected_plugin "plugin 3 readings first Reading { sensor: 1, value: 10 } hottest Some(3) sum 0x3c\nhost 60")
set(plugin_entry lumo_outside_plugin_run)

# A run killed by a timeout cannot clean up after itself; the next run removes what is old.
string(TIMESTAMP now "%s" UTC)
file(GLOB stale LIST_DIRECTORIES true "${TMP_PARENT}/install-test-*")
foreach(dir IN LISTS stale)
  file(TIMESTAMP "${dir}" made "%s" UTC)
  if(made)
    math(EXPR age "${now} - ${made}")
    if(age GREATER 7200)
      file(REMOVE_RECURSE "${dir}")
    endif()
  endif()
endforeach()

string(RANDOM LENGTH 12 ALPHABET "0123456789abcdef" tag)
set(work "${TMP_PARENT}/install-test-${tag}")
if(EXISTS "${work}")
  message(FATAL_ERROR "temporary directory ${work} already exists")
endif()
file(MAKE_DIRECTORY "${work}")
set(prefix "${work}/prefix")

# fail(<message>): removes the work directory, then fails the test.
macro(fail)
  if(NOT "$ENV{LUMO_KEEP_TEST_TMP}")
    file(REMOVE_RECURSE "${work}")
  endif()
  message(FATAL_ERROR ${ARGN})
endmacro()

# run(<what> <command>...): runs a command, failing the test with its output if it fails.
function(run what)
  execute_process(COMMAND ${ARGN}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    fail("${what} failed (${rc}):\n${out}\n${err}")
  endif()
  set(run_output "${out}" PARENT_SCOPE)
endfunction()

# check_output(<what> <output>): the program printed exactly the expected lines.
function(check_output what out)
  string(REGEX REPLACE "\n$" "" lines "${out}")
  if(NOT lines STREQUAL expected)
    fail("${what} printed\n${out}\nexpected\n${expected}")
  endif()
endfunction()

# --- install ---------------------------------------------------------------------------------
run("cmake --install" "${CMAKE_COMMAND}" --install "${BUILD_DIR}" --prefix "${prefix}")

set(installed_so "${prefix}/${LIBDIR}/${LIB_FILE_NAME}")
foreach(path
    "${installed_so}"
    "${prefix}/include/lumo"
    "${prefix}/${LIBDIR}/cmake/LumoStd/LumoStdConfig.cmake"
    "${prefix}/${LIBDIR}/cmake/LumoStd/LumoStdConfigVersion.cmake"
    "${prefix}/${LIBDIR}/cmake/LumoStd/LumoStdTargets.cmake"
    "${prefix}/${LIBDIR}/pkgconfig/lumo-std.pc")
  if(NOT EXISTS "${path}")
    fail("not installed: ${path}")
  endif()
endforeach()
# Only headers go into include/: sources and build files do not.
file(GLOB_RECURSE stray LIST_DIRECTORIES false "${prefix}/include/*")
list(FILTER stray EXCLUDE REGEX "\\.(hpp|h|inc)$")
if(stray)
  fail("non-header files installed under include/: ${stray}")
endif()
# Every file of every public include tree (each layer's and interop/include) is installed
# unchanged under include/, and nothing else is: a file the install rules skip (a new
# extension) or two layers giving the same path would break programs built outside.
set(wanted "")
foreach(dir IN LISTS HEADER_DIRS)
  file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${dir}" "${dir}/lumo/*")
  # An editor's files (.name.swp, name~) are no part of the tree.
  list(FILTER files EXCLUDE REGEX "(^|/)\\.[^/]*$|~$")
  foreach(rel IN LISTS files)
    if(rel IN_LIST wanted)
      fail("${rel} is a public header of more than one include tree; the installed copy keeps only one")
    endif()
    list(APPEND wanted "${rel}")
    set(installed "${prefix}/include/${rel}")
    if(NOT EXISTS "${installed}")
      fail("public header ${dir}/${rel} is not installed as ${installed}")
    endif()
    file(SHA256 "${dir}/${rel}" source_hash)
    file(SHA256 "${installed}" installed_hash)
    if(NOT source_hash STREQUAL installed_hash)
      fail("installed ${installed} differs from ${dir}/${rel}")
    endif()
  endforeach()
endforeach()
file(GLOB_RECURSE installed_headers LIST_DIRECTORIES false RELATIVE "${prefix}/include" "${prefix}/include/*")
foreach(rel IN LISTS installed_headers)
  if(NOT rel IN_LIST wanted)
    fail("installed include/${rel} is no public header of the source tree")
  endif()
endforeach()
if(NOT "lumo/interop/std.hpp" IN_LIST wanted OR NOT "lumo/prelude.hpp" IN_LIST wanted)
  fail("the public include trees (${HEADER_DIRS}) lack lumo/prelude.hpp or lumo/interop/std.hpp")
endif()

# --- find_package(LumoStd) -------------------------------------------------------------------
set(cmake_build "${work}/cmake-build")
set(configure_args -S "${OUTSIDE_DIR}" -B "${cmake_build}" -G "${GENERATOR}"
  "-DCMAKE_PREFIX_PATH=${prefix}"
  "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  # Find only the copy just installed, never one in the user's package registry.
  -DCMAKE_FIND_USE_PACKAGE_REGISTRY=OFF
  -DCMAKE_FIND_USE_SYSTEM_PACKAGE_REGISTRY=OFF)
if(MAKE_PROGRAM)
  list(APPEND configure_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
if(PART STREQUAL "program")
  # A program on a newer standard keeps it: Lumo::std asks for cxx_std_20 as a minimum. The
  # plugin keeps CMake's default, so the package's own C++20 (in GNU mode) is built too.
  list(APPEND configure_args -DCMAKE_CXX_STANDARD=23 -DCMAKE_EXPORT_COMPILE_COMMANDS=ON)
endif()
run("configuring tests/outside" "${CMAKE_COMMAND}" ${configure_args})
if(PART STREQUAL "plugin")
  run("building the outside plugin" "${CMAKE_COMMAND}" --build "${cmake_build}" --target plugin)
  include("${CMAKE_CURRENT_LIST_DIR}/plugin_visibility.cmake")
  check_plugin_visibility("${cmake_build}/libplugin.so")
  if(NOT "$ENV{LUMO_KEEP_TEST_TMP}")
    file(REMOVE_RECURSE "${work}")
  endif()
  return()
endif()
run("building tests/outside" "${CMAKE_COMMAND}" --build "${cmake_build}")

file(READ "${cmake_build}/compile_commands.json" commands)
string(JSON n_commands LENGTH "${commands}")
set(std_flags "")
math(EXPR last "${n_commands} - 1")
foreach(i RANGE ${last})
  string(JSON file GET "${commands}" ${i} file)
  if(file MATCHES "/main\\.cpp$")
    string(JSON command GET "${commands}" ${i} command)
    string(REGEX MATCHALL "-std=[^ ]+" std_flags "${command}")
  endif()
endforeach()
if(NOT std_flags MATCHES "^-std=(gnu|c)\\+\\+(23|2b)$")
  fail("tests/outside asked for C++23 but main.cpp was compiled with '${std_flags}'")
endif()

# The program must load the installed copy: its RUNPATH points into the prefix.
execute_process(COMMAND "${cmake_build}/outside"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("tests/outside (CMake) exited with ${rc}:\n${out}\n${err}")
endif()
check_output("tests/outside (CMake)" "${out}")

# The plugin works, whatever it exports.
execute_process(COMMAND "${cmake_build}/plugin_host"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
string(REGEX REPLACE "\n$" "" out "${out}")
if(NOT rc EQUAL 0 OR NOT out STREQUAL expected_plugin)
  fail("tests/outside plugin_host exited with ${rc}, printing\n${out}\n${err}\nexpected\n${expected_plugin}")
endif()

# --- pkg-config ------------------------------------------------------------------------------
if(NOT PKG_CONFIG)
  fail("pkg-config was not found at configure time (tools/install-deps.sh installs it)")
endif()
set(ENV{PKG_CONFIG_PATH} "${prefix}/${LIBDIR}/pkgconfig")
run("pkg-config --cflags --libs lumo-std" "${PKG_CONFIG}" --cflags --libs lumo-std)
string(STRIP "${run_output}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
if(NOT LIB_FILE_NAME MATCHES "^lib(std-[0-9a-f]+)\\.so$")
  fail("unexpected library file name ${LIB_FILE_NAME}")
endif()
if(NOT "-l${CMAKE_MATCH_1}" IN_LIST pc_flags)
  fail("pkg-config gives '${pc_flags}', which does not link -l${CMAKE_MATCH_1}")
endif()
# The program chooses its standard (C++20 or later); lumo-std.pc must not choose it.
foreach(flag IN LISTS pc_flags)
  if(flag MATCHES "^-std=")
    fail("pkg-config gives '${pc_flags}': ${flag} would override the program's own -std=")
  endif()
endforeach()

set(pc_exe "${work}/outside-pkg-config")
# c++2b: the newest spelling both GCC 12 and clang 14 take for C++23.
run("c++ -std=c++2b $(pkg-config --cflags --libs lumo-std)"
  "${CXX}" -std=c++2b "${OUTSIDE_DIR}/main.cpp" -o "${pc_exe}" ${pc_flags})
execute_process(COMMAND "${CMAKE_COMMAND}" -E env "LD_LIBRARY_PATH=${prefix}/${LIBDIR}" "${pc_exe}"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("tests/outside (pkg-config) exited with ${rc}:\n${out}\n${err}")
endif()
check_output("tests/outside (pkg-config)" "${out}")

# The same through CMake's pkg-config module (tests/outside/pkg-config): the imported target
# carries the flags, the full path of the shared object and so its RUNPATH.
set(pc_build "${work}/pkg-config-build")
set(pc_configure_args -S "${OUTSIDE_DIR}/pkg-config" -B "${pc_build}" -G "${GENERATOR}"
  "-DCMAKE_CXX_COMPILER=${CXX}"
  "-DCMAKE_BUILD_TYPE=${BUILD_TYPE}"
  "-DPKG_CONFIG_EXECUTABLE=${PKG_CONFIG}")
if(MAKE_PROGRAM)
  list(APPEND pc_configure_args "-DCMAKE_MAKE_PROGRAM=${MAKE_PROGRAM}")
endif()
run("configuring tests/outside/pkg-config" "${CMAKE_COMMAND}" ${pc_configure_args})
run("building tests/outside/pkg-config" "${CMAKE_COMMAND}" --build "${pc_build}")
execute_process(COMMAND "${pc_build}/outside-pc"
  RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  fail("tests/outside/pkg-config exited with ${rc}:\n${out}\n${err}")
endif()
check_output("tests/outside/pkg-config" "${out}")

if(NOT "$ENV{LUMO_KEEP_TEST_TMP}")
  file(REMOVE_RECURSE "${work}")
endif()
message(STATUS "installed into a prefix, built and ran tests/outside with find_package, with pkg-config "
               "by hand and through pkg_check_modules, ran the plugin")
