#!/usr/bin/env bash
# The English translation, translations/quorlin_en.ts. The program's texts are
# written in Japanese; every one of them needs its English there.
#
#   scripts/translations.sh update   take the texts from the sources into the
#                                    file (new ones unfinished, gone ones dropped)
#   scripts/translations.sh check    fail when a text of the sources has no
#                                    finished English, or the file holds a text
#                                    the sources no longer have
#
# LUPDATE and LRELEASE name the tools when they are not in Qt's usual place.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
bins=/usr/lib/qt6/bin
lupdate=${LUPDATE:-$bins/lupdate}
lrelease=${LRELEASE:-$bins/lrelease}
ts=$root/translations/quorlin_en.ts
sources=(app src tools)
languages=(-source-language ja_JP -target-language en_US)

case "${1:-}" in
update)
  cd "$root"
  "$lupdate" -silent -locations none -no-obsolete "${languages[@]}" "${sources[@]}" -ts "$ts"
  echo "updated $ts; translate the entries marked unfinished"
  ;;
check)
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
  cp "$ts" "$work/quorlin_en.ts"
  (cd "$root" && "$lupdate" -silent -locations none "${languages[@]}" "${sources[@]}" -ts "$work/quorlin_en.ts")
  report=$("$lrelease" "$work/quorlin_en.ts" -qm "$work/quorlin_en.qm" 2>&1)
  # Every entry that lacks a finished English: new texts (unfinished) and
  # texts the sources no longer have (vanished or obsolete).
  python3 - "$work/quorlin_en.ts" <<'PY'
import sys
import xml.etree.ElementTree as ET
bad = []
for context in ET.parse(sys.argv[1]).getroot().iter('context'):
    name = context.findtext('name')
    for message in context.iter('message'):
        t = message.find('translation')
        if t is None:
            kind = 'missing'
        elif t.get('type') in ('unfinished', 'vanished', 'obsolete'):
            kind = t.get('type')
        elif not (t.text or '').strip() and not list(t):
            kind = 'empty'
        else:
            continue
        bad.append(f"{kind}: [{name}] {message.findtext('source')!r}")
if bad:
    print("translations/quorlin_en.ts is not complete:", *bad, sep="\n  ")
    print("run scripts/translations.sh update, then translate every entry marked unfinished")
    sys.exit(1)
PY
  echo "$report" | grep -E 'Generated|Ignored' || true
  echo "translations/quorlin_en.ts: every text has its English"
  ;;
*)
  echo "usage: $0 update|check" >&2
  exit 2
  ;;
esac
