# The FFmpeg engine of the player core: a static library linked into libdaxplayer and,
# directly, into the engine's native tests. Included once, from whichever list needs it
# first.
include_guard(GLOBAL)

find_package(PkgConfig REQUIRED)
pkg_check_modules(DAX_FFMPEG REQUIRED IMPORTED_TARGET libavformat libavcodec libswscale libswresample libavutil)
# GnuTLS, the TLS library of Debian's FFmpeg: the engine asks it why a server was refused.
pkg_check_modules(DAX_GNUTLS REQUIRED IMPORTED_TARGET gnutls)

set(_dax_ff_src ${CMAKE_CURRENT_LIST_DIR}/src)
add_library(dax_ffmpeg_engine STATIC
  ${_dax_ff_src}/ffmpeg/engine.cpp
  ${_dax_ff_src}/ffmpeg/control.cpp
  ${_dax_ff_src}/ffmpeg/options.cpp
  ${_dax_ff_src}/ffmpeg/playback.cpp
  ${_dax_ff_src}/ffmpeg/playback_open.cpp
  ${_dax_ff_src}/ffmpeg/playback_audio.cpp
  ${_dax_ff_src}/ffmpeg/playback_seek.cpp
  ${_dax_ff_src}/ffmpeg/playback_streams.cpp
  ${_dax_ff_src}/ffmpeg/playback_buffer.cpp
  ${_dax_ff_src}/ffmpeg/seek_state.cpp
  ${_dax_ff_src}/ffmpeg/pending_frame.cpp
  ${_dax_ff_src}/ffmpeg/held_pictures.cpp
  ${_dax_ff_src}/ffmpeg/output_run.cpp
  ${_dax_ff_src}/ffmpeg/buffer_marks.cpp
  ${_dax_ff_src}/ffmpeg/pass.cpp
  ${_dax_ff_src}/ffmpeg/first_frames.cpp
  ${_dax_ff_src}/ffmpeg/reader.cpp
  ${_dax_ff_src}/ffmpeg/read_outcome.cpp
  ${_dax_ff_src}/ffmpeg/source_failure.cpp
  ${_dax_ff_src}/ffmpeg/variants.cpp
  ${_dax_ff_src}/ffmpeg/master.cpp
  ${_dax_ff_src}/ffmpeg/playlist_url.cpp
  ${_dax_ff_src}/ffmpeg/master_open.cpp
  ${_dax_ff_src}/ffmpeg/open_guard.cpp
  ${_dax_ff_src}/ffmpeg/tls_check.cpp
  ${_dax_ff_src}/ffmpeg/playback_variants.cpp
  ${_dax_ff_src}/ffmpeg/input.cpp
  ${_dax_ff_src}/ffmpeg/threads.cpp
  ${_dax_ff_src}/ffmpeg/fd_input.cpp
  ${_dax_ff_src}/ffmpeg/meta.cpp
  ${_dax_ff_src}/ffmpeg/cues.cpp
  ${_dax_ff_src}/ffmpeg/subtitle_file.cpp
  ${_dax_ff_src}/ffmpeg/subtitle_text.cpp
  ${_dax_ff_src}/ffmpeg/subtitles.cpp
  ${_dax_ff_src}/ffmpeg/video_out.cpp
  ${_dax_ff_src}/ffmpeg/audio_out.cpp)
target_include_directories(dax_ffmpeg_engine PUBLIC ${_dax_ff_src} ${CMAKE_CURRENT_LIST_DIR}/include)
target_link_libraries(dax_ffmpeg_engine PUBLIC PkgConfig::DAX_FFMPEG native_window dax_audio_out)
target_link_libraries(dax_ffmpeg_engine PRIVATE PkgConfig::DAX_GNUTLS)
find_package(Threads REQUIRED)
target_link_libraries(dax_ffmpeg_engine PUBLIC Threads::Threads)
set_target_properties(dax_ffmpeg_engine PROPERTIES CXX_VISIBILITY_PRESET hidden POSITION_INDEPENDENT_CODE ON)
if(DAX_SANITIZE STREQUAL "asan")
  # GCC leaves float-to-integer overflow out of -fsanitize=undefined; the pace clock turns
  # stream times over speeds into clock ticks, so the engine and its tests check it too,
  # and halt on it like on the rest.
  target_compile_options(dax_ffmpeg_engine PUBLIC -fsanitize=float-cast-overflow
                                                  -fno-sanitize-recover=float-cast-overflow)
endif()

if(TARGET daxplayer)
  target_link_libraries(daxplayer PRIVATE dax_ffmpeg_engine)
endif()
