#!/usr/bin/env bash
# bench/download/wine_requests.sh <windows build> <linux build> [kelvane-fetch.exe]
#
# Write system calls per file under Wine (each request to Wine's server is one, beside the
# files' own writes), for kelvane-fetch.exe (its report into a file and
# into /dev/null, a character device to Windows) and for the bare libcurl floor built for
# Windows, over HTTP from the Linux content server. Every request a Windows program makes of
# Wine's server is one round trip to another process; unlike a wall time, the count does not
# move with the machine's load. Each way downloads a game of 20 and one of 40 files of 64 KiB
# under strace; the difference divided by 20 is the count per file, free of what a run costs
# once (start, pools, version and list requests). Needs strace.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
win="$(cd "${1:?usage: wine_requests.sh <windows build> <linux build> [kelvane-fetch.exe]}" && pwd)"
linux="$(cd "${2:?}" && pwd)"
fetch="${3:-$win/tools/fetch/kelvane-fetch.exe}"
floor="$win/tests/windows/win_bench_download_floor.exe"
server_exe="$linux/tools/content-server/kelvane-content-server"
work="$(mktemp -d /tmp/kelvane-wine-requests.XXXXXX)"
server_pid=
# shellcheck source=bench/download/wine_bench_games.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_bench_games.sh"
trap stop_bench EXIT

publish_and_serve_games wine-requests-key
# Started under strace -f, the prefix's services would be counted, and the trace would wait for
# them to end.
start_wine_server

# The write calls of one run, wine's own start included.
requests() {  # way count
  local target="$work/target" out="$work/out.txt" sink
  rm -rf "$target"
  case "$1" in
    fetch-file | fetch-null)
      sink="$out"
      [ "$1" = fetch-null ] && sink=/dev/null
      "$root/scripts/wine-env" "$win" sh -c \
        'exec strace -f -qq -e trace=write,writev,pwrite64 -o "$4" wine "$0" "$1" "$2" >"$3" 2>/dev/null' \
        "$fetch" "72$2" "Z:${target//\//\\}" "$sink" "$work/trace" ||
        echo "wine_requests: $1 failed" >&2
      ;;
    floor)
      "$root/scripts/wine-env" "$win" sh -c \
        'exec strace -f -qq -e trace=write,writev,pwrite64 -o "$TRACE" wine "$@" >/dev/null 2>&1' sh "$floor" "$base" \
        "$base/api/time" "72$2" 1.0 "Z:${work//\//\\}\\content\\72$2\\1.0.json" \
        "Z:${target//\//\\}" || echo "wine_requests: floor failed" >&2
      ;;
  esac
  grep -cE '^[0-9]+ +(write|writev|pwrite64)\(' "$work/trace" || true
}
export TRACE="$work/trace"

echo "write calls under Wine, load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-12s %12s %12s %14s\n' way "20 files" "40 files" "per file"
for way in fetch-file fetch-null floor; do
  a="$(requests "$way" 20)"
  b="$(requests "$way" 40)"
  awk -v w="$way" -v a="$a" -v b="$b" 'BEGIN { printf "%-12s %12d %12d %14.1f\n", w, a, b, (b - a) / 20 }'
done
