#!/usr/bin/env bash
# Checks that another CMake project can take this one in with
# add_subdirectory: configures a throwaway outer project around the
# checkout, builds the module and profilectl with the defaults a
# subdirectory gets, and reads an example profile through them.
set -euo pipefail
cd "$(dirname "$0")/.."
source_dir=$PWD
outer=$(mktemp -d)
trap 'rm -rf "$outer"' EXIT

cat >"$outer/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(outer LANGUAGES C CXX)
add_subdirectory("$source_dir" profile-handler)
CMAKE
# shellcheck disable=SC2086  # split on purpose: several options
cmake -S "$outer" -B "$outer/build" ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$outer/build" -j "$(nproc)" --target profile_handler profilectl >/dev/null
"$outer/build/profile-handler/bin/profilectl" info examples/settings.ini >/dev/null
"$outer/build/profile-handler/bin/profilectl" cat examples/accounts.enc >/dev/null
echo "check-subdirectory: the module builds and loads as a subdirectory of another project"
