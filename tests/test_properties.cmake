# Included by ctest (through the generated lumo_test_properties.cmake) once the tests of every
# layer executable have been discovered.
#
# lumo_set_test_properties(TESTS <ctest names> PREFIX <prefix> LABELS <labels>
#   ENVIRONMENT <NAME=VALUE list> EXECUTABLE <path> CONCURRENCY_SOURCES <paths below tests/>)
#
# Gives every test the layer's labels and the sanitizer environment. A test defined in one of
# CONCURRENCY_SOURCES also gets the label `concurrency`. GoogleTest's own listing knows where
# each TEST is defined (--gtest_list_tests with JSON output has its file), so the executable
# is asked only when its layer has such a source at all.

# ctest reads the test files under old policies; this file wants IN_LIST and friends.
cmake_policy(VERSION 3.25)

function(lumo_set_test_properties)
  # Not PARSE_ARGV: that keeps each quoted list as one element.
  cmake_parse_arguments(arg "" "PREFIX;EXECUTABLE"
    "TESTS;LABELS;ENVIRONMENT;CONCURRENCY_SOURCES" ${ARGN})

  foreach(t IN LISTS arg_TESTS)
    set_tests_properties("${t}" PROPERTIES LABELS "${arg_LABELS}")
    if(arg_ENVIRONMENT)
      set_tests_properties("${t}" PROPERTIES ENVIRONMENT "${arg_ENVIRONMENT}")
    endif()
  endforeach()

  if(NOT arg_CONCURRENCY_SOURCES OR NOT arg_TESTS)
    return()
  endif()

  get_filename_component(exe_dir "${arg_EXECUTABLE}" DIRECTORY)
  get_filename_component(exe_name "${arg_EXECUTABLE}" NAME)
  set(json_file "${exe_dir}/${exe_name}_tests.json")
  execute_process(
    COMMAND "${arg_EXECUTABLE}" --gtest_list_tests "--gtest_output=json:${json_file}"
    RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0 OR NOT EXISTS "${json_file}")
    # Not fatal: the tests still run, only `ctest -L concurrency` would miss them.
    message(WARNING "${exe_name} --gtest_list_tests failed (${rc}); "
                    "its tests are not labelled concurrency:\n${err}")
    return()
  endif()
  file(READ "${json_file}" json)

  string(JSON n_suites LENGTH "${json}" testsuites)
  if(n_suites EQUAL 0)
    return()
  endif()
  math(EXPR last_suite "${n_suites} - 1")
  foreach(i RANGE ${last_suite})
    string(JSON suite GET "${json}" testsuites ${i} name)
    string(JSON n_tests LENGTH "${json}" testsuites ${i} testsuite)
    if(n_tests EQUAL 0)
      continue()
    endif()
    math(EXPR last_test "${n_tests} - 1")
    foreach(j RANGE ${last_test})
      string(JSON file GET "${json}" testsuites ${i} testsuite ${j} file)
      set(matched FALSE)
      string(LENGTH "${file}" file_len)
      foreach(rel IN LISTS arg_CONCURRENCY_SOURCES)
        # __FILE__ is absolute, or relative when a prefix map shortened it.
        set(want "/tests/${rel}")
        string(LENGTH "${want}" want_len)
        set(tail "")
        if(file_len GREATER_EQUAL want_len)
          math(EXPR from "${file_len} - ${want_len}")
          string(SUBSTRING "${file}" ${from} -1 tail)
        endif()
        if(file STREQUAL "tests/${rel}" OR tail STREQUAL want)
          set(matched TRUE)
          break()
        endif()
      endforeach()
      if(NOT matched)
        continue()
      endif()
      string(JSON name GET "${json}" testsuites ${i} testsuite ${j} name)
      # gtest_discover_tests names typed tests Suite.Name<Type> and value-parameterized ones
      # Prefix/Suite.Name/<value>; without its pretty names they are GoogleTest's own.
      set(pretty_suite "${suite}")
      set(pretty_name "${name}")
      string(JSON type_param ERROR_VARIABLE no_type GET "${json}" testsuites ${i} testsuite ${j} type_param)
      if(NOT no_type)
        string(REGEX REPLACE "/.*" "" pretty_suite "${suite}")
        string(APPEND pretty_name "<${type_param}>")
      endif()
      string(JSON value_param ERROR_VARIABLE no_value GET "${json}" testsuites ${i} testsuite ${j} value_param)
      if(NOT no_value)
        string(REGEX REPLACE "/[0-9]+$" "/${value_param}" pretty_name "${name}")
      endif()
      string(REGEX REPLACE "^DISABLED_" "" pretty_suite "${pretty_suite}")
      string(REGEX REPLACE "^DISABLED_" "" pretty_name "${pretty_name}")
      set(found "")
      foreach(t "${arg_PREFIX}${pretty_suite}.${pretty_name}" "${arg_PREFIX}${suite}.${name}")
        if(t IN_LIST arg_TESTS)
          set(found "${t}")
          break()
        endif()
      endforeach()
      if(found)
        set_tests_properties("${found}" PROPERTIES LABELS "${arg_LABELS};concurrency")
      else()
        message(WARNING "${arg_PREFIX}${suite}.${name} (in ${file}) is not among the discovered "
                        "tests; it is not labelled concurrency")
      endif()
    endforeach()
  endforeach()
endfunction()
