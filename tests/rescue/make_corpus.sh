#!/usr/bin/env bash
# Makes the rescue decoder's corpus: tape recordings of our own K7 images,
# degraded the way cassettes and decks degrade them, and clean ones in every
# WAV layout and rate that the decoder must read. Every step is seeded, so
# the corpus is the same at every run.
#
#   make_corpus.sh BIN_DIR OUT_DIR [--small | --held-out]
#
# BIN_DIR holds rescue_corpus. OUT_DIR receives the recordings and
# cases.txt: one line per recording, "KIND<TAB>CASE<TAB>WAV<TAB>K7", KIND
# being "degraded" (the damage of the first corpus, the bars set on it),
# "extended" (the damage added since, which the others' decoders lose: no
# block marked OK may be wrong, and the share given back is measured
# against the targets), "stress" (damage well past them, where many blocks
# cannot be read: what counts there is that no block marked OK is wrong) or
# "clean" (a clean recording must decode whole, with no block flagged).
#
# The programs and their damage: by default two programs (9 and 48 blocks,
# seeds 1 and 2), each degraded every way, with the layouts and short tapes;
# --small, the quick corpus of the test suite, only the first of them;
# --held-out, the same kinds of damage on programs, seeds, parameters and
# tape writers that the decoder's settings were not set on (three programs of
# mixed data, one written by bobinalix, one in half sines, one with jittered
# timing), to show that the figures hold beyond the corpus they were set on;
# HELD_OUT_SEEDS="A B C" makes them from three other seeds, for a set that
# nobody has looked at yet.
set -euo pipefail
BIN=${1:?usage: make_corpus.sh BIN_DIR OUT_DIR [--small | --held-out]}
OUT=${2:?usage: make_corpus.sh BIN_DIR OUT_DIR [--small | --held-out]}
MODE=${3:-}
TOOL=$BIN/rescue_corpus
mkdir -p "$OUT"
CASES=$OUT/cases.txt
: >"$CASES"

# sox: repeatable dither and noise, warnings (clipping is wanted here) kept quiet.
SOX=(sox -R -V1)
FFMPEG=(ffmpeg -nostdin -hide_banner -loglevel error -y)

add() { # kind case wav k7
    printf '%s\t%s\t%s\t%s\n' "$1" "$2" "$3" "$4" >>"$CASES"
}

# Noise (white unless told) at LEVEL dB under full scale, mixed with the
# signal at VOLUME (as it stands unless told).
hiss() { # in out level [noise [volume]]
    local seconds
    seconds=$(soxi -D "$1")
    "${SOX[@]}" -n -r 44100 -c 1 -b 16 "$2.noise.wav" synth "$seconds" "${4:-whitenoise}" vol "$3dB"
    "${SOX[@]}" -m -v "${5:-1}" "$1" -v 1 "$2.noise.wav" -b 16 "$2"
    rm -f "$2.noise.wav"
}

# Runs rescue_corpus commands one after the other, each on the output of
# the one before: chain IN OUT "command args" "command args"...
chain() {
    local in=$1 out=$2 step=0 from
    shift 2
    from=$in
    for command in "$@"; do
        step=$((step + 1))
        read -r -a words <<<"$command"
        "$TOOL" "${words[0]}" "$from" "$out.$step.wav" "${words[@]:1}"
        [ "$from" != "$in" ] && rm -f "$from"
        from=$out.$step.wav
    done
    mv "$from" "$out"
}

