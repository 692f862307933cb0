#!/usr/bin/env bash
# "Kwillwatch --refresh", again and again, to a running notifier that has a
# watch profile: each request is answered, and the notifier keeps running.
# Usage: refresh_requests.sh <bin dir> [starts]
set -euo pipefail
if [ -z "${KW_OWN_BUS:-}" ]; then
    exec env KW_OWN_BUS=1 dbus-run-session -- "$0" "$@"
fi
bin=$1
starts=${2:-20}
work=$(mktemp -d /tmp/kw-refresh.XXXXXX)
pids=()
cleanup() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT
fail() {
    echo "FAIL: $*"
    tail -n 30 "$work"/*.log 2>/dev/null || true
    exit 1
}
until_true() {
    local limit=$(($1 * 10)); shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
    return 1
}
answers() {
    perl -MIO::Socket::UNIX -e '$s = IO::Socket::UNIX->new(Peer => $ARGV[0]) or exit 1;
        print $s "ping\n"; exit((<$s> // "") eq "ok\n" ? 0 : 1)' "$1"
}

export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
# One profile on a port where nobody listens: every refresh checks it.
settings="$XDG_CONFIG_HOME/Tavrel/Tavrel Kwill"
mkdir -p "$settings"
cat >"$settings/profiles.json" <<JSON
{"format": 1, "profiles": [{"name": "Inbox", "address": "http://127.0.0.1:9/inbox",
 "interval": 1, "readings": [{"label": "Unread", "kind": "title", "expression": "(\\\\d+)"}]}]}
JSON

"$bin/Kwillwatch" --tray >"$work/first.log" 2>&1 &
first=$!
pids+=("$first")
until_true 60 answers "$XDG_RUNTIME_DIR/Kwillwatch.sock" || fail "the first start does not answer"

for i in $(seq "$starts"); do
    set +e
    timeout 30 "$bin/Kwillwatch" --refresh >>"$work/later.log" 2>&1
    code=$?
    set -e
    [ "$code" -eq 0 ] || fail "start $i with --refresh ended with $code"
    kill -0 "$first" 2>/dev/null || fail "the notifier ended after $i refresh requests"
done
until_true 30 answers "$XDG_RUNTIME_DIR/Kwillwatch.sock" || fail "the notifier no longer answers"
kill -0 "$first" 2>/dev/null || fail "the notifier ended"
echo "PASS: $starts refresh requests answered, the notifier runs on"
