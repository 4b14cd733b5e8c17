# Helpers for the project's kinds of targets. Flags are set per target, never globally.

# Warnings for every target of the project.
function(zot_set_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic)
  if(ZOT_WARNINGS_AS_ERRORS)
    target_compile_options(${target} PRIVATE -Werror)
  endif()
endfunction()

# zot_add_test(name SOURCES ... [LIBS ...] [TEST_DATA] [PROPERTIES prop value ...])
# A GoogleTest executable registered with gtest_discover_tests. TEST_DATA: its tests
# read the fetched real files (scripts/fetch-test-data.sh), found under the compiled-in
# ZOT_TEST_DATA_DIR, and run after the test that fetches them. PROPERTIES are set on
# every test it discovers (for example FIXTURES_REQUIRED, which TEST_DATA sets too:
# give one or the other).
set(ZOT_TEST_DATA_DIR ${PROJECT_BINARY_DIR}/test-data)
function(zot_add_test name)
  cmake_parse_arguments(ARG "TEST_DATA" "" "SOURCES;LIBS;PROPERTIES" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zot_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gmock GTest::gtest_main)
  set(properties ENVIRONMENT "ZOT_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
  if(ARG_TEST_DATA)
    target_compile_definitions(${name} PRIVATE ZOT_TEST_DATA_DIR="${ZOT_TEST_DATA_DIR}")
    list(APPEND properties FIXTURES_REQUIRED zot_test_data)
  endif()
  list(APPEND properties ${ARG_PROPERTIES})
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST PROPERTIES ${properties})
endfunction()

# zot_add_benchmark(name SOURCES ... [LIBS ...])
function(zot_add_benchmark name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  zot_set_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} benchmark::benchmark)
endfunction()

# zot_add_fuzzer(name SOURCES ... [LIBS ...] [CORPUS dir])
# With clang and ZOT_BUILD_FUZZERS: the libFuzzer binary <name>. Always <name>_replay,
# which runs inputs through the same target as an ordinary program; with CORPUS and
# the tests on, a test replays the corpus.
function(zot_add_fuzzer name)
  cmake_parse_arguments(ARG "" "CORPUS" "SOURCES;LIBS" ${ARGN})
  if(ZOT_BUILD_FUZZERS AND CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_executable(${name} ${ARG_SOURCES})
    zot_set_warnings(${name})
    target_include_directories(${name} PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${name} PRIVATE ${ARG_LIBS})
  endif()
  add_executable(${name}_replay ${ARG_SOURCES} ${PROJECT_SOURCE_DIR}/fuzz/ReplayMain.cpp)
  zot_set_warnings(${name}_replay)
  target_include_directories(${name}_replay PRIVATE ${CMAKE_CURRENT_SOURCE_DIR})
  target_link_libraries(${name}_replay PRIVATE ${ARG_LIBS})
  if(ARG_CORPUS AND ZOT_BUILD_TESTS)
    add_test(NAME ${name}_corpus COMMAND ${name}_replay ${ARG_CORPUS})
  endif()
endfunction()
