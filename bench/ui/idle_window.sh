#!/usr/bin/env bash
# The windowed program idle with 10,000 jobs and its window shown: processor
# time over 30 seconds, as a share of one core (target: at most 1%).
#   bench/ui/idle_window.sh [BUILD_DIR]
# Runs under xvfb-run; no tray, so the window shows by itself after 3 s.
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build}
work=$(mktemp -d)
pid=
finish() {
  if [ -n "$pid" ]; then
    kill "$pid" 2>/dev/null || true
    while kill -0 "$pid" 2>/dev/null; do sleep 0.2; done
  fi
  rm -rf "$work"
}
trap finish EXIT
mkdir -p "$work/data" "$work/runtime"
chmod 700 "$work/runtime"

# 10,000 jobs that are live but not due: started, paused and stopped in turn.
python3 - "$work/jobs.json" <<'PY'
import json, sys, time
now = time.time() / 86400 + 25569 + 9 / 24  # days since 1899-12-30, Japan time
jobs = []
for i in range(10000):
    jobs.append({"Comment": f"定期連絡 {i:05d}", "NumberList": [f"03-1234-{i % 10000:04d}", f"sip:oncall{i % 100}@example.org"],
                 "StartTime": now - 1 / 24, "NextTime": now + 1, "EndTime": now + 30,
                 "Status": ["jsStart", "jsPause", "jsStop"][i % 3], "CallCount": i % 5,
                 "Log": ["2026/01/01 9:00:00 送信キューに追加しました", "2026/01/01 9:00:01 コールを開始します"]})
json.dump({"OutboxJobs": jobs, "SentJobs": []}, open(sys.argv[1], "w"), ensure_ascii=False)
PY
"$build/tools/jobs/quorlin-jobs" make "$work/jobs.json" "$work/data/Quorlin.job"

export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 TZ=Asia/Tokyo QT_QPA_PLATFORM=xcb QUORLIN_SPEECH=sim
export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/share"
xvfb-run -a -s "-screen 0 1280x1024x24" env -u DBUS_SESSION_BUS_ADDRESS \
  "$build/app/quorlin" --line sim --data-dir "$work/data" 2>"$work/log" &
sleep 2
pid=$(pgrep -n -f "$build/app/quorlin --line sim --data-dir $work/data")
sleep 10 # started, the window shown after 3 s and painted

ticks() { awk '{print $14 + $15}' "/proc/$pid/stat"; }
switches() { awk '/voluntary_ctxt_switches/ {s += $2} END {print s}' "/proc/$pid/status"; }
hz=$(getconf CLK_TCK)
t0=$(ticks); c0=$(switches); s0=$(date +%s.%N)
sleep 30
t1=$(ticks); c1=$(switches); s1=$(date +%s.%N)
grep -q 'job manager window stays shown' "$work/log" || { echo "the window did not show" >&2; exit 1; }
python3 -c "
cpu = ($t1 - $t0) / $hz; wall = $s1 - $s0
print(f'idle with 10,000 jobs, window shown: {100 * cpu / wall:.2f}% of a core over {wall:.0f} s '
      f'({($c1 - $c0) / wall:.1f} wake-ups/s); target <= 1%')"
