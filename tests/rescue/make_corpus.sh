#!/usr/bin/env bash
# Makes the rescue decoder's corpus: tape recordings of our own K7 images
# (bobinalix's K7-to-WAV signal), degraded the way cassettes degrade, and
# clean ones in every WAV layout and rate that the decoder must read. Every
# step is seeded, so the corpus is the same at every run.
#
#   make_corpus.sh BIN_DIR OUT_DIR [--small]
#
# BIN_DIR holds rescue_corpus. OUT_DIR receives the recordings and
# cases.txt: one line per recording, "KIND<TAB>CASE<TAB>WAV<TAB>K7", KIND
# being "degraded" (the damage the bars are set on), "stress"
# (damage well past them, where many blocks cannot be read: what counts
# there is that no block marked OK is wrong) or "clean" (a clean recording
# must decode whole, with no block flagged). --small makes the quick corpus
# of the test suite: one short program instead of two.
set -euo pipefail
BIN=${1:?usage: make_corpus.sh BIN_DIR OUT_DIR [--small]}
OUT=${2:?usage: make_corpus.sh BIN_DIR OUT_DIR [--small]}
SMALL=${3:-}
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

degraded_cases() { # name k7 wav seed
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
    rm -f "$d-16.wav" "$d-old-wow.wav" "$d-old-band.wav"
    add stress "very old tape" "$d-old.wav" "$k7"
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

"$TOOL" image 1 9 "$OUT/program1.k7"
"$TOOL" tape "$OUT/program1.k7" "$OUT/program1.wav"
degraded_cases program1 "$OUT/program1.k7" "$OUT/program1.wav" 1
stress_cases program1 "$OUT/program1.k7" "$OUT/program1.wav" 1
if [ "$SMALL" != --small ]; then
    "$TOOL" image 2 48 "$OUT/program2.k7"
    "$TOOL" tape "$OUT/program2.k7" "$OUT/program2.wav"
    degraded_cases program2 "$OUT/program2.k7" "$OUT/program2.wav" 2
    stress_cases program2 "$OUT/program2.k7" "$OUT/program2.wav" 2
fi
layout_cases "$OUT/program1.k7" "$OUT/program1.wav"
short_tapes
