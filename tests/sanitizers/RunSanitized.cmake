# Run by CTest (see CMakeLists.txt). MODE=build configures a sub-build of the project in
# BINARY_DIR with -DZELVO_SANITIZE=SANITIZE and builds the unit and component tests;
# MODE=run runs them there and fails on any sanitizer report.
#
# The tests taken are the project's plain Qt Test programs, wherever they are defined:
# the sub-build lists every executable that links Qt6::Test and has a test of its own
# name (cmake/Sanitizers.cmake), so tests added later are included without touching
# this. Those defined under tests/e2e and tests/install are left out: they set up an X
# server, network namespaces or an installation of their own. EXCLUDE, a regular
# expression, leaves more tests out by name.
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR BINARY_DIR SANITIZE MODE SUPPRESSIONS)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "RunSanitized.cmake: ${var} is not set")
  endif()
endforeach()
if(NOT JOBS)
  set(JOBS 2)
endif()
set(list_file ${BINARY_DIR}/zelvo-sanitized-tests.txt)

# The sanitizers' run-time options, for the test programs and for the generators the
# build runs. abort_on_error makes a report end the program with SIGABRT, which CTest
# cannot mistake for a pass; core files stay off because the shadow memory would make
# them huge.
set(common "halt_on_error=1:abort_on_error=1:disable_coredump=1:print_summary=1")
set(ENV{ASAN_OPTIONS} "${common}:detect_leaks=1:detect_stack_use_after_return=1:check_initialization_order=1:strict_init_order=1")
set(ENV{LSAN_OPTIONS} "suppressions=${SUPPRESSIONS}/lsan.supp:print_suppressions=1")
set(ENV{UBSAN_OPTIONS} "${common}:print_stacktrace=1")
set(ENV{TSAN_OPTIONS} "${common}:second_deadlock_stack=1:history_size=4:suppressions=${SUPPRESSIONS}/tsan.supp:print_suppressions=1")
# On SIGABRT QtTest would attach gdb to print the stacks, which hangs until the test's
# timeout; the sanitizer's report has the stacks already.
set(ENV{QTEST_DISABLE_STACK_DUMP} 1)

# ThreadSanitizer (GCC 12, LLVM 14) cannot map its shadow memory when the kernel
# randomises addresses with more than 28 bits (vm.mmap_rnd_bits, 32 on recent distribution
# kernels). Running without address randomisation avoids that where the container allows
# it; where it does not, the tests run as they are.
set(launcher)
execute_process(COMMAND uname -m OUTPUT_VARIABLE arch OUTPUT_STRIP_TRAILING_WHITESPACE)
execute_process(COMMAND setarch ${arch} -R true RESULT_VARIABLE no_aslr OUTPUT_QUIET ERROR_QUIET)
if(no_aslr EQUAL 0)
  set(launcher setarch ${arch} -R)
endif()

include(${CMAKE_CURRENT_LIST_DIR}/../../cmake/RunOrFail.cmake)

if(MODE STREQUAL "build")
  if(NOT GENERATOR)
    set(GENERATOR Ninja)
  endif()
  set(configure ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
                -DZELVO_SANITIZE=${SANITIZE})
  foreach(var CMAKE_CXX_COMPILER CMAKE_BUILD_TYPE Qt6_DIR)
    if(${var})
      list(APPEND configure -D${var}=${${var}})
    endif()
  endforeach()
  file(REMOVE ${list_file})
  run_or_fail("Configuring the ${SANITIZE} sub-build" ${configure})

  file(STRINGS ${BINARY_DIR}/zelvo-qtests.txt found)
  set(tests)
  foreach(line IN LISTS found)
    string(REPLACE "\t" ";" fields "${line}")
    list(GET fields 0 name)
    list(GET fields 1 directory)
    file(RELATIVE_PATH where ${SOURCE_DIR} ${directory})
    if(where MATCHES "^tests/(e2e|install)(/|$)" OR (EXCLUDE AND name MATCHES "${EXCLUDE}"))
      continue()
    endif()
    list(APPEND tests ${name})
  endforeach()
  if(NOT tests)
    message(FATAL_ERROR "The sub-build has no Qt Test programs to run")
  endif()
  set(targets ${tests})
  list(REMOVE_DUPLICATES targets)
  list(JOIN tests " " shown)
  message(STATUS "Building with -fsanitize=${SANITIZE}: ${shown}")

  # Only the test programs and what they need; the generators in tools/ are built with
  # the sanitizers too and run during the build.
  run_or_fail("Building the ${SANITIZE} tests"
    ${launcher} ${CMAKE_COMMAND} --build ${BINARY_DIR} -j ${JOBS} --target ${targets})
  file(WRITE ${list_file} "${tests}")

elseif(MODE STREQUAL "run")
  if(NOT EXISTS ${list_file})
    message(FATAL_ERROR "${list_file} is missing: the ${SANITIZE} build has not succeeded")
  endif()
  file(READ ${list_file} tests)
  list(JOIN tests "|" alternatives)
  set(log ${BINARY_DIR}/zelvo-sanitized-run.log)
  file(REMOVE ${log})

  # -V so that a report from a test that still exits 0 (one in a child process, say)
  # is in the log that is searched below.
  execute_process(
    COMMAND ${launcher} ${CMAKE_CTEST_COMMAND} -R "^(${alternatives})$" -j 1 -V
            --no-tests=error --output-log ${log}
    WORKING_DIRECTORY ${BINARY_DIR}
    RESULT_VARIABLE result)

  file(STRINGS ${log} reports REGEX "(ERROR|WARNING|SUMMARY): [A-Za-z]*Sanitizer|runtime error:")
  if(reports)
    list(JOIN reports "\n  " shown)
    message(FATAL_ERROR "Sanitizer reports (-fsanitize=${SANITIZE}):\n  ${shown}\nFull log: ${log}")
  endif()
  if(NOT result EQUAL 0)
    message(FATAL_ERROR "The tests built with -fsanitize=${SANITIZE} failed (${result}); full log: ${log}")
  endif()
  list(LENGTH tests count)
  message(STATUS "${count} tests passed with -fsanitize=${SANITIZE} and no sanitizer report")

else()
  message(FATAL_ERROR "RunSanitized.cmake: MODE must be build or run, not ${MODE}")
endif()
