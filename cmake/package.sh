#!/usr/bin/env bash
# Builds the release packages into dist/:
#   dist/bobinalix_<version>-<revision>_<arch>.deb   the Linux programs, by CPack
#   dist/bobinalix-<version>-windows.zip             bobinalix.exe, magnetrix.exe,
#                                                    sauvetage.exe (recordings dropped
#                                                    on it are rescued), LISEZMOI.txt,
#                                                    LICENSE.txt
# Called by `./run package`, which has installed the tools it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
# The folders can be moved, so that the script can be tried beside a running build.
LINUX_BUILD=${PACKAGE_LINUX_BUILD:-$ROOT/build}
WINDOWS_BUILD=${PACKAGE_WINDOWS_BUILD:-$ROOT/build-windows}
DIST=${PACKAGE_DIST:-$ROOT/dist}

# The version stands once, in the top-level CMakeLists.txt.
project_version() {
    sed -n 's/^project(bobinalix VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"
}

build_linux() {
    cmake -S "$ROOT" -B "$LINUX_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$LINUX_BUILD" -j "$JOBS"
}

build_windows() {
    cmake -S "$ROOT" -B "$WINDOWS_BUILD" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" >/dev/null
    cmake --build "$WINDOWS_BUILD" -j "$JOBS" --target bobinalix magnetrix sauvetage
}

# CPack works in its own folder under build/; only the .deb reaches dist/.
pack_deb() {
    local work=$LINUX_BUILD/cpack
    rm -rf "$work"
    (cd "$LINUX_BUILD" && cpack -G DEB -B "$work" >"$work.log" 2>&1) || {
        cat "$work.log" >&2
        exit 1
    }
    local deb
    deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
    [ -n "$deb" ] || { echo "cpack made no .deb" >&2; exit 1; }
    cp "$deb" "$DIST/"
    echo "$DIST/$(basename "$deb")"
}

# A text file as Notepad reads it best: Windows line ends, and a byte order
# mark so that every Notepad shows its accents right.
windows_text() { # source, destination
    { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$1"; } >"$2"
}

pack_zip() {
    local version=$1
    local stage=$WINDOWS_BUILD/zip
    local zip_name=bobinalix-$version-windows.zip
    local programs=(bobinalix.exe magnetrix.exe sauvetage.exe)
    rm -rf "$stage"
    mkdir -p "$stage"
    local program
    for program in "${programs[@]}"; do
        cp "$WINDOWS_BUILD/bin/$program" "$stage/"
        # Like the .deb, the zip carries the programs without their symbols.
        x86_64-w64-mingw32-strip "$stage/$program"
    done
    # The French notice, and the licence, which goes with every copy.
    windows_text "$ROOT/packaging/LISEZMOI.txt" "$stage/LISEZMOI.txt"
    windows_text "$ROOT/LICENSE" "$stage/LICENSE.txt"
    rm -f "$DIST/$zip_name"
    (cd "$stage" && zip -q -X "$DIST/$zip_name" "${programs[@]}" LISEZMOI.txt LICENSE.txt)
    echo "$DIST/$zip_name"
}

main() {
    local version
    version=$(project_version)
    [ -n "$version" ] || { echo "no version in CMakeLists.txt" >&2; exit 1; }
    mkdir -p "$DIST"
    echo "== Linux build"
    build_linux
    echo "== Windows build"
    build_windows
    echo "== Packages"
    pack_deb
    pack_zip "$version"
}

main "$@"
