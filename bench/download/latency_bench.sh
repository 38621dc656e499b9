#!/usr/bin/env bash
# bench/download/latency_bench.sh <linux build> [delay ms each way] [files] [samples]
#
# kelvane-fetch and the bare libcurl floor (bench_download_floor) against kelvane-content-server
# behind an emulated link delay, over HTTP and HTTPS: per-file time and the number of requests
# each makes, counted in the server's request log. The client and the server sit in two
# network namespaces of their own, joined by two tap devices through vde_switch and wirefilter
# (-d: the delay, both directions; this kernel has no netem). Needs root, and Debian's
# vde-switch and vde-wirefilter (scripts/packages.txt).
#
# The server binds loopback addresses only, so the link carries 127.77.0.0/24: each namespace
# keeps just 127.0.0.1 on its own lo and lets the tap route the rest of 127/8 (route_localnet).
# Nothing leaves the two namespaces.
set -euo pipefail
build="$(cd "${1:?usage: latency_bench.sh <linux build> [delay ms] [files] [samples]}" && pwd)"
delay="${2:-25}"
files="${3:-20}"
samples="${4:-3}"
server_exe="$build/tools/content-server/kelvane-content-server"
fetch_exe="$build/tools/fetch/kelvane-fetch"
floor_exe="$build/bench/download/bench_download_floor"
for tool in vde_switch wirefilter "$server_exe" "$fetch_exe" "$floor_exe"; do
  command -v "$tool" >/dev/null || { echo "latency_bench: $tool missing" >&2; exit 1; }
done

work="$(mktemp -d /tmp/kelvane-latency.XXXXXX)"
client="kvlat-c-$$"
server="kvlat-s-$$"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  # wirefilter and its sleep form a process group of their own (setsid).
  [ -s "$work/wirefilter.pid" ] && kill -- "-$(cat "$work/wirefilter.pid")" 2>/dev/null || true
  [ -f "$work/switch.pid" ] && kill "$(cat "$work/switch.pid")" 2>/dev/null || true
  ip netns del "$client" 2>/dev/null || true
  ip netns del "$server" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# --- the link -------------------------------------------------------------------------------
ip netns add "$client"
ip netns add "$server"
setup_side() {  # namespace tap address
  ip -n "$1" link set lo up
  ip -n "$1" addr del 127.0.0.1/8 dev lo
  ip -n "$1" addr add 127.0.0.1/32 dev lo
  ip -n "$1" tuntap add dev "$2" mode tap
  ip -n "$1" addr add "$3/24" dev "$2"
  ip -n "$1" link set "$2" up
  ip netns exec "$1" sysctl -q -w net.ipv4.conf.all.route_localnet=1 \
    "net.ipv4.conf.$2.route_localnet=1"
}
setup_side "$client" tapc 127.77.0.1
setup_side "$server" taps 127.77.0.2
ip netns exec "$client" vde_switch --daemon --hub --tap tapc --sock "$work/switch" \
  --pidfile "$work/switch.pid" </dev/null >"$work/switch.log" 2>&1
# wirefilter needs an open standard input; through dpipe it would damage packets.
ip netns exec "$server" setsid -f sh -c \
  "echo \$\$ >'$work/wirefilter.pid'; sleep infinity | wirefilter -v '$work/switch:tap://taps' -d $delay" \
  </dev/null >"$work/wirefilter.log" 2>&1

# --- content and certificates ---------------------------------------------------------------
mkdir -p "$work/source/data" "$work/content"
for i in $(seq 0 $((files - 1))); do head -c 65536 /dev/urandom >"$work/source/data/f$i.bin"; done
"$server_exe" publish --root "$work/content" --id 7301 --version 1.0 --from "$work/source" >/dev/null
printf 'subjectAltName=IP:127.77.0.2\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' \
  >"$work/server.ext"
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
  -keyout "$work/ca.key" -out "$work/ca.pem" -subj "/CN=Kelvane Latency CA" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/server.key" \
  -out "$work/server.csr" -subj /CN=127.77.0.2 2>/dev/null
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/server.ext" -out "$work/server.pem" 2>/dev/null
key="latency-bench-key"

now_ms() { date +%s%3N; }
requests() { if [ -f "$1" ]; then wc -l <"$1"; else echo 0; fi; }

echo "link: ${delay} ms each way; $files files of 64 KiB, $samples paired samples;" \
  "load $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-14s %12s %14s %16s\n' proto way "ms per file" "requests/run" "requests/file"
for proto in http https; do
  tls=()
  [ "$proto" = https ] && tls=(--cert "$work/server.pem" --key "$work/server.key")
  log="$work/requests-$proto.jsonl"
  : >"$work/url-$proto"
  ip netns exec "$server" env KELVANE_SIGNING_KEY="$key" "$server_exe" serve \
    --root "$work/content" --host 127.77.0.2 --port 0 --url-file "$work/url-$proto" \
    --log "$log" "${tls[@]}" </dev/null >/dev/null 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do [ -s "$work/url-$proto" ] && break; sleep 0.05; done
  base="$(cat "$work/url-$proto")"
  # Up once the time answers across the link; a TCP connect takes one round trip.
  for _ in $(seq 100); do
    ip netns exec "$client" curl -s -k -o /dev/null "$base/api/time" && break
    sleep 0.1
  done
  rtt="$(ip netns exec "$client" curl -s -k -o /dev/null -w '%{time_connect}' "$base/api/time")"
  echo "$proto: TCP connect across the link ${rtt} s"
  ca=()
  [ "$proto" = https ] && ca=("$work/ca.pem")
  declare -A total=() counted=()
  for way in kelvane-fetch floor; do total[$way]=0; counted[$way]=0; done
  for s in $(seq "$samples"); do
    for way in kelvane-fetch floor; do
      target="$work/target-$way"
      rm -rf "$target"; mkdir -p "$target"
      before="$(requests "$log")"
      start="$(now_ms)"
      if [ "$way" = kelvane-fetch ]; then
        ip netns exec "$client" env KELVANE_CONTENT_URL="$base" KELVANE_TIME_URL="$base/api/time" \
          KELVANE_SIGNING_KEY="$key" KELVANE_CA_BUNDLE="${ca[0]:-}" \
          KELVANE_COLLECTOR_HOST=127.0.0.1 "$fetch_exe" 7301 "$target" >/dev/null 2>&1
      else
        ip netns exec "$client" env KELVANE_SIGNING_KEY="$key" "$floor_exe" "$base" \
          "$base/api/time" 7301 1.0 "$work/content/7301/1.0.json" "$target" "${ca[@]}" \
          >/dev/null 2>&1
      fi
      took=$(($(now_ms) - start))
      sleep 0.3  # the log line is written once the answer has gone out
      total[$way]=$((total[$way] + took))
      counted[$way]=$((counted[$way] + $(requests "$log") - before))
    done
  done
  for way in kelvane-fetch floor; do
    awk -v p="$proto" -v w="$way" -v t="${total[$way]}" -v r="${counted[$way]}" -v n="$samples" \
      -v f="$files" 'BEGIN { printf "%-6s %-14s %12.1f %14.1f %16.2f\n", p, w, t / n / f, r / n, r / n / f }'
  done
  kill "${pids[-1]}"; wait "${pids[-1]}" 2>/dev/null || true
  unset total counted
done
