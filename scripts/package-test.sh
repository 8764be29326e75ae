#!/usr/bin/env bash
# Proves that the Debian package works once installed. Builds it
# (scripts/package.sh), checks its control fields and file list, unpacks it
# into a scratch root with dpkg -x (so nothing on the machine changes, and
# the installation sits under another prefix than the /usr it was built
# for), and there:
#
#   - runs the installed profilectl, through a link from another folder,
#     on the examples, plain and enciphered, and its bash completion;
#   - builds and runs a C host with pkg-config and a C++ host with
#     find_package, against the installed headers and module;
#   - builds and runs the C++ host once more with the project's source
#     folder as a CMake subdirectory.
#
# Everything but the package itself is removed at the end.
# Usage: scripts/package-test.sh [BUILD_DIR]   (default: build-package)
set -euo pipefail
cd "$(dirname "$0")/.."
deb=$(scripts/package.sh "${1:-build-package}")

scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
root=$scratch/root
step() { printf '== %s\n' "$*"; }
fail() {
  echo "package-test: $*" >&2
  exit 1
}
expect() {  # expect WHAT ACTUAL EXPECTED
  [[ $2 == "$3" ]] || fail "$1: got '$2', expected '$3'"
  echo "$1: $2"
}

step "package $(basename "$deb")"
version=$(dpkg-deb -f "$deb" Version)
[[ $(basename "$deb") == "profile-handler_${version}_$(dpkg --print-architecture).deb" ]] || fail "file name"
depends=$(dpkg-deb -f "$deb" Depends)
echo "Depends: $depends"
[[ $depends == *libssl3* ]] || fail "Depends does not name libcrypto's package"
[[ -n $(dpkg-deb -f "$deb" Maintainer) ]] || fail "no Maintainer"

step "installed files"
dpkg -x "$deb" "$root"
multiarch=$(dpkg-architecture -qDEB_HOST_MULTIARCH)
files=$(cd "$root" && find . -type f | sort)
echo "$files"
expected=$(sort <<EOF
./usr/bin/profilectl
./usr/include/profile_handler.h
./usr/include/profile_handler.hpp
./usr/lib/$multiarch/cmake/ProfileHandler/ProfileHandlerConfig.cmake
./usr/lib/$multiarch/cmake/ProfileHandler/ProfileHandlerConfigVersion.cmake
./usr/lib/$multiarch/pkgconfig/profile-handler.pc
./usr/lib/$multiarch/profile-handler/profile_handler.keys
./usr/lib/$multiarch/profile-handler/profile_handler.so
./usr/share/bash-completion/completions/profilectl
./usr/share/man/man1/profilectl.1.gz
EOF
)
[[ $files == "$expected" ]] || fail "the package holds other files than expected"
module=$root/usr/lib/$multiarch/profile-handler/profile_handler.so
for binary in "$module" "$root/usr/bin/profilectl"; do
  readelf -S --wide "$binary" | grep -qE '\.(debug_|symtab)' && fail "$binary is not stripped"
done
echo "stripped: module $(stat -c %s "$module") bytes, profilectl $(stat -c %s "$root/usr/bin/profilectl") bytes"
expect "module version" "$(readelf -p .profile_handler_version "$module" | sed -n 's/.*\] *//p')" \
  "profile-handler $version"
zcat "$root/usr/share/man/man1/profilectl.1.gz" | grep -q '^\.TH PROFILECTL 1' || fail "man page"
if command -v man >/dev/null; then
  warnings=$(MANWIDTH=80 man --warnings -l "$root/usr/share/man/man1/profilectl.1.gz" 2>&1 >/dev/null)
  [[ -z $warnings ]] || fail "man page: $warnings"
fi

