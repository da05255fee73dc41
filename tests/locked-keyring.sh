#!/bin/sh
# Usage: with-keyring.sh sh locked-keyring.sh KXTRM-SETTINGS
# With the Secret Service's default collection locked (as after a screen lock that locks the
# keyring), storing a password fails and kxtrm-settings says the keyring is locked and what to do,
# rather than that no Secret Service runs.
set -u
tool=$1
KXTRM_HOME=$(mktemp -d "${TMPDIR:-/tmp}/kxtrm-locked.XXXXXX")
export KXTRM_HOME
trap 'rm -rf "$KXTRM_HOME"' EXIT
"$tool" set --provider PostgreSQL --server db --user kx >/dev/null || exit 1
collection=$(gdbus call --session --dest org.freedesktop.secrets \
    --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.ReadAlias default | sed -E "s/^\(objectpath '([^']*)',\)$/\1/")
gdbus call --session --dest org.freedesktop.secrets --object-path /org/freedesktop/secrets \
    --method org.freedesktop.Secret.Service.Lock "['$collection']" >/dev/null || exit 1
# No display: the unlock prompt cannot open, as on a server.
output=$(printf 'pw\n' | DISPLAY= WAYLAND_DISPLAY= "$tool" password --stdin 2>&1)
status=$?
echo "$output"
[ "$status" -eq 1 ] || { echo "expected exit code 1, got $status"; exit 1; }
case $output in
*"預設金鑰圈已鎖定"*) exit 0 ;;
*) echo "the message does not say that the keyring is locked"; exit 1 ;;
esac
