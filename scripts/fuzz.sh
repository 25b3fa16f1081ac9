#!/usr/bin/env bash
# Builds the libFuzzer targets of fuzz/ with clang (ASan and UBSan), replays every seed corpus,
# then fuzzes each target for a while. New inputs go to build/fuzz/corpus/<target>/, crashes to
# build/fuzz/artifacts/.
#
#   QV_FUZZ_SECONDS   seconds per target (default: QV_FUZZ_BUDGET shared among the targets,
#                     at most 30 each)
#   QV_FUZZ_BUDGET    seconds of fuzzing in all (default 60)
#   QV_FUZZ_TARGETS   the targets to run, space-separated (default: all)
#   QV_FUZZ_JOBS      fuzzing processes per target (default 1)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build/fuzz
if [[ ! -f "$build/CMakeCache.txt" ]]; then
  CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" \
    -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_WERROR=ON -DQV_UNITY=ON >/dev/null
fi
cmake --build "$build" --target qv_fuzz -j"$(nproc)"

targets=(${QV_FUZZ_TARGETS:-$(ls fuzz/corpus)})
budget=${QV_FUZZ_BUDGET:-60}
seconds=${QV_FUZZ_SECONDS:-$((budget / ${#targets[@]} < 30 ? budget / ${#targets[@]} : 30))}
jobs=${QV_FUZZ_JOBS:-1}
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
mkdir -p "$build/artifacts"
for name in "${targets[@]}"; do
  exe="$build/fuzz/fuzz_$name"
  seeds="fuzz/corpus/$name"
  work="$build/corpus/$name"
  mkdir -p "$work"
  # Every seed once: the corpus is also a regression suite.
  "$exe" -runs=0 -artifact_prefix="$build/artifacts/$name-" "$seeds" 2>&1 | tail -n 1
  if ((seconds > 0)); then
    echo "fuzzing $name for ${seconds}s"
    rm -f "$build/artifacts/$name-"* # what an earlier run found was reported then
    parallel=()
    # Parallel jobs write their logs (fuzz-<n>.log) into the current folder: the build folder.
    ((jobs > 1)) && parallel=(-jobs="$jobs" -workers="$jobs")
    (cd "$build" && "$root/$exe" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 \
      -max_len=8192 "${parallel[@]}" -print_final_stats=1 \
      -artifact_prefix="$root/$build/artifacts/$name-" "$root/$work" "$root/$seeds" 2>&1 |
      grep -E "^(stat::number_of_executed_units|stat::new_units_added|==[0-9]+==|SUMMARY|.*ERROR)" ||
      true)
    if ls "$build/artifacts/$name-"* >/dev/null 2>&1; then
      echo "fuzz_$name found a fault: $(ls "$build/artifacts/$name-"*)" >&2
      exit 1
    fi
  fi
done
echo "fuzzing passed"
