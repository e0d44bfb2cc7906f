// The one form of a sequence of register writes: a table of steps, built at
// compile time from the register map, and one runner that walks it. A step
// names its status code, the device function, the register, what it clears
// and sets there, and the condition under which it runs:
//
//   constexpr SequenceStep kSteps[] = {
//       Write(kHubB0C, 0x0FFF0000),
//       Put(kHubA08, kHubA08Field7To4, 0x8, {.chained = true}),
//   };
//   RunSequence(ctx, functions, conditions, kSteps);
#pragma once

#include <stddef.h>

#include <linkinit/records.hpp>

#include "core/access.hpp"
#include "core/regs/field.hpp"

namespace linkinit {

// A step is one 32-bit register access on one of the runner's functions:
// a plain write of `set` when it clears every bit, else a read and a write of
// (old & ~clear) | set. A chained step on the register of the step before it
// builds on the value that step wrote, without reading again.
struct SequenceStep {
    uint32_t clear;
    uint32_t set;
    uint16_t reg;
    uint8_t status;  // SetStatusMajor before the step, unless kSameStatus
    uint8_t how;     // function, condition and chaining (kStepFunction..)
};
static_assert(sizeof(SequenceStep) == 12);

// A step's status code; kSameStatus: the step runs under the one before.
inline constexpr uint8_t kSameStatus = 0;
// Condition 0 always holds; the caller says which of the others do.
inline constexpr uint8_t kAlways = 0;
inline constexpr Field kStepFunction{0x3, 0};   // index into the runner's functions
inline constexpr Field kStepCondition{0x1F, 2}; // bit of the runner's conditions
inline constexpr Field kStepChained = Bit(7);

inline constexpr uint32_t kWholeRegister = ~0u;

struct StepOptions {
    uint8_t function = 0;
    uint8_t condition = kAlways;
    uint8_t status = kSameStatus;
    bool chained = false;
};

// The builders refuse at compile time a register, function or condition
// that does not fit its bits.
constexpr SequenceStep Step(uint32_t reg, uint32_t clear, uint32_t set, StepOptions o = {}) {
    if (reg > kConfigRegisterMask || o.function > kStepFunction.mask || o.condition > kStepCondition.mask) {
        ValueTooWideForItsRow();
    }
    return {clear, set, static_cast<uint16_t>(reg), o.status,
            static_cast<uint8_t>(Place(kStepFunction, o.function) | Place(kStepCondition, o.condition) |
                                 (o.chained ? Bits(kStepChained) : 0))};
}
// A plain write of the whole register.
constexpr SequenceStep Write(uint32_t reg, uint32_t value, StepOptions o = {}) {
    return Step(reg, kWholeRegister, value, o);
}
// The field takes `value`.
constexpr SequenceStep Put(uint32_t reg, Field f, uint32_t value, StepOptions o = {}) {
    if (value > f.mask) ValueTooWideForItsRow();
    return Step(reg, Bits(f), Place(f, value), o);
}

// Runs steps [first, last) on `functions`; `conditions` has bit n set when
// condition n holds (condition 0 always does). Status codes go to `ctx`.
void RunSequence(LinkContext& ctx, const Function* functions, uint32_t conditions, const SequenceStep* first,
                 const SequenceStep* last);
template <size_t N>
inline void RunSequence(LinkContext& ctx, const Function* functions, uint32_t conditions,
                        const SequenceStep (&steps)[N]) {
    RunSequence(ctx, functions, conditions, steps, steps + N);
}

}  // namespace linkinit
