# The program's entry point (and, later, the plug-in object).
add_library(drovmere_standalone STATIC standalone_args.cpp)
target_include_directories(drovmere_standalone PUBLIC ${PROJECT_SOURCE_DIR})
drovmere_warnings(drovmere_standalone)
drovmere_add_test(standalone_args_test SOURCES tests/standalone_args_test.cpp LIBS drovmere_standalone)
