#!/usr/bin/env bash
# Installs what the Windows cross build and its Wine tests need on Debian 12:
# the i686 mingw-w64 compilers, Wine with its 32-bit half, dpkg-dev,
# GoogleTest's sources, the CLI11 and nlohmann/json headers, Python, zip and
# unzip, and a source-package entry so that OpenSSL's Debian source can be
# fetched. Run as root; safe to run again.
set -euo pipefail

export DEBIAN_FRONTEND=noninteractive
need_update=0

if [[ $(id -u) -ne 0 ]]; then
  root=0
else
  root=1
fi
as_root() {
  if ((root == 0)); then
    echo "windows/install-deps: $*: run this script as root" >&2
    exit 1
  fi
}

# Wine's 32-bit half comes from the i386 architecture.
if ! dpkg --print-foreign-architectures | grep -qx i386; then
  as_root "the i386 architecture is not enabled"
  dpkg --add-architecture i386
  need_update=1
fi

# Source packages: reuse the machine's own archive entries (addresses,
# suites, components, keys), only asking for sources as well.
has_source_entry() {
  apt-get indextargets --format '$(CREATED_BY)' 2>/dev/null | grep -qx Sources
}
if ! has_source_entry; then
  as_root "no source-package entry is configured"
  src=/etc/apt/sources.list.d/profile-handler-src.sources
  if [[ -f /etc/apt/sources.list.d/debian.sources ]]; then
    # deb822 stanzas: the same stanzas with Types: deb-src.
    sed -E 's/^Types:.*$/Types: deb-src/' /etc/apt/sources.list.d/debian.sources >"$src"
  elif [[ -f /etc/apt/sources.list ]] && grep -qE '^deb ' /etc/apt/sources.list; then
    sed -nE 's/^deb (.*)$/deb-src \1/p' /etc/apt/sources.list >/etc/apt/sources.list.d/profile-handler-src.list
  else
    echo "windows/install-deps: no Debian archive entry to derive a source entry from" >&2
    exit 1
  fi
  need_update=1
fi

# The source entry may be configured while its index was never fetched.
if ((need_update == 0)) && ! apt-cache showsrc --only-source openssl 2>/dev/null | grep -q '^Version:'; then
  as_root "the source-package index is not fetched"
  need_update=1
fi

packages=(
  cmake make perl                       # the build and OpenSSL's Configure
  g++-mingw-w64-i686 binutils-mingw-w64-i686
  dpkg-dev                              # apt-get source
  googletest                            # /usr/src/googletest
  libcli11-dev nlohmann-json3-dev       # profilectl.exe: header-only libraries
  python3                               # profilectl.exe's CLI tests
  zip unzip                             # the release package and its test
  wine wine32:i386
)
missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  as_root "missing packages: ${missing[*]}"
  need_update=1
fi
if ((need_update)); then
  apt-get update -q
  if ((${#missing[@]} > 0)); then
    apt-get install -y -q --no-install-recommends "${missing[@]}"
  fi
fi
