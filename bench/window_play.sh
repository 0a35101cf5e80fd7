#!/usr/bin/env bash
# Playback in the window under the real clock: duvo686 on Xvfb with SDL's disk audio driver as
# the sound card (a 10 ms buffer, then a sleep of DELAY ms: 10 by default), "p" on a 48 kHz
# file, SECONDS of playback, "s", Esc. Prints the host CPU the process took while it played
# (share of one core), from its exit state the empty DAC frames and the frames the host queue
# dropped or padded, and how fast the card took frames: the disk driver's sleeps make it a card
# whose clock runs slow (drops) or, with a shorter DELAY, fast (padding).
# Usage: [DELAY=ms] bench/window_play.sh [BUILD_DIR] [SECONDS]   (default build/, 60); needs Xvfb.
set -euo pipefail
secs="${2:-60}"
source "$(dirname "$0")/common.sh"
bench_workdir "${1:-build}"

sox -n -r 48000 -c 2 -b 16 play.wav synth "$((secs + 20))" sine 440 gain -6
printf 'wait 2s\nkey p\nwait %ss\nkey s\nwait 1s\nkey esc\n' "$((secs + 1))" > play.script

Xvfb :78 -screen 0 1280x1024x24 -nolisten tcp >/dev/null 2>&1 &
sleep 1
start=$(date +%s.%N)
DISPLAY=:78 SDL_AUDIODRIVER=disk SDL_DISKAUDIOFILE=out.raw SDL_DISKAUDIODELAY="${DELAY:-10}" \
  ./duvo686 --front=window --clock=real --script=play.script --state-at-exit=state.txt \
  --set=codec.boot-regs=02:0000,18:0808 play.wav >/dev/null 2>err.txt &
pid=$!
sleep 3  # start-up done, playback running
t0=$(ticks "$pid")
sleep "$secs"
t1=$(ticks "$pid")
wait "$pid"
end=$(date +%s.%N)
awk -v a="$t0" -v b="$t1" -v hz="$hz" -v s="$secs" \
  'BEGIN { printf "host CPU while playing: %.1f%% of one core (%.2f s in %d s)\n", 100 * (b - a) / hz / s, (b - a) / hz, s }'
grep -E '^(exit-code|audio\.dac-empty|audio\.host-dropped|audio\.host-padded)=' state.txt
awk -v n="$(($(stat -c %s out.raw) / 4))" -v a="$start" -v b="$end" \
  'BEGIN { printf "the card took %d frames in %.1f s of the run: %.0f a second\n", n, b - a, n / (b - a) }'
