#!/usr/bin/env bash
# Builds the notifier and the simulator into build-demo/, with the simulator's
# fixed ports as the service and update hosts. Used by the demo and the
# measurement scripts. Prints nothing but errors.
set -euo pipefail
cd "$(dirname "$0")/.."
https_port=${KW_DEMO_HTTPS_PORT:-47443}
http_port=${KW_DEMO_HTTP_PORT:-47080}
build=${KW_DEMO_BUILD_DIR:-build-demo}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKW_BUILD_TESTS=OFF \
    -DKWILL_SERVICE_HOST="127.0.0.1:$https_port" -DKWILL_ACCOUNTS_HOST="127.0.0.1:$https_port" \
    -DKWILL_UPDATE_SERVER_HOST="127.0.0.1:$http_port" "$@" >/dev/null
cmake --build "$build" -j"$(nproc)" --target Kwillwatch kwsimulator >/dev/null
