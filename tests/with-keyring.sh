#!/bin/sh
# Usage: with-keyring.sh PROGRAM [ARGUMENT...]
# Runs PROGRAM inside a private D-Bus session with its own unlocked Secret Service
# (gnome-keyring), as a desktop session has one. The keyring lives in a throwaway home folder,
# so the real user's keyring and files are never touched.
set -eu
if [ -z "${KXTRM_KEYRING_SESSION:-}" ]; then
    export KXTRM_KEYRING_SESSION=1
    exec dbus-run-session -- sh "$0" "$@"
fi
home=$(mktemp -d "${TMPDIR:-/tmp}/kxtrm-keyring.XXXXXX")
trap 'rm -rf "$home"' EXIT
export HOME="$home" XDG_DATA_HOME="$home/data" XDG_CONFIG_HOME="$home/config"
export XDG_RUNTIME_DIR="$home/run"
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
# The keyring's own password only unlocks this throwaway keyring.
eval "$(printf 'kxtrm-throwaway-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
if [ -n "${GNOME_KEYRING_CONTROL:-}" ]; then export GNOME_KEYRING_CONTROL; fi
"$@"
