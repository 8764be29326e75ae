#!/usr/bin/env bash
# Builds OpenSSL's libcrypto as a static library for 32-bit Windows from
# Debian's own source package, and caches it outside the repository.
#
# Usage: scripts/windows/build-openssl.sh
# Prints one line: the folder that holds include/openssl/*.h and
# lib/libcrypto.a. Progress goes to standard error.
#
# The cache key is the source version, the Configure options and the
# compiler's version, so a changed input builds afresh and an unchanged one
# takes seconds. The cache lives under ${XDG_CACHE_HOME:-$HOME/.cache}.
set -euo pipefail

triple=i686-w64-mingw32
cc=$triple-gcc-posix
# Only SHA-1, RC4 and OPENSSL_cleanse are used, through the deprecated
# low-level calls (kept: no no-deprecated). Nothing that loads modules,
# engines, sockets or a console is needed in a static library.
options=(mingw no-shared no-asm no-tests no-dso no-engine no-async no-sock no-ui-console no-comp no-legacy)

cache_root=${XDG_CACHE_HOME:-${HOME:-/tmp}/.cache}/profile-handler
log() { echo "build-openssl: $*" >&2; }

key_of() {  # version -> cache folder
  local digest
  digest=$( { printf '%s\n' "${options[@]}"; "$cc" --version | head -n 1; } | sha256sum | cut -c1-16)
  echo "$cache_root/openssl-$1-$triple-$digest"
}

# The source versions the archive offers, newest first.
mapfile -t versions < <(apt-cache showsrc --only-source openssl 2>/dev/null | sed -n 's/^Version: //p' |
  sort -u | sort -r -V)
# sort -V orders Debian versions well enough for a preference; the archive
# is asked for each in turn until one can be fetched.
if ((${#versions[@]} == 0)); then
  log "no source package of openssl is known to apt (run scripts/windows/install-deps.sh)"
  exit 1
fi

work=$(mktemp -d)
staging=
trap 'rm -rf "$work" ${staging:+"$staging"}' EXIT

# Use the newest version that is cached or whose source the archive serves;
# a mirror may lag behind its own index, so an unserved one is passed over.
fetched=
for version in "${versions[@]}"; do
  folder=$(key_of "$version")
  if [[ -f $folder/lib/libcrypto.a && -f $folder/include/openssl/opensslv.h ]]; then
    log "cached: $folder"
    echo "$folder"
    exit 0
  fi
  dsc_uri=$(apt-get source -qq --print-uris "openssl=$version" 2>/dev/null | awk '$2 ~ /\.dsc$/ {print $1}' | tr -d "'")
  if [[ -z $dsc_uri ]] || ! /usr/lib/apt/apt-helper -qq download-file "$dsc_uri" "$work/probe.dsc" >/dev/null 2>&1; then
    log "openssl $version is listed but its source is not served; trying an older one"
    continue
  fi
  rm -f "$work/probe.dsc"
  log "fetching openssl $version"
  if (cd "$work" && apt-get source -qq "openssl=$version" >"$work/source.log" 2>&1); then
    fetched=$version
    break
  fi
  log "openssl $version could not be fetched:"; tail -n 5 "$work/source.log" >&2
done
if [[ -z $fetched ]]; then
  log "no source package of openssl could be fetched"
  exit 1
fi

folder=$(key_of "$fetched")
source_dir=$(find "$work" -mindepth 1 -maxdepth 1 -type d -name 'openssl-*' | head -n 1)
jobs=$(nproc)
log "building libcrypto.a ($fetched, ${options[*]}) with $jobs jobs"
(
  cd "$source_dir"
  export CC=$cc AR=$triple-ar RANLIB=$triple-ranlib RC=$triple-windres
  ./Configure "${options[@]}" >"$work/configure.log" 2>&1 || { tail -n 30 "$work/configure.log" >&2; exit 1; }
  make -j "$jobs" build_generated >"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
  make -j "$jobs" libcrypto.a >>"$work/make.log" 2>&1 || { tail -n 30 "$work/make.log" >&2; exit 1; }
)

# Put the result in place whole, so that an interrupted run leaves no
# half-filled cache entry behind.
mkdir -p "$cache_root"
staging=$(mktemp -d "$cache_root/.staging-XXXXXX")
mkdir -p "$staging/lib" "$staging/include"
cp "$source_dir/libcrypto.a" "$staging/lib/"
cp -r "$source_dir/include/openssl" "$staging/include/"
rm -rf "$folder"
mv "$staging" "$folder"
staging=
log "cached: $folder"
echo "$folder"
