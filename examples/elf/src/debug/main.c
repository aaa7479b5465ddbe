/* Globals, arrays, packed and typedef'd records, a function's static, letter case. */
#include "types.h"

uint16_t g_half = 1;
uint8_t g_bytes[13] = {1};
struct Frame g_frame = {1, 2, 3};
u32_byte g_word = 4;
const uint32_t k_table[4] = {1, 2, 3, 4};
volatile uint16_t *g_port;
uint8_t g_flag = 1;
uint8_t g_Flag = 2;

/* Packed records one after another in their own section: g_wireB lands at an odd
   address (alignment 1: not a finding), g_header on a half-word one. */
__attribute__((section(".packed_data"))) struct Wire g_wireA = {1, 2};
__attribute__((section(".packed_data"))) Wire_t g_wireB = {3, 4};
__attribute__((section(".packed_data"))) struct Header g_header = {5, 6, 7};
__attribute__((section(".packed_data"))) uint8_t g_pad = 8;
extern uint32_t g_shifted; /* shifted.c */

uint32_t tick(void)
{
    static uint32_t count;
    return ++count;
}

extern uint32_t UtilA(void);
extern uint32_t UtilB(void);
extern uint32_t Board(void);

void Reset_Handler(void)
{
    for (;;)
        (void)(tick() + UtilA() + UtilB() + Board() + g_half + g_bytes[1] + g_frame.len + g_word
               + k_table[g_flag] + *g_port + g_Flag + g_wireA.value + g_wireB.value + g_header.length
               + g_pad + g_shifted);
}
