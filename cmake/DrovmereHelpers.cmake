# Warnings for our own targets only; third-party headers are included as SYSTEM.
# DROVMERE_WERROR makes them errors.
function(drovmere_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra $<$<BOOL:${DROVMERE_WERROR}>:-Werror>)
endfunction()

# Test code does not ship: in the RelWithDebInfo build, a test's own sources
# are compiled at -Og with line tables only (-g1: files and lines in
# backtraces and profiles), in about half the processor time of -O2 -g. The
# libraries under test keep -O2 -g, and the results are the same bits at
# either level (-ffp-contract=off). The sanitizer builds compile everything
# so already.
function(drovmere_test_code_options target)
  target_compile_options(${target} PRIVATE "$<$<CONFIG:RelWithDebInfo>:-Og;-g1>")
endfunction()

# drovmere_library(<name> [SOURCES <files...>])
# The library of one folder: <name> is the folder's path with underscores
# (core/dsp -> core_dsp), built as drovmere_<name> with the alias
# drovmere::<name>. Without sources it is a header-only INTERFACE library.
# Every library's headers are included from the repository root
# ("core/dsp/delay.hpp").
function(drovmere_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES" ${ARGN})
  set(target drovmere_${name})
  if(ARG_SOURCES)
    add_library(${target} STATIC ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    drovmere_warnings(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
  endif()
  add_library(drovmere::${name} ALIAS ${target})
endfunction()

# drovmere_test_support(<name> [SOURCES <files...>] LIBS <targets...>)
# A test-support library beside the tests of its folder, built only with the
# tests: drovmere_<name> (alias drovmere::<name>), an OBJECT library when it
# has sources (so what they define always reaches the test executable),
# header-only otherwise. Tests link it like any library.
function(drovmere_test_support name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS" ${ARGN})
  if(NOT DROVMERE_TESTS)
    return()
  endif()
  set(target drovmere_${name})
  if(ARG_SOURCES)
    add_library(${target} OBJECT ${ARG_SOURCES})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${ARG_LIBS})
    drovmere_warnings(${target})
    drovmere_test_code_options(${target})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${ARG_LIBS})
  endif()
  add_library(drovmere::${name} ALIAS ${target})
endfunction()

# What the sanitizer builds build: unit_tests is every test executable that
# `ctest -LE e2e` runs, tsan_tests those labelled tsan (`ctest -L tsan`).
if(NOT TARGET unit_tests)
  add_custom_target(unit_tests)
endif()
if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# The exit status of a test program whose tests passed but some were skipped
# (a tool they need is missing, without CI): CTest reports such a test as
# skipped, not passed (core/base/tests/support/test_main.cpp, every test
# program's main, ends so).
set(DROVMERE_TEST_SKIPPED_STATUS 77)

# drovmere_add_test(<name> SOURCES <files...> [LIBS <targets...>] [DEFINITIONS <definitions...>]
#                   [LABELS <labels...>] [COST <seconds>] [SHARDS <count>])
# Registers a GoogleTest test with CTest under <name>: the tests defined in
# <files>, compiled with <definitions> and linked with <targets>.
#
# The files join their folder's test program, <folder>_tests (core/dsp ->
# core_dsp_tests; <folder>_alloc_tests for those linking the allocation
# probe, which replaces the global allocator), so that the folder's test
# files compile together, GoogleTest and the headers they share parsed once
# per batch, and link once. The program runs with --sources=<files>, which
# runs only the tests those files define (core/base/tests/support/
# test_main.cpp, the main of every test program). Tests labelled tsan or
# e2e stay programs of their own (named <name>): the ThreadSanitizer build
# builds only those, and the end-to-end tests have their own harness.
# Every test reports a program that skipped tests as skipped
# (SKIP_RETURN_CODE).
#
# Tests labelled e2e are left out of the unit_tests target; tests labelled
# tsan are also built by the tsan_tests target. COST, a test's rough run time
# in seconds under AddressSanitizer, makes a parallel ctest start the longest
# tests first, so that none of them is left running alone at the end.
# SHARDS splits a long test's cases into <count> CTest tests,
# <name>/shard<i>, that a parallel ctest runs side by side: GoogleTest's own
# sharding (GTEST_TOTAL_SHARDS, GTEST_SHARD_INDEX) gives every case to exactly
# one shard.
function(drovmere_add_test name)
  cmake_parse_arguments(ARG "" "COST;SHARDS" "SOURCES;LIBS;DEFINITIONS;LABELS" ${ARGN})
  if(NOT DROVMERE_TESTS)
    return()
  endif()
  if("tsan" IN_LIST ARG_LABELS OR "e2e" IN_LIST ARG_LABELS)
    add_executable(${name} ${ARG_SOURCES})
    drovmere_warnings(${name})
    drovmere_test_code_options(${name})
    target_link_libraries(${name} PRIVATE ${ARG_LIBS} drovmere::test_main GTest::gtest Threads::Threads)
    target_compile_definitions(${name} PRIVATE ${ARG_DEFINITIONS})
    if(NOT "e2e" IN_LIST ARG_LABELS)
      add_dependencies(unit_tests ${name})
    endif()
    if("tsan" IN_LIST ARG_LABELS)
      add_dependencies(tsan_tests ${name})
    endif()
    set(command ${name})
  else()
    file(RELATIVE_PATH folder ${PROJECT_SOURCE_DIR} ${CMAKE_CURRENT_SOURCE_DIR})
    string(REPLACE "/" "_" program "${folder}")
    if("drovmere::alloc_probe" IN_LIST ARG_LIBS)
      string(APPEND program "_alloc")
    endif()
    string(APPEND program "_tests")
    if(NOT TARGET ${program})
      add_executable(${program})
      drovmere_warnings(${program})
      drovmere_test_code_options(${program})
      target_link_libraries(${program} PRIVATE drovmere::test_main GTest::gtest Threads::Threads)
      # Four test files to a batch: the folders' largest test files take
      # tens of seconds each to compile under the sanitizers, and a batch is
      # compiled as one file.
      set_target_properties(${program} PROPERTIES UNITY_BUILD_BATCH_SIZE 4)
      add_dependencies(unit_tests ${program})
    endif()
    target_sources(${program} PRIVATE ${ARG_SOURCES})
    target_link_libraries(${program} PRIVATE ${ARG_LIBS})
    # For the whole program: a definition's name must say whose it is.
    target_compile_definitions(${program} PRIVATE ${ARG_DEFINITIONS})
    set(sources "")
    foreach(source IN LISTS ARG_SOURCES)
      list(APPEND sources ${folder}/${source})
    endforeach()
    list(JOIN sources "," sources)
    set(command ${program} --sources=${sources})
  endif()
  if(ARG_SHARDS)
    set(tests "")
    math(EXPR last "${ARG_SHARDS} - 1")
    foreach(shard RANGE ${last})
      add_test(NAME ${name}/shard${shard} COMMAND ${command})
      set_tests_properties(${name}/shard${shard} PROPERTIES
        ENVIRONMENT "GTEST_TOTAL_SHARDS=${ARG_SHARDS};GTEST_SHARD_INDEX=${shard}")
      list(APPEND tests ${name}/shard${shard})
    endforeach()
    if(ARG_COST)
      math(EXPR ARG_COST "(${ARG_COST} + ${ARG_SHARDS} - 1) / ${ARG_SHARDS}")
    endif()
  else()
    add_test(NAME ${name} COMMAND ${command})
    set(tests ${name})
  endif()
  set_tests_properties(${tests} PROPERTIES SKIP_RETURN_CODE ${DROVMERE_TEST_SKIPPED_STATUS})
  if(ARG_LABELS)
    set_tests_properties(${tests} PROPERTIES LABELS "${ARG_LABELS}")
  endif()
  if(ARG_COST)
    set_tests_properties(${tests} PROPERTIES COST ${ARG_COST})
  endif()
endfunction()
