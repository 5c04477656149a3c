#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test through CTest: once in a
# normal build and once under AddressSanitizer and UndefinedBehaviorSanitizer;
# then builds the Debian package and installs, runs and removes it (as root).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh

jobs=$(nproc)
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 TZ=Asia/Tokyo QT_QPA_PLATFORM=offscreen

cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build -j"$jobs"
cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DQUORLIN_SANITIZE=ON >/dev/null
cmake --build build-asan -j"$jobs"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=0
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

status=0
echo "== sanitizer build =="
(cd build-asan && ctest --output-on-failure -j"$jobs" --timeout 600) || status=1
echo "== normal build =="
(cd build && ctest --output-on-failure -j"$jobs" --timeout 600) || status=1
# The .deb as a user gets it: built, checked by lintian, installed with
# apt-get, run, and purged again.
echo "== Debian package =="
(bash scripts/package.sh && bash scripts/check-package.sh) || status=1
exit $status
