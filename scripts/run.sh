#!/usr/bin/env bash
# Installs what is missing, builds, and starts CorvellaRecord.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVELLA_BUILD_DIR:-$here/build}
"$here/scripts/setup.sh"
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build "$build" -j"$(nproc)" --target CorvellaRecord
exec "$build/src/app/CorvellaRecord" "$@"
