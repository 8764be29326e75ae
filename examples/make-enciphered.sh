#!/usr/bin/env bash
# Writes the enciphered example profile with the module itself. An empty
# file whose name ends in "c" is stored enciphered from its first save on,
# so the keys are set one by one through profilectl; each section's keys
# go in last first, because a new key becomes the first line of its section.
# Usage: examples/make-enciphered.sh PROFILECTL [OUTPUT]
set -euo pipefail
profilectl=$1
out=${2:-$(dirname "$0")/accounts.enc}
unset PROFILE_HANDLER_KEYS  # the key table beside the module

: >"$out"
set_key() { "$profilectl" set "$out" "$@"; }
set_key Server Secure 1 --as int
set_key Server Port 993 --as int
set_key Server Host mail.example.org
set_key Login Folders 'Inbox,Archive,"Lists, weekly"'
set_key Login Password 'correct horse battery staple'
set_key Login User jdoe
