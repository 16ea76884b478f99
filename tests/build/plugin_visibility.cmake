# Included by install.cmake (PART=plugin) after the outside plugin is built; uses its
# variables (NM, CXXFILT, prefix, plugin_entry, work) and its fail() macro.
#
# check_plugin_visibility(<plugin.so>): the plugin, compiled with -fvisibility=hidden
# -fvisibility-inlines-hidden, defines exactly one dynamic symbol, its entry point. Any other
# is library code (a function template's instance, an inline function or variable) that the
# installed headers exported in spite of the plugin's flags, so a program's plugins would all
# export, and interpose on each other with, their own copies of the library's internals.
#
# Older linkers export _init, _fini, _edata, _end and __bss_start from every shared object;
# those alone are ignored (today's toolchain exports none of them).

set(_lumo_toolchain_symbols _init _fini _edata _end __bss_start)

function(check_plugin_visibility so)
  if(NOT NM)
    fail("install.cmake: NM is not set")
  endif()
  execute_process(COMMAND "${NM}" -D --defined-only "${so}"
    OUTPUT_VARIABLE out ERROR_VARIABLE err RESULT_VARIABLE rc)
  if(NOT rc EQUAL 0)
    fail("nm -D --defined-only ${so} failed (${rc}): ${err}")
  endif()
  string(REPLACE "\n" ";" lines "${out}")
  set(names "")
  set(kinds "")
  set(has_entry FALSE)
  foreach(line IN LISTS lines)
    if(NOT line MATCHES "^[0-9a-fA-F]+ ([A-Za-z]) (.+)$")
      continue()
    endif()
    set(kind "${CMAKE_MATCH_1}")
    set(name "${CMAKE_MATCH_2}")
    if(name STREQUAL plugin_entry)
      set(has_entry TRUE)
    elseif(NOT name IN_LIST _lumo_toolchain_symbols)
      list(APPEND names "${name}")
      list(APPEND kinds "${kind}")
    endif()
  endforeach()
  if(NOT has_entry)
    fail("the outside plugin does not export ${plugin_entry}; nm -D --defined-only gave:\n${out}")
  endif()

  # Headers that still give everything they declare default visibility.
  file(GLOB_RECURSE headers "${prefix}/include/lumo/*")
  set(pushing "")
  foreach(hdr IN LISTS headers)
    file(STRINGS "${hdr}" push REGEX "^[ \t]*#[ \t]*pragma[ \t]+GCC[ \t]+visibility[ \t]+push[ \t]*\\([ \t]*default")
    if(push)
      file(RELATIVE_PATH rel "${prefix}/include" "${hdr}")
      list(APPEND pushing "${rel}")
    endif()
  endforeach()
  list(LENGTH pushing n_pushing)

  if(NOT names)
    if(pushing)
      list(GET pushing 0 example)
      fail("the outside plugin exports only ${plugin_entry}, although ${n_pushing} installed headers "
           "still push default visibility (e.g. ${example}): built at -O0 it should show their "
           "template instances, so this check no longer sees what it is for")
    endif()
    message(STATUS "the outside plugin exports only ${plugin_entry}")
    return()
  endif()

  # Demangled, one per line, in nm's order.
  set(shown "${names}")
  if(CXXFILT)
    string(REPLACE ";" "\n" mangled "${names}")
    file(WRITE "${work}/plugin-symbols.txt" "${mangled}\n")
    execute_process(COMMAND "${CXXFILT}" INPUT_FILE "${work}/plugin-symbols.txt"
      OUTPUT_VARIABLE demangled RESULT_VARIABLE rc)
    if(rc EQUAL 0)
      # Brackets (operator[], lambdas) would break CMake's list splitting.
      string(REPLACE "[" "<bracket>" demangled "${demangled}")
      string(REPLACE "]" "</bracket>" demangled "${demangled}")
      string(REGEX REPLACE "\n$" "" demangled "${demangled}")
      string(REPLACE "\n" ";" shown "${demangled}")
    endif()
  endif()
  list(LENGTH names n)
  math(EXPR last "${n} - 1")
  set(listing "")
  set(library_code FALSE)
  foreach(i RANGE ${last})
    list(GET kinds ${i} kind)
    list(GET names ${i} name)
    list(LENGTH shown n_shown)
    set(pretty "${name}")
    if(n_shown EQUAL n)
      list(GET shown ${i} pretty)
      string(REPLACE "<bracket>" "[" pretty "${pretty}")
      string(REPLACE "</bracket>" "]" pretty "${pretty}")
    endif()
    if(name MATCHES "lumo" OR pretty MATCHES "lumo::")
      set(library_code TRUE)
    endif()
    string(APPEND listing "\n    ${kind} ${pretty}")
    if(NOT pretty STREQUAL name)
      string(APPEND listing "\n        ${name}")
    endif()
  endforeach()
  set(text "the outside plugin, built with -fvisibility=hidden -fvisibility-inlines-hidden against "
           "the installed headers, exports ${n} symbols besides ${plugin_entry} (nm kind, name):"
           "${listing}\n  Inline and template code in the headers must follow the including "
           "program's visibility: only out-of-line declarations that the shared object defines "
           "may be marked for export.")
  string(JOIN "" text ${text})

  if(pushing)
    if(NOT library_code)
      fail("${text}\n  None of them is the library's: this is not the leak the headers' "
           "visibility push explains.")
    endif()
    list(GET pushing 0 example)
    # Expected while the headers open `#pragma GCC visibility push(default)`: reported as a
    # skip (not a pass) until they use the export macro; then any leak fails the test.
    message("LUMO-SKIP: expected to fail while ${n_pushing} installed headers push default "
            "visibility (e.g. ${example}); waiting for the headers' export macro. Today ${text}")
    return()
  endif()
  fail("${text}")
endfunction()
