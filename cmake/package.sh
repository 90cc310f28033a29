#!/usr/bin/env bash
# Builds the release packages into dist/:
#   dist/bobinalix_<version>_<arch>.deb      the Linux programs, by CPack
#   dist/bobinalix-<version>-windows.zip     bobinalix.exe, magnetrix.exe, LISEZMOI.txt
# Called by `./run package`, which has installed the tools it needs.
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
JOBS=$(nproc 2>/dev/null || echo 2)
DIST=$ROOT/dist

# The version stands once, in the top-level CMakeLists.txt.
project_version() {
    sed -n 's/^project(bobinalix VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt"
}

build_linux() {
    cmake -S "$ROOT" -B "$ROOT/build" -G Ninja -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$ROOT/build" -j "$JOBS"
}

build_windows() {
    cmake -S "$ROOT" -B "$ROOT/build-windows" -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DCMAKE_TOOLCHAIN_FILE="$ROOT/cmake/mingw-w64.cmake" >/dev/null
    cmake --build "$ROOT/build-windows" -j "$JOBS" --target bobinalix magnetrix
}

# CPack works in its own folder under build/; only the .deb reaches dist/.
pack_deb() {
    local work=$ROOT/build/cpack
    rm -rf "$work"
    (cd "$ROOT/build" && cpack -G DEB -B "$work" >/dev/null)
    local deb
    deb=$(find "$work" -maxdepth 1 -name '*.deb' -print -quit)
    [ -n "$deb" ] || { echo "cpack made no .deb" >&2; exit 1; }
    cp "$deb" "$DIST/"
    echo "$DIST/$(basename "$deb")"
}

# The French notice travels with Windows line ends and a byte order mark, so
# that every Notepad shows its accents and lines right.
pack_zip() {
    local version=$1
    local stage=$ROOT/build-windows/zip
    local zip_name=bobinalix-$version-windows.zip
    rm -rf "$stage"
    mkdir -p "$stage"
    cp "$ROOT/build-windows/bin/bobinalix.exe" "$ROOT/build-windows/bin/magnetrix.exe" "$stage/"
    { printf '\xef\xbb\xbf'; sed 's/$/\r/' "$ROOT/packaging/LISEZMOI.txt"; } >"$stage/LISEZMOI.txt"
    rm -f "$DIST/$zip_name"
    (cd "$stage" && zip -q -X "$DIST/$zip_name" bobinalix.exe magnetrix.exe LISEZMOI.txt)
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
