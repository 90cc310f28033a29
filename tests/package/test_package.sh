#!/usr/bin/env bash
# Package test: builds the Debian package from a configured build folder,
# installs it with dpkg into a scratch root, and checks what a user gets:
#   - lintian, Debian's checker, finds no error and no warning, and each of
#     the package's overrides says why;
#   - the files (programs, desktop entry, icon, man pages, README, copyright,
#     changelog), and no build tool;
#   - the copyright file is machine-readable and holds LICENSE's terms; the
#     man pages and the changelog are compressed with gzip -9n; the
#     changelog's last entry is this version;
#   - Depends names the package of every library the programs load directly;
#   - the desktop entries are valid, point at the installed program and icon, and
#     offer bobinalix for recordings and K7 images, and the rescue
#     ("Sauvetage de cassette Hector") for recordings, which it rescues and
#     whose report page it opens;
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
# What the package installs for each program and window: its man pages (in
# English, and in French under fr/) and its desktop entries.
MAN_PAGES=(bobinalix.1 magnetrix.1)
MAN_DIRS=(usr/share/man/man1 usr/share/man/fr/man1)
DESKTOP_ENTRIES=(bobinalix.desktop magnetrix-sauvetage.desktop)
DOC=usr/share/doc/bobinalix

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
    local root=$1 path page dir entry
    local paths=(usr/bin/bobinalix usr/bin/magnetrix usr/share/mime/packages/bobinalix.xml
        usr/share/icons/hicolor/scalable/apps/bobinalix.svg
        "$DOC/README.md" "$DOC/copyright" "$DOC/changelog.Debian.gz")
    for page in "${MAN_PAGES[@]}"; do
        for dir in "${MAN_DIRS[@]}"; do
            paths+=("$dir/$page.gz")
            [ ! -e "$root/$dir/$page" ] || fail "/$dir/$page is installed uncompressed"
        done
    done
    for entry in "${DESKTOP_ENTRIES[@]}"; do
        paths+=("usr/share/applications/$entry")
    done
    for path in "${paths[@]}"; do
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

# Each desktop entry is valid, starts an installed program and has an
# icon that draws.
check_desktop_entry() {
    local root=$1 name=$2 entry icon exec_name
    entry=$root/usr/share/applications/$name
    desktop-file-validate "$entry" || fail "desktop-file-validate rejects $name"
    exec_name=$(sed -n 's/^Exec=\([^ ]*\).*/\1/p' "$entry")
    [ -x "$root/usr/bin/$exec_name" ] || fail "$name starts '$exec_name', which is not installed"
    icon=$root/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$entry").svg
    [ -f "$icon" ] || fail "$name: icon $icon is not installed"
    # librsvg is what desktops draw SVG icons with.
    rsvg-convert -w 48 -h 48 "$icon" -o "$SCRATCH/icon.png" 2>/dev/null ||
        fail "$name: the icon cannot be drawn"
}

# bobinalix's entry opens recordings and K7 images.
# A desktop entry that opens files: its file name, the Exec line it must
# have, and the types it must be offered for.
check_file_handlers() {
    local root=$1 name=$2 exec_line=$3 entry=$1/usr/share/applications/$2
    shift 3
    # The file manager hands the chosen files over as arguments.
    grep -qx "Exec=$exec_line" "$entry" || fail "$name does not pass the files: $(grep '^Exec=' "$entry")"
    # What the desktop's cache of handlers makes of the entry.
    update-desktop-database "$root/usr/share/applications" ||
        fail "update-desktop-database rejects the applications folder"
    local type
    for type in "$@"; do
        grep -q "^$type=.*${name//./\\.};" "$root/usr/share/applications/mimeinfo.cache" ||
            fail "$name is not offered for $type"
    done
}

# The rescue's entry, started as a file manager starts it on two recordings
# (one damaged, one named as an option could be): K7 images and the page
# beside them, and the page handed to the desktop's browser (an xdg-open
# that notes what it is given).
check_rescue_entry_run() {
    local root=$1 work=$SCRATCH/sauvetage entry exec_line
    entry=$root/usr/share/applications/magnetrix-sauvetage.desktop
    mkdir -p "$work/bandes" "$work/fake"
    cp "$ROOT/samples/demo.wav" "$work/bandes/face-A.wav"
    cp "$ROOT/samples/demo.wav" "$work/bandes/-face B.wav"
    printf '#!/bin/sh
printf "%%s\\n" "$@" >"%s/opened.txt"\n' "$work" >"$work/fake/xdg-open"
    chmod +x "$work/fake/xdg-open"
    exec_line=$(sed -n 's/^Exec=//p' "$entry")
    local -a command
    read -r -a command <<<"${exec_line% %F}"
    local status=0
    (cd "$work" && PATH="$work/fake:$root/usr/bin:$PATH" timeout 120 "${command[@]}" \
        "$work/bandes/face-A.wav" "$work/bandes/-face B.wav" >"$SCRATCH/sauvetage.txt" 2>&1) ||
        status=$?
    local tries
    for tries in $(seq 100); do
        [ -s "$work/opened.txt" ] && break
        sleep 0.1
    done
    if [ "$status" -ne 0 ]; then
        fail "the rescue's desktop entry: exit $status; its transcript:"
        cat "$SCRATCH/sauvetage.txt" >&2
    elif ! cmp -s "$work/bandes/face-A.k7" "$ROOT/samples/demo.k7" ||
        ! cmp -s "$work/bandes/-face B.k7" "$ROOT/samples/demo.k7"; then
        fail "the rescue's desktop entry did not write both K7 images beside the recordings"
    elif ! grep -q '/bandes/-face B.wav</h2>' "$work/bandes/face-A.html" 2>/dev/null; then
        fail "the rescue's desktop entry wrote no page beside the first recording with both"
    elif [ "$(cat "$work/opened.txt" 2>/dev/null)" != "$work/bandes/face-A.html" ]; then
        fail "the rescue's desktop entry handed the browser '$(cat "$work/opened.txt" 2>/dev/null)'"
    fi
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
    local root=$1 page dir warnings
    if ! command -v groff >/dev/null; then
        fail "groff is not installed, so the man pages cannot be checked (./run test installs groff-base)"
        return
    fi
    for page in "${MAN_PAGES[@]}"; do
        for dir in "${MAN_DIRS[@]}"; do
            [ -f "$root/$dir/$page.gz" ] || continue
            warnings=$(gzip -dc "$root/$dir/$page.gz" | LC_ALL=C.UTF-8 groff -man -Tutf8 -ww -z -k 2>&1)
            [ -z "$warnings" ] || fail "$dir/$page: $warnings"
        done
    done
}

