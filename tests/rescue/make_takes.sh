#!/usr/bin/env bash
# Makes the takes that the merge of magnetrix --rescue is measured on:
# several recordings of one tape, each with its own damage, start, end and
# speed, as playing a worn tape again gives them. The tapes are our own K7
# images and signal (rescue_corpus image and tape); rescue_takes places the
# dropouts, the doubtful bits and the cuts, sox the speed, the hiss and the
# filters, rescue_corpus the random dropouts and clicks. Every step is
# seeded, so the takes are the same at every run.
#
#   make_takes.sh BIN_DIR OUT_DIR [--small]
#
# BIN_DIR holds rescue_corpus and rescue_takes. OUT_DIR receives the takes
# and cases.txt, one line per case: "NAME<TAB>CHECKS<TAB>K7<TAB>TAKE...",
# CHECKS being what must hold (rescue_takes figures lists them). --small
# makes only the cases built by hand, for the test suite; without it, sets
# of takes with random damage on a longer program follow.
set -euo pipefail
BIN=${1:?usage: make_takes.sh BIN_DIR OUT_DIR [--small]}
OUT=${2:?usage: make_takes.sh BIN_DIR OUT_DIR [--small]}
SMALL=${3:-}
CORPUS=$BIN/rescue_corpus
TAKES=$BIN/rescue_takes
mkdir -p "$OUT"
CASES=$OUT/cases.txt
: >"$CASES"
SOX=(sox -R -V1)

case_line() { # name checks k7 take...
    local IFS=$'\t'
    printf '%s\n' "$*" >>"$CASES"
}

# A take played back at SPEED (1.03: 3 % fast), as 16-bit at 44,100 Hz,
# through the sox effects that follow.
play() { # in out speed [effect...]
    local in=$1 out=$2 speed=$3
    shift 3
    "${SOX[@]}" "$in" -b 16 "$out" speed "$speed" rate 44100 "$@"
}

# Hiss LEVEL dB under full scale mixed into a take.
add_hiss() { # in out level
    "${SOX[@]}" -n -r 44100 -c 1 -b 16 "$2.noise.wav" synth "$(soxi -D "$1")" whitenoise vol "$3dB"
    "${SOX[@]}" -m "$1" "$2.noise.wav" -b 16 "$2"
    rm -f "$2.noise.wav"
}

spoiled() { # clean out speed edits... -- sox effects...
    local clean=$1 out=$2 speed=$3
    shift 3
    local edits=()
    while [ $# -gt 0 ] && [ "$1" != -- ]; do
        edits+=("$1")
        shift
    done
    [ $# -gt 0 ] && shift
    "$TAKES" spoil "$clean" "$out.8.wav" ${edits[@]+"${edits[@]}"}
    play "$out.8.wav" "$out" "$speed" "$@"
    rm -f "$out.8.wav"
}

d=$OUT
"$CORPUS" image 1 9 "$d/tape1.k7"
"$CORPUS" tape "$d/tape1.k7" "$d/tape1.wav"
"$CORPUS" image 2 9 "$d/tape2.k7"
"$CORPUS" tape "$d/tape2.k7" "$d/tape2.wav"

# Three takes of the whole tape: each loses other blocks to dropouts, and
# each starts elsewhere (in the silence, in the leader, inside block 3), runs
# at its own speed and has its own noise or filter.
spoiled "$d/tape1.wav" "$d/three-a.16.wav" 1 dropout:4 dropout:7
add_hiss "$d/three-a.16.wav" "$d/three-a.wav" -30
spoiled "$d/tape1.wav" "$d/three-b.wav" 1.03 from:1:4 dropout:3 dropout:9 -- lowpass 3500
spoiled "$d/tape1.wav" "$d/three-c.wav" 0.97 from:3:-0.4 dropout:8 -- vol 0.5 dcshift 0.2
rm -f "$d/three-a.16.wav"
case_line "three takes" whole "$d/tape1.k7" "$d/three-a.wav" "$d/three-b.wav" "$d/three-c.wav"

# A take that holds only the stretch recorded again, from two seconds
# before the first damaged block to a second after the last.
spoiled "$d/tape1.wav" "$d/stretch.wav" 1.02 from:4:2 to:7:1
case_line "re-recorded stretch" whole "$d/tape1.k7" "$d/three-a.wav" "$d/stretch.wav"

# A take of another tape among them: left out.
spoiled "$d/tape2.wav" "$d/other.wav" 1
case_line "take of another tape" whole,apart:2 "$d/tape1.k7" "$d/three-a.wav" "$d/other.wav" \
    "$d/stretch.wav"

# Two OK copies that differ: the second take is of an image with one bit
# changed in block 6.
"$TAKES" alter "$d/tape1.k7" "$d/tape1-altered.k7" 6 10
"$CORPUS" tape "$d/tape1-altered.k7" "$d/tape1-altered.wav"
spoiled "$d/tape1-altered.wav" "$d/altered.wav" 1.01 from:1:5
case_line "two OK copies differ" conflict:6 "$d/tape1.k7" "$d/three-a.wav" "$d/altered.wav"

# A block that no take reads OK: each has one doubtful bit in block 5, at
# another place, so only a vote gives it.
spoiled "$d/tape1.wav" "$d/vote-a.wav" 1 doubt:5:100
spoiled "$d/tape1.wav" "$d/vote-b.wav" 0.98 doubt:5:300 dropout:2
spoiled "$d/tape1.wav" "$d/vote-c.wav" 1.02 doubt:5:1000 dropout:8
case_line "block only a vote gives" vote:5 "$d/tape1.k7" "$d/vote-a.wav" "$d/vote-b.wav" \
    "$d/vote-c.wav"

[ "$SMALL" = --small ] && exit 0

# Sets of three takes of a 48-block program with damage at random places:
# dropouts of 5 ms, clicks and hiss, the second take started at block 10
# and stopped at block 40, each at its own speed.
"$CORPUS" image 3 48 "$d/tape3.k7"
"$CORPUS" tape "$d/tape3.k7" "$d/tape3.wav"
for set in 1 2 3 4 5 6; do
    takes=()
    for take in 1 2 3; do
        seed=$((10 * set + take))
        speed=$(awk -v t="$take" 'BEGIN { print t == 1 ? 1 : (t == 2 ? 1.025 : 0.975) }')
        edits=()
        [ "$take" = 2 ] && edits=(from:10:3 to:40:1)
        base=$d/random$set-$take
        spoiled "$d/tape3.wav" "$base.speed.wav" "$speed" ${edits[@]+"${edits[@]}"}
        "$CORPUS" dropout "$base.speed.wav" "$base.dropouts.wav" 5 $((4 + set)) "$seed"
        "$CORPUS" click "$base.dropouts.wav" "$base.clicks.wav" 1 "$seed"
        add_hiss "$base.clicks.wav" "$base.wav" $((-26 - 2 * take))
        rm -f "$base.speed.wav" "$base.dropouts.wav" "$base.clicks.wav"
        takes+=("$base.wav")
    done
    case_line "random damage, set $set" - "$d/tape3.k7" "${takes[@]}"
done
