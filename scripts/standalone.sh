#!/usr/bin/env bash
# Compiles every source file on its own, as a build without unity batches (an IDE, a one-file
# rebuild) does: a file that uses a name only an earlier file of its batch declares or includes
# fails here, while the unity builds accept it. The files are those a configure with
# QV_UNITY=OFF compiles (the library, the tools, the examples, the tests and the benchmarks with
# g++, the fuzz targets with clang), each with that configure's flags and -fsyntax-only, `nproc`
# at a time. QV_WITH_BENCH=0 and QV_WITH_FUZZ=0 leave out the benchmarks and the fuzz targets, as
# in scripts/test.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
build=build/standalone
bench=ON
[[ "${QV_WITH_BENCH:-1}" == 1 ]] || bench=OFF
# The flags of the sanitizer build, so that each file is compiled as there, but on its own.
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=None -DCMAKE_CXX_FLAGS="-O1 -g1" -DQV_SANITIZE=ON \
  -DQV_WERROR=ON -DQV_UNITY=OFF -DQV_BUILD_BENCH="$bench" >/dev/null
databases=("$build/compile_commands.json")
if [[ "${QV_WITH_FUZZ:-1}" == 1 ]]; then
  # The fuzz targets need clang (libFuzzer's headers); of this configure only the files the
  # first one does not compile are checked.
  CC=clang CXX=clang++ cmake -S . -B "$build-fuzz" -DCMAKE_BUILD_TYPE=None \
    -DCMAKE_CXX_FLAGS="-O1 -g1" -DQV_FUZZ=ON -DQV_BUILD_TESTS=OFF -DQV_WERROR=ON \
    -DQV_UNITY=OFF >/dev/null
  databases+=("$build-fuzz/compile_commands.json")
fi
python3 - "$(pwd)" "$(nproc)" "${databases[@]}" <<'EOF'
import concurrent.futures
import json
import os
import shlex
import subprocess
import sys

root, jobs, databases = sys.argv[1], int(sys.argv[2]), sys.argv[3:]
units = {}  # file -> its compilations (a file that several targets compile, once per target)
for database in databases:
    found = {}
    for entry in json.load(open(database)):
        path = os.path.normpath(os.path.join(entry["directory"], entry["file"]))
        # The project's files, not the build's own empty source.
        if not path.startswith(root + "/") or path.startswith(root + "/build/"):
            continue
        args = entry.get("arguments") or shlex.split(entry["command"])
        out = args.index("-o")
        unit = (entry["directory"], args[:out] + args[out + 2 :] + ["-fsyntax-only"])
        found.setdefault(path, [])
        if unit not in found[path]:
            found[path].append(unit)
    # A later configure adds only the files the earlier ones do not compile.
    for path, compilations in found.items():
        units.setdefault(path, compilations)


def check(item):
    path, (folder, args) = item
    done = subprocess.run(args, cwd=folder, stdout=subprocess.PIPE, stderr=subprocess.STDOUT,
                          text=True)
    return path, done.returncode, done.stdout


work = [(path, unit) for path, found in sorted(units.items()) for unit in found]
failed = set()
with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
    for path, code, output in pool.map(check, work):
        if code != 0:
            failed.add(os.path.relpath(path, root))
            sys.stderr.write(output)
if failed:
    listed = "\n  ".join(sorted(failed))
    sys.stderr.write(f"these files do not compile on their own:\n  {listed}\n")
    sys.exit(1)
print(f"{len(units)} files compile on their own ({len(work)} compilations)")
EOF
