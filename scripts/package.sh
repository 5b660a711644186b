#!/usr/bin/env bash
# Builds the Debian package nqv-uploader_<version>_<architecture>.deb into the top folder, from the
# build folder given (default: build, which scripts/test.sh has built already), and checks it with
# lintian when that is installed.
#   scripts/package.sh [BUILD_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
dir=${1:-build}

scripts/build.sh "$dir"
rm -f "$dir"/package/nqv-uploader_*.deb
(cd "$dir" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
deb=$(ls "$dir"/package/nqv-uploader_*.deb)
rm -f nqv-uploader_*.deb
mv "$deb" .
deb=$(basename "$deb")
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

if command -v lintian >/dev/null; then
  # An error fails the packaging; warnings are shown.
  lintian --fail-on error "$deb"
fi
