#!/usr/bin/env bash
# The real bobinalix window under a private Xvfb, driven by xdotool: its
# class and icon as the desktop reads them, then type a path, press Enter,
# answer the overwrite question with Tab and Enter (its default is "Non")
# and the start question with Enter ("Oui"), check the K7 file that
# results, keep screenshots, quit with Escape (exit code 0). Then a FIFO
# typed as the recording must leave the window answering. Then a file named
# on the command line, converted by Enter alone, and files dropped on the
# window by a real XDND source, each converted by Enter; a drop while a
# question waits is refused.
#   window_test.sh BOBINALIX DIALOG_DRIVER XDND_DROP ARTIFACT_DIR
set -euo pipefail
bobinalix=$1
driver=$2
xdnd_drop=$3
artifacts=$4
mkdir -p "$artifacts"

here=$(cd "$(dirname "$0")" && pwd)
svg=$here/../../packaging/bobinalix.svg
check_icon=$here/../support/check_window_icon.sh

# A missing tool fails the test: ./run test installs them all.
for tool in Xvfb xdotool xwd convert xprop rsvg-convert; do
    if ! command -v "$tool" >/dev/null; then
        echo "FAIL: $tool is not installed (./run test installs it)" >&2
        exit 1
    fi
done

# In a sanitizer build, ignore what the font libraries keep until exit.
export LSAN_OPTIONS="suppressions=$here/lsan_suppressions.txt${LSAN_OPTIONS:+:$LSAN_OPTIONS}"

