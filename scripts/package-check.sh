#!/usr/bin/env bash
# Builds the two programs for release in build/pkg, installs them into a staging folder, builds
# the Debian package and checks what came out: every file in place, the package's dependencies,
# the desktop entry and AppStream validators, kxtrm-settings --help, and a start of the staged
# kxtrm for a new user under Xvfb that ends with its window closed as a window manager would.
#   scripts/package-check.sh               build and check
#   scripts/package-check.sh --build-only  build only (the test command does this early)
set -euo pipefail
cd "$(dirname "$0")/.."

app_id=io.github.kxtrm.kxtrm
build=build/pkg

# Run under Xvfb by the check below: starts kxtrm, waits until its window is mapped, sends the
# window WM_DELETE_WINDOW and returns kxtrm's exit code.
if [ "${1:-}" = --start-and-close ]; then
  program=$2
  timeout -s KILL 60 "$program" &
  pid=$!
  window=
  for _ in $(seq 300); do
    window=$(xdotool search --onlyvisible --name '^FKXTRM$' 2>/dev/null | head -n1) || true
    if [ -n "$window" ] || ! kill -0 "$pid" 2>/dev/null; then break; fi
    sleep 0.1
  done
  if [ -z "$window" ]; then
    echo "no window FKXTRM came up; windows shown:" >&2
    xdotool search --onlyvisible --name . getwindowname %@ >&2 2>/dev/null || true
    kill "$pid" 2>/dev/null || true
    wait "$pid" || true
    exit 1
  fi
  # Debian's python3-xlib lives with Debian's python3, whatever python3 comes first in PATH.
  /usr/bin/python3 - "$window" <<'EOF'
import sys
from Xlib import X, display, protocol

