#!/usr/bin/env bash
# The Windows programs under Wine.
#   - dialog_test.exe drives the real bobinalix dialog in process (its checks
#     print PASS/FAIL lines), and a screenshot of the dialog is kept in
#     build-windows/artifacts/bobinalix-windows.png;
#   - icon_test.exe reads the icon bobinalix.exe carries: one group with an
#     image at each usual size;
#   - bobinalix.exe --help, --version and an unknown option show a message
#     box and end with 0, 0 and 2; its window shows the project's icon, takes
#     a file dropped by a real XDND source, and refuses a drop while a
#     question waits;
#   - magnetrix.exe must print what the Linux magnetrix prints (line ends
#     aside) and write byte-identical K7 files, on the same recordings, with
#     answers typed or recordings named as arguments;
#   - on a real console (a terminal through Wine), each of its pauses must
#     end on a single key, and with a file named it waits at the end;
#   - magnetrix.exe --record and --play reach ALSA through winmm and Wine's
#     driver: the blocks recorded are those --rescue reads on Linux, the
#     signal played the one Linux --play plays;
#   - sauvetage.exe, dropped recordings: magnetrix.exe --rescue --open in a
#     console of its own, the K7 images and the report page beside them, and
#     the page handed to the browser through ShellExecute; started alone, it
#     says how to use it in a message box;
#   - Ctrl+C during a rescue on a console leaves no temporary file and the
#     old K7 file; a K7 path that is a hard link to its recording is refused,
#     and a standard output whose reader goes away is reported, exit status 1;
#   - scanner_test.exe checks each instruction set of the scanners (SSE2,
#     and AVX2 and AVX-512 where the processor has them) against a plain
#     reading, one entry at a time, of the rule each scanner's header states.
# Expects ./run windows to have built build-windows/. Builds the Linux
# reference tools in build-winref/. Prints "N passed, N failed" last and
# exits non-zero on any failure.
set -uo pipefail

ROOT=$(cd "$(dirname "$0")/../.." && pwd)
BUILD=$ROOT/build-windows
BIN=$BUILD/bin
REF=$ROOT/build-winref
ARTIFACTS=$BUILD/artifacts
SCREENSHOT=$ARTIFACTS/bobinalix-windows.png

# Every Wine call runs under a timeout: a stuck window must fail the test,
# not hang the build.
WINE_TIMEOUT=180
SETUP_TIMEOUT=300

export WINEPREFIX=$BUILD/wineprefix
export WINEDEBUG=-all
export WINEARCH=win64
# No Mono or Gecko installer prompts: the programs need neither.
export WINEDLLOVERRIDES="mscoree,mshtml="

passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "PASS $1"
}
fail() {
    failed=$((failed + 1))
    echo "FAIL $1"
}
finish() {
    echo "$passed passed, $failed failed"
    [ "$failed" -eq 0 ]
    exit $?
}

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/bobinalix-wine.XXXXXX")
XVFB_PID=
cleanup() {
    if [ -n "$XVFB_PID" ]; then
        kill "$XVFB_PID" 2>/dev/null
        wait "$XVFB_PID" 2>/dev/null
    fi
    # Ends this prefix's own wineserver and nothing else.
    timeout 30 wineserver -k 2>/dev/null
    rm -rf "$SCRATCH"
}
trap cleanup EXIT

# Transcripts are kept only for the cases that fail this time.
rm -f "$ARTIFACTS"/magnetrix-*.txt

for program in bobinalix.exe magnetrix.exe sauvetage.exe dialog_test.exe scanner_test.exe icon_test.exe; do
    if [ ! -f "$BIN/$program" ]; then
        fail "$program is built (run ./run windows first)"
        finish
    fi
done
if ! command -v wine >/dev/null; then
    fail "wine is installed"
    finish
fi

# Each .exe must run alone: it may import the system's DLLs only.
check_imports() {
    local exe=$1 dll bad=""
    while read -r dll; do
        case "${dll,,}" in
        kernel32.dll | user32.dll | gdi32.dll | comdlg32.dll | msvcrt.dll | advapi32.dll | winmm.dll | \
            shell32.dll | ole32.dll | ucrtbase.dll | api-ms-win-crt-*.dll) ;;
        *) bad="$bad $dll" ;;
        esac
    done < <(x86_64-w64-mingw32-objdump -p "$BIN/$exe" | sed -n 's/^\s*DLL Name: //p')
    if [ -z "$bad" ]; then
        pass "$exe imports system DLLs only"
    else
        fail "$exe imports system DLLs only (also:$bad)"
    fi
}
check_imports bobinalix.exe
check_imports magnetrix.exe
check_imports sauvetage.exe
check_subsystem() {
    local exe=$1 number=$2 kind=$3 headers
    headers=$(x86_64-w64-mingw32-objdump -p "$BIN/$exe")
    if grep -Eq "^Subsystem\s+0000000$number" <<<"$headers"; then
        pass "$exe is a $kind program"
    else
        fail "$exe is a $kind program"
    fi
}
check_subsystem bobinalix.exe 2 GUI
check_subsystem magnetrix.exe 3 console
check_subsystem sauvetage.exe 2 GUI

# ------------------------------------------------------------ Wine prefix

# A prefix of the tests' own, made once. Managed=N stops Wine from waiting
# for a window manager at every window close under a bare Xvfb.
setup_prefix() {
    if [ ! -f "$WINEPREFIX/system.reg" ]; then
        echo "Creating the Wine prefix $WINEPREFIX"
        mkdir -p "$WINEPREFIX"
        DISPLAY= timeout "$SETUP_TIMEOUT" wine wineboot -i >/dev/null 2>&1 || return 1
    fi
    DISPLAY= timeout "$SETUP_TIMEOUT" wine reg add 'HKCU\Software\Wine\X11 Driver' \
        /v Managed /t REG_SZ /d N /f >/dev/null 2>&1 || return 1
    timeout "$SETUP_TIMEOUT" wineserver -w
}
if setup_prefix; then
    pass "Wine prefix ready"
else
    fail "Wine prefix ready"
    finish
fi

# ------------------------------------------------------------ Xvfb

start_xvfb() {
    local display
    for display in $(seq 90 199); do
        if [ ! -e "/tmp/.X$display-lock" ] && [ ! -e "/tmp/.X11-unix/X$display" ]; then
            Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
            XVFB_PID=$!
            local tries
            for tries in $(seq 100); do
                [ -e "/tmp/.X11-unix/X$display" ] && break
                kill -0 "$XVFB_PID" 2>/dev/null || break
                sleep 0.05
            done
            if [ -e "/tmp/.X11-unix/X$display" ]; then
                export DISPLAY=":$display"
                return 0
            fi
            XVFB_PID=
        fi
    done
    return 1
}

