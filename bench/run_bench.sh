#!/usr/bin/env bash
# The speed figures of both programs, each a ratio to a plain operation on
# the same file, timed as whole processes: cat FILE > /dev/null for the
# readers, writing as many zero bytes to a file and syncing it (as the
# programs sync what they write) for the K7-to-WAV run.
#
# Every figure comes from pairs taken in turn (the reference, then the
# program, then the reference again...) by bench/pair_runs: the median of
# the pairs' ratios, with the lowest and highest ratio beside it, so that a
# moment of load on a shared machine falls on both sides of a pair and shows
# in the spread. The pairs that warm up first are not counted: they bring the
# file into the page cache for both sides alike. The fixed costs of a run
# (starting the process, syncing the output) are measured apart first.
#
#   bench/run_bench.sh BIN_DIR
#     BIN_DIR       the programs timed (dialog_driver, magnetrix)
#     BENCH_TOOLS   where pair_runs, make_tape_wav, rescue_corpus and
#                   rescue_figures are (BIN_DIR by default), so that an
#                   older build's programs can be timed by this bench
#     PAIRS         pairs counted per figure (7 by default, at least 5)
#     BENCH_DIR     a folder to work in (a new temporary one by default)
#     BENCH_QUICK   set: 1-minute and 10-minute recordings only
#     BENCH_CORPUS  0: no corpus figures (the blocks each decoder gives back)
#     BENCH_BEFORE  an older build's BIN_DIR: each reading program is also
#                   timed in pairs against the same program from there, the
#                   ratio (its time over this one's) in a column of its own
#
# Prints Markdown tables, and how long the whole bench took (8 to 9 minutes
# on a 15-processor machine shared with other builds; the rescue's own
# threads make it longer on fewer processors).
set -euo pipefail
BIN=${1:?usage: run_bench.sh BIN_DIR}
TOOLS=${BENCH_TOOLS:-$BIN}
PAIRS=${PAIRS:-7}
WORK=${BENCH_DIR:-$(mktemp -d)}
trap '[ -z "${BENCH_DIR:-}" ] && rm -rf "$WORK"' EXIT
STARTED=$(date +%s)

# pair_runs with the bench's number of pairs; its output lines are
# "name values...".
pair() {
    "$TOOLS/pair_runs" --pairs "$PAIRS" "$@"
}
field() { # name column <pair_runs output
    awk -v name="$1" -v column="$2" '$1 == name { print $column }'
}
ms() { # seconds -> milliseconds, one decimal
    awk -v s="$1" 'BEGIN { printf "%.1f", s * 1000 }'
}
mb() { # bytes -> megabytes
    awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'
}
# "0.52 (0.48-0.55)" from a pair_runs output.
ratio_text() {
    awk '$1 == "ratio" { printf "%.2f (%.2f-%.2f)", $2, $3, $4 }'
}

