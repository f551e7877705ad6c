#!/usr/bin/env bash
# Checks that a translation covers every text of the current sources: a copy of it is brought
# up to date with lupdate, and lrelease must find nothing unfinished or untranslated.
# Usage: scripts/check-translation.sh LUPDATE LRELEASE TS_FILE
set -euo pipefail
lupdate=$1 lrelease=$2 ts=$3
here=$(cd "$(dirname "$0")/.." && pwd)
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp "$ts" "$work/check.ts"
(cd "$here" && "$lupdate" -silent -locations none src -ts "$work/check.ts")
report=$("$lrelease" "$work/check.ts" -qm "$work/check.qm")
echo "$report"
if grep -qE ' [1-9][0-9]* unfinished|untranslated' <<<"$report"; then
    echo "check-translation: texts without a translation in $(basename "$ts") (run" \
         "lupdate -locations none src -ts translations/$(basename "$ts") and translate them):" >&2
    python3 - "$work/check.ts" <<'PY' >&2
import sys, xml.etree.ElementTree as ET
for m in ET.parse(sys.argv[1]).getroot().iter('message'):
    t = m.find('translation')
    if t is None or t.get('type') == 'unfinished' or not (t.text or len(t)):
        print('  ' + (m.find('source').text or ''))
PY
    exit 1
fi
