#!/bin/sh
# Seed corpus of the reader fuzz target: sox's WAVE files in the four layouts.
set -eu
dir="$1"
rm -rf "$dir"
mkdir -p "$dir"
head -c 64 /dev/zero | tr '\0' '\123' >"$dir/raw"
for fmt in "-e unsigned -b 8 -c 1" "-e unsigned -b 8 -c 2" "-e signed -b 16 -c 1" "-e signed -b 16 -c 2"; do
  # shellcheck disable=SC2086
  sox -t raw -r 8000 $fmt "$dir/raw" "$dir/seed$(echo "$fmt" | tr -dc '0-9').wav"
done
rm "$dir/raw"
