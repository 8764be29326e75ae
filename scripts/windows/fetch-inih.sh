#!/usr/bin/env bash
# Fetches inih's source (ini.c, ini.h) from Debian's source package, the
# way scripts/windows/build-openssl.sh fetches OpenSSL's, for the Windows
# benchmark's inih peer, and caches it outside the repository.
#
# The mirror may no longer hold the files of the system release's own
# version (bookworm's libinih 55-1 answers 404), so after the system's
# source index the next Debian release's is tried. That index is read into
# a private apt state in a scratch folder, checked against the same
# archive keyring, and apt checks every file it fetches against it as it
# does for the system's. Nothing of the system's apt state changes.
#
# Usage: scripts/windows/fetch-inih.sh
# Prints one line: the folder that holds ini.c and ini.h. Progress goes to
# standard error; exits 1 when no version of the source can be fetched.
set -euo pipefail

cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/profile-handler
fallback_suites=(trixie)
keyring=/usr/share/keyrings/debian-archive-keyring.gpg
log() { echo "fetch-inih: $*" >&2; }

work=$(mktemp -d)
staging=
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT

# Versions of libinih's source that apt knows, newest first; the
# arguments are apt options.
known_versions() {
  apt-cache "$@" showsrc --only-source libinih 2>/dev/null | sed -n 's/^Version: //p' | sort -u | sort -r -V
}

# Prints the cached folder of the first version that is cached or can be
# fetched and returns 0; returns 1 when none can. The arguments are apt
# options.
fetch_first_version() {
  local version folder download source_dir
  while read -r version; do
    folder=$cache_root/inih-$version
    if [[ -f $folder/ini.c && -f $folder/ini.h ]]; then
      log "cached: $folder"
      echo "$folder"
      return 0
    fi
    log "fetching libinih $version"
    download=$work/source-$version
    rm -rf "$download" && mkdir -p "$download"
    if ! (cd "$download" && apt-get "$@" source -qq "libinih=$version" >"$work/source.log" 2>&1); then
      log "libinih $version could not be fetched:"; tail -n 3 "$work/source.log" >&2
      continue
    fi
    source_dir=$(find "$download" -mindepth 1 -maxdepth 1 -type d -name 'libinih-*' | head -n 1)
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
    return 0
  done < <(known_versions "$@")
  return 1
}

fetch_first_version && exit 0

mirror=$(sed -n 's|^URIs: *\([^ ]*/debian\)$|\1|p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -n 1)
mirror=${mirror:-http://deb.debian.org/debian}
for suite in "${fallback_suites[@]}"; do
  [[ -f $keyring ]] || { log "no archive keyring at $keyring"; break; }
  state=$work/apt-$suite
  mkdir -p "$state/lists/partial" "$state/cache/archives/partial"
  echo "deb-src [signed-by=$keyring] $mirror $suite main" >"$state/sources.list"
  apt_options=(-o "Dir::Etc::SourceList=$state/sources.list" -o Dir::Etc::SourceParts=/dev/null
    -o "Dir::State::Lists=$state/lists" -o "Dir::Cache=$state/cache")
  log "reading the source index of $suite from $mirror"
  if ! apt-get "${apt_options[@]}" update -qq >"$state/update.log" 2>&1; then
    log "the source index of $suite could not be read:"; tail -n 3 "$state/update.log" >&2
    continue
  fi
  fetch_first_version "${apt_options[@]}" && exit 0
done
log "no source package of libinih could be fetched"
exit 1
