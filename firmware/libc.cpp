// The two library routines GCC may emit calls to even in freestanding code
// (structure copies and clears). Built with loop-pattern distribution off so
// that these loops are not turned back into calls to themselves.
#include <stddef.h>

extern "C" void* memset(void* destination, int value, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    while (count--) *d++ = static_cast<unsigned char>(value);
    return destination;
}

extern "C" void* memcpy(void* destination, const void* source, size_t count) {
    auto* d = static_cast<unsigned char*>(destination);
    const auto* s = static_cast<const unsigned char*>(source);
    while (count--) *d++ = *s++;
    return destination;
}
