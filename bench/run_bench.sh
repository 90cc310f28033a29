#!/usr/bin/env bash
# Times both converters on generated tape recordings and, in the same run, the
# plain file rates they are measured against (cat for reading, head for
# writing). Every figure is the best of ROUNDS runs (3 by default), so that a
# moment of load on a shared machine does not decide it, and is printed with
# its ratio to the reference measured on the same file just before.
set -euo pipefail
BIN=${1:?usage: run_bench.sh BIN_DIR}
ROUNDS=${ROUNDS:-3}
WORK=${BENCH_DIR:-$(mktemp -d)}
trap '[ -z "${BENCH_DIR:-}" ] && rm -rf "$WORK"' EXIT

mb_per_s() { # bytes seconds
    awk -v b="$1" -v s="$2" 'BEGIN { if (s <= 0) s = 1e-9; printf "%.0f", b / 1e6 / s }'
}
ratio() { # reference_seconds seconds: how many times the reference's rate
    awk -v r="$1" -v s="$2" 'BEGIN { if (s <= 0) s = 1e-9; printf "%.2f", r / s }'
}
seconds_of() { # command... -> elapsed seconds of the whole process on stdout
    local start end
    start=$(date +%s.%N)
    "$@" >/dev/null
    end=$(date +%s.%N)
    awk -v a="$start" -v b="$end" 'BEGIN { printf "%.4f", b - a }'
}
smallest() { # numbers on stdin -> the smallest
    sort -g | head -n 1
}
best_of() { # command... -> the best elapsed seconds of ROUNDS runs
    local i
    for ((i = 0; i < ROUNDS; i++)); do
        seconds_of "$@"
        echo
    done | smallest
}
# One figure: "  label : X MB/s, R x cat"
figure() { # label bytes seconds reference_seconds reference_name
    printf '  %-44s: %6s MB/s, %s x %s\n' "$1" "$(mb_per_s "$2" "$3")" "$(ratio "$4" "$3")" "$5"
}

# The cat rate of a file, read once first so it is in the page cache.
cat_seconds() { # file
    cat "$1" >/dev/null
    best_of cat "$1"
}

# bench_decoder times run_wav_to_k7 alone, from the first read to the K7
# file closed; its own "in X s" is the figure.
decoder_seconds() { # file
    local i out
    for ((i = 0; i < ROUNDS; i++)); do
        out=$("$BIN/bench_decoder" "$1") || { echo "bobinalix did not convert it" >&2; return 1; }
        sed -n 's/^decoder: .* in \([0-9.]*\) s.*/\1/p' <<<"$out"
    done | smallest
}

# The dialog as a whole process: dialog_driver started, the recording typed
# into the field, execute, every question answered Yes, quit.
driver_seconds() { # file
    local k7=${1%.wav}.k7 script="$WORK/script.txt" i
    printf 'set 600 %s\nclick 1\nclick 2\n' "$1" >"$script"
    for ((i = 0; i < ROUNDS; i++)); do
        rm -f "$k7"
        seconds_of sh -c '"$1" <"$2"' sh "$BIN/dialog_driver" "$script"
        echo
    done | smallest
    rm -f "$k7"
}

driver_peak_rss() { # file -> kilobytes
    local k7=${1%.wav}.k7 script="$WORK/script.txt" rss
    printf 'set 600 %s\nclick 1\nclick 2\n' "$1" >"$script"
    rm -f "$k7"
    rss=$( { /usr/bin/time -f '%M' "$BIN/dialog_driver" <"$script" >/dev/null; } 2>&1 | tail -n 1)
    rm -f "$k7"
    echo "$rss"
}

# bench_magnetrix prints one "magnetrix pass N: X s" line per pass.
magnetrix_passes() { # file -> "N seconds" lines, the best of ROUNDS for each pass
    local i
    for ((i = 0; i < ROUNDS; i++)); do
        "$BIN/bench_magnetrix" "$1" | sed -n 's/^magnetrix pass \([0-9]*\): .* in \([0-9.]*\) s.*/\1 \2/p'
    done | sort -k1,1n -k2,2g | awk '!seen[$1]++'
}

