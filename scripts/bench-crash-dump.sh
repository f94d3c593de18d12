#!/usr/bin/env bash
# Times the client's browser process from SIGSEGV to its end and prints the sizes of the dumps it
# leaves, with bench_crash_dump, on a private Xvfb display beside the local update service.
#
#   bash scripts/bench-crash-dump.sh [build folder] [runs] [bench_crash_dump option...]
#
# e.g. "--signal 9" as the option gives the baseline: the same process ending without a dump.
#
# The client is copied into a private application folder that starts at a blank page; each run
# starts it in an empty folder, waits for its start-up to settle and kills it. It opens port 8088
# and the update service port 47913: on a shared machine run it in a network namespace of its own,
# e.g. unshare -n bash -c 'ip link set lo up; bash scripts/bench-crash-dump.sh'.
set -euo pipefail

source_dir=$(cd "$(dirname "$0")/.." && pwd)
build_dir=$(cd "${1:-$source_dir/build}" && pwd)
runs=${2:-10}
shift $(( $# < 2 ? $# : 2 ))
bench="$build_dir/bin/bench_crash_dump"
client="$build_dir/bin/quillmere"
for program in "$bench" "$client"; do
  [ -x "$program" ] || { echo "missing $program: build the targets bench_crash_dump and quillmere" >&2; exit 1; }
done

work=$(mktemp -d /tmp/quillmere-crash-bench-XXXXXX)
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

mkdir -p "$work/app" "$work/run"
chmod 700 "$work/run"
cp "$client" "$work/app/quillmere"
printf '<?xml version="1.0" encoding="UTF-8"?>\n<root>\n  <name url="about:blank"/>\n</root>\n' \
  > "$work/app/ConfigureFile.xml"
printf '[Item]\nVersion=1.2.0\n' > "$work/app/Config.db"

# A display of its own: Xvfb writes the free display number it took to descriptor 3. No reset when
# its last client goes: a reset stalls the next client's connection for seconds.
Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp -noreset 3> "$work/display" > "$work/xvfb.log" 2>&1 &
pids+=($!)
display=""
for _ in $(seq 100); do
  display=$(head -n1 "$work/display")
  [ -n "$display" ] && break
  sleep 0.1
done
[ -n "$display" ] || { echo "Xvfb did not start" >&2; cat "$work/xvfb.log" >&2; exit 1; }

# The service names the installed release: the client starts without a prompt or an error box.
python3 -u "$source_dir/tools/update_service.py" --config-db "$work/app/Config.db" --exit-with $$ \
  > "$work/service.log" 2>&1 &
pids+=($!)

DISPLAY=":$display" QT_QPA_PLATFORM=xcb XDG_RUNTIME_DIR="$work/run" \
  "$bench" --runs "$runs" --settle-ms 3000 "$@" "$work/app/quillmere"
