#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, when any is missing.
set -euo pipefail
# locales-all lets the tests prove that numbers ignore a process locale with a decimal comma;
# pkgconf lets the package test build a client with the installed pkg-config files; python3 runs
# the C API's client in the package test and the check that each file compiles on its own.
packages=(cmake make g++ libgtest-dev libgmock-dev locales-all libpugixml-dev pkgconf python3)
# The benchmarks build with Google Benchmark (QV_WITH_BENCH=0 leaves them out).
[[ "${QV_WITH_BENCH:-1}" == 1 ]] && packages+=(libbenchmark-dev)
# The fuzz targets build with clang and its sanitizer and libFuzzer runtimes.
[[ "${QV_WITH_FUZZ:-1}" == 1 ]] && packages+=(clang libclang-rt-14-dev)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "installing: ${missing[*]}"
  SUDO=""
  [[ $(id -u) -ne 0 ]] && SUDO=sudo
  $SUDO apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -qq "${missing[@]}"
fi
