# Cross build for 32-bit Windows with mingw-w64. The posix thread model is the one whose C++
# library has std::mutex and std::thread. Executables are linked fully static, so each .exe
# needs only the DLLs every Windows system has.
#
# KELVANE_WIN_DEPS names the prefix holding the cross-built OpenSSL, libcurl, jsoncpp, pugixml,
# googletest and the RapidJSON headers (scripts/build-windows makes it).
set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR i686)
set(_triple i686-w64-mingw32)

set(CMAKE_C_COMPILER ${_triple}-gcc-posix)
set(CMAKE_CXX_COMPILER ${_triple}-g++-posix)
set(CMAKE_RC_COMPILER ${_triple}-windres)
set(CMAKE_AR ${_triple}-gcc-ar-posix CACHE FILEPATH "")
set(CMAKE_RANLIB ${_triple}-gcc-ranlib-posix CACHE FILEPATH "")

if(NOT KELVANE_WIN_DEPS AND DEFINED ENV{KELVANE_WIN_DEPS})
  set(KELVANE_WIN_DEPS $ENV{KELVANE_WIN_DEPS})
endif()
set(KELVANE_WIN_DEPS "${KELVANE_WIN_DEPS}" CACHE PATH "Prefix of the cross-built dependencies")
list(APPEND CMAKE_TRY_COMPILE_PLATFORM_VARIABLES KELVANE_WIN_DEPS)

# Only the cross prefixes are searched, never the build machine's /usr: its headers are glibc's.
set(CMAKE_FIND_ROOT_PATH ${KELVANE_WIN_DEPS} /usr/${_triple})
set(CMAKE_PREFIX_PATH ${KELVANE_WIN_DEPS})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
set(ENV{PKG_CONFIG_LIBDIR} "${KELVANE_WIN_DEPS}/lib/pkgconfig")
set(ENV{PKG_CONFIG_PATH} "")
set(ENV{PKG_CONFIG_SYSROOT_DIR} "")

# Static archives first: FindZLIB and friends would otherwise pick the DLL import libraries.
set(CMAKE_FIND_LIBRARY_SUFFIXES .a)
set(ZLIB_USE_STATIC_LIBS ON)
set(OPENSSL_USE_STATIC_LIBS ON)
set(ZLIB_LIBRARY /usr/${_triple}/lib/libz.a CACHE FILEPATH "")
set(ZLIB_INCLUDE_DIR /usr/${_triple}/include CACHE PATH "")

set(CMAKE_EXE_LINKER_FLAGS_INIT "-static -static-libgcc -static-libstdc++")
# Release executables ship without symbols (the static libraries bring theirs).
set(CMAKE_EXE_LINKER_FLAGS_RELEASE_INIT "-s")
# Tests run under Wine in the build folder's own prefix (scripts/build-windows makes it).
set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_CURRENT_LIST_DIR}/../scripts/wine-run ${CMAKE_BINARY_DIR})
