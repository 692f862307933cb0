#!/usr/bin/env bash
# Builds the libFuzzer targets with clang in build-fuzz/ (or $KW_FUZZ_BUILD_DIR)
# and runs each for [seconds] (default 60) from a fresh copy of its seeds in
# tests/fuzz/corpus/<target>/. Prints one line per target:
#   fuzz <target> runs=<n> seconds=<s> crashes=<n> corpus=<n>
# Crash, leak, time-out and sanitizer findings are kept in out/fuzz/<target>/,
# the runs' output in out/fuzz/<target>.log. Exits non-zero on any finding.
# Usage: fuzz.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=${KW_FUZZ_BUILD_DIR:-build-fuzz}
root=$PWD

if ! command -v clang++ >/dev/null ||
    ! compgen -G "/usr/lib/llvm-*/lib/clang/*/lib/linux/libclang_rt.fuzzer-x86_64.a" >/dev/null; then
    scripts/setup.sh
fi
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DKW_FUZZ=ON -DKW_BUILD_TESTS=OFF >/dev/null
cmake --build "$build" --target kwfuzz -j"$(nproc)" >"$build/fuzz-build.log" 2>&1 || {
    tail -n 40 "$build/fuzz-build.log" >&2
    echo "fuzz: the targets did not build (see $build/fuzz-build.log)" >&2
    exit 1
}
[ -f notifier/profiles/profilefile.h ] && ! grep -qx profiles "$build/fuzz-targets.txt" &&
    echo "fuzz: the profile file has no kwprofiles library yet; not fuzzed" >&2

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1:symbolize=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
failed=0
while read -r target; do
    [ -n "$target" ] || continue
    work=$build/corpus/$target
    findings=$root/out/fuzz/$target
    log=$root/out/fuzz/$target.log
    rm -rf "$work"
    mkdir -p "$work" "$findings"
    cp -R "tests/fuzz/corpus/$target/." "$work/"
    options=(-max_total_time="$seconds" -timeout=30 -print_final_stats=1
        -artifact_prefix="$findings/")
    [ -f "tests/fuzz/$target.dict" ] && options+=(-dict="tests/fuzz/$target.dict")

    before=$(find "$findings" -type f | wc -l)
    start=$(date +%s)
    rc=0
    "$build/bin/fuzz_$target" "${options[@]}" "$work" >"$log" 2>&1 || rc=$?
    elapsed=$(($(date +%s) - start))
    crashes=$(($(find "$findings" -type f | wc -l) - before))
    # A report without a file (a failure while starting, say) counts too.
    if [ "$rc" -ne 0 ] || grep -qE '^(==[0-9]+==ERROR|SUMMARY: (Address|Undefined|Leak)Sanitizer)|runtime error:' "$log"; then
        [ "$crashes" -gt 0 ] || crashes=1
    fi
    runs=$(sed -n 's/^stat::number_of_executed_units: *\([0-9]*\).*/\1/p' "$log" | tail -n 1)
    corpus=$(find "$work" -type f | wc -l)
    echo "fuzz $target runs=${runs:-0} seconds=$elapsed crashes=$crashes corpus=$corpus"
    if [ "$crashes" -gt 0 ]; then
        failed=1
        echo "fuzz: $target found a fault: see $log and $findings/" >&2
    fi
done <"$build/fuzz-targets.txt"
exit "$failed"
