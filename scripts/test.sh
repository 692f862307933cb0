#!/usr/bin/env bash
# Sets everything up, builds, and runs all tests through CTest (under Xvfb when
# there is no display). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build=${KW_BUILD_DIR:-build}
cd "$build"
# The test on a real web application (a few minutes) runs too, unless
# KW_REAL_SITE=0.
exclude=()
[ "${KW_REAL_SITE:-1}" = 0 ] && exclude=(-LE realsite)
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "${exclude[@]}" "$@"
fi
exec ctest --output-on-failure "${exclude[@]}" "$@"
