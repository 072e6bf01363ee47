#!/usr/bin/env bash
# Builds the fuzz targets with clang's libFuzzer, ASan and UBSan into build-fuzz/ and runs
# each for a bounded time on a working copy of its seed corpus (tests/fuzz/corpus/<target>/,
# which is only read). Needs clang and libclang-rt-14-dev (scripts/install-deps.sh); no root.
#   scripts/run-fuzz.sh [SECONDS per target, default 60] [TARGET...]
# Findings are written to build-fuzz/fuzz/<target>/ as crash-*, leak-*, timeout-* or oom-*
# files; the script ends with status 1 when any target found something.
set -euo pipefail
top=$(cd "$(dirname "$0")/.." && pwd)
seconds=${1:-60}
shift || true
build="$top/build-fuzz"
targets=(fuzz_ini fuzz_win1252 fuzz_jpeg_decode fuzz_frame_conversion fuzz_mjpeg_frame fuzz_label)
if [ $# -gt 0 ]; then
    targets=("$@")
fi

if ! command -v clang++ >/dev/null; then
    echo "run-fuzz.sh: clang++ not found; install clang and libclang-rt-14-dev" >&2
    exit 2
fi
cmake -S "$top" -B "$build" -G Ninja -DVEXORIN_FUZZ=ON -DVEXORIN_TESTS=OFF -DVEXORIN_BENCH=OFF \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" -j "$(nproc)" --target "${targets[@]}"

export QT_QPA_PLATFORM=offscreen
found=0
summary=()
for target in "${targets[@]}"; do
    work="$build/fuzz/$target"
    mkdir -p "$work/corpus"
    rm -f "$work"/crash-* "$work"/leak-* "$work"/timeout-* "$work"/oom-*
    status=0
    "$build/bin/$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$work/" "$work/corpus" "$top/tests/fuzz/corpus/$target" >"$work/log" 2>&1 ||
        status=$?
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)
    artifacts=$(find "$work" -maxdepth 1 \( -name 'crash-*' -o -name 'leak-*' -o -name 'timeout-*' \
        -o -name 'oom-*' \) | wc -l)
    if [ "$status" -ne 0 ] || [ "$artifacts" -gt 0 ]; then
        found=1
        summary+=("$target: ${runs:-?} executions, FINDING (status $status, see $work/log)")
        tail -40 "$work/log" >&2
    else
        summary+=("$target: ${runs:-?} executions, no finding")
    fi
done
printf '%s\n' "${summary[@]}"
exit "$found"
