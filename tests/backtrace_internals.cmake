# lumo_backtrace_internals: the library's private object-file and debug-information readers
# (library/std/src/sys/backtrace/, hidden in the shared object) compiled once more into a static
# library, so that tests, fuzz targets and benchmarks can call them directly. Included from
# tests/, fuzz/ and bench/; the first one defines the target.
if(NOT TARGET lumo_backtrace_internals)
  set(_lumo_bt_dir "${PROJECT_SOURCE_DIR}/library/std/src/sys/backtrace")
  file(GLOB _lumo_bt_sources CONFIGURE_DEPENDS
    "${_lumo_bt_dir}/elf.cpp" "${_lumo_bt_dir}/mmap.cpp" "${_lumo_bt_dir}/stash.cpp"
    "${_lumo_bt_dir}/zlib.cpp" "${_lumo_bt_dir}/object.cpp" "${_lumo_bt_dir}/locate.cpp"
    "${_lumo_bt_dir}/mapping.cpp" "${_lumo_bt_dir}/dwarf/*.cpp")
  list(SORT _lumo_bt_sources)
  add_library(lumo_backtrace_internals STATIC ${_lumo_bt_sources})
  target_include_directories(lumo_backtrace_internals PUBLIC "${PROJECT_SOURCE_DIR}/library")
  target_link_libraries(lumo_backtrace_internals PUBLIC Lumo::std)
  # Optimised as in the library: the end-to-end tests read whole debug sections, and the
  # benchmarks measure these objects.
  target_compile_options(lumo_backtrace_internals PRIVATE -fexceptions)
  if(LUMO_BUILD_FUZZ)
    # Coverage feedback from the readers, as in the library itself.
    target_compile_options(lumo_backtrace_internals PRIVATE -fsanitize=fuzzer-no-link)
  endif()
  unset(_lumo_bt_dir)
  unset(_lumo_bt_sources)
endif()
