#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and opens a demo profile with kurinos-cli.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${KURINOS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target kurinos-cli

cli="$build/bin/kurinos-cli"
demo="$build/demo/profile"
mkdir -p "$demo"
run() { echo "\$ kurinos-cli $*"; "$cli" --profile-root "$demo" --no "$@"; echo; }

run profile list
run config list
echo "The demo profile lies in $demo. Try, for example:"
echo "  $cli --profile-root $demo config set Numeruj 0"
echo "  $cli --help"
