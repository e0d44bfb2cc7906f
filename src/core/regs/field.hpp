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

// A register that socket ports and hub ports both have, at the offset of
// each kind (in block 0 a hub port's sits 0x7C0 above the socket port's).
struct PortRegister {
    uint16_t socket;
    uint16_t hub;
};

// Not constexpr on purpose: a table row that reaches one of these does not
// compile, so a register offset, a field or a value that does not fit its
// packed byte is refused where the table is built instead of cut short.
inline void FieldWiderThanAByte() {}
inline void ValueTooWideForItsRow() {}

// A map field in two bytes, the form the packed step tables keep: their
// fields are at most eight bits wide.
struct PackedField {
    uint8_t mask;
    uint8_t shift;
};
constexpr PackedField Pack(Field f) {
    if (f.mask > 0xFF) FieldWiderThanAByte();
    return {static_cast<uint8_t>(f.mask), f.shift};
}
constexpr Field Unpack(PackedField p) { return Field{p.mask, p.shift}; }

// A register offset or a value narrowed into a row of type T, refused when
// it does not fit.
template <typename T>
constexpr T Narrow(uint32_t value) {
    if (value > static_cast<T>(~T{0})) ValueTooWideForItsRow();
    return static_cast<T>(value);
}

}  // namespace linkinit
