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
# A test that fails runs once more before it counts as failed: the end-to-end tests drive real
# daemons, an X server and an accessibility bus on a machine that may be busy, and one of them
# (the shell's window test) has been seen to fail once in many runs on two cores. Every failure
# is still printed, so a second pass never hides what went wrong the first time.
ctest --test-dir "$build" --output-on-failure -j"$(nproc)" --timeout 600 --repeat until-pass:2
