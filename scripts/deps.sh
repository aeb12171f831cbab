#!/usr/bin/env bash
# Installs the Debian packages the project builds with, only those missing.
set -euo pipefail

packages=(
  cmake ninja-build g++ pkg-config
  libgtest-dev libgmock-dev libbenchmark-dev
  nlohmann-json3-dev libcurl4-openssl-dev libcpp-httplib-dev
  libsdl2-dev libsodium-dev
  minisign openssl
  # GNU time: the peak memory of a test's child process.
  time
  # The GTK desktop: windows with web views, the tray, key grabs.
  libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libkeybinder-3.0-dev
  # Its tests: a virtual screen, a session bus, keys and screen tools, a compositor,
  # a window manager that moves and resizes windows when a program asks it to.
  xvfb xauth dbus xdotool x11-utils x11-xserver-utils xcompmgr openbox
  # The fuzz targets' compiler and its sanitizer runtime.
  clang-16 libclang-rt-16-dev
  # The Windows cross build and its tests under Wine; Debian's source packages
  # of the libraries it cross-builds, one of them made with autotools.
  g++-mingw-w64-x86-64-posix wine wine64 dpkg-dev autoconf automake libtool
)

missing=()
for package in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$package")
  fi
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
