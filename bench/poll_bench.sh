#!/usr/bin/env bash
# What waiting costs the host: a deliverable idling in its main loop and showing its error
# screen (at start-up, and after a run-time error in the middle of playback), under the real
# clock (share of one core, headless and in a window under Xvfb), and 10 s of error screen
# under the virtual clock (wall-clock seconds).
# Usage: bench/poll_bench.sh [BUILD_DIR] (default build/); needs Xvfb for the window rows, sox.
set -euo pipefail
source "$(dirname "$0")/common.sh"
bench_workdir "${1:-build}"
cp "$build/duvoich-i865" .
sox -n -r 48000 -c 2 -b 16 play.wav synth 30 sine 440 vol 0.5

# Share of a core the process uses from second $3 to second $3 + $2.
share() {
  local pid=$1 secs=$2 from=$3
  sleep "$from"
  local t0; t0=$(ticks "$pid")
  sleep "$secs"
  local t1; t1=$(ticks "$pid")
  awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" 'BEGIN { printf "%.1f%%\n", 100 * (b - a) / hz / s }'
}

# Keeps standard input open for the live headless runs; what is typed there goes in first.
mkfifo in.fifo
exec 3<>in.fifo

# The error screen at start-up: a font file that is not there stops the start with run-time
# error 2. From playback: "p" plays play.wav, and run-time error 201 comes half a second later;
# the polls wait once the error screen has gone 2 s without the idle call, so the share is
# taken from second 6.
run_share() {  # name, deliverable, case (idle, start, playback), options...
  local name=$1 exe=$2 case=$3
  shift 3
  rm -f ./*.ini ./*.log
  local from=3 args=()
  [[ $case == start ]] && printf '[KesmInfo]\r\nFontName=none.fnt\r\n' > "$exe.ini"
  if [[ $case == playback ]]; then
    from=6
    args=(play.wav)
    # Typed input is headless; the window takes the same lines as a script would not.
    printf 'wait 1500ms\nkey p\nwait 500ms\nfault runerror 201\n' >&3
  fi
  "./$exe" "$@" "${args[@]}" <in.fifo >/dev/null 2>&1 &
  local pid=$!
  printf '%-56s %s\n' "$name" "$(share "$pid" 10 "$from")"
  kill "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

echo "real clock, share of one core (10 s from second 3, from second 6 after playback):"
run_share "headless, main loop idle" duvo686 idle --display=none --clock=real
run_share "headless, error screen at start-up" duvo686 start --display=none --clock=real
run_share "headless, error screen from playback, duvo686" duvo686 playback --display=none --clock=real
run_share "headless, error screen from playback, duvoich-i865" duvoich-i865 playback --display=none --clock=real
if command -v Xvfb >/dev/null; then
  Xvfb :77 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
  xvfb=$!
  sleep 1
  DISPLAY=:77 run_share "window under Xvfb, main loop idle" duvo686 idle --display=window
  DISPLAY=:77 run_share "window under Xvfb, error screen at start-up" duvo686 start --display=window
  kill "$xvfb"
fi

echo "virtual clock, wall-clock seconds:"
errscreen() {  # name, deliverable, script lines before the fault, WAVE file or nothing
  printf '%sfault runerror 201\nwait 10s\nhold rshift\nhold rctrl\nwait 500ms\n' "$3" > err.script
  rm -f ./*.ini ./*.log
  local start end
  start=$(date +%s.%N)
  "./$2" --display=none --script=err.script ${4:+"$4"} >/dev/null 2>&1 || true
  end=$(date +%s.%N)
  awk -v a="$start" -v b="$end" -v n="$1" 'BEGIN { printf "%-56s %.2f s\n", n, b - a }'
}
errscreen "10 s of error screen" duvo686 $'wait 200ms\n'
errscreen "10 s of error screen from playback, duvo686" duvo686 $'wait 1500ms\nkey p\nwait 500ms\n' play.wav
errscreen "10 s of error screen from playback, duvoich-i865" duvoich-i865 $'wait 1500ms\nkey p\nwait 500ms\n' play.wav
