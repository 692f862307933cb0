#!/usr/bin/env bash
# The update size limit is checked when the build is configured: a value the
# updater cannot use stops the configuration with a message that names it.
# Usage: configure_max_mb.sh <source dir> <scratch dir>
set -uo pipefail
src=$1 work=$2
message='KWILL_UPDATE_MAX_MB must be a whole number of MiB from 1 to 4096'
passed=0 failed=0
check() { # check <value> <accepted: yes|no>
    rm -rf "$work"
    out=$(cmake -S "$src" -B "$work" -DKW_BUILD_TESTS=OFF -DKWILL_UPDATE_MAX_MB="$1" 2>&1)
    rc=$?
    # CMake wraps long messages: read them as one line.
    out=$(tr -s ' \n' '  ' <<<"$out")
    if [ "$2" = yes ] && [ $rc -eq 0 ] && ! grep -q "$message" <<<"$out"; then
        passed=$((passed + 1))
    elif [ "$2" = no ] && [ $rc -ne 0 ] && grep -q "$message, not \"$1\"" <<<"$out"; then
        passed=$((passed + 1))
    else
        failed=$((failed + 1))
        echo "FAIL: KWILL_UPDATE_MAX_MB='$1' (expected accepted=$2, exit $rc)"
        tail -n 5 <<<"$out"
    fi
}
for value in 0 -1 abc 1.5 4097 99999999999999999999 ""; do check "$value" no; done
for value in 1 4096; do check "$value" yes; done
rm -rf "$work"
echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
