#!/usr/bin/env bash
# Times both converters on generated tape recordings and, in the same run, the
# plain file rates they are measured against (cat for reading, head for writing).
set -euo pipefail
BIN=${1:?usage: run_bench.sh BIN_DIR}
WORK=${BENCH_DIR:-$(mktemp -d)}
trap '[ -z "${BENCH_DIR:-}" ] && rm -rf "$WORK"' EXIT

mb_per_s() { # bytes seconds
    awk -v b="$1" -v s="$2" 'BEGIN { if (s <= 0) s = 1e-9; printf "%.0f", b / 1e6 / s }'
}
seconds_of() { # command... -> elapsed seconds on stdout
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
cat_rate() { # file
    local size
    size=$(stat -c %s "$1")
    cat "$1" >/dev/null # into the page cache
    mb_per_s "$size" "$(seconds_of cat "$1")"
}

HOUR="$WORK/hour.wav"
echo "Generating a 1-hour 8-bit mono 44,100 Hz tape recording..."
"$BIN/make_tape_wav" "$HOUR" 3600 1 >/dev/null
SIZE=$(stat -c %s "$HOUR")
echo "  $HOUR: $SIZE bytes"
CAT=$(cat_rate "$HOUR")
echo
echo "WAV to K7 (bobinalix)"
echo "  cat FILE > /dev/null : $CAT MB/s"
"$BIN/bench_decoder" "$HOUR"

echo
echo "K7 to WAV (bobinalix)"
OUT="$WORK/synth.wav"
"$BIN/bench_synth" "$OUT"
N=$(stat -c %s "$OUT")
rm -f "$OUT"
HEAD=$(mb_per_s "$N" "$(seconds_of sh -c "head -c $N /dev/zero > '$WORK/zero.bin'")")
rm -f "$WORK/zero.bin"
echo "  head -c $N /dev/zero > FILE : $HEAD MB/s"

echo
echo "magnetrix"
echo "  cat FILE > /dev/null : $(cat_rate "$HOUR") MB/s"
"$BIN/bench_magnetrix" "$HOUR"

echo
echo "magnetrix --rescue"
echo "  cat FILE > /dev/null : $(cat_rate "$HOUR") MB/s"
"$BIN/bench_rescue" "$HOUR"
"$BIN/bench_rescue" "$HOUR" 1

echo
echo "Blocks given back by each decoder, on the degraded corpus"
echo "(made afresh, seeded: two programs of 9 and 48 blocks, each degraded every way)"
CORPUS="$WORK/corpus"
"$(dirname "$0")/../tests/rescue/make_corpus.sh" "$BIN" "$CORPUS"
"$BIN/rescue_figures" "$CORPUS/cases.txt"
