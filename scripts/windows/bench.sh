#!/usr/bin/env bash
# The benchmark on the target: the 32-bit DLL under Wine beside the peers a
# Windows host would use instead, built for Windows in the same run
# (SimpleIni, inih from Debian's source package, kernel32's
# GetPrivateProfileStringA), on the same shapes and sizes as the Linux
# benchmark, and the 64-bit Linux build of the same source on the same
# bytes (the shapes are generated from fixed seeds); then a table of the
# DLL's figures against both.
#
# The two builds take turns: for each size and shape, and each round of
# it, the Windows run and then the Linux run, one round of one shape at a
# time, so that both meet the same load of the machine (which changes
# within minutes here). The table takes each engine's best round, as
# profile_bench does within a run.
#
# Usage: scripts/windows/bench.sh [profile_bench options]
#   (default: every shape, --sizes 150K,1.5M,15M --rounds 2; e.g.
#   --shapes settings --sizes 15M)
# The builds go to BUILD and BUILD-linux, BUILD being
# $PROFILE_HANDLER_BENCH_BUILD or build-win-bench; the reports of the runs
# to BUILD/reports and BUILD-linux/reports, one per size, shape and round,
# the table to standard output. Extra cmake options come from
# PROFILE_HANDLER_CMAKE_ARGS.
set -euo pipefail
cd "$(dirname "$0")/../.."
windows=${PROFILE_HANDLER_BENCH_BUILD:-build-win-bench}
linux=$windows-linux

# Shapes, sizes and rounds are taken apart here; the other options go to
# every run as given, ahead of the run's own.
shapes=()
sizes=(150K 1.5M 15M)
rounds=2
passed=()
while (($# > 0)); do
  case $1 in
    --shapes | --sizes | --rounds)
      (($# >= 2)) || { echo "bench: $1 needs a value" >&2; exit 2; }
      case $1 in
        --shapes) IFS=, read -ra shapes <<<"$2" ;;
        --sizes) IFS=, read -ra sizes <<<"$2" ;;
        --rounds) rounds=$2 ;;
      esac
      shift 2
      ;;
    --quick)
      sizes=(150K 1.5M)
      rounds=1
      passed+=("$1")
      shift
      ;;
    *)
      passed+=("$1")
      shift
      ;;
  esac
done
[[ $rounds =~ ^[1-9][0-9]*$ ]] || { echo "bench: --rounds wants a positive number" >&2; exit 2; }

scripts/windows/install-deps.sh >&2
openssl=$(scripts/windows/build-openssl.sh)
if ! inih=$(scripts/windows/fetch-inih.sh); then
  echo "bench: inih's source could not be fetched; the Windows run goes without the inih peer" >&2
  inih=
fi

# shellcheck disable=SC2086  # split on purpose: several options
cmake -S . -B "$windows" \
  -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-i686.cmake -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DOPENSSL_USE_STATIC_LIBS=ON -DCMAKE_FIND_ROOT_PATH="$openssl" \
  -DPROFILE_HANDLER_BENCH=ON -DPROFILE_HANDLER_BENCH_INIH_SOURCE="$inih" \
  -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_FUZZ=OFF -DPROFILE_HANDLER_INSTALL=OFF \
  ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$windows" -j "$(nproc)" --target profile_bench >&2
# shellcheck disable=SC2086
cmake -S . -B "$linux" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPROFILE_HANDLER_BENCH=ON -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_FUZZ=OFF -DPROFILE_HANDLER_INSTALL=OFF \
  ${PROFILE_HANDLER_CMAKE_ARGS:-} >/dev/null
cmake --build "$linux" -j "$(nproc)" --target profile_bench >&2

# shellcheck source=scripts/windows/fresh-wine-prefix.sh
source scripts/windows/fresh-wine-prefix.sh

if ((${#shapes[@]} == 0)); then
  # Every shape, as the benchmark's usage lists them.
  read -ra shapes <<<"$("$linux/bin/profile_bench" --help 2>&1 | sed -n 's/^  shapes: //p')"
  ((${#shapes[@]} > 0)) || { echo "bench: profile_bench lists no shapes" >&2; exit 1; }
fi
rm -rf "$windows/reports" "$linux/reports"
mkdir -p "$windows/reports" "$linux/reports"
runs=0
for size in "${sizes[@]}"; do
  for shape in "${shapes[@]}"; do
    for ((round = 1; round <= rounds; ++round)); do
      run=("${passed[@]}" --shapes "$shape" --sizes "$size" --rounds 1 --first-round "$round")
      # Numbered, so that the table lists the cases in the order they ran.
      runs=$((runs + 1))
      report=$(printf '%03d' "$runs")-$size-$shape-$round.md
      echo "bench: $shape $size, round $round of $rounds: the DLL under Wine" >&2
      wine "$windows/bin/profile_bench.exe" "${run[@]}" | tr -d '\r' >"$windows/reports/$report"
      echo "bench: $shape $size, round $round of $rounds: the 64-bit Linux module" >&2
      "$linux/bin/profile_bench" "${run[@]}" >"$linux/reports/$report"
    done
  done
done
python3 scripts/windows/bench_table.py "$linux/reports" "$windows/reports"
