#!/usr/bin/env bash
# Makes the "newer build" that the simulator serves: the given notifier with
# its FileVersion texts raised from 1.2.0.26 to 1.2.0.27, then signed.
# Usage: make_update.sh <kwsign> <notifier> <key> <cert> <output>
set -euo pipefail
kwsign=$1 notifier=$2 key=$3 cert=$4 out=$5
python3 - "$notifier" "$out.unsigned" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
old, new = '1.2.0.26'.encode('utf-16-le'), '1.2.0.27'.encode('utf-16-le')
assert data.count(old) > 0, 'no version text to raise'
open(sys.argv[2], 'wb').write(data.replace(old, new))
PY
"$kwsign" --key "$key" --cert "$cert" "$out.unsigned" "$out"
rm -f "$out.unsigned"