# ------------------------------------------------------------ the dialog

run_dialog_test() {
    mkdir -p "$ARTIFACTS"
    rm -f "$SCREENSHOT"
    # The test writes the marker once the log shows a whole run, and goes on
    # when the marker is gone.
    local marker_unix=$WINEPREFIX/drive_c/bobinalix-screenshot-ready
    local marker_windows='C:\bobinalix-screenshot-ready'
    local output=$SCRATCH/dialog_test.out
    rm -f "$marker_unix"
    timeout "$WINE_TIMEOUT" wine "$BIN/dialog_test.exe" "$marker_windows" >"$output" 2>&1 &
    local test_pid=$! tries
    for tries in $(seq 600); do
        [ -e "$marker_unix" ] && break
        kill -0 "$test_pid" 2>/dev/null || break
        sleep 0.1
    done
    if [ -e "$marker_unix" ]; then
        xwd -root -silent | convert xwd:- -trim +repage "png:$SCREENSHOT"
        rm -f "$marker_unix"
    fi
    wait "$test_pid"
    local status=$?

    grep -E '^(PASS|FAIL) ' "$output" | sed 's/^/  dialog: /'
    local dialog_passed dialog_failed
    dialog_passed=$(grep -c '^PASS ' "$output")
    dialog_failed=$(grep -c '^FAIL ' "$output")
    if [ "$status" -eq 0 ] && [ "$dialog_failed" -eq 0 ] && [ "$dialog_passed" -gt 0 ]; then
        pass "bobinalix dialog under Wine ($dialog_passed checks)"
    else
        fail "bobinalix dialog under Wine (exit $status, $dialog_failed of $((dialog_passed + dialog_failed)) checks failed)"
        grep -vE '^(PASS|FAIL) ' "$output" | tail -20 | sed 's/^/  /'
    fi
    if [ -s "$SCREENSHOT" ]; then
        pass "screenshot kept in ${SCREENSHOT#"$ROOT"/}"
    else
        fail "screenshot of the dialog"
    fi
}

if start_xvfb; then
    run_dialog_test
else
    fail "Xvfb started for the dialog test"
fi

# ------------------------------------------------------------ the scanners

# A test program's verdict, from the PASS and FAIL lines it prints: it
# passes when it exited with 0 and printed a PASS and no FAIL.
test_program_verdict() { # exit status, output, label of its lines, what passes
    local status=$1 output=$2
    grep -E '^(PASS|FAIL) |^processor' "$output" | sed "s/^/  $3: /"
    if [ "$status" -eq 0 ] && ! grep -q '^FAIL ' "$output" && grep -q '^PASS ' "$output"; then
        pass "$4"
    else
        fail "$4 (exit $status)"
        grep -vE '^(PASS|FAIL) ' "$output" | tail -20 | sed 's/^/  /'
    fi
}

run_scanner_test() {
    local output=$SCRATCH/scanner_test.out
    timeout "$WINE_TIMEOUT" wine "$BIN/scanner_test.exe" >"$output" 2>&1
    test_program_verdict $? "$output" scanners \
        "scanners under Wine, each instruction set against the plain reading"
}

run_scanner_test

# ------------------------------------------------------------ the icon

run_icon_test() {
    local output=$SCRATCH/icon_test.out
    (cd "$BIN" && timeout "$WINE_TIMEOUT" wine icon_test.exe bobinalix.exe) >"$output" 2>&1
    test_program_verdict $? "$output" icon "bobinalix.exe carries the program's icon"
}

run_icon_test

# ------------------------------------------------------------ magnetrix

# The Linux programs the Windows one is compared with.
build_reference() {
    cmake -S "$ROOT" -B "$REF" -G Ninja -DCMAKE_BUILD_TYPE=Release -DBUILD_GUI=OFF \
        -DBUILD_TESTING=OFF >/dev/null &&
        cmake --build "$REF" --target magnetrix make_tape_wav >/dev/null
}

# A 16-bit stereo copy of an 8-bit mono recording: each level v becomes the
# little-endian sample (v - 128) * 256 on both channels.
to_stereo16() {
    perl -e '
        local $/;
        open(my $in, "<:raw", $ARGV[0]) or die "$ARGV[0]: $!";
        my $data = <$in>;
        my ($pos, $levels) = (12, "");
        while ($pos + 8 <= length $data) {
            my ($tag, $size) = unpack("a4 V", substr($data, $pos, 8));
            if ($tag eq "data") { $levels = substr($data, $pos + 8, $size); last; }
            $pos += 8 + $size + ($size & 1);
        }
        my $frames = pack("s<*", map { (($_ - 128) * 256) x 2 } unpack("C*", $levels));
        my $header = pack("a4 V a4 a4 V v v V V v v a4 V", "RIFF", 36 + length $frames, "WAVE",
                          "fmt ", 16, 1, 2, 44100, 44100 * 4, 4, 16, "data", length $frames);
        open(my $out, ">:raw", $ARGV[1]) or die "$ARGV[1]: $!";
        print $out $header, $frames;
        close $out or die "$ARGV[1]: $!";
    ' "$1" "$2"
}

# A copy of a recording with three stretches of 300 frames silenced (a
# dropout), at a quarter, half and three quarters of its data.
damage() {
    perl -e '
        local $/;
        open(my $in, "<:raw", $ARGV[0]) or die "$ARGV[0]: $!";
        my $data = <$in>;
        my $length = length $data;
        substr($data, int($length * $_ / 4), 300) = chr(128) x 300 for 1 .. 3;
        open(my $out, ">:raw", $ARGV[1]) or die "$ARGV[1]: $!";
        print $out $data;
        close $out or die "$ARGV[1]: $!";
    ' "$1" "$2"
}

# A recording whose chunks name IMA ADPCM, a format that is refused.
adpcm_recording() {
    perl -e '
        my $frames = "\x11" x 2048;
        my $header = pack("a4 V a4 a4 V v v V V v v a4 V", "RIFF", 36 + length $frames, "WAVE",
                          "fmt ", 16, 0x11, 1, 44100, 22050, 256, 4, "data", length $frames);
        open(my $out, ">:raw", $ARGV[0]) or die "$ARGV[0]: $!";
        print $out $header, $frames;
        close $out or die "$ARGV[0]: $!";
    ' "$1"
}

