#!/usr/bin/env bash
# Configures and builds one tree. Usage: scripts/build.sh BUILD_DIR [cmake options...]
#
# PROFILE_HANDLER_CMAKE_ARGS, when set, holds cmake options (split at
# spaces) given to every tree that this script, scripts/fuzz.sh and
# scripts/windows/test.sh configure; .ci/run sets it to
# -DPROFILE_HANDLER_WERROR=ON so that a warning fails CI.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
# shellcheck disable=SC2086  # split on purpose: several options
cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo ${PROFILE_HANDLER_CMAKE_ARGS:-} "$@" >/dev/null
cmake --build "$dir" -j "$(nproc)"
