#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server for the tests: its own data folder, loopback
# only, a free port, password authentication over TCP.
#   pg-test-server.sh start DIR   prints the environment lines to source
#   pg-test-server.sh stop DIR
#   pg-test-server.sh pause DIR   stops the server but keeps its data (a server outage)
#   pg-test-server.sh resume DIR  starts it again on the same port
set -euo pipefail

action=${1:?start or stop}
dir=${2:?data folder}

pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -x "$pgbin/initdb" ] || { echo "PostgreSQL server binaries not found" >&2; exit 1; }

# The server refuses to run as root; as root it runs as the postgres account.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then runuser -u postgres -- "$@"; else "$@"; fi
}

case "$action" in
start)
  rm -rf "$dir"
  mkdir -p "$dir"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  as_owner "$pgbin/initdb" -D "$dir/data" -U kxtrm --auth-local=trust --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  options="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c fsync=off -c max_connections=100"
  echo "$options" >"$dir/options"
  as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" start >/dev/null
  as_owner "$pgbin/psql" -h "$dir" -p "$port" -U kxtrm -d postgres -q \
    -c "ALTER USER kxtrm PASSWORD '$password'" >/dev/null
  echo "export KXTRM_TEST_PG_HOST=127.0.0.1"
  echo "export KXTRM_TEST_PG_PORT=$port"
  echo "export KXTRM_TEST_PG_USER=kxtrm"
  echo "export KXTRM_TEST_PG_PASSWORD=$password"
  echo "export KXTRM_TEST_PG_DIR=$dir"
  ;;
pause)
  as_owner "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
  ;;
resume)
  as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$(cat "$dir/options")" \
    start >/dev/null
  ;;
stop)
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$pgbin/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null || true
  fi
  rm -rf "$dir"
  ;;
*)
  echo "unknown action: $action" >&2
  exit 2
  ;;
esac
