# Native tests of the audio output stand-in.
dax_add_gtest(audio_out_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_out_test.cpp
  LIBS dax_audio_out)

dax_add_gtest(audio_out_concurrent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/audio_out_concurrent_test.cpp
  LIBS dax_audio_out
  LABELS concurrent)
