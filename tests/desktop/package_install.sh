#!/usr/bin/env bash
# The Debian package on this machine, as root: installs it, starts the
# installed notifier the way a menu does (its desktop entry, through GLib's
# launcher), sees its window, and removes the package again. The package's
# build carries no updater; the self-updating build given for comparison does.
# Usage: package_install.sh <package dir> <self-updating Kwillwatch> <desktop id> [screenshot]
set -euo pipefail
source "$(dirname "$0")/../support/shell.sh"
own_session_bus "$@"
dir=$1 selfupdating=$2 id=$3 shot=${4:-}
deb=$(ls "$dir"/kwillwatch_*.deb)
[ "$(id -u)" -eq 0 ] || { echo "SKIP: installing a package needs root"; exit 77; }
if dpkg-query -W -f='${Status}' kwillwatch 2>/dev/null | grep -q "install ok installed"; then
    echo "SKIP: kwillwatch is installed on this machine already; leaving it alone"
    exit 77
fi
work=$(mktemp -d /tmp/kw-package.XXXXXX)
pids=()
cleanup() {
    stop_started
    dpkg --purge kwillwatch >/dev/null 2>&1 || true
    rm -rf "$work"
}
trap cleanup EXIT
# The resource tree's entry "UPDATER": its name's length, hash, UTF-16 name.
embeds_updater() {
    perl -0777 -ne 'exit(/\x00\x07.{4}\x00U\x00P\x00D\x00A\x00T\x00E\x00R/s ? 0 : 1)' "$1"
}

dpkg -i "$deb" >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
program=/usr/bin/Kwillwatch
entry=/usr/share/applications/$id.desktop
[ -x "$program" ] || fail "no $program"
out=$(desktop-file-validate "$entry" 2>&1) && [ -z "$out" ] || fail "desktop-file-validate: $out"
[ "$(sed -n '/^\[Desktop Entry\]/,/^\[/ s/^Exec=//p' "$entry")" = "$program" ] ||
    fail "the entry does not start $program"
out=$(appstreamcli validate --no-net "/usr/share/metainfo/$id.metainfo.xml" 2>&1) ||
    fail "appstreamcli: $out"
embeds_updater "$selfupdating" || fail "the check does not find the updater in a self-updating build"
! embeds_updater "$program" || fail "the packaged notifier carries an updater"

export XDG_RUNTIME_DIR="$work/runtime" XDG_CONFIG_HOME="$work/config"
mkdir -p -m 700 "$XDG_RUNTIME_DIR"
mkdir -p "$XDG_CONFIG_HOME"
export QT_LOGGING_RULES="qt.webenginecontext.info=false"
[ "$(id -u)" -eq 0 ] && export QTWEBENGINE_DISABLE_SANDBOX=1
gio launch "$entry" || fail "gio could not start the entry"
until_true 30 test -n "$(pids_of "$program")" || fail "the installed notifier did not start"
pid=$(pids_of "$program" | head -n 1)
pids+=("$pid")
window=$(timeout 60 xdotool search --sync --all --onlyvisible --pid "$pid" \
    --name '^Kwillwatch v1.2.0.26$' | head -n 1) || fail "no window of the installed notifier"
# The desktop ties the window to the entry by its class.
wm_class=$(xprop -id "$window" WM_CLASS)
[[ "$wm_class" == *", \"$(sed -n 's/^StartupWMClass=//p' "$entry")\"" ]] ||
    fail "StartupWMClass does not match the window's $wm_class"
if [ -n "$shot" ]; then
    sleep 3 # the browser's page drawn
    import -window root "$shot"
fi
kill "$pid"
until_true 30 test -z "$(pids_of "$program")" || fail "the notifier did not end"

dpkg --purge kwillwatch >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg --purge"; }
[ ! -e "$program" ] && [ ! -e "$entry" ] || fail "files left after removal"
echo "PASS: installed, started from its desktop entry, window seen, removed"
