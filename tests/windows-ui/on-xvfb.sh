#!/usr/bin/env bash
# on-xvfb.sh <wine-prefix> <program.exe> [args...]: runs a Windows test under Wine on a private
# Xvfb with a window manager, and exits with its code. It runs in a copy of the prefix with a
# wineserver of its own: Wine's desktop process belongs to the first program of a server, and
# one started without a display (a headless test) leaves later windows without a driver. The
# output goes to a file and is shown afterwards: Wine's helper processes inherit a pipe and
# keep it open, so a reader of a pipe would wait for ever. With KELVANE_WINE_DESKTOP=WxH the
# program runs in a Wine desktop of that size, whose size it may change (Xvfb's own cannot).
#
# KELVANE_XVFB_SCREEN (default 1280x800x24) sizes the screen; KELVANE_WINE_LOGPIXELS sets the
# prefix copy's display DPI (192 is a 200 % display) before the program starts.
set -uo pipefail
source_prefix="$1"
shift
work="$(mktemp -d "${TMPDIR:-/tmp}/kelvane-xvfb.XXXXXX")"
cp -a "$source_prefix" "$work/prefix"
# The copy keeps the architecture scripts/wine-prefix recorded (an empty record: a 32-bit one).
arch="$(cat "$source_prefix/.kelvane-ready" 2>/dev/null || true)"
export WINEPREFIX="$work/prefix" WINEARCH="${arch:-win32}" WINEDEBUG=-all
export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
server=""
for n in $(seq 0 40); do
  display=$(( (RANDOM % 400) + 200 ))
  Xvfb ":$display" -screen 0 "${KELVANE_XVFB_SCREEN:-1280x800x24}" -nolisten tcp -auth /dev/null >"$work/xvfb.log" 2>&1 &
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
if [ -n "${KELVANE_WINE_DESKTOP:-}" ]; then
  wine reg add 'HKCU\Software\Wine\Explorer' /v Desktop /d Default /f >/dev/null 2>&1
  wine reg add 'HKCU\Software\Wine\Explorer\Desktops' /v Default /d "$KELVANE_WINE_DESKTOP" /f \
    >/dev/null 2>&1
  # The desktop is chosen when the server's first program starts.
  wineserver -k 2>/dev/null
  wineserver -w 2>/dev/null
fi
if [ -n "${KELVANE_WINE_LOGPIXELS:-}" ]; then
  wine reg add 'HKCU\Control Panel\Desktop' /v LogPixels /t REG_DWORD \
    /d "$KELVANE_WINE_LOGPIXELS" /f >"$work/reg.log" 2>&1 </dev/null
fi
wine "$@" >"$work/out.log" 2>&1 </dev/null
code=$?
wineserver -k 2>/dev/null
cat "$work/out.log"
[ -n "$wm" ] && kill "$wm" 2>/dev/null
kill "$server" 2>/dev/null
wait 2>/dev/null
rm -rf "$work"
exit "$code"
