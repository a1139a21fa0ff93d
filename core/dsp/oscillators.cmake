# Oscillators (shapes, tables, unison, custom wave, noise) and the
# oversampled drive.
list(APPEND DSP_SOURCES oscillator.cpp drive.cpp)
list(APPEND DSP_TEST_FILES oscillator_test.cpp drive_test.cpp)
