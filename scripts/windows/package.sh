#!/usr/bin/env bash
# Builds the release package for 32-bit Windows host authors:
# dist/profile-handler-<version>-win32.zip, holding the DLL, its key table,
# profilectl.exe, the C and C++ interface headers, the examples and
# README-windows.txt, in one folder profile-handler-<version>-win32/. The
# binaries are a Release build (-O2), stripped; their debug information
# goes into dist/profile-handler-<version>-win32-debug.zip beside it.
#
# Usage: scripts/windows/package.sh [BUILD_DIR]   (default: build-win-package)
# Prints the path of the zip. Extra cmake options come from
# PROFILE_HANDLER_CMAKE_ARGS (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/../.."
build=${1:-build-win-package}

scripts/windows/install-deps.sh >&2
openssl=$(scripts/windows/build-openssl.sh)

# Release with debug information, which the link step then moves out of
# the binaries (cmake/windows_debug_info.cmake).
# shellcheck disable=SC2086  # split on purpose: several options
cmake -S . -B "$build" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake \
  -DCMAKE_BUILD_TYPE=Release \
  -DCMAKE_C_FLAGS_RELEASE="-O2 -g -DNDEBUG" -DCMAKE_CXX_FLAGS_RELEASE="-O2 -g -DNDEBUG" \
  -DOPENSSL_USE_STATIC_LIBS=ON \
  -DCMAKE_FIND_ROOT_PATH="$openssl" \
  -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_BENCH=OFF -DPROFILE_HANDLER_FUZZ=OFF \
  -DPROFILE_HANDLER_INSTALL=OFF ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" >&2

version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
[[ -n $version ]] || { echo "package: no project version in $build/CMakeCache.txt" >&2; exit 1; }
name=profile-handler-$version-win32
staging=$(mktemp -d)
trap 'rm -rf "$staging"' EXIT
folder=$staging/$name
mkdir -p "$folder/include" "$folder/examples" "$staging/debug/$name"

bin=$build/bin
cp "$bin/profile_handler.dll" "$bin/profile_handler.keys" "$bin/profilectl.exe" "$folder/"
cp include/profile_handler.h include/profile_handler.hpp "$folder/include/"
cp examples/settings.ini examples/viewer.ini examples/accounts.enc "$folder/examples/"
# Notepad and the like expect CR LF.
sed -e "s/@VERSION@/$version/g" -e 's/$/\r/' scripts/windows/README-windows.txt >"$folder/README-windows.txt"
cp "$bin/profile_handler.dll.debug" "$bin/profilectl.exe.debug" "$staging/debug/$name/"

mkdir -p dist
zip_file=$PWD/dist/$name.zip
debug_zip=$PWD/dist/$name-debug.zip
rm -f "$zip_file" "$debug_zip"
# -X: no Unix owners or extra times, only what Windows' own unzip reads.
(cd "$staging" && zip -q -X -r -9 "$zip_file" "$name")
(cd "$staging/debug" && zip -q -X -r -9 "$debug_zip" "$name")
echo "$zip_file"
