# Sourced by the Wine benchmarks.
#
# publish_and_serve_games <signing key> [file counts...]: publishes one game per count (20 and
# 40 when none is given) of that many files of 64 KiB, content id 72<count> (7220, 7240), into
# $work/content, serves them from the Linux content server and points the engine's settings at
# it. Needs work and server_exe; sets server_pid and base.
publish_and_serve_games() {
  local key="$1" count i
  shift
  [ "$#" -gt 0 ] || set -- 20 40
  for count in "$@"; do
    mkdir -p "$work/source-$count/data"
    for i in $(seq 0 $((count - 1))); do
      head -c 65536 /dev/urandom >"$work/source-$count/data/f$i.bin"
    done
    "$server_exe" publish --root "$work/content" --id "72$count" --version 1.0 \
      --from "$work/source-$count" >/dev/null
  done
  KELVANE_SIGNING_KEY="$key" "$server_exe" serve --root "$work/content" --port 0 \
    --url-file "$work/url" </dev/null >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.05; done
  base="$(cat "$work/url")"
  export KELVANE_CONTENT_URL="$base" KELVANE_TIME_URL="$base/api/time" KELVANE_SIGNING_KEY="$key"
  export KELVANE_COLLECTOR_HOST=127.0.0.1
}

# start_wine_server: one Wine server for the whole script, with the prefix's services already
# started (they start with the first program the server serves and stay with it, so a program
# timed or traced first would carry them). Its output goes nowhere, or a caller reading the
# script's output through a pipe would wait for the server to close it. Needs root and win.
start_wine_server() {
  "$root/scripts/wine-env" "$win" wineserver -p >/dev/null 2>&1 || true
  "$root/scripts/wine-env" "$win" wine cmd /c exit >/dev/null 2>&1 || true
}

# stop_bench: the trap at the end of a script that used the two above: the content server and
# the Wine server stopped, the work folder removed.
stop_bench() {
  [ -n "${server_pid:-}" ] && kill "$server_pid" 2>/dev/null || true
  "$root/scripts/wine-env" "$win" wineserver -k 2>/dev/null || true
  rm -rf "$work"
}
