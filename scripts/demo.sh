#!/usr/bin/env bash
# A demonstration call on this machine: the program calls the test callee over
# SIP on 127.0.0.1. The callee hears the spoken ready message, presses 1, hears
# the main message, presses 9 and #, and hears the stopped message; the job ends
# stopped by the callee. Needs a build (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=build
demo=$(mktemp -d /tmp/quorlin-demo.XXXXXX)
port=5062
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8
export XDG_RUNTIME_DIR="$demo" XDG_DATA_HOME="$demo/share" XDG_CONFIG_HOME="$demo/config"
unset DBUS_SESSION_BUS_ADDRESS

# Settings: speech on, Japanese messages.
printf '%s\r\n' '[Main]' 'Config_UseSAPI=1' \
  'Config.WaveMessages.ReadyMessage.Text=こちらはクオリンです。電話がかかっています。１を押してください。#13#10' \
  'Config.WaveMessages.MainMessage.Text=サーバー室の温度が上がっています。確認をお願いします。止めるには９を押してから＃を押してください。#13#10' \
  'Config.WaveMessages.StoppedMessage.Text=停止しました。ありがとうございました。#13#10' \
  'Config_TimeoverMessage=応答がありませんでした。' \
  'Config_OnHookMessage=また後ほどお電話します。' \
  'Config_CanceledMessage=この呼び出しは取り消されました。' \
  | iconv -f UTF-8 -t CP932 > "$demo/Quorlin.ini"

# One started job calling the callee; the other fields take a new job's values (due now).
cat > "$demo/job.json" <<JSON
{"OutboxJobs": [{"Comment": "デモ", "NumberList": ["sip:100@127.0.0.1:$port"],
  "Status": "jsStart", "OffHookTimeOut": 60, "CallInterval": 600}], "SentJobs": []}
JSON
"$build/tools/jobs/quorlin-jobs" make "$demo/job.json" "$demo/Quorlin.job"

echo "== callee listening on 127.0.0.1:$port (recording to $demo/heard.wav)"
"$build/tools/callee/quorlin-callee" --port "$port" --answer-after 1 \
  --keys 1@7,9@13,#@13.5 --record "$demo/heard.wav" --hangup-after 40 --calls 1 \
  > "$demo/callee.json" &
callee=$!
trap 'kill $callee 2>/dev/null || true' EXIT
sleep 1

echo "== quorlin calls it (data folder $demo)"
echo "   A demonstration without a session bus: the program's line that it takes"
echo "   no D-Bus automation calls is expected here."
timeout 120 "$build/app/quorlin" --headless --line sip --exit-when-idle --data-dir "$demo" || true
wait $callee 2>/dev/null || true
trap - EXIT

echo "== the callee's summary"
cat "$demo/callee.json"
echo "== the job after the run"
"$build/tools/jobs/quorlin-jobs" dump "$demo/Quorlin.job"
