# Sourced by the Windows scripts that run programs under Wine: a Wine
# prefix of its own for this run (a few seconds and some 600 MB), one
# wineserver kept up for every program, both gone when the script exits.
wine_home=$(mktemp -d)
export WINEPREFIX=$wine_home/prefix WINEDEBUG=-all WINEARCH=win32
# No Mono or Gecko: nothing run here needs them, and asking for them would
# wait for a download that cannot happen.
export WINEDLLOVERRIDES="mscoree,mshtml="
mkdir -p "$WINEPREFIX"
cleanup_wine_prefix() {
  wineserver -k 2>/dev/null || true
  rm -rf "$wine_home"
}
trap cleanup_wine_prefix EXIT
wineserver -p
wine wineboot --init >/dev/null 2>&1
