#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, and only those that are missing.
# Further packages named as arguments (make format passes clang-format) are installed the same way.
set -euo pipefail

PACKAGES=(
  g++ cmake ninja-build pkg-config ccache make
  qt6-base-dev qt6-multimedia-dev fonts-dejavu-core
  qt6-webengine-dev libqt6svg6 breeze-icon-theme
  libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev libavfilter-dev
  libpugixml-dev libcurl4-openssl-dev libsqlite3-dev libssl-dev
  libgtest-dev libgmock-dev libbenchmark-dev
  ffmpeg tstools mpegdemux libxml2-utils coreutils tzdata openssl curl
  xdg-utils file
  python3-dbusmock dbus-daemon
  nginx desktop-file-utils util-linux
  clang libclang-rt-14-dev
  xvfb xauth openbox xdotool x11-utils libxcb1-dev
  "$@"
)

missing=()
for p in "${PACKAGES[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
echo "install-deps: installing ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -qq >/dev/null
$SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