# The damage the first version of the corpus held: hiss, filters, offset,
# level, speed, wow and flutter, dropouts, clicks, clipping, MP3, an old tape.
first_cases() { # name k7 wav seed
    local name=$1 k7=$2 tape=$3 seed=$4 d=$OUT/$1
    add degraded clean "$tape" "$k7"
    for level in 40 30 20; do
        hiss "$tape" "$d-hiss$level.wav" "-$level"
        add degraded "hiss -$level dB" "$d-hiss$level.wav" "$k7"
    done
    for hz in 4000 2500; do
        "${SOX[@]}" "$tape" -b 16 "$d-lowpass$hz.wav" lowpass "$hz"
        add degraded "low-pass $hz Hz" "$d-lowpass$hz.wav" "$k7"
    done
    "${SOX[@]}" "$tape" -b 16 "$d-highpass300.wav" highpass 300
    add degraded "high-pass 300 Hz" "$d-highpass300.wav" "$k7"
    # Most of the swing on one side of the level the other decoders use.
    "${SOX[@]}" "$tape" -b 16 "$d-dc.wav" vol 0.5 dcshift 0.4
    add degraded "DC offset" "$d-dc.wav" "$k7"
    "${SOX[@]}" "$tape" -b 16 "$d-amp10.wav" vol 0.1
    add degraded "amplitude 10 %" "$d-amp10.wav" "$k7"
    for speed in 1.03 0.97 1.06 0.94; do
        "${SOX[@]}" "$tape" -b 16 "$d-speed$speed.wav" speed "$speed" rate 44100
        add degraded "speed x$speed" "$d-speed$speed.wav" "$k7"
    done
    "${SOX[@]}" "$tape" -b 16 "$d-16.wav"
    "$TOOL" warp "$d-16.wav" "$d-wow.wav" 0.5 0.02
    add degraded "wow 0.5 Hz 2 %" "$d-wow.wav" "$k7"
    "$TOOL" warp "$d-16.wav" "$d-flutter.wav" 8 0.003
    add degraded "flutter 8 Hz 0.3 %" "$d-flutter.wav" "$k7"
    for ms in 3 10; do
        # One dropout every 30 s of recording, at least one.
        "$TOOL" dropout "$d-16.wav" "$d-dropout$ms.wav" "$ms" 30 "$seed"
        add degraded "dropout $ms ms" "$d-dropout$ms.wav" "$k7"
    done
    "$TOOL" click "$d-16.wav" "$d-clicks.wav" 1 "$seed"
    add degraded "clicks 1/s" "$d-clicks.wav" "$k7"
    # A softened signal driven 12 dB into clipping.
    "${SOX[@]}" "$tape" -b 16 "$d-clipped.wav" lowpass 3500 gain 12
    add degraded "clipping" "$d-clipped.wav" "$k7"
    "${FFMPEG[@]}" -i "$tape" -c:a libmp3lame -b:a 128k "$d.mp3"
    "${FFMPEG[@]}" -i "$d.mp3" "$d-mp3.wav"
    rm -f "$d.mp3"
    add degraded "MP3 128 kbit/s" "$d-mp3.wav" "$k7"
    # An old tape: wow, a narrow band, a faint signal and hiss.
    "$TOOL" warp "$d-16.wav" "$d-old-wow.wav" 0.5 0.01
    "${SOX[@]}" "$d-old-wow.wav" -b 16 "$d-old-band.wav" highpass 250 lowpass 4500 vol 0.3
    hiss "$d-old-band.wav" "$d-old.wav" -30
    rm -f "$d-old-wow.wav" "$d-old-band.wav" "$d-16.wav"
    add degraded "old tape" "$d-old.wav" "$k7"
}

