# Sourced by the Wine request benchmarks: publishes a game of 20 and one of 40 files of 64 KiB
# (content ids 7220 and 7240) into $work/content, serves them from the Linux content server and
# points the engine's settings at it. Needs work and server_exe; sets server_pid and base.
publish_and_serve_games() {  # signing key
  local count i
  for count in 20 40; do
    mkdir -p "$work/source-$count/data"
    for i in $(seq 0 $((count - 1))); do
      head -c 65536 /dev/urandom >"$work/source-$count/data/f$i.bin"
    done
    "$server_exe" publish --root "$work/content" --id "72$count" --version 1.0 \
      --from "$work/source-$count" >/dev/null
  done
  KELVANE_SIGNING_KEY="$1" "$server_exe" serve --root "$work/content" --port 0 \
    --url-file "$work/url" </dev/null >/dev/null 2>&1 &
  server_pid=$!
  for _ in $(seq 100); do [ -s "$work/url" ] && break; sleep 0.05; done
  base="$(cat "$work/url")"
  export KELVANE_CONTENT_URL="$base" KELVANE_TIME_URL="$base/api/time" KELVANE_SIGNING_KEY="$1"
  export KELVANE_COLLECTOR_HOST=127.0.0.1
}
