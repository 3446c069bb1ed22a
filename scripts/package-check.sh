#!/usr/bin/env bash
# Builds the Debian package, checks it with lintian, desktop-file-validate and appstreamcli,
# installs it, runs the installed programs once (kurinos-cli --help, and a short offscreen start
# of kurinos that must reach its main window), and removes it again.
#
# KURINOS_PACKAGE_BUILD_DIR: build folder (default build-package); KURINOS_JOBS: parallel jobs.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${KURINOS_PACKAGE_BUILD_DIR:-build-package}
jobs=${KURINOS_JOBS:-$(nproc)}
sudo=""
[ "$(id -u)" -ne 0 ] && sudo="sudo"

echo "-- Building the package in $build"
# A folder configured before (the main build, say) keeps its settings; a new one builds only
# what the package needs.
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKURINOS_BUILD_TESTS=OFF \
    -DKURINOS_BUILD_BENCH=OFF >/dev/null
fi
cmake --build "$build" -j "$jobs" --target kurinos kurinos-cli kurinos_data kurinos_packaging_files
rm -f "$build"/kurinos_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
deb=$(ls "$build"/kurinos_*.deb)
echo "-- $deb"
dpkg-deb --contents "$deb" | awk '{print $6}'

echo "-- lintian"
# Errors fail the check; warnings are shown. Overrides, each with its reason, live in
# data/debian/lintian-overrides (when there is one).
lintian --fail-on error --tag-display-limit 0 "$deb"

echo "-- desktop-file-validate and appstreamcli"
desktop-file-validate data/desktop/kurinos.desktop
appstreamcli validate --no-net data/desktop/*.metainfo.xml

echo "-- Installing"
$sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "./$deb" >/dev/null
work=$(mktemp -d)
kurinos_pid=""
cleanup() {
  [ -n "$kurinos_pid" ] && kill "$kurinos_pid" 2>/dev/null || true
  rm -rf "$work"
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get remove -y -qq kurinos >/dev/null || true
}
trap cleanup EXIT

[ "$(command -v kurinos)" = /usr/bin/kurinos ]
[ "$(command -v kurinos-cli)" = /usr/bin/kurinos-cli ]
kurinos-cli --help >/dev/null
man -w kurinos kurinos-cli >/dev/null

echo "-- Starting the installed programs"
# A home of their own, so that nothing lands in the real one.
export HOME="$work/home" XDG_CONFIG_HOME="$work/home/.config" XDG_DATA_HOME="$work/home/.local/share"
export XDG_RUNTIME_DIR="$work/run"
mkdir -p "$HOME" "$XDG_RUNTIME_DIR"
chmod 700 "$XDG_RUNTIME_DIR"
root="$work/profiles"
# kurinos-cli makes the profile from the installed data: gateways come from /usr/share/kurinos.
kurinos-cli --profile-root "$root" gateways list | grep -q .
kurinos-cli --profile-root "$root" config set SerwerProducenta "" >/dev/null

QT_QPA_PLATFORM=offscreen timeout 60 kurinos --profile-root "$root" >"$work/kurinos.log" 2>&1 &
kurinos_pid=$!
# The main window has opened the profile once it takes kurinos-cli's commands: its command
# socket appears at the end of the profile's load sequence.
reached=""
for _ in $(seq 1 100); do
  if ls "$XDG_RUNTIME_DIR"/kurinos-polecenia-*/kurinos-profil-*.sock >/dev/null 2>&1; then
    reached=1
    break
  fi
  kill -0 "$kurinos_pid" 2>/dev/null || break
  sleep 0.2
done
if [ -z "$reached" ]; then
  echo "kurinos did not reach its main window:" >&2
  cat "$work/kurinos.log" >&2
  exit 1
fi
kill -TERM "$kurinos_pid"
wait "$kurinos_pid"
kurinos_pid=""
echo "-- The installed package works"
