#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those that are missing.
set -euo pipefail

packages=(cmake ninja-build g++ ccache mold libgtest-dev libgmock-dev libbenchmark-dev libcli11-dev
  clang-format
  # endgame files, backups, diagrams, upload, pictures
  zlib1g-dev libzip-dev libgif-dev libcurl4-openssl-dev qt6-base-dev
  # the desktop program: move sound; its real-window test and screenshots
  qt6-multimedia-dev xvfb xauth xdotool imagemagick
  # tests that need real peers (browser, office converter, FTP server)
  libreoffice-writer-nogui chromium chromium-driver python3-pyftpdlib tidy fonts-dejavu-core
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}" >&2
  sudo_cmd=()
  if [[ $(id -u) -ne 0 ]]; then sudo_cmd=(sudo); fi
  "${sudo_cmd[@]}" apt-get update -qq
  DEBIAN_FRONTEND=noninteractive "${sudo_cmd[@]}" apt-get install -y -qq "${missing[@]}" >/dev/null
fi
