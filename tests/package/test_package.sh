#!/usr/bin/env bash
# Package test: builds the Debian package from a configured build folder,
# installs it with dpkg into a scratch root, and checks what a user gets:
#   - the files (programs, desktop entry, icon, man pages, README), and no build tool;
#   - Depends names the package of every library the programs load directly;
#   - the desktop entry is valid, points at the installed program and icon, and
#     offers bobinalix for recordings and K7 images;
#   - the K7 file type is valid, and once the scratch root's MIME database is
#     built, a .k7 file is an application/x-hector-k7;
#   - the man pages render without warnings;
#   - magnetrix --rescue from the package gives the sample's K7 image back;
#   - magnetrix, found on the PATH, converts the sample recording into the sample K7 image.
# Usage: tests/package/test_package.sh [BUILD_DIR]   (default: build)
set -euo pipefail
cd "$(dirname "$0")/../.."
ROOT=$(pwd)
BUILD=$(cd "${1:-build}" && pwd)

SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/bobinalix-package.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT
FAILURES=0

fail() {
    echo "FAIL: $*" >&2
    FAILURES=$((FAILURES + 1))
}

build_deb() {
    (cd "$BUILD" && cpack -G DEB -B "$SCRATCH/cpack" >"$SCRATCH/cpack.log" 2>&1) || {
        cat "$SCRATCH/cpack.log" >&2
        return 1
    }
    find "$SCRATCH/cpack" -maxdepth 1 -name 'bobinalix_*.deb' -print -quit
}

# A private dpkg database, so the package goes through the real `dpkg -i` path
# without touching the machine. Its libraries come from the host, which is why
# dependencies are checked separately below.
install_into_scratch_root() {
    local deb=$1 root=$2
    mkdir -p "$root/var/lib/dpkg/info" "$root/var/lib/dpkg/updates" "$root/var/lib/dpkg/triggers"
    : >"$root/var/lib/dpkg/status"
    dpkg --root="$root" --force-depends --force-not-root --log=/dev/null -i "$deb" >"$SCRATCH/dpkg.log" 2>&1 || {
        cat "$SCRATCH/dpkg.log" >&2
        fail "dpkg -i failed"
        return
    }
    dpkg-query --admindir="$root/var/lib/dpkg" -W -f='${Status}' bobinalix | grep -q 'install ok installed' ||
        fail "dpkg does not list bobinalix as installed"
}

check_files() {
    local root=$1 path
    for path in usr/bin/bobinalix usr/bin/magnetrix \
        usr/share/applications/bobinalix.desktop usr/share/mime/packages/bobinalix.xml \
        usr/share/icons/hicolor/scalable/apps/bobinalix.svg \
        usr/share/man/man1/bobinalix.1 usr/share/man/man1/magnetrix.1 \
        usr/share/man/fr/man1/bobinalix.1 usr/share/man/fr/man1/magnetrix.1 \
        usr/share/doc/bobinalix/README.md; do
        [ -f "$root/$path" ] || fail "/$path is not installed"
    done
    [ -x "$root/usr/bin/bobinalix" ] && [ -x "$root/usr/bin/magnetrix" ] || fail "a program is not executable"
    [ ! -e "$root/usr/bin/dialog_driver" ] || fail "dialog_driver is installed"
    local picture
    while read -r picture; do
        [ -f "$root/usr/share/doc/bobinalix/$picture" ] || fail "README picture $picture is not installed"
    done < <(grep -o '](docs/[^)]*)' "$root/usr/share/doc/bobinalix/README.md" | sed 's/^](//; s/)$//')
}

owner_package() {
    local path=$1 owner
    owner=$(dpkg -S "$path" 2>/dev/null || dpkg -S "$(readlink -f "$path")" 2>/dev/null || true)
    owner=${owner%%:*}
    echo "${owner%%,*}"
}

# Every library a program loads directly (DT_NEEDED) must come from a package
# that Depends names; otherwise the program fails to start on a machine that
# lacks it.
check_dependencies() {
    local deb=$1 root=$2 depends names program needed path package
    depends=$(dpkg-deb -f "$deb" Depends)
    names=" $(echo "$depends" | tr ',|' '\n\n' | sed 's/(.*)//; s/:.*//; s/ //g' | tr '\n' ' ') "
    echo "$depends" | grep -q 'libfltk1\.3' || fail "Depends lacks FLTK's runtime library: $depends"
    echo "$depends" | grep -q 'libasound2' || fail "Depends lacks ALSA's runtime library: $depends"
    for program in bobinalix magnetrix; do
        if ldd "$root/usr/bin/$program" | grep -q 'not found'; then
            fail "$program needs a library that is not found"
        fi
        for needed in $(objdump -p "$root/usr/bin/$program" | awk '$1 == "NEEDED" { print $2 }'); do
            path=$(ldd "$root/usr/bin/$program" | awk -v lib="$needed" '$1 == lib { print $3 }')
            package=$(owner_package "$path")
            if [ -z "$package" ]; then
                fail "$program: no package owns $needed ($path)"
            elif [[ $names != *" $package "* ]]; then
                fail "$program loads $needed from $package, which Depends does not name: $depends"
            fi
        done
    done
}

