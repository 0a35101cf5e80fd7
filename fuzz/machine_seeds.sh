#!/bin/sh
# Seed corpus and dictionary of the machine settings fuzz target, from the settings duvo686
# lists in its help: one file setting each to its default, one file per section.
set -eu
dir="$1"
bin="$2"
rm -rf "$dir"
mkdir -p "$dir"
dict="$bin/machine_config_fuzz.dict"
"$bin/duvo686" --help | sed -n 's/^  \([a-z][a-z0-9-]*\)\.\([a-z0-9-]*\) = \(.*\)$/\1 \2 \3/p' >"$dir/.settings"
: >"$dict"
last=""
while read -r section key value; do
  if [ "$section" != "$last" ]; then
    printf '[%s]\n' "$section" >>"$dir/all"
    printf '"[%s]"\n' "$section" >>"$dict"
    last="$section"
  fi
  printf '%s = %s\n' "$key" "$value" >>"$dir/all"
  printf '[%s]\n%s = %s\n' "$section" "$key" "$value" >"$dir/$section.$key"
  printf '"%s"\n' "$key" >>"$dict"
done <"$dir/.settings"
rm "$dir/.settings"
printf '"="\n"\\x0A"\n"; "\n"# "\n"yes"\n"no"\n"none"\n"-1"\n"255"\n"65536"\n"tone 1000 -6"\n"wave "\n"silence"\n' >>"$dict"
