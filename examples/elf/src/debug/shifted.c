/* A word that the build places right after a byte (its section's alignment is set to
   1 before linking): an odd address, misaligned for its own type. */
#include <stdint.h>

__attribute__((section(".odd_data"))) uint32_t g_shifted = 9;
