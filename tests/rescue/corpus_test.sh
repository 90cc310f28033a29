#!/usr/bin/env bash
# The rescue decoder's bars, on the quick corpus: made afresh (seeded) from
# our own tape signal with sox, ffmpeg and rescue_corpus, then decoded by the
# three decoders. Fails unless rescue_figures --check finds every bar held
# (no wrong OK block anywhere, the first corpus's shares, clean recordings
# whole); the extended corpus's shares are printed against their targets.
#
#   corpus_test.sh BIN_DIR
set -euo pipefail
BIN=${1:?usage: corpus_test.sh BIN_DIR}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/rescue_corpus.XXXXXX")
trap 'rm -rf "$WORK"' EXIT
"$(dirname "$0")/make_corpus.sh" "$BIN" "$WORK" --small
"$BIN/rescue_figures" "$WORK/cases.txt" --check
