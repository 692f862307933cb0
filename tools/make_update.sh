#!/usr/bin/env bash
# Makes the "newer build" that the simulator serves: the given notifier with
# its FileVersion texts raised from 1.2.0.26 to 1.2.0.27 (or set to another
# version of as many characters), then signed.
# Usage: make_update.sh <kwsign> <notifier> <key> <cert> <output> [<version>]
set -euo pipefail
kwsign=$1 notifier=$2 key=$3 cert=$4 out=$5 version=${6:-1.2.0.27}
python3 - "$notifier" "$out.unsigned" "$version" <<'PY'
import sys
data = open(sys.argv[1], 'rb').read()
old, new = '1.2.0.26'.encode('utf-16-le'), sys.argv[3].encode('utf-16-le')
assert len(old) == len(new), 'the version block keeps its lengths'

assert data.count(old) > 0, 'no version text to raise'
open(sys.argv[2], 'wb').write(data.replace(old, new))
PY
"$kwsign" --key "$key" --cert "$cert" "$out.unsigned" "$out"
rm -f "$out.unsigned"
