/* A second translation unit with a static of the same name as main.c's. */
#include <stdint.h>

static uint32_t s_counter;
static const char s_banner[7] = "uart-1";
volatile uint16_t g_uartStatus;

uint32_t UartSend(uint8_t byte)
{
    g_uartStatus = byte;
    return ++s_counter + (uint32_t)s_banner[byte & 3];
}
