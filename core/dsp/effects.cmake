# Delay, reverb, compressor and output stage (pan and volume), with the
# tempo-sync note lengths they share with the LFOs.
list(APPEND DSP_SOURCES delay.cpp reverb.cpp compressor.cpp output.cpp)
list(APPEND DSP_TEST_FILES delay_test.cpp reverb_test.cpp compressor_test.cpp)
# Each of them shows that the audio-thread functions allocate nothing.
list(APPEND DSP_ALLOC_PROBE_TEST_FILES delay_test.cpp reverb_test.cpp compressor_test.cpp)
