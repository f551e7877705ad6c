#!/usr/bin/env bash
# Checks that the screenshots in docs/ show the current texts: both screenshot tools photograph
# the views again into OUT, each picture with NAME.txt beside it (the texts it shows), and every
# manifest must equal the committed one in docs/.
# Usage: scripts/check-screenshots.sh MAIN_TOOL VIEW_TOOL DOCS_DIR OUT_DIR
set -euo pipefail
main_tool=$1 view_tool=$2 docs=$3 out=$4
rm -rf "$out"
mkdir -p "$out"
export QT_QPA_PLATFORM=offscreen LANGUAGE=en
"$main_tool" "$out" >"$out/main-tool.log" 2>&1 || { cat "$out/main-tool.log" >&2; exit 1; }
"$view_tool" "$out" >"$out/view-tool.log" 2>&1 || { cat "$out/view-tool.log" >&2; exit 1; }
stale=0
for taken in "$out"/*.txt; do
    name=$(basename "$taken" .txt)
    case $name in *-tool) continue ;; esac
    if [ ! -f "$docs/$name.png" ] || [ ! -f "$docs/$name.txt" ]; then
        echo "check-screenshots: docs/$name.png or docs/$name.txt is missing" >&2
        stale=1
    elif ! diff -u "$docs/$name.txt" "$taken" >&2; then
        echo "check-screenshots: docs/$name.png shows other texts than the views now do" >&2
        stale=1
    fi
done
for committed in "$docs"/*.png; do
    name=$(basename "$committed" .png)
    if [ ! -f "$out/$name.txt" ]; then
        echo "check-screenshots: no tool takes docs/$name.png any more" >&2
        stale=1
    fi
done
if [ "$stale" -ne 0 ]; then
    echo "check-screenshots: take them again (both tools, each with docs/ as its folder) and" \
         "commit the pictures with their .txt files" >&2
    exit 1
fi
echo "check-screenshots: every screenshot shows the current texts"
