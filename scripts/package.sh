#!/usr/bin/env bash
# Builds the two Debian packages into the top folder, from one build folder of its own (default:
# build-package) that holds the programs only, no tests, compiled with Debian's hardening flags; and
# checks them with lintian when that is installed:
#   nqv-upload_<version>_<architecture>.deb     the console program, its manual page, completion,
#                                               udev rule, README and example; no Qt
#   nqv-uploader_<version>_<architecture>.deb   the window program and its desktop files; depends
#                                               on nqv-upload of the same version
#   scripts/package.sh [BUILD_DIR]
#   scripts/package.sh --cmake-args BUILD_DIR    the CMake arguments that make BUILD_DIR a packaging
#                                                build, one a line (scripts/test.sh builds its tested
#                                                build with them, tests and all)
#   NQV_PACKAGE_BUILT=1 scripts/package.sh BUILD_DIR    packs BUILD_DIR as it was built with those
#                                                arguments: no second build of the same programs
# Two runs from the same commit give the same package, whichever folders they run in: every time
# stamp is the last commit's (SOURCE_DATE_EPOCH), and the folders' names are kept out of the programs.
# JOBS sets how many compilers run at once (default: one per processor).
set -euo pipefail
cd "$(dirname "$0")/.."
src=$PWD
printArgs=0
if [ "${1:-}" = "--cmake-args" ]; then
  printArgs=1
  shift
fi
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

args=(-DCMAKE_BUILD_TYPE=RelWithDebInfo "-DCMAKE_CXX_FLAGS=$cxxflags" "-DCMAKE_EXE_LINKER_FLAGS=$ldflags"
  "-DCMAKE_SHARED_LINKER_FLAGS=$ldflags" "-DCMAKE_MODULE_LINKER_FLAGS=$ldflags")
if [ $printArgs = 1 ]; then
  printf '%s\n' "${args[@]}"
  exit 0
fi
if [ "${NQV_PACKAGE_BUILT:-0}" = 1 ]; then
  # Built already, tests and all: only the flags are checked, so that what is packed is hardened.
  grep -qxF "CMAKE_CXX_FLAGS:STRING=$cxxflags" "$build/CMakeCache.txt" ||
    { echo "package: $dir was not built with the packaging flags (scripts/package.sh --cmake-args)" >&2; exit 1; }
else
  cmake -S "$src" -B "$build" "${args[@]}" -DNQV_BUILD_TESTS=OFF "${@:2}" >/dev/null
  # From clean: a folder built at an older commit would keep that commit's time stamps in what it
  # does not rebuild (the window's pictures, for one).
  cmake --build "$build" -j"$jobs" --clean-first
fi
rm -f "$build"/package/*.deb
(cd "$build" && cpack -G DEB --config CPackConfig.cmake >/dev/null)
rm -f nqv-upload_*.deb nqv-uploader_*.deb
debs=()
for deb in "$build"/package/nqv-upload_*.deb "$build"/package/nqv-uploader_*.deb; do
  [ -e "$deb" ] || continue # no window package from a build without the window
  mv "$deb" .
  debs+=("$(basename "$deb")")
done
[ ${#debs[@]} -gt 0 ] || { echo "package: cpack made no package in $dir/package" >&2; exit 1; }
for deb in "${debs[@]}"; do
  echo "$deb"
  dpkg-deb --field "$deb" Package Version Architecture Depends
done

if command -v lintian >/dev/null; then
  # An error fails the packaging; warnings are shown.
  lintian --fail-on error "${debs[@]}"
fi
