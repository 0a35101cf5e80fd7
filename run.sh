#!/usr/bin/env bash
# Starts duvo686 on its default simulated machine: in a window when a display is there,
# headless otherwise. Usage: ./run.sh [host options] [WAVE file [parameters]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --target duvo686 >/dev/null
# The program looks for its font and driver files in the current directory, so it runs in
# build/; files named by the user (the WAVE file, and the files of the host options) are made
# absolute first.
abs() { if [[ -n $1 && $1 != /* ]]; then printf '%s' "$PWD/$1"; else printf '%s' "$1"; fi; }
# The editor keeps 32 characters of a name: the WAVE file goes by the shorter of its absolute
# name and its name relative to build/, with a warning when even that is longer.
build_dir="$(mkdir -p "$here/build" && cd "$here/build" && pwd -P)"
wave_name() {
  local a d b rel
  a="$(abs "$1")"
  d="$(dirname "$a")"
  b="$(basename "$a")"
  [[ -d $d ]] && d="$(cd "$d" && pwd -P)"
  rel="$(realpath -m -s --relative-to="$build_dir" "$d/$b")"
  (( ${#rel} < ${#a} )) && a="$rel"
  if (( ${#a} > 32 )); then
    echo "run.sh: the WAVE file's name '$a' is longer than the 32 characters the editor keeps;" \
      "it opens the name cut there" >&2
  fi
  printf '%s' "$a"
}
args=()
seen_wave=0
options=1
for a in "$@"; do
  if [[ $options == 1 && $a == -- ]]; then
    options=0
  elif [[ $options == 1 && ( $a == --* || $a == -h ) ]]; then
    case $a in
      --machine=*|--script=*|--screenshot-at-exit=*|--state-at-exit=*|--audio-out=*|--audio-in=*)
        a="${a%%=*}=$(abs "${a#*=}")" ;;
    esac
  elif [[ $seen_wave == 0 ]]; then
    options=0
    seen_wave=1
    # also a file still to be made (a recording); "*.*" (no file) and the NUL device stay
    lower="${a,,}"
    [[ $a != *[*?]* && ! $lower =~ ^nul(\..*)?$ ]] && a="$(wave_name "$a")"
  fi
  args+=("$a")
done
if [[ -n ${DUVO_MACHINE:-} ]]; then
  DUVO_MACHINE="$(abs "$DUVO_MACHINE")"
  export DUVO_MACHINE
fi
caller="$PWD"
cd "$here/build"
exec ./duvo686 --base-dir="$caller" "${args[@]+"${args[@]}"}"
