#!/usr/bin/env bash
# The probe links the Core-only libraries with every library they bring in
# kept as a dependency: none of them may be a window library.
# Usage: core_only.sh <probe>
set -euo pipefail
probe=$1
needed=$(readelf -d "$probe" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
echo "$needed" | grep -q '^libQt6Core\.so' || { echo "FAIL: the probe does not link Qt Core"; exit 1; }
if window=$(echo "$needed" | grep -E '^libQt6(Gui|Widgets|OpenGL|DBus|Network)\.so'); then
    echo "FAIL: the Core-only libraries bring in:" $window
    exit 1
fi
# Running, it finds itself busy (text file busy) and translates nothing.
out=$("$probe")
[ "$out" = "Update busy" ] || { echo "FAIL: the probe printed \"$out\""; exit 1; }
echo "PASS: kwlocale and kwplatform_core link Qt Core without Gui or Widgets"
