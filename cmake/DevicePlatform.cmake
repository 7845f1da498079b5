# The device's platform: imported targets, under the names the module links, for the
# SDK's system libraries and the player core's prebuilt libraries. They take the place
# of the stand-ins under platform/. Included by the top level in device mode only.
#
#   OHOS_SDK_NATIVE            the SDK's native folder (set by cmake/toolchains/ohos.cmake)
#   DAX_DEVICE_LIB_DIR         the device's system libraries; default: the SDK sysroot's
#                              folder for DAX_DEVICE_TRIPLE
#   DAX_CORE_DIR               the player core's prebuilt folder: lib/ and include/
#   DAX_CORE_LIB_DIR           default DAX_CORE_DIR/lib
#   DAX_CORE_INCLUDE_DIR       default DAX_CORE_DIR/include: davarozod.h, tavmeta.h,
#                              ff_ffmsg_queue.h
#   DAX_FFMPEG_INCLUDE_DIR     FFmpeg headers the core was built with; default
#                              DAX_CORE_INCLUDE_DIR
#   DAX_LIVE_STREAM_LIBRARY    the core's live-stream connection library, by link name;
#                              empty: none
#   DAX_DEVICE_NAPI_HEADER     the SDK's Node-API header, reached as <node_api.h>
include_guard(GLOBAL)

# The device's loader finds the libraries in the application's own folder; a path of the
# build machine has no meaning there.
set(CMAKE_SKIP_BUILD_RPATH ON)

set(DAX_DEVICE_TRIPLE "aarch64-linux-ohos" CACHE STRING "Target triple of the SDK sysroot's library folder")
set(DAX_DEVICE_LIB_DIR "${OHOS_SDK_NATIVE}/sysroot/usr/lib/${DAX_DEVICE_TRIPLE}" CACHE PATH
    "The device's system libraries")
set(DAX_CORE_DIR "" CACHE PATH "The player core's prebuilt folder (lib/, include/)")
set(DAX_CORE_LIB_DIR "${DAX_CORE_DIR}/lib" CACHE PATH "The player core's libraries")
set(DAX_CORE_INCLUDE_DIR "${DAX_CORE_DIR}/include" CACHE PATH "The player core's headers")
set(DAX_FFMPEG_INCLUDE_DIR "${DAX_CORE_INCLUDE_DIR}" CACHE PATH "FFmpeg headers matching libdaxffmpeg.so")
set(DAX_LIVE_STREAM_LIBRARY "rtmp" CACHE STRING "Live-stream connection library the core needs (link name)")
set(DAX_DEVICE_NAPI_HEADER "napi/native_api.h" CACHE STRING "The SDK's Node-API header")

if(NOT DAX_CORE_DIR AND NOT EXISTS "${DAX_CORE_LIB_DIR}/libdaxplayer.so")
  message(FATAL_ERROR "DAX_CORE_DIR is not set: give the player core's prebuilt folder")
endif()
foreach(header davarozod.h tavmeta.h ff_ffmsg_queue.h)
  if(NOT EXISTS "${DAX_CORE_INCLUDE_DIR}/${header}")
    message(FATAL_ERROR "the player core's ${header} is not in ${DAX_CORE_INCLUDE_DIR}")
  endif()
endforeach()
if(NOT EXISTS "${DAX_FFMPEG_INCLUDE_DIR}/libavutil/log.h")
  message(FATAL_ERROR "FFmpeg headers (libavutil/log.h) are not in ${DAX_FFMPEG_INCLUDE_DIR}")
endif()

# dax_device_library(target file dir [deps...]): an imported shared library found now, so
# that a missing one fails the configure step rather than the link. Linked by -l name:
# prebuilt libraries without a soname must not record their build path.
function(dax_device_library target file dir)
  find_library(DAX_LIB_${target} NAMES ${file} PATHS ${dir} NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH)
  if(NOT DAX_LIB_${target})
    message(FATAL_ERROR "${file} is not in ${dir}")
  endif()
  add_library(${target} SHARED IMPORTED GLOBAL)
  set_target_properties(${target} PROPERTIES IMPORTED_LOCATION "${DAX_LIB_${target}}" IMPORTED_NO_SONAME ON)
  if(ARGN)
    set_target_properties(${target} PROPERTIES INTERFACE_LINK_LIBRARIES "${ARGN}")
  endif()
endfunction()

# The system libraries. Their headers come with the SDK sysroot, which the toolchain
# file hands to the compiler.
dax_device_library(hilog_ndk.z libhilog_ndk.z.so "${DAX_DEVICE_LIB_DIR}")
dax_device_library(native_window libnative_window.so "${DAX_DEVICE_LIB_DIR}")
dax_device_library(ace_ndk.z libace_ndk.z.so "${DAX_DEVICE_LIB_DIR}" native_window)
dax_device_library(dax_device_egl libEGL.so "${DAX_DEVICE_LIB_DIR}")
dax_device_library(dax_device_glesv3 libGLESv3.so "${DAX_DEVICE_LIB_DIR}")
dax_device_library(dax_device_opensles libOpenSLES.so "${DAX_DEVICE_LIB_DIR}")
dax_device_library(dax_device_napi libace_napi.z.so "${DAX_DEVICE_LIB_DIR}")

# The module includes <node_api.h>, the engine-neutral name; on the device it is the
# SDK's own header, forwarded through one generated line.
set(_dax_napi_shim "${CMAKE_BINARY_DIR}/device_include")
if(DAX_DEVICE_NAPI_HEADER STREQUAL "node_api.h")
  set(_dax_napi_includes "")
else()
  file(CONFIGURE OUTPUT "${_dax_napi_shim}/node_api.h"
       CONTENT "/* Generated: the device's Node-API header. */\n#include <${DAX_DEVICE_NAPI_HEADER}>\n")
  set(_dax_napi_includes "${_dax_napi_shim}")
endif()
add_library(node_api INTERFACE IMPORTED GLOBAL)
set_target_properties(node_api PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${_dax_napi_includes}"
                                          INTERFACE_LINK_LIBRARIES dax_device_napi)

# The player core and its companions. The live-stream library may sit with the core or
# in the system folder.
set(_dax_core_deps daxsdl daxffmpeg native_window dax_device_egl dax_device_glesv3 dax_device_opensles)
dax_device_library(daxffmpeg libdaxffmpeg.so "${DAX_CORE_LIB_DIR}")
dax_device_library(daxsdl libdaxsdl.so "${DAX_CORE_LIB_DIR}" daxffmpeg)
if(DAX_LIVE_STREAM_LIBRARY)
  dax_device_library(dax_device_live lib${DAX_LIVE_STREAM_LIBRARY}.so "${DAX_CORE_LIB_DIR};${DAX_DEVICE_LIB_DIR}")
  list(APPEND _dax_core_deps dax_device_live)
endif()
dax_device_library(daxplayer libdaxplayer.so "${DAX_CORE_LIB_DIR}" ${_dax_core_deps})
set_target_properties(daxplayer PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${DAX_CORE_INCLUDE_DIR}")

# The module's lists name libavutil by its pkg-config target. On the device FFmpeg is the
# core's own libdaxffmpeg.so, so that av_log_set_callback installs the callback in the
# very libavutil the core logs through; a second libavutil would never see its lines.
add_library(PkgConfig::LIBAVUTIL INTERFACE IMPORTED GLOBAL)
set_target_properties(PkgConfig::LIBAVUTIL PROPERTIES INTERFACE_INCLUDE_DIRECTORIES "${DAX_FFMPEG_INCLUDE_DIR}"
                                                      INTERFACE_LINK_LIBRARIES daxffmpeg)
