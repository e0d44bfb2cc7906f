// A simulated machine, a parameter block at its fixed address and the
// recorded accesses of whatever module code a test runs.
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include <linkinit/records.hpp>

#include "machine/call.hpp"
#include "machine/firmware.hpp"
#include "machine/machine.hpp"
#include "traces/trace.hpp"

namespace linkinit::testing {

using sim::Bdf;

// What every register of a test platform holds before the test or the module
// writes it. Not zero: a read-modify-write that clears a bit it should keep, or
// keeps a bit it should clear, changes the value written. Functions alternate
// between a pattern and its complement (by the parity of bus, device and
// function), so that where a step touches the same register on both ports or
// both sockets, every bit starts once set and once clear; each byte differs, so
// a wrong byte lane shows too. Register 0 (vendor and device ID) reads 0: a
// function is not fitted until the test fits it.
inline constexpr uint32_t kSeedPattern = 0xE1965A3C;

inline uint32_t TestPattern(sim::Bdf f, uint32_t reg) {
    if (reg == 0) return 0;
    return __builtin_parity(sim::FunctionIndex(f)) ? ~kSeedPattern : kSeedPattern;
}

class SimTest : public ::testing::Test {
protected:
    sim::Machine machine;
    HostBlock* host = nullptr;
    LinkContext* ctx = nullptr;
    sim::CallTrace trace;

    void SetUp() override {
        machine.config.initialValue = &TestPattern;  // for functions created from here on
        host = sim::HostBlockAt();
        std::memset(host, 0, sizeof(HostBlock));
        host->mmcfgBase = machine.mmcfgBase;
        ctx = &host->linkContext;
        trace.hostIn.assign(reinterpret_cast<uint8_t*>(host), reinterpret_cast<uint8_t*>(host) + 4);
        LinkRecords();
    }

    // What InitLinkContext sets up, without its register access: back-pointers,
    // host, mmcfgBase.
    void LinkRecords() {
        for (NodeRecord& node : ctx->nodes) {
            node.context = ToAddress(ctx);
            for (PortRecord& port : node.ports) port.node = ToAddress(&node);
        }
        ctx->host = ToAddress(host);
        ctx->mmcfgBase = host->mmcfgBase;
    }

    // Runs module code with the primitives routed to the machine; the trace
    // holds only this run's accesses.
    template <typename F>
    sim::CallEnd Run(F&& body) {
        trace.accesses.clear();
        return sim::RunWithHardware(machine, trace, body);
    }

    // The recorded accesses as trace lines.
    std::vector<std::string> Lines() const {
        std::vector<std::string> out;
        for (const sim::Access& a : trace.accesses) out.push_back(sim::FormatAccess(a, machine.mmcfgBase));
        return out;
    }

    // Only the configuration writes, as trace lines.
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const sim::Access& a : trace.accesses) {
            if (a.op == sim::Op::Write) out.push_back(sim::FormatAccess(a, machine.mmcfgBase));
        }
        return out;
    }

    // Lines that start with `prefix` (for example "w32 00:14.1+09c").
    std::vector<std::string> Matching(const std::string& prefix) const {
        std::vector<std::string> out;
        for (const std::string& l : Lines()) {
            if (l.rfind(prefix, 0) == 0) out.push_back(l);
        }
        return out;
    }

    // The hub 0 status register.
    uint32_t Status() const { return machine.config.Read(sim::kStatusOffset, 4); }
    void SetStatusRegisterPresent() { machine.config.Create(sim::kStatusFunction); }
};

}  // namespace linkinit::testing
