#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time, starting from the seed corpora in fuzz/corpus/. Any
# finding (a crash, a sanitizer report, a failed check, a hang) stops the
# run and makes the script fail; the input is left in the findings folder.
#
#   scripts/fuzz.sh                 # CI: about a minute per target
#   scripts/fuzz.sh 3600 8          # long run: an hour per target, 8 workers
#
# The corpus each run grows is kept in $build/fuzz-work/<target>/corpus and
# is reused by the next run; the seeds in the repository are only read.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
workers=${2:-1}
build=${FUZZ_BUILD_DIR:-build-fuzz}

cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DPROFILE_HANDLER_FUZZ=ON -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_query fuzz_operations

for target in fuzz_query fuzz_operations; do
  work="$build/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/findings"
  echo "fuzz.sh: $target for ${seconds}s with $workers worker(s)"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=8192
           -print_final_stats=1 -artifact_prefix="$work/findings/")
  if ((workers > 1)); then options+=(-fork="$workers"); fi
  UBSAN_OPTIONS=print_stacktrace=1 "$build/bin/$target" "${options[@]}" "$work/corpus" "fuzz/corpus/${target#fuzz_}"
done
