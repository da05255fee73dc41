#!/bin/sh
# Runs kxtrm-bench on its smallest size and checks that every case printed its line: keeps the
# benchmark building and working. Figures are not judged here.
set -eu
bench=$1
out=$(mktemp)
trap 'rm -f "$out"' EXIT
backends="sqlite"
servers=""
set -- --quick
if [ -n "${KXTRM_TEST_PG_HOST:-}" ]; then
    servers="postgres odbc"
    export KXTRM_BENCH_PG_PASSWORD="${KXTRM_TEST_PG_PASSWORD:-}"
    set -- "$@" --pg-host "$KXTRM_TEST_PG_HOST" --pg-port "${KXTRM_TEST_PG_PORT:-5432}" \
        --pg-user "${KXTRM_TEST_PG_USER:-}"
fi
# The SQL Server the tests are given, if any, with the tests' tag in its databases' names.
if [ -n "${KXTRM_TEST_TDS_HOST:-}" ]; then
    servers="$servers sqlserver"
    export KXTRM_BENCH_TDS_PASSWORD="${KXTRM_TEST_TDS_PASSWORD:-}"
    set -- "$@" --tds-host "$KXTRM_TEST_TDS_HOST" --tds-port "${KXTRM_TEST_TDS_PORT:-1433}" \
        --tds-user "${KXTRM_TEST_TDS_USER:-}" --tds-tag "${KXTRM_TEST_DB_TAG:-}"
fi
backends="$backends $servers"
"$bench" "$@" >"$out"
cat "$out"
status=0
for backend in $servers; do
    if ! grep -q "^case=connect backend=$backend rows=1000 ours_ms=[0-9.]* ref_ms=[0-9.]* ratio=" "$out"; then
        echo "missing: case=connect backend=$backend" >&2
        status=1
    fi
done
for backend in $backends; do
    for case in open paint filter-eq filter-like save delete paste import; do
        if ! grep -q "^case=$case backend=$backend rows=1000 ours_ms=[0-9.]* ref_ms=[0-9.]* ratio=" "$out"; then
            echo "missing: case=$case backend=$backend" >&2
            status=1
        fi
    done
    grep -q "^memory backend=$backend rows=1000 bytes_per_row=" "$out" ||
        { echo "missing: memory backend=$backend" >&2; status=1; }
done
# The list's commands work on the rows in memory: measured once, on SQLite.
for case in export-xlsx export-csv find refresh; do
    if ! grep -q "^case=$case backend=sqlite rows=1000 ours_ms=[0-9.]* ref_ms=[0-9.]* ratio=" "$out"; then
        echo "missing: case=$case backend=sqlite" >&2
        status=1
    fi
done
exit $status
