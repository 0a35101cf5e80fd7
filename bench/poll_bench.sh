#!/usr/bin/env bash
# What waiting costs the host: a deliverable idling in its main loop and showing its error
# screen, under the real clock (share of one core, headless and in a window under Xvfb), and
# 10 s of error screen under the virtual clock (wall-clock seconds).
# Usage: bench/poll_bench.sh [BUILD_DIR] (default build/); needs Xvfb for the window rows.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_workdir "${1:-build}"

# Share of a core the process uses from second 3 to second 3 + $2.
share() {
  local pid=$1 secs=$2
  sleep 3
  local t0; t0=$(ticks "$pid")
  sleep "$secs"
  local t1; t1=$(ticks "$pid")
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.1f%%\n", 100 * (b - a) / hz / s }'
}

# Keeps standard input open (and silent) for the live headless runs.
mkfifo in.fifo
exec 3<>in.fifo

# The error screen: a font file that is not there stops the start with run-time error 2.
run_share() {  # name, error screen (0/1), options...
  local name=$1 error=$2
  shift 2
  rm -f duvo686.ini duvo686.log
  [[ $error == 1 ]] && printf '[KesmInfo]\r\nFontName=none.fnt\r\n' > duvo686.ini
  ./duvo686 "$@" <in.fifo >/dev/null 2>&1 &
  local pid=$!
  printf '%-44s %s\n' "$name" "$(share "$pid" 10)"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "real clock, share of one core (seconds 3 to 13):"
run_share "headless, main loop idle" 0 --display=none --clock=real
run_share "headless, error screen" 1 --display=none --clock=real
if command -v Xvfb >/dev/null; then
  Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  DISPLAY=:77 run_share "window under Xvfb, main loop idle" 0 --display=window
  DISPLAY=:77 run_share "window under Xvfb, error screen" 1 --display=window
  kill "$xvfb"
fi

echo "virtual clock, wall-clock seconds:"
printf 'wait 200ms\nfault runerror 201\nwait 10s\nhold rshift\nhold rctrl\nwait 500ms\n' > err.script
rm -f duvo686.ini
start=$(date +%s.%N)
./duvo686 --display=none --script=err.script >/dev/null 2>&1 || true
end=$(date +%s.%N)
awk -v a="$start" -v b="$end" 'BEGIN { printf "%-44s %.2f s\n", "10 s of error screen", b - a }'
