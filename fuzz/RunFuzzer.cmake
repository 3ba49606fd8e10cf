# Run by CTest (see CMakeLists.txt): MODE=build configures the clang project in
# BINARY_DIR and builds TARGET; MODE=run runs TARGET on its seeds (SEEDS, a folder of
# SOURCE_DIR, with the dictionary DICTIONARY there) for a bounded time.
cmake_minimum_required(VERSION 3.25)

foreach(var SOURCE_DIR BINARY_DIR MODE TARGET)
  if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
    message(FATAL_ERROR "RunFuzzer.cmake: ${var} is not set")
  endif()
endforeach()

include(${CMAKE_CURRENT_LIST_DIR}/../cmake/RunOrFail.cmake)

if(MODE STREQUAL "build")
  if(NOT CXX OR NOT EXISTS "${CXX}")
    message(FATAL_ERROR "clang++ was not found when the project was configured; the fuzz "
                        "targets need clang and libFuzzer (Debian 12: clang-14 "
                        "libclang-rt-14-dev, installed by scripts/install-deps.sh test). "
                        "Install them and configure again.")
  endif()
  if(NOT GENERATOR)
    set(GENERATOR Ninja)
  endif()
  run_or_fail("Configuring the fuzz build"
    ${CMAKE_COMMAND} -S ${SOURCE_DIR} -B ${BINARY_DIR} -G ${GENERATOR}
                     -DCMAKE_CXX_COMPILER=${CXX})
  run_or_fail("Building ${TARGET}"
    ${CMAKE_COMMAND} --build ${BINARY_DIR} --target ${TARGET} -j 2)

elseif(MODE STREQUAL "run")
  foreach(var SEEDS DICTIONARY MAX_LEN RUNS MAX_TOTAL_TIME)
    if(NOT DEFINED ${var} OR "${${var}}" STREQUAL "")
      message(FATAL_ERROR "RunFuzzer.cmake: ${var} is not set")
    endif()
  endforeach()
  set(fuzzer ${BINARY_DIR}/${TARGET})
  if(NOT EXISTS ${fuzzer})
    message(FATAL_ERROR "${fuzzer} is missing: ${TARGET}_build has not succeeded")
  endif()
  # New inputs the fuzzer finds go to the first corpus directory, in the build tree; the
  # seeds in the source tree are only read. A crash or broken invariant leaves the input
  # that caused it in the artifacts directory. Each target has its own of both.
  set(work_corpus ${BINARY_DIR}/${TARGET}_corpus)
  set(artifacts ${BINARY_DIR}/${TARGET}_artifacts)
  file(MAKE_DIRECTORY ${work_corpus} ${artifacts})
  if(SYMBOLIZER)
    set(ENV{ASAN_SYMBOLIZER_PATH} ${SYMBOLIZER})
  endif()
  set(ENV{UBSAN_OPTIONS} "print_stacktrace=1")
  execute_process(
    COMMAND ${fuzzer} ${work_corpus} ${SOURCE_DIR}/${SEEDS}
            -dict=${SOURCE_DIR}/${DICTIONARY}
            -max_len=${MAX_LEN} -runs=${RUNS} -max_total_time=${MAX_TOTAL_TIME}
            -artifact_prefix=${artifacts}/ -print_final_stats=1
    RESULT_VARIABLE result)
  if(NOT result EQUAL 0)
    file(GLOB found ${artifacts}/*)
    message(FATAL_ERROR "${TARGET} failed (${result}). Inputs that trigger it: "
                        "${found}\nReplay one with: ${fuzzer} <file>")
  endif()

else()
  message(FATAL_ERROR "RunFuzzer.cmake: MODE must be build or run, not ${MODE}")
endif()
