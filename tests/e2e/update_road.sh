#!/usr/bin/env bash
# The whole update road with real processes, answered as a person would:
# the simulator offers a newer signed build; the offer notification and the
# confirmation dialog are accepted; the notifier writes and starts the updater
# and closes; the updater replaces the installed file and starts it with
# "/updated"; the new notifier reports the update and removes the updater.
# With "intruder" the download is signed under an untrusted authority: the
# updater refuses it and the installed notifier stays as it was. With
# "rollback" the server offers the newer version but serves an older build,
# validly signed: the updater refuses it too. "installed" is the trusted road
# for a copy put in place by cmake --install.
# Runs inside its own session bus (dbus-run-session) on an X display.
# Usage: update_road.sh <trusted|intruder|rollback|installed> <e2e dir> <tools bin dir> <port>
set -euo pipefail
mode=$1 e2e=$2 tools=$3 port=$4
bin="$e2e/build/bin"
pki="$e2e/pki"
work=$(mktemp -d /tmp/kw-e2e.XXXXXX)
pids=()
source "$(dirname "$0")/../support/shell.sh"

cleanup() {
    stop_started
    [ -n "${KW_E2E_KEEP:-}" ] || rm -rf "$work"
}
trap cleanup EXIT
fail_details() {
    for f in notify.log simulator.log notifier.log; do
        echo "--- $f"; tail -n 40 "$work/$f" 2>/dev/null || true
    done
}

export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME" "$work/install"
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
installed="$work/install/Kwillwatch"
updater="$XDG_RUNTIME_DIR/Relayne/Relayne"
if [ "$mode" = installed ]; then
    # A per-user install, the way the README gives it, updated where it lies.
    cmake --install "$e2e/build" --prefix "$work/home/.local" >"$work/install.log"
    installed="$work/home/.local/bin/Kwillwatch"
else
    cp "$bin/Kwillwatch" "$installed"
fi
cp "$installed" "$work/original"

who=publisher served=1.2.0.27
[ "$mode" = intruder ] && who=intruder
[ "$mode" = rollback ] && served=1.2.0.25
bash "$(dirname "$0")/../../tools/make_update.sh" "$tools/kwsign" "$installed" "$pki/$who.key" "$pki/$who.pem" \
    "$work/download" "$served"

"$tools/kwsimulator" --http-port "$port" --version 1.2.0.27 --download "$work/download" \
    >"$work/simulator.out" 2>"$work/simulator.log" &
pids+=($!)
until_true 10 grep -q '^ready' "$work/simulator.out" || fail "the simulator did not start"

dbus-monitor --session "interface='org.freedesktop.Notifications',member='Notify'" \
    >"$work/notify.log" 2>&1 &
pids+=($!)
dunst >"$work/dunst.log" 2>&1 &
pids+=($!)
until_true 10 dunstctl is-paused >/dev/null 2>&1 || fail "no notification service"

"$installed" >"$work/notifier.log" 2>&1 &
first=$!
pids+=("$first")

# The offer, clicked.
until_true 60 grep -q 'A new version is available: 1.2.0.27' "$work/notify.log" ||
    fail "no update offer"
until_true 10 test "$(dunstctl count displayed)" -ge 1 || fail "the offer is not on show"
dunstctl action 0

# The confirmation, answered with its default button "Update".
dialog=$(timeout 30 xdotool search --sync --all --onlyvisible --pid "$first" --name '^Confirm$' |
    head -n 1) || fail "no confirmation dialog"
xdotool windowfocus --sync "$dialog" key Return
until_true 30 dead "$first" || fail "the notifier did not close for the update"
until_true 10 running "$updater" || fail "the updater was not started"
relayne=$(pids_of "$updater" | head -n 1)
pids+=("$relayne")

if [ "$mode" = intruder ] || [ "$mode" = rollback ]; then
    # The updater refuses the download: answer "Abort" or "Cancel" (Escape).
    box=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$relayne" --name '^Relayne$' |
        head -n 1) || fail "no refusal from the updater"
    xdotool windowfocus --sync "$box" key Escape
    sleep 3
    not_running "$installed" || fail "a notifier was started after a refused download"
    cmp -s "$installed" "$work/original" || fail "the installed notifier was changed"
    [ -z "$(find "$XDG_RUNTIME_DIR" -name 'k-*')" ] || fail "the refused download was left behind"
    echo "PASS: the $mode build was refused; the installed notifier is intact"
    exit 0
fi

until_true 60 running "$installed" || fail "the updated notifier was not started"
second=$(pids_of "$installed" | head -n 1)
pids+=("$second")
args=$(tr '\0' '\n' <"/proc/$second/cmdline")
[ "$args" = "$installed"$'\n'"/updated" ] || fail "relaunched with: $args"
cmp -s "$installed" "$work/download" || fail "the installed file is not the download"
until_true 60 grep -q 'Kwillwatch has been updated!' "$work/notify.log" ||
    fail "no update report"
timeout 30 xdotool search --sync --all --onlyvisible --pid "$second" --name '^Kwillwatch v1.2.0.27$' \
    >/dev/null || fail "the new notifier's window is not there"

# The updater closes itself 3 s after its work; the leftover goes within about a second.
until_true 20 dead "$relayne" || fail "the updater did not close"
until_true 3 test ! -e "$XDG_RUNTIME_DIR/Relayne" || fail "the extracted updater was not removed"
left=$(find "$XDG_RUNTIME_DIR" -mindepth 1 \( -name 'Relayne*' -o -name 'k-*' \))
[ -z "$left" ] || fail "left in the temporary folder: $left"
echo "PASS: updated, relaunched with /updated, reported, updater removed"
