/*
 * Checks that hub ports without a trained link get a fixed run of register writes when the host
 * asks for it, by comparing the exact log and by listing which ports were written.
 */
#include "platform.hpp"

namespace linkinit::testing {
namespace {

class UntrainedTest : public LinkParamsTest {};

TEST_F(UntrainedTest, ElevenPlainWritesIntoEachUntrainedHubPort) {
    Platform(true, true);
    UsualLinks();
    Port(kHub0, 1).trained = 0;
    Port(kSocket0, 1).trained = 0;  // socket ports are never written
    host->untrainedPortSetup = 1;
    Run([&] { ProgramUntrainedHubPorts(*ctx); });
    // No read comes before a write, and 0xB3C is written twice with different values, so the order
    // is part of the check.
    EXPECT_EQ(Lines(), (std::vector<std::string>{
                           "w32 00:0d.1+b0c 0fff0000", "w32 00:0d.1+b08 00000444", "w32 00:0d.1+900 00000003",
                           "w32 00:0d.1+b00 07ffffff", "w32 00:0d.1+b8c 07c00000", "w32 00:0d.1+998 01000001",
                           "w32 00:0d.1+b30 0555438c", "w32 00:0d.1+b34 a4000660", "w32 00:0d.1+b3c 02400000",
                           "w32 00:0d.1+b3c 02d10000", "w32 00:0d.1+b40 00000008",
                       }));
}

TEST_F(UntrainedTest, WhichPortsAreWritten) {
    struct Case {
        const char* name;
        uint8_t setup;
        bool hub1;
        std::vector<std::string> ports;  // block 0 of the ports written, in order
    };
    const Case cases[] = {
        {"disabled", 0, true, {}},
        {"both hubs, every port untrained", 1, true, {"00:0d.0", "00:0d.1", "80:0d.0", "80:0d.1"}},
        {"hub 1 absent", 1, false, {"00:0d.0", "00:0d.1"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FreshBoard();
        Platform(false, c.hub1);
        host->untrainedPortSetup = c.setup;
        Run([&] { ProgramUntrainedHubPorts(*ctx); });
        std::vector<std::string> ports;
        for (const std::string& l : Matching("w32 ")) {
            // 0xB0C is written once per port, so its lines name each port once: the seven
            // characters from column 4 of "w32 00:0d.0+b0c 0fff0000" are "00:0d.0".
            if (l.find("+b0c ") != std::string::npos) ports.push_back(l.substr(4, 7));
        }
        EXPECT_EQ(ports, c.ports);
        // Counts reads as well as writes: four ports must give 44 lines, and the disabled case
        // none.
        EXPECT_EQ(Lines().size(), 11 * c.ports.size());
    }
}

}  // namespace
}  // namespace linkinit::testing