# Debian's checker: no error and no warning. An override in the package is
# allowed only with a comment above it that says why.
check_lintian() {
    local deb=$1 root=$2 overrides=$2/usr/share/lintian/overrides/bobinalix
    if ! command -v lintian >/dev/null; then
        fail "lintian is not installed (./run test installs it)"
        return
    fi
    if ! lintian --fail-on error,warning --no-tag-display-limit "$deb" >"$SCRATCH/lintian.txt" 2>&1; then
        fail "lintian finds errors or warnings in the package:"
        grep -v 'running with root privileges' "$SCRATCH/lintian.txt" >&2
    fi
    if [ -f "$overrides" ]; then
        awk '/^#/ { why = 1; next } /^[[:space:]]*$/ { why = 0; next }
             !why { print "override without a reason: " $0; bad = 1 }
             END { exit bad }' "$overrides" >&2 || fail "an override of the package says not why"
    fi
}

# A gzip file as Debian wants it: compressed at the best level (-9), with no
# file name and no time stamp in its header (-n), so that the same sources
# give the same bytes.
gzip_made_by_9n() { # file
    local header
    header=($(od -An -tu1 -N10 "$1"))
    # ID1 ID2 CM FLG MTIME(4) XFL OS: no FNAME flag (8), MTIME 0, XFL 2.
    [ "${#header[@]}" -eq 10 ] && [ "${header[0]}" -eq 31 ] && [ "${header[1]}" -eq 139 ] &&
        [ $((header[3] & 8)) -eq 0 ] &&
        [ "${header[4]}${header[5]}${header[6]}${header[7]}" = 0000 ] && [ "${header[8]}" -eq 2 ]
}

check_compressed_docs() {
    local deb=$1 root=$2 file
    while read -r file; do
        gzip -t "$file" && gzip_made_by_9n "$file" || fail "/${file#"$root"/} is not made by gzip -9n"
    done < <(find "$root/usr/share/man" "$root/$DOC" -name '*.gz')
    # The changelog's last entry is the package's version, signed by its maintainer.
    local changelog=$SCRATCH/changelog
    gzip -dc "$root/$DOC/changelog.Debian.gz" >"$changelog"
    local version maintainer
    version=$(dpkg-parsechangelog -l "$changelog" -S Version)
    maintainer=$(dpkg-parsechangelog -l "$changelog" -S Maintainer)
    [ "$version" = "$(dpkg-deb -f "$deb" Version)" ] ||
        fail "the changelog's last entry is $version, the package $(dpkg-deb -f "$deb" Version)"
    [ "$maintainer" = "$(dpkg-deb -f "$deb" Maintainer)" ] ||
        fail "the changelog is signed by $maintainer, the package's maintainer is $(dpkg-deb -f "$deb" Maintainer)"
}

# The copyright file in Debian's machine-readable form, with the licence of
# LICENSE: its copyright line, and its terms word for word.
check_copyright() {
    local root=$1 copyright=$1/$DOC/copyright
    head -n 1 "$copyright" | grep -qx 'Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/' ||
        fail "the copyright file is not machine-readable: $(head -n 1 "$copyright")"
    grep -qx 'Files: \*' "$copyright" && grep -qx 'License: Expat' "$copyright" ||
        fail "the copyright file gives no licence for every file"
    grep -qx "Copyright: $(sed -n 's/^Copyright (c) //p' "$ROOT/LICENSE")" "$copyright" ||
        fail "the copyright file's copyright line is not LICENSE's"
    # The licence paragraph (the last one), back as plain text: continuation
    # lines without their space, " ." as an empty line.
    awk '/^License: Expat$/ { text = ""; next } { text = text $0 "\n" } END { printf "%s", text }' \
        "$copyright" | sed 's/^ //; s/^\.$//' >"$SCRATCH/terms"
    sed -n '/^Permission is hereby granted/,$p' "$ROOT/LICENSE" | cmp -s - "$SCRATCH/terms" ||
        fail "the copyright file's terms differ from LICENSE's"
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
    check_lintian "$deb" "$root"
    check_files "$root"
    check_copyright "$root"
    check_compressed_docs "$deb" "$root"
    check_dependencies "$deb" "$root"
    local entry
    for entry in "${DESKTOP_ENTRIES[@]}"; do
        check_desktop_entry "$root" "$entry"
    done
    check_file_handlers "$root" bobinalix.desktop 'bobinalix %f' audio/x-wav audio/wav \
        application/x-hector-k7
    check_file_handlers "$root" magnetrix-sauvetage.desktop 'magnetrix --rescue --open -- %F' \
        audio/x-wav audio/wav
    check_rescue_entry_run "$root"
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
