#!/usr/bin/env bash
# Builds the Debian package: a Release tree configured for the prefix /usr
# (so the library folder is Debian's multiarch one) with the compiler and
# linker flags Debian builds its packages with (dpkg-buildflags: -O2,
# hardening), binaries stripped, Depends computed by dpkg-shlibdeps.
#
# Usage: scripts/package.sh [BUILD_DIR]   (default: build-package)
# Prints the path of the .deb it wrote, profile-handler_<version>_<arch>.deb
# in BUILD_DIR. Extra cmake options come from PROFILE_HANDLER_CMAKE_ARGS
# (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build-package}

flags() { dpkg-buildflags --get "$1"; }
# Release adds only -DNDEBUG: the optimisation level is Debian's, from the flags.
# shellcheck disable=SC2086  # split on purpose: several options
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
  -DCMAKE_C_FLAGS="$(flags CPPFLAGS) $(flags CFLAGS)" -DCMAKE_CXX_FLAGS="$(flags CPPFLAGS) $(flags CXXFLAGS)" \
  -DCMAKE_C_FLAGS_RELEASE=-DNDEBUG -DCMAKE_CXX_FLAGS_RELEASE=-DNDEBUG \
  -DCMAKE_EXE_LINKER_FLAGS="$(flags LDFLAGS)" -DCMAKE_MODULE_LINKER_FLAGS="$(flags LDFLAGS)" \
  -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_BENCH=OFF -DPROFILE_HANDLER_FUZZ=OFF \
  ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$build" -j "$(nproc)" >&2
rm -f "$build"/profile-handler_*.deb
(cd "$build" && cpack -G DEB >/dev/null)
ls -d "$(cd "$build" && pwd)"/profile-handler_*.deb
