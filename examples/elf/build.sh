#!/bin/sh
# Rebuilds the ELF fixtures and the nm output recorded beside them.
# Needs gcc-arm-none-eabi (Debian) and a host gcc for x86-64; CI uses the committed files.
set -eu
cd "$(dirname "$0")"
CC=arm-none-eabi-gcc
CXX=arm-none-eabi-g++
NM=arm-none-eabi-nm
# Keep definition order (the packed section relies on it) and no common symbols; -Os
# keeps records and arrays at their own alignment instead of raising it to a word.
FLAGS="-mcpu=cortex-m4 -mthumb -Os -g0 -fno-toplevel-reorder -fno-common -ffreestanding"
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT

build_arm() { # output, extra flags
  out=$1; shift
  $CC $FLAGS "$@" -c src/main.c -o "$tmp/main.o"
  $CC $FLAGS "$@" -c src/uart.c -o "$tmp/uart.o"
  $CXX $FLAGS "$@" -fno-exceptions -fno-rtti -c src/board.cpp -o "$tmp/board.o"
  $CC $FLAGS "$@" -nostdlib -T link.ld "$tmp/main.o" "$tmp/uart.o" "$tmp/board.o" -o "$out"
  $NM -S "$out" > "$out.nm.txt"
}

build_arm firmware.elf
build_arm firmware-be.elf -mbig-endian

# The 64-bit fixture: a static host executable with no C library, one section above 4 GiB.
gcc -Os -g0 -fno-toplevel-reorder -fno-common -fno-pie -no-pie -static -nostdlib \
  -Wl,--section-start=.high_data=0x123456780 -Wl,--build-id=none \
  src/host64.c -o host64.elf
nm -S host64.elf > host64.elf.nm.txt

# A relocatable object, never linked: the reader must refuse it.
gcc -Os -g0 -fno-asynchronous-unwind-tables -fno-ident -c src/relocatable.c -o relocatable.o
