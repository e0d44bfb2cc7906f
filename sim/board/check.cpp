// A board's consistency checks: the window, the APIC page, buses, node
// identifiers and links fit together.
#include "board/reader.hpp"

#include "machine/call.hpp"

namespace linkinit::sim {
namespace board_internal {

// A contradiction a board may mean, to show the module a fault: the run
// goes on, and every command prints it.
void Warn(const Reader& r, PlatformDescription& p, int line, const std::string& key, const std::string& message) {
    p.warnings.push_back(InputError(r.file(), line, key, message).what());
}

void Check(const Reader& r, PlatformDescription& p, const Lines& lines) {
    // The window must not cover the parameter block or the local APIC.
    if (p.mmcfgBase % 0x100000) r.Fail(lines.mmcfgBase, "platform.mmcfgBase", "must be a multiple of 1 MiB");
    if (p.mmcfgBase > 0xFFFFFFFFu - kWindowSize + 1) {
        r.Fail(lines.mmcfgBase, "platform.mmcfgBase", "the 256 MiB window must end below 4 GiB");
    }
    const uint32_t apic = ApicPageOf(p.apicBase);
    if (kDefaultHostAddress - p.mmcfgBase < kWindowSize) {
        r.Fail(lines.mmcfgBase, "platform.mmcfgBase",
               "the configuration window would cover the parameter block at " + Hex(kDefaultHostAddress));
    }
    if (apic - p.mmcfgBase < kWindowSize || p.mmcfgBase - apic < kApicPageBytes) {
        // Blame the key the file holds: the APIC base when it was moved, else
        // the window (the defaults of the two do not overlap).
        const int apicLine = lines.Of("platform.apicBase");
        if (apicLine) {
            r.Fail(apicLine, "platform.apicBase",
                   "the local APIC page at " + Hex(apic) + " lies inside the configuration window at " +
                       Hex(p.mmcfgBase) + ".." + Hex(uint64_t{p.mmcfgBase} + kWindowSize - 1));
        }
        r.Fail(lines.mmcfgBase, "platform.mmcfgBase",
               "the configuration window would cover the local APIC at " + Hex(apic));
    }
    // Booting from an absent socket: the module finds no node where it runs
    // and stops (a board may mean that, to show the fatal stop).
    if (!p.nodes[p.bootSocket].present) {
        const std::string present = std::string(kNodeNames[p.bootSocket]) + ".present";
        const std::string key = lines.Of(present) ? present : "platform.bootSocket";
        Warn(r, p, lines.Of(key), key, "the platform boots from " + std::string(kNodeNames[p.bootSocket]) + ", which is absent");
    }
    // Topology validation tells the sockets apart by the identifier their hub
    // end reports: two present sockets with one identifier are one node twice.
    if (p.nodes[kSocket0].present && p.nodes[kSocket1].present && p.nodes[kSocket0].linkId == p.nodes[kSocket1].linkId) {
        const bool second = lines.Of("socket1.linkId") != 0 || lines.Of("socket0.linkId") == 0;
        const std::string key = second ? "socket1.linkId" : "socket0.linkId";
        r.Fail(lines.Of(key), key,
               "socket0 and socket1 both have link identifier " + std::to_string(p.nodes[kSocket0].linkId));
    }
    // Buses: hub 0 on 0, the sockets from the base, hub 1 on its own.
    for (int s = 0; s < 2; ++s) {
        if (!p.nodes[s].present) continue;
        const uint8_t bus = SocketBusFor(p.socketBusBase, s);
        if (bus == 0) {
            const int line = lines.Of("platform.socketBusBase") ? lines.Of("platform.socketBusBase") : lines.nodes[s];
            r.Fail(line, "platform.socketBusBase", std::string(kNodeNames[s]) + " would share bus 0 with hub0");
        }
        if (p.nodes[kHub1].present && p.hub1Bus && *p.hub1Bus == bus) {
            r.Fail(lines.hub1Bus, "platform.hub1Bus", "bus " + Hex(bus) + " is " + kNodeNames[s] + "'s bus");
        }
    }
    if (p.nodes[kHub1].present && !p.hub1Bus) {
        r.Fail(lines.nodes[kHub1], "platform.hub1Bus", "hub1 is present but has no bus");
    }
    // Hub 0's second-hub bit against hub 1: the model reports what the file
    // says, so a board can show the module a hub that does not answer.
    const std::optional<bool> second = p.nodes[kHub0].secondHub;
    if (second && *second != p.nodes[kHub1].present) {
        Warn(r, p, lines.Of("hub0.secondHub"), "hub0.secondHub",
             *second ? "hub 0 reports a second hub, but hub1 is absent" : "hub 0 reports no second hub, but hub1 is present");
    }
    // Links.
    for (size_t i = 0; i < p.links.size(); ++i) {
        const LinkDescription& link = p.links[i];
        const std::string name = "link[" + std::to_string(i) + "].ends";
        for (const LinkEnd& end : link.ends) {
            if (!p.nodes[end.node].present) {
                r.Fail(link.line, name, "a link to an absent node (" + std::string(kNodeNames[end.node]) + ")");
            }
            for (size_t j = 0; j < i; ++j) {
                for (const LinkEnd& other : p.links[j].ends) {
                    if (other == end) {
                        r.Fail(link.line, name,
                               EndName(end) + " is already used by the link at line " + std::to_string(p.links[j].line));
                    }
                }
            }
        }
        if (link.ends[0].node == link.ends[1].node) r.Fail(link.line, name, "both ends are on the same node");
        if (link.ratioMin > link.ratioMax) {
            r.Fail(link.line, "link[" + std::to_string(i) + "].ratioMin",
                   "ratioMin " + std::to_string(link.ratioMin) + " is above ratioMax " + std::to_string(link.ratioMax));
        }
        const bool hubEnd = !NodeIsSocketIndex(link.ends[0].node) || !NodeIsSocketIndex(link.ends[1].node);
        if (link.tuning && !hubEnd) {
            r.Fail(link.line, "link[" + std::to_string(i) + "].tuning", "tuning needs a hub at an end of the link");
        }
        if (link.atSpeed) {
            if (RatioOfHubField(p.nodes[HubOfLink(link)].frequency) == 0) {
                r.Fail(link.line, "link[" + std::to_string(i) + "].atSpeed",
                       "a link at speed needs its hub's frequency field at 0, 1 or 2");
            }
            // The status bits of a link that never trained: the model reports
            // them as the file says, to show the module a link in that state.
            if (!link.up) {
                const std::string key = "link[" + std::to_string(i) + "].atSpeed";
                Warn(r, p, lines.Of(key) ? lines.Of(key) : link.line, key,
                     "a link that is not up reports that it is at speed");
            }
        }
        if (NodeIsSocketIndex(link.ends[0].node) || NodeIsSocketIndex(link.ends[1].node)) continue;
        // The hubs have one port for each other: a second link between them
        // is a board no hub can be wired as.
        for (size_t j = 0; j < i; ++j) {
            const LinkDescription& other = p.links[j];
            if (!NodeIsSocketIndex(other.ends[0].node) && !NodeIsSocketIndex(other.ends[1].node)) {
                r.Fail(link.line, "link[" + std::to_string(i) + "].ends",
                       "a second link between the hubs (link[" + std::to_string(j) + "] at line " +
                           std::to_string(other.line) + " is one): each hub has one port for the other");
            }
        }
        // A hub reports its hub-to-hub port (hubToHubPort); a report that
        // differs from the wiring is a strap the module reads as given.
        for (const LinkEnd& end : link.ends) {
            const std::optional<uint8_t> reported = p.nodes[end.node].hubToHubPort;
            if (reported && *reported != end.port) {
                const std::string key = std::string(kNodeNames[end.node]) + ".hubToHubPort";
                Warn(r, p, lines.Of(key), key,
                     "reports port " + std::to_string(*reported) + " for the other hub, but the link to it (line " +
                         std::to_string(link.line) + ") is on " + EndName(end));
            }
        }
    }
    // All ones is what a configuration read returns where no device answers.
    for (int n = 0; n < kNodeCount; ++n) {
        const std::string key = std::string(kNodeNames[n]) + ".vendorId";
        if (p.nodes[n].present && p.nodes[n].vendorId == 0xFFFF) {
            Warn(r, p, lines.Of(key), key, "0xffff is what a read of an absent device returns: the node reads as absent");
        }
    }
}

}  // namespace board_internal

void CheckPlatform(PlatformDescription& p) {
    const std::vector<std::string> before = std::move(p.warnings);
    p.warnings.clear();
    board_internal::Check(board_internal::Reader(p.source), p, board_internal::Lines{});
    // A warning the file raised comes again here without its line: kept once,
    // as the file raised it.
    std::vector<std::string> added = std::move(p.warnings);
    p.warnings = before;
    const std::string prefix = p.source + ": ";
    for (const std::string& w : added) {
        const std::string tail = w.rfind(prefix, 0) == 0 ? w.substr(prefix.size()) : w;
        bool known = false;
        for (const std::string& old : before) {
            known = known || (old.size() >= tail.size() && old.compare(old.size() - tail.size(), tail.size(), tail) == 0);
        }
        if (!known) p.warnings.push_back(w);
    }
}

}  // namespace linkinit::sim
