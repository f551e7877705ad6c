#!/usr/bin/env bash
# Builds the program and its tests with ThreadSanitizer in a build directory of their own and runs
# the unit tests there. Qt is not instrumented: the hand-offs through its event queue and thread
# pool are declared in support/ThreadSanitizer.h, and scripts/tsan.supp silences races inside
# uninstrumented third-party code only.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVELLA_TSAN_BUILD_DIR:-$here/build-tsan}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLA_SANITIZE=thread -DCORVELLA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
export TSAN_OPTIONS="suppressions=$here/scripts/tsan.supp:halt_on_error=1:second_deadlock_stack=1"
# The package test checks packaging and runs in the normal build (see sanitized-tests.sh).
ctest --test-dir "$build" -LE e2e -E "^debian_package$" --output-on-failure -j"$(nproc)" --timeout 900
