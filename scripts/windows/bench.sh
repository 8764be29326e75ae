#!/usr/bin/env bash
# The benchmark on the target: the 32-bit DLL under Wine beside the peers a
# Windows host would use instead, built for Windows in the same run
# (SimpleIni, inih from Debian's source package, kernel32's
# GetPrivateProfileStringA), on the same shapes and sizes as the Linux
# benchmark; then the 64-bit Linux build of the same source on the same
# bytes (the shapes are generated from fixed seeds), and a table of the
# DLL's figures against both.
#
# Usage: scripts/windows/bench.sh [profile_bench options]
#   (default: --sizes 150K,1.5M,15M; e.g. --shapes settings --sizes 15M)
# The builds go to BUILD and BUILD-linux, BUILD being
# $PROFILE_HANDLER_BENCH_BUILD or build-win-bench; the reports to
# BUILD/profile_bench-windows.md and BUILD-linux/profile_bench-linux.md, the
# table to standard output. Extra cmake options come from
# PROFILE_HANDLER_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/../.."
windows=${PROFILE_HANDLER_BENCH_BUILD:-build-win-bench}
linux=$windows-linux
options=("$@")
((${#options[@]} > 0)) || options=(--sizes 150K,1.5M,15M)

scripts/windows/install-deps.sh >&2
openssl=$(scripts/windows/build-openssl.sh)
if ! inih=$(scripts/windows/fetch-inih.sh); then
  echo "bench: inih's source could not be fetched; the Windows run goes without the inih peer" >&2
  inih=
fi

# shellcheck disable=SC2086  # split on purpose: several options
cmake -S . -B "$windows" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOPENSSL_USE_STATIC_LIBS=ON -DCMAKE_FIND_ROOT_PATH="$openssl" \
  -DPROFILE_HANDLER_BENCH=ON -DPROFILE_HANDLER_BENCH_INIH_SOURCE="$inih" \
  -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_FUZZ=OFF -DPROFILE_HANDLER_INSTALL=OFF \
  ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$windows" -j "$(nproc)" --target profile_bench >&2
# shellcheck disable=SC2086
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPROFILE_HANDLER_BENCH=ON -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_FUZZ=OFF -DPROFILE_HANDLER_INSTALL=OFF \
  ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$linux" -j "$(nproc)" --target profile_bench >&2

# shellcheck source=scripts/windows/fresh-wine-prefix.sh
source scripts/windows/fresh-wine-prefix.sh

echo "bench: the DLL under Wine" >&2
wine "$windows/bin/profile_bench.exe" "${options[@]}" | tr -d '\r' >"$windows/profile_bench-windows.md"
echo "bench: the 64-bit Linux module" >&2
"$linux/bin/profile_bench" "${options[@]}" >"$linux/profile_bench-linux.md"
python3 scripts/windows/bench_table.py "$linux/profile_bench-linux.md" "$windows/profile_bench-windows.md"
