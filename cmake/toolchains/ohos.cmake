# The device: OpenHarmony through its SDK's own CMake toolchain file, which sets the
# compiler, the target triple and the sysroot. Give the SDK's native folder as
# -DOHOS_SDK_NATIVE=<sdk>/native (or in the environment). Turns the device mode on.
if(NOT OHOS_SDK_NATIVE AND DEFINED ENV{OHOS_SDK_NATIVE})
  set(OHOS_SDK_NATIVE "$ENV{OHOS_SDK_NATIVE}")
endif()
if(NOT OHOS_SDK_NATIVE)
  message(FATAL_ERROR "OHOS_SDK_NATIVE is not set: give the SDK's native folder")
endif()
set(_dax_sdk_toolchain "${OHOS_SDK_NATIVE}/build/cmake/ohos.toolchain.cmake")
if(NOT EXISTS "${_dax_sdk_toolchain}")
  message(FATAL_ERROR "no SDK toolchain file at ${_dax_sdk_toolchain}")
endif()

# The device is AArch64; the SDK's toolchain file reads these two.
if(NOT OHOS_ARCH)
  set(OHOS_ARCH arm64-v8a)
endif()
if(NOT OHOS_STL)
  set(OHOS_STL c++_shared)
endif()

# try_compile projects read this file again without the cache.
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES OHOS_SDK_NATIVE OHOS_ARCH OHOS_STL)

include("${_dax_sdk_toolchain}")

set(DAX_DEVICE ON CACHE BOOL "Build the module for the device" FORCE)
