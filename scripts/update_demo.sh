#!/usr/bin/env bash
# Shows one whole self-update: the stand-in core raises its update request,
# the shell fetches the endpoint, checks a local HTTPS update server, downloads
# and reports progress, reports "downloaded", and then, as the core answers:
#   bash scripts/update_demo.sh keep      the update is kept in memory
#   bash scripts/update_demo.sh install   (default) the shell stops the core
#                                         for the installer; on Linux the
#                                         installer cannot start (the product
#                                         ships a Windows installer), so the
#                                         core is started again and "failed"
#                                         is reported
# The restarted core counts its requests from 0 again, so the cycle repeats
# every few seconds. End with "tray quit" or Ctrl+C.
#
# Everything is made for the demo under build-update-demo/: a minisign key
# whose public half is built into this shell, a certificate authority and
# the update server's certificate (built in as the only authority this shell
# trusts for updates), a signed stand-in installer and its release document.
# The stand-in core serves them over HTTPS beside its API (its script's
# "update" "site"), so the update server comes and goes with the core.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/deps.sh
mode=${1:-install}
case "$mode" in
  keep) install=false ;;
  install) install=true ;;
  *) echo "usage: $0 [keep|install]" >&2; exit 2 ;;
esac

demo="$PWD/build-update-demo"
site="$demo/site"
port=47901
bash scripts/update_demo_keys.sh "$demo"
cat >"$site/latest.json" <<JSON
{"version": "9.9.9", "url": "https://127.0.0.1:$port/tolvek-setup.exe", "signature": "$(base64 -w0 "$site/tolvek-setup.exe.minisig")"}
JSON
cat >"$demo/core_script.json" <<JSON
{
  "layout": {"revision": 1, "panels": [], "overlays": {"hidden": false, "toggles": 0}, "update": {"asks": 0}},
  "timeline": [
    {"after_ms": 3000,
     "layout": {"revision": 1, "panels": [], "overlays": {"hidden": false, "toggles": 0}, "update": {"asks": 1}}}
  ],
  "update": {"endpoint": {"url": "https://127.0.0.1:$port/latest.json", "token": "demo-token"},
             "go": {"install": $install},
             "site": {"port": $port, "folder": "$site", "cert": "$demo/server.pem", "key": "$demo/server.key"}}
}
JSON

pubkey=$(sed -n 2p "$demo/release.pub")
cmake -S . -B "$demo/build" -G Ninja -DTOLVEK_TESTS=OFF -DTOLVEK_BENCHMARKS=OFF \
  "-DTOLVEK_UPDATER_PUBKEY=$pubkey" "-DTOLVEK_UPDATER_CA_FILE=$demo/ca.pem" >/dev/null
cmake --build "$demo/build" -j "$(nproc)" --target tolvek

export APPDATA="$demo/appdata"
log="$APPDATA/Tolvek/tolvek.log"
mkdir -p "$APPDATA/Tolvek"
: >"$log"
export TOLVEK_STAND_IN_SCRIPT="$demo/core_script.json"
tail -n +1 -F "$log" 2>/dev/null | sed -u 's/^/[log] /' &
tail_pid=$!
trap 'kill "$tail_pid" 2>/dev/null || true' EXIT

echo "log: $log"
echo "the core asks for an update 3 s after it starts; commands: tray quit (Ctrl+C ends at once)"
status=0
TOLVEK_HEADLESS_COMMANDS=1 "$demo/build/src/tolvek" || status=$?
sleep 0.2
echo "tolvek ended with code $status"
exit "$status"
