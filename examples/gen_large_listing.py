#!/usr/bin/env python3
"""Writes a large synthetic compiler listing for benchmarks and load tests.

    gen_large_listing.py OUT [IDENTIFIERS] [LINES]

IDENTIFIERS (default 200000) entry lines go into the two location sections, three
quarters variables and one quarter constants; the rest of LINES (default 2000000) is
ordinary listing text (source lines, assembly with addresses, some of them with "0x")
before, between and after the sections. Every 1000th constant repeats a variable's
name in capitals, so the parser drops it as a case duplicate.

The output is byte for byte the one that bench/bench_parse.cpp generates itself when it
is given no file (same deterministic sequence, CR LF line breaks).
"""

import sys

MODULES = ["uart", "spi", "i2c", "can", "adc", "pwm", "motor", "temp", "flash", "rtc",
           "wdg", "usb", "eth", "dma", "gpio", "timer", "lcd", "keypad", "battery", "modbus",
           "sched", "crc", "log", "boot"]
VAR_PARTS = ["state", "error_count", "config", "timeout", "flags", "rx_buffer", "callback",
             "retry_count", "last_status", "tx_head", "rx_tail", "ready_bit"]
VAR_SIZES = [1, 4, 12, 2, 1, 64, 4, 1, 2, 2, 2, 0]
CONST_PARTS = ["default_config", "name", "timeouts", "limits", "lookup_table", "version"]
CONST_SIZES = [12, 7, 6, 8, 256, 4]
ASM = ["PUSH     {R4-R6,LR}", "LDR.N    R0,??DataTable{0}", "LDR      R1,[R0, #+4]",
       "ADDS     R1,R1,#+1", "STR      R1,[R0, #+0]", "UXTB     R0,R0", "CMP      R0,#+{1}",
       "BNE.N    ??loop_{0}", "BL       Service_{0}", "POP      {R4-R6,PC}"]


def variable(i):
    k = i % len(VAR_PARTS)
    return "g_%s_%s_%d" % (MODULES[(i // len(VAR_PARTS)) % len(MODULES)], VAR_PARTS[k], i), VAR_SIZES[k]


def constant(i):
    k = i % len(CONST_PARTS)
    return "k_%s_%s_%d" % (MODULES[(i // len(CONST_PARTS)) % len(MODULES)], CONST_PARTS[k], i), CONST_SIZES[k]


def filler(n):
    """Ordinary listing line number n (never a title; every 16th holds "0x")."""
    if n % 16 == 0:
        return "        \\                     ??DataTable%d:  DC32 0x%08X" % (n, (0x40000000 + n * 4) & 0xFFFFFFFF)
    if n % 16 == 1:
        return "%6d  static void Service_%d(void)" % (n % 1000000, n)
    asm = ASM[n % len(ASM)].replace("{0}", str(n % 97)).replace("{1}", str(n % 251))
    return "        \\   %08X %04X         %s" % ((0x08000400 + n * 2) & 0xFFFFFFFF, (n * 40503) & 0xFFFF, asm)


def generate(identifiers=200000, lines=2000000):
    variables = identifiers * 3 // 4
    constants = identifiers - variables
    overhead = 3 + variables + 1 + 3 + constants + 2
    fill = max(0, lines - overhead)
    before = fill * 9 // 10
    between = (fill - before) // 2
    after = fill - before - between
    out = []
    n = 0
    for _ in range(before):
        out.append(filler(n))
        n += 1
    out.append("//** Variables locations **")
    out.append("//ADDRESS    SIZE    VARIABLE")
    out.append("//----------------------------------------------")
    address = 0x20000000
    names = []
    for i in range(variables):
        name, size = variable(i)
        names.append(name)
        out.append("0x%08X [%d] %s" % (address, size, name))
        address += size if size else 1
    out.append("")
    for _ in range(between):
        out.append(filler(n))
        n += 1
    out.append("//** Constants locations **")
    out.append("//ADDRESS    SIZE    CONSTANT")
    out.append("//----------------------------------------------")
    address = 0x08010000
    for i in range(constants):
        name, size = constant(i)
        if i % 1000 == 999 and names:
            name = names[(i * 7) % len(names)].upper()
        out.append("0x%08X [%d] %s" % (address, size, name))
        address += size
    out.append("")
    out.append("// end of the location sections")
    for _ in range(after):
        out.append(filler(n))
        n += 1
    return "".join(line + "\r\n" for line in out)


def main(argv):
    if len(argv) < 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    identifiers = int(argv[2]) if len(argv) > 2 else 200000
    lines = int(argv[3]) if len(argv) > 3 else 2000000
    with open(argv[1], "w", encoding="ascii", newline="") as f:
        f.write(generate(identifiers, lines))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
