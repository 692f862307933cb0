#!/usr/bin/env bash
# Runs a test program on Wayland: a headless weston (pixman, so no GPU; as
# root, which sway refuses) on a private runtime folder, Qt's Wayland
# platform, and dunst on a private session bus. weston offers no layer-shell,
# so dunst draws on the X display when there is one; the program under test
# sees only Wayland.
# Usage: wayland.sh <test program> [arguments...]
set -euo pipefail
source "$(dirname "$0")/../support/shell.sh"
own_session_bus "$@"
work=$(mktemp -d /tmp/kw-wayland.XXXXXX)
pids=()
cleanup() {
    stop_started
    rm -rf "$work"
}
trap cleanup EXIT

export XDG_RUNTIME_DIR="$work/runtime"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
# --debug lets weston-screenshooter take pictures.
weston --backend=headless-backend.so --use-pixman --debug --socket=kwtest \
    --width=1280 --height=900 --idle-time=0 >"$work/weston.log" 2>&1 &
pids+=($!)
until_true 30 test -S "$XDG_RUNTIME_DIR/kwtest" || { cat "$work/weston.log"; exit 1; }

if [ -n "${DISPLAY:-}" ]; then
    dunst >"$work/dunst.log" 2>&1 &
    pids+=($!)
    until_true 10 dunstctl is-paused >/dev/null 2>&1 || { cat "$work/dunst.log"; exit 1; }
fi

# By its path: the tests give themselves other runtime folders.
export WAYLAND_DISPLAY="$XDG_RUNTIME_DIR/kwtest" QT_QPA_PLATFORM=wayland
unset DISPLAY
set +e
"$@"
code=$?
set -e
[ "$code" -eq 0 ] || tail -n 20 "$work/weston.log"
exit "$code"
