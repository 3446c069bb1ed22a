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

run gateways list
run split --bramka Demo --numer 600100200 --tresc "Cześć! To wiadomość z programu Kurinos R2."
run queue add --bramka Demo --numer 600100200 --tresc "Cześć! To wiadomość z programu Kurinos R2."
run queue list
run profile list
echo "The demo profile lies in $demo. Try, for example:"
echo "  $cli --profile-root $demo queue show 1"
echo "  $cli --profile-root $demo config list"
echo "  $cli --help"
