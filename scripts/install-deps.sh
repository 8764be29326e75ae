#!/usr/bin/env bash
# Installs every Debian package that building and testing the project needs.
# Run as root on Debian 12; safe to run again. Only Debian's archive is used.
set -euo pipefail

packages=(
  build-essential cmake pkg-config python3
  dpkg-dev                        # scripts/package.sh: dpkg-buildflags, dpkg-shlibdeps
  libssl-dev                      # libcrypto: SHA-1 and RC4
  libgtest-dev libgmock-dev       # tests
  libbenchmark-dev                # bench/
  libinih-dev libsimpleini-dev libglib2.0-dev  # peers the benchmark compares with
  libcli11-dev nlohmann-json3-dev # tools/profilectl
  clang libclang-rt-14-dev        # fuzz targets (libFuzzer, sanitizers)
)

missing=()
for package in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$package" 2>/dev/null | grep -q "install ok installed" || missing+=("$package")
done
if ((${#missing[@]} > 0)); then
  if [[ $(id -u) -ne 0 ]]; then
    echo "install-deps: missing packages: ${missing[*]}; run this script as root" >&2
    exit 1
  fi
  export DEBIAN_FRONTEND=noninteractive
  apt-get update
  apt-get install -y --no-install-recommends "${missing[@]}"
fi
