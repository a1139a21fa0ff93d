# The plug-in interface, process context, MIDI codec, logging and background
# worker (part of drovmere_framework), and the standalone runner with its JACK,
# ALSA and dummy backends (drovmere_runner).
find_package(spdlog REQUIRED)
find_package(fmt REQUIRED)
find_package(CLI11 REQUIRED)
pkg_check_modules(JACK REQUIRED jack)
pkg_check_modules(ALSA REQUIRED alsa)

target_sources(drovmere_framework PRIVATE
  midi.cpp
  log.cpp
  tasks.cpp)
target_link_libraries(drovmere_framework PUBLIC spdlog::spdlog fmt::fmt)

add_library(drovmere_runner STATIC
  standalone/alsa_backend.cpp
  standalone/alsa_midi.cpp
  standalone/cli.cpp
  standalone/dummy_backend.cpp
  standalone/jack_api.cpp
  standalone/jack_backend.cpp
  standalone/plugin_host.cpp
  standalone/runner.cpp
  standalone/shutdown.cpp
  standalone/std_streams.cpp)
add_library(drovmere::runner ALIAS drovmere_runner)
# JACK: headers only; libjack.so.0 is opened at run time.
target_include_directories(drovmere_runner SYSTEM PUBLIC ${JACK_INCLUDE_DIRS} ${ALSA_INCLUDE_DIRS})
target_compile_options(drovmere_runner PUBLIC ${JACK_CFLAGS_OTHER})
target_link_libraries(drovmere_runner PUBLIC drovmere_framework spdlog::spdlog fmt::fmt CLI11::CLI11
  ${ALSA_LIBRARIES} ${CMAKE_DL_LIBS} Threads::Threads)
drovmere_warnings(drovmere_runner)

drovmere_add_test(midi_codec_test SOURCES tests/midi_codec_test.cpp LIBS drovmere_framework)
drovmere_add_test(runner_cli_test SOURCES tests/runner_cli_test.cpp LIBS drovmere_runner)
drovmere_add_test(dummy_backend_test SOURCES tests/dummy_backend_test.cpp LIBS drovmere_runner LABELS tsan)
drovmere_add_test(alsa_backend_test SOURCES tests/alsa_backend_test.cpp LIBS drovmere_runner LABELS tsan)
drovmere_add_test(plugin_host_test SOURCES tests/plugin_host_test.cpp LIBS drovmere_runner)
drovmere_add_test(tasks_test SOURCES tests/tasks_test.cpp LIBS drovmere_framework LABELS tsan)
drovmere_add_test(jack_backend_test SOURCES tests/jack_backend_test.cpp LIBS drovmere_runner)
drovmere_add_test(std_streams_test SOURCES tests/std_streams_test.cpp LIBS drovmere_runner)
drovmere_add_test(framework_log_test SOURCES tests/framework_log_test.cpp LIBS drovmere_framework)
