#!/usr/bin/env bash
# bench/download/wine_request_kinds.sh <windows build> <linux build> [kelvane-fetch.exe]
#
# The requests to Wine's server per file, by name, for kelvane-fetch.exe (its report into a file
# and into /dev/null) and for the bare libcurl floor: where wine_requests.sh counts them, this
# names them. Wine's server traces every request it serves (started with -d1); each way
# downloads a game of 20 and one of 40 files of 64 KiB over HTTP from the Linux content server,
# and the difference divided by 20 is the count per file, free of what a run costs once. The
# prefix's own server is stopped first and the traced one stopped at the end.
set -uo pipefail
win="$(cd "${1:?usage: wine_request_kinds.sh <windows build> <linux build> [kelvane-fetch.exe]}" && pwd)"
linux="$(cd "${2:?}" && pwd)"
fetch="${3:-$win/tools/fetch/kelvane-fetch.exe}"
floor="$win/tests/windows/win_bench_download_floor.exe"
server_exe="$linux/tools/content-server/kelvane-content-server"
work="$(mktemp -d /tmp/kelvane-wine-kinds.XXXXXX)"
export WINEPREFIX="$win/wine" WINEARCH=win64 WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
server_pid=
cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null
  wineserver -k 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

# shellcheck source=bench/download/wine_bench_games.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_bench_games.sh"
publish_and_serve_games wine-kinds-key

wineserver -k 2>/dev/null
wineserver -w 2>/dev/null
setsid wineserver -f -p -d1 </dev/null >/dev/null 2>"$work/server.trace" &
sleep 0.5
# The prefix's services start with the first program and stay; they are not what is counted.
wine cmd /c exit >/dev/null 2>&1
sleep 2

echo "requests to Wine's server per file, by name, load $(cut -d' ' -f1-3 /proc/loadavg)"
for way in fetch-file fetch-null floor; do
  for count in 20 40; do
    target="$work/target"
    rm -rf "$target"
    before="$(wc -l <"$work/server.trace")"
    case "$way" in
      fetch-file | fetch-null)
        sink="$work/out.txt"
        [ "$way" = fetch-null ] && sink=/dev/null
        wine "$fetch" "72$count" "Z:${target//\//\\}" >"$sink" 2>/dev/null ||
          echo "wine_request_kinds: $way failed" >&2
        ;;
      floor)
        wine "$floor" "$base" "$base/api/time" "72$count" 1.0 \
          "Z:${work//\//\\}\\content\\72$count\\1.0.json" "Z:${target//\//\\}" >/dev/null 2>&1 ||
          echo "wine_request_kinds: floor failed" >&2
        ;;
    esac
    # What the server still does for the program after it ended (its last closes) is its.
    sleep 1
    tail -n +"$((before + 1))" "$work/server.trace" >"$work/$way-$count.trace"
  done
done

python3 - "$work" <<'PY'
import collections, re, sys
work = sys.argv[1]
# A request: "0024: name( arguments )"; its reply reads "0024: name() = STATUS ...".
request = re.compile(r"^[0-9a-f]{4}: ([a-z_0-9]+)\((?!\) = )")
def kinds(path):
    counts = collections.Counter()
    with open(path, errors="replace") as trace:
        for line in trace:
            match = request.match(line)
            if match:
                counts[match.group(1)] += 1
    return counts
for way in ("fetch-file", "fetch-null", "floor"):
    a, b = kinds(f"{work}/{way}-20.trace"), kinds(f"{work}/{way}-40.trace")
    print(f"{way:12s} {(sum(b.values()) - sum(a.values())) / 20:7.1f} per file")
    for name in sorted(set(a) | set(b), key=lambda n: a[n] - b[n]):
        per_file = (b[name] - a[name]) / 20
        if abs(per_file) >= 0.5:
            print(f"    {name:28s} {per_file:7.1f}")
PY
