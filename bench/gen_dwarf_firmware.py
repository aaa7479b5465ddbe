#!/usr/bin/env python3
"""Generates and builds a large firmware with debug information, for timing the
debug-information reading.

    python3 bench/gen_dwarf_firmware.py OUTDIR [--objects N] [--cc COMPILER] [--jobs J]

Writes OUTDIR/src/*.c (modules of 2,000 objects each: globals of every common size,
arrays, typedef'd and packed records, pointers, file statics, constant tables and a
function's statics), compiles them with COMPILER -g (default: arm-none-eabi-gcc when
installed, else gcc) and links OUTDIR/firmware.elf with no C library. With N = 220,000
the .debug_info is about 4 MB. Deterministic: the same arguments give the same sources.
"""
import argparse
import os
import shutil
import subprocess
import sys
from concurrent.futures import ThreadPoolExecutor

PER_MODULE = 2000

HEADER = """#include <stdint.h>
typedef uint32_t u32_t;
typedef struct Frame { uint8_t id; uint16_t len; uint32_t crc; } Frame;
struct __attribute__((packed)) Packed { uint8_t tag; uint32_t value; };
typedef struct Packed Packed_t;
enum Mode { MODE_OFF, MODE_ON, MODE_FAULT };
"""

KINDS = [
    ("uint8_t", "{n}", "1"),
    ("uint16_t", "{n}", "2"),
    ("uint32_t", "{n}", "3"),
    ("u32_t", "{n}", "4"),
    ("uint64_t", "{n}", "5"),
    ("uint8_t", "{n}[13]", "{1}"),
    ("Frame", "{n}", "{1, 2, 3}"),
    ("struct Packed", "{n}", "{1, 2}"),
    ("Packed_t", "{n}[2]", "{{1, 2}}"),
    ("enum Mode", "{n}", "MODE_ON"),
    ("volatile uint16_t", "{n}", "7"),
    ("uint32_t *", "{n}", "0"),
]


def module_source(m, count):
    out = [HEADER]
    uses = []
    for i in range(count):
        ctype, decl, init = KINDS[i % len(KINDS)]
        name = "m%d_o%d" % (m, i)
        r = i % 10
        if r < 5:  # global variable, half of them initialised
            if i % 2:
                out.append("%s %s = %s;" % (ctype, decl.format(n="g_" + name), init))
            else:
                out.append("%s %s;" % (ctype, decl.format(n="g_" + name)))
        elif r < 7:  # file static
            out.append("static %s %s = %s;" % (ctype, decl.format(n="s_" + name), init))
            uses.append("s_" + name)
        elif r < 9:  # constant
            out.append("const %s %s = %s;" % (ctype, decl.format(n="k_" + name), init))
        else:  # a function's static
            out.append("void *f_%s(void) { static %s %s; return (void *)&count; }"
                       % (name, ctype, decl.format(n="count")))
    out.append("void *module_%d_use(int i) {" % m)
    out.append("  static void *const all[] = {%s};" % ", ".join("(void *)&" + u for u in uses))
    out.append("  return all[i];\n}")
    return "\n".join(out) + "\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("outdir")
    parser.add_argument("--objects", type=int, default=220000)
    parser.add_argument("--cc", default=shutil.which("arm-none-eabi-gcc") and "arm-none-eabi-gcc" or "gcc")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    args = parser.parse_args()

    src = os.path.join(args.outdir, "src")
    obj = os.path.join(args.outdir, "obj")
    os.makedirs(src, exist_ok=True)
    os.makedirs(obj, exist_ok=True)
    modules = (args.objects + PER_MODULE - 1) // PER_MODULE
    sources = []
    for m in range(modules):
        count = min(PER_MODULE, args.objects - m * PER_MODULE)
        path = os.path.join(src, "module_%03d.c" % m)
        text = module_source(m, count)
        old = open(path).read() if os.path.exists(path) else None
        if old != text:
            with open(path, "w") as f:
                f.write(text)
        sources.append(path)
    main_c = os.path.join(src, "start.c")
    with open(main_c, "w") as f:
        f.write("".join("void *module_%d_use(int);\n" % m for m in range(modules)))
        f.write("void *volatile sink;\nvoid _start(void) {\n")
        f.write("".join("  sink = module_%d_use(0);\n" % m for m in range(modules)))
        f.write("  for (;;) {}\n}\n")
        f.write("void Reset_Handler(void) { _start(); }\n")
    sources.append(main_c)

    arm = "arm-none-eabi" in args.cc
    flags = ["-g", "-Os", "-fno-common", "-ffreestanding"]
    if arm:
        flags += ["-mcpu=cortex-m0", "-mthumb"]
    else:
        flags += ["-fno-pie"]

    def compile_one(path):
        o = os.path.join(obj, os.path.basename(path)[:-2] + ".o")
        if not os.path.exists(o) or os.path.getmtime(o) < os.path.getmtime(path):
            subprocess.run([args.cc] + flags + ["-c", path, "-o", o], check=True)
        return o

    with ThreadPoolExecutor(args.jobs) as pool:
        objects = list(pool.map(compile_one, sources))
    out = os.path.join(args.outdir, "firmware.elf")
    link = [args.cc] + flags + ["-nostdlib", "-o", out] + objects
    if arm:
        script = os.path.join(args.outdir, "link.ld")
        with open(script, "w") as f:
            f.write("ENTRY(Reset_Handler)\nMEMORY { FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 16M\n"
                    "  RAM (rwx) : ORIGIN = 0x20000000, LENGTH = 16M }\n"
                    "SECTIONS { .text : { *(.text*) } > FLASH\n .rodata : { *(.rodata*) } > FLASH\n"
                    " .data : { *(.data*) } > RAM AT > FLASH\n .bss (NOLOAD) : { *(.bss*) } > RAM }\n")
        link += ["-T", script]
    else:
        link += ["-static", "-no-pie", "-Wl,--build-id=none"]
    subprocess.run(link, check=True)
    print(out)


if __name__ == "__main__":
    sys.exit(main())
