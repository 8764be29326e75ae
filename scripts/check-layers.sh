#!/usr/bin/env bash
# Checks that every include between the module's folders points down the
# layer list, top to bottom:
#
#   plugin/ -> values/ -> profile/ -> index/, crypto/ -> platform/ -> text/
#
# A file may include headers of its own folder and of any folder below
# its own; index/ and crypto/ stand side by side and include neither
# each other nor anything above them. Prints every include that points
# up or sideways and exits 1 when there is one.
set -euo pipefail
cd "$(dirname "$0")/.."

rank() {
  case $1 in
    plugin) echo 6 ;;
    values) echo 5 ;;
    profile) echo 4 ;;
    index | crypto) echo 3 ;;
    platform) echo 2 ;;
    text) echo 1 ;;
    *) echo 0 ;;
  esac
}

status=0
while IFS= read -r file; do
  from=${file%%/*}
  from_rank=$(rank "$from")
  while IFS= read -r included; do
    to=${included%%/*}
    to_rank=$(rank "$to")
    ((to_rank == 0)) && continue  # a system or library header
    if [[ $to != "$from" ]] && ((to_rank >= from_rank)); then
      echo "$file includes $included ($from/ may include only folders below it)"
      status=1
    fi
  done < <(sed -n 's/^[[:space:]]*#[[:space:]]*include[[:space:]]*"\([^"]*\)".*/\1/p' "$file")
done < <(git ls-files -- 'plugin/*' 'values/*' 'profile/*' 'index/*' 'crypto/*' 'platform/*' 'text/*' |
  grep -E '\.(h|hpp|cpp|c)$')

if ((status == 0)); then
  echo "check-layers: every include points down plugin -> values -> profile -> index, crypto -> platform -> text"
fi
exit $status
