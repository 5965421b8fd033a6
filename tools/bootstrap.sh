#!/usr/bin/env bash
# Installs what is missing, builds, then plays the sample clips ("demo") or runs every test ("test").
set -euo pipefail

mode=${1:-}
case "$mode" in
  demo | test) ;;
  *) echo "usage: bash tools/bootstrap.sh demo|test" >&2; exit 2 ;;
esac
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

packages=(g++ cmake make pkg-config libopencv-dev libx11-dev libxrandr-dev libavformat-dev libavcodec-dev libswscale-dev libavutil-dev
          libjpeg62-turbo-dev qtbase5-dev
          libgtest-dev)
if [ "$mode" = test ]; then
  packages+=(ffmpeg xvfb xauth xdotool openbox tint2 clang libclang-rt-14-dev valgrind ninja-build chromium)
fi

source tools/install-missing.sh
install_missing "${packages[@]}"

jobs=$(nproc)
if [ "$mode" = demo ]; then
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release
  cmake --build build -j"$jobs" --target tandemreel tandemreel_clip
  mkdir -p samples
  # One scene twice: as it was made, and after a much poorer encode.
  build/tests/tandemreel_clip --scene samples/scene.avi 512 384 30 150 95
  build/tests/tandemreel_clip --scene samples/scene-poor-encode.avi 512 384 30 150 6
  # Held at the end rather than closed, so that the keys can be tried: ESC ends it.
  exec build/tandemreel samples/scene.avi samples/scene-poor-encode.avi samples/side-by-side.avi --KEEP-OPEN
fi

# Each stage of tests runs to its end whatever the one before found; the run's last line counts
# them all, and its status is whether any failed.
passed=0
failed=0
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
stage() {
  local log="$logs/$1"
  shift
  set +e
  "$@" 2>&1 | tee "$log"
  local status=${PIPESTATUS[0]}
  set -e
  # CTest's own count where it ran ("…, 2 tests failed out of 288"); else the stage is one test.
  local counted
  counted=$(grep -Eo '[0-9]+ tests? failed out of [0-9]+' "$log" | tail -n 1 || true)
  if [ -n "$counted" ]; then
    local failing=${counted%% *}
    passed=$((passed + ${counted##* } - failing))
    failed=$((failed + failing))
  fi
  if [ "$status" -ne 0 ] && [ -z "$counted" ]; then
    failed=$((failed + 1))
  elif [ -z "$counted" ]; then
    passed=$((passed + 1))
  fi
}

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DTANDEMREEL_WERROR=ON -DTANDEMREEL_BENCH=ON
cmake --build build -j"$jobs"
stage release ctest --test-dir build -j"$jobs" --output-on-failure

# The same project under the Ninja generator, as many build it: its targets form no cycle.
stage ninja bash -c 'cmake -G Ninja -S . -B build-ninja -DCMAKE_BUILD_TYPE=Release >/dev/null &&
                     cmake --build build-ninja --target changelog manual >/dev/null'

# The same tests again with AddressSanitizer and UndefinedBehaviorSanitizer: any report fails a
# test (it changes the program's exact output or its exit status). Full stacks let the leak
# suppressions name the library frames they excuse, but they make every allocation about four
# times slower; the damaged-clip variants, which take the same paths of the program's own code as
# the odd-input table, run without the leak check and keep every other check.
cmake -S . -B build-asan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTANDEMREEL_SANITIZE=ON -DTANDEMREEL_WERROR=ON
cmake --build build-asan -j"$jobs"
export LSAN_OPTIONS="suppressions=$root/tools/lsan.supp:print_suppressions=0"
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
ASAN_OPTIONS=fast_unwind_on_malloc=0:detect_leaks=1 \
  stage sanitized ctest --test-dir build-asan -j"$jobs" --output-on-failure -E '^Variants/DamagedClips\.'
ASAN_OPTIONS=detect_leaks=0 \
  stage sanitized-damaged ctest --test-dir build-asan -j"$jobs" --output-on-failure -R '^Variants/DamagedClips\.'

# The input fuzzer, for a minute; a crash fails the run.
stage fuzz bash tools/fuzz.sh 60

echo "$passed passed, $failed failed"
[ "$failed" -eq 0 ]
