#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test (unit, interface and end-to-end).
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVELLA_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
"$here/scripts/check-format.sh"
python3 "$here/scripts/check-layers.py"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)"
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600
