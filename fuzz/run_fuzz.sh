#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer on) in build-fuzz and runs each of them for
# SECONDS seconds, all at once. Fails when any target finds a crash, a leak,
# a sanitizer report, a timeout or runs out of memory; the input that did it
# is kept in build-fuzz/artifacts/.
#
#   fuzz/run_fuzz.sh [SECONDS]     (600 by default)
set -euo pipefail

SECONDS_EACH=${1:-600}
ROOT=$(cd "$(dirname "$0")/.." && pwd)
BUILD=$ROOT/build-fuzz
TARGETS=(fuzz_recording fuzz_k7 fuzz_magnetrix fuzz_magnetrix_dialogue)
CXX_FOR_FUZZ=${FUZZ_CXX:-clang++}

# Longest input per target: enough for a few tape blocks of signal, short
# enough to keep thousands of executions per second.
declare -A MAX_LEN=([fuzz_recording]=16384 [fuzz_k7]=4096 [fuzz_magnetrix]=16384
                    [fuzz_magnetrix_dialogue]=1024)

if ! command -v "$CXX_FOR_FUZZ" >/dev/null; then
    echo "fuzz: $CXX_FOR_FUZZ not found (install clang and libclang-rt-14-dev)" >&2
    exit 1
fi

echo "== Fuzz targets, ${SECONDS_EACH} s each"
# Warnings are held to errors by the gcc builds; clang only reports them here.
cmake -S "$ROOT" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_CXX_COMPILER="$CXX_FOR_FUZZ" -DFUZZ=ON -DWERROR=OFF \
    -DBUILD_TESTING=OFF -DBUILD_GUI=OFF -DBUILD_BENCH=OFF >/dev/null
cmake --build "$BUILD" --target "${TARGETS[@]}" make_fuzz_seeds

# Seeds are made afresh by the project's own tool; what the fuzzer adds to a
# corpus stays in the build folder, never in the source tree.
SEEDS=$BUILD/seeds
rm -rf "$SEEDS"
"$BUILD/bin/make_fuzz_seeds" "$SEEDS"

ARTIFACTS=$BUILD/artifacts
LOGS=$BUILD/logs
mkdir -p "$ARTIFACTS" "$LOGS"
SCRATCH=$(mktemp -d "${TMPDIR:-/tmp}/fuzz.XXXXXX")
trap 'rm -rf "$SCRATCH"' EXIT

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1

declare -A PIDS
for target in "${TARGETS[@]}"; do
    corpus=$BUILD/corpus/$target
    mkdir -p "$corpus" "$SCRATCH/$target"
    # The targets write their temporary files under TMPDIR: one folder each.
    TMPDIR=$SCRATCH/$target "$BUILD/bin/$target" \
        -max_total_time="$SECONDS_EACH" -max_len="${MAX_LEN[$target]}" \
        -timeout=30 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$ARTIFACTS/$target-" \
        "$corpus" "$SEEDS/$target" >"$LOGS/$target.log" 2>&1 &
    PIDS[$target]=$!
done

failed=0
for target in "${TARGETS[@]}"; do
    if wait "${PIDS[$target]}"; then
        runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$LOGS/$target.log" | tail -n 1)
        echo "fuzz: $target: ${runs:-?} executions, no crash"
    else
        failed=1
        echo "fuzz: $target FAILED; end of its log ($LOGS/$target.log):" >&2
        tail -n 60 "$LOGS/$target.log" >&2
    fi
done
if [ "$failed" -ne 0 ]; then
    echo "fuzz: inputs that failed are in $ARTIFACTS" >&2
    exit 1
fi
