# Shared by the benchmarks: tools, inputs and timing.
set -euo pipefail

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
tandemreel=${TANDEMREEL:-$bench_root/build/tandemreel}

source "$bench_root/tools/install-missing.sh"

# Benchmark tools are installed quietly, on first use.
need_packages() { install_missing "$@" >/dev/null; }

need_binary() {
  if [ ! -x "$tandemreel" ]; then
    cmake -S "$bench_root" -B "$bench_root/build" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$bench_root/build" -j"$(nproc)" --target tandemreel >/dev/null
  fi
}

# The program's readers alone, decoding a pair and making nothing of it (bench/decode_pair.cpp).
decode_pair=$bench_root/build/bench/decode_pair
need_decode_pair() {
  cmake -S "$bench_root" -B "$bench_root/build" -DCMAKE_BUILD_TYPE=Release -DTANDEMREEL_BENCH=ON >/dev/null
  cmake --build "$bench_root/build" -j"$(nproc)" --target decode_pair >/dev/null
}

# make_input OUT WIDTH HEIGHT FPS FRAMES SOURCE [ENCODING]: a clip from one of ffmpeg's test
# sources, kept in the user's cache: the same clip is the same bytes every time, and a large
# mandelbrot takes minutes to make. ENCODING: veryfast (x264 at -preset veryfast, the default),
# medium (x264 at its own default preset: B-frames, CABAC, more references, as people encode)
# or hevc (x265 at its default preset).
make_input() {
  local cache=${XDG_CACHE_HOME:-$HOME/.cache}/tandemreel-bench
  local encoding=${7:-veryfast}
  local codec
  case "$encoding" in
    veryfast) codec=(-c:v libx264 -preset veryfast) ;;
    medium) codec=(-c:v libx264 -preset medium) ;;
    hevc) codec=(-c:v libx265 -preset medium -x265-params log-level=error) ;;
    *) echo "unknown input encoding $encoding (veryfast medium hevc)" >&2; exit 2 ;;
  esac
  local kept="$cache/$6-$2x$3-$4fps-$5.mp4"
  [ "$encoding" = veryfast ] || kept="$cache/$6-$2x$3-$4fps-$5-$encoding.mp4"
  if [ ! -s "$kept" ]; then
    mkdir -p "$cache"
    ffmpeg -v error -y -f lavfi -i "$6=size=$2x$3:rate=$4" -frames:v "$5" \
      "${codec[@]}" -pix_fmt yuv420p "$kept.part.mp4"
    mv "$kept.part.mp4" "$kept"
  fi
  cp "$kept" "$1"
}

now_ns() { date +%s%N; }

# The frames a recording holds, counted by decoding them.
count_frames() {
  ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1"
}

# median of the numbers given
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
