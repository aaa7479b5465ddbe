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

# The debug-information fixtures: src/debug built with -g, and the debug entries that
# the tests expect, as llvm-dwarfdump shows them (*.dwarf.txt, for reference).
# debug.elf: Cortex-M4, DWARF 5. debug-be-dwarf2.elf: big-endian, strict DWARF 2.
# debug-host.elf: x86-64 with g++/gcc, DWARF 4, compressed debug sections.
# debug-damaged.elf: debug.elf with its .debug_info cut short in the middle of a unit.
D=src/debug
build_debug_arm() { # output, extra flags
  out=$1; shift
  DFLAGS="-mcpu=cortex-m4 -mthumb -Os -fno-toplevel-reorder -fno-common -ffreestanding $*"
  (cd $D && $CC $DFLAGS -c main.c -o "$tmp/main.o" \
    && $CC $DFLAGS -c a/util.c -o "$tmp/util_a.o" \
    && $CC $DFLAGS -c b/util.c -o "$tmp/util_b.o" \
    && $CC $DFLAGS -c shifted.c -o "$tmp/shifted.o" \
    && $CXX $DFLAGS -fno-exceptions -fno-rtti -c board.cpp -o "$tmp/board.o")
  arm-none-eabi-objcopy --set-section-alignment .odd_data=1 "$tmp/shifted.o"
  $CC $DFLAGS -nostdlib -T link.ld "$tmp/main.o" "$tmp/util_a.o" "$tmp/util_b.o" \
    "$tmp/shifted.o" "$tmp/board.o" -o "$out"
  $NM -S "$out" > "$out.nm.txt"
}
# Relative source names and this folder as the compilation folder, whoever builds it.
build_debug_arm debug.elf -g -fdebug-prefix-map="$(pwd)=/src/fixture"
build_debug_arm debug-be-dwarf2.elf -mbig-endian -gdwarf-2 -gstrict-dwarf \
  -fdebug-prefix-map="$(pwd)=/src/fixture"
llvm-dwarfdump-14 --debug-info debug.elf > debug.elf.dwarf.txt

HFLAGS="-Os -gdwarf-4 -fno-toplevel-reorder -fno-common -ffreestanding -fno-pie \
  -fdebug-prefix-map=$(pwd)=/src/fixture"
(cd $D && gcc $HFLAGS -c main.c -o "$tmp/h_main.o" && gcc $HFLAGS -c a/util.c -o "$tmp/h_util_a.o" \
  && gcc $HFLAGS -c b/util.c -o "$tmp/h_util_b.o" && gcc $HFLAGS -c shifted.c -o "$tmp/h_shifted.o" \
  && g++ $HFLAGS -fno-exceptions -fno-rtti -c board.cpp -o "$tmp/h_board.o")
gcc -static -nostdlib -no-pie -Wl,--build-id=none -Wl,-e,Reset_Handler -Wl,--compress-debug-sections=zlib \
  "$tmp/h_main.o" "$tmp/h_util_a.o" "$tmp/h_util_b.o" "$tmp/h_shifted.o" "$tmp/h_board.o" -o debug-host.elf
nm -S debug-host.elf > debug-host.elf.nm.txt
llvm-dwarfdump-14 --debug-info debug-host.elf > debug-host.elf.dwarf.txt

# Damaged: the second half of .debug_info overwritten with 0xFF (abbreviation codes
# that do not exist, lengths past the end).
python3 - <<'PY'
import struct
data = bytearray(open("debug.elf", "rb").read())
shoff, = struct.unpack_from("<I", data, 32)
shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 46)
names_off = struct.unpack_from("<I", data, shoff + shstrndx * shentsize + 16)[0]
for i in range(shnum):
    h = shoff + i * shentsize
    name = data[names_off + struct.unpack_from("<I", data, h)[0]:].split(b"\0")[0]
    if name == b".debug_info":
        off, size = struct.unpack_from("<II", data, h + 16)
        for k in range(off + size // 2, off + size):
            data[k] = 0xFF
open("debug-damaged.elf", "wb").write(bytes(data))
PY

# Strict DWARF 4 (x86-64): a typedef that lowers a word's alignment to 1, at an odd
# address; the producer could not write DW_AT_alignment, so the type's need is unknown.
S=src/strict
SFLAGS="-Os -gdwarf-4 -gstrict-dwarf -fno-toplevel-reorder -fno-common -ffreestanding -fno-pie \
  -fdebug-prefix-map=$(pwd)=/src/fixture"
(cd $S && gcc $SFLAGS -c una.c -o "$tmp/una.o")
objcopy --set-section-alignment .odd_data=1 "$tmp/una.o"
gcc -static -nostdlib -no-pie -Wl,--build-id=none -Wl,--section-start=.odd_data=0x600001 \
  "$tmp/una.o" -o debug-strict-dwarf4.elf
nm -S debug-strict-dwarf4.elf > debug-strict-dwarf4.elf.nm.txt
