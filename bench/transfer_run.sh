#!/usr/bin/env bash
# The transfer loops through the binary under the virtual clock, as a user starts them: duvo686
# headless with a script, "p", "r" or "l", SECONDS of machine time, "s", Esc. The line input
# plays a tone at -6 dBFS into the recording and the loopback. Host CPU time (user + system) of
# each whole run, less that of a run that starts and leaves without a transfer, divided by
# SECONDS; RUNS runs each, the median.
# Usage: bench/transfer_run.sh [BUILD_DIR] [SECONDS] [RUNS]   (default build/, 60, 3)
set -euo pipefail
secs="${2:-60}"
runs="${3:-3}"
source "$(dirname "$0")/common.sh"
bench_workdir "${1:-build}"

sox -n -r 48000 -c 2 -b 16 play.wav synth "$((secs + 20))" sine 440 gain -6
printf '[Editor]\r\nTo Name=rec.wav\r\nRecording Freq=48000\r\n' > settings.ini
printf '[codec]\nboot-regs = 1A:0404,1C:0000\n[analog]\nline = tone 750 -6\n' > machine.ini

# CPU seconds of one run of the script given.
cpu() {
  rm -f duvo686.ini duvo686.log rec.wav
  cp settings.ini duvo686.ini
  printf "$1" > run.script
  /usr/bin/time -f '%U %S' -o time.txt ./duvo686 --display=none --machine=machine.ini --script=run.script \
    --state-at-exit=state.txt play.wav >/dev/null 2>&1
  awk '{print $1 + $2}' time.txt
}
median() { sort -g | awk '{v[NR] = $1} END {print v[int((NR + 1) / 2)]}'; }

base=$(for i in $(seq "$runs"); do cpu 'wait 1s\nkey esc\n'; done | median)
printf 'start-up and exit alone: %.3f s\n' "$base"
for key in p r l; do
  t=$(for i in $(seq "$runs"); do cpu "wait 1s\nkey $key\nwait ${secs}s\nkey s\nwait 1s\nkey esc\n"; done | median)
  case $key in p) name=playback ;; r) name=recording ;; l) name=loopback ;; esac
  awk -v n="$name" -v t="$t" -v b="$base" -v s="$secs" \
    'BEGIN { h = t - b; printf "%-9s %6.3f s host for %d s: %5.1f ms a machine second, %4.0fx real time\n", n, h, s, 1000 * h / s, s / h }'
  grep -E '^audio\.(dac-empty|adc-lost)=' state.txt | tr '\n' ' '
  echo
done
