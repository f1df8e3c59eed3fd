# Cross-compiling for 64-bit Windows with Debian's MinGW-w64 (the posix thread model, which
# std::thread and std::mutex need). The libraries built by tools/windows-deps are passed as
# CMAKE_PREFIX_PATH; each is searched only for Windows files, never the host's.
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86_64)
set(SLIK_MINGW_TRIPLE x86_64-w64-mingw32)

set(CMAKE_C_COMPILER ${SLIK_MINGW_TRIPLE}-gcc-posix)
set(CMAKE_CXX_COMPILER ${SLIK_MINGW_TRIPLE}-g++-posix)
set(CMAKE_RC_COMPILER ${SLIK_MINGW_TRIPLE}-windres)
set(CMAKE_AR ${SLIK_MINGW_TRIPLE}-gcc-ar-posix CACHE FILEPATH "archiver")
set(CMAKE_RANLIB ${SLIK_MINGW_TRIPLE}-gcc-ranlib-posix CACHE FILEPATH "ranlib")

set(CMAKE_FIND_ROOT_PATH /usr/${SLIK_MINGW_TRIPLE} ${CMAKE_PREFIX_PATH})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
# Qt finds its host tools (moc, rcc, uic) through QT_HOST_PATH, outside the root path.
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config reads only the Windows libraries' files.
set(_slik_pc_dirs /usr/${SLIK_MINGW_TRIPLE}/lib/pkgconfig)
foreach(_prefix IN LISTS CMAKE_PREFIX_PATH)
  list(APPEND _slik_pc_dirs ${_prefix}/lib/pkgconfig ${_prefix}/share/pkgconfig)
endforeach()
string(REPLACE ";" ":" _slik_pc_dirs "${_slik_pc_dirs}")
set(ENV{PKG_CONFIG_LIBDIR} "${_slik_pc_dirs}")
set(ENV{PKG_CONFIG_PATH} "")

# Programs built for Windows run under Wine where the build or the tests need them to.
find_program(SLIK_WINE wine64 PATHS /usr/lib/wine NO_CMAKE_FIND_ROOT_PATH)
if(SLIK_WINE)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${SLIK_WINE})
endif()