step "profilectl, run through a link from another folder"
unset PROFILE_HANDLER_KEYS  # the key table installed beside the module
mkdir "$scratch/bin" "$scratch/work"
ln -s "$root/usr/bin/profilectl" "$scratch/bin/profilectl"
export PATH=$scratch/bin:$PATH
cp examples/settings.ini examples/accounts.enc "$scratch/work/"
cd "$scratch/work"
expect "--version" "$(profilectl --version)" "profilectl $version"
expect "get settings.ini" "$(profilectl get settings.ini Window Size --as point)" "640,480"
expect "info accounts.enc" "$(profilectl info accounts.enc | grep -c enciphered)" 1
expect "get accounts.enc" "$(profilectl get accounts.enc Login User)" jdoe
profilectl set accounts.enc Server Port 995 --as int
expect "set accounts.enc, read back" "$(profilectl get accounts.enc Server Port --as int)" 995
grep -q Port accounts.enc && fail "accounts.enc was saved plain"
expect "export settings.ini" "$(profilectl export settings.ini --json | tr -d ' \n')" \
  '{"Window":{"Left":"120","Top":"80","Size":"640,480"},"Colors":{"Background":"255,255,224","Title":"Profiledemo"}}'
cd - >/dev/null

step "bash completion"
complete_line() {  # complete_line WORD... : the candidates for the last word
  bash -c 'source "$1"; shift; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); _profilectl; printf "%s\n" "${COMPREPLY[@]}"' \
    bash "$root/usr/share/bash-completion/completions/profilectl" "$@" | sort | tr '\n' ' '
}
expect "profilectl se" "$(complete_line profilectl se)" "sections set "
expect "profilectl get --as i" "$(complete_line profilectl get FILE S K --as i)" "int ints "
expect "profilectl get accounts.enc L" "$(complete_line profilectl get "$scratch/work/accounts.enc" L)" "Login "
expect "profilectl get accounts.enc Login P" \
  "$(complete_line profilectl get "$scratch/work/accounts.enc" Login P)" "Password "

step "C host, built with pkg-config"
export PKG_CONFIG_PATH=$root/usr/lib/$multiarch/pkgconfig
pc() { pkg-config --define-variable=prefix="$root/usr" "$@" profile-handler; }
expect "pkg-config --modversion" "$(pc --modversion)" "$version"
expect "pkg-config --variable=module" "$(pc --variable=module)" "$module"
# shellcheck disable=SC2046  # the flags are words
cc -std=c99 -pedantic -Wall -Wextra -Werror tests/consumers/c_consumer.c $(pc --cflags --libs) \
  -o "$scratch/c_consumer"
expect "C host: settings.ini" "$("$scratch/c_consumer" "$(pc --variable=module)" "$scratch/work/settings.ini" Colors Title)" \
  "Profile demo"
expect "C host: accounts.enc" "$("$scratch/c_consumer" "$(pc --variable=module)" "$scratch/work/accounts.enc" \
  Server Port)" 995

step "C++ host, built with find_package"
cmake -S tests/consumers/cpp -B "$scratch/cpp" -DCMAKE_PREFIX_PATH="$root/usr" >/dev/null
cmake --build "$scratch/cpp" >/dev/null
"$scratch/cpp/cpp_consumer" "$scratch/work/accounts.enc" >"$scratch/cpp.out"
cat "$scratch/cpp.out"
expect "C++ host: accounts.enc" "$(tr '\n' ' ' <"$scratch/cpp.out")" \
  '[Server] Host=mail.example.org Port=995 Secure=1 [Login] User=jdoe Password=correct horse battery staple Folders=Inbox,Archive,"Lists, weekly" '

step "C++ host, with the project as a subdirectory"
cmake -S tests/consumers/cpp -B "$scratch/cpp-subdirectory" -DPROFILE_HANDLER_SOURCE_DIR="$PWD" >/dev/null
cmake --build "$scratch/cpp-subdirectory" -j "$(nproc)" >/dev/null
expect "C++ host: settings.ini" "$("$scratch/cpp-subdirectory/cpp_consumer" "$scratch/work/settings.ini" | tr '\n' ' ')" \
  '[Window] Left=120 Top=80 Size=640,480 [Colors] Background=255,255,224 Title=Profile demo '

step "package-test: ok"