# One row of a table: the program against its reference, both timed as
# whole processes. The pair_runs options come before the two commands, the
# program's arguments after; with BENCH_BEFORE the program is then timed
# against the older build's, with the same options and arguments (unless
# NOT_BEFORE is set: the older build cannot do the same).
row() { # recording size program pair_runs-options... -- reference... -- program arguments...
    local recording=$1 size=$2 program=$3 out before=""
    shift 3
    local args=("$@") options=() i
    for ((i = 0; i < ${#args[@]}; i++)); do
        [ "${args[i]}" = -- ] && break
        options+=("${args[i]}")
    done
    if ! out=$(pair "$@"); then
        printf '| %s | %s | %s | failed | | | |%s\n' "$recording" "$(mb "$size")" "$program" \
            "${BENCH_BEFORE:+ |}"
        return
    fi
    if [ -n "${BENCH_BEFORE:-}" ] && [ -n "${NOT_BEFORE:-}" ]; then
        before=" - |"
    elif [ -n "${BENCH_BEFORE:-}" ]; then
        # The command after the second "--": the program and its arguments.
        local command=("${args[@]:$((i + 1))}") rest=() at
        for ((at = 0; at < ${#command[@]}; at++)); do
            [ "${command[at]}" = -- ] && break
        done
        rest=("${command[@]:$((at + 1))}")
        local older=("$BENCH_BEFORE/$(basename "${rest[0]}")") word
        for word in "${rest[@]:1}"; do
            # An older magnetrix without --no-check did not check at all.
            if [ "$word" != --no-check ] || [ -n "$(no_check_of "${older[0]}")" ]; then
                older+=("$word")
            fi
        done
        if before=$(pair "${options[@]}" -- "${older[@]}" -- "${rest[@]}"); then
            before=" $(ratio_text <<<"$before") |"
        else
            before=" failed |"
        fi
    fi
    printf '| %s | %s | %s | %s | %s | %s | %s |%s\n' "$recording" "$(mb "$size")" "$program" \
        "$(ms "$(field reference_seconds 2 <<<"$out")")" \
        "$(ms "$(field command_seconds 2 <<<"$out")")" "$(ratio_text <<<"$out")" \
        "$(awk '$1 == "command_peak_kib" { printf "%.0f", $2 / 1024 }' <<<"$out")" "$before"
}

# The script that runs bobinalix's dialog on a recording: the path typed
# into the field, execute, every question answered Yes, quit.
dialog_script() { # recording script
    printf 'set 600 %s\nclick 1\nclick 2\n' "$1" >"$2"
}

# "--no-check" where magnetrix has it: with a file named, it then converts
# the recording with its own decoding only, as it did before it read each
# recording again as the rescue does.
no_check_of() { # magnetrix
    if "$1" --help 2>/dev/null | grep -q -- --no-check; then
        echo --no-check
    fi
}

# Every reading program on one recording, against cat on the same file; the
# rescue on two processors and on one, cat on the same ones.
reading_rows() { # label file
    local label=$1 file=$2 size script=$WORK/script.txt no_check
    size=$(stat -c %s "$file")
    no_check=$(no_check_of "$BIN/magnetrix")
    dialog_script "$file" "$script"
    row "$label" "$size" "bobinalix (dialog_driver)" \
        --input "$script" -- cat "$file" -- "$BIN/dialog_driver"
    if [ -n "$no_check" ]; then
        row "$label" "$size" "magnetrix --no-check" \
            -- cat "$file" -- "$BIN/magnetrix" --no-check "$file"
        # An older magnetrix had no check to compare with.
        NOT_BEFORE=$([ -n "$(no_check_of "${BENCH_BEFORE:-$BIN}/magnetrix")" ] || echo 1) \
            row "$label" "$size" "magnetrix, with its check" \
            --status 0,3 -- cat "$file" -- "$BIN/magnetrix" "$file"
    else
        row "$label" "$size" "magnetrix" -- cat "$file" -- "$BIN/magnetrix" "$file"
    fi
    row "$label" "$size" "magnetrix --rescue, 2 cores" \
        --cpus 0,1 --status 0,3 -- cat "$file" -- "$BIN/magnetrix" --rescue "$file"
    row "$label" "$size" "magnetrix --rescue, 1 core" \
        --cpus 0 --status 0,3 -- cat "$file" -- "$BIN/magnetrix" --rescue "$file"
    rm -f "${file%.wav}.k7"
}

TABLE_HEAD='| recording | MB | program | cat ms | program ms | x cat, median (lowest-highest) | peak MiB |
|---|---:|---|---:|---:|---|---:|'
if [ -n "${BENCH_BEFORE:-}" ]; then
    TABLE_HEAD='| recording | MB | program | cat ms | program ms | x cat, median (lowest-highest) | peak MiB | x before |
|---|---:|---|---:|---:|---|---:|---|'
fi

echo "# Speed figures"
echo
AGAINST=""
if [ -n "${BENCH_BEFORE:-}" ]; then
    AGAINST=", against those of $BENCH_BEFORE in the last column (their time over these')"
fi
echo "$(nproc) processors ($(sed -n 's/^model name[[:space:]]*: //p' /proc/cpuinfo | head -n 1))," \
    "$PAIRS pairs per figure after one pair of warm-up; programs from $BIN$AGAINST."
echo

# ---------------------------------------------------------------- fixed costs

echo "## Fixed costs"
echo
echo "The shortest tape (a few blocks, some 20 seconds): what a run costs beyond"
echo "its reading (starting the process, the dialog or the console, the K7 file"
echo "created and synced)."
echo
TINY=$WORK/tiny.wav
"$TOOLS/make_tape_wav" "$TINY" 20 >/dev/null
echo "$TABLE_HEAD"
reading_rows "20 s, 8-bit mono" "$TINY"
rm -f "$TINY"

HOUR_K7=$WORK/hour_image.k7
HOUR=$WORK/hour.wav
"$TOOLS/make_tape_wav" --k7 "$HOUR_K7" "$HOUR" 3600 >/dev/null
K7_BYTES=$(stat -c %s "$HOUR_K7")
WAV_BYTES=$(stat -c %s "$HOUR")
rm -f "$HOUR"
echo
echo "Syncing a written file and its folder to the disk, as the programs do with"
echo "their outputs: the same bytes written with and without the sync."
echo
echo '| file written | MB | without sync, ms | with sync, ms | the sync, ms |'
echo '|---|---:|---:|---:|---:|'
for entry in "the K7 image of a 1-hour tape|$K7_BYTES" "a 1-hour 8-bit recording|$WAV_BYTES"; do
    name=${entry%%|*}
    bytes=${entry#*|}
    out=$(pair -- "$TOOLS/pair_runs" --write-zeros "$bytes" "$WORK/zeros.bin" --no-sync \
        -- "$TOOLS/pair_runs" --write-zeros "$bytes" "$WORK/zeros.bin")
    plain=$(field reference_seconds 2 <<<"$out")
    synced=$(field command_seconds 2 <<<"$out")
    printf '| %s | %s | %s | %s | %s |\n' "$name" "$(mb "$bytes")" "$(ms "$plain")" \
        "$(ms "$synced")" "$(ms "$(awk -v a="$synced" -v b="$plain" 'BEGIN { print a - b }')")"
done
rm -f "$WORK/zeros.bin"

# ------------------------------------------------------------ WAV to K7

LAYOUTS=("8-bit mono|"
         "8-bit stereo|--channels 2"
         "16-bit stereo|--bits 16 --channels 2"
         "16-bit stereo 96 kHz|--bits 16 --channels 2 --rate 96000"
         "24-bit stereo|--bits 24 --channels 2"
         "32-bit float mono|--float 32"
         "64-bit float stereo|--float 64 --channels 2"
         "16-bit stereo, chunks around the data|--bits 16 --channels 2 --chunks")
LENGTHS=("1 min|60" "10 min|600" "1 h|3600")
if [ -n "${BENCH_QUICK:-}" ]; then
    LENGTHS=("1 min|60" "10 min|600")
fi

echo
echo "## Recordings to K7"
echo
echo "Tape recordings made by make_tape_wav (44.1 kHz unless named), each program"
echo "against cat on the same file. The rescue and its cat run on processors 0"
echo "and 1, or on processor 0 alone."
echo
echo "$TABLE_HEAD"
for entry in "${LAYOUTS[@]}"; do
    layout=${entry%%|*}
    read -r -a options <<<"${entry#*|}"
    lengths=("${LENGTHS[@]}")
    if [ -z "${options[*]}" ] && [ -z "${BENCH_QUICK:-}" ]; then
        lengths+=("4 h|14400") # the longest tapes, in the plain layout
    fi
    for length in "${lengths[@]}"; do
        FILE=$WORK/recording.wav
        "$TOOLS/make_tape_wav" "${options[@]}" "$FILE" "${length#*|}" >/dev/null
        reading_rows "$layout, ${length%%|*}" "$FILE"
        rm -f "$FILE"
    done
done

# ------------------------------------------------------------ K7 to WAV

echo
echo "## K7 to recording"
echo
echo "bobinalix's K7-to-WAV run on the K7 image of a 1-hour tape, against writing"
echo "as many zero bytes to a file and syncing it."
echo
echo '| K7 image | recording MB | program | zeros ms | program ms | x zeros, median (lowest-highest) | peak MiB |'
echo '|---|---:|---|---:|---:|---|---:|'
SYNTH_K7=$WORK/synth.k7
SYNTH_WAV=$WORK/synth.wav
cp "$HOUR_K7" "$SYNTH_K7"
printf 'set 600 %s\nradio 731\nclick 1\nclick 2\n' "$SYNTH_K7" >"$WORK/synth_script.txt"
"$BIN/dialog_driver" <"$WORK/synth_script.txt" >/dev/null
SYNTH_BYTES=$(stat -c %s "$SYNTH_WAV")
if out=$(pair --input "$WORK/synth_script.txt" \
    -- "$TOOLS/pair_runs" --write-zeros "$SYNTH_BYTES" "$WORK/zeros.bin" \
    -- "$BIN/dialog_driver"); then
    printf '| %s KB | %s | bobinalix (dialog_driver) | %s | %s | %s | %s |\n' \
        "$((K7_BYTES / 1000))" "$(mb "$SYNTH_BYTES")" \
        "$(ms "$(field reference_seconds 2 <<<"$out")")" \
        "$(ms "$(field command_seconds 2 <<<"$out")")" "$(ratio_text <<<"$out")" \
        "$(awk '$1 == "command_peak_kib" { printf "%.0f", $2 / 1024 }' <<<"$out")"
else
    echo "| $((K7_BYTES / 1000)) KB | | bobinalix (dialog_driver) | failed | | | |"
fi
rm -f "$SYNTH_K7" "$SYNTH_WAV" "$WORK/zeros.bin" "$HOUR_K7"

# ------------------------------------------------------------ the corpus

if [ "${BENCH_CORPUS:-1}" != 0 ]; then
    echo
    echo "## Blocks given back by each decoder, on the rescue corpus"
    echo
    echo "Made afresh, seeded: two programs of 9 and 48 blocks, each damaged every way"
    echo "(degraded, extended, stress), and clean recordings in every layout; ./run corpus"
    echo "adds the held-out corpus."
    echo
    CORPUS=$WORK/corpus
    "$(dirname "$0")/../tests/rescue/make_corpus.sh" "$TOOLS" "$CORPUS" >/dev/null
    "$TOOLS/rescue_figures" "$CORPUS/cases.txt"
fi

echo
echo "The bench took $(( $(date +%s) - STARTED )) s."
