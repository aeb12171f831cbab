#!/usr/bin/env bash
# Cross-builds, once, the libraries the shell needs on Windows, from Debian's
# own source packages, with the mingw-w64 compilers (posix threads):
#   libcurl    static, TLS through Schannel (the system's own), HTTP(S) only,
#              no other optional library
#   SDL2       static, joystick and events (with the Windows video driver,
#              whose helper window DirectInput joysticks need); no audio,
#              render, haptic, GL or Vulkan
#   libsodium  static, the minimal build (signatures and generic hashing)
# into BUILD/deps/prefix, from sources unpacked in BUILD/deps/src. Each library
# leaves a stamp naming its source version and its recipe; a library whose
# stamp matches is not built again, so a second run does nothing.
#
# Usage: scripts/windows_deps.sh [BUILD]   (default build-windows)
set -euo pipefail
cd "$(dirname "$0")/.."

build=${1:-build-windows}
mkdir -p "$build"
deps=$(cd "$build" && pwd)/deps
src=$deps/src
prefix=$deps/prefix
stamps=$prefix/stamps
toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
triple=x86_64-w64-mingw32
jobs=${JOBS:-$(nproc)}
mkdir -p "$src" "$stamps"

# The recipe is the text of the function that builds a library: changing a
# library's options rebuilds it, and only it.
recipe() { declare -f "build_$1" | sha256sum | cut -c1-16; }

up_to_date() {
  local stamp=$stamps/$1
  [ -f "$stamp" ] && grep -qx "recipe $(recipe "$1")" "$stamp"
}

# apt-get source needs a deb-src entry: the same archive as the binary
# packages, in a file of its own.
sources_ready=
ensure_sources() {
  [ -n "$sources_ready" ] && return
  if ! apt-cache showsrc curl 2>/dev/null | grep '^Version:' >/dev/null; then
    local list=/etc/apt/sources.list.d/debian-src.sources
    echo "windows deps: adding $list"
    sed 's/^Types: deb$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$list"
    apt-get update -qq
  fi
  sources_ready=1
}

# Unpacks Debian's source package NAME (its patches applied) into
# src/NAME/ and prints the unpacked folder; VERSION gets the source version.
fetch() {
  local name=$1
  ensure_sources
  rm -rf "${src:?}/$name"
  mkdir -p "$src/$name"
  (cd "$src/$name" && apt-get source -qq "$name" >"$src/$name.log" 2>&1) ||
    { cat "$src/$name.log" >&2; exit 1; }
  local dsc
  dsc=$(ls "$src/$name"/*.dsc)
  version=$(sed -n 's/^Version: //p' "$dsc")
  unpacked=$(find "$src/$name" -mindepth 1 -maxdepth 1 -type d)
  [ -n "$unpacked" ] || { echo "windows deps: $name did not unpack" >&2; exit 1; }
}

cmake_cross() {
  local source=$1 binary=$2
  shift 2
  # The project's toolchain file; nothing here is run under Wine. -O1: the
  # libraries' speed does not matter to the tests, their build time does.
  cmake -S "$source" -B "$binary" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DCMAKE_BUILD_TYPE=Release "-DCMAKE_C_FLAGS_RELEASE=-O1 -DNDEBUG" -DCMAKE_INSTALL_PREFIX="$prefix" "$@" \
    >"$binary.log" 2>&1 ||
    { tail -40 "$binary.log"; exit 1; }
  cmake --build "$binary" -j "$jobs" >>"$binary.log" 2>&1 || { tail -40 "$binary.log"; exit 1; }
  cmake --install "$binary" >>"$binary.log" 2>&1
}

build_curl() {
  cmake_cross "$unpacked" "$src/curl/build" \
    -DBUILD_SHARED_LIBS=OFF -DBUILD_CURL_EXE=OFF -DBUILD_TESTING=OFF -DENABLE_MANUAL=OFF \
    -DCURL_USE_SCHANNEL=ON -DCURL_USE_OPENSSL=OFF -DCURL_WINDOWS_SSPI=ON \
    -DHTTP_ONLY=ON -DCURL_DISABLE_LDAP=ON -DENABLE_UNIX_SOCKETS=OFF -DCURL_DISABLE_ALTSVC=ON \
    -DCURL_ZLIB=OFF -DCURL_BROTLI=OFF -DCURL_ZSTD=OFF -DUSE_NGHTTP2=OFF -DUSE_LIBIDN2=OFF \
    -DUSE_WIN32_IDN=OFF -DCURL_USE_LIBPSL=OFF -DCURL_USE_LIBSSH2=OFF -DCURL_USE_LIBSSH=OFF \
    -DCURL_USE_GSSAPI=OFF -DPICKY_COMPILER=OFF
}

build_libsdl2() {
  cmake_cross "$unpacked" "$src/libsdl2/build" \
    -DSDL_SHARED=OFF -DSDL_STATIC=ON -DSDL_TEST=OFF -DSDL2_DISABLE_SDL2MAIN=ON -DSDL2_DISABLE_UNINSTALL=ON \
    -DSDL_CCACHE=OFF \
    -DSDL_AUDIO=OFF -DSDL_RENDER=OFF -DSDL_HAPTIC=OFF -DSDL_POWER=OFF -DSDL_FILESYSTEM=OFF \
    -DSDL_SENSOR=OFF -DSDL_LOCALE=OFF -DSDL_MISC=OFF \
    -DSDL_OPENGL=OFF -DSDL_OPENGLES=OFF -DSDL_VULKAN=OFF -DSDL_RENDER_D3D=OFF -DSDL_WASAPI=OFF \
    -DSDL_DUMMYVIDEO=OFF -DSDL_OFFSCREEN=OFF -DSDL_DISKAUDIO=OFF -DSDL_DUMMYAUDIO=OFF
}

build_libsodium() {
  local binary=$src/libsodium/build
  mkdir -p "$binary"
  (
    # Debian's source ships no configure script; make it as its own build
    # does (autoreconf), without the upstream helper that downloads files.
    cd "$unpacked"
    autoreconf -fi >"$binary.log" 2>&1 || { tail -40 "$binary.log"; exit 1; }
    cd "$binary"
    "$unpacked/configure" --host=$triple --prefix="$prefix" --disable-shared --enable-static \
      --enable-minimal --disable-ssp --disable-dependency-tracking \
      CC=$triple-gcc-posix CFLAGS="-O2" >>"$binary.log" 2>&1 || { tail -40 "$binary.log"; exit 1; }
    make -j "$jobs" >>"$binary.log" 2>&1 || { tail -40 "$binary.log"; exit 1; }
    make install >>"$binary.log" 2>&1
  )
}

build_one() {
  local name=$1 started=$SECONDS
  fetch "$name"
  echo "windows deps: building $name $version"
  "build_$name"
  printf 'source %s %s\nrecipe %s\n' "$name" "$version" "$(recipe "$name")" >"$stamps/$name"
  echo "windows deps: $name $version built in $((SECONDS - started)) s"
}

# The three build side by side: a configure step checks one thing at a time
# on one core, so another library's compiling fills the other cores.
names=()
pids=()
for name in libsodium curl libsdl2; do
  if ! up_to_date "$name"; then
    ensure_sources
    build_one "$name" &
    names+=("$name")
    pids+=($!)
  fi
done
failed=0
for i in "${!pids[@]}"; do
  if ! wait "${pids[$i]}"; then
    echo "windows deps: ${names[$i]} failed (logs in $src/${names[$i]}*.log)" >&2
    failed=1
  fi
done
exit $failed
