/* A 64-bit host build: one section in the first 4 GiB, one above it. */
#include <stdint.h>

uint32_t g_low32 = 1;
const uint16_t k_low16 = 2;
__attribute__((section(".high_data"))) uint64_t g_high64 = 3;
__attribute__((section(".high_data"))) uint8_t g_high8 = 4;
__attribute__((section(".high_data"))) uint16_t g_high16 = 5;

void _start(void)
{
    for (;;)
        g_low32 += k_low16 + (uint32_t)g_high64 + g_high8 + g_high16;
}
