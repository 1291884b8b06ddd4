#!/bin/sh
# Requests per second of the blob server against nginx serving the same
# bytes (one 1 MiB and one 1 KiB blob), both on loopback, measured with wrk.
# Each pair runs `runs` times, ours then nginx's at once, and the medians of
# both and of the ratios within a run are printed.
# Not run by CI; needs scripts/setup-deps --bench.
# Usage: bench/blob_server_bench.sh [seconds] [connections] [runs]
set -eu

root=$(cd "$(dirname "$0")/.." && pwd)
secs=${1:-5}
conns=${2:-16}
runs=${3:-3}
work=$(mktemp -d)
server_pid=
nginx_pid=

cleanup() {
  [ -n "$server_pid" ] && kill "$server_pid" 2>/dev/null && wait "$server_pid" 2>/dev/null || true
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

(cd "$root" && cmake --build --preset default --target blob_server_main >/dev/null)
mkdir -p "$work/www"
# nginx started as root serves as an unprivileged worker user.
chmod 755 "$work" "$work/www"

# The blob server writes the blobs' bytes for nginx and prints its port.
"$root/build/bench/blob_server_main" "$work/www" >"$work/port" &
server_pid=$!
for _ in $(seq 50); do [ -s "$work/port" ] && break; sleep 0.1; done
blob_port=$(cat "$work/port")

nginx_port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
mkdir -p "$work/tmp"
cat >"$work/nginx.conf" <<CONF
worker_processes auto;
daemon off;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 1024; }
http {
  access_log off;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  types { application/octet-stream bin; }
  server {
    listen 127.0.0.1:$nginx_port;
    root $work/www;
  }
}
CONF
nginx -p "$work" -c "$work/nginx.conf" -e "$work/error.log" &
nginx_pid=$!
sleep 0.5

rps() {
  wrk -t2 -c"$conns" -d"${secs}s" "$1" | awk '/^Requests\/sec:/ { print $2 }'
}

# The same bytes from both before measuring.
check() {
  curl -s "$1" | cmp -s - "$2" || { echo "$1 does not serve $2" >&2; cat "$work/error.log" >&2; exit 1; }
}
check "http://127.0.0.1:$blob_port/blob?0&0" "$work/www/big.bin"
check "http://127.0.0.1:$nginx_port/big.bin" "$work/www/big.bin"
check "http://127.0.0.1:$blob_port/blob?0&1" "$work/www/small.bin"

median() { sort -g | awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.2f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }

printf '%-8s %4s %14s %14s %8s\n' blob run "blob server" nginx ratio
for pair in "1MiB 0 big.bin" "1KiB 1 small.bin"; do
  set -- $pair
  : >"$work/ours" ; : >"$work/theirs" ; : >"$work/ratios"
  for run in $(seq "$runs"); do
    ours=$(rps "http://127.0.0.1:$blob_port/blob?0&$2")
    theirs=$(rps "http://127.0.0.1:$nginx_port/$3")
    ratio=$(awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }')
    printf '%-8s %4s %14s %14s %8s\n' "$1" "$run" "$ours" "$theirs" "$ratio"
    echo "$ours" >>"$work/ours"; echo "$theirs" >>"$work/theirs"; echo "$ratio" >>"$work/ratios"
  done
  printf '%-8s %4s %14s %14s %8s\n' "$1" median "$(median <"$work/ours")" "$(median <"$work/theirs")" "$(median <"$work/ratios")"
done
