#!/usr/bin/env bash
# Installs what is missing, builds with warnings fatal under ASan and UBSan, checks that every
# source file compiles on its own, replays the fuzz corpora and fuzzes each target briefly, runs
# the entry points' tests under ThreadSanitizer, then runs every test, among them a few rounds of
# the benchmarks that check every round's results.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
build=build/test
# -O1 with line tables: sanitizer reports keep their file:line, and the build (sources compiled
# in batches, QV_UNITY) stays quick on a two-core machine. The benchmarks build in this tree, on
# the libraries it compiles anyway, and ctest runs them (bench/CMakeLists.txt); QV_WITH_BENCH=0
# leaves them out.
bench=ON
[[ "${QV_WITH_BENCH:-1}" == 1 ]] || bench=OFF
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DQV_SANITIZE=ON \
  -DQV_WERROR=ON -DQV_UNITY=ON -DQV_BUILD_BENCH="$bench" >/dev/null
cmake --build "$build" -j"$(nproc)"
# The build above compiles its sources in batches, where a file may use what an earlier file of
# its batch includes or declares; this compiles each file alone, as an IDE or a build with
# QV_UNITY=OFF does. QV_WITH_STANDALONE=0 skips it.
if [[ "${QV_WITH_STANDALONE:-1}" == 1 ]]; then
  bash scripts/standalone.sh
fi
# The entry points' tests under ThreadSanitizer (calls from several threads on one driver and
# its channels) need a second build of their test program; it is made in the background, at the
# lowest priority: the fuzz build goes first, and this one takes the core the fuzzers leave
# idle. QV_WITH_TSAN=0 skips it.
tsan=build/tsan
tsan_build=""
if [[ "${QV_WITH_TSAN:-1}" == 1 ]]; then
  cmake -S . -B "$tsan" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DQV_TSAN=ON \
    -DQV_WERROR=ON -DQV_UNITY=ON >/dev/null
  nice -n 19 cmake --build "$tsan" -j"$(nproc)" --target test_com >"$tsan/build.log" 2>&1 &
  tsan_build=$!
  # A failure before the wait below leaves no build behind.
  trap 'if [[ -n "$tsan_build" ]]; then kill "$tsan_build" 2>/dev/null || true; fi' EXIT
fi
# The fuzz targets (a clang build of their own; QV_WITH_FUZZ=0 skips them). Before the tests, so
# that the test summary closes the run.
if [[ "${QV_WITH_FUZZ:-1}" == 1 ]]; then
  bash scripts/fuzz.sh
fi
if [[ -n "$tsan_build" ]]; then
  built=0
  wait "$tsan_build" || built=$?
  tsan_build=""
  if ((built != 0)); then
    cat "$tsan/build.log" >&2
    echo "the ThreadSanitizer build failed" >&2
    exit 1
  fi
  TSAN_OPTIONS=halt_on_error=1 "$tsan/tests/test_com" --gtest_brief=1
fi
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# Most tests wait on sockets and time-outs more than they compute: twice as many at once as
# there are cores.
ctest --test-dir "$build" --output-on-failure -j"$(($(nproc) * 2))"

