#!/usr/bin/env bash
# Installs the Debian packages that building, testing and running Kurinos R2 need.
# Does nothing when they are all present already.
set -euo pipefail

packages=(
  build-essential cmake ninja-build ccache pkg-config
  qt6-base-dev qt6-svg-dev libqt6svg6 qt6-charts-dev libqt6opengl6-dev libzip-dev libcurl4-openssl-dev libssl-dev
  googletest libgtest-dev libgmock-dev libbenchmark-dev libpugixml-dev
  clang-14 libclang-rt-14-dev clang-format
  zip unzip openssl tinyproxy
  kannel kannel-extras python3-aiosmtpd strace
  xvfb xauth trayer xdotool fonts-dejavu-core fonts-liberation2 libxcb1-dev
  lintian appstream desktop-file-utils file
)

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"
echo "Installing: ${missing[*]}"
# Package scripts must not start daemons (kannel's bearerbox, tinyproxy): the tests start their
# own on free ports, and a build machine needs no SMS gateway or proxy running. An existing
# policy is left as it is.
policy=/usr/sbin/policy-rc.d
if [ ! -e "$policy" ]; then
  printf '#!/bin/sh\nexit 101\n' | $sudo tee "$policy" >/dev/null
  $sudo chmod 755 "$policy"
  trap '$sudo rm -f "$policy"' EXIT
fi
$sudo apt-get update -qq
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
