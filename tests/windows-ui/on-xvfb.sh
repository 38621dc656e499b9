#!/usr/bin/env bash
# on-xvfb.sh <program...>: runs a program (a Windows test under wine) on a private Xvfb with a
# window manager, and exits with its code. Its output goes to a file and is shown afterwards:
# Wine's helper processes inherit a pipe and keep it open, so a reader of a pipe would wait
# for ever.
set -uo pipefail
work="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-xvfb.XXXXXX")"
server=""
for n in $(seq 0 40); do
  display=$(( (RANDOM % 400) + 200 ))
  Xvfb ":$display" -screen 0 1280x800x24 -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
  server=$!
  for _ in $(seq 50); do
    if [ -e "/tmp/.X11-unix/X$display" ]; then break; fi
    if ! kill -0 "$server" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if kill -0 "$server" 2>/dev/null && [ -e "/tmp/.X11-unix/X$display" ]; then break; fi
  server=""
done
if [ -z "$server" ]; then
  echo "on-xvfb: no display could be started" >&2
  rm -rf "$work"
  exit 1
fi
export DISPLAY=":$display"
wm=""
if command -v openbox >/dev/null; then
  openbox >"$work/wm.log" 2>&1 &
  wm=$!
fi
"$@" >"$work/out.log" 2>&1
code=$?
cat "$work/out.log"
[ -n "$wm" ] && kill "$wm" 2>/dev/null
kill "$server" 2>/dev/null
wait 2>/dev/null
rm -rf "$work"
exit "$code"
