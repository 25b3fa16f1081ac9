#!/usr/bin/env bash
# Runs the identify example in simulation and over a socket against the bundled simulator, then
# the acquire example against the simulator when it is given, and the C client in simulation and
# against the simulator when it is given:
#   identify-against-simulator.sh IDENTIFY QVSCOPESIM [ACQUIRE [C_CLIENT]]
# The driver must be registered already (the registry variables of the caller are kept).
set -euo pipefail
identify=$1
simulator=$2
acquire=${3:-}
cclient=${4:-}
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
  grep -q "$2" "$1" || { echo "the example printed no line matching '$2':" >&2; cat "$1" >&2; exit 1; }
}

"$identify" GPIB0::1::INSTR "Simulate=true, DriverSetup=Model=QTK02004" >"$work/simulated"
expect "$work/simulated" '^Model: QTK02004$'
expect "$work/simulated" '^Firmware revision: Sim'
expect "$work/simulated" '^IVI specification: 3\.0$'
if [[ -n $cclient ]]; then
  "$cclient" GPIB0::1::INSTR "Simulate=true, DriverSetup=Model=QTK02004" >"$work/c-simulated"
  expect "$work/c-simulated" '^c-client: firmware revision Sim'
  expect "$work/c-simulated" '^c-client: 0xBFFA001D means "A connection to the instrument has not been established\."$'
fi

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
if [[ -n $cclient ]]; then
  "$cclient" "TCPIP0::127.0.0.1::$port::SOCKET" >"$work/c-socket"
  expect "$work/c-socket" '^c-client: firmware revision 1\.00\.0000$'
  cat "$work/c-simulated" "$work/c-socket"
fi
[[ -n $acquire ]] || exit 0

# Channel 1 of the simulator carries a 1 kHz sine of 1 V amplitude: 5 ms hold five periods.
QV_ACQUIRE_CSV="$work/acquire.csv" "$acquire" "TCPIP0::127.0.0.1::$port::SOCKET" >"$work/acquire"
expect "$work/acquire" '^Record: 0\.005 s, 5000 points'
expect "$work/acquire" 'frequency 99[0-9]\.[0-9]* Hz$\|frequency 100[0-9]\.*[0-9]* Hz$'
expect "$work/acquire" '^  frequency  *[0-9.e+]* Hz'
expect "$work/acquire" '^  rise time '
expect "$work/acquire" "^Wrote 5000 points to $work/acquire.csv\$"
[[ $(wc -l <"$work/acquire.csv") -eq 5001 ]] || { echo "acquire.csv holds no 5000 points" >&2; exit 1; }
cat "$work/acquire"
