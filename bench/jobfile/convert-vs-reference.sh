#!/usr/bin/env bash
# Whole-process speed of `quorlin-jobs convert` against the reference: the
# same job file read and written again by Free Pascal's component streaming
# (jobstream.pas). Both run side by side on one generated file of JOBS jobs;
# the script prints the median wall and processor times of RUNS runs each,
# their ratio, and each program's peak memory against the file's size.
#
#   bench/jobfile/convert-vs-reference.sh [JOBS] [RUNS] [FOLDER]
#
# JOBS defaults to 100000, RUNS to 5, FOLDER (where the files go) to $TMPDIR
# or /tmp. BUILD names the build folder (default: build). The targets are a
# ratio of at least 4 and a peak under 2 x the file. Not run by CTest: on a
# shared machine, run it when the machine is quiet and compare medians.
set -euo pipefail

jobs=${1:-100000}
runs=${2:-5}
folder=${3:-${TMPDIR:-/tmp}}
here=$(cd "$(dirname "$0")" && pwd)
build=${BUILD:-$here/../../build}
tool=$build/tools/jobs/quorlin-jobs
generator=$build/bench/jobfile/bench_jobfile

for f in "$tool" "$generator"; do
  [ -x "$f" ] || { echo "missing $f: build the project first (BUILD=$build)" >&2; exit 1; }
done
[ -x /usr/bin/time ] || { echo "/usr/bin/time is needed (Debian package time)" >&2; exit 1; }

# The reference needs the Free Pascal compiler and its component library.
if ! command -v fpc >/dev/null || ! dpkg-query -W -f='${Status}' fp-units-fcl 2>/dev/null | grep -q 'ok installed'; then
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  echo "Installing fp-compiler fp-units-fcl"
  $SUDO apt-get update -q
  DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q fp-compiler fp-units-fcl
fi

work=$(mktemp -d "$folder/jobfile-bench-XXXXXX")
trap 'rm -rf "$work"' EXIT

fpc -O3 -FU"$work" -FE"$work" "$here/jobstream.pas" >"$work/fpc.log" || { cat "$work/fpc.log" >&2; exit 1; }
reference=$work/jobstream

input=$work/in.job
"$generator" --generate "$jobs" "$input"
size=$(stat -c %s "$input")

# Both must write the file they read, byte for byte, or the comparison means nothing.
"$tool" convert "$input" "$work/out-quorlin.job"
"$reference" "$input" "$work/out-reference.job"
cmp "$input" "$work/out-quorlin.job"
cmp "$input" "$work/out-reference.job"

# One line per run: wall seconds, user + system seconds, peak RSS in KiB.
measure() {
  local out=$1; shift
  /usr/bin/time -f '%e %U %S %M' -o "$work/time" "$@"
  awk '{ printf "%s %.3f %s\n", $1, $2 + $3, $4 }' "$work/time" >>"$out"
  rm -f "$work"/out-*.job
}

for ((r = 0; r < runs; r++)); do
  # Alternate the order so that neither always runs on a warmer machine.
  if ((r % 2 == 0)); then
    measure "$work/quorlin.txt" "$tool" convert "$input" "$work/out-quorlin.job"
    measure "$work/reference.txt" "$reference" "$input" "$work/out-reference.job"
  else
    measure "$work/reference.txt" "$reference" "$input" "$work/out-reference.job"
    measure "$work/quorlin.txt" "$tool" convert "$input" "$work/out-quorlin.job"
  fi
done

median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
column() { awk -v c="$2" '{ print $c }' "$1" | median; }

qw=$(column "$work/quorlin.txt" 1); qc=$(column "$work/quorlin.txt" 2); qm=$(column "$work/quorlin.txt" 3)
rw=$(column "$work/reference.txt" 1); rc=$(column "$work/reference.txt" 2); rm_=$(column "$work/reference.txt" 3)

awk -v jobs="$jobs" -v runs="$runs" -v size="$size" -v qw="$qw" -v qc="$qc" -v qm="$qm" \
    -v rw="$rw" -v rc="$rc" -v rm="$rm_" -v load="$(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
  printf "file               %d jobs, %.1f MB; medians of %d runs; load %s\n", jobs, size / 1e6, runs, load
  printf "%-18s %8s %10s %12s\n", "", "wall s", "CPU s", "peak / file"
  printf "%-18s %8.2f %10.2f %7.0f MB %.2fx\n", "quorlin-jobs", qw, qc, qm / 1024, qm * 1024 / size
  printf "%-18s %8.2f %10.2f %7.0f MB %.2fx\n", "reference (fpc)", rw, rc, rm / 1024, rm * 1024 / size
  printf "ratio              %.1fx wall, %.1fx CPU (target >= 4); peak %.2fx file (target < 2)\n", rw / qw, rc / qc, qm * 1024 / size
}'
