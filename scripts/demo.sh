#!/usr/bin/env bash
# The demo: installs what is missing, builds the library, the simulator and the identify
# example, starts the simulator in the background on a free port, identifies it, stops it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${QV_DEMO_BUILD:-build/demo}
# Warnings are not fatal for the demo (a newer compiler may add some); the test build keeps
# them fatal.
log=$(mktemp)
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_WERROR=OFF &&
  cmake --build "$build" -j"$(nproc)" --target qvscopesim identify; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "demo: the build failed" >&2
  exit 1
fi
rm -f "$log"

out=$(mktemp)
"$build/tools/qvscopesim" >"$out" &
sim=$!
stop() {
  kill "$sim" 2>/dev/null || true
  wait "$sim" 2>/dev/null || true
  rm -f "$out"
}
trap stop EXIT

# The simulator prints "PORT <n>" once it listens.
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$out")
  [[ -n $port ]] && break
  kill -0 "$sim" 2>/dev/null || { echo "demo: the simulator did not start" >&2; exit 1; }
  sleep 0.1
done
[[ -n $port ]] || { echo "demo: the simulator did not report its port" >&2; exit 1; }

resource="TCPIP0::127.0.0.1::$port::SOCKET"
echo "identify $resource"
"$build/examples/identify" "$resource"
