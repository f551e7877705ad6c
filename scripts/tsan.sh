#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer in a build directory of their own and runs
# the unit tests there. Qt is not instrumented: the main-thread hand-off is annotated in
# support/MainThread, and scripts/tsan.supp silences races inside Qt's own code only.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVELLA_TSAN_BUILD_DIR:-$here/build-tsan}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLA_SANITIZE=thread -DCORVELLA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
ctest --test-dir "$build" -LE e2e --output-on-failure -j"$(nproc)" --timeout 900
