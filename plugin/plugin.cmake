# The program's entry point and the plug-in object with its per-block
# processing.
add_library(drovmere_standalone STATIC standalone_args.cpp)
target_include_directories(drovmere_standalone PUBLIC ${PROJECT_SOURCE_DIR})
drovmere_warnings(drovmere_standalone)
drovmere_add_test(standalone_args_test SOURCES tests/standalone_args_test.cpp LIBS drovmere_standalone)

# drovmere_plugin (alias drovmere::plugin): the plug-in object, the audio
# side's application of messages and references, and one audio block.
add_library(drovmere_plugin STATIC
  synth_plugin.cpp
  audio_side.cpp
  block.cpp)
add_library(drovmere::plugin ALIAS drovmere_plugin)
target_include_directories(drovmere_plugin PUBLIC ${PROJECT_SOURCE_DIR})
target_link_libraries(drovmere_plugin PUBLIC drovmere_plugin_editor drovmere_link drovmere_preset drovmere_params
                      drovmere_core drovmere_framework drovmere_standalone
                      PRIVATE drovmere_plugin_editor_no_font)
drovmere_warnings(drovmere_plugin)

set(PLUGIN_TESTS ${PROJECT_SOURCE_DIR}/plugin/tests)
drovmere_add_test(synth_plugin_test
  SOURCES ${PLUGIN_TESTS}/synth_plugin_lifecycle_test.cpp ${PLUGIN_TESTS}/synth_plugin_audio_side_test.cpp
  LIBS drovmere_plugin)
drovmere_add_test(block_test
  SOURCES ${PLUGIN_TESTS}/block_render_test.cpp ${PLUGIN_TESTS}/block_midi_test.cpp
          ${PLUGIN_TESTS}/block_sync_test.cpp
  LIBS drovmere_plugin)
# Its own executable: the replaced allocator counts every allocation.
drovmere_add_test(block_allocation_test
  SOURCES ${PLUGIN_TESTS}/block_allocation_test.cpp
  LIBS drovmere_plugin drovmere_alloc_probe)
# The audio thread against a busy editor thread; also under ThreadSanitizer.
drovmere_add_test(block_concurrency_test
  SOURCES ${PLUGIN_TESTS}/block_concurrency_test.cpp
  LIBS drovmere_plugin
  LABELS tsan)
