// The one field type of the register map: a mask (right-aligned) and the
// shift of its lowest bit. A one-bit field is Field{1, n}.
#pragma once

#include <stdint.h>

namespace linkinit {

struct Field {
    uint32_t mask;
    uint8_t shift;
};

// The field's bits in place in the register.
constexpr uint32_t Bits(Field f) { return f.mask << f.shift; }
// The field's value in a register value.
constexpr uint32_t Get(Field f, uint32_t reg) { return (reg >> f.shift) & f.mask; }
// A value cut to the field and moved into place.
constexpr uint32_t Place(Field f, uint32_t value) { return (value & f.mask) << f.shift; }
// Whether any bit of the field is set.
constexpr bool IsSet(Field f, uint32_t reg) { return (reg & Bits(f)) != 0; }

constexpr Field Bit(uint8_t n) { return Field{1, n}; }

}  // namespace linkinit
