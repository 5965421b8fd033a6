#!/usr/bin/env bash
# Makes docs/screenshot.png: the window playing the demo's scene beside its poor encode on a virtual
# 1280x720 desktop (openbox and a tint2 panel), as the README shows it; and
# docs/screenshot-compare.png: a pair of it held and zoomed in, labelled; and
# docs/screenshot-difference.png: that pair's difference, fitted; and
# docs/screenshot-timeline.png: the strip of the pairs' figures, at the worst pair; and
# docs/screenshot-sizes.png: the strip of an H.264 encode's frame sizes, its key frames marked; and
# docs/screenshot-grid.png: the scene against three encodes of it in a grid, with their strip.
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
  # Held, zoomed in on the fan of lines in the first picture, as a user does it.
  id=$(xdotool search --name '^Tandemreel( \||$)' | head -1)
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 200)) $((Y + 130)) click 1
  sleep 0.3
  for _ in 1 2 3 4; do xdotool click 4; sleep 0.05; done
  xdotool mousemove $((X + 202)) $((Y + 132))
  sleep 0.5
  import -window "$id" docs/screenshot-compare.png
  # The whole pair again, its difference in the second place, the labels up.
  xdotool key 0 key d
  xdotool mousemove $((X + 200)) $((Y + 100))
  sleep 0.5
  import -window "$id" docs/screenshot-difference.png
  xdotool key Escape
  sleep 0.5
  # Measured as it plays, the strip called up, the worst pair shown.
  build/tandemreel samples/scene.avi samples/scene-poor-encode.avi --METRICS /dev/null --KEEP-OPEN >/dev/null 2>&1 &
  sleep 1
  id=$(xdotool search --name '^Tandemreel( \||$)' | head -1)
  xdotool key --window "$id" g
  sleep 5.5
  xdotool key --window "$id" x
  sleep 0.5
  import -window "$id" docs/screenshot-timeline.png
  xdotool key --window "$id" Escape
  sleep 0.5
  # Against an H.264 encode, the strip of its frames' sizes, the key frames marked.
  build/tandemreel samples/scene.avi samples/scene-h264.mp4 --PAUSE >/dev/null 2>&1 &
  sleep 1
  id=$(xdotool search --name '^Tandemreel( \||$)' | head -1)
  xdotool key --window "$id" g
  sleep 3
  xdotool key --window "$id" f f f
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 100)) $((Y + 100))
  sleep 0.5
  import -window "$id" docs/screenshot-sizes.png
  xdotool key --window "$id" Escape
  sleep 0.5
  # A reference against three encodes of it, in a grid, measured, the worst of all shown.
  build/tandemreel samples/scene-small.avi samples/scene-small-q40.avi --INPUT samples/scene-small-q15.avi \
    --INPUT samples/scene-small-q6.avi --GRID --METRICS /dev/null --KEEP-OPEN >/dev/null 2>&1 &
  sleep 1
  id=$(xdotool search --name '^Tandemreel( \||$)' | head -1)
  xdotool key --window "$id" g
  sleep 5.5
  xdotool key --window "$id" X
  eval "$(xdotool getwindowgeometry --shell "$id")"
  xdotool mousemove $((X + 100)) $((Y + 100))
  sleep 0.5
  import -window "$id" docs/screenshot-grid.png
  kill %6 %5 %4 %3 %2 %1 2>/dev/null || true
  wait
  exit 0
fi

source tools/install-missing.sh
install_missing xvfb xauth openbox tint2 xdotool imagemagick ffmpeg
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tandemreel tandemreel_clip >/dev/null
mkdir -p samples
build/tests/tandemreel_clip --scene samples/scene.avi 512 384 30 150 95
build/tests/tandemreel_clip --scene samples/scene-poor-encode.avi 512 384 30 150 6
build/tests/tandemreel_clip --scene samples/scene-small.avi 384 288 30 150 95
for quality in 40 15 6; do
  build/tests/tandemreel_clip --scene "samples/scene-small-q$quality.avi" 384 288 30 150 "$quality"
done
ffmpeg -v error -y -i samples/scene.avi -c:v libx264 -preset medium -crf 30 -g 30 -pix_fmt yuv420p \
  samples/scene-h264.mp4

xvfb-run -a -s "-screen 0 1280x720x24" bash "$0" --inside
echo "docs/screenshot.png docs/screenshot-compare.png docs/screenshot-difference.png docs/screenshot-timeline.png" \
  "docs/screenshot-sizes.png docs/screenshot-grid.png"
