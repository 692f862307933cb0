#!/usr/bin/env bash
# 500 refreshes of one notifier window against the simulator, the stream
# changing at random. Last line:
#   refreshes=<n> changes=<n> alerts=<n> missed=<n> duplicates=<n> rss_growth_mb=<x>
# With --faults: 300 refreshes driven by the refresh timer, with random
# faults (server errors, slow and cut answers, changed pages, the renderer
# killed, the server away, the session expired). Last line:
#   refreshes=<n> changes=<n> alerts=<n> missed=<n> duplicates=<n> false_alerts=<n>
#   renderer_kills=<n> stalls=<n> rss_growth_mb=<x> notices=<n>
# With --faults --profiles N (N up to 12): N watch profiles on the simulator's
# inbox and order pages beside the stream, their pages changing and faulted
# too; the last line goes on with profile_checks=<n> profile_alerts=<n>
# profile_missed=<n> profile_duplicates=<n> profile_false_alerts=<n>.
# KW_SOAK_REFRESHES changes the count. KW_SOAK_VERBOSE=1 traces each load,
# refresh and profile check with the simulator's requests between them.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/setup.sh
scripts/build.sh >/dev/null
build=${KW_BUILD_DIR:-build}
export KW_BUILD_DIR="$(cd "$build" && pwd)"
source scripts/simulator-env.sh
exec xvfb-run -a -s "-screen 0 1280x900x24" "$KW_BUILD_DIR/bin/kwsoak" "$@" ${KW_SOAK_REFRESHES:+"$KW_SOAK_REFRESHES"} 2>&1 \
    | grep -v -E 'CertVerifyProcBuiltin|Certificate i=0|No matching issuer|^$|^-----'
