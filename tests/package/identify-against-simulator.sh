#!/usr/bin/env bash
# Runs the identify example in simulation and over a socket against the bundled simulator:
#   identify-against-simulator.sh IDENTIFY QVSCOPESIM
# The driver must be registered already (the registry variables of the caller are kept).
set -euo pipefail
identify=$1
simulator=$2
work=$(mktemp -d)
sim=""
stop() {
  if [[ -n $sim ]]; then
    kill "$sim" 2>/dev/null || true
    wait "$sim" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap stop EXIT

expect() { # FILE PATTERN
  grep -q "$2" "$1" || { echo "identify printed no line matching '$2':" >&2; cat "$1" >&2; exit 1; }
}

"$identify" GPIB0::1::INSTR "Simulate=true, DriverSetup=Model=QTK02004" >"$work/simulated"
expect "$work/simulated" '^Model: QTK02004$'
expect "$work/simulated" '^Firmware revision: Sim'
expect "$work/simulated" '^IVI specification: 3\.0$'

"$simulator" --model QTK06004 --serial SIM0042 >"$work/sim.out" &
sim=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/sim.out")
  [[ -n $port ]] && break
  kill -0 "$sim" 2>/dev/null || { echo "the simulator did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -n $port ]] || { echo "the simulator did not report its port" >&2; exit 1; }
"$identify" "TCPIP0::127.0.0.1::$port::SOCKET" >"$work/socket"
expect "$work/socket" '^Model: QTK06004$'
expect "$work/socket" '^Error query: 0, '
cat "$work/simulated" "$work/socket"