d = display.Display()
window = d.create_resource_object("window", int(sys.argv[1]))
close = protocol.event.ClientMessage(
    window=window, client_type=d.intern_atom("WM_PROTOCOLS"),
    data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
window.send_event(close)
d.flush()
EOF
  status=0
  wait "$pid" || status=$?
  exit "$status"
fi

cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DKXTRM_TESTS=OFF >/dev/null
# Only what the package holds, not the benchmark; with Ninja, cpack builds nothing itself.
cmake --build "$build" --parallel 2 --target kxtrm kxtrm-settings kxtrm-desktop-files
if [ "${1:-}" = --build-only ]; then exit 0; fi

work=$(mktemp -d /tmp/kxtrm-package.XXXXXX)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# A user who never ran kxtrm: a home and XDG folders of its own, used by in_home.
home=
new_home() {
  home=$(mktemp -d "$work/home.XXXXXX")
  mkdir -p "$home/.config" "$home/.local/share" "$home/.cache" "$home/runtime"
  chmod 700 "$home/runtime"
}
in_home() {
  env HOME="$home" XDG_CONFIG_HOME="$home/.config" XDG_DATA_HOME="$home/.local/share" \
    XDG_CACHE_HOME="$home/.cache" XDG_RUNTIME_DIR="$home/runtime" "$@"
}

expected=(
  bin/kxtrm
  bin/kxtrm-settings
  "share/applications/$app_id.desktop"
  "share/metainfo/$app_id.metainfo.xml"
  share/icons/hicolor/scalable/apps/kxtrm.svg
  share/man/man1/kxtrm-settings.1.gz
  share/man/man1/kxtrm.1.gz
  share/doc/kxtrm/copyright
)
for script in db/schema/*.sql; do
  expected+=("share/kxtrm/schema/$(basename "$script")")
done
for size in 16 32 48 64 128 256; do
  expected+=("share/icons/hicolor/${size}x${size}/apps/kxtrm.png")
done

echo "== staged install"
stage=$work/stage
cmake --install "$build" --prefix "$stage" >/dev/null
(cd "$stage" && find . ! -type d | sed 's|^\./||' | sort)
for file in "${expected[@]}"; do
  [ -f "$stage/$file" ] || fail "not installed: $file"
done

echo "== Debian package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
deb=$build/kxtrm_${version}_amd64.deb
rm -f "$deb"
(cd "$build" && cpack)
dpkg-deb -I "$deb"
contents=$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}')
echo "$contents"
for file in "${expected[@]}"; do
  grep -qx "\./usr/$file" <<<"$contents" || fail "not in the package: usr/$file"
done
# What the program loads at run time, and libraries it links (dpkg-shlibdeps has run).
depends=$(dpkg-deb -f "$deb" Depends)
for package in libqt6sql6-sqlite libqt6sql6-psql libqt6sql6-odbc tdsodbc odbc-postgresql \
  qt6-translations-l10n fonts-arphic-uming libqt6widgets6 libqt6printsupport6 libqt6keychain1 \
  libxlsxwriter4; do
  grep -qE "(^|, )$package( |,|$)" <<<"$depends" || fail "Depends lacks $package"
done
grep -q gnome-keyring <<<"$(dpkg-deb -f "$deb" Recommends)" ||
  fail "Recommends lacks a Secret Service"
# Every dependency must name a package that apt knows.
if ! out=$(apt-get install --simulate --no-install-recommends "$(realpath "$deb")" 2>&1); then
  echo "$out" >&2
  fail "apt cannot install $deb"
fi

echo "== validators"
# desktop-file-validate exits 0 on some errors; any remark it makes counts.
remarks=$(desktop-file-validate "$stage/share/applications/$app_id.desktop" 2>&1) || true
if [ -n "$remarks" ]; then
  echo "$remarks" >&2
  fail "desktop-file-validate"
fi
appstreamcli validate --no-net "$stage/share/metainfo/$app_id.metainfo.xml" ||
  fail "appstreamcli validate"

# The copyright file says what the package is under, as the AppStream metadata does.
grep -q '^License: LicenseRef-proprietary' "$stage/share/doc/kxtrm/copyright" ||
  fail "the copyright file names no licence"
# Both man pages must format without a warning.
for page in kxtrm kxtrm-settings; do
  warnings=$(gzip -dc "$stage/share/man/man1/$page.1.gz" | LC_ALL=C.UTF-8 MANROFFSEQ='' \
    man --warnings -E UTF-8 -l - 2>&1 >/dev/null) || fail "man cannot format $page(1)"
  [ -z "$warnings" ] || { echo "$warnings" >&2; fail "$page(1) formats with warnings"; }
done

echo "== kxtrm-settings --help"
new_home
if help=$(in_home "$stage/bin/kxtrm-settings" --help); then
  grep -q '^用法：kxtrm-settings' <<<"$help" || fail "kxtrm-settings --help prints no usage"
  # The man page keeps up with the tool: every command of the help has its entry there.
  man=$(gzip -dc "$stage/share/man/man1/kxtrm-settings.1.gz")
  while read -r command; do
    grep -qx "\.B $command" <<<"$man" || fail "the man page lacks the command $command"
  done < <(awk '/^Commands:/ {on = 1; next} /^$/ {on = 0} on && /^  [a-z]/ {print $1}' <<<"$help")
else
  fail "kxtrm-settings --help exited with $?"
fi

echo "== kxtrm starts for a new user and closes"
new_home
started=$SECONDS
if in_home QT_QPA_PLATFORM=xcb dbus-run-session -- \
  xvfb-run -a -s "-screen 0 1280x1024x24 -nolisten tcp" "$0" --start-and-close "$stage/bin/kxtrm"
then
  echo "window up and closed, exit code 0, in $((SECONDS - started)) s"
else
  fail "kxtrm did not start and close with exit code 0"
fi
for db in A01.db REDOZO.db; do
  [ -f "$home/.local/share/kxtrm/$db" ] || fail "kxtrm made no $db for the new user"
done

if [ "$failures" -gt 0 ]; then
  echo "package check: $failures failure(s)" >&2
  exit 1
fi
echo "package check passed in $SECONDS s"