# What the first corpus did not have: print-through, a deck's gain control,
# hum, wander, asymmetric clipping, a faint 8-bit recording, bursts of
# drops, crackle and impulses, coloured noise, stretches and speed steps,
# two tracks summed, and mixes of three or four of these. HELD, when set,
# takes other parameters of the same physics (the held-out corpus).
second_cases() { # name k7 wav seed [held]
    local name=$1 k7=$2 tape=$3 seed=$4 held=${5:-} d=$OUT/$1
    local mains=50 echo_near=-35 echo_far=-45 release=(50 300) comb=(0.33 0.5)
    local pink=(20 14 10) crackle=200 step=0.04 stretch=0.08
    if [ -n "$held" ]; then
        mains=60 echo_near=-37 echo_far=-42 release=(80 220) comb=(0.3 0.55)
        pink=(18 12 9) crackle=300 step=0.035 stretch=0.07
    fi
    "${SOX[@]}" "$tape" -b 16 "$d-16.wav"
    local t=$d-16.wav
    for level in "$echo_near" "$echo_far"; do
        "$TOOL" echo "$t" "$d-echo$level.wav" "$level" "$seed"
        add extended "print-through $level dB" "$d-echo$level.wav" "$k7"
    done
    for ms in "${release[@]}"; do
        "$TOOL" pump "$t" "$d-pump$ms.wav" "$ms" "$seed"
        add extended "gain pumping, release $ms ms" "$d-pump$ms.wav" "$k7"
    done
    "$TOOL" hum "$t" "$d-hum.wav" "$mains" -20 20 "$seed"
    add extended "hum $mains Hz, 20 harmonics" "$d-hum.wav" "$k7"
    "$TOOL" hum "$t" "$d-hum-loud.wav" "$mains" -12 8 "$seed"
    add extended "hum $mains Hz -12 dB, 8 harmonics" "$d-hum-loud.wav" "$k7"
    "$TOOL" wander "$t" "$d-wander20.wav" -10 20 "$seed"
    add extended "wander, high-pass 20 Hz" "$d-wander20.wav" "$k7"
    "$TOOL" wander "$t" "$d-wander40.wav" -6 40 "$seed"
    add extended "wander, high-pass 40 Hz" "$d-wander40.wav" "$k7"
    "$TOOL" clip "$t" "$d-clip-asym.wav" 0.3 0.9
    add extended "asymmetric clipping" "$d-clip-asym.wav" "$k7"
    # A recording made far too low into an 8-bit file: the signal spans a
    # few steps (sox dithers when it drops bits; -D, a plain cut).
    "${SOX[@]}" "$tape" -b 8 "$d-8bit40.wav" vol -40dB
    add extended "8-bit at -40 dBFS" "$d-8bit40.wav" "$k7"
    "${SOX[@]}" "$tape" -D -b 8 "$d-8bit40-cut.wav" vol -40dB
    add extended "8-bit at -40 dBFS, no dither" "$d-8bit40-cut.wav" "$k7"
    "$TOOL" burst "$t" "$d-burst.wav" -40 4 "$seed"
    add extended "bursts of 40 dB drops" "$d-burst.wav" "$k7"
    "$TOOL" crackle "$t" "$d-crackle.wav" "$crackle" -12 "$seed"
    add extended "crackle $crackle/s" "$d-crackle.wav" "$k7"
    "$TOOL" click "$t" "$d-impulses.wav" 5 "$seed"
    add extended "impulses 5/s" "$d-impulses.wav" "$k7"
    for snr in "${pink[@]}"; do
        "$TOOL" noise "$t" "$d-pink$snr.wav" "$snr" pink "$seed"
        add extended "pink noise, SNR $snr dB" "$d-pink$snr.wav" "$k7"
    done
    "$TOOL" stretch "$t" "$d-stretch.wav" "$stretch" 0.3 "$seed"
    add extended "local stretch" "$d-stretch.wav" "$k7"
    "$TOOL" step "$t" "$d-step.wav" "$step" 10 "$seed"
    add extended "speed steps" "$d-step.wav" "$k7"
    for ms in "${comb[@]}"; do
        "$TOOL" comb "$t" "$d-comb$ms.wav" "$ms" 0.9
        add extended "two tracks summed, $ms ms" "$d-comb$ms.wav" "$k7"
    done
    chain "$t" "$d-mix1.wav" "warp 0.5 0.01" "hum $mains -26 20 $seed" "noise 16 pink $seed"
    add extended "mix: wow, hum, pink noise" "$d-mix1.wav" "$k7"
    chain "$t" "$d-mix2.wav" "echo $echo_near $seed" "crackle 100 -14 $seed" \
        "pump ${release[1]} $seed"
    add extended "mix: print-through, crackle, pumping" "$d-mix2.wav" "$k7"
    chain "$t" "$d-mix3.wav" "comb 0.2 0.8" "step $step 10 $seed" "hum $mains -26 10 $seed" \
        "noise 20 white $seed"
    add extended "mix: two tracks, speed step, hum, hiss" "$d-mix3.wav" "$k7"
    chain "$t" "$d-mix4.wav" "wander -10 30 $seed" "burst -30 6 $seed" "noise 24 pink $seed"
    "${SOX[@]}" "$d-mix4.wav" -b 8 "$d-mix4-8bit.wav" vol -30dB
    rm -f "$d-mix4.wav"
    add extended "mix: wander, drops, hiss, 8-bit -30 dBFS" "$d-mix4-8bit.wav" "$k7"
    rm -f "$t"
}

