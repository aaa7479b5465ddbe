// C++ objects: in a namespace, a class's static, and a namespace's internal-linkage
// constant table (GCC writes no address for it, and no linkage name).
#include <cstdint>

namespace board {

std::uint32_t g_mode = 3;
const std::uint16_t k_pins[3] = {4, 5, 6};

struct Uart {
    static std::uint8_t s_instances;
};
std::uint8_t Uart::s_instances;

} // namespace board

extern "C" std::uint32_t Board(void)
{
    static std::uint16_t calls;
    volatile const std::uint16_t* pins = board::k_pins;
    return board::g_mode + pins[board::Uart::s_instances & 1] + ++calls;
}
