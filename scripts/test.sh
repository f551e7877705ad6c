#!/usr/bin/env bash
# Installs what is missing, builds, and runs every check and test: format, layers, every test
# (unit, interface and end-to-end), and the unit tests under AddressSanitizer and
# UndefinedBehaviorSanitizer. Any stage that fails fails the command.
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
"$here/scripts/sanitized-tests.sh"
# On request only, to keep the command well inside the CI machine's time: ThreadSanitizer is one
# more full build and run (about as long as the AddressSanitizer stage), and clang-tidy costs
# about three times the compile of every source.
if [ "${CORVELLA_TEST_TSAN:-0}" = 1 ]; then
    "$here/scripts/tsan.sh"
fi
if [ "${CORVELLA_TEST_TIDY:-0}" = 1 ]; then
    "$here/scripts/check-tidy.sh" "$build"
fi
