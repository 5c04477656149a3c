#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, ASan and UBSan) and runs one or all of
# them for SECONDS each, on one core:
#   bash scripts/fuzz.sh TARGET|all SECONDS
# Targets: jobfile inistore commatext simscript mail reflector httprequest.
# The stored corpus fuzz/corpus/TARGET is read, never written: what the run
# finds goes to build-fuzz/work/TARGET/ (new inputs in corpus/, faults as
# crash-*, timeout-*, leak-*, oom-* files). An input that found a fault
# belongs in fuzz/corpus/TARGET/ once it is fixed, so that tst_fuzzregress
# runs it in every test run. Not run by CI.
set -euo pipefail
cd "$(dirname "$0")/.."

targets=(jobfile inistore commatext simscript mail reflector httprequest)
if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: $0 TARGET|all SECONDS   (targets: ${targets[*]})" >&2
  exit 2
fi
if [ "$1" = all ]; then
  run=("${targets[@]}")
elif [[ " ${targets[*]} " == *" $1 "* ]]; then
  run=("$1")
else
  echo "unknown target $1 (targets: ${targets[*]})" >&2
  exit 2
fi
seconds=$2

bash scripts/install-deps.sh
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
missing=()
for p in clang libfuzzer-14-dev; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q "${missing[@]}"
fi

launcher=()
command -v ccache >/dev/null && launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQUORLIN_FUZZ=ON \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ "${launcher[@]}" >/dev/null
cmake --build build-fuzz -j"$(nproc)" --target "${run[@]/#/fuzz_}"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 TZ=Asia/Tokyo

root=$PWD
status=0
for t in "${run[@]}"; do
  work=$root/build-fuzz/work/$t
  mkdir -p "$work/corpus"
  dict=()
  [ -f "fuzz/$t.dict" ] && dict=(-dict="$root/fuzz/$t.dict")
  echo "== $t: $seconds s =="
  # One worker on one core; its output goes to fuzz-0.log in the work folder.
  # An input that takes over a second counts as a hang.
  set +e
  (cd "$work" && "$root/build-fuzz/fuzz/fuzz_$t" -workers=1 -jobs=1 -max_total_time="$seconds" -timeout=1 \
      -rss_limit_mb=2048 -max_len=16384 -print_final_stats=1 -artifact_prefix="$work/" "${dict[@]}" \
      "$work/corpus" "$root/fuzz/corpus/$t" >/dev/null 2>&1)
  rc=$?
  set -e
  [ $rc -eq 0 ] || status=1
  grep -E '^(stat::number_of_executed_units|stat::peak_rss_mb|==[0-9]+==ERROR|SUMMARY|'"$t"': )' "$work/fuzz-0.log" \
    | sed "s/^/$t: /" || true
  ls "$work" | grep -E '^(crash|timeout|leak|oom|slow-unit)-' | sed "s|^|$t found: $work/|" || true
done
exit $status
