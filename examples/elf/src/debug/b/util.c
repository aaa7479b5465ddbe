/* A static of the same name as in the other folder's util.c. */
#include <stdint.h>

static uint32_t s_x;

uint32_t UtilB(void)
{
    return ++s_x;
}
