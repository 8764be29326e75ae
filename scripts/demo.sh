#!/usr/bin/env bash
# The main job: installs what is missing, builds, and shows the module at
# work on the shipped example profiles.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps.sh
scripts/build.sh build >/dev/null
for profile in examples/*.ini; do
  echo "== $profile"
  build/bin/example_host build/bin/profile_handler.so "$profile"
done
