#!/usr/bin/env bash
# Installs the build into a temporary DESTDIR with prefix /usr and checks the
# tree: every file in place, the programs run from there, the desktop entries,
# the metadata, the manual pages and the systemd unit pass their validators,
# and the installed activation file is what REGSERVER writes.
#   check-install.sh BUILD_DIR VERSION
set -uo pipefail
build=$1
version=$2
root=$(mktemp -d /tmp/quorlin-install.XXXXXX)
trap 'rm -rf "$root"' EXIT
dest=$root/dest
failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
# Runs a checker that says nothing on standard error about what it finds good.
quiet() {
  local what=$1 out
  shift
  if ! out=$("$@" 2>&1 >/dev/null) || [ -n "$out" ]; then
    fail "$what"
    printf '%s\n' "$out"
  fi
}

if ! DESTDIR=$dest cmake --install "$build" --prefix /usr > "$root/install.log" 2>&1; then
  cat "$root/install.log"
  echo "FAIL: cmake --install"
  exit 1
fi
usr=$dest/usr

for f in bin/quorlin bin/quorlinctl bin/quorlin-jobs lib/quorlin/quorlin-callee lib/quorlin/quorlin-window \
         share/applications/org.quorlin.Quorlin.desktop \
         share/quorlin/autostart/org.quorlin.Quorlin.desktop \
         share/icons/hicolor/scalable/apps/org.quorlin.Quorlin.svg \
         share/metainfo/org.quorlin.Quorlin.metainfo.xml \
         share/quorlin/dbus-1/org.quorlin.Quorlin.service \
         lib/systemd/user/quorlin.service share/quorlin/prometheus/quorlin-rules.yml \
         share/man/man1/quorlin.1.gz share/man/man1/quorlinctl.1.gz share/man/man1/quorlin-jobs.1.gz \
         share/doc/quorlin/copyright share/doc/quorlin/changelog.gz share/doc/quorlin/README.md; do
  [ -f "$usr/$f" ] || fail "missing /usr/$f"
done
# The test tool and the window program stay off the PATH.
[ ! -e "$usr/bin/quorlin-callee" ] || fail "quorlin-callee installed into bin/"
[ ! -e "$usr/bin/quorlin-window" ] || fail "quorlin-window installed into bin/"
# The command runs without the window toolkit (the service, --headless); only
# the window program that it hands a run on a display to links it.
! readelf -d "$usr/bin/quorlin" | grep -qE 'NEEDED.*libQt6(Widgets|Gui)' \
  || fail "bin/quorlin links the window toolkit: $(readelf -d "$usr/bin/quorlin" | grep -E 'libQt6(Widgets|Gui)')"
readelf -d "$usr/lib/quorlin/quorlin-window" | grep -qE 'NEEDED.*libQt6Widgets' || fail "quorlin-window does not link Qt Widgets"

# The installed programs run, and nothing ties them to the build tree.
[ "$("$usr/bin/quorlin" --version 2>&1)" = "quorlin $version" ] || fail "quorlin --version is not 'quorlin $version'"
for p in bin/quorlinctl bin/quorlin-jobs lib/quorlin/quorlin-callee; do
  "$usr/$p" --help > /dev/null 2>&1 || fail "$p --help"
done
for p in bin/quorlin bin/quorlinctl bin/quorlin-jobs lib/quorlin/quorlin-callee lib/quorlin/quorlin-window; do
  ! readelf -d "$usr/$p" | grep -qE 'R(UN)?PATH' || fail "$p has a run path: $(readelf -d "$usr/$p" | grep -E 'R(UN)?PATH')"
done

# The desktop entries: valid, named in both languages, in the menu's
# categories, with an icon and a program that are installed.
for entry in share/applications/org.quorlin.Quorlin.desktop share/quorlin/autostart/org.quorlin.Quorlin.desktop; do
  out=$(desktop-file-validate "$usr/$entry" 2>&1) || { fail "desktop-file-validate $entry"; printf '%s\n' "$out"; }
  for line in 'Name=Quorlin' 'Name[ja]=クオリン' 'Categories=Office;Telephony;' 'Icon=org.quorlin.Quorlin' 'Exec=quorlin'; do
    grep -qxF "$line" "$usr/$entry" || fail "$entry lacks the line $line"
  done
done

# The metadata: valid, launching the installed entry, its newest release this version.
out=$(appstreamcli validate --no-net --no-color "$usr/share/metainfo/org.quorlin.Quorlin.metainfo.xml" 2>&1) \
  || { fail "appstreamcli validate --no-net"; printf '%s\n' "$out"; }
