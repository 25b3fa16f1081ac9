#!/usr/bin/env bash
# The demo: installs what is missing, builds the library, the simulator and the identify, acquire
# and acquire_c examples, registers the library per user in a temporary registry, identifies a
# simulated instrument, starts the simulator in the background on a free port, identifies it
# over a socket, sets an edge trigger and acquires a waveform from it (the trigger settings read
# back and the waveform at the trigger point are printed), does the same through the C API, and
# stops it. The C++ examples find the driver through the registry, by its ProgID; the C one links
# it.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=${QV_DEMO_BUILD:-build/demo}
# Warnings are not fatal for the demo (a newer compiler may add some); the test build keeps
# them fatal.
log=$(mktemp)
if ! { cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DQV_BUILD_TESTS=OFF -DQV_WERROR=OFF &&
  cmake --build "$build" -j"$(nproc)" --target qvtessarion qvscopesim identify acquire acquire_c qvregsvr; } >"$log" 2>&1; then
  cat "$log" >&2
  rm -f "$log"
  echo "demo: the build failed" >&2
  exit 1
fi
rm -f "$log"

# Registration as a user would do it (no root needed), but into a registry of the demo's own:
# the variables move both registry files to a temporary folder, so the demo never writes the
# real ~/.local/share/qvcomrt/user.reg nor the machine's registry.
registry=$(mktemp -d)
export QVCOMRT_USER_REGISTRY="$registry/user.reg" QVCOMRT_MACHINE_REGISTRY="$registry/machine.reg"
out=$(mktemp)
csv=$(mktemp --suffix=.csv)
sim=""
stop() {
  if [[ -n $sim ]]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -f "$out" "$csv"
  rm -rf "$registry"
}
trap stop EXIT

echo "qvregsvr -i:user $build/libqvtessarion.so"
"$build/tools/qvregsvr" -i:user "$build/libqvtessarion.so"
echo "registered in $QVCOMRT_USER_REGISTRY:"
sed -n '/InprocServer32\]$/,/^$/p' "$QVCOMRT_USER_REGISTRY" | sed -n '1,3p'

echo
echo "identify GPIB0::1::INSTR \"Simulate=true\""
"$build/examples/identify" GPIB0::1::INSTR "Simulate=true"

echo
"$build/tools/qvscopesim" >"$out" &
sim=$!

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

echo
echo "acquire $resource (edge trigger: channel 1 rising through 0.5 V)"
QV_ACQUIRE_CSV="$csv" "$build/examples/acquire" "$resource"

# The same through the C API: a C program that links the library (no registration needed).
echo
echo "acquire_c $resource (the same edge trigger through the C API)"
"$build/examples/acquire_c" "$resource"
