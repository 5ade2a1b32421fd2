#!/bin/sh
# translations_check.sh LUPDATE SOURCES TS WORK: the committed .ts is what
# lupdate makes of the sources, with every text translated.
set -eu
lupdate=$1 sources=$2 ts=$3 work=$4
cp "$ts" "$work/korvane_en.check.ts"
"$lupdate" -silent -locations none -no-obsolete "$sources" -ts "$work/korvane_en.check.ts" 2>/dev/null
if ! cmp -s "$ts" "$work/korvane_en.check.ts" || grep -q 'type="unfinished"' "$ts"; then
  diff "$ts" "$work/korvane_en.check.ts" || true
  echo "$ts is not up to date: build the target korvane_ui_lupdate and translate every new text" >&2
  exit 1
fi
