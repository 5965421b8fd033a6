#!/usr/bin/env bash
# Builds the fuzzers with clang and runs them for a bounded time on clips made here: the input
# read forward, then (for half as long) the inputs moved through in time.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
seconds=${1:-60}

source tools/install-missing.sh
install_missing clang libclang-rt-14-dev ffmpeg

build=build-fuzz
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMREEL_FUZZ=ON >/dev/null
cmake --build "$build" -j"$(nproc)" --target fuzz_input fuzz_time tandemreel_clip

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
# A few frames of each codec and container people hand the program.
make() {
  ffmpeg -v error -y -nostdin -f lavfi -i testsrc2=size=32x24:rate=25 -frames:v 4 "$@"
}
make -c:v libx264 -preset ultrafast -bf 2 "$corpus/h264.mp4"
make -c:v libx264 -preset ultrafast -f mpegts "$corpus/h264.ts"
make -c:v libx265 -preset ultrafast -x265-params log-level=none "$corpus/hevc.mkv"
make -c:v mpeg4 "$corpus/mpeg4.avi"
make -c:v mjpeg "$corpus/mjpeg.mkv"
make -c:v libvpx-vp9 -deadline realtime "$corpus/vp9.webm"
make -c:v libx264 -preset ultrafast -movflags frag_keyframe+empty_moov "$corpus/fragments.mp4"

# On one CPU the reader starts one decoder and one scaler thread: starting a thread pool for every
# input would be most of an execution. Stacks are unwound the fast way: full stacks on every
# allocation would cost more than the fuzzing (the test run keeps the full ones).
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
unset ASAN_OPTIONS
cpu=$(taskset -pc $$ | sed 's/.*: //; s/[,-].*//')
for target in fuzz_input fuzz_time; do
  time=$seconds
  [ "$target" = fuzz_input ] || time=$(( (seconds + 1) / 2 ))
  # A copy of the corpus each: a fuzzer adds what it finds to it.
  rm -rf "$build/corpus-$target"
  cp -r "$corpus" "$build/corpus-$target"
  taskset -c "$cpu" "$build/tests/$target" -max_total_time="$time" -timeout=30 -rss_limit_mb=4096 \
    -close_fd_mask=3 -artifact_prefix="$build/findings/$target-" -print_final_stats=1 "$build/corpus-$target" 2>&1 |
    tail -25
done
