#!/usr/bin/env bash
# Installs what building and testing need (Debian 12, as root or through sudo).
set -euo pipefail
packages=(build-essential cmake qt6-base-dev libgl-dev libgtest-dev libgmock-dev fonts-liberation locales clang-format
  # dpkg-dev and file: CPack works out the Debian package's dependencies with dpkg-shlibdeps and file.
  dpkg-dev file
  # The station log test checks its records with Python's JSON reader.
  python3
  # The Windows leg: the cross compiler, Wine to run its tests, zip for the operators' package.
  g++-mingw-w64-x86-64-posix mingw-w64-tools wine wine64 zip
  # The fuzz tree (scripts/fuzz.sh).
  clang libfuzzer-14-dev
  # The Win32 window's tests: a virtual X display, Wine's own fonts (MS Sans Serif, Marlett for the
  # caption's close box). The screenshot scripts install ImageMagick themselves.
  xvfb fonts-wine)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  $sudo apt-get update -qq
  DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi
