#!/usr/bin/env bash
# Builds the Debian package in the Release build folder, checks what it holds, installs it with
# what it depends on, runs the installed program on sample clips without a display, checks its
# shell completion, and removes it again.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
source tools/install-missing.sh
install_missing dpkg-dev file bash-completion lintian
sudo=()
[ "$(id -u)" -eq 0 ] || sudo=(sudo)

version=$(sed -n 's/^project(tandemreel VERSION \([0-9.]*\).*/\1/p' CMakeLists.txt)
cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)" --target tandemreel manual changelog tandemreel_clip >/dev/null
(cd build && rm -f tandemreel_*.deb && cpack -G DEB >/dev/null)
deb=$(ls build/tandemreel_"$version"_*.deb)
echo "package: $deb"

fail() { echo "package check failed: $*" >&2; exit 1; }
info=$(dpkg-deb --info "$deb")
grep -q "^ Version: $version$" <<<"$info" || fail "no version $version"
grep -q "^ Depends: .*libopencv-highgui" <<<"$info" || fail "no library dependencies"
grep -q "^ Depends: .*libavformat" <<<"$info" || fail "FFmpeg's libraries are not among the dependencies"
grep -q "^ Depends: .*libjpeg62-turbo" <<<"$info" || fail "libjpeg-turbo is not among the dependencies"
grep -q "^ Depends: .*libqt5widgets5" <<<"$info" || fail "Qt's widgets are not among the dependencies"
! grep -qi "gstreamer" <<<"$info" || fail "the package names GStreamer"
# Debian's own checks: any error or warning fails, but for the copyright file, which waits for
# the project's licence (the owner's choice).
lintian --fail-on error,warning --suppress-tags no-copyright-file --tag-display-limit 0 "$deb" ||
  fail "lintian has findings"
contents=$(dpkg-deb --contents "$deb")
for file in ./usr/bin/tandemreel "./usr/lib/$(dpkg-architecture -qDEB_HOST_MULTIARCH)/tandemreel/tandemreel-window.so" \
            ./usr/share/man/man1/tandemreel.1.gz \
            ./usr/share/doc/tandemreel/changelog.gz \
            ./usr/share/bash-completion/completions/tandemreel; do
  grep -q " $file$" <<<"$contents" || fail "$file is not in the package"
done

"${sudo[@]}" dpkg -i "$deb" || DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -f -y --no-install-recommends
dpkg -s tandemreel | grep -E '^(Package|Status|Version|Depends|Recommends):'
[ "$(dpkg-query -W -f='${Version}' tandemreel)" = "$version" ] || fail "the installed version is not $version"

work=$(mktemp -d)
trap '"${sudo[@]}" dpkg -r tandemreel >/dev/null 2>&1 || true; rm -rf "$work"' EXIT
build/tests/tandemreel_clip "$work/a.avi" 640 480 30 30 0
build/tests/tandemreel_clip "$work/b.avi" 320 240 25 30 1
status=0
errors=$(env -u DISPLAY -u WAYLAND_DISPLAY /usr/bin/tandemreel "$work/a.avi" "$work/b.avi" "$work/both.avi" 2>&1 >/dev/null) || status=$?
[ "$status" -eq 0 ] || fail "the installed program exited with $status: $errors"
[ "$errors" = "No display available; recording without a window." ] || fail "it printed: $errors"
[ -s "$work/both.avi" ] || fail "nothing was recorded"
# The window toolkit, from where the installed program looks for it: the toolkit's trial makes a
# window on its screenless platform.
errors=$(TANDEMREEL_TOOLKIT_TRIAL=1 QT_QPA_PLATFORM=offscreen /usr/bin/tandemreel 2>&1) ||
  fail "the installed program could not make a window with its toolkit: $errors"
man -w tandemreel >/dev/null 2>&1 || [ -f /usr/share/man/man1/tandemreel.1.gz ] || fail "no manual page"

# The completion, as bash-completion loads it: paths first, then the options.
completes() {
  bash -c 'source /usr/share/bash-completion/bash_completion
           source /usr/share/bash-completion/completions/tandemreel
           COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
           _tandemreel; printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
(cd "$work" && completes tandemreel a.avi b.avi both.avi --V) | grep -qx -- --VERTICAL || fail "no option completed"
(cd "$work" && completes tandemreel a) | grep -qx a.avi || fail "no input completed"

"${sudo[@]}" dpkg -r tandemreel >/dev/null
[ ! -e /usr/bin/tandemreel ] || fail "removing the package left /usr/bin/tandemreel"
echo "package check: $deb builds, installs, records without a display, completes and removes"
