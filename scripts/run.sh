#!/usr/bin/env bash
# Sets up a fresh Debian machine, builds the program and the local demo gateway, starts the
# gateway and queues a demo message in a demo profile. With a display it opens the desktop
# program on that profile, where "Wyślij" sends the message; without one (or with --cli) it
# sends through kurinos-cli and says how to open the window. Running it again queues another.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/install-deps.sh
build=${KURINOS_BUILD_DIR:-build}
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
targets=(kurinos-cli kurinos-demo-gateway kurinos_data)
window=no
if [ "${1:-}" != "--cli" ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
  window=yes
  targets+=(kurinos)
fi
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

cli="$build/bin/kurinos-cli"
gateway="$build/bin/kurinos-demo-gateway"
demo="$build/demo"
profile="$demo/profile"
deliveries="$demo/dostarczone.tsv"
mkdir -p "$profile"
run() { echo "\$ kurinos-cli $*"; "$cli" --profile-root "$profile" --no "$@"; echo; }

# The demo gateway lives as long as this script.
"$gateway" --port 8025 --deliveries "$deliveries" >"$demo/gateway.log" 2>&1 &
gateway_pid=$!
trap 'kill "$gateway_pid" 2>/dev/null; wait "$gateway_pid" 2>/dev/null || true' EXIT
for _ in $(seq 100); do
  grep -q '^kurinos-demo-gateway: http://' "$demo/gateway.log" && break
  kill -0 "$gateway_pid" 2>/dev/null || break
  sleep 0.1
done
if ! grep -q '^kurinos-demo-gateway: http://' "$demo/gateway.log"; then
  echo "The demo gateway did not start (is port 8025 taken?):" >&2
  cat "$demo/gateway.log" >&2
  exit 1
fi
echo "Demo gateway: http://127.0.0.1:8025/ (log: $demo/gateway.log)"
echo

if ! "$cli" --profile-root "$profile" --no accounts list Demo | grep -q $'^demo\t'; then
  run accounts add Demo Login=demo Haslo=demo
fi
run accounts list Demo
run split --bramka Demo --numer 600100200 --unicode --tresc "Cześć! To wiadomość z programu Kurinos R2."
run queue add --bramka Demo --numer 600100200 --unicode --tresc "Cześć! To wiadomość z programu Kurinos R2."
run queue list

if [ "$window" = yes ]; then
  echo "Opening Kurinos R2. Press \"Wyślij\" (the first button) to send the queued message;"
  echo "the log pane tells what happens, and the demo gateway writes what it took to"
  echo "$deliveries. Closing the window also stops the demo gateway."
  "$build/bin/kurinos" --profile-root "$profile"
  echo
  echo "Messages the demo gateway took ($deliveries):"
  cat "$deliveries" 2>/dev/null || true
  exit 0
fi

echo "\$ kurinos-cli send"
if "$cli" --profile-root "$profile" --no send; then sent=yes; else sent=no; fi
echo
run queue list
run archive list
echo "Messages the demo gateway took ($deliveries):"
cat "$deliveries"
echo
[ "$sent" = yes ] || echo "Not every message went out; see the log above." >&2

cat <<EOF
The demo profile lies in $profile. Try, for example:
  $cli --profile-root $profile queue add --bramka Demo --numer 600100201 --flash --tresc "Hej"
  $cli --profile-root $profile queue show 1
  $cli --profile-root $profile send
  $cli --help
Sending needs the demo gateway running; start it by hand with
  $gateway --deliveries $deliveries
and open http://127.0.0.1:8025/ in a browser (login demo, password demo). With
--picture-password it asks for digits from a picture (send then asks you on the terminal),
with --daily-limit 2 it refuses the third message of a day; $gateway --help
lists the rest.

The desktop program was not opened (no display, or --cli). On a desktop, run
  scripts/run.sh
again, or open the window yourself (with the demo gateway running):
  cmake --build $build --target kurinos && $build/bin/kurinos --profile-root $profile
EOF
