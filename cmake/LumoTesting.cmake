# What every test process gets under a sanitizer, however it is started (ctest, a test
# spawning a program from tests/programs, a fuzz run).

# lumo_sanitizer_environment(<var>): sets <var> to a list of NAME=VALUE entries.
function(lumo_sanitizer_environment out)
  set(env "")
  if(LUMO_SANITIZE STREQUAL "address")
    # halt_on_error: the first report ends the process with an error exit, so a fault cannot
    # hide behind a later pass. Leaks are faults too. allocator_may_return_null: a refused
    # huge allocation comes back as null, as from glibc, so the library's own handling of
    # allocation failure is what the tests see.
    list(APPEND env
      "ASAN_OPTIONS=detect_leaks=1:halt_on_error=1:check_initialization_order=1:strict_init_order=1:allocator_may_return_null=1"
      "UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1")
  elseif(LUMO_SANITIZE STREQUAL "thread")
    list(APPEND env "TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:allocator_may_return_null=1")
  endif()
  set(${out} "${env}" PARENT_SCOPE)
endfunction()
