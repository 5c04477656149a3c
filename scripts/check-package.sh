#!/usr/bin/env bash
# Installs the Debian package built by scripts/package.sh with apt-get, runs
# quorlin --version, quorlinctl --help and a headless run on the simulated
# line with spoken messages, then purges the package and checks that none of
# its files is left. Needs root (or sudo).
#   scripts/check-package.sh [PACKAGE.deb]
set -euo pipefail
cd "$(dirname "$0")/.."
deb=${1:-$(ls build-deb/quorlin_*.deb)}
case $deb in /*|./*) ;; *) deb=./$deb ;; esac
SUDO=""
[ "$(id -u)" -eq 0 ] || SUDO="sudo"
work=$(mktemp -d /tmp/quorlin-package.XXXXXX)
trap 'rm -rf "$work"' EXIT

echo "== apt-get install $deb"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get install -y -q --reinstall "$deb" > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; exit 1; }
dpkg-query -L quorlin > "$work/files"

echo "== quorlin --version"
quorlin --version
echo "== quorlin loads no window toolkit"
! ldd /usr/bin/quorlin | grep -E 'libQt6(Widgets|Gui)' || { echo "FAIL: /usr/bin/quorlin loads the window toolkit"; exit 1; }
[ -x /usr/lib/quorlin/quorlin-window ] || { echo "FAIL: no /usr/lib/quorlin/quorlin-window"; exit 1; }
echo "ok"
echo "== quorlinctl --help"
quorlinctl --help > /dev/null
echo "ok"
echo "== systemd-analyze verify quorlin.service"
systemd-analyze verify /usr/lib/systemd/user/quorlin.service
echo "ok"

echo "== a headless run on the simulated line"
# A user of its own: data folder, lock, settings key and activation file all in $work.
export XDG_RUNTIME_DIR=$work/run XDG_CONFIG_HOME=$work/config XDG_DATA_HOME=$work/share
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 QUORLIN_SIM_TIMESCALE=0.25
unset DBUS_SESSION_BUS_ADDRESS DISPLAY WAYLAND_DISPLAY
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
data=$work/data
mkdir -p "$data"
# Spoken messages: espeak-ng with its data and MeCab with its dictionary, as installed.
printf '%s\r\n' '[Main]' 'Config_UseSAPI=1' \
  'Config.WaveMessages.ReadyMessage.Text=電話です。１を押してください。#13#10' \
  'Config.WaveMessages.MainMessage.Text=確認をお願いします。#13#10' \
  'Config.WaveMessages.StoppedMessage.Text=停止しました。#13#10' \
  'Config_TimeoverMessage=応答がありませんでした。' \
  'Config_OnHookMessage=また後ほどお電話します。' \
  | iconv -f UTF-8 -t CP932 > "$data/Quorlin.ini"
cat > "$work/job.json" <<'JSON'
{"OutboxJobs": [{"Comment": "package", "NumberList": ["sim:answer=1;keys=1@6,9@12,#@12.5"],
  "Status": "jsStart", "OffHookTimeOut": 60, "CallInterval": 600}], "SentJobs": []}
JSON
quorlin-jobs make "$work/job.json" "$data/Quorlin.job"
timeout 300 quorlin --headless --line sim --exit-when-idle --data-dir "$data" 2> "$work/run.log" \
  || { cat "$work/run.log"; echo "FAIL: the run ended with $?"; exit 1; }
quorlin-jobs dump "$data/Quorlin.job" > "$work/after.json"
if ! python3 - "$work/after.json" <<'PY'
import json, sys
jobs = json.load(open(sys.argv[1]))
sent = jobs["SentJobs"]
assert len(sent) == 1 and not jobs["OutboxJobs"], jobs
job = sent[0]
print("\n".join(job["Log"]))
assert job["ExitCode"] == "jeReceiver", job["ExitCode"]
PY
then
  cat "$work/run.log"
  echo "FAIL: the job did not end stopped by the callee"
  exit 1
fi
# The speech engine found its voices and MeCab its dictionary.
if ! grep -q 'espeak-ng ready:' "$work/run.log" || grep -q 'MeCab could not load' "$work/run.log"; then
  cat "$work/run.log"
  echo "FAIL: speech data missing"
  exit 1
fi
echo "ok: stopped by the callee, speech data found"

echo "== apt-get purge quorlin"
DEBIAN_FRONTEND=noninteractive $SUDO apt-get purge -y -q quorlin > "$work/apt.log" 2>&1 \
  || { cat "$work/apt.log"; exit 1; }
! dpkg-query -W quorlin > /dev/null 2>&1 || { echo "FAIL: quorlin is still known to dpkg"; exit 1; }
left=0
while read -r path; do
  # Folders shared with other packages stay; every file and folder of its own goes.
  if [ -e "$path" ] && { [ ! -d "$path" ] || [ -z "$(dpkg-query -S "$path" 2>/dev/null)" ]; }; then
    echo "left behind: $path"
    left=1
  fi
done < "$work/files"
[ $left -eq 0 ] || { echo "FAIL: the removal left files behind"; exit 1; }
echo "ok: nothing left of $(wc -l < "$work/files") paths"
