#!/usr/bin/env bash
# Starts or stops a throwaway PostgreSQL server for the tests: its own data folder, loopback
# only, a free port, password authentication over TCP and over its private socket alike.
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
  # The folder holds the data, the socket and the password file: it stays private. One left by
  # an earlier run (or made by mktemp -d) is emptied, never replaced, so no other user can slip
  # a folder of their own in between; anything else at that path is refused.
  umask 077
  owner_ok() {
    local uid
    uid=$(stat -c %u "$1")
    [ "$uid" -eq "$(id -u)" ] || { [ "$(id -u)" -eq 0 ] && [ "$uid" -eq "$(id -u postgres)" ]; }
  }
  if [ -e "$dir" ] || [ -L "$dir" ]; then
    if [ -L "$dir" ] || [ ! -d "$dir" ] || ! owner_ok "$dir"; then
      echo "$dir is not a folder of this user's; choose another" >&2
      exit 1
    fi
    chmod 0700 "$dir"
    # A server still running on the old data is stopped first, not orphaned.
    if [ -f "$dir/data/postmaster.pid" ]; then
      as_owner "$pgbin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null || true
    fi
    find "$dir" -mindepth 1 -delete
  else
    mkdir -p -- "$(dirname -- "$dir")"
    mkdir -m 0700 -- "$dir"
  fi
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir"
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  password=$(head -c 18 /dev/urandom | base64 | tr -d '/+=')
  # Every connection, over the socket too, gives the password; initdb reads it from a file
  # that only the server's account can read, removed at once.
  printf '%s\n' "$password" >"$dir/pwfile"
  [ "$(id -u)" -eq 0 ] && chown postgres:postgres "$dir/pwfile"
  as_owner "$pgbin/initdb" -D "$dir/data" -U kxtrm --pwfile="$dir/pwfile" \
    --auth-local=scram-sha-256 --auth-host=scram-sha-256 \
    -E UTF8 --locale=C.UTF-8 >"$dir/initdb.log" 2>&1
  rm -f "$dir/pwfile"
  options="-c listen_addresses=127.0.0.1 -c port=$port -c unix_socket_directories=$dir -c unix_socket_permissions=0700 -c fsync=off -c max_connections=100"
  echo "$options" >"$dir/options"
  as_owner "$pgbin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 -o "$options" start >/dev/null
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
