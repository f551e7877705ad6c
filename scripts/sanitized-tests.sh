#!/usr/bin/env bash
# Builds the program and its tests with AddressSanitizer and UndefinedBehaviorSanitizer in a build
# directory of their own, and runs the unit tests there (the end-to-end tests run in the normal
# build). The real-time test, which replaces malloc, is left out of this build.
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${CORVELLA_ASAN_BUILD_DIR:-$here/build-asan}
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCORVELLA_SANITIZE=address,undefined -DCORVELLA_BUILD_BENCHMARKS=OFF >/dev/null
cmake --build "$build" -j"$(nproc)"
# LeakSanitizer is off: Qt, fontconfig and the Qt Quick scene graph keep allocations for the
# process's lifetime, which it reports as leaks at exit in every test that starts a GUI.
export ASAN_OPTIONS=detect_leaks=0:strict_string_checks=1:detect_stack_use_after_return=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
# The package test installs and starts the packaged program with an environment of its own; it
# checks packaging, not memory, and runs in the normal build.
ctest --test-dir "$build" -LE e2e -E "^debian_package$" --output-on-failure -j"$(nproc)" --timeout 900
