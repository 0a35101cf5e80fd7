#!/bin/sh
# Seed corpus of the settings file fuzz target: files with several sections, comments, a
# byte-order mark, text outside code page 866, and a section name given first.
set -eu
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
printf '[KesmInfo]\r\nFontName=cours16.fnt\r\n\r\n[S]\r\nk=1\r\nx=2\r\n\r\n[T]\r\na=b=c\r\n\r\n' >"$dir/plain"
printf '\357\273\277; caf\303\251 5\342\202\254\r\n[S]\r\n; \346\227\245\346\234\254 \360\237\216\265\r\nk=\377\376\r\n\r\n[\320\226]\r\nz=\300\215\r\n' >"$dir/utf8"
printf '\001Editor\001[Editor]\r\nBase Name=a.wav\r\n\r\n[/x/a.wav]\r\nPos 1=0\r\n' >"$dir/named"
printf 'lead line\r\n[S]\r\n' >"$dir/short"
