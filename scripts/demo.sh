#!/usr/bin/env bash
# Runs the notifier against the bundled stream-service simulator.
#
#   scripts/demo.sh            on your display: the window shows the simulated
#                              stream; new posts arrive every 30 s. Close the
#                              window (or tray menu "Exit") to end.
#   scripts/demo.sh --update   the same, and the update server offers a newer,
#                              signed build: click the offer to watch the whole
#                              update road (the notifier runs from out/demo/install)
#   KW_DEMO_SECONDS=N          how long a run without a display lasts (default 75)
#
# With no display it runs under Xvfb, saves screenshots and prints where they
# are and which alerts arrived.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
update=0
[ "${1:-}" = "--update" ] && update=1
scripts/setup.sh

https_port=${KW_DEMO_HTTPS_PORT:-47443}
http_port=${KW_DEMO_HTTP_PORT:-47080}
build=${KW_DEMO_BUILD_DIR:-build-demo}
out="$root/out/demo"

# Updates must chain to a demo authority built in.
pki="$root/$build/demo-pki"
tools/make_pki.sh "$pki"
scripts/demo-build.sh -DKWILL_UPDATE_TRUST="$pki/trusted-ca.pem"
[ "$update" = 1 ] && cmake --build "$build" -j"$(nproc)" --target kwsign >/dev/null

rm -rf "$out" && mkdir -p "$out/config" "$out/runtime" && chmod 700 "$out/runtime"
bin="$root/$build/bin"
sim_args=(--demo)
if [ "$update" = 1 ]; then
    # The update replaces the notifier it runs as: run a copy, not the build's.
    mkdir -p "$out/install" && cp "$bin/Kwillwatch" "$out/install/"
    tools/make_update.sh "$bin/kwsign" "$bin/Kwillwatch" "$pki/publisher.key" \
        "$pki/publisher.pem" "$out/update"
    sim_args+=(--version 1.2.0.27 --download "$out/update")
    bin="$out/install"
fi
# A watch profile next to the stream: the simulator's inbox, whose unread
# count the demo raises now and then.
settings="$out/config/Tavrel/Tavrel Kwill"
mkdir -p "$settings"
cat >"$settings/profiles.json" <<JSON
{
  "format": 1,
  "profiles": [
    {
      "name": "Demo inbox",
      "address": "https://127.0.0.1:$https_port/inbox",
      "interval": 1,
      "wait": 5,
      "readings": [
        { "label": "Unread", "kind": "title", "expression": "\\\\((\\\\d+)\\\\)", "alert": "up", "quiet": ["0"] }
      ]
    }
  ]
}
JSON
export XDG_CONFIG_HOME="$out/config" XDG_RUNTIME_DIR="$out/runtime"
source scripts/simulator-env.sh

source tests/support/shell.sh
pids=()
cleanup() { stop_started; }
trap cleanup EXIT

"$build/bin/kwsimulator" --https-port "$https_port" --http-port "$http_port" "${sim_args[@]}" \
    >"$out/simulator.out" 2>"$out/simulator.log" &
pids+=($!)
for _ in $(seq 100); do grep -q '^ready' "$out/simulator.out" 2>/dev/null && break; sleep 0.1; done
grep -q '^ready' "$out/simulator.out" || { echo "demo: the simulator did not start:"; cat "$out/simulator.log"; exit 1; }
echo "demo: simulator on https://127.0.0.1:$https_port/ (posts something new every 30 s)"
echo "demo: watch profile \"Demo inbox\" on https://127.0.0.1:$https_port/inbox ($settings/profiles.json)"

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
    echo "demo: starting Kwillwatch on display $DISPLAY; close its window to end"
    # A new unread message every 70 s.
    (n=3; while sleep 70; do n=$((n + 1)); curl -s "http://127.0.0.1:$http_port/control?unread=$n" >/dev/null; done) &
    pids+=($!)
    "$bin/Kwillwatch" 2>"$out/notifier.log"
    exit 0
fi

echo "demo: no display available; running under Xvfb and taking screenshots"
env KW_DEMO_OUT="$out" KW_DEMO_BIN="$bin" KW_DEMO_SECONDS="${KW_DEMO_SECONDS:-75}" \
    KW_DEMO_HTTP_PORT="$http_port" \
    xvfb-run -a -s "-screen 0 1280x900x24" scripts/demo-headless.sh
