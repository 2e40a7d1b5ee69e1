#!/usr/bin/env bash
# A private PostgreSQL 15 server for the team store's tests and benchmarks.
#   test-postgres.sh start DIR PORT [tls]
#                                     initdb into DIR/data (once) and start the server on
#                                     127.0.0.1:PORT and a Unix socket in DIR; waits until it
#                                     accepts connections. The superuser role is zorvik_admin
#                                     (trusted on the socket); TCP logins need a password.
#                                     With tls: ssl=on with a self-signed certificate for
#                                     127.0.0.1 made by openssl (DIR/server.crt, its own root).
#   test-postgres.sh restart DIR      start again after stop or kill, on the same port
#   test-postgres.sh stop DIR         fast shutdown
#   test-postgres.sh kill DIR         SIGKILL every process of the server (a crash)
# As root the server runs as the user nobody (PostgreSQL refuses to run as root).
set -euo pipefail

bin=/usr/lib/postgresql/15/bin
cmd=${1:?command}
dir=${2:?folder}

as_server() {
  if [ "$(id -u)" -eq 0 ]; then
    setpriv --reuid=65534 --regid=65534 --clear-groups -- "$@"
  else
    "$@"
  fi
}

wait_ready() {
  local port=$1
  for _ in $(seq 1 200); do
    if "$bin/pg_isready" -q -h "$dir" -p "$port"; then return 0; fi
    sleep 0.05
  done
  echo "test-postgres: the server did not start; its log:" >&2
  cat "$dir/server.log" >&2 || true
  return 1
}

start_server() {
  local port
  port=$(cat "$dir/port")
  rm -f "$dir/server.pgid"
  local tls=()
  if [ -f "$dir/server.crt" ]; then
    tls=(-c ssl=on -c ssl_cert_file="$dir/server.crt" -c ssl_key_file="$dir/server.key")
  fi
  # A session of its own, so that kill reaches every process of the server by its group.
  as_server setsid "$bin/postgres" -D "$dir/data" -c listen_addresses=127.0.0.1 -c port="$port" \
    -c unix_socket_directories="$dir" -c fsync=off -c shared_buffers=16MB -c max_connections=40 \
    -c log_min_messages=warning "${tls[@]}" >>"$dir/server.log" 2>&1 &
  wait_ready "$port"
  # setsid made the postmaster the leader of its own process group.
  head -n 1 "$dir/data/postmaster.pid" >"$dir/server.pgid"
}

case "$cmd" in
  start)
    port=${3:?port}
    mkdir -p "$dir"
    if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 "$dir"; fi
    echo "$port" >"$dir/port"
    if [ "${4:-}" = tls ] && [ ! -f "$dir/server.crt" ]; then
      openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 \
        -subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 \
        -keyout "$dir/server.key" -out "$dir/server.crt" >"$dir/openssl.log" 2>&1 ||
        { cat "$dir/openssl.log" >&2; exit 1; }
      chmod 0600 "$dir/server.key"
      if [ "$(id -u)" -eq 0 ]; then chown 65534:65534 "$dir/server.key" "$dir/server.crt"; fi
    fi
    if [ ! -f "$dir/data/PG_VERSION" ]; then
      as_server "$bin/initdb" -D "$dir/data" -U zorvik_admin -A trust -N -E UTF8 --locale=C >"$dir/initdb.log" 2>&1 ||
        { cat "$dir/initdb.log" >&2; exit 1; }
      cat >"$dir/data/pg_hba.conf" <<'HBA'
local all all                 trust
host  all all 127.0.0.1/32    scram-sha-256
HBA
    fi
    start_server
    ;;
  restart)
    start_server
    ;;
  stop)
    if [ -f "$dir/data/postmaster.pid" ]; then
      as_server "$bin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null 2>&1 || true
    fi
    ;;
  kill)
    if [ -f "$dir/server.pgid" ]; then
      kill -9 -- "-$(cat "$dir/server.pgid")" 2>/dev/null || true
      for _ in $(seq 1 100); do
        kill -0 -- "-$(cat "$dir/server.pgid")" 2>/dev/null || break
        sleep 0.02
      done
    fi
    ;;
  *)
    echo "usage: test-postgres.sh start DIR PORT [tls] | restart DIR | stop DIR | kill DIR" >&2
    exit 2
    ;;
esac
