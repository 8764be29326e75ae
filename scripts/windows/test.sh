#!/usr/bin/env bash
# The Windows build and its tests: installs what is missing, builds
# OpenSSL's libcrypto for 32-bit Windows (cached), cross-builds the DLL and
# its host tests, and runs the tests under Wine in a fresh Wine prefix.
#
# Usage: scripts/windows/test.sh [BUILD_DIR]   (default: build-win)
# The DLL and its key table end up in BUILD_DIR/bin. Extra cmake options
# come from PROFILE_HANDLER_CMAKE_ARGS (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-win}

scripts/windows/install-deps.sh
openssl=$(scripts/windows/build-openssl.sh)

# shellcheck disable=SC2086  # split on purpose: several options
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CROSSCOMPILING_EMULATOR=wine \
  -DOPENSSL_USE_STATIC_LIBS=ON \
  -DCMAKE_FIND_ROOT_PATH="$openssl" \
  -DPROFILE_HANDLER_BENCH=OFF -DPROFILE_HANDLER_FUZZ=OFF ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)"

# shellcheck source=scripts/windows/fresh-wine-prefix.sh
source scripts/windows/fresh-wine-prefix.sh

ctest --test-dir "$build" --output-on-failure -j "$(nproc)"
