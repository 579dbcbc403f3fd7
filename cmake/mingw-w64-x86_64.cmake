# Cross build for 64-bit Windows with Debian's mingw-w64 toolchain (the
# posix-threads flavour, for std::thread), tests run under Wine.
#
#   cmake --preset windows      (or -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake)
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(QVXC_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${QVXC_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${QVXC_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${QVXC_MINGW_TRIPLE}-windres)

set(CMAKE_FIND_ROOT_PATH /usr/${QVXC_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Everything static, the C++ runtime, libgcc and winpthread included: the
# programs run on a bare Windows machine without any DLL of the toolchain.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static")

# Programs built here run on this machine under Wine (CTest, test discovery,
# build steps), in a Wine prefix of the build's own (cmake/wine-run.sh).
if(CMAKE_HOST_UNIX AND NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/wine-run.sh ${CMAKE_BINARY_DIR}/wine)
endif()
