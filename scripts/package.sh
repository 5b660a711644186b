#!/usr/bin/env bash
# Builds the Debian package nqv-uploader_<version>_<architecture>.deb into the top folder, from a build
# folder of its own (default: build-package) that holds the programs only, no tests, compiled with
# Debian's hardening flags; and checks it with lintian when that is installed.
#   scripts/package.sh [BUILD_DIR]
# Two runs from the same commit give the same package, whichever folders they run in: every time
# stamp is the last commit's (SOURCE_DATE_EPOCH), and the folders' names are kept out of the programs.
# JOBS sets how many compilers run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
dir=${1:-build-package}
mkdir -p "$dir"
build=$(cd "$dir" && pwd)
jobs=${JOBS:-$(nproc)}

if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
  SOURCE_DATE_EPOCH=$(git -C "$src" log -1 --format=%ct 2>/dev/null || echo 0)
fi
export SOURCE_DATE_EPOCH
# The folders the package makes get their modes from the umask.
umask 022

# Fortify, stack protector, full RELRO with bind-now; PIE is the compiler's default on Debian.
# dpkg-buildflags maps the source folder to "."; the build folder is mapped as well (the more specific
# map goes last, as the compiler tries the last one first), for the sources generated there.
flags() { DEB_BUILD_MAINT_OPTIONS=hardening=+all dpkg-buildflags --get "$1"; }
cxxflags="$(flags CPPFLAGS) $(flags CXXFLAGS) -ffile-prefix-map=$build=build"
ldflags=$(flags LDFLAGS)

cmake -S "$src" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DNQV_BUILD_TESTS=OFF \
  -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags" \
  -DCMAKE_MODULE_LINKER_FLAGS="$ldflags" "${@:2}" >/dev/null
# From clean: a folder built at an older commit would keep that commit's time stamps in what it does
# not rebuild (the window's pictures, for one).
cmake --build "$build" -j"$jobs" --clean-first
rm -f "$build"/package/nqv-uploader_*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
deb=$(ls "$build"/package/nqv-uploader_*.deb)
rm -f nqv-uploader_*.deb
mv "$deb" .
deb=$(basename "$deb")
echo "$deb"
dpkg-deb --field "$deb" Package Version Architecture Depends

if command -v lintian >/dev/null; then
  # An error fails the packaging; warnings are shown.
  lintian --fail-on error "$deb"
fi
