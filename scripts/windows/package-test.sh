#!/usr/bin/env bash
# Proves that the Windows release zip works as a Windows user and a host
# author take it. Builds it (scripts/windows/package.sh), checks its file
# list and that its binaries are stripped (their debug information in the
# debug zip), unpacks it into C:\ of a fresh Wine prefix, and there:
#
#   - runs profilectl.exe from the unpacked folder on the shipped examples,
#     plain and enciphered, by Windows paths: reads, an edit of each that
#     reads back, the enciphered one staying enciphered;
#   - builds a C host (tests/windows/c_host.c) against the zip's header
#     alone and runs it on both examples with the zip's DLL.
#
# The Wine prefix and the unpacked files are removed at the end.
# Usage: scripts/windows/package-test.sh [BUILD_DIR]   (default: build-win-package)
set -euo pipefail
cd "$(dirname "$0")/../.."
zip_file=$(scripts/windows/package.sh "${1:-build-win-package}")
name=$(basename "$zip_file" .zip)
version=${name#profile-handler-}
version=${version%-win32}
debug_zip=${zip_file%.zip}-debug.zip

scratch=$(mktemp -d)
export WINEPREFIX=$scratch/prefix WINEDEBUG=-all WINEARCH=win32 WINEDLLOVERRIDES="mscoree,mshtml="
cleanup() {
  wineserver -k 2>/dev/null || true
  rm -rf "$scratch"
}
trap cleanup EXIT
step() { printf '== %s\n' "$*"; }
fail() {
  echo "windows/package-test: $*" >&2
  exit 1
}
expect() {  # expect WHAT ACTUAL EXPECTED
  [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
  echo "$1: $2"
}

step "zip $(basename "$zip_file")"
listed=$(unzip -Z1 "$zip_file" | grep -v '/$' | sort | tr '\n' ' ')
expected=""
for file in README-windows.txt examples/accounts.enc examples/settings.ini examples/viewer.ini \
  include/profile_handler.h include/profile_handler.hpp profile_handler.dll profile_handler.keys profilectl.exe; do
  expected+="$name/$file "
done
expect "files" "$listed" "$expected"
expect "debug files" "$(unzip -Z1 "$debug_zip" | grep -v '/$' | sort | tr '\n' ' ')" \
  "$name/profile_handler.dll.debug $name/profilectl.exe.debug "

unzip -q "$zip_file" -d "$scratch/unpacked"
unzip -q "$debug_zip" -d "$scratch/debug"
for binary in profile_handler.dll profilectl.exe; do
  sections=$(i686-w64-mingw32-objdump -h "$scratch/unpacked/$name/$binary")
  [[ $sections != *.debug_info* ]] || fail "$binary holds debug information"
  [[ $sections == *.gnu_debuglink* ]] || fail "$binary has no link to its debug file"
  [[ $(i686-w64-mingw32-objdump -h "$scratch/debug/$name/$binary.debug") == *.debug_info* ]] ||
    fail "$binary.debug holds no debug information"
done
echo "binaries stripped, debug information in the debug zip"
head -n 1 "$scratch/unpacked/$name/README-windows.txt" | grep -q "profile-handler $version for 32-bit Windows"$'\r' ||
  fail "README-windows.txt: no version line with CR LF"

step "fresh Wine prefix"
mkdir -p "$WINEPREFIX"
wineserver -p
wine wineboot --init >/dev/null 2>&1
unzip -q "$zip_file" -d "$WINEPREFIX/drive_c"
folder="C:\\$name"
cd "$WINEPREFIX/drive_c/$name"  # the working folder of every command: C:\<name>
profilectl() { wine "$folder\\profilectl.exe" "$@"; }

step "profilectl.exe from C:\\$name"
expect "--version" "$(profilectl --version)" "profilectl $version"
expect "get (plain)" "$(profilectl get "$folder\\examples\\settings.ini" Window Size --as point)" "640,480"
expect "get (enciphered)" "$(profilectl get "$folder\\examples\\accounts.enc" Login Password)" \
  "correct horse battery staple"
expect "sections (relative path)" "$(profilectl sections examples\\viewer.ini | tr '\n' ' ')" \
  "General Window Recent Colors Zoom "
profilectl set "$folder\\examples\\settings.ini" Window Left 200
expect "set then get (plain)" "$(profilectl get examples\\settings.ini Window Left --as int)" "200"
profilectl set "$folder\\examples\\accounts.enc" Login User alice
expect "set then get (enciphered)" "$(profilectl get examples\\accounts.enc Login User)" "alice"
expect "still enciphered" "$(profilectl info --json examples\\accounts.enc | sed -n 's/.*"stored": "\(.*\)".*/\1/p')" \
  "enciphered"
grep -q alice examples/accounts.enc && fail "accounts.enc holds the new value in plain text"
expect "export" "$(profilectl export examples\\accounts.enc --format lines | head -n 1)" \
  "[Server] Host=mail.example.org"

step "a C host built against the zip's header"
i686-w64-mingw32-gcc -std=c99 -pedantic -Wall -Wextra -Werror -static -I include \
  "$OLDPWD/tests/windows/c_host.c" -o "$scratch/c_host.exe"
cp "$scratch/c_host.exe" .
expect "C host (plain)" "$(wine c_host.exe "$folder\\profile_handler.dll" examples\\settings.ini Colors Title | tr -d '\r')" \
  "Profile demo"
expect "C host (enciphered)" \
  "$(wine c_host.exe "$folder\\profile_handler.dll" "$folder\\examples\\accounts.enc" login user | tr -d '\r')" "alice"
echo "windows/package-test: ok"
