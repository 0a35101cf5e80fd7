#!/bin/sh
# Seed corpus of the input script fuzz target.
set -eu
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
printf 'wait 1s\nkey esc\n' >"$dir/esc"
printf '# keys\ndown LShift\nkey grave\nup LShift\nkey a A ~ [ Ctrl+[ Alt+X Ctrl+Alt+A 0x297E\npress caps\ntype Hello, world!\nhold rshift\nrelease rshift\nwait 3ticks\n' >"$dir/keys"
printf 'mouse 300 200\nbutton left down\nwait 250ms\nbutton left up\nkey kp-enter kp-5 F12 rshift+a ralt+minus\n' >"$dir/mouse"
printf 'down lalt\nkey kp-pgup kp-home\nup lalt\ndown insert\nup insert\npress num\nkey kp-ins kp-del\n' >"$dir/alt"
