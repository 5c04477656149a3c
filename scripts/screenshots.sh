#!/usr/bin/env bash
# Saves pictures of the program into docs/images/ (or the folder given), under
# Xvfb with the system's fonts: the dialogs with sample values, and the real
# program with sample jobs on the simulated line (each folder of the window,
# the tray menu, the version dialog). Build first (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
out=${1:-docs/images}
mkdir -p "$out"
export LANG=ja_JP.UTF-8 LC_ALL=ja_JP.UTF-8 QT_QPA_PLATFORM=xcb
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/shots/quorlin-shots" "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/shots/quorlin-windowshots" "$out" "$build/app/quorlin"
