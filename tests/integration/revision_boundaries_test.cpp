// Every revision the module tells apart, tried one below, at and one above
// its boundary on a whole run of an example board: the accesses of the
// registers that the revision decides change exactly where the boundary is.
// The examples' own hubs are of revisions 0x0F, 0x12 and 0x13 and their
// sockets of 0 and 5, so a boundary moved by one (0x10 taken for 0x11, an
// "at least" taken for "above") shows on none of them, only here.
#include <gtest/gtest.h>

#include <linkinit/entry.hpp>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "board/description.hpp"
#include "machine/firmware.hpp"
#include "board/options.hpp"

namespace linkinit::sim {
namespace {

struct Boundary {
    const char* what;
    const char* example;
    const char* options;  // "name=value ..." on top of the example's
    bool sockets;         // the revision of both sockets; otherwise of every hub
    uint8_t first;        // the revision of the first letter of `behaviours`
    // One letter per revision from `first` on: revisions with the same letter
    // make the same accesses of `registers`, revisions with different letters
    // different ones ("ABB": a behaviour that starts at first + 1).
    const char* behaviours;
    std::vector<std::string> registers;  // "bb:dd.f+rrr" as in a trace
};

// Hub 0 on bus 0 and hub 1 on 0x20; sockets on 0x3F and 0x3E.
const Boundary kBoundaries[] = {
    // Hubs.
    {"assumed requested speed below 0x10", "speed-change", "assumeRequestedSpeed=1 requestedSpeed=3", false, 0x0F,
     "ABB", {"00:14.2+0d0"}},
    {"hub port parameter rows from 0x10", "one-socket-one-hub", "", false, 0x0F, "ABB",
     {"00:0d.0+900", "00:0d.0+984", "00:0d.0+a00", "00:0d.0+a08", "00:0d.0+a40", "00:0d.0+a44"}},
    {"hub port profile from 0x10", "one-socket-one-hub", "", false, 0x0F, "ABB", {"00:10.0+080"}},
    {"revision-0x10 hub settings", "one-socket-one-hub", "", false, 0x0F, "ABA",
     {"00:0d.0+be0", "00:0d.0+be4", "00:0d.0+f00", "00:0d.0+d58", "00:0d.3+280", "00:0d.7+110"}},
    {"route table of one socket behind one hub from 0x10", "one-socket-one-hub", "", false, 0x0F, "ABB",
     {"00:10.1+04c"}},
    {"alternative route layout below 0x10", "two-sockets-one-hub", "altRouteLayout=1", false, 0x0F, "ABB",
     {"00:10.1+080"}},
    {"allocation split: fixed credit from 0x10", "one-socket-one-hub", "", false, 0x0F, "ABB", {"00:0d.7+408"}},
    {"early-revision setting of the hub configuration", "one-socket-one-hub", "", false, 0x0F, "ABB",
     {"00:10.1+064"}},
    {"hub port control bit 22 from 0x12", "one-socket-one-hub", "", false, 0x11, "ABB", {"00:0d.0+fe4"}},
    // The first boot only (no link parameters): the tuning search of the
    // second holds the links through the same register.
    {"hub port control group 1: below 0x13, 0x13, later", "one-socket-one-hub", "hubPortEnables=1 linkParamEnable=0",
     false, 0x12, "ABCC", {"00:14.2+204"}},
    {"setting of 0x454: none below 0x13, its bits at 0x13, none later", "one-socket-one-hub", "", false, 0x12, "ABCC",
     {"00:0d.7+454"}},
    {"revision-0x13 port bits of 0xF8C", "one-socket-one-hub", "", false, 0x12, "ABAA", {"00:0d.0+f8c"}},
    {"node mask kept enabled from 0x13", "one-socket-one-hub", "", false, 0x12, "ABB", {"00:0d.7+30c"}},
    {"two-hub fields below 0x13", "two-hubs-two-sockets", "", false, 0x12, "ABB",
     {"00:0d.7+404", "00:0d.0+fdc", "20:0d.7+404"}},
    {"tuning search of socket links to revision-0x13 hubs", "revision13-tuning", "", false, 0x12, "ABAA",
     {"3f:02.5+09c", "3e:02.5+09c"}},
    {"tuning search of the link between revision-0x13 hubs", "revision13-tuning", "", false, 0x12, "ABAA",
     {"00:0d.1+85c", "20:0d.0+85c"}},
    {"split limit of two hubs below 0x14", "two-hubs-two-sockets", "", false, 0x13, "ABB",
     {"00:0d.7+408", "20:0d.7+408"}},
    // Sockets.
    {"socket speed bit inverted below 2", "two-sockets-one-hub", "", true, 1, "ABB", {"3f:02.1+080", "3e:02.5+080"}},
    {"socket split registers from 2", "two-sockets-one-hub", "", true, 1, "ABB", {"3f:00.0+040", "3e:00.0+048"}},
    {"socket fixed trim: revision 4 with variant 2, from 5", "two-sockets-one-hub", "tuningVariant=2", true, 2,
     "AABCC", {"3f:02.1+0f4"}},
};

// The accesses of `registers` over every boot of the board with the hubs (or
// the sockets) at `revision`, each line with its boot number.
std::vector<std::string> Accesses(const Boundary& b, int revision) {
    PlatformDescription p =
        LoadPlatformFile(std::string(LINKINIT_SOURCE_DIR) + "/examples/" + b.example + ".toml");
    std::istringstream options(b.options);
    for (std::string assignment; options >> assignment;) {
        const size_t eq = assignment.find('=');
        const std::vector<const OptionField*> fields = ExpandOptionName(assignment.substr(0, eq));
        EXPECT_FALSE(fields.empty()) << assignment;
        for (const OptionField* f : fields) SetOption(p.inputs, *f, std::stoul(assignment.substr(eq + 1), nullptr, 0));
    }
    for (int n = b.sockets ? kSocket0 : kHub0; n <= (b.sockets ? kSocket1 : kHub1); ++n) {
        if (p.nodes[n].present) p.nodes[n].revision = static_cast<uint8_t>(revision);
    }
    std::vector<std::string> out;
    for (const BootRecord& boot : RunFirmware(p, &LinkInitEntry).boots) {
        for (const Access& a : boot.trace.accesses) {
            const std::string line = FormatAccess(a, boot.trace.mmcfgBase());
            for (const std::string& reg : b.registers) {
                if (line.find(" " + reg + " ") != std::string::npos) out.push_back(std::to_string(boot.number) + " " + line);
            }
        }
    }
    return out;
}

TEST(RevisionBoundaries, EachBehaviourChangesAtItsRevision) {
    for (const Boundary& b : kBoundaries) {
        SCOPED_TRACE(b.what);
        const int count = static_cast<int>(std::strlen(b.behaviours));
        std::vector<std::vector<std::string>> accesses;
        for (int i = 0; i < count; ++i) accesses.push_back(Accesses(b, b.first + i));
        for (int i = 0; i < count; ++i) {
            for (int j = i + 1; j < count; ++j) {
                const bool same = b.behaviours[i] == b.behaviours[j];
                EXPECT_EQ(accesses[i] == accesses[j], same)
                    << "revisions " << std::hex << b.first + i << " and " << b.first + j << " should "
                    << (same ? "agree" : "differ");
            }
        }
    }
}

}  // namespace
}  // namespace linkinit::sim
