/* Compiled alone (gcc -c): a relocatable object, whose symbol values are offsets within
   their sections until the linker places them. Quorvane refuses it. */
const unsigned char k_my_c0 = 1;
const unsigned short k_my_c1 = 2;
unsigned int g_counter = 3;
