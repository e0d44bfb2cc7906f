/*
 * Runs the module once on hardware scripted by the fuzz input: reads consume bytes from the front,
 * writes are dropped, and the parameter block is filled from the back. The recorded call then goes
 * through the shared invariant check and the fence check. The reverse path turns a recorded call
 * into an input of the same layout.
 */
#include "hostile.hpp"

#include <algorithm>
#include <cstring>

#include "machine/call.hpp"
#include "machine/hardware.hpp"
#include "placement.hpp"

namespace linkinit::fuzz {
namespace {

constexpr uint8_t kContextGarbage = 0xA5;

class ScriptedHardware : public sim::Hardware {
public:
    ScriptedHardware(const uint8_t* data, size_t size) : data_(data), size_(size) {}

    uint32_t Load(uint32_t, int width) override { return static_cast<uint32_t>(Take(width)); }
    void Store(uint32_t, int, uint32_t) override {}
    uint64_t ReadMsr(uint32_t) override { return Take(8); }
    void WriteMsr(uint32_t, uint64_t) override {}
    void PortOut(uint16_t, uint8_t) override {}

private:
    uint64_t Take(int width) {
        uint64_t value = 0;
        for (int i = 0; i < width; ++i) {
            // Bytes run out one at a time, so a 4-byte read with only 0x34 0x12 left gives
            // 0xFFFF1234.
            const uint64_t byte = pos_ < size_ ? data_[pos_++] : 0xFF;
            value |= byte << (8 * i);
        }
        return value;
    }

    const uint8_t* data_;
    size_t size_;
    size_t pos_ = 0;
};

}  // namespace

CallResult RunHostileInput(const uint8_t* data, size_t size) {
    HostBlock* host = FencedHostBlock();
    auto* bytes = reinterpret_cast<uint8_t*>(host);
    std::memset(bytes, 0, sizeof(HostBlock));
    const size_t header = std::min(size, kHostileHeaderBytes);
    // An input shorter than the header lands at the start of the block, and the same bytes also
    // answer the reads.
    std::memcpy(bytes, data + size - header, header);
    std::memset(&host->linkContext, kContextGarbage, sizeof(LinkContext));

    CallResult result;
    ScriptedHardware hw(data, size);
    sim::CallEntry(hw, host, result.trace, sim::CallLimits{kMaxAccessesPerCall});
    result.problems = CheckCall(result.trace, &result.summary);
    if (!FenceIntact()) result.problems.push_back("the module wrote past the parameter block");
    return result;
}

std::vector<uint8_t> HostileInputFromCall(const sim::CallTrace& call) {
    std::vector<uint8_t> out;
    for (const sim::Access& a : call.accesses) {
        if (a.op != sim::Op::Read && a.op != sim::Op::ReadMsr) continue;
        for (int i = 0; i < a.width; ++i) out.push_back(static_cast<uint8_t>(a.value >> (8 * i)));
    }
    // Goes last because RunHostileInput takes the block from the back; hostIn must hold at least
    // this many bytes.
    out.insert(out.end(), call.hostIn.begin(), call.hostIn.begin() + kHostileHeaderBytes);
    return out;
}

}  // namespace linkinit::fuzz
