#!/usr/bin/env bash
# The merge of magnetrix --rescue on takes of one tape, made afresh (seeded)
# by make_takes.sh: rescue_takes figures --check checks each case's merge,
# then the real magnetrix merges each case's takes and its image and exit
# status are checked: the true image and 0 when every block comes back OK,
# 3 otherwise, and with --keep-damaged the true image too when a vote gave
# the missing block.
#
#   takes_test.sh BIN_DIR
set -euo pipefail
BIN=${1:?usage: takes_test.sh BIN_DIR}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rescue_takes.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$(dirname "$0")/make_takes.sh" "$BIN" "$WORK" --small
"$BIN/rescue_takes" figures "$WORK/cases.txt" --check
failed=0
while IFS=$'\t' read -r name checks k7 takes_line; do
    IFS=$'\t' read -r -a takes <<<"$takes_line"
    options=()
    want=3
    case $checks in
    whole*) want=0 ;;
    vote:*) options=(--keep-damaged) ;;
    esac
    status=0
    "$BIN/magnetrix" --rescue --merge "$WORK/out.k7" ${options[@]+"${options[@]}"} "${takes[@]}" \
        >"$WORK/out.txt" || status=$?
    if [ "$status" != "$want" ]; then
        echo "$name: exit status $status, not $want" >&2
        failed=1
    fi
    if [ "$want" = 0 ] || [ ${#options[@]} -gt 0 ]; then
        if ! cmp -s "$WORK/out.k7" "$k7"; then
            echo "$name: the merged image is not the true one" >&2
            failed=1
        fi
    fi
    rm -f "$WORK/out.k7"
done <"$WORK/cases.txt"
[ "$failed" = 0 ] && echo "The merged images are right."
exit "$failed"
