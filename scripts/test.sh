#!/usr/bin/env bash
# Installs what is needed, builds with AddressSanitizer and UndefinedBehaviorSanitizer, fuzzes
# the parsers briefly, starts a throwaway PostgreSQL server and runs every test.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/setup.sh

build=build/test
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKXTRM_SANITIZE=ON >/dev/null
cmake --build "$build" --parallel "$(nproc)"

# The package's release build runs beside the fuzzer, which keeps only one core busy.
mkdir -p build
bash scripts/package-check.sh --build-only >build/package-build.log 2>&1 &
package_build=$!

# A short libFuzzer run of the connection-string, settings-file and query-condition parsers.
fuzz_status=0
bash scripts/fuzz.sh "${KXTRM_FUZZ_SECONDS:-45}" || fuzz_status=$?

if ! wait "$package_build"; then
  cat build/package-build.log
  exit 1
fi
[ "$fuzz_status" -eq 0 ] || exit "$fuzz_status"

pgdir=$(mktemp -d /tmp/kxtrm-pgtest.XXXXXX)
trap 'bash scripts/pg-test-server.sh stop "$pgdir"' EXIT
eval "$(bash scripts/pg-test-server.sh start "$pgdir")"
# PostgreSQL tests fail rather than skip when the server is missing here.
export KXTRM_REQUIRE_PG=1
export QT_QPA_PLATFORM=offscreen

ctest --test-dir "$build" --output-on-failure --parallel "$(nproc)" "$@"

# Installs the release build into a staging folder, builds the Debian package and checks both.
bash scripts/package-check.sh