work=$(mktemp -d)
xvfb_pid=
app_pid=
cleanup() {
    [ -n "$app_pid" ] && kill "$app_pid" 2>/dev/null || true
    [ -n "$xvfb_pid" ] && kill "$xvfb_pid" 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

fail() {
    echo "FAIL: $*" >&2
    exit 1
}

# Waits up to ~20 s for a command to succeed.
wait_for() {
    local i
    for i in $(seq 200); do
        if "$@" >/dev/null 2>&1; then
            return 0
        fi
        sleep 0.1
    done
    return 1
}

shot() { # window id, file name
    xwd -id "$1" -silent | convert xwd:- "png:$artifacts/$2"
}

# Xvfb picks a free display itself and writes its number to fd 3.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$work/display" 2>"$work/xvfb.log" &
xvfb_pid=$!
wait_for test -s "$work/display" || fail "Xvfb did not start"
export DISPLAY=":$(head -n 1 "$work/display")"
wait_for xdotool getdisplaygeometry || fail "no display"

# Fixture: a small K7 image, made into a recording by the k7>wav direction.
printf '\005\001\002\003\004\376\003ABC\000' >"$work/jeu.k7"
head -c 256 /dev/urandom >>"$work/jeu.k7"
(cd "$work" && printf 'radio 731\nset 600 %s/jeu.k7\nclick 1\n' "$work" | "$driver" >/dev/null)
[ -s "$work/jeu.wav" ] || fail "no fixture recording"
mv "$work/jeu.k7" "$work/original.k7"
echo "ancien" >"$work/jeu.k7" # so the overwrite question comes first

# Starts bobinalix in `folder` with `arguments`; sets app_pid and wid.
open_window() { # what fails without a window, folder, arguments...
    local why=$1 folder=$2
    shift 2
    (cd "$folder" && exec "$bobinalix" "$@") &
    app_pid=$!
    wid=$(timeout 20 xdotool search --sync --name "BOBINALIX" | head -n 1) || fail "$why"
}

# Types `path` into the path field and presses Enter. The focus starts on
# "Parcourir..."; Tab leads to the path field.
type_path() { # path
    xdotool windowfocus --sync "$wid"
    xdotool key Tab
    xdotool type --delay 2 "$1"
    xdotool key Return
}

open_window "no window" "$work"
# The class matches the desktop entry's StartupWMClass, so the desktop groups
# the window under its launcher; the icon is the project's SVG at each usual
# size, for the dock, the taskbar and the window switcher.
xprop -id "$wid" WM_CLASS | grep -q '= "bobinalix", ' || fail "the window's class: $(xprop -id "$wid" WM_CLASS)"
"$check_icon" "$wid" "$svg" 16 24 32 48 64 128 256 || fail "the window's icon is not the project's SVG"
type_path "$work/jeu.wav"

answer_question() { # screenshot name or empty, keys (Return unless told)
    local box
    box=$(timeout 20 xdotool search --sync --name "^Avertissement$" | head -n 1) ||
        fail "no question box"
    xdotool windowfocus --sync "$box"
    sleep 0.3
    [ -n "$1" ] && shot "$box" "$1"
    # shellcheck disable=SC2086 # the keys are words on purpose
    xdotool key ${2:-Return}
    wait_for sh -c "! xdotool search --name '^Avertissement$' | grep -qx '$box'" ||
        fail "question box stayed"
}
answer_question bobinalix-linux-question.png "Tab Return" # overwrite: Yes is one Tab away
answer_question ""                                        # start

wait_for cmp -s "$work/jeu.k7" "$work/original.k7" || fail "the K7 file is not the original"
sleep 0.5
xdotool windowfocus --sync "$wid"
shot "$wid" bobinalix-linux.png

# Escape quits; a window that is still there after 10 s has hung.
quit_by_escape() { # what the window was doing
    xdotool key Escape
    for i in $(seq 100); do
        kill -0 "$app_pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$app_pid" 2>/dev/null && fail "the window did not quit by Escape after $1"
    status=0
    wait "$app_pid" || status=$?
    app_pid=
    [ "$status" -eq 0 ] || fail "bobinalix exited with $status after $1"
}
quit_by_escape "a conversion"

# A FIFO typed as the recording: the run refuses it at once, and the window
# still answers (Escape quits), instead of waiting for a writer for ever.
mkfifo "$work/tube.wav"
open_window "no window" "$work"
type_path "$work/tube.wav"
sleep 1
xdotool windowfocus --sync "$wid"
quit_by_escape "a FIFO as the recording"

# ------------------------------------------------------------ bobinalix FILE

# The recording the K7 image gives, made by dialog_driver, to compare with.
mkdir "$work/reference"
cp "$work/original.k7" "$work/reference/cassette un.k7"
(cd "$work/reference" &&
    printf 'radio 731\nset 600 %s\nclick 1\n' "$work/reference/cassette un.k7" | "$driver" >/dev/null)
reference_wav="$work/reference/cassette un.wav"
[ -s "$reference_wav" ] || fail "no reference recording"

# A K7 image named relative to the folder the program starts in: the window
# opens with it, k7>wav chosen and the focus in the path field, and converts
# nothing until Enter.
tapes="$work/bandes été"
mkdir "$tapes"
cp "$work/original.k7" "$tapes/cassette un.k7"
open_window "no window for a file" "$tapes" "cassette un.k7"
sleep 0.5
[ ! -e "$tapes/cassette un.wav" ] || fail "the file was converted before Enter"
xdotool windowfocus --sync "$wid"
shot "$wid" bobinalix-linux-file.png
xdotool key Return
wait_for cmp -s "$tapes/cassette un.wav" "$reference_wav" ||
    fail "Enter did not convert the file named on the command line"
# Enter twice over a capture: the focus is back in the path field after the
# run (not on "Quitter bobinalix"), so Enter starts a run again, which asks
# before it overwrites the recording; Enter again answers "Non", the
# question's default, and the capture is kept.
# The capture: the recording with a few samples of its own, unlike any that
# k7>wav writes.
printf 'capture' | dd of="$tapes/cassette un.wav" bs=1 seek=100 conv=notrunc status=none
cp "$tapes/cassette un.wav" "$work/capture.wav"
sleep 0.5
xdotool windowfocus --sync "$wid"
xdotool key Return
answer_question ""
kill -0 "$app_pid" 2>/dev/null || fail "a second Enter quit the window"
sleep 0.5
cmp -s "$tapes/cassette un.wav" "$work/capture.wav" || fail "two Enters overwrote the capture"

# ------------------------------------------------------------ drops

# A path as a file URI: every byte but the unreserved ones percent-escaped.
file_uri() { # host, path
    printf 'file://%s%s' "$1" "$(printf '%s' "$2" | perl -pe 's/([^A-Za-z0-9\/._~-])/sprintf("%%%02X", ord($1))/ge')"
}

# Drops `text` at a point given in dialog units of the template, which the
# window scales by one factor for x and one for y.
drop_at() { # x units, y units, text
    local WIDTH HEIGHT
    eval "$(xdotool getwindowgeometry --shell "$wid" | grep -E '^(WIDTH|HEIGHT)=')"
    local x=$(($1 * WIDTH / 345)) y=$(($2 * HEIGHT / 320))
    "$xdnd_drop" "$wid" "$x" "$y" "$3" || fail "the window did not take the drop at $1,$2"
}

# Onto the path field: a recording, with the host part that some file
# managers write, and a second file after it, which is ignored. wav>k7 is
# chosen; only the start question comes, as its K7 file is new.
cp "$reference_wav" "$tapes/copie é.wav"
drop_at 170 30 "$(file_uri localhost "$tapes/copie é.wav")"$'\r\n'"$(file_uri "" "$work/original.k7")"$'\r\n'
xdotool windowfocus --sync "$wid"
xdotool key Return
# While the question waits, a drop is refused to its source, at its position
# and at its drop, and the run goes on with the file it had. The question
# box carries the program's icon too.
box=$(timeout 20 xdotool search --sync --name "^Avertissement$" | head -n 1) || fail "no question box"
status=0
"$xdnd_drop" "$wid" 200 50 "$(file_uri "" "$work/original.k7")" 2>/dev/null || status=$?
[ "$status" -eq 3 ] || fail "a drop during a question was not refused (xdnd_drop exit $status)"
"$check_icon" "$box" "$svg" 16 32 || fail "the question box's icon is not the project's SVG"
answer_question ""
wait_for cmp -s "$tapes/copie é.k7" "$work/original.k7" ||
    fail "the recording dropped on the path field was not converted"

# Onto the log pane: the K7 image just made; k7>wav is chosen again.
rm "$tapes/copie é.wav"
drop_at 170 200 "$(file_uri "" "$tapes/copie é.k7")"
xdotool windowfocus --sync "$wid"
xdotool key Return
wait_for cmp -s "$tapes/copie é.wav" "$reference_wav" ||
    fail "the K7 image dropped on the log was not converted"
quit_by_escape "drops"
echo "window test passed; screenshots in $artifacts"
