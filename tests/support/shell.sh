# Shell helpers of the test and demo scripts; sourced, never run.
#   source "$(dirname "$0")/../support/shell.sh"

# Runs the calling script again inside a session bus of its own, once.
# Usage: own_session_bus "$@"
own_session_bus() {
    if [ -z "${KW_OWN_BUS:-}" ]; then
        exec env KW_OWN_BUS=1 dbus-run-session -- "$0" "$@"
    fi
}

# Reports a failure and ends the script. A script that has more to say
# (its logs) defines fail_details.
fail() {
    echo "FAIL: $*"
    if declare -F fail_details >/dev/null; then fail_details; fi
    exit 1
}

# until_true <seconds> <command...>: polls every 0.1 s.
until_true() {
    local limit=$(($1 * 10)); shift
    for _ in $(seq "$limit"); do "$@" && return 0; sleep 0.1; done
    return 1
}

# The ids of processes running the given executable. A process whose file was
# replaced or removed meanwhile shows it as "<path> (deleted)" and still
# counts: an updated or uninstalled program that runs on has not ended.
# One find, not a readlink per process: on a busy machine that took seconds
# per scan, long enough to miss the updater's whole run.
pids_of() {
    { find /proc -mindepth 2 -maxdepth 2 -name exe \( -lname "$1" -o -lname "$1 (deleted)" \) \
        -printf '%h\n' 2>/dev/null || true; } | sed 's|^/proc/||'
}
running() { [ -n "$(pids_of "$1")" ]; }
not_running() { ! running "$1"; }
alive() { kill -0 "$1" 2>/dev/null; }
dead() { ! alive "$1"; }

# Ends the processes the script started (their ids in the array pids) and
# waits for those that are its children.
stop_started() {
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    wait 2>/dev/null || true
}
