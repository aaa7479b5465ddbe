/* Types that the debug fixture's objects use. */
#include <stdint.h>

typedef uint32_t u32_byte;

struct Frame {
    uint8_t id;
    uint16_t len;
    uint32_t crc;
};

/* Packed, and its members show it: value sits at offset 1. */
struct __attribute__((packed)) Wire {
    uint8_t tag;
    uint32_t value;
};

/* Packed too, but every member sits at a natural offset: its entries are those of
   an unpacked twin, so its alignment cannot be told. */
struct __attribute__((packed)) Header {
    uint8_t kind;
    uint8_t flags;
    uint16_t length;
};

typedef struct Wire Wire_t;
