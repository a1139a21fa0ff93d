# Oscillators (shapes, tables, unison, custom wave, noise) and the
# oversampled drive.
list(APPEND DSP_SOURCES sine_table.cpp oscillator.cpp oscillator_bank.cpp oscillator_bank_avx2.cpp svf.cpp lfo.cpp drive.cpp)
list(APPEND DSP_TEST_FILES oscillator_test.cpp drive_test.cpp lfo_test.cpp svf_test.cpp)
