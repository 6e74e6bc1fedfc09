# SPDX-License-Identifier: MIT
# Cross build for 64-bit Windows with the mingw-w64 posix-thread compilers.
#
#   cmake -S . -B build-win -DCMAKE_TOOLCHAIN_FILE=cmake/toolchain-mingw64.cmake
#
# The DLLs and test programs carry libgcc, libstdc++ and winpthread inside, so
# nothing but the system's own DLLs has to lie beside them. Tests run under
# wine through tests/windows/wine-run.sh, with a wine prefix of the build's own.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)

set(SERIALXFER_MINGW_TRIPLE x86_64-w64-mingw32)
set(CMAKE_C_COMPILER ${SERIALXFER_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SERIALXFER_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SERIALXFER_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${SERIALXFER_MINGW_TRIPLE}-ar CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${SERIALXFER_MINGW_TRIPLE}-ranlib CACHE FILEPATH "ranlib")
set(CMAKE_NM ${SERIALXFER_MINGW_TRIPLE}-nm CACHE FILEPATH "nm")
set(CMAKE_OBJDUMP ${SERIALXFER_MINGW_TRIPLE}-objdump CACHE FILEPATH "objdump")

set(CMAKE_FIND_ROOT_PATH /usr/${SERIALXFER_MINGW_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# No runtime DLLs beside ours. --exclude-all-symbols keeps the linker from
# exporting every global when an object has no dllexport: only the functions
# marked with a library's export macro leave a DLL.
set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
set(CMAKE_SHARED_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols")
set(CMAKE_MODULE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++ -Wl,--exclude-all-symbols")

# Test programs (and gtest_discover_tests) run under wine. The wrapper takes
# the wine prefix as its first argument.
if(NOT DEFINED CMAKE_CROSSCOMPILING_EMULATOR)
  get_filename_component(_serialxfer_wine_run "${CMAKE_CURRENT_LIST_DIR}/../tests/windows/wine-run.sh" ABSOLUTE)
  set(CMAKE_CROSSCOMPILING_EMULATOR "${_serialxfer_wine_run};${CMAKE_BINARY_DIR}/wineprefix")
endif()
