#!/bin/sh
# The layers check on a small tree of its own, with the project's table: an
# include the table allows passes, one that breaks it is named with its file
# and line, and the check fails.
set -eu
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
cd "$scratch"
git init -q .
mkdir -p docs decoder console gui
cp "$root/docs/ARCHITECTURE.md" docs/
printf '#include "common/k7.h"\n#include "bobinalix/status.h"\n#include "decoder/pulses.h"\n' >decoder/pulses.cpp
printf '#include "rescue/rescue_reading.h"\n' >console/named.cpp
git add -A
"$here/check_layers.pl" "$scratch" >out.txt || { cat out.txt; echo "allowed includes were refused"; exit 1; }
printf '#include "common/k7.h"\n#include "gui/dialog.h"\n' >decoder/threshold.cpp
printf '\n#include "rescue/merge.h"\n' >console/decoding.cpp
git add -A
if "$here/check_layers.pl" "$scratch" >out.txt; then
    cat out.txt
    echo "includes that break the table were let through"
    exit 1
fi
grep -q '^decoder/threshold.cpp:2: #include "gui/dialog.h": decoder may not include gui/$' out.txt
grep -q '^console/decoding.cpp:2: #include "rescue/merge.h": magnetrix_core may include only ' out.txt
[ "$(grep -c '^[a-z]*/[a-z_]*\.cpp:' out.txt)" -eq 2 ]
