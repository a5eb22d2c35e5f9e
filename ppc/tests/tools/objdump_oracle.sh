#!/bin/sh
# Writes the reference listing of PowerPC code for the disassembler tests.
#   objdump_oracle.sh OBJDUMP OBJCOPY BITS INPUT PREFIX [elf]
# With "elf" the .text of INPUT is first copied out as raw bytes; PREFIX.bin
# then holds the bytes, PREFIX.raw.txt the listing without extended
# mnemonics and, for elf, PREFIX.ext.txt the listing with them. The bytes
# are listed at 0x10000000.
set -e
objdump=$1 objcopy=$2 bits=$3 input=$4 prefix=$5
if [ "$6" = elf ]; then
  "$objcopy" -O binary -j .text "$input" "$prefix.bin"
else
  cp "$input" "$prefix.bin"
fi
if [ "$bits" = 64 ]; then
  machine=powerpc:common64 model=ppc64,altivec
else
  machine=powerpc:common model=ppc32,altivec
fi
"$objdump" -D -z --adjust-vma=0x10000000 -b binary -m "$machine" -EB -M "$model,raw" "$prefix.bin" > "$prefix.raw.txt"
if [ "$6" = elf ]; then
  "$objdump" -D -z --adjust-vma=0x10000000 -b binary -m "$machine" -EB -M "$model" "$prefix.bin" > "$prefix.ext.txt"
fi
