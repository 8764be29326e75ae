#!/usr/bin/env bash
# Fetches inih's source (ini.c, ini.h) from Debian's source package, the
# way scripts/windows/build-openssl.sh fetches OpenSSL's, for the Windows
# benchmark's inih peer, and caches it outside the repository.
#
# Usage: scripts/windows/fetch-inih.sh
# Prints one line: the folder that holds ini.c and ini.h. Progress goes to
# standard error; exits 1 when no version of the source can be fetched.
set -euo pipefail

cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/profile-handler
log() { echo "fetch-inih: $*" >&2; }

mapfile -t versions < <(apt-cache showsrc --only-source libinih 2>/dev/null | sed -n 's/^Version: //p' |
  sort -u | sort -r -V)
if ((${#versions[@]} == 0)); then
  log "no source package of libinih is known to apt (run scripts/windows/install-deps.sh)"
  exit 1
fi

work=$(mktemp -d)
staging=
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT
for version in "${versions[@]}"; do
  folder=$cache_root/inih-$version
  if [[ -f $folder/ini.c && -f $folder/ini.h ]]; then
    log "cached: $folder"
    echo "$folder"
    exit 0
  fi
  log "fetching libinih $version"
  if ! (cd "$work" && apt-get source -qq "libinih=$version" >"$work/source.log" 2>&1); then
    log "libinih $version could not be fetched:"; tail -n 3 "$work/source.log" >&2
    continue
  fi
  source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'libinih-*' | head -n 1)
  [[ -f $source_dir/ini.c ]] || { log "no ini.c in libinih $version"; continue; }
  # Put the result in place whole, so that an interrupted run leaves no
  # half-filled cache entry behind.
  mkdir -p "$cache_root"
  staging=$(mktemp -d "$cache_root/.staging-XXXXXX")
  cp "$source_dir/ini.c" "$source_dir/ini.h" "$staging/"
  cp "$source_dir"/LICENSE* "$staging/" 2>/dev/null || true
  rm -rf "$folder"
  mv "$staging" "$folder"
  staging=
  log "cached: $folder"
  echo "$folder"
  exit 0
done
log "no source package of libinih could be fetched"
exit 1
