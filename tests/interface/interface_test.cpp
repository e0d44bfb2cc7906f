// The C interface against the module: the constants of linkinit.h equal to
// the module's, and its hub speed field the one the simulated calling
// firmware sets. (The records are linkinit.h's own, which asserts their
// layout in C and in C++ alike.)
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include <linkinit/codes.hpp>
#include <linkinit/linkinit.h>
#include <linkinit/records.hpp>

#include "core/blocks.hpp"
#include "core/progress.hpp"
#include "core/regs/hub_status.hpp"
#include "machine/firmware.hpp"
#include "machine/model.hpp"

namespace {

using namespace linkinit;

// Every dword of every present function, by (function offset, register).
std::map<std::pair<uint32_t, uint32_t>, uint32_t> Registers(const sim::Machine& machine) {
    // The key pairs a function's offset at register 0 with the register number, so maps taken
    // before and after a call can be compared entry by entry and a failure can name the function
    // and register.
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> out;
    for (const sim::Bdf& f : machine.config.PresentFunctions()) {
        // A function spans 0x1000 bytes, read here as 1024 aligned dwords at 0, 4 and so on up to
        // 0xFFC.
        for (uint32_t reg = 0; reg < 0x1000; reg += 4) out[{sim::ConfigSpace::Offset(f, 0), reg}] = machine.config.Get32(f, reg);
    }
    return out;
}

TEST(CInterface, ConstantsMatchTheModule) {
    // Both sides are brace-initialised as long, which rejects narrowing: an unsigned value such as
    // sizeof(HostBlock) compiles here only because it is a constant that fits.
    struct Case {
        const char* name;
        long c;
        long cxx;
    };
    // Each row pairs a macro with the module's own constant, so a value changed on one side only
    // fails under its name. The reset causes mask is the exception: it is checked against the
    // literal 0x3E0, which is bits 9:5.
    const Case cases[] = {
        {"LINKINIT_HOST_BLOCK_SIZE", LINKINIT_HOST_BLOCK_SIZE, sizeof(HostBlock)},
        {"LINKINIT_SPEED_NONE", LINKINIT_SPEED_NONE, kSpeedNone},
        {"LINKINIT_SPEED_UNKNOWN", LINKINIT_SPEED_UNKNOWN, kSpeedUnknown},
        {"LINKINIT_STOP_BEFORE_ROUTING", LINKINIT_STOP_BEFORE_ROUTING, kStopBeforeRouting},
        {"LINKINIT_STOP_BEFORE_SPEED", LINKINIT_STOP_BEFORE_SPEED, kStopBeforeSpeed},
        {"LINKINIT_RESET_NONE", LINKINIT_RESET_NONE, kResetNone},
        {"LINKINIT_RESET_LINK_PARAMETERS", LINKINIT_RESET_LINK_PARAMETERS, kResetLinkParameters},
        {"LINKINIT_RESET_SPEED_CHANGE", LINKINIT_RESET_SPEED_CHANGE, kResetSpeedChange},
        {"LINKINIT_SOCKET0", LINKINIT_SOCKET0, kSocket0},
        {"LINKINIT_SOCKET1", LINKINIT_SOCKET1, kSocket1},
        {"LINKINIT_HUB0", LINKINIT_HUB0, kHub0},
        {"LINKINIT_HUB1", LINKINIT_HUB1, kHub1},
        {"LINKINIT_NODE_COUNT", LINKINIT_NODE_COUNT, kNodeCount},
        {"LINKINIT_PORTS_PER_NODE", LINKINIT_PORTS_PER_NODE, kPortsPerNode},
        {"LINKINIT_RESULT_COMPLETE", LINKINIT_RESULT_COMPLETE, kResultComplete},
        {"LINKINIT_RESULT_RESET_REQUESTED", LINKINIT_RESULT_RESET_REQUESTED, kResultResetRequested},
        {"LINKINIT_RESULT_ALL_AT_SPEED", LINKINIT_RESULT_ALL_AT_SPEED, kResultAllAtSpeed},
        {"LINKINIT_RESULT_HUB_ALLOCATION", LINKINIT_RESULT_HUB_ALLOCATION, kResultHubAllocation},
        {"LINKINIT_RESULT_LINK_FEATURES", LINKINIT_RESULT_LINK_FEATURES, kResultLinkFeatures},
        {"LINKINIT_RESULT_PORT_PARAMETERS", LINKINIT_RESULT_PORT_PARAMETERS, kResultPortParameters},
        {"LINKINIT_RESULT_SPEED_CHANGE", LINKINIT_RESULT_SPEED_CHANGE, kResultSpeedChange},
        {"LINKINIT_RESULT_BIT22", LINKINIT_RESULT_BIT22, kResultBit22},
        {"LINKINIT_RESULT_RESET_CAUSES", LINKINIT_RESULT_RESET_CAUSES, 0x3E0},
        {"LINKINIT_EXIT_RESET_AFTER_SPEED", LINKINIT_EXIT_RESET_AFTER_SPEED, kExitResetAfterSpeed},
        {"LINKINIT_EXIT_RESET_AFTER_SETTINGS", LINKINIT_EXIT_RESET_AFTER_SETTINGS, kExitResetAfterSettings},
        {"LINKINIT_EXIT_DONE", LINKINIT_EXIT_DONE, kExitDone},
        {"LINKINIT_EXIT_STOPPED_BEFORE_SPEED", LINKINIT_EXIT_STOPPED_BEFORE_SPEED, kExitStoppedBeforeSpeed},
        {"LINKINIT_EXIT_STOPPED_BEFORE_ROUTING", LINKINIT_EXIT_STOPPED_BEFORE_ROUTING, kExitStoppedBeforeRouting},
        {"LINKINIT_FATAL_DISCOVERY", LINKINIT_FATAL_DISCOVERY, kFatalDiscovery},
        {"LINKINIT_FATAL_TOPOLOGY", LINKINIT_FATAL_TOPOLOGY, kFatalTopology},
        {"LINKINIT_FATAL_LINK_SETTINGS", LINKINIT_FATAL_LINK_SETTINGS, kFatalLinkSettings},
        {"LINKINIT_HUB_DEVICE", LINKINIT_HUB_DEVICE, kHubDevice},
        {"LINKINIT_STATUS_FUNCTION", LINKINIT_STATUS_FUNCTION, kHubStatusFunction},
        {"LINKINIT_STATUS_REGISTER", LINKINIT_STATUS_REGISTER, hub_status::kStatus},
        {"LINKINIT_ERROR_REGISTER", LINKINIT_ERROR_REGISTER, hub_status::kError},
    };
    // EXPECT rather than ASSERT, so one wrong constant does not hide the rows after it.
    for (const Case& c : cases) EXPECT_EQ(c.c, c.cxx) << c.name;
}

// The header tells the caller where to put nextSpeedCode before a speed-change
// reset; the simulator's calling firmware, which the recorded runs and the
// QEMU images agree with, must change exactly that field of every present hub
// and nothing else. Registers start non-zero, so a wrong mask shows.
TEST(CInterface, HubSpeedFieldIsTheOneTheCallingFirmwareSets) {
    // The platform must have both hubs, because the loop below asserts that the speed function of
    // each one is present.
    const sim::PlatformDescription p = sim::LoadPlatformFile(std::string(LINKINIT_SOURCE_DIR) +
                                                             "/examples/two-hubs-two-sockets.toml");
    struct Case {
        uint8_t nextSpeedCode;
        int field;  // expected, -1: unchanged
    };
    // Codes 1 to 3 are stored as the code minus one, so code 3 puts 2 in the field. Code 0, and
    // the values 4 and 0xFF above the range, must leave every register alone.
    const Case cases[] = {{0, -1}, {1, 0}, {2, 1}, {3, 2}, {4, -1}, {0xFF, -1}};
    constexpr uint32_t kBefore = 0xA5A5A5A5;  // field 1
    for (const Case& c : cases) {
        // Each code gets a newly powered-on machine, so a field set for one code cannot be
        // mistaken for the effect of the next.
        sim::Machine machine;
        sim::PowerOn(p, machine);
        std::vector<sim::Bdf> hubs;
        for (int hub = kHub0; hub <= kHub1; ++hub) {
            hubs.push_back(sim::Bdf{p.BusOf(hub), LINKINIT_HUB_DEVICE, LINKINIT_HUB_SPEED_FUNCTION});
            ASSERT_TRUE(machine.config.Present(hubs.back()));
            // This has to come before the snapshot below. Otherwise the start value itself would
            // count as a change made by the call.
            machine.config.Set32(hubs.back(), LINKINIT_HUB_SPEED_REGISTER, kBefore);
        }
        const std::map<std::pair<uint32_t, uint32_t>, uint32_t> before = Registers(machine);
        sim::ApplyNextSpeedCode(p, machine, c.nextSpeedCode);
        // The walk covers every present function, not only the hubs, which is how a stray write
        // elsewhere is caught. A function that appeared during the call has no entry in the
        // snapshot, and at() then throws and fails the test.
        for (const auto& [where, value] : Registers(machine)) {
            uint32_t want = before.at(where);
            for (const sim::Bdf& f : hubs) {
                // Only the speed register of a hub can expect a new value, and only for a code
                // that has a field value. For everything else the expectation stays the dword from
                // the snapshot.
                if (where == std::make_pair(sim::ConfigSpace::Offset(f, 0), uint32_t{LINKINIT_HUB_SPEED_REGISTER}) &&
                    c.field >= 0) {
                    // Bits outside the mask must survive from the start value. As that value
                    // already holds 1 in the field, code 2 expects the same dword as before, while
                    // codes 1 and 3 expect a different one.
                    want = (kBefore & ~LINKINIT_HUB_SPEED_MASK) | static_cast<uint32_t>(c.field);
                }
            }
            EXPECT_EQ(value, want) << "nextSpeedCode " << int(c.nextSpeedCode) << ", function at " << std::hex
                                   << where.first << " register " << where.second;
        }
    }
}

}  // namespace
