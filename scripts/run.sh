#!/usr/bin/env bash
# Builds the client and runs it against a demo page served on 127.0.0.1.
#
#   bash scripts/run.sh [--offer-update]
#
# Run as root on Debian 12: it installs what it needs. build/bin is laid out as an installed client
# (ConfigureFile.xml with the demo page's address, Config.db with the project's version). The local
# update service is started beside the demo page; by default it offers no update, with
# --offer-update a newer release, so the update prompt appears and downloads a demo installer.
#
# With a DISPLAY the client simply runs until its window is closed. Without one the script starts a
# private Xvfb display, waits until the demo page has loaded and called the native functions, saves a
# screenshot, prints its path and stops everything.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

offer_update=0
for arg in "$@"; do
  case "$arg" in
    --offer-update) offer_update=1 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "run.sh: unknown option $arg (try --help)" >&2; exit 2 ;;
  esac
done

bash scripts/install-deps.sh
cmake -S . -B build -G Ninja -DUPDATE_SERVICE_LOCAL_TEST=ON
cmake --build build -j2 --target quillmere

bin="$root/build/bin"
work="$root/build/run"
rm -rf "$work"
mkdir -p "$work/demo" "$work/runtime"
chmod 700 "$work/runtime"
cp scripts/demo/*.html "$work/demo/"

pids=()
cleanup() {
  local pid
  for pid in "${pids[@]}"; do
    # Each helper leads its own process group: stop it with everything it started.
    kill -TERM -- "-$pid" 2>/dev/null || kill -TERM "$pid" 2>/dev/null || true
  done
  sleep 0.5
  for pid in "${pids[@]}"; do
    kill -KILL -- "-$pid" 2>/dev/null || true
  done
}
trap cleanup EXIT
trap 'exit 130' INT TERM

# Starts a command in a process group of its own with its output in a file; records its pid.
start_helper() {
  local log="$1"
  shift
  setsid "$@" >"$log" 2>&1 &
  pids+=("$!")
}

# Waits up to $2 seconds for a line matching $3 in file $1; prints the line.
wait_for_line() {
  local file="$1" seconds="$2" pattern="$3" i
  for ((i = 0; i < seconds * 10; i++)); do
    if grep -m1 -E "$pattern" "$file" 2>/dev/null; then return 0; fi
    sleep 0.1
  done
  echo "run.sh: gave up waiting for \"$pattern\" in $file:" >&2
  cat "$file" >&2
  return 1
}

# The demo page, on a free port of 127.0.0.1.
start_helper "$work/demo.log" python3 -u -m http.server 0 --bind 127.0.0.1 --directory "$work/demo"
demo_port=$(wait_for_line "$work/demo.log" 10 'port [0-9]+' | sed -E 's/.*port ([0-9]+).*/\1/')
demo_url="http://127.0.0.1:$demo_port/index.html"

# ---- Update service -----------------------------------------------------------------------------
# The local update service of tools/, at the origin the client is built with (127.0.0.1:47913).
# Default: its reply names the installed version, so no prompt appears. --offer-update: it offers a
# newer release at level 1 and serves a demo installer slowly enough to watch the download.
if [ -f tools/update_service.py ]; then
  update_args=()
  if [ "$offer_update" = 1 ]; then update_args+=(--offer-update); fi
  start_helper "$work/update-service.log" python3 -u tools/update_service.py \
    --config-db "$bin/Config.db" "${update_args[@]}"
  wait_for_line "$work/update-service.log" 10 '^port [0-9]+' >/dev/null
elif [ "$offer_update" = 1 ]; then
  echo "run.sh: --offer-update needs the update service (tools/update_service.py)" >&2
  exit 2
fi
# ---- end of update service ----------------------------------------------------------------------

# build/bin as an installed client.
headless=0
[ -z "${DISPLAY:-}" ] && headless=1
start_url="$demo_url"
[ "$headless" = 1 ] && start_url="$demo_url?autorun"
cat >"$bin/ConfigureFile.xml" <<XML
<?xml version="1.0" encoding="UTF-8"?>
<root>
  <name url="$start_url"/>
</root>
XML
# Config.db, with the project's version, comes from the build.
export XDG_RUNTIME_DIR="$work/runtime"
unset QT_QPA_PLATFORM

if [ "$headless" = 0 ]; then
  echo "Demo page: $demo_url"
  "$bin/quillmere" || true
  exit 0
fi

# Headless: a private display (Xvfb chooses a free number and writes it once it is ready).
start_helper "$work/xvfb.log" Xvfb -displayfd 1 -screen 0 1280x1024x24 -nolisten tcp
export DISPLAY=":$(wait_for_line "$work/xvfb.log" 15 '^[0-9]+$')"
echo "Xvfb display $DISPLAY"

start_helper "$work/client.log" "$bin/quillmere"
client_pid="${pids[-1]}"

# The page sets its title once it has loaded and shown the native calls' results; the client's
# DevTools endpoint lists page titles.
page_ready() {
  curl -s --max-time 2 http://127.0.0.1:8088/json/list | python3 -c '
import json, sys
try:
    targets = json.load(sys.stdin)
except ValueError:
    sys.exit(1)
sys.exit(0 if any(t.get("title") == "Quillmere demo (ready)" for t in targets) else 1)'
}
ready=0
for ((i = 0; i < 600; i++)); do
  if page_ready; then ready=1; break; fi
  if ! kill -0 "$client_pid" 2>/dev/null; then break; fi
  sleep 0.1
done
if [ "$ready" = 0 ]; then
  echo "run.sh: the demo page did not load; client output:" >&2
  cat "$work/client.log" >&2
  exit 1
fi
[ "$offer_update" = 1 ] && sleep 4 || sleep 1  # let it paint (and the update prompt appear)

shot="$root/build/screenshot-$(date +%Y%m%d-%H%M%S).png"
import -window root "$shot"
echo "Screenshot: $shot"
