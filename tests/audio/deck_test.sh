#!/usr/bin/env bash
# magnetrix --record and --play through the real ALSA library, without a
# sound card. The devices are defined in an ALSA configuration of the
# test's own (ALSA_CONFIG_PATH: the machine's is never read):
#   tape_file    ALSA's file plugin: a capture that plays a raw file
#   tape_out     ALSA's file plugin: a playback written to a WAV file
#   tape_*       the test plugin (test_pcm_plugin.cpp): at a real card's
#                pace, with an overrun, unplugged midway, busy, 48 kHz only
#
#   deck_test.sh MAGNETRIX RESCUE_CORPUS PLUGIN [DIALOG_DRIVER]
set -euo pipefail
MAGNETRIX=${1:?usage: deck_test.sh MAGNETRIX RESCUE_CORPUS PLUGIN [DIALOG_DRIVER]}
CORPUS=${2:?}
PLUGIN=${3:?}
DIALOG_DRIVER=${4:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/deck_test.XXXXXX")
[ -n "${DECK_TEST_KEEP:-}" ] || trap 'rm -rf "$WORK"' EXIT
cd "$WORK"
SOX=(sox -R -V1)
failures=0

fail() {
    echo "FAIL: $*" >&2
    failures=$((failures + 1))
}

# A tape shaped like a program (9 blocks), recorded with hiss and two 10 ms
# dropouts that damage blocks, then 7 s of silence: the way a deck gives it.
"$CORPUS" image 7 9 prog.k7
"$CORPUS" tape prog.k7 clean.wav
"${SOX[@]}" clean.wav -b 16 clean16.wav
"${SOX[@]}" -n -r 44100 -c 1 -b 16 hiss.wav synth "$(soxi -D clean.wav)" whitenoise vol -30dB
"${SOX[@]}" -m clean16.wav hiss.wav -b 16 hissed.wav
"$CORPUS" dropout hissed.wav dropped.wav 10 8 11
"${SOX[@]}" dropped.wav -b 16 source.wav pad 0 7
"${SOX[@]}" source.wav -t raw source.raw
# The same in stereo, one channel carrying hiss only.
"${SOX[@]}" -M hiss.wav source.wav -b 16 stereo.wav remix 1 2
"${SOX[@]}" stereo.wav -t raw stereo.raw
"${SOX[@]}" -M source.wav hiss.wav -b 16 stereo-left.wav remix 1 2
"${SOX[@]}" stereo-left.wav -t raw stereo-left.raw
# Too loud (clipped) and too faint; the loud one starts with the leader.
"${SOX[@]}" source.wav -t raw loud.raw trim 2 gain 14
"${SOX[@]}" source.wav -t raw faint.raw vol 0.015

cat >asound.conf <<EOF
pcm_type.magnetrix_test { lib "$PLUGIN" }
pcm.tape_file {
    type file
    slave.pcm { type null }
    file "/dev/null"
    infile "$WORK/source.raw"
    format raw
    hint { show on description "the corpus recording" }
}
pcm.tape_stereo {
    type file
    slave.pcm { type null }
    file "/dev/null"
    infile "$WORK/stereo.raw"
    format raw
}
pcm.tape_stereo_left {
    type file
    slave.pcm { type null }
    file "/dev/null"
    infile "$WORK/stereo-left.raw"
    format raw
}
pcm.tape_out {
    type file
    slave.pcm { type null }
    file "$WORK/played.wav"
    format wav
    hint { show on description "a WAV file" }
}
pcm.tape_loud { type magnetrix_test infile "$WORK/loud.raw" }
pcm.tape_loud_paced { type magnetrix_test infile "$WORK/loud.raw" realtime true }
pcm.tape_faint { type magnetrix_test infile "$WORK/faint.raw" }
pcm.tape_paced { type magnetrix_test infile "$WORK/source.raw" realtime true }
pcm.tape_xrun { type magnetrix_test infile "$WORK/source.raw" xrun_at 400000 }
pcm.tape_vanish { type magnetrix_test infile "$WORK/source.raw" vanish_at 600000 }
pcm.tape_busy { type magnetrix_test busy true }
pcm.deck_out_paced { type magnetrix_test outfile "$WORK/paced.raw" realtime true }
pcm.tape_48k { type magnetrix_test rate 48000 }
EOF
export ALSA_CONFIG_PATH=$WORK/asound.conf

# The table, the summary and the stretches to record again, without the
# names of the files and the lines of the recording's own.
table() { # transcript name
    sed -n '/^Bloc  Debut/,/^Image K7 ecrite/p' "$1" | sed "s/$2/NAME/g" |
        grep -v '^Arret \|^Enregistrement ecrit\|^Niveau de crete\|^Attention'
}

# The frames of a WAV file written by magnetrix (a plain 44-byte header)
# are the first frames of RAW.
same_frames() { # wav raw
    local size=$(($(stat -c %s "$1") - 44))
    cmp -s <(tail -c +45 "$1") <(head -c "$size" "$2")
}

# The two length fields agree with the file's size.
header_lengths_ok() { # wav
    local size riff data
    size=$(stat -c %s "$1")
    riff=$(od -An -tu4 -j4 -N4 "$1" | tr -d ' ')
    data=$(od -An -tu4 -j40 -N4 "$1" | tr -d ' ')
    [ "$riff" -eq $((size - 8)) ] && [ "$data" -eq $((size - 44)) ]
}

# Runs a command in the background and gives it a Ctrl+C (SIGINT) after
# some seconds; returns its exit status.
interrupted_after() { # seconds command...
    local seconds=$1 pid status=0
    shift
    "$@" &
    pid=$!
    sleep "$seconds"
    kill -INT "$pid"
    wait "$pid" || status=$?
    return "$status"
}

no_temporary_left() {
    ! compgen -G "*.incomplet-*" >/dev/null
}

echo "== recording from a corpus recording gives what --rescue gives on it"
status=0
"$MAGNETRIX" --rescue --report source.csv source.wav >rescue.txt || status=$?
[ "$status" -eq 3 ] || fail "--rescue on the corpus recording: exit $status, expected 3 (damaged blocks)"
grep -q ENDOMMAGE rescue.txt || fail "the corpus recording has no damaged block"
status=0
"$MAGNETRIX" --record rec.wav --device tape_file --report rec.csv </dev/null >record.txt || status=$?
[ "$status" -eq 3 ] || fail "--record: exit $status, expected 3"
diff <(table rescue.txt source) <(table record.txt rec) || fail "--record's table differs from --rescue's"
cmp -s rec.k7 source.k7 || fail "--record's K7 image differs from --rescue's"
diff <(sed 's/source.wav/NAME/' source.csv) <(sed 's/rec.wav/NAME/' rec.csv) ||
    fail "--record's CSV report differs from --rescue's"
same_frames rec.wav source.raw || fail "rec.wav does not hold the frames captured"
header_lengths_ok rec.wav || fail "rec.wav's length fields are wrong"
grep -q "Arret apres 5 s de silence" record.txt || fail "the recording did not stop on the silence"
"$MAGNETRIX" --rescue rec.wav >rerescue.txt || true
diff <(table rescue.txt source) <(table rerescue.txt rec) || fail "--rescue on rec.wav differs"
no_temporary_left || fail "a temporary file is left"

echo "== stereo: the channel with the signal; --keep-damaged as with --rescue"
"$MAGNETRIX" --rescue --keep-damaged source.wav >rescue-keep.txt || true
status=0
"$MAGNETRIX" --record stereo-rec.wav --device tape_stereo --channels 2 --keep-damaged \
    --report stereo-rec.html </dev/null >stereo.txt || status=$?
[ "$status" -eq 3 ] || fail "--record --channels 2: exit $status, expected 3"
# The report page: a row for each block of the table, and the signal read
# again from the recording's decoded channel around its damaged blocks.
rows=$(grep -c '^<tr class="damaged"' stereo-rec.html)
[ "$rows" -eq "$(grep -c ENDOMMAGE stereo.txt)" ] || fail "the page of --record has $rows damaged rows"
grep -q '"excerpts":\[{"block"' stereo-rec.html || fail "the page of --record shows no damaged block's signal"
diff <(table rescue-keep.txt source) <(table stereo.txt stereo-rec) || fail "the stereo table differs"
cmp -s stereo-rec.k7 source.k7 || fail "--keep-damaged K7 image differs from --rescue's"
same_frames stereo-rec.wav stereo.raw || fail "stereo-rec.wav does not hold the stereo frames"
grep -q "2 voies (voie 2 lue)" stereo.txt || fail "the stereo recording does not say which channel it read"
"$MAGNETRIX" --record left.wav --device tape_stereo_left --channels 2 </dev/null >left.txt || true
diff <(table rescue.txt source) <(table left.txt left) || fail "the table of the left channel differs"
grep -q "2 voies (voie 1 lue)" left.txt || fail "the signal on the left channel was not the one read"

echo "== playing a K7 image writes the signal bobinalix's k7>wav writes"
if [ -n "$DIALOG_DRIVER" ]; then
    cp prog.k7 jeu.k7
    printf 'radio 731\nset 600 %s\nclick 1\nclick 2\n' "$WORK/jeu.k7" | "$DIALOG_DRIVER" >/dev/null
    mv jeu.wav expected.wav
else
    "$CORPUS" tape prog.k7 expected.wav
fi
"$MAGNETRIX" --play prog.k7 --device tape_out >play.txt || fail "--play: exit $?"
cmp -s <(tail -c +45 played.wav) <(tail -c +45 expected.wav) ||
    fail "the signal played differs from the K7-to-WAV run's"
[ "$(grep -c '^Bloc [0-9]*/9' play.txt)" -eq 9 ] || fail "--play did not show the 9 blocks"
grep -q "Lecture terminee" play.txt || fail "--play did not end"
# At a real card's pace, Ctrl+C stops it cleanly, after a part of the signal.
status=0
interrupted_after 1.5 "$MAGNETRIX" --play prog.k7 --device deck_out_paced >play-int.txt || status=$?
[ "$status" -eq 1 ] || fail "--play stopped by Ctrl+C: exit $status, expected 1"
grep -q "Lecture interrompue (Ctrl+C)" play-int.txt || fail "--play did not say it was stopped"
size=$(stat -c %s paced.raw)
{ [ "$size" -gt 44100 ] && [ "$size" -lt $((44100 * 5)) ] &&
      cmp -s paced.raw <(tail -c +45 expected.wav | head -c "$size"); } ||
    fail "--play stopped by Ctrl+C wrote $size bytes, not the start of the signal"

echo "== an overrun, or the device lost midway, keeps what was recorded"
status=0
"$MAGNETRIX" --record xrun.wav --device tape_xrun </dev/null >xrun.txt || status=$?
[ "$status" -eq 3 ] || fail "after an overrun: exit $status, expected 3"
grep -q "des echantillons ont ete perdus" xrun.txt || fail "the overrun was not reported"
same_frames xrun.wav source.raw || fail "xrun.wav lost frames"
# A real overrun: the program stopped for longer than the card's buffer.
"$MAGNETRIX" --record late.wav --device tape_paced </dev/null >late.txt &
pid=$!
sleep 1
kill -STOP "$pid"
sleep 3
kill -CONT "$pid"
sleep 1
kill -INT "$pid"
wait "$pid" || true
grep -q "des echantillons ont ete perdus" late.txt || fail "a real overrun was not reported"
grep -q "Enregistrement ecrit : late.wav" late.txt || fail "the recording with an overrun was not written"
header_lengths_ok late.wav || fail "late.wav's length fields are wrong"
status=0
"$MAGNETRIX" --record gone.wav --device tape_vanish </dev/null >gone.txt || status=$?
[ "$status" -eq 1 ] || fail "device lost: exit $status, expected 1"
grep -q "ne repond plus" gone.txt || fail "the lost device was not reported"
frames=$((($(stat -c %s gone.wav) - 44) / 2))
# The device goes at the end of the period that reached frame 600000.
{ [ "$frames" -ge 600000 ] && [ "$frames" -lt 644100 ]; } ||
    fail "gone.wav holds $frames frames, the device went at 600000"
same_frames gone.wav source.raw || fail "gone.wav lost frames"
header_lengths_ok gone.wav || fail "gone.wav's length fields are wrong"
[ -s gone.k7 ] || fail "the blocks read before the device was lost are not in gone.k7"
no_temporary_left || fail "a temporary file is left"

echo "== Ctrl+C and Enter stop a recording at a real card's pace and keep it; a crash keeps it too"
status=0
interrupted_after 1.5 "$MAGNETRIX" --record int.wav --device tape_paced </dev/null >int.txt ||
    status=$?
[ "$status" -eq 1 ] || fail "Ctrl+C before any block: exit $status, expected 1"
grep -q "Arret demande (Ctrl+C)" int.txt || fail "Ctrl+C was not reported"
header_lengths_ok int.wav || fail "int.wav's length fields are wrong"
frames=$((($(stat -c %s int.wav) - 44) / 2))
{ [ "$frames" -gt 44100 ] && [ "$frames" -lt $((44100 * 4)) ]; } ||
    fail "int.wav holds $frames frames after 1.5 s"
same_frames int.wav source.raw || fail "int.wav lost frames"
(sleep 1.5; echo) | "$MAGNETRIX" --record enter.wav --device tape_paced >enter.txt || true
grep -q "Arret demande (Entree)" enter.txt || fail "Enter did not stop the recording"
header_lengths_ok enter.wav || fail "enter.wav's length fields are wrong"
"$MAGNETRIX" --record crash.wav --device tape_paced </dev/null >/dev/null &
pid=$!
sleep 2.5
kill -KILL "$pid"
wait "$pid" 2>/dev/null || true
[ ! -e crash.wav ] || fail "a killed recording was made final"
temporary=$(compgen -G "crash.wav.incomplet-*" | head -n 1)
if [ -z "$temporary" ]; then
    fail "a killed recording left no temporary file"
else
    size=$(stat -c %s "$temporary")
    data=$(od -An -tu4 -j40 -N4 "$temporary" | tr -d ' ')
    # The lengths lag the frames by a second and a half at most.
    { [ "$data" -le $((size - 44)) ] && [ "$data" -ge $((size - 44 - 44100 * 2 * 3 / 2)) ] &&
          [ "$data" -gt 44100 ]; } || fail "the temporary file's header says $data bytes of $size"
    same_frames "$temporary" source.raw || fail "the temporary file lost frames"
    rm -f "$temporary"
fi

echo "== the level: clipping and a faint signal are said, on a terminal as it records"
"$MAGNETRIX" --record loud.wav --device tape_loud </dev/null >loud.txt || true
grep -q "le signal a sature" loud.txt || fail "clipping was not reported"
"$MAGNETRIX" --record faint.wav --device tape_faint </dev/null >faint.txt || true
grep -q "signal faible" faint.txt || fail "a faint signal was not reported"
script -qec "timeout -s INT 1.5 '$MAGNETRIX' --record tty.wav --device tape_loud_paced" /dev/null \
    </dev/null >tty.txt || true
grep -q "Niveau .* dB \[#*\.*\].*SATURE" tty.txt || fail "no live level line on a terminal"

echo "== devices missing, busy or refusing the format, and names refused: exit 1, nothing written"
check_refused() { # expected-text command...
    local expected=$1 before after status=0
    shift
    before=$(ls -A)
    "$@" </dev/null >refused.txt 2>&1 || status=$?
    after=$(ls -A)
    [ "$status" -eq 1 ] || fail "$*: exit $status, expected 1"
    grep -q "$expected" refused.txt || fail "$*: no \"$expected\" in: $(cat refused.txt)"
    [ "$before" = "$(echo "$after" | grep -v '^refused.txt$')" ] || [ "$before" = "$after" ] ||
        fail "$*: files changed"
}
rm -f refused.txt
check_refused "peripherique audio introuvable : no_such_card" \
    "$MAGNETRIX" --record new.wav --device no_such_card
check_refused "est occupe par un autre programme" "$MAGNETRIX" --record new.wav --device tape_busy
check_refused "refuse le format 44100 Hz, 16 bits, 1 voie" \
    "$MAGNETRIX" --record new.wav --device tape_48k
check_refused "rec.wav existe deja" "$MAGNETRIX" --record rec.wav --device tape_file
check_refused "peripherique audio introuvable : no_such_card" \
    "$MAGNETRIX" --play prog.k7 --device no_such_card
check_refused "impossible d'ouvrir missing.k7" "$MAGNETRIX" --play missing.k7 --device tape_out
[ ! -e new.wav ] || fail "new.wav was made"

echo "== --list-devices lists the configuration's devices"
"$MAGNETRIX" --list-devices >devices.txt
grep -q "^  tape_file$" devices.txt || fail "--list-devices does not list tape_file"
grep -q "the corpus recording" devices.txt || fail "--list-devices does not describe tape_file"

if [ "$failures" -gt 0 ]; then
    echo "$failures checks failed" >&2
    exit 1
fi
echo "All record and play checks passed."
