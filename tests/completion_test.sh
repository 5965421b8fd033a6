#!/usr/bin/env bash
# The bash completion leads to command lines the program takes: file names for the two inputs
# and the third argument, then only options, those without a value once, in any case of letters.
set -uo pipefail
completion=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work" && touch a.avi b.avi

completes() {
  bash -c 'source "$0"; COMP_WORDS=("$@"); COMP_CWORD=$(($# - 1))
           _tandemreel; printf "%s\n" "${COMPREPLY[@]}" | sort | paste -sd" "' "$completion" "$@"
}

failed=0
check() {  # expected, then the words on the command line, the last one being completed
  local expected=$1
  shift
  local got
  got=$(completes "$@")
  if [ "$got" != "$expected" ]; then
    echo "FAILED: '$*' completes to '$got', expected '$expected'"
    failed=1
  fi
}
check "a.avi"                 tandemreel a
check "a.avi b.avi"           tandemreel a.avi ""
check "a.avi b.avi"           tandemreel a.avi b.avi ""
check "--CODEC --FIGURES --FPS --GRID --INPUT --KEEP-OPEN --METRICS --OFFSET --PAUSE --REPORT --START --SYNC --VERTICAL" tandemreel a.avi b.avi -
check "--CODEC --FIGURES --FPS --GRID --INPUT --KEEP-OPEN --METRICS --OFFSET --PAUSE --REPORT --START --SYNC --VERTICAL" tandemreel a.avi b.avi out.avi ""
check "--CODEC --FIGURES --FPS --GRID --INPUT --KEEP-OPEN --METRICS --OFFSET --PAUSE --REPORT --START --SYNC" tandemreel a.avi b.avi --VERTICAL ""
check "--CODEC --FIGURES --FPS --GRID --INPUT --KEEP-OPEN --METRICS --OFFSET --PAUSE --REPORT --START --SYNC" tandemreel a.avi b.avi out.avi --vertical ""
check "--CODEC --FIGURES --FPS --GRID --INPUT --METRICS --OFFSET --REPORT --START --SYNC" tandemreel a.avi b.avi --pause --Keep-Open --VERTICAL ""
check "a.avi b.avi"           tandemreel a.avi b.avi --METRICS ""
check "--KEEP-OPEN"           tandemreel a.avi b.avi --k
check "--OFFSET"              tandemreel a.avi b.avi out.avi --o
# More inputs: each after --INPUT is a file, and each has an offset of its own.
check "a.avi b.avi"           tandemreel a.avi b.avi --INPUT ""
check "--OFFSET --OFFSET3 --OFFSET4" tandemreel a.avi b.avi --input a.avi --INPUT b.avi --o
check ""                      tandemreel a.avi b.avi --INPUT a.avi --OFFSET3 ""
check "--GRID"                tandemreel a.avi b.avi --INPUT a.avi --g
check ""                      tandemreel a.avi b.avi out.avi --OFFSET ""
check "--VERTICAL"            tandemreel a.avi b.avi out.avi --v
check "--FPS"                 tandemreel a.avi b.avi out.avi --Fp
check "psnr psnr,ssim psnr,ssim,vif" tandemreel a.avi b.avi --FIGURES p
check "100 24 25 30 50 60"    tandemreel a.avi b.avi out.avi --FPS ""
check "30"                    tandemreel a.avi b.avi --fps 3
check ""                      tandemreel a.avi b.avi --FPS 30 o
check "NUMBER TIME"           tandemreel a.avi b.avi --SYNC ""
check "h264"                  tandemreel a.avi b.avi out.mp4 --CODEC h
check "a.avi b.avi"           tandemreel a.avi b.avi --REPORT ""
check "TIME"                  tandemreel a.avi b.avi --sync T
check ""                      tandemreel a.avi b.avi --START ""
[ "$failed" -eq 0 ] && echo "completion: every case passed"
exit "$failed"
