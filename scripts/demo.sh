#!/usr/bin/env bash
# The main job: installs what is missing, builds, and runs profilectl on the
# shipped example profiles. It reads each one, queries typed values, shows
# that the enciphered profile reads as plain text, and edits a copy of it
# that stays enciphered on disk.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build >/dev/null

profilectl=build/bin/profilectl
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
show() {
  echo "\$ profilectl $*"
  "$profilectl" "$@" | tr -d '\r'
  echo
}

for profile in examples/*.ini examples/*.enc; do
  show info "$profile"
done
show cat examples/viewer.ini
show sections examples/viewer.ini
show get examples/viewer.ini Window Placement --as rect
show get examples/viewer.ini Colors Highlight --as color
show get examples/viewer.ini Recent Files --as strings

echo "The enciphered profile as stored (first bytes):"
od -An -c -N 48 examples/accounts.enc
echo
show cat examples/accounts.enc

copy=$scratch/accounts.enc
cp examples/accounts.enc "$copy"
show set "$copy" Login User alice
show get "$copy" Login User
show info "$copy"
if grep -q alice "$copy"; then
  echo "demo: the edited copy is stored in plain text" >&2
  exit 1
fi
echo "The edited copy holds no plain 'alice' on disk: it stayed enciphered."
echo
show export examples/settings.ini --json
