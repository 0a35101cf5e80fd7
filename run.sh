#!/usr/bin/env bash
# Builds one deliverable and starts it on its default simulated machine, in the current
# directory: in a window when a display is there, headless otherwise.
usage="usage: ./run.sh [duvo686|duvoich-i865|duvoich-i810] [host options] [WAVE file [parameters]]"
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
name=duvo686
case "${1:-}" in
  duvo686 | duvoich-i865 | duvoich-i810) name=$1; shift ;;
esac
help=0
for a in "$@"; do
  [[ $a == -- ]] && break
  [[ $a == -h || $a == --help ]] && help=1
done
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --target "$name" >/dev/null
if ((help)); then
  echo "$usage"
  echo "  the first word names the program to build and start (default duvo686); the rest is its own:"
  echo
fi
# The editor keeps 32 characters of a name.
wave=""
for a in "$@"; do
  if [[ -z $wave && $a == -- ]]; then wave=next; continue; fi
  if [[ $wave == next || ( -z $wave && $a != --* && $a != -h ) ]]; then
    if ((${#a} > 32)); then
      echo "run.sh: the WAVE file's name '$a' is longer than the 32 characters the editor keeps;" \
        "it opens the name cut there" >&2
    fi
    break
  fi
done
exec "$here/build/$name" "$@"
