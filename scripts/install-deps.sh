#!/usr/bin/env bash
# Installs, as root, every Debian package the build, the run command and the tests need.
# Safe to run again: only missing packages are installed.
set -euo pipefail
export DEBIAN_FRONTEND=noninteractive

packages=(
  build-essential cmake ninja-build pkg-config
  qtbase5-dev qtbase5-dev-tools qttools5-dev-tools
  qtwebengine5-dev libqt5websockets5-dev libqt5svg5-dev
  libpci-dev pci.ids libx11-dev libxrandr-dev
  xvfb xdotool x11-utils imagemagick dbus-daemon
  openssl libssl-dev libcurl4-openssl-dev ca-certificates curl python3
  lldb-14 llvm-14 gdb tzdata
  fonts-noto-cjk
)

# Windows platform layer: cross-built for 32-bit Windows with mingw-w64 and run under Wine.
# 32-bit Wine needs the i386 architecture; its DXGI needs 32-bit OpenGL (libgl1, Mesa DRI).
windows_packages=(g++-mingw-w64-i686 wine wine32:i386 libgl1:i386 libgl1-mesa-dri:i386)

dpkg --print-foreign-architectures | grep -qx i386 || dpkg --add-architecture i386

missing=()
for p in "${packages[@]}" "${windows_packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
