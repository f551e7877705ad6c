#!/usr/bin/env bash
# Runs clang-tidy with the project's .clang-tidy over every source of ours in a build's
# compile_commands.json (generated sources left out), in parallel. Fails on any finding.
# Usage: scripts/check-tidy.sh [build directory]   (default: build)
set -euo pipefail
here=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$here/build}
tidy=$(command -v clang-tidy-14 || command -v clang-tidy)
runner=$(command -v run-clang-tidy-14 || command -v run-clang-tidy)
if [ ! -f "$build/compile_commands.json" ]; then
    echo "check-tidy: $build/compile_commands.json is missing; configure the build first" >&2
    exit 1
fi
# Files are given as a regular expression over their absolute paths.
log=$(mktemp)
trap 'rm -f "$log"' EXIT
if ! "$runner" -clang-tidy-binary "$tidy" -p "$build" -quiet -j"$(nproc)" \
    "^$here/(src|tests|bench)/" >"$log" 2>&1; then
    grep -E "(error|warning): " "$log" | sort -u || tail -50 "$log"
    echo "check-tidy: clang-tidy found problems (fix them, or say in a NOLINT why not)" >&2
    exit 1
fi
echo "check-tidy: clean."