grep -q '<launchable type="desktop-id">org.quorlin.Quorlin.desktop</launchable>' "$usr/share/metainfo/org.quorlin.Quorlin.metainfo.xml" \
  || fail "the metadata does not launch org.quorlin.Quorlin.desktop"
release=$(grep -o '<release version="[^"]*"' "$usr/share/metainfo/org.quorlin.Quorlin.metainfo.xml" | head -1 | cut -d'"' -f2)
[ "$release" = "$version" ] || fail "the metadata's newest release is '$release', the project's version $version"
changelog=$(zcat "$usr/share/doc/quorlin/changelog.gz" | head -1)
[[ $changelog == "quorlin ($version) "* ]] || fail "the changelog's newest entry is '$changelog', the project's version $version"

# The manual pages, formatted as man does it, without a warning.
for page in quorlin quorlinctl quorlin-jobs; do
  quiet "man page $page" env MANROFFSEQ='' MANWIDTH=80 man --warnings -E UTF-8 -l -Tutf8 -Z "$usr/share/man/man1/$page.1.gz"
  zcat "$usr/share/man/man1/$page.1.gz" | grep -q '^\.SH EXIT STATUS' || fail "man page $page has no EXIT STATUS"
done

# The user unit, with its program where the DESTDIR puts it.
mkdir -p "$root/unit"
sed "s|=/usr/bin/|=$usr/bin/|" "$usr/lib/systemd/user/quorlin.service" > "$root/unit/quorlin.service"
grep -qx "ExecStart=$usr/bin/quorlin --headless" "$root/unit/quorlin.service" || fail "the unit does not start quorlin --headless"
quiet "systemd-analyze verify quorlin.service" systemd-analyze verify --man=no "$root/unit/quorlin.service"
# It tells the service manager when it is up, and is restarted when its event loop hangs.
for line in Type=notify WatchdogSec=30 Restart=on-failure; do
  grep -qx "$line" "$root/unit/quorlin.service" || fail "the unit lacks $line"
done
# The example alerting rules as installed: Prometheus's own checker takes them.
if command -v promtool > /dev/null; then
  quiet "promtool check rules" promtool check rules "$usr/share/quorlin/prometheus/quorlin-rules.yml"
else
  fail "promtool is not installed (prometheus; scripts/install-deps.sh installs it)"
fi

# REGSERVER of the installed program writes what the installed file holds.
mkdir -p "$root/home/run" && chmod 700 "$root/home/run"
if env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u DBUS_SESSION_BUS_ADDRESS \
   XDG_DATA_HOME="$root/home/share" XDG_CONFIG_HOME="$root/home/config" XDG_RUNTIME_DIR="$root/home/run" \
   "$usr/bin/quorlin" REGSERVER > "$root/reg.log" 2>&1; then
  sed "s|=/usr/bin/|=$usr/bin/|" "$usr/share/quorlin/dbus-1/org.quorlin.Quorlin.service" > "$root/expected.service"
  diff -u "$root/expected.service" "$root/home/share/dbus-1/services/org.quorlin.Quorlin.service" \
    || fail "REGSERVER writes another activation file than the installed one"
else
  cat "$root/reg.log"
  fail "quorlin REGSERVER"
fi

# A run on a display goes to the installed window program, and a REGSERVER
# from there still names the command.
mkdir -p "$root/window/run" && chmod 700 "$root/window/run"
if env -u DISPLAY -u WAYLAND_DISPLAY -u DBUS_SESSION_BUS_ADDRESS QT_QPA_PLATFORM=offscreen QUORLIN_SPEECH=sim \
   XDG_DATA_HOME="$root/window/share" XDG_CONFIG_HOME="$root/window/config" XDG_RUNTIME_DIR="$root/window/run" \
   timeout 60 "$usr/bin/quorlin" REGSERVER > "$root/window.log" 2>&1; then
  diff -u "$root/expected.service" "$root/window/share/dbus-1/services/org.quorlin.Quorlin.service" \
    || fail "REGSERVER in a run on a display writes another activation file than the installed one"
else
  cat "$root/window.log"
  fail "quorlin REGSERVER on a display"
fi

if [ "$failures" -gt 0 ]; then
  echo "$failures check(s) failed"
  exit 1
fi
echo "installed tree checked: $(cd "$dest" && find . -type f | wc -l) files"
