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
rm -f "$HOUR"

# The same tape as recording tools save it: both converters on each layout.
# A conversion that fails is reported and the next one goes on.
both_converters() { # file
    echo "  cat FILE > /dev/null : $(cat_rate "$1") MB/s"
    "$BIN/bench_decoder" "$1" || echo "  bobinalix did not convert it"
    "$BIN/bench_magnetrix" "$1" || echo "  magnetrix did not convert it"
    "$BIN/bench_rescue" "$1" || echo "  magnetrix --rescue did not read it"
}

echo
WIDE="$WORK/hour_s16_stereo_96k.wav"
echo "Generating a 1-hour 16-bit stereo 96 kHz tape recording..."
"$BIN/make_tape_wav" --bits 16 --channels 2 --rate 96000 "$WIDE" 3600 >/dev/null
echo "  $WIDE: $(stat -c %s "$WIDE") bytes"
echo "1-hour 16-bit stereo 96 kHz, both converters"
both_converters "$WIDE"
rm -f "$WIDE"

# Ten minutes at 44,100 Hz in each layout; the times compare with the
# 16-bit stereo one.
LAYOUTS=("16-bit stereo|--bits 16 --channels 2"
         "24-bit stereo|--bits 24 --channels 2"
         "32-bit float mono|--float 32"
         "64-bit float stereo|--float 64 --channels 2"
         "8-bit stereo|--channels 2"
         "16-bit stereo, chunks before and after the data|--bits 16 --channels 2 --chunks")
for entry in "${LAYOUTS[@]}"; do
    name=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    FILE="$WORK/layout.wav"
    "$BIN/make_tape_wav" "${options[@]}" "$FILE" 600 >/dev/null
    echo
    echo "10 minutes, $name ($(stat -c %s "$FILE") bytes)"
    both_converters "$FILE"
    rm -f "$FILE"
done

echo
echo "Blocks given back by each decoder, on the degraded corpus"
echo "(made afresh, seeded: two programs of 9 and 48 blocks, each degraded every way)"
CORPUS="$WORK/corpus"
"$(dirname "$0")/../tests/rescue/make_corpus.sh" "$BIN" "$CORPUS"
"$BIN/rescue_figures" "$CORPUS/cases.txt"
