// C++ globals in a namespace and a class: their symbol names are mangled.
#include <stdint.h>

namespace board {

uint32_t g_mode = 3;
extern const uint16_t k_pins[3];
const uint16_t k_pins[3] = {4, 5, 6};

struct Uart {
    static uint8_t s_instances;
};
uint8_t Uart::s_instances;

} // namespace board

extern "C" uint32_t BoardMode(void)
{
    return board::g_mode + board::k_pins[board::Uart::s_instances & 1];
}
