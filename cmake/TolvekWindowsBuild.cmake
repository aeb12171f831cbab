# What the Windows cross build makes. nlohmann-json is header-only, so the
# host's copy serves; it is reached through a folder that holds nothing else,
# so no other host header can leak into a Windows object.
set(TOLVEK_HOST_HEADERS ${CMAKE_BINARY_DIR}/host-headers)
file(MAKE_DIRECTORY ${TOLVEK_HOST_HEADERS})
file(CREATE_LINK /usr/include/nlohmann ${TOLVEK_HOST_HEADERS}/nlohmann SYMBOLIC)
add_library(nlohmann_json INTERFACE)
target_include_directories(nlohmann_json SYSTEM INTERFACE ${TOLVEK_HOST_HEADERS})
add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)

# The libraries scripts/windows_deps.sh cross-builds (libcurl, SDL2,
# libsodium, all static) are found under its prefix; the toolchain file looks
# for packages and libraries only under its root paths, so the prefix is one,
# searched from its top ("/" below a root is the root itself).
set(TOLVEK_WINDOWS_DEPS ${CMAKE_BINARY_DIR}/deps/prefix CACHE PATH
  "Where scripts/windows_deps.sh installed the shell's libraries for Windows")
if(NOT EXISTS ${TOLVEK_WINDOWS_DEPS}/stamps)
  message(FATAL_ERROR "No Windows libraries in ${TOLVEK_WINDOWS_DEPS}: run scripts/windows_deps.sh first")
endif()
list(APPEND CMAKE_FIND_ROOT_PATH ${TOLVEK_WINDOWS_DEPS})
list(APPEND CMAKE_PREFIX_PATH /)

add_subdirectory(engine)
add_subdirectory(src)

if(TOLVEK_TESTS)
  enable_testing()
  # GoogleTest from Debian's sources, built with the cross compiler.
  set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
  add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/googletest EXCLUDE_FROM_ALL)
  include(GoogleTest)
  add_subdirectory(tests/platform/windows)
endif()
