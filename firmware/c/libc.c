/* The two library routines the compiler may emit calls to even in
   freestanding code (structure clears and copies), for a tree without a C
   library. Build with -fno-tree-loop-distribute-patterns, so that these
   loops are not turned back into calls to themselves. */
#include <stddef.h>

void *memset(void *destination, int value, size_t count) {
    unsigned char *d = (unsigned char *)destination;
    while (count--) *d++ = (unsigned char)value;
    return destination;
}

void *memcpy(void *destination, const void *source, size_t count) {
    unsigned char *d = (unsigned char *)destination;
    const unsigned char *s = (const unsigned char *)source;
    while (count--) *d++ = *s++;
    return destination;
}
