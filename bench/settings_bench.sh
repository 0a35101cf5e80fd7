#!/usr/bin/env bash
# Start-up with a long settings file: duvo686 headless on the virtual clock, started with a
# settings file of N viewer sections (the 20 keys the viewer writes, markers that differ from
# section to section), ends at once (Esc after 200 ms of machine time). Prints the wall-clock
# seconds (median of 3 runs) and the peak resident memory of each N.
# Usage: bench/settings_bench.sh [BUILD_DIR] [N...] (default build/; 10 1000 10000 50000)
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_workdir "${1:-build}"
shift || true
counts=("$@")
[[ ${#counts[@]} -gt 0 ]] || counts=(10 1000 10000 50000)

printf 'wait 200ms\nkey esc\n' > esc.script
printf '%8s %10s %10s %12s\n' sections bytes "wall s" "peak RSS KB"
for n in "${counts[@]}"; do
  awk -v n="$n" 'BEGIN {
    for (i = 0; i < n; i++) {
      printf "[take%05d/chip-a.wav]\r\n", i
      printf "Scale X=12\r\nF 1 X=25\r\nF 2 X=6\r\nF 3 X=5000\r\nF 4 X=10000\r\n"
      printf "Scale Y=1\r\nF 1 Y=1\r\nF 2 Y=4\r\nF 3 Y=16\r\nF 4 Y=256\r\n"
      printf "Pos 1=%d\r\nPos 2=%d\r\nPos A=0\r\nPos B=441000\r\nMarker pos=%d\r\n", i, 2 * i, i % 977
      printf "Show wave=1\r\nShow all samples=1\r\nShow left samples=1\r\nShow right samples=1\r\nShow lines=0\r\n\r\n"
    }
  }' > seed.ini
  times=()
  rss=0
  for run in 1 2 3; do
    cp seed.ini duvo686.ini
    /usr/bin/time -f '%e %M' -o time.txt ./duvo686 --display=none --script=esc.script >/dev/null 2>&1
    read -r t m < time.txt
    times+=("$t")
    (( m > rss )) && rss=$m
  done
  median=$(printf '%s\n' "${times[@]}" | sort -n | sed -n 2p)
  printf '%8d %10d %10s %12d\n' "$n" "$(stat -c %s seed.ini)" "$median" "$rss"
done
