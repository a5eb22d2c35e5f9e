#!/bin/sh
# make_seeds.sh READELF IMAGE CORPUS NAME SIZE_FLAG: one fuzz input per
# location block of the image's debug information, without a thread and
# with one: the flag byte, a base of 0x10000000, the block's bytes.
set -e
readelf=$1 image=$2 corpus=$3 name=$4 size_flag=$5
"$readelf" -W --debug-dump=info "$image" |
  sed -n 's/.* byte block: \([0-9a-f ]*[0-9a-f]\).*/\1/p' | sort -u |
  while read -r bytes; do
    for flags in $((size_flag)) $((size_flag + 6)); do
      n=$((n + 1))
      seed="$corpus/seed-$name-$n"
      printf "$(printf '\\%03o' "$flags")" > "$seed"
      printf '\000\000\000\000\020\000\000\000' >> "$seed"
      for b in $bytes; do printf "$(printf '\\%03o' "0x$b")" >> "$seed"; done
    done
  done
