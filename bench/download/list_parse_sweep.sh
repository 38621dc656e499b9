#!/usr/bin/env bash
# bench/download/list_parse_sweep.sh <linux build> [windows build] [sizes in MiB...]
#
# The peak memory of reading a file list, for every shape at several sizes up to the bound of
# 64 MiB, on Linux and (given its build) in the 32-bit Windows build under Wine in its 64-bit
# prefix, where it runs through WoW64 with 4 GiB of address space. Each row is one process (the
# peak is a process's), the parse alone and then the parse with the download task's steps after
# it (--task). One line per run, as bench_download_list_parse prints it.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
linux="$(cd "${1:?usage: list_parse_sweep.sh <linux build> [windows build] [MiB...]}" && pwd)"
win=""
if [ $# -ge 2 ] && [ -d "$2" ]; then
  win="$(cd "$2" && pwd)"
  shift
fi
shift
sizes=("$@")
[ ${#sizes[@]} -gt 0 ] || sizes=(1 8 32 64)
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
for shape in paths typical empty; do
  for mib in "${sizes[@]}"; do
    for mode in "" --task; do
      printf 'linux   %-3s MiB %-6s ' "$mib" "${mode:-parse}"
      "$linux/bench/download/bench_download_list_parse" --shape "$shape" --mib "$mib" $mode
      if [ -n "$win" ]; then
        printf 'windows %-3s MiB %-6s ' "$mib" "${mode:-parse}"
        "$root/scripts/wine-env" "$win" wine \
          "$win/tests/windows/win_bench_download_list_parse.exe" --shape "$shape" --mib "$mib" \
          $mode | tr -d '\r'
      fi
    done
  done
done
echo "load: $(cut -d' ' -f1-3 /proc/loadavg)"
