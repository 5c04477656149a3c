#!/usr/bin/env bash
# Saves pictures of the program in one language into docs/images/LANG/ (or the
# folder given), under Xvfb with the system's fonts: the dialogs with sample
# values, and the real program with sample jobs on the simulated line (each
# folder of the window, the tray menu, the version dialog). The sample data
# are in the same language. Build first (scripts/build.sh).
#   scripts/screenshots.sh [--lang ja|en] [OUTDIR]     (default: ja)
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build}
lang=ja
out=
while [[ $# -gt 0 ]]; do
  case $1 in
    --lang) [[ $# -ge 2 ]] || { echo "screenshots.sh: --lang needs ja or en" >&2; exit 2; }; lang=$2; shift 2 ;;
    --lang=*) lang=${1#--lang=}; shift ;;
    -h|--help) sed -n '2,7p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    -*) echo "screenshots.sh: unknown option $1" >&2; exit 2 ;;
    *) out=$1; shift ;;
  esac
done
case $lang in
  ja) locale=ja_JP.UTF-8 ;;
  # Without an English locale on the system, the C one (English too).
  en) locale=en_US.UTF-8; locale -a 2>/dev/null | grep -qix 'en_US.utf-\{0,1\}8' || locale=C.UTF-8 ;;
  *) echo "screenshots.sh: --lang takes ja or en, not '$lang'" >&2; exit 2 ;;
esac
out=${out:-docs/images/$lang}
mkdir -p "$out"
# The program's English, for finding its controls by name, comes from the
# translation of this tree.
export LANG=$locale LC_ALL=$locale QT_QPA_PLATFORM=xcb QUORLIN_SOURCE_DIR=$PWD
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/shots/quorlin-shots" --lang "$lang" "$out"
xvfb-run -a -s "-screen 0 1280x1024x24" "$build/tools/shots/quorlin-windowshots" --lang "$lang" "$out" "$build/app/quorlin"
