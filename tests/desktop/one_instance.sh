#!/usr/bin/env bash
# One notifier per user, with the real program on an X display: started with
# --tray it shows no window; a second start ends at once with code 0, without
# touching a settings folder, and the first one's window comes up.
# Usage: one_instance.sh <bin dir>
set -euo pipefail
source "$(dirname "$0")/../support/shell.sh"
own_session_bus "$@"
bin=$1
work=$(mktemp -d /tmp/kw-instance.XXXXXX)
pids=()
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT
fail_details() { tail -n 30 "$work"/*.log 2>/dev/null || true; }
visible_windows() { xdotool search --all --onlyvisible --pid "$1" --name '^Kwillwatch v' 2>/dev/null || true; }
# An answer on the socket comes from the event loop, so after any show().
answers() {
    perl -MIO::Socket::UNIX -e '$s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or exit 1;
        print $s "ping\n"; exit((<$s> // "") eq "ok\n" ? 0 : 1)' "$1"
}

export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME" "$work/other-config"
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1

"$bin/Kwillwatch" --tray >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
until_true 60 answers "$XDG_RUNTIME_DIR/Kwillwatch.sock" || fail "the first start does not answer"
[ -z "$(visible_windows "$first")" ] || fail "started with --tray, the window is on screen"

# Same runtime folder, another settings folder: whatever the second start
# wrote there would show.
set +e
XDG_CONFIG_HOME="$work/other-config" timeout 30 "$bin/Kwillwatch" >"$work/second.log" 2>&1
code=$?
set -e
[ "$code" -eq 0 ] || fail "the second start ended with $code"
[ -z "$(ls -A "$work/other-config")" ] || fail "the second start wrote: $(find "$work/other-config")"
kill -0 "$first" 2>/dev/null || fail "the first notifier ended"
timeout 30 xdotool search --sync --all --onlyvisible --pid "$first" --name '^Kwillwatch v' >/dev/null ||
    fail "the first notifier's window did not come up"
echo "PASS: hidden start, second start ended with 0 and brought up the first one's window"
