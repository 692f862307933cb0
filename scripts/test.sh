#!/usr/bin/env bash
# Sets everything up, builds, and runs all tests through CTest (under Xvfb when
# there is no display). Exits non-zero when anything fails.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh
build=${KW_BUILD_DIR:-build}
cd "$build"
# The test on a real web application takes about half an hour (each check
# loads the whole site in the browser): KW_REAL_SITE=1 runs it too.
exclude=(-LE realsite)
[ "${KW_REAL_SITE:-0}" = 1 ] && exclude=()
if [ -z "${DISPLAY:-}" ]; then
    exec xvfb-run -a -s "-screen 0 1280x1024x24" ctest --output-on-failure "${exclude[@]}" "$@"
fi
exec ctest --output-on-failure "${exclude[@]}" "$@"
