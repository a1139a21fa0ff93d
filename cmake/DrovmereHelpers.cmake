# Warnings for our own targets only; third-party headers are included as SYSTEM.
function(drovmere_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra)
endfunction()

if(NOT TARGET tsan_tests)
  add_custom_target(tsan_tests)
endif()

# drovmere_add_test(<name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# Builds one GoogleTest executable and registers it with CTest under <name>.
function(drovmere_add_test name)
  cmake_parse_arguments(ARG "" "" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT DROVMERE_TESTS)
    return()
  endif()
  add_executable(${name} ${ARG_SOURCES})
  drovmere_warnings(${name})
  target_link_libraries(${name} PRIVATE ${ARG_LIBS} GTest::gtest GTest::gtest_main GTest::gmock Threads::Threads)
  add_test(NAME ${name} COMMAND ${name})
  if(ARG_LABELS)
    set_tests_properties(${name} PROPERTIES LABELS "${ARG_LABELS}")
    if("tsan" IN_LIST ARG_LABELS)
      add_dependencies(tsan_tests ${name})
    endif()
  endif()
endfunction()

