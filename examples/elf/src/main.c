/* Globals and constants of every common size, placed by the compiler, plus a few
   that a packed section puts on odd and half-word addresses. */
#include <stdint.h>

uint8_t g_u8 = 1;
uint16_t g_u16 = 2;
uint32_t g_u32 = 3;
uint64_t g_u64 = 4;
uint32_t g_rxBuffer[16];
uint8_t g_txBuffer[5];

const uint8_t k_u8 = 5;
const uint16_t k_u16 = 6;
const uint32_t k_u32 = 7;
const uint64_t k_u64 = 8;
const uint32_t k_crcTable[8] = {1, 2, 3, 4, 5, 6, 7, 8};

/* Packed records have alignment 1, so one after another in their own section they
   land wherever the previous one ended: offsets 0, 3, 6, 9 and 16. */
struct __attribute__((packed)) TPacked3 {
    uint8_t tag;
    uint16_t value;
};
struct __attribute__((packed)) TPacked7 {
    uint8_t tag;
    uint32_t value;
    uint16_t crc;
};
__attribute__((section(".packed_data"))) struct TPacked3 g_packedA = {1, 2};
__attribute__((section(".packed_data"))) struct TPacked3 g_packedB = {3, 4};
__attribute__((section(".packed_data"))) struct TPacked3 g_packedC = {5, 6};
__attribute__((section(".packed_data"))) struct TPacked7 g_packedD = {7, 8, 9};
__attribute__((section(".packed_data"))) struct TPacked3 g_packedE = {10, 11};
__attribute__((section(".packed_rodata"))) const struct TPacked3 k_packedA = {1, 2};
__attribute__((section(".packed_rodata"))) const struct TPacked7 k_packedB = {3, 4, 5};

/* The same static name as in uart.c. */
static uint32_t s_counter;

uint32_t Tick(void)
{
    static uint16_t calls;
    ++calls;
    return ++s_counter + calls;
}

extern uint32_t UartSend(uint8_t byte);
extern uint32_t BoardMode(void);

void Reset_Handler(void)
{
    for (;;)
        (void)(Tick() + UartSend(g_txBuffer[0]) + BoardMode() + g_packedA.value + k_packedA.value
               + k_packedB.crc + g_packedE.tag);
}
