#!/usr/bin/env bash
# cmake --install into a fresh prefix (and one whose path needs quoting):
# the program, a desktop entry and AppStream metadata that the freedesktop
# validators accept, and the icon in every theme size.
# Usage: install_layout.sh <build dir> <desktop id>
set -euo pipefail
build=$1 id=$2
work=$(mktemp -d /tmp/kw-install.XXXXXX)
trap 'rm -rf "$work"' EXIT
source "$(dirname "$0")/../support/shell.sh"

for prefix in "$work/usr" "$work/my \"home\" \$HOME/.local"; do
    cmake --install "$build" --prefix "$prefix" >"$work/install.log" || fail "install into $prefix"
    [ -x "$prefix/bin/Kwillwatch" ] || fail "no bin/Kwillwatch in $prefix"
    cmp -s "$prefix/bin/Kwillwatch" "$build/bin/Kwillwatch" || fail "the installed program differs from the built one"

    entry="$prefix/share/applications/$id.desktop"
    [ -f "$entry" ] || fail "no desktop entry $entry"
    out=$(desktop-file-validate "$entry" 2>&1) || fail "desktop-file-validate: $out"
    [ -z "$out" ] || fail "desktop-file-validate: $out"
    for key in Name GenericName 'GenericName\[fr\]' Comment 'Comment\[fr\]' Icon Categories; do
        grep -q "^$key=." "$entry" || fail "the entry lacks $key"
    done
    grep -qx "Icon=$id" "$entry" || fail "the entry's icon is not $id"
    grep -qx "StartupWMClass=Kwillwatch" "$entry" || fail "StartupWMClass is not the window's class"

    meta="$prefix/share/metainfo/$id.metainfo.xml"
    out=$(appstreamcli validate --no-net "$meta" 2>&1) || fail "appstreamcli validate: $out"
    out=$(appstreamcli validate-tree --no-net "$prefix" 2>&1) || fail "appstreamcli validate-tree: $out"
    grep -q '<release version="1.2.0.26"' "$meta" || fail "no release 1.2.0.26 in the metainfo"

    [ -f "$prefix/share/icons/hicolor/scalable/apps/$id.svg" ] || fail "no scalable icon"
    for size in 16 22 24 32 48 64 128 256; do
        png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
        [ "$(identify -format '%wx%h' "$png" 2>/dev/null)" = "${size}x${size}" ] ||
            fail "$png is not a ${size}x${size} picture"
    done
done

# The Exec line of the quoted prefix names that very program, and the "Check
# now" action starts it with --refresh.
entry_file="$prefix/share/applications/$id.desktop"
exec_line=$(sed -n '/^\[Desktop Entry\]/,/^\[/ s/^Exec=//p' "$entry_file")
[ "$exec_line" = "\"$work/my \\\\\"home\\\\\" \\\\\$HOME/.local/bin/Kwillwatch\"" ] ||
    fail "Exec=$exec_line"
action_line=$(sed -n '/^\[Desktop Action refresh\]/,/^\[/ s/^Exec=//p' "$entry_file")
[ "$action_line" = "$exec_line --refresh" ] || fail "refresh action: Exec=$action_line"
echo "PASS: program, entry, metadata and icons installed and valid"