stress_cases() { # name k7 wav seed
    local name=$1 k7=$2 tape=$3 seed=$4 d=$OUT/$1-stress
    "${SOX[@]}" "$tape" -b 16 "$d-lp.wav" lowpass 2000
    hiss "$d-lp.wav" "$d-lp-noise.wav" -8 pinknoise 0.5
    rm -f "$d-lp.wav"
    add stress "low-pass 2 kHz, pink noise -8 dB" "$d-lp-noise.wav" "$k7"
    hiss "$tape" "$d-noise.wav" -4 pinknoise 0.5
    add stress "pink noise -4 dB" "$d-noise.wav" "$k7"
    "${SOX[@]}" "$tape" -b 16 "$d-16.wav"
    "$TOOL" dropout "$d-16.wav" "$d-dropouts.wav" 5 3 "$seed"
    add stress "dropouts of 5 ms every 3 s" "$d-dropouts.wav" "$k7"
    "$TOOL" click "$d-16.wav" "$d-clicks.wav" 20 "$seed"
    add stress "clicks 20/s" "$d-clicks.wav" "$k7"
    "${FFMPEG[@]}" -i "$tape" -c:a libmp3lame -b:a 32k "$d.mp3"
    "${FFMPEG[@]}" -i "$d.mp3" "$d-mp3.wav"
    rm -f "$d.mp3"
    add stress "MP3 32 kbit/s" "$d-mp3.wav" "$k7"
    "$TOOL" warp "$d-16.wav" "$d-old-wow.wav" 0.5 0.02
    "${SOX[@]}" "$d-old-wow.wav" -b 16 "$d-old-band.wav" highpass 400 lowpass 2500 vol 0.1
    hiss "$d-old-band.wav" "$d-old.wav" -26
    rm -f "$d-old-wow.wav" "$d-old-band.wav"
    add stress "very old tape" "$d-old.wav" "$k7"
    local t=$d-16.wav
    "$TOOL" echo "$t" "$d-echo.wav" -25 "$seed"
    add stress "print-through -25 dB" "$d-echo.wav" "$k7"
    "$TOOL" noise "$t" "$d-pink6.wav" 6 pink "$seed"
    add stress "pink noise, SNR 6 dB" "$d-pink6.wav" "$k7"
    "$TOOL" hum "$t" "$d-buzz.wav" 50 -14 40 "$seed"
    add stress "buzz, 40 harmonics at -14 dB" "$d-buzz.wav" "$k7"
    "$TOOL" comb "$t" "$d-comb.wav" 0.34 1.0
    add stress "two tracks summed, full notch" "$d-comb.wav" "$k7"
    "$TOOL" crackle "$t" "$d-crackle.wav" 1000 -6 "$seed"
    add stress "crackle 1000/s" "$d-crackle.wav" "$k7"
    "${SOX[@]}" "$tape" -b 8 "$d-8bit-dc.wav" vol -42dB dcshift 0.01
    add stress "8-bit at -42 dBFS, DC offset" "$d-8bit-dc.wav" "$k7"
    chain "$t" "$d-mix.wav" "comb 0.33 0.9" "hum 50 -20 20 $seed" "step 0.04 8 $seed" \
        "noise 10 pink $seed"
    add stress "mix: two tracks, hum, speed step, pink 10 dB" "$d-mix.wav" "$k7"
    rm -f "$t"
}

