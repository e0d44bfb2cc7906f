// The simulator's side of the module's platform primitives.
#include <sys/mman.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>

#include <linkinit/platform.hpp>

#include "call.hpp"

namespace linkinit::sim {
namespace {

struct ActiveCall {
    Hardware* hw = nullptr;
    CallTrace* trace = nullptr;
    uint64_t maxAccesses = 0;
    std::jmp_buf exit;
};

ActiveCall* g_call = nullptr;

ActiveCall& Current() {
    if (!g_call) {
        std::fprintf(stderr, "linkinit-sim: module code ran outside a simulated call\n");
        std::abort();
    }
    return *g_call;
}

void Note(ActiveCall& c, Op op, uint8_t width, uint32_t address, uint64_t value) {
    c.trace->accesses.push_back(Access{op, width, address, value});
    if (c.maxAccesses && c.trace->accesses.size() > c.maxAccesses) std::longjmp(c.exit, 2);
}

uint32_t Load(uint32_t address, int width) {
    ActiveCall& c = Current();
    const uint32_t value = c.hw->Load(address, width);
    Note(c, Op::Read, static_cast<uint8_t>(width), address, value);
    return value;
}

void Store(uint32_t address, int width, uint32_t value) {
    ActiveCall& c = Current();
    Note(c, Op::Write, static_cast<uint8_t>(width), address, value);
    c.hw->Store(address, width, value);
}

}  // namespace

HostBlock* TryHostBlockAt(uint32_t address) {
    static std::set<uint32_t> mapped;  // pages this process placed
    constexpr uint32_t kPage = 0x1000;
    const uint64_t end = static_cast<uint64_t>(address) + sizeof(HostBlock);
    if (end > 0x100000000ull) return nullptr;
    for (uint64_t page = address & ~(kPage - 1); page < end; page += kPage) {
        if (mapped.count(static_cast<uint32_t>(page))) continue;
        void* want = reinterpret_cast<void*>(static_cast<uintptr_t>(page));
        void* got = mmap(want, kPage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got != want) {
            if (got != MAP_FAILED) munmap(got, kPage);  // a kernel without MAP_FIXED_NOREPLACE
            return nullptr;
        }
        mapped.insert(static_cast<uint32_t>(page));
    }
    return reinterpret_cast<HostBlock*>(static_cast<uintptr_t>(address));
}

HostBlock* HostBlockAt(uint32_t address) {
    HostBlock* host = TryHostBlockAt(address);
    if (!host) {
        std::fprintf(stderr, "linkinit-sim: cannot place the parameter block at %08x\n", address);
        std::abort();
    }
    return host;
}

void AbortCall() { std::longjmp(Current().exit, 2); }

namespace detail {

CallEnd Run(Hardware& hw, CallTrace& trace, CallLimits limits, Thunk thunk, void* arg) {
    ActiveCall call;
    call.hw = &hw;
    call.trace = &trace;
    call.maxAccesses = limits.maxAccesses;
    ActiveCall* const outer = g_call;
    g_call = &call;
    // The module has no destructors, so leaving its frames by longjmp is sound.
    const int how = setjmp(call.exit);
    if (how == 0) thunk(arg);
    g_call = outer;
    return how == 0 ? CallEnd::Returned : how == 1 ? CallEnd::Halted : CallEnd::Aborted;
}

}  // namespace detail

CallEnd CallModule(Hardware& hw, HostBlock* host, CallTrace& trace, EntryFunction entry, CallLimits limits) {
    trace.hostAddress = ToAddress(host);
    const auto* bytes = reinterpret_cast<const uint8_t*>(host);
    trace.hostIn.assign(bytes, bytes + kHostBlockBytes);
    trace.accesses.clear();
    constexpr size_t kTypicalCall = 2048;  // most calls make fewer accesses: no regrowth
    trace.accesses.reserve(kTypicalCall);
    struct Arg {
        EntryFunction entry;
        HostBlock* host;
    } arg{entry, host};
    trace.end = detail::Run(
        hw, trace, limits, [](void* p) { static_cast<Arg*>(p)->entry(static_cast<Arg*>(p)->host); }, &arg);
    trace.hostOut.assign(bytes, bytes + kHostBlockBytes);
    return trace.end;
}

}  // namespace linkinit::sim

namespace linkinit::platform {

using sim::Op;

uint8_t MmioRead8(uint32_t address) { return static_cast<uint8_t>(sim::Load(address, 1)); }
uint16_t MmioRead16(uint32_t address) { return static_cast<uint16_t>(sim::Load(address, 2)); }
uint32_t MmioRead32(uint32_t address) { return sim::Load(address, 4); }
void MmioWrite8(uint32_t address, uint8_t value) { sim::Store(address, 1, value); }
void MmioWrite16(uint32_t address, uint16_t value) { sim::Store(address, 2, value); }
void MmioWrite32(uint32_t address, uint32_t value) { sim::Store(address, 4, value); }

uint64_t ReadMsr(uint32_t msr) {
    sim::ActiveCall& c = sim::Current();
    const uint64_t value = c.hw->ReadMsr(msr);
    sim::Note(c, Op::ReadMsr, 8, msr, value);
    return value;
}

void WriteMsr(uint32_t msr, uint64_t value) {
    sim::ActiveCall& c = sim::Current();
    sim::Note(c, Op::WriteMsr, 8, msr, value);
    c.hw->WriteMsr(msr, value);
}

void PortWrite8(uint16_t port, uint8_t value) {
    sim::ActiveCall& c = sim::Current();
    sim::Note(c, Op::PortOut, 1, port, value);
    c.hw->PortOut(port, value);
}

void Halt() { std::longjmp(sim::Current().exit, 1); }

}  // namespace linkinit::platform
