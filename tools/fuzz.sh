#!/usr/bin/env bash
# Builds the input fuzzer with clang and runs it for a bounded time on clips made here.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

source tools/install-missing.sh
install_missing clang libclang-rt-14-dev

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMREEL_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_input tandemreel_clip

corpus="$build/corpus"
rm -rf "$corpus" "$build/findings"
mkdir -p "$corpus" "$build/findings"
clip="$build/tests/tandemreel_clip"
"$clip" "$corpus/small.avi" 16 16 25 3 0
"$clip" "$corpus/odd.avi" 17 9 30 2 1
"$clip" "$corpus/one.avi" 8 8 12.5 1 0
"$clip" "$corpus/none.avi" 16 16 25 0 0
"$clip" "$corpus/small.mkv" 16 16 25 2 0
"$clip" "$corpus/small.mov" 16 12 25 2 1 2>/dev/null

export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="fast_unwind_on_malloc=0"
"$build/tests/fuzz_input" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -close_fd_mask=3 \
  -artifact_prefix="$build/findings/" -print_final_stats=1 "$corpus" 2>&1 | tail -25
