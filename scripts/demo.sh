#!/usr/bin/env bash
# Sets up, builds and runs one whole update of the example firmware against the simulated machine:
# in the window when a display is there, otherwise with the console program.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh build
if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ]; then
  exec build/app/nqv-uploader --simulate examples/firmware.hex
else
  exec build/cli/nqv-upload --simulate examples/firmware.hex
fi
