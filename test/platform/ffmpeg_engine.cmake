# Native tests of the FFmpeg engine, driven through the engine interface with a player
# of the tests' own, on the clips that media/ makes.
include(${PROJECT_SOURCE_DIR}/platform/daxplayer/ffmpeg.cmake)

dax_add_gtest(ffmpeg_engine_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/engine_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/fake_player.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/ffprobe.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/pace_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/stall_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/fit_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/rotation_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/picture_format_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/options_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/audio_clock_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/free_clock_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/control_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/damaged_clip.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/tsan_ffmpeg.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/seek_mode_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/tracks_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/fd_source_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/threads_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/colour_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/cover_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/subtitle_text_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/subtitles_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/read_ahead_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/output_run_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/read_outcome_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/playlist_url_test.cpp
  LIBS dax_ffmpeg_engine dax_picture_match)
target_compile_definitions(ffmpeg_engine_test PRIVATE DAX_MEDIA_DIR="${PROJECT_BINARY_DIR}/media"
                                                      DAX_FFMPEG_EXE="${DAX_FFMPEG_EXE}")
add_dependencies(ffmpeg_engine_test dax_media)

dax_add_gtest(ffmpeg_engine_concurrent_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/concurrent_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/fake_player.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/variants_concurrent_test.cpp
          ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/tsan_ffmpeg.cpp
  LIBS dax_ffmpeg_engine
  LABELS concurrent)
target_compile_definitions(ffmpeg_engine_concurrent_test PRIVATE DAX_MEDIA_DIR="${PROJECT_BINARY_DIR}/media")
add_dependencies(ffmpeg_engine_concurrent_test dax_media)

dax_add_gtest(ffmpeg_engine_core_test
  SOURCES ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/core_api_test.cpp ${CMAKE_CURRENT_LIST_DIR}/ffmpeg/tsan_ffmpeg.cpp
  LIBS daxplayer native_window
  LABELS concurrent)
target_compile_definitions(ffmpeg_engine_core_test PRIVATE DAX_MEDIA_DIR="${PROJECT_BINARY_DIR}/media")
add_dependencies(ffmpeg_engine_core_test dax_media)