# The recordings of every case, made once.
make_recordings() {
    local store=$SCRATCH/recordings
    mkdir -p "$store"
    cp "$ROOT/samples/demo.wav" "$store/demo.wav" &&
        "$REF/bin/make_tape_wav" "$store/tape-a.wav" 2 1 >/dev/null &&
        "$REF/bin/make_tape_wav" "$store/tape-b.wav" 2 2 >/dev/null &&
        cp "$store/tape-a.wav" "$store/bande été.wav" &&
        "$REF/bin/make_tape_wav" "$store/long.wav" 300 3 >/dev/null &&
        damage "$store/long.wav" "$store/abimee.wav" &&
        cp "$store/demo.wav" "$store/démo sauvée.wav" &&
        to_stereo16 "$store/demo.wav" "$store/demo-stereo16.wav" &&
        printf 'ancien' >"$store/demo.k7" &&
        to_stereo16 "$store/tape-b.wav" "$store/stereo16.wav" &&
        "$REF/bin/make_tape_wav" --float 32 --channels 2 --chunks "$store/float-chunks.wav" 30 3 \
            >/dev/null &&
        "$REF/bin/make_tape_wav" --bits 24 --channels 3 --rate 48000 "$store/wide-24.wav" 30 4 \
            >/dev/null &&
        adpcm_recording "$store/adpcm.wav" &&
        cp "$ROOT/samples/demo.k7" "$store/image.k7" &&
        cp "$store/tape-b.wav" "$store/.cache.wav" &&
        "$REF/bin/make_tape_wav" "$store/tres-long.wav" 1500 3 >/dev/null
}

# The arguments both programs get in compare_magnetrix: none for the dialogue;
# compare_magnetrix_args sets them for one case.
ARGS=()

