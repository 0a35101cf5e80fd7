#!/usr/bin/env bash
# Starts duvo686 on its default simulated machine: in a window when a display is there,
# headless otherwise. Usage: ./run.sh [host options] [WAVE file [parameters]]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/tools/install-deps.sh"
cmake -S "$here" -B "$here/build" -G Ninja >/dev/null
cmake --build "$here/build" --target duvo686 >/dev/null
# The program looks for its font and driver files in the current directory, so it runs in
# build/; the WAVE file named by the user is made absolute first.
args=()
seen_wave=0
for a in "$@"; do
  if [[ $seen_wave == 0 && $a != --* ]]; then
    seen_wave=1
    [[ $a != /* && -e $a ]] && a="$PWD/$a"
  fi
  args+=("$a")
done
cd "$here/build"
exec ./duvo686 "${args[@]+"${args[@]}"}"
