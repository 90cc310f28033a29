#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz and runs each of them for
# SECONDS seconds, all at once. Fails when any target finds a crash, a leak,
# a sanitizer report, a timeout or runs out of memory; the input that did it
# is kept in build-fuzz/artifacts/.
#
#   fuzz/run_fuzz.sh [SECONDS]     (600 by default)
set -euo pipefail

TARGETS=(fuzz_recording fuzz_k7 fuzz_magnetrix fuzz_magnetrix_dialogue fuzz_dialog fuzz_rescue
         fuzz_names)

# Longest input per target: enough for a few tape blocks of signal (or a few
# dozen commands), short enough to keep thousands of executions per second.
declare -A MAX_LEN=([fuzz_recording]=16384 [fuzz_k7]=1536 [fuzz_magnetrix]=16384
                    [fuzz_magnetrix_dialogue]=1024 [fuzz_dialog]=512
                    [fuzz_rescue]=16384 [fuzz_names]=512)

build_targets() {
    # Warnings are held to errors by the gcc builds; clang only reports them here.
    cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
        -DCMAKE_CXX_COMPILER="$CXX_FOR_FUZZ" -DFUZZ=ON -DWERROR=OFF \
        -DBUILD_TESTING=OFF -DBUILD_GUI=ON -DBUILD_BENCH=OFF >/dev/null
    cmake --build "$BUILD" --target "${TARGETS[@]}" make_fuzz_seeds
}

main() {
    local seconds=${1:-600}
    ROOT=$(cd "$(dirname "$0")/.." && pwd)
    BUILD=$ROOT/build-fuzz
    CXX_FOR_FUZZ=${FUZZ_CXX:-clang++}
    if ! command -v "$CXX_FOR_FUZZ" >/dev/null; then
        echo "fuzz: $CXX_FOR_FUZZ not found (install clang and libclang-rt-14-dev)" >&2
        exit 1
    fi

    echo "== Fuzz targets, ${seconds} s each"
    build_targets

    # Seeds are made afresh by the project's own tool; what the fuzzer adds to
    # a corpus stays in the build folder, never in the source tree.
    local seeds=$BUILD/seeds
    rm -rf "$seeds"
    "$BUILD/bin/make_fuzz_seeds" "$seeds"

    local artifacts=$BUILD/artifacts
    local logs=$BUILD/logs
    mkdir -p "$artifacts" "$logs"
    # The files that some inputs write go to memory (tmpfs) where the system
    # has it: a file system on disk flushes a file replaced by truncation
    # when it is closed, which would cost those inputs milliseconds each.
    local base=${TMPDIR:-/tmp}
    if [ -d /dev/shm ] && [ -w /dev/shm ]; then
        base=/dev/shm
    fi
    SCRATCH=$(mktemp -d "$base/fuzz.XXXXXX")
    trap 'rm -rf "$SCRATCH"' EXIT

    export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
    export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

    local target
    declare -A pids
    for target in "${TARGETS[@]}"; do
        mkdir -p "$BUILD/corpus/$target" "$SCRATCH/$target"
        # The targets write their temporary files under TMPDIR: one folder each.
        TMPDIR=$SCRATCH/$target "$BUILD/bin/$target" \
            -max_total_time="$seconds" -max_len="${MAX_LEN[$target]}" \
            -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
            -artifact_prefix="$artifacts/$target-" \
            "$BUILD/corpus/$target" "$seeds/$target" >"$logs/$target.log" 2>&1 &
        pids[$target]=$!
    done

    echo "fuzz: ${#TARGETS[@]} targets side by side on $(nproc 2>/dev/null || echo '?') cores"
    local failed=0 runs rate
    for target in "${TARGETS[@]}"; do
        if wait "${pids[$target]}"; then
            runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$logs/$target.log" | tail -n 1)
            rate=$(sed -n 's/^stat::average_exec_per_sec: *//p' "$logs/$target.log" | tail -n 1)
            echo "fuzz: $target: ${runs:-?} executions (${rate:-?} per second), no crash"
        else
            failed=1
            echo "fuzz: $target FAILED; end of its log ($logs/$target.log):" >&2
            tail -n 60 "$logs/$target.log" >&2
        fi
    done
    if [ "$failed" -ne 0 ]; then
        echo "fuzz: inputs that failed are in $artifacts" >&2
        exit 1
    fi
}

# Everything runs from main, so the script is read whole before it starts.
main "$@"
exit
