#include "core/sequence.hpp"

#include "core/progress.hpp"

namespace linkinit {

void RunSequence(LinkContext& ctx, const Function* functions, uint32_t conditions, const SequenceStep* step,
                 const SequenceStep* last) {
    conditions |= 1u << kAlways;
    uint32_t value = 0;
    uint32_t written = 0;  // the address the step before wrote; none yet
    for (; step != last; ++step) {
        if (step->status != kSameStatus) SetStatusMajor(ctx, static_cast<CodeByte>(step->status));
        const uint8_t how = step->how;
        if ((conditions >> Get(kStepCondition, how) & 1) == 0) continue;
        const uint32_t address = RegisterAddress(functions[Get(kStepFunction, how)], step->reg);
        const bool chained = IsSet(kStepChained, how) && address == written;
        if (step->clear != kWholeRegister && !chained) value = LinkInitMmioRead32(address);
        value = (value & ~step->clear) | step->set;
        LinkInitMmioWrite32(address, value);
        written = address;
    }
}

}  // namespace linkinit
