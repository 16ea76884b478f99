# unicode.tables_current: runs tools/gen_unicode_tables.py into a scratch directory and fails
# when anything it writes differs from the committed file of the same path (the tables, their
# header and the reference range lists). After changing the generator, run it without --out.
#   -DPYTHON=... -DSOURCE_DIR=... -DUCD=... -DSCRATCH=... -DDIFF=...
if(NOT PYTHON)
  message("LUMO-SKIP: python3 not found")
  return()
endif()
if(NOT EXISTS "${UCD}/UnicodeData.json")
  message("LUMO-SKIP: no Unicode Character Database at ${UCD} (set LUMO_UCD_DIR)")
  return()
endif()

file(REMOVE_RECURSE "${SCRATCH}")
file(MAKE_DIRECTORY "${SCRATCH}")
execute_process(
  COMMAND "${PYTHON}" "${SOURCE_DIR}/tools/gen_unicode_tables.py" --ucd "${UCD}" --out "${SCRATCH}"
  RESULT_VARIABLE rc)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "tools/gen_unicode_tables.py failed (${rc})")
endif()

file(GLOB_RECURSE generated RELATIVE "${SCRATCH}" "${SCRATCH}/*")
list(SORT generated)
list(LENGTH generated count)
if(count EQUAL 0)
  message(FATAL_ERROR "the generator wrote nothing")
endif()
set(stale "")
foreach(rel IN LISTS generated)
  execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${SCRATCH}/${rel}" "${SOURCE_DIR}/${rel}"
    RESULT_VARIABLE differs)
  if(NOT differs EQUAL 0)
    list(APPEND stale "${rel}")
    if(DIFF)
      execute_process(COMMAND "${DIFF}" -u "${SOURCE_DIR}/${rel}" "${SCRATCH}/${rel}"
        OUTPUT_VARIABLE d ERROR_VARIABLE d)
      string(SUBSTRING "${d}" 0 4000 d)
      message("${d}")
    endif()
  endif()
endforeach()
if(stale)
  string(REPLACE ";" ", " stale "${stale}")
  message(FATAL_ERROR "committed Unicode tables differ from what tools/gen_unicode_tables.py writes: ${stale}. "
                      "Run `python3 tools/gen_unicode_tables.py` and commit the result.")
endif()
message("all ${count} generated files match")
