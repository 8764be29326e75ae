#!/usr/bin/env bash
# Builds the fuzz targets with clang (libFuzzer, ASan, UBSan) and runs each
# for a bounded time, starting from the seed corpora in fuzz/corpus/. Any
# finding (a crash, a sanitizer report, a failed check, a hang) stops the
# run and makes the script fail; the input is left in the findings folder.
#
#   scripts/fuzz.sh                 # CI: about a minute per target
#   scripts/fuzz.sh 3600 8          # long run: an hour per target, 8 workers
#   scripts/fuzz.sh coverage        # line and branch coverage of the module's
#                                   # sources by the corpora grown so far
#
# The corpus each run grows is kept in $build/fuzz-work/<target>/corpus and
# is reused by the next run; the seeds in the repository are only read.
# Extra cmake options come from PROFILE_HANDLER_CMAKE_ARGS (scripts/build.sh).
set -euo pipefail
cd "$(dirname "$0")/.."
build=${FUZZ_BUILD_DIR:-build-fuzz}
targets=(fuzz_query fuzz_operations)

configure() {  # configure BUILD_DIR [cmake options...]
  local dir=$1
  shift
  # shellcheck disable=SC2086  # split on purpose: several options
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
    -DPROFILE_HANDLER_FUZZ=ON -DPROFILE_HANDLER_TESTS=OFF -DPROFILE_HANDLER_BENCH=OFF \
    ${PROFILE_HANDLER_CMAKE_ARGS:-} "$@" >/dev/null
  cmake --build "$dir" -j "$(nproc)" --target "${targets[@]}"
}

if [[ ${1:-} == coverage ]]; then
  coverage=$build-coverage
  configure "$coverage" -DCMAKE_CXX_FLAGS="-fprofile-instr-generate -fcoverage-mapping" \
    -DCMAKE_EXE_LINKER_FLAGS=-fprofile-instr-generate
  rm -f "$coverage"/*.profraw
  for target in "${targets[@]}"; do
    mkdir -p "$build/fuzz-work/$target/corpus"
    LLVM_PROFILE_FILE="$coverage/$target.profraw" "$coverage/bin/$target" -runs=0 \
      "$build/fuzz-work/$target/corpus" "fuzz/corpus/${target#fuzz_}" 2>&1 | grep -E "INITED|DONE" || true
  done
  llvm-profdata-14 merge -o "$coverage/fuzz.profdata" "$coverage"/*.profraw
  llvm-cov-14 report "$coverage/bin/fuzz_query" -object "$coverage/bin/fuzz_operations" \
    -instr-profile="$coverage/fuzz.profdata" plugin profile index values crypto platform
  exit 0
fi

seconds=${1:-60}
workers=${2:-1}

configure "$build"
for target in "${targets[@]}"; do
  work="$build/fuzz-work/$target"
  mkdir -p "$work/corpus" "$work/findings"
  echo "fuzz.sh: $target for ${seconds}s with $workers worker(s)"
  options=(-max_total_time="$seconds" -timeout=20 -rss_limit_mb=2560 -max_len=8192
           -print_final_stats=1 -artifact_prefix="$work/findings/")
  if ((workers > 1)); then options+=(-fork="$workers"); fi
  UBSAN_OPTIONS=print_stacktrace=1 "$build/bin/$target" "${options[@]}" "$work/corpus" "fuzz/corpus/${target#fuzz_}"
done
