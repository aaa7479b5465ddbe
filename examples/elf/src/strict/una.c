/* A word type whose typedef lowers its alignment to 1, at an odd address (the build
   sets its section's alignment to 1 and places it there): what its type allows.
   Strict DWARF below 5 cannot say so. */
#include <stdint.h>

typedef uint32_t u32_una __attribute__((aligned(1)));

uint8_t g_lead = 1;
__attribute__((section(".odd_data"))) u32_una g_una = 2;

void _start(void)
{
    for (;;)
        ;
}