# One case: the folder's recordings, the answers typed, and a name.
# The same folder is made twice; each program converts its own copy.
compare_magnetrix() {
    local name=$1 input=$2
    shift 2
    local linux=$SCRATCH/case/linux windows=$SCRATCH/case/windows folder file
    rm -rf "$SCRATCH/case"
    for folder in "$linux" "$windows"; do
        mkdir -p "$folder/dossier.wav"
        echo "pas un enregistrement" >"$folder/notes.txt"
        for file in "$@"; do
            cp "$SCRATCH/recordings/$file" "$folder/"
        done
    done

    local linux_status windows_status
    (cd "$linux" && printf '%b' "$input" | "$REF/bin/magnetrix" "${ARGS[@]}" >"$SCRATCH/linux.out" 2>&1)
    linux_status=$?
    (cd "$windows" && printf '%b' "$input" |
        timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" "${ARGS[@]}" >"$SCRATCH/windows.raw" 2>&1)
    windows_status=$?
    # Both take the recordings in the order of their names.
    tr -d '\r' <"$SCRATCH/windows.raw" >"$SCRATCH/windows.out"

    local why=""
    if [ "$linux_status" -ne "$windows_status" ]; then
        why="$why exit $windows_status, Linux $linux_status;"
    fi
    if ! cmp -s "$SCRATCH/linux.out" "$SCRATCH/windows.out"; then
        why="$why transcripts differ;"
        mkdir -p "$ARTIFACTS"
        cp "$SCRATCH/linux.out" "$ARTIFACTS/magnetrix-$name.linux.txt"
        cp "$SCRATCH/windows.out" "$ARTIFACTS/magnetrix-$name.windows.txt"
        diff "$SCRATCH/linux.out" "$SCRATCH/windows.out" | head -10 | sed 's/^/    /'
    fi
    local linux_k7 windows_k7
    linux_k7=$(cd "$linux" && ls -- *.k7 2>/dev/null | sort)
    windows_k7=$(cd "$windows" && ls -- *.k7 2>/dev/null | sort)
    if [ "$linux_k7" != "$windows_k7" ]; then
        why="$why K7 files [${windows_k7//$'\n'/ }], Linux [${linux_k7//$'\n'/ }];"
    else
        while IFS= read -r file; do
            [ -n "$file" ] || continue
            cmp -s "$linux/$file" "$windows/$file" || why="$why $file differs;"
        done <<<"$linux_k7"
    fi
    if [ -z "$why" ]; then
        pass "magnetrix $name: same transcript and K7 files as on Linux"
    else
        fail "magnetrix $name:$why"
    fi
}

# A case of magnetrix with arguments and nothing typed: the name, the
# arguments joined by "|", the recordings.
compare_magnetrix_args() {
    local name=$1 ARGS
    IFS='|' read -r -a ARGS <<<"$2"
    shift 2
    compare_magnetrix "$name" '' "$@"
}

# The same recordings must give some K7 output at all: a transcript that
# matches because both programs failed alike would prove little.
check_some_k7() {
    local count
    count=$(find "$SCRATCH/case/windows" -name '*.k7' -size +0 | wc -l)
    if [ "$count" -ge "$1" ]; then
        pass "magnetrix $2: $count non-empty K7 files written"
    else
        fail "magnetrix $2: $count non-empty K7 files written, $1 expected"
    fi
}

# After replaces-old-k7: the old K7 file (the store's, "ancien") is gone,
# the new one is whole, and nothing else is left beside it.
check_replaced_old_k7() {
    local folder=$SCRATCH/case/windows leftovers
    leftovers=$(find "$folder" -name '*.incomplet-*' | wc -l)
    if cmp -s "$folder/demo.k7" "$SCRATCH/case/linux/demo.k7" &&
        ! cmp -s "$folder/demo.k7" "$SCRATCH/recordings/demo.k7" && [ "$leftovers" -eq 0 ]; then
        pass "magnetrix.exe replaces an old K7 file and leaves no temporary file"
    else
        fail "magnetrix.exe replaces an old K7 file and leaves no temporary file ($leftovers left)"
    fi
}

# face.A.wav and face.B.wav share face.k7: the second conversion says so,
# naming both recordings (Windows lists them by name, A first).
check_shared_k7_warning() {
    local folder=$SCRATCH/shared
    mkdir -p "$folder"
    cp "$SCRATCH/recordings/tape-a.wav" "$folder/face.A.wav"
    cp "$SCRATCH/recordings/tape-b.wav" "$folder/face.B.wav"
    (cd "$folder" && printf 'face*\no\n\n\n\n' |
        timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" >"$SCRATCH/shared.out" 2>&1)
    if tr -d '\r' <"$SCRATCH/shared.out" |
        grep -qx 'Attention : face.B.wav remplace face.k7, deja cree a partir de face.A.wav'; then
        pass "magnetrix.exe warns when face.B.wav replaces the face.k7 of face.A.wav"
    else
        fail "magnetrix.exe warns when face.B.wav replaces the face.k7 of face.A.wav"
    fi
}

# Named twice, in two cases: Windows takes both names for one file, so the
# second one would replace the first one's K7 file, and is refused.
check_case_refused() {
    local folder=$SCRATCH/case-refused
    mkdir -p "$folder"
    cp "$SCRATCH/recordings/demo.wav" "$folder/"
    (cd "$folder" && timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" demo.wav DEMO.wav \
        >"$SCRATCH/case-refused.out" 2>&1)
    local status=$?
    if [ "$status" -eq 1 ] && tr -d '\r' <"$SCRATCH/case-refused.out" |
        grep -qx 'Erreur : DEMO.wav remplacerait demo.k7, deja cree a partir de demo.wav' &&
        cmp -s "$folder/demo.k7" "$ROOT/samples/demo.k7"; then
        pass "magnetrix.exe demo.wav DEMO.wav: the second is refused, demo.k7 kept"
    else
        fail "magnetrix.exe demo.wav DEMO.wav: exit $status, or no refusal, or demo.k7 changed"
    fi
}

# magnetrix --rescue on the same recordings on both systems: the same
# transcript, exit status, K7 files and CSV report. A 5-minute recording is
# read by several threads; the damaged one gives exit status 3. With
# "--merge IMAGE" first, the recordings are merged as takes of one tape.
compare_rescue() {
    local name=$1 expected=$2
    shift 2
    local merge=()
    if [ "$1" = --merge ]; then
        merge=(--merge "$2")
        shift 2
    fi
    local linux=$SCRATCH/rescue/linux windows=$SCRATCH/rescue/windows folder file
    rm -rf "$SCRATCH/rescue"
    for folder in "$linux" "$windows"; do
        mkdir -p "$folder"
        for file in "$@"; do
            cp "$SCRATCH/recordings/$file" "$folder/"
        done
    done
    local linux_status windows_status
    (cd "$linux" && "$REF/bin/magnetrix" --rescue ${merge[@]+"${merge[@]}"} --report rapport.csv \
        "$@" >"$SCRATCH/linux.out")
    linux_status=$?
    (cd "$windows" && timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" --rescue \
        ${merge[@]+"${merge[@]}"} --report rapport.csv "$@" >"$SCRATCH/windows.raw" 2>&1)
    windows_status=$?
    tr -d '\r' <"$SCRATCH/windows.raw" >"$SCRATCH/windows.out"
    local why=""
    if [ "$linux_status" -ne "$expected" ] || [ "$windows_status" -ne "$expected" ]; then
        why="$why exit $windows_status, Linux $linux_status, $expected expected;"
    fi
    if ! cmp -s "$SCRATCH/linux.out" "$SCRATCH/windows.out"; then
        why="$why transcripts differ;"
        diff "$SCRATCH/linux.out" "$SCRATCH/windows.out" | head -10 | sed 's/^/    /'
    fi
    local path
    for path in "$linux/rapport.csv" "$linux"/*.k7; do
        file=${path##*/}
        cmp -s "$path" "$windows/$file" || why="$why $file differs;"
    done
    if [ -z "$why" ]; then
        pass "magnetrix --rescue $name: same transcript, K7 files and report as on Linux"
    else
        fail "magnetrix --rescue $name:$why"
    fi
}

# sauvetage.exe started alone: a message box that says how to use it, which
# Enter closes; exit 0.
check_sauvetage_alone() {
    answer_message_box '^Sauvetage de cassette Hector$' "$BIN/sauvetage.exe"
    if [ -n "$BOX" ] && [ "$STATUS" -eq 0 ]; then
        pass "sauvetage.exe alone: a message box says how to use it, then exit 0"
    else
        fail "sauvetage.exe alone: box [${BOX:-none}], exit $STATUS"
    fi
}

# Recordings dropped on sauvetage.exe, beside magnetrix.exe in a folder of
# the zip's: Explorer starts it with their full paths (here in a folder with
# an accent and a blank). magnetrix.exe --rescue --open writes the same K7
# images as the Linux rescue, the page beside the first recording, and hands
# the page to the Shell. The prefix is given the association of .html with
# the browser that Windows always has; Wine's browser hands the page to the
# system's xdg-open, here one that notes what it is given. The console is
# Wine's own, without a window (the pause at its end is checked above).
check_sauvetage_drop() {
    local zip=$SCRATCH/zip tapes="$SCRATCH/mes bandes été" fake=$SCRATCH/fake-open why=""
    mkdir -p "$zip" "$tapes" "$fake"
    cp "$BIN/magnetrix.exe" "$BIN/sauvetage.exe" "$zip/"
    cp "$SCRATCH/recordings/abimee.wav" "$tapes/face A.wav"
    cp "$SCRATCH/recordings/démo sauvée.wav" "$tapes/"
    printf '#!/bin/sh
printf "%%s\\n" "$@" >>"%s/opened.txt"\n' "$fake" >"$fake/xdg-open"
    chmod +x "$fake/xdg-open"
    DISPLAY= timeout "$SETUP_TIMEOUT" wine reg add 'HKCR\.html' /ve /t REG_SZ /d htmlfile /f \
        >/dev/null 2>&1
    local first second status tries
    first=$(DISPLAY= wine winepath -w "$tapes/face A.wav" 2>/dev/null)
    second=$(DISPLAY= wine winepath -w "$tapes/démo sauvée.wav" 2>/dev/null)
    (cd "$zip" && PATH="$fake:$PATH" DISPLAY= timeout "$WINE_TIMEOUT" wine "$zip/sauvetage.exe" \
        "$first" "$second" >/dev/null 2>&1)
    status=$?
    [ "$status" -eq 3 ] || why="$why exit $status, 3 expected (a damaged block);"
    mkdir -p "$SCRATCH/sauvetage-linux"
    cp "$tapes/face A.wav" "$tapes/démo sauvée.wav" "$SCRATCH/sauvetage-linux/"
    (cd "$SCRATCH/sauvetage-linux" && "$REF/bin/magnetrix" --rescue "face A.wav" "démo sauvée.wav" \
        >/dev/null)
    local name
    for name in "face A.k7" "démo sauvée.k7"; do
        cmp -s "$tapes/$name" "$SCRATCH/sauvetage-linux/$name" || why="$why $name differs from Linux's;"
    done
    if ! grep -q 'démo sauvée.wav</h2>' "$tapes/face A.html" 2>/dev/null; then
        why="$why no page with both recordings beside the first;"
    fi
    for tries in $(seq 150); do
        [ -s "$fake/opened.txt" ] && break
        sleep 0.1
    done
    # Wine's browser gives the page as a file:// address.
    if ! grep -qx 'file://.*/mes%20bandes%20%C3%A9t%C3%A9/face%20A\.html' "$fake/opened.txt" 2>/dev/null; then
        why="$why the browser was handed [$(cat "$fake/opened.txt" 2>/dev/null)];"
    fi
    if [ -z "$why" ]; then
        pass "sauvetage.exe with two recordings dropped: K7 images as on Linux, the page beside them, opened"
    else
        fail "sauvetage.exe with two recordings dropped:$why"
    fi
}

# What a console shows, without its cursor and colour sequences; Wine moves
# the cursor one place to the right for a blank.
console_text() {
    sed 's/\x1b\[1C/ /g; s/\x1b\[[0-9;?]*[a-zA-Z]//g' "$1" | tr -d '\r'
}

# How often `text` shows on the console so far.
count_on_console() {
    console_text "$1" | grep -o -- "$2" | wc -l
}

# Waits until `text` shows at least `count` times; false after 30 s.
wait_on_console() {
    local output=$1 text=$2 count=$3 tries
    for tries in $(seq 300); do
        [ "$(count_on_console "$output" "$text")" -ge "$count" ] && return 0
        sleep 0.1
    done
    return 1
}

# Starts magnetrix.exe, with `arguments`, on a real console (a terminal
# through Wine's console) in `folder`, which gets demo.wav; the keys written
# to descriptor 3 are typed on it. Sets PROGRAM to its pid.
start_on_console() { # folder, console output, key pipe, arguments
    local folder=$1 output=$2 keys=$3
    shift 3
    mkdir -p "$folder"
    cp "$SCRATCH/recordings/demo.wav" "$folder/"
    rm -f "$keys"
    mkfifo "$keys"
    : >"$output"
    # Without -icrnl the terminal would turn a key typed before Wine takes
    # the console (Enter, \r) into a line feed, which is no Enter for Wine.
    (cd "$folder" && timeout "$WINE_TIMEOUT" script -qefc \
        "stty -icrnl -echo; exec wine '$BIN/magnetrix.exe' $*" /dev/null <"$keys" >"$output" 2>&1) &
    PROGRAM=$!
    exec 3>"$keys"
}

# The end of a console check: the program's exit once the keys are typed,
# its K7 image against the Linux one, and the verdict, with the console's
# last lines when it failed. Closes the key pipe (descriptor 3).
console_verdict() { # pid, why so far, folder, console output, what, what passes
    local program=$1 why=$2 folder=$3 output=$4 what=$5 passes=$6 status
    wait "$program"
    status=$?
    exec 3>&-
    if [ -z "$why" ] && [ "$status" -ne 0 ]; then
        why="exit $status after the last key;"
    fi
    if [ -z "$why" ] && ! cmp -s "$folder/demo.k7" "$SCRATCH/case/reference-demo.k7"; then
        why="demo.k7 differs from the Linux one;"
    fi
    if [ -z "$why" ]; then
        pass "$what: $passes"
    else
        fail "$what: $why"
        console_text "$output" | tail -5 | sed 's/^/    /'
    fi
}

# magnetrix.exe on a real console: the answers are typed with Enter, each
# pause ends on a single key, without Enter, and the Enter after the answer
# does not end the first pause.
check_console_pause() {
    local folder=$SCRATCH/console output=$SCRATCH/console.out
    start_on_console "$folder" "$output" "$SCRATCH/keys"
    local program=$PROGRAM why=""
    if wait_on_console "$output" "Nom du fichier" 1; then
        printf 'demo\r' >&3
    else
        why="no prompt;"
    fi
    if [ -z "$why" ] && wait_on_console "$output" "(o/n)" 1; then
        printf 'o\r' >&3
    else
        why="${why:-no question;}"
    fi
    if [ -z "$why" ] && wait_on_console "$output" "Appuyez" 1; then
        sleep 1
        if [ "$(count_on_console "$output" "Appuyez")" -ne 1 ]; then
            why="the first pause ended without a key;"
        fi
        printf 'x' >&3
    else
        why="${why:-no first pause;}"
    fi
    if [ -z "$why" ] && wait_on_console "$output" "Appuyez" 2; then
        printf 'y' >&3
    else
        why="${why:-the key x did not end the first pause;}"
    fi
    [ -n "$why" ] && kill "$program" 2>/dev/null
    console_verdict "$program" "$why" "$folder" "$output" \
        "magnetrix.exe on a console" "each pause ends on one key"
}

# magnetrix.exe with a file, as when one is dropped on it: the console is its
# own and closes at exit, so after the closing lines it waits for a key.
check_console_file() {
    local folder=$SCRATCH/console-file output=$SCRATCH/console-file.out
    start_on_console "$folder" "$output" "$SCRATCH/keys-file" demo.wav
    local program=$PROGRAM why=""
    if wait_on_console "$output" "Appuyez" 1; then
        if ! console_text "$output" | grep -q "Merci d'avoir utilise MAGNETRIX"; then
            why="the pause came before the closing lines;"
        fi
        printf 'x' >&3
    else
        why="no pause at the end;"
        kill "$program" 2>/dev/null
    fi
    console_verdict "$program" "$why" "$folder" "$output" \
        "magnetrix.exe FILE on a console of its own" "waits for one key at the end"
}

# The first window whose title matches `name`, waited for up to 30 s while
# the program runs; prints its id, or nothing.
find_window() { # name, program's pid
    local tries window
    for tries in $(seq 300); do
        window=$(xdotool search --name "$1" 2>/dev/null | head -n 1)
        if [ -n "$window" ]; then
            echo "$window"
            return
        fi
        kill -0 "$2" 2>/dev/null || return
        sleep 0.1
    done
}

# Escape on the dialog (when it came) ends the program, which must exit
# with 0; then the check passes if nothing went wrong on the way.
dialog_verdict() { # program's pid, window or empty, what went wrong, name, what passes
    local program=$1 window=$2 why=$3 status
    if [ -n "$window" ]; then
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key Escape
    fi
    wait "$program"
    status=$?
    if [ -z "$why" ] && [ "$status" -ne 0 ]; then
        why="exit $status;"
    fi
    if [ -z "$why" ]; then
        pass "$4: $5"
    else
        fail "$4: $why"
    fi
}

# A K7 path that is a hard link to its recording (the same file index): the
# recording is refused and stays as it was, exit status 1.
check_hard_link_refused() {
    local folder=$SCRATCH/hard-link
    mkdir -p "$folder"
    cp "$SCRATCH/recordings/demo.wav" "$folder/bande.wav"
    ln "$folder/bande.wav" "$folder/bande.k7"
    (cd "$folder" && timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" bande.wav \
        >"$SCRATCH/hard-link.out" 2>&1)
    local status=$?
    if [ "$status" -eq 1 ] && cmp -s "$folder/bande.wav" "$SCRATCH/recordings/demo.wav" &&
        tr -d '\r' <"$SCRATCH/hard-link.out" |
        grep -qx 'Erreur : bande.wav serait remplace par sa propre image K7'; then
        pass "magnetrix.exe never replaces a recording through a hard link to it"
    else
        fail "magnetrix.exe never replaces a recording through a hard link to it (exit $status)"
    fi
}

# A standard output whose reader goes away (| head -c 100): the rescue's K7
# file is finished all the same, the failure is said, and the status is 1.
check_broken_pipe() {
    local folder=$SCRATCH/broken-pipe status
    mkdir -p "$folder"
    cp "$SCRATCH/recordings/long.wav" "$folder/"
    (cd "$folder" && timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" --rescue long.wav \
        2>"$SCRATCH/broken-pipe.err" | head -c 100 >/dev/null
        exit "${PIPESTATUS[0]}")
    status=$?
    mkdir -p "$SCRATCH/broken-pipe-linux"
    cp "$SCRATCH/recordings/long.wav" "$SCRATCH/broken-pipe-linux/"
    (cd "$SCRATCH/broken-pipe-linux" && "$REF/bin/magnetrix" --rescue long.wav >/dev/null)
    if [ "$status" -eq 1 ] && cmp -s "$folder/long.k7" "$SCRATCH/broken-pipe-linux/long.k7" &&
        tr -d '\r' <"$SCRATCH/broken-pipe.err" |
        grep -qx "magnetrix : erreur d'ecriture sur la sortie standard"; then
        pass "magnetrix.exe | head: the K7 file is written, the failure said, exit 1"
    else
        fail "magnetrix.exe | head: exit $status, $(tr -d '\r' <"$SCRATCH/broken-pipe.err")"
    fi
}

# Ctrl+C on a console while the rescue writes its K7 file: the temporary
# file is removed, the old K7 file stays, and the program ends as an
# interrupted console program does.
check_console_interrupt() {
    local folder=$SCRATCH/console-interrupt output=$SCRATCH/console-interrupt.out
    mkdir -p "$folder"
    cp "$SCRATCH/recordings/tres-long.wav" "$folder/"
    printf 'ancien' >"$folder/tres-long.k7"
    start_on_console "$folder" "$output" "$SCRATCH/keys-interrupt" --rescue tres-long.wav
    local program=$PROGRAM why="" tries pending=0
    for tries in $(seq 300); do
        [ -n "$(find "$folder" -name '*.incomplet-*')" ] && pending=1 && break
        sleep 0.1
    done
    if [ "$pending" -eq 1 ]; then
        printf '\003' >&3
    else
        why="no K7 file under way;"
        kill "$program" 2>/dev/null
    fi
    wait "$program"
    local status=$?
    exec 3>&-
    if [ -z "$why" ] && [ -n "$(find "$folder" -name '*.incomplet-*')" ]; then
        why="a temporary file is left;"
    fi
    if [ -z "$why" ] && [ "$(cat "$folder/tres-long.k7")" != ancien ]; then
        why="the old K7 file is gone;"
    fi
    if [ -z "$why" ] && console_text "$output" | grep -q 'Image K7 ecrite'; then
        why="the rescue ran to its end;"
    fi
    if [ -z "$why" ]; then
        pass "magnetrix.exe --rescue, Ctrl+C: no temporary file left, the old K7 file kept (exit $status)"
    else
        fail "magnetrix.exe --rescue, Ctrl+C: $why"
    fi
}

# Starts a program under Wine and answers the message box whose title
# matches `title` with Enter. Sets BOX to the box's window (empty when none
# showed) and STATUS to the program's exit status.
answer_message_box() { # title, program and its arguments
    local title=$1
    shift
    timeout "$WINE_TIMEOUT" wine "$@" >/dev/null 2>&1 &
    local program=$!
    BOX=$(find_window "$title" "$program")
    if [ -n "$BOX" ]; then
        sleep 0.3
        xdotool windowfocus --sync "$BOX" 2>/dev/null
        xdotool key Return
    fi
    wait "$program"
    STATUS=$?
}

# bobinalix.exe --help, --version and an unknown option: a message box titled
# bobinalix, which Enter closes; exit 0, 0 and 2.
check_bobinalix_box() { # option, exit status
    local option=$1 expected=$2
    answer_message_box '^bobinalix$' "$BIN/bobinalix.exe" "$option"
    if [ -n "$BOX" ] && [ "$STATUS" -eq "$expected" ]; then
        pass "bobinalix.exe $option: a message box, then exit $expected"
    else
        fail "bobinalix.exe $option: box [${BOX:-none}], exit $STATUS, $expected expected"
    fi
}

# bobinalix.exe FILE, the way "Open with" starts it: a relative name with
# accents and a blank, which the dialog shows whole; Enter alone converts it.
# Then the recording stands for a capture: Enter starts the run again, and
# Enter on its overwrite question answers No, its default, so the capture is
# kept. Escape quits with 0.
check_bobinalix_file() {
    local folder=$SCRATCH/open-with window="" tries
    mkdir -p "$folder"
    printf '\005\020\040\060\100\376\001\177\003\000\377\125' >"$folder/cassette été.k7"
    (cd "$folder" && exec timeout "$WINE_TIMEOUT" wine "$BIN/bobinalix.exe" "cassette été.k7" >/dev/null 2>&1) &
    local program=$!
    window=$(find_window '^ BOBINALIX - ' "$program")
    local why=""
    if [ -z "$window" ]; then
        why="no dialog;"
    else
        sleep 0.5
        [ ! -e "$folder/cassette été.wav" ] || why="converted before Enter;"
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key Return
        for tries in $(seq 300); do
            [ -n "$(find "$folder" -maxdepth 1 -name 'cassette été.wav' -size +600k)" ] && break
            sleep 0.1
        done
        [ -n "$(find "$folder" -maxdepth 1 -name 'cassette été.wav' -size +600k)" ] ||
            why="${why}Enter wrote no recording;"
        sleep 0.5
        printf 'capture' | dd of="$folder/cassette été.wav" bs=1 seek=100 conv=notrunc status=none
        cp "$folder/cassette été.wav" "$SCRATCH/capture.wav"
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key Return
        local box=""
        for tries in $(seq 300); do
            box=$(xdotool search --name '^Avertissement$' 2>/dev/null | head -n 1)
            [ -n "$box" ] && break
            sleep 0.1
        done
        if [ -z "$box" ]; then
            why="${why}no overwrite question;"
        else
            sleep 0.3
            xdotool windowfocus --sync "$box" 2>/dev/null
            xdotool key Return
            for tries in $(seq 100); do
                xdotool search --name '^Avertissement$' 2>/dev/null | grep -qx "$box" || break
                sleep 0.1
            done
            sleep 0.5
            cmp -s "$folder/cassette été.wav" "$SCRATCH/capture.wav" ||
                why="${why}Enter on the overwrite question overwrote the capture;"
        fi
    fi
    dialog_verdict "$program" "$window" "$why" "bobinalix.exe FILE" \
        "Enter alone converts the file named; Enter twice keeps a capture"
}

# The XDND source of the Linux window test, which drops files on the dialog
# the way a Linux file manager drops them on a Windows program under Wine.
XDND_DROP=$SCRATCH/xdnd_drop
build_xdnd_drop() {
    c++ -std=c++20 -O1 -o "$XDND_DROP" "$ROOT/tests/gui/xdnd_drop.cpp" -lX11
}

# Drops `file` on the dialog's window; prints xdnd_drop's exit code: 0 taken,
# 3 refused.
drop_on() { # window, file
    local status=0
    "$XDND_DROP" "$1" 150 60 "file://$2" 2>/dev/null || status=$?
    echo "$status"
}

# bobinalix.exe's window as the desktop sees it: its title bar and Alt+Tab
# icons (the small and the big one) are the project's SVG; a file dropped on
# it is taken, but not while a question waits, when the drop is refused to
# its source; taken again once the run is over; Escape quits with 0.
check_bobinalix_window() {
    local folder=$SCRATCH/window window="" box="" tries why="" status
    mkdir -p "$folder"
    printf '\005\020\040\060\100\376\001\177\003\000\377\125' >"$folder/jeu.k7"
    printf 'ancien' >"$folder/jeu.wav" # so that a question comes
    (cd "$folder" && exec timeout "$WINE_TIMEOUT" wine "$BIN/bobinalix.exe" >/dev/null 2>&1) &
    local program=$!
    window=$(find_window '^ BOBINALIX - ' "$program")
    if [ -z "$window" ]; then
        why="no dialog;"
    else
        sleep 0.5
        "$ROOT/tests/support/check_window_icon.sh" "$window" "$ROOT/packaging/bobinalix.svg" 16 32 ||
            why="the window's icon is not the project's SVG;"
        status=$(drop_on "$window" "$folder/jeu.k7")
        [ "$status" -eq 0 ] || why="${why}a drop was not taken (exit $status);"
        sleep 0.3
        xdotool windowfocus --sync "$window" 2>/dev/null
        xdotool key Return # converts the dropped K7 image: jeu.wav exists, so it asks
        box=$(find_window '^Avertissement$' "$program")
        if [ -z "$box" ]; then
            why="${why}no question after the drop;"
        else
            status=$(drop_on "$window" "$folder/jeu.wav")
            [ "$status" -eq 3 ] || why="${why}a drop during a question was not refused (exit $status);"
            xdotool windowfocus --sync "$box" 2>/dev/null
            xdotool key Return
            for tries in $(seq 300); do
                xdotool search --name '^Avertissement$' >/dev/null 2>&1 || break
                sleep 0.1
            done
            sleep 0.5
            status=$(drop_on "$window" "$folder/jeu.k7")
            [ "$status" -eq 0 ] || why="${why}a drop after the run was not taken (exit $status);"
        fi
    fi
    dialog_verdict "$program" "$window" "$why" "bobinalix.exe's window" \
        "its icon, a drop taken, a drop refused during a question"
}

# magnetrix.exe --record and --play through winmm, which Wine carries to
# ALSA: the devices are those of an ALSA configuration of the test's own
# (ALSA_CONFIG_PATH, never the machine's). The capture is the Linux tests'
# capture device (tests/audio/test_pcm_plugin.cpp, built here for the
# Linux side) at a real card's pace; the playback ALSA's file plugin. Enter
# comes through a pipe, and Ctrl+C as Wine gives it from a SIGINT. What
# cannot run here: Enter typed in a Windows console, and the devices'
# faults (Wine's winmm goes on where a Windows driver would fail).
check_deck() {
    local deck=$SCRATCH/deck plugin=$REF/libasound_module_pcm_magnetrix_test.so
    rm -rf "$deck"
    mkdir -p "$deck/linux" "$deck/windows"
    if ! g++ -std=c++20 -O2 -shared -fPIC -DPIC "$ROOT/tests/audio/test_pcm_plugin.cpp" -lasound \
        -o "$plugin"; then
        fail "the test capture device is built"
        return
    fi
    # A short tape: the end of its leader, its blocks, and silence.
    if ! { "$REF/bin/make_tape_wav" --bits 16 "$deck/full.wav" 16 9 >/dev/null &&
        sox -R -V1 "$deck/full.wav" -t raw "$deck/tape.raw" trim 11.7 pad 0 3 &&
        sox -R -V1 -t raw -r 44100 -e signed -b 16 -c 1 "$deck/tape.raw" "$deck/linux/tape.wav"; }; then
        fail "the deck's tape is made"
        return
    fi
    printf '%s\n' "pcm_type.magnetrix_test { lib \"$plugin\" }" \
        "pcm.!default { type magnetrix_test infile \"$deck/tape.raw\" realtime true rate 44100 }" \
        >"$deck/record.conf"
    local side
    for side in windows linux; do
        printf '%s\n' "pcm.!default {" "    type file" "    slave.pcm { type null }" \
            "    file \"$deck/$side/played.wav\"" "    format wav" "}" >"$deck/$side/play.conf"
    done
    local why="" status
    (cd "$deck/linux" && "$REF/bin/magnetrix" --rescue tape.wav >rescue.out)
    (cd "$deck/windows" && ALSA_CONFIG_PATH=$deck/record.conf timeout "$WINE_TIMEOUT" \
        wine "$BIN/magnetrix.exe" --record tape.wav --stop-after-silence 1 </dev/null \
        >record.raw 2>record.err)
    status=$?
    [ "$status" -eq 0 ] || why="$why exit $status;"
    tr -d '\r' <"$deck/windows/record.raw" >"$deck/windows/record.out"
    # Only the program's output is compared: Wine's ALSA driver writes its own
    # notes (an overrun on a busy machine, for one) to the error output.
    local table='/^Bloc  Debut/,/^Image K7 ecrite/p'
    if ! diff <(sed -n "$table" "$deck/linux/rescue.out") \
        <(sed -n "$table" "$deck/windows/record.out" |
            grep -v '^Arret \|^Enregistrement ecrit\|^Niveau de crete') | head -10; then
        why="$why the table differs from Linux --rescue's;"
    fi
    cmp -s "$deck/linux/tape.k7" "$deck/windows/tape.k7" || why="$why tape.k7 differs;"
    if [ -z "$why" ]; then
        pass "magnetrix.exe --record through winmm and ALSA: the same blocks as --rescue on Linux"
    else
        fail "magnetrix.exe --record:$why"
    fi
    why=""
    ALSA_CONFIG_PATH=$deck/linux/play.conf "$REF/bin/magnetrix" --play "$deck/linux/tape.k7" \
        >/dev/null
    (cd "$deck/windows" && ALSA_CONFIG_PATH=$deck/windows/play.conf timeout "$WINE_TIMEOUT" \
        wine "$BIN/magnetrix.exe" --play tape.k7 </dev/null >play.raw 2>&1)
    status=$?
    [ "$status" -eq 0 ] || why="$why exit $status;"
    # Wine's mixer plays silence after the signal, until the device closes.
    perl -e '
        local $/;
        my @data = map { open(my $f, "<:raw", $_) or die "$_: $!"; substr(<$f>, 44) } @ARGV;
        my $n = length $data[0];
        exit(($n > 0 && substr($data[1], 0, $n) eq $data[0] && substr($data[1], $n) =~ /^\x80*$/) ? 0 : 1);
    ' "$deck/linux/played.wav" "$deck/windows/played.wav" ||
        why="$why the signal differs from Linux --play's;"
    if [ -z "$why" ]; then
        pass "magnetrix.exe --play through winmm and ALSA: the signal of Linux --play"
    else
        fail "magnetrix.exe --play:$why"
    fi
    # Enter, then Ctrl+C, stop a recording and make it final.
    why=""
    (cd "$deck/windows" && { sleep 4; echo; } | ALSA_CONFIG_PATH=$deck/record.conf \
        timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" --record enter.wav \
        --stop-after-silence 0 >enter.raw 2>&1)
    grep -q "Arret demande (Entree)" "$deck/windows/enter.raw" || why="$why Enter did not stop it;"
    [ -s "$deck/windows/enter.wav" ] || why="$why no enter.wav;"
    (cd "$deck/windows" && ALSA_CONFIG_PATH=$deck/record.conf exec timeout "$WINE_TIMEOUT" \
        wine "$BIN/magnetrix.exe" --record interrupted.wav </dev/null >interrupted.raw 2>&1) &
    local recording=$!
    sleep 4
    # timeout hands the signal to Wine, which gives the program a Ctrl+C.
    kill -INT "$recording"
    wait "$recording"
    grep -q "Arret demande (Ctrl+C)" "$deck/windows/interrupted.raw" ||
        why="$why Ctrl+C did not stop it;"
    [ -s "$deck/windows/interrupted.wav" ] || why="$why no interrupted.wav;"
    if [ -z "$why" ]; then
        pass "magnetrix.exe --record: Enter and Ctrl+C stop it and keep the recording"
    else
        fail "magnetrix.exe --record stopped:$why"
    fi
    (cd "$deck/windows" && timeout "$WINE_TIMEOUT" wine "$BIN/magnetrix.exe" --play tape.k7 \
        --device "Nulle part" </dev/null >missing.raw 2>&1)
    status=$?
    if [ "$status" -eq 1 ] && grep -q "peripherique audio introuvable : Nulle part" \
        "$deck/windows/missing.raw"; then
        pass "magnetrix.exe --play --device NAME: a missing device is said, exit 1"
    else
        fail "magnetrix.exe --play on a missing device: exit $status"
    fi
}

if [ -z "$XVFB_PID" ]; then
    fail "Xvfb started for bobinalix.exe's message boxes"
elif ! command -v xdotool >/dev/null; then
    fail "xdotool is installed, for bobinalix.exe's message boxes"
else
    check_bobinalix_box --help 0
    check_bobinalix_box --version 0
    check_bobinalix_box --bogus 2
    check_bobinalix_file
    if build_xdnd_drop; then
        check_bobinalix_window
    else
        fail "the XDND source is built"
    fi
    check_sauvetage_alone
fi

if ! build_reference; then
    fail "Linux magnetrix built in ${REF#"$ROOT"/}"
elif ! make_recordings; then
    fail "test recordings made"
else
    compare_magnetrix one-recording 'demo\no\n' demo.wav
    check_some_k7 1 one-recording
    cp "$SCRATCH/case/linux/demo.k7" "$SCRATCH/case/reference-demo.k7" 2>/dev/null
    check_console_pause
    check_console_file
    # A wildcard over several recordings, one with accents in its name and
    # one in 16-bit stereo; the folder named like a recording is skipped.
    compare_magnetrix wildcard '*\no\n\n\n\n\n\n' demo.wav tape-a.wav "bande été.wav" stereo16.wav
    check_some_k7 4 wildcard
    # Layouts read by their chunks: float stereo with chunks around the data,
    # 24-bit in three channels at 48 kHz, and a format that is refused.
    compare_magnetrix layouts '*\no\n\n\n\n\n' float-chunks.wav wide-24.wav adpcm.wav
    check_some_k7 2 layouts
    compare_magnetrix case-insensitive 'TAPE-?\no\n\n\n\n' tape-a.wav tape-b.wav
    compare_magnetrix no-match 'absent\no\n\n' demo.wav
    compare_magnetrix answer-no 'demo n\n' demo.wav
    compare_magnetrix input-ends '' demo.wav
    # A long answer is the pattern whole: its "o" answers nothing.
    compare_magnetrix long-answer "$(printf 'a%.0s' $(seq 79))o$(printf 'b%.0s' $(seq 20))\n" demo.wav
    # An old K7 file is replaced whole, and no temporary file is left.
    compare_magnetrix replaces-old-k7 'demo\no\n\n\n' demo.wav demo.k7
    check_replaced_old_k7
    check_shared_k7_warning
    # Recordings named as arguments, one with accents and a blank: no
    # question, no pause when the output is not a console.
    compare_magnetrix_args files 'tape-a.wav|bande été.wav' tape-a.wav "bande été.wav"
    check_some_k7 2 files
    compare_magnetrix_args missing-file 'absent.wav|demo.wav' demo.wav
    check_case_refused
    compare_magnetrix_args help '--help' demo.wav
    compare_magnetrix_args unknown-option '--bogus|demo.wav' demo.wav
    compare_rescue clean 0 demo.wav demo-stereo16.wav "démo sauvée.wav"
    compare_rescue damaged-and-long 3 abimee.wav long.wav
    compare_rescue merged 0 --merge cassette.k7 abimee.wav long.wav
    check_deck
    check_sauvetage_drop
    # A K7 image named as a recording would be replaced by its own image.
    compare_magnetrix_args own-image 'image.k7' image.k7
    check_hard_link_refused
    # A name whose first character is a point keeps its first part.
    compare_magnetrix first-point '*\no\n\n\n' .cache.wav
    check_some_k7 1 first-point
    # Paths pasted in quotes or with blanks around them.
    compare_magnetrix_args pasted '"demo.wav"| tape-a.wav ' demo.wav tape-a.wav
    check_some_k7 2 pasted
    # Reports that cannot be written, refused before anything is read.
    compare_magnetrix_args report-folder '--rescue|--report|dossier.wav|demo.wav' demo.wav
    compare_magnetrix_args report-option '--rescue|--report|--keep-damaged|demo.wav' demo.wav
    check_broken_pipe
    check_console_interrupt
fi

finish
