#!/usr/bin/env bash
# Builds the notifier and updater for the end-to-end tests: the update server
# is the simulator on a fixed port, and updates must chain to a certificate
# authority made here. The certificates are kept between runs, so a second run
# only rebuilds what changed.
# Usage: prepare.sh <source dir> <e2e dir> <update server port>
set -euo pipefail
src=$1 dir=$2 port=$3
pki="$dir/pki"

bash "$src/tools/make_pki.sh" "$pki"

# The service host leads nowhere: no stream page, so no alert can take the
# place of the update offer.
cmake -S "$src" -B "$dir/build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_BUILD_TESTS=OFF \
    -DKWILL_SERVICE_HOST=127.0.0.1:9 -DKWILL_ACCOUNTS_HOST=127.0.0.1:9 \
    -DKWILL_UPDATE_SERVER_HOST="127.0.0.1:$port" -DKWILL_UPDATE_TRUST="$pki/trusted-ca.pem" \
    >"$dir/configure.log"
cmake --build "$dir/build" -j2 --target Kwillwatch kwdesktopfiles