check_desktop_entry() {
    local root=$1 entry icon exec_name
    entry=$root/usr/share/applications/bobinalix.desktop
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects bobinalix.desktop"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/usr/bin/$exec_name" ] || fail "desktop entry starts '$exec_name', which is not installed"
    icon=$root/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$entry").svg
    [ -f "$icon" ] || fail "desktop entry icon $icon is not installed"
    # librsvg is what desktops draw SVG icons with.
    rsvg-convert -w 48 -h 48 "$icon" -o "$SCRATCH/icon.png" 2>/dev/null ||
        fail "the icon cannot be drawn"
    # The file manager hands the chosen file over as the one argument.
    grep -qx 'Exec=bobinalix %f' "$entry" || fail "desktop entry does not pass the file: $(grep '^Exec=' "$entry")"
    # What the desktop's cache of handlers makes of the entry.
    update-desktop-database "$root/usr/share/applications" ||
        fail "update-desktop-database rejects the applications folder"
    local type
    for type in audio/x-wav audio/wav application/x-hector-k7; do
        grep -q "^$type=.*bobinalix\.desktop;" "$root/usr/share/applications/mimeinfo.cache" ||
            fail "bobinalix is not offered for $type"
    done
}

# The K7 type as the desktops read it: the scratch root's own MIME database,
# built by update-mime-database, and GLib's answer for a .k7 file from it
# alone.
check_mime_type() {
    local root=$1 mime=$1/usr/share/mime k7=$SCRATCH/jeu.k7 type
    xmllint --noout "$mime/packages/bobinalix.xml" || fail "bobinalix.xml is not well-formed XML"
    update-mime-database "$mime" 2>"$SCRATCH/mime.log" || {
        cat "$SCRATCH/mime.log" >&2
        fail "update-mime-database fails on the scratch root"
        return
    }
    grep -qx '50:application/x-hector-k7:\*\.k7' "$mime/globs2" ||
        fail "the MIME database gives *.k7 no type: $(grep -i k7 "$mime/globs2")"
    grep -q '<comment>Image de cassette Hector</comment>' "$mime/application/x-hector-k7.xml" ||
        fail "the K7 type has not its comment"
    printf '\005\001\002\003\004\376' >"$k7"
    mkdir -p "$SCRATCH/xdg-empty"
    type=$(XDG_DATA_DIRS="$root/usr/share" XDG_DATA_HOME="$SCRATCH/xdg-empty" \
        gio info -a standard::content-type "$k7" 2>/dev/null | sed -n 's/^ *standard::content-type: //p')
    [ "$type" = application/x-hector-k7 ] || fail "a .k7 file is of type '$type', not application/x-hector-k7"
}

check_man_pages() {
    local root=$1 page warnings
    if ! command -v groff >/dev/null; then
        fail "groff is not installed, so the man pages cannot be checked (./run test installs groff-base)"
        return
    fi
    for page in "$root"/usr/share/man/man1/*.1 "$root"/usr/share/man/fr/man1/*.1; do
        warnings=$(LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -k "$page" 2>&1)
        [ -z "$warnings" ] || fail "$(basename "$page"): $warnings"
    done
}

check_magnetrix_from_path() {
    local root=$1 work=$SCRATCH/tape
    if [ ! -f "$ROOT/samples/demo.wav" ] || [ ! -f "$ROOT/samples/demo.k7" ]; then
        fail "samples/demo.wav or samples/demo.k7 is missing"
        return
    fi
    mkdir -p "$work"
    cp "$ROOT/samples/demo.wav" "$work/"
    local found
    found=$(PATH="$root/usr/bin:$PATH" command -v magnetrix)
    [ "$found" = "$root/usr/bin/magnetrix" ] || fail "magnetrix on the PATH is $found"
    if ! (cd "$work" && printf 'demo\no\n' | PATH="$root/usr/bin:$PATH" timeout 120 magnetrix >"$SCRATCH/transcript.txt" 2>&1); then
        fail "magnetrix failed; its transcript:"
        cat "$SCRATCH/transcript.txt" >&2
        return
    fi
    grep -q 'Fin de la conversion' "$SCRATCH/transcript.txt" || fail "magnetrix did not reach its closing lines"
    if [ ! -f "$work/demo.k7" ]; then
        fail "magnetrix wrote no demo.k7"
    elif ! cmp -s "$work/demo.k7" "$ROOT/samples/demo.k7"; then
        fail "demo.k7 written by the installed magnetrix differs from samples/demo.k7"
    fi
}

# The rescue mode of the installed program: every block of the sample OK,
# exit status 0, the same K7 image.
check_rescue_from_path() {
    local root=$1 work=$SCRATCH/rescue
    mkdir -p "$work"
    cp "$ROOT/samples/demo.wav" "$work/"
    local status=0
    (cd "$work" && PATH="$root/usr/bin:$PATH" timeout 120 magnetrix --rescue demo.wav \
        >"$SCRATCH/rescue.txt" 2>&1) || status=$?
    if [ "$status" -ne 0 ] || ! grep -q 'Blocs OK : 9, blocs endommages : 0' "$SCRATCH/rescue.txt"; then
        fail "magnetrix --rescue on samples/demo.wav: exit $status; its transcript:"
        cat "$SCRATCH/rescue.txt" >&2
    elif ! cmp -s "$work/demo.k7" "$ROOT/samples/demo.k7"; then
        fail "demo.k7 written by the installed magnetrix --rescue differs from samples/demo.k7"
    fi
}

main() {
    echo "== Debian package: build, install into a scratch root, use"
    local deb root=$SCRATCH/root
    deb=$(build_deb)
    [ -n "$deb" ] || { echo "FAIL: cpack made no bobinalix .deb" >&2; exit 1; }
    echo "   $(basename "$deb"): Depends: $(dpkg-deb -f "$deb" Depends)"
    install_into_scratch_root "$deb" "$root"
    check_files "$root"
    check_dependencies "$deb" "$root"
    check_desktop_entry "$root"
    check_mime_type "$root"
    check_man_pages "$root"
    check_magnetrix_from_path "$root"
    check_rescue_from_path "$root"
    if [ "$FAILURES" -ne 0 ]; then
        echo "Package test: $FAILURES failure(s)." >&2
        exit 1
    fi
    echo "   package installs and works"
}

main
