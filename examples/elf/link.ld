/* A Cortex-M memory map: code and constants in flash, variables in RAM. */
ENTRY(Reset_Handler)
MEMORY
{
  FLASH (rx) : ORIGIN = 0x08000000, LENGTH = 64K
  RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 16K
}
SECTIONS
{
  .text : { *(.text*) } > FLASH
  .rodata : { *(.rodata*) } > FLASH
  .packed_rodata : { *(.packed_rodata) } > FLASH
  .data : { *(.data*) } > RAM AT > FLASH
  .packed_data : { *(.packed_data) *(.odd_data) } > RAM AT > FLASH
  .bss (NOLOAD) : { *(.bss*) *(COMMON) } > RAM
}
