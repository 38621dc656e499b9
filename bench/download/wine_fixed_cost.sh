#!/usr/bin/env bash
# bench/download/wine_fixed_cost.sh <windows build> <linux build> [samples]
#                                   [other kelvane-fetch.exe]
#
# What one run costs under Wine beyond its files: kelvane-fetch.exe and the bare libcurl floor
# built for Windows each download a game of one 64 KiB file over HTTP from the Linux content
# server, beside `kelvane-fetch.exe --help` (what starting the program costs Wine). The ways take
# turns, a first round warms up, and each prints its median wall time and CPU time (its
# processes' and the Wine server's, which serves every call). The difference between
# kelvane-fetch.exe and the floor is what the engine does once per run: the network service's
# pools, the requests before the first file and the end event, the reporters. Another build's
# kelvane-fetch.exe, given last, is timed in the same turns.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
win="$(cd "${1:?usage: wine_fixed_cost.sh <windows build> <linux build> [samples] [exe]}" && pwd)"
linux="$(cd "${2:?}" && pwd)"
samples="${3:-15}"
other="${4:-}"
server_exe="$linux/tools/content-server/kelvane-content-server"
work="$(mktemp -d /tmp/kelvane-wine-fixed.XXXXXX)"
server_pid=
# shellcheck source=bench/download/wine_bench_games.sh
. "$(dirname "${BASH_SOURCE[0]}")/wine_bench_games.sh"
trap stop_bench EXIT

publish_and_serve_games wine-fixed-key 1
start_wine_server

echo "one 64 KiB file over HTTP under Wine, $samples samples, load $(cut -d' ' -f1-3 /proc/loadavg)"
PYTHONDONTWRITEBYTECODE=1 PYTHONPATH="$root/tests/windows" python3 - "$root/scripts/wine-env" \
  "$win" "$work" "$base" "$samples" "$other" <<'PY'
import shutil, statistics, subprocess, sys, time
from pathlib import Path

# The same CPU accounting as the Wine fetch bench: the runs' processes and the Wine server.
from wine_fetch_test import children_cpu_seconds as children_cpu
from wine_fetch_test import wineserver_cpu_seconds as wineserver_cpu

wine_env, win, work, base, samples, other = sys.argv[1:]
target = Path(work) / "target"
windows_target = "Z:" + str(target).replace("/", "\\")
listing = "Z:" + str(Path(work) / "content" / "721" / "1.0.json").replace("/", "\\")
wine = [wine_env, win, "wine"]
ways = [("kelvane-fetch.exe", wine + [f"{win}/tools/fetch/kelvane-fetch.exe", "721",
                                       windows_target]),
        ("floor", wine + [f"{win}/tests/windows/win_bench_download_floor.exe", base,
                          f"{base}/api/time", "721", "1.0", listing, windows_target]),
        ("kelvane-fetch.exe --help", wine + [f"{win}/tools/fetch/kelvane-fetch.exe", "--help"])]
if other:
    ways.insert(1, ("the other kelvane-fetch.exe", wine + [other, "721", windows_target]))

wall = {name: [] for name, _ in ways}
cpu = {name: [] for name, _ in ways}
for i in range(int(samples) + 1):
    for turn in range(len(ways)):
        name, command = ways[(turn + i) % len(ways)]
        shutil.rmtree(target, ignore_errors=True)
        cpu_start, start = children_cpu() + wineserver_cpu(), time.monotonic()
        code = subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                              timeout=300).returncode
        if code != 0:
            sys.exit(f"wine_fixed_cost: {name} exited {code}")
        if i > 0:
            wall[name].append(time.monotonic() - start)
            cpu[name].append(children_cpu() + wineserver_cpu() - cpu_start)
for name, _ in ways:
    print(f"{name:<28} wall {statistics.median(wall[name]):.3f} s   "
          f"CPU {statistics.median(cpu[name]):.3f} s")
PY
