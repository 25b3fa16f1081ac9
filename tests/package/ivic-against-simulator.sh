#!/usr/bin/env bash
# The C API's users on the installed package, against the installed simulator over a socket:
# the acquire_c example, then the Python client through ctypes (in simulation and over the
# socket):
#   ivic-against-simulator.sh ACQUIRE_C LIBQVTESSARION QVSCOPESIM PYTHON_CLIENT
# No registration is needed: C programs link the library.
set -euo pipefail
acquire_c=$1
library=$2
simulator=$3
client=$4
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
  grep -q "$2" "$1" || { echo "no line matching '$2':" >&2; cat "$1" >&2; exit 1; }
}

"$simulator" --model QTK04004 >"$work/sim.out" &
sim=$!
port=""
for _ in $(seq 100); do
  port=$(sed -n 's/^PORT \([0-9]*\)$/\1/p' "$work/sim.out")
  [[ -n $port ]] && break
  kill -0 "$sim" 2>/dev/null || { echo "the simulator did not start" >&2; exit 1; }
  sleep 0.05
done
[[ -n $port ]] || { echo "the simulator did not report its port" >&2; exit 1; }

# Channel 1 of the simulator carries a 1 kHz sine of 1 V amplitude: 5 ms hold five periods.
"$acquire_c" "TCPIP0::127.0.0.1::$port::SOCKET" >"$work/acquire_c"
expect "$work/acquire_c" '^Record: 0\.005 s, 5000 points'
expect "$work/acquire_c" '^Trigger: edge on Channel1 at 0\.5 V, rising slope, single acquisition$'
expect "$work/acquire_c" '^  at the trigger point (0 s): 0\.5[0-9]* V, rising$\|^  at the trigger point (0 s): 0\.49[0-9]* V, rising$'
expect "$work/acquire_c" 'frequency 99[0-9]\.[0-9]* Hz$\|frequency 100[0-9]\.*[0-9]* Hz$'
expect "$work/acquire_c" '^  frequency  *[0-9.e+]* Hz'
expect "$work/acquire_c" '^  rise time '
cat "$work/acquire_c"
# A library built with AddressSanitizer needs its runtime loaded before the interpreter, which
# is not built with it (and whose own allocations are not this test's to check), and the C++
# runtime with it, so that the sanitizer finds what it intercepts there.
asan=$(ldd "$library" | awk '/libasan/ {print $3}')
if [[ -n $asan ]]; then
  cxx=$(ldd "$library" | awk '/libstdc\+\+/ {print $3}')
  LD_PRELOAD="$asan:$cxx" ASAN_OPTIONS=detect_leaks=0 python3 "$client" "$library" "$port"
else
  python3 "$client" "$library" "$port"
fi
