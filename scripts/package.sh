#!/usr/bin/env bash
# Builds the Debian package (build-deb/quorlin_VERSION_ARCH.deb, or in
# BUILD_DIR) with Debian's hardening flags, and checks it with lintian: an
# error fails the script, warnings are listed.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install-deps.sh
build=${BUILD_DIR:-build-deb}

export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)
launcher=()
if command -v ccache > /dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache -DCMAKE_C_COMPILER_LAUNCHER=ccache)
fi
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
  -DQUORLIN_BUILD_TESTS=OFF "${launcher[@]}" \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" > /dev/null
cmake --build "$build" -j"$(nproc)"
rm -f "$build"/quorlin_*.deb
(cd "$build" && cpack -G DEB > cpack.log) || { cat "$build/cpack.log"; exit 1; }
deb=$(ls "$build"/quorlin_*.deb)

echo "== $deb"
dpkg-deb --field "$deb"
# The SIP line reaches into the media library's structs: a later release
# series of it must not satisfy the package (cmake/QuorlinPackaging.cmake).
dpkg-deb --field "$deb" Depends | grep -Eq 'libmediastreamer[0-9]+ \(<< [0-9]+:?[0-9.]+~?\)' \
  || { echo "FAIL: the package does not bound the media library's version"; exit 1; }
echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"
echo "lintian: no errors"