# bench_rescue times the whole rescue run, with as many threads as the
# computer has (up to 8) or with READERS of them.
rescue_seconds() { # file [readers]
    local i out
    for ((i = 0; i < ROUNDS; i++)); do
        out=$("$BIN/bench_rescue" "$@") || { echo "magnetrix --rescue did not read it" >&2; return 1; }
        sed -n 's/^rescue (.*): .* in \([0-9.]*\) s.*/\1/p' <<<"$out"
    done | smallest
}

# Every reading figure of one recording, against cat on the same file.
reading_figures() { # file
    local file=$1 size cat_s s pass
    size=$(stat -c %s "$file")
    cat_s=$(cat_seconds "$file")
    figure "cat FILE > /dev/null" "$size" "$cat_s" "$cat_s" cat
    if s=$(decoder_seconds "$file"); then
        figure "bobinalix WAV to K7, run (bench_decoder)" "$size" "$s" "$cat_s" cat
        s=$(driver_seconds "$file")
        figure "bobinalix WAV to K7, process (dialog_driver)" "$size" "$s" "$cat_s" cat
        echo "  dialog_driver peak RSS: $(driver_peak_rss "$file") KB"
    fi
    while read -r pass s; do
        figure "magnetrix, pass $pass" "$size" "$s" "$cat_s" cat
    done < <(magnetrix_passes "$file")
    if s=$(rescue_seconds "$file"); then
        figure "magnetrix --rescue, run (bench_rescue)" "$size" "$s" "$cat_s" cat
    fi
}

HOUR="$WORK/hour.wav"
echo "Generating a 1-hour 8-bit mono 44,100 Hz tape recording..."
"$BIN/make_tape_wav" "$HOUR" 3600 1 >/dev/null
echo "  $HOUR: $(stat -c %s "$HOUR") bytes"
echo "1-hour 8-bit mono, best of $ROUNDS"
reading_figures "$HOUR"
if s=$(rescue_seconds "$HOUR" 1); then
    figure "magnetrix --rescue, one thread" "$(stat -c %s "$HOUR")" "$s" "$(cat_seconds "$HOUR")" cat
fi
rm -f "$HOUR"

echo
echo "K7 to WAV (bobinalix), best of $ROUNDS"
OUT="$WORK/synth.wav"
SYNTH_S=$(for ((i = 0; i < ROUNDS; i++)); do
    "$BIN/bench_synth" "$OUT" | sed -n 's/^synth: .* in \([0-9.]*\) s.*/\1/p'
done | smallest)
N=$(stat -c %s "$OUT")
rm -f "$OUT"
HEAD_S=$(best_of sh -c "head -c $N /dev/zero > '$WORK/zero.bin'")
rm -f "$WORK/zero.bin"
figure "head -c $N /dev/zero > FILE" "$N" "$HEAD_S" "$HEAD_S" head
figure "bobinalix K7 to WAV, run (bench_synth)" "$N" "$SYNTH_S" "$HEAD_S" head

echo
WIDE="$WORK/hour_s16_stereo_96k.wav"
echo "Generating a 1-hour 16-bit stereo 96 kHz tape recording..."
"$BIN/make_tape_wav" --bits 16 --channels 2 --rate 96000 "$WIDE" 3600 >/dev/null
echo "  $WIDE: $(stat -c %s "$WIDE") bytes"
echo "1-hour 16-bit stereo 96 kHz, best of $ROUNDS"
reading_figures "$WIDE"
rm -f "$WIDE"

# Ten minutes at 44,100 Hz in each layout; the times compare with the
# 16-bit stereo one. A conversion that fails is reported and the next one
# goes on.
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
    echo "10 minutes, $name ($(stat -c %s "$FILE") bytes), best of $ROUNDS"
    reading_figures "$FILE" || echo "  not converted"
    rm -f "$FILE"
done

echo
echo "Blocks given back by each decoder, on the degraded corpus"
echo "(made afresh, seeded: two programs of 9 and 48 blocks, each degraded every way)"
CORPUS="$WORK/corpus"
"$(dirname "$0")/../tests/rescue/make_corpus.sh" "$BIN" "$CORPUS"
"$BIN/rescue_figures" "$CORPUS/cases.txt"
