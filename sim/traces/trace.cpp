#include "traces/trace.hpp"

#include <cstdio>
#include <cstring>

#include "format/hex.hpp"
#include "machine/config_space.hpp"

namespace linkinit::sim {
namespace {

}  // namespace

int HexDigitValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool ParseHex(const std::string& s, size_t digits, uint64_t& out) {
    if (s.size() != digits) return false;
    out = 0;
    for (char c : s) {
        const int d = HexDigitValue(c);
        if (d < 0) return false;
        out = (out << 4) | static_cast<uint64_t>(d);
    }
    return true;
}

bool ParseConfigName(const std::string& s, uint8_t& bus, uint8_t& device, uint8_t& function, uint32_t& reg) {
    uint64_t b = 0, d = 0, f = 0, r = 0;
    if (s.size() != 11 || s[2] != ':' || s[5] != '.' || s[7] != '+') return false;
    if (!ParseHex(s.substr(0, 2), 2, b) || !ParseHex(s.substr(3, 2), 2, d) || !ParseHex(s.substr(6, 1), 1, f) ||
        !ParseHex(s.substr(8, 3), 3, r)) {
        return false;
    }
    if (d > 0x1F || f > 7) return false;
    bus = static_cast<uint8_t>(b);
    device = static_cast<uint8_t>(d);
    function = static_cast<uint8_t>(f);
    reg = static_cast<uint32_t>(r);
    return true;
}

uint32_t MmcfgBaseOf(const std::vector<uint8_t>& hostBlock) {
    uint32_t base = 0;
    if (hostBlock.size() >= 4) std::memcpy(&base, hostBlock.data(), 4);
    return base;
}

uint32_t CallTrace::mmcfgBase() const { return MmcfgBaseOf(hostIn); }

std::string FormatAccess(const Access& a, uint32_t mmcfgBase) {
    char line[96];
    const int digits = a.width * 2;
    switch (a.op) {
        case Op::Read:
        case Op::Write: {
            const char* rw = a.op == Op::Read ? "r" : "w";
            const uint32_t offset = a.address - mmcfgBase;
            if (offset < kWindowSize) {
                std::snprintf(line, sizeof line, "%s%d %02x:%02x.%x+%03x %0*llx", rw, a.width * 8, offset >> 20,
                              (offset >> 15) & 0x1F, (offset >> 12) & 7, offset & 0xFFF, digits,
                              static_cast<unsigned long long>(a.value));
            } else {
                std::snprintf(line, sizeof line, "m%s%d %08x %0*llx", rw, a.width * 8, a.address, digits,
                              static_cast<unsigned long long>(a.value));
            }
            break;
        }
        case Op::ReadMsr:
        case Op::WriteMsr:
            std::snprintf(line, sizeof line, "%s %08x %016llx", a.op == Op::ReadMsr ? "rdmsr" : "wrmsr", a.address,
                          static_cast<unsigned long long>(a.value));
            break;
        case Op::PortOut:
            std::snprintf(line, sizeof line, "out8 %04x %02llx", a.address, static_cast<unsigned long long>(a.value));
            break;
    }
    return line;
}

const char* CallEndName(CallEnd end) {
    switch (end) {
        case CallEnd::Returned: return "return";
        case CallEnd::Halted: return "halt";
        case CallEnd::Aborted: return "aborted";
        case CallEnd::Unended: return "none";
    }
    return "";
}

std::string FormatTrace(const std::vector<CallTrace>& calls) {
    std::string out = "linkinit-trace 1\n";
    char line[64];
    for (size_t i = 0; i < calls.size(); ++i) {
        const CallTrace& c = calls[i];
        std::snprintf(line, sizeof line, "call %zu\nhost-address %08x\n", i + 1, c.hostAddress);
        out += line;
        out += "host-in " + HexBytes(c.hostIn) + "\n";
        const uint32_t base = c.mmcfgBase();
        const bool stamped = !c.stamps.empty() && c.stamps.size() == c.accesses.size();
        for (size_t k = 0; k < c.accesses.size(); ++k) {
            out += FormatAccess(c.accesses[k], base);
            if (stamped) {
                std::snprintf(line, sizeof line, " # tsc +%llu",
                              static_cast<unsigned long long>(c.stamps[k] - c.stamps[0]));
                out += line;
            }
            out += "\n";
        }
        if (c.unrecorded != 0) {
            out += "unrecorded " + std::to_string(c.unrecorded) + " # made, not recorded: the capture buffer was full\n";
        }
        if (c.end == CallEnd::Unended) {
            out += "end none # the call did not end\n";
            continue;
        }
        // An aborted call is written as a halt: the simulator stopped it.
        out += c.end == CallEnd::Returned ? "end return\n" : "end halt\n";
        out += "host-out " + HexBytes(c.hostOut) + "\n";
    }
    return out;
}

}  // namespace linkinit::sim
