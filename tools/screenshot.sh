#!/usr/bin/env bash
# Makes docs/screenshot.png: the window playing the demo's scene beside its poor encode on a virtual
# 1280x720 desktop (openbox and a tint2 panel), as the README shows it.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"

# Inside the virtual display: a desktop, the program, the shot.
if [ "${1:-}" = --inside ]; then
  openbox >/dev/null 2>&1 &
  tint2 >/dev/null 2>&1 &
  sleep 1.5
  build/tandemreel samples/scene.avi samples/scene-poor-encode.avi >/dev/null 2>&1 &
  sleep 3
  import -window root docs/screenshot.png
  kill %3 %2 %1 2>/dev/null || true
  wait
  exit 0
fi

source tools/install-missing.sh
install_missing xvfb xauth openbox tint2 imagemagick
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tandemreel tandemreel_clip >/dev/null
mkdir -p samples
build/tests/tandemreel_clip --scene samples/scene.avi 512 384 30 150 95
build/tests/tandemreel_clip --scene samples/scene-poor-encode.avi 512 384 30 150 6

xvfb-run -a -s "-screen 0 1280x720x24" bash "$0" --inside
echo "docs/screenshot.png"