layout_cases() { # k7 wav
    local k7=$1 tape=$2 d=$OUT/layout
    local -a sox_layouts=("16:-b 16" "24:-b 24" "32:-b 32" "float32:-e floating-point -b 32"
                          "float64:-e floating-point -b 64" "wavpcm24:-t wavpcm -b 24")
    local entry
    for entry in "${sox_layouts[@]}"; do
        # shellcheck disable=SC2086 # the options are words on purpose
        "${SOX[@]}" "$tape" ${entry#*:} "$d-sox-${entry%%:*}.wav"
        add clean "sox ${entry%%:*}" "$d-sox-${entry%%:*}.wav" "$k7"
    done
    local rate
    for rate in 11025 22050 32000 48000 88200 96000; do
        "${SOX[@]}" "$tape" -b 16 "$d-rate$rate.wav" rate "$rate"
        add clean "rate $rate Hz" "$d-rate$rate.wav" "$k7"
    done
    local -a ffmpeg_layouts=("s16:" "title:-metadata title=Cassette" "s24:-c:a pcm_s24le"
                             "s32:-c:a pcm_s32le" "f32:-c:a pcm_f32le" "f64:-c:a pcm_f64le"
                             "u8:-c:a pcm_u8" "rf64:-rf64 always" "rf64auto:-rf64 auto" "bitexact:-fflags +bitexact"
                             "3ch:-ac 3")
    for entry in "${ffmpeg_layouts[@]}"; do
        # shellcheck disable=SC2086
        "${FFMPEG[@]}" -i "$tape" ${entry#*:} "$d-ffmpeg-${entry%%:*}.wav"
        add clean "ffmpeg ${entry%%:*}" "$d-ffmpeg-${entry%%:*}.wav" "$k7"
    done
    # Stereo as a Hector tape is recorded: the left channel in opposite phase.
    "${SOX[@]}" "$tape" -b 16 "$d-stereo-inverted.wav" remix 1v-1 1
    add clean "stereo, left inverted" "$d-stereo-inverted.wav" "$k7"
    "${SOX[@]}" "$tape" -b 16 "$d-stereo-inverted-last.wav" remix 1 1v-1
    add clean "stereo, right inverted" "$d-stereo-inverted-last.wav" "$k7"
    # Leaders of any length: only 8 periods of the 6000 are left.
    "${SOX[@]}" "$tape" "$d-short-leader.wav" trim 12.19
    add clean "leader of 8 periods" "$d-short-leader.wav" "$k7"
}

short_tapes() { # 1 to 10 blocks
    local blocks
    for blocks in 1 2 3 4 5 6 7 8 9 10; do
        local k7=$OUT/short$blocks.k7 wav=$OUT/short$blocks.wav
        "$TOOL" image $((100 + blocks)) "$blocks" "$k7"
        "$TOOL" tape "$k7" "$wav"
        add clean "tape of $blocks blocks" "$wav" "$k7"
    done
}

program() { # seed blocks [mixed [writer]]: makes programSEED.k7 and its tape
    local k7=$OUT/program$1.k7 wav=$OUT/program$1.wav
    "$TOOL" image "$1" "$2" "$k7" ${3:+"$3"}
    "$TOOL" tape "$k7" "$wav" ${4:+"$4" "$1"}
}

if [ "$MODE" = --held-out ]; then
    read -r -a seeds <<<"${HELD_OUT_SEEDS:-11 12 13}"
    [ ${#seeds[@]} -eq 3 ] || { echo "HELD_OUT_SEEDS: three seeds" >&2; exit 2; }
    for entry in "${seeds[0]} 40 square" "${seeds[1]} 30 sine" "${seeds[2]} 30 jitter"; do
        read -r seed blocks writer <<<"$entry"
        program "$seed" "$blocks" mixed "$writer"
        add clean "writer $writer" "$OUT/program$seed.wav" "$OUT/program$seed.k7"
        first_cases "program$seed" "$OUT/program$seed.k7" "$OUT/program$seed.wav" "$seed"
        second_cases "program$seed" "$OUT/program$seed.k7" "$OUT/program$seed.wav" "$seed" held
        stress_cases "program$seed" "$OUT/program$seed.k7" "$OUT/program$seed.wav" "$seed"
    done
    exit 0
fi
program 1 9
first_cases program1 "$OUT/program1.k7" "$OUT/program1.wav" 1
second_cases program1 "$OUT/program1.k7" "$OUT/program1.wav" 1
stress_cases program1 "$OUT/program1.k7" "$OUT/program1.wav" 1
if [ "$MODE" != --small ]; then
    program 2 48
    first_cases program2 "$OUT/program2.k7" "$OUT/program2.wav" 2
    second_cases program2 "$OUT/program2.k7" "$OUT/program2.wav" 2
    stress_cases program2 "$OUT/program2.k7" "$OUT/program2.wav" 2
fi
layout_cases "$OUT/program1.k7" "$OUT/program1.wav"
short_tapes
