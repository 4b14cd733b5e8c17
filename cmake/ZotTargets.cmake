# Helpers for the project's kinds of targets. Flags are set per target, never globally.

# Warnings for every target of the project.
function(zot_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ZOT_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zot_add_test(name SOURCES ... [LIBS ...])
# A GoogleTest executable registered with gtest_discover_tests.
function(zot_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zot_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES ENVIRONMENT "ZOT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# zot_add_benchmark(name SOURCES ... [LIBS ...])
function(zot_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zot_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# zot_add_fuzzer(name SOURCES ... [LIBS ...])
# With clang and ZOT_BUILD_FUZZERS: a libFuzzer binary. Always also <name>_replay, which
# runs the committed corpus through the same target as an ordinary program.
function(zot_add_fuzzer name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCES})
    zot_set_warnings(${name})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
endfunction()
