// Compiled once per case by packed-field-check: the fitting rows must
// compile, each case that does not fit must be refused where it is built.
#include "core/regs/field.hpp"

using namespace linkinit;

// The widest field and the largest offsets that still fit.
constexpr PackedField kWidest = Pack(Field{0xFF, 24});
static_assert(Unpack(kWidest).mask == 0xFF && Unpack(kWidest).shift == 24);
static_assert(Narrow<uint8_t>(0xFF) == 0xFF && Narrow<uint16_t>(0xFFFF) == 0xFFFF);

#if defined(CASE_WIDE_FIELD)
constexpr PackedField kTooWide = Pack(Field{0x1FF, 0});
#elif defined(CASE_WIDE_BYTE_OFFSET)
constexpr uint8_t kTooFar = Narrow<uint8_t>(0x100);
#elif defined(CASE_WIDE_WORD_OFFSET)
constexpr uint16_t kTooFar = Narrow<uint16_t>(0x10000);
#endif
