// The simulator's side of the module's platform primitives.
#include <sys/mman.h>

#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <set>
#include <typeinfo>
#include <vector>

#include <linkinit/platform.hpp>

#include "machine/call.hpp"
#include "machine/machine.hpp"

namespace linkinit::sim {
namespace {

struct ActiveCall {
    Hardware* hw = nullptr;
    // hw itself when it is exactly a Machine: accesses then reach its
    // configuration window without virtual dispatch.
    Machine* machine = nullptr;
    std::vector<Access>* accesses = nullptr;
    // Accesses left until the first one past the limit, which ends the call.
    uint64_t untilLimit = 0;
    std::jmp_buf exit;
};

// One call per thread: sweeps run the module on several threads at once.
thread_local ActiveCall* g_call = nullptr;

[[noreturn, gnu::cold, gnu::noinline]] void OutsideCall() {
    std::fprintf(stderr, "linkinit-sim: module code ran outside a simulated call\n");
    std::abort();
}

[[gnu::always_inline]] inline ActiveCall& Current() {
    ActiveCall* const c = g_call;
    if (__builtin_expect(c == nullptr, 0)) OutsideCall();
    return *c;
}

[[gnu::cold, gnu::noinline]] void GrowTrace(std::vector<Access>& accesses) {
    constexpr size_t kFirstReserve = 1024;
    accesses.reserve(accesses.capacity() ? 2 * accesses.capacity() : kFirstReserve);
}

// A plain append into reserved storage (the vector's growth stays out of
// line); the limit is a countdown, so the common case costs a decrement and a
// branch.
[[gnu::always_inline]] inline void Note(ActiveCall& c, Op op, uint8_t width, uint32_t address, uint64_t value) {
    std::vector<Access>& accesses = *c.accesses;
    if (__builtin_expect(accesses.size() == accesses.capacity(), 0)) GrowTrace(accesses);
    if (accesses.size() == accesses.capacity()) __builtin_unreachable();
    accesses.push_back(Access{op, width, address, value});
    if (__builtin_expect(--c.untilLimit == 0, 0)) std::longjmp(c.exit, 2);
}

// Any access, through the Hardware (no virtual dispatch for a Machine).
template <int Width>
[[gnu::noinline]] uint32_t LoadAny(uint32_t address) {
    ActiveCall& c = Current();
    const uint32_t value = c.machine ? c.machine->Machine::Load(address, Width) : c.hw->Load(address, Width);
    Note(c, Op::Read, Width, address, value);
    return value;
}

template <int Width>
[[gnu::noinline]] void StoreAny(uint32_t address, uint32_t value) {
    ActiveCall& c = Current();
    Note(c, Op::Write, Width, address, value);
    if (c.machine) {
        c.machine->Machine::Store(address, Width, value);
    } else {
        c.hw->Store(address, Width, value);
    }
}

// The machine of the call when an access can take the fast path: the trace
// has room and the access does not reach the limit. Nothing has happened yet
// when it declines, so the general path then does the whole access.
[[gnu::always_inline]] inline Machine* FastMachine(const ActiveCall* c) {
    if (!c || !c->machine || c->untilLimit <= 1) return nullptr;
    const std::vector<Access>& accesses = *c->accesses;
    return accesses.size() != accesses.capacity() ? c->machine : nullptr;
}

[[gnu::always_inline]] inline void Append(ActiveCall& c, const Access& access) {
    std::vector<Access>& accesses = *c.accesses;
    if (accesses.size() == accesses.capacity()) __builtin_unreachable();  // FastMachine saw room
    accesses.push_back(access);
    --c.untilLimit;
}

// A configuration read or write of a present register of a Machine is a
// lookup, a copy and an append, with no call (but the write hook's, when
// one is set); everything else (other hardware, outside the window, an absent
// function, a full trace, the limit) takes the general path.
template <int Width>
[[gnu::always_inline]] inline uint32_t Load(uint32_t address) {
    ActiveCall* const c = g_call;
    if (Machine* const m = FastMachine(c)) {
        const uint32_t offset = address - m->mmcfgBase;
        if (offset < kWindowSize) {
            if (const uint8_t* bytes = m->config.RegisterBytes(offset, Width)) {
                const uint32_t value = ConfigSpace::LoadBytes(bytes, Width);
                Append(*c, Access{Op::Read, Width, address, value});
                return value;
            }
        }
    }
    return LoadAny<Width>(address);
}

template <int Width>
[[gnu::always_inline]] inline void Store(uint32_t address, uint32_t value) {
    ActiveCall* const c = g_call;
    if (Machine* const m = FastMachine(c)) {
        const uint32_t offset = address - m->mmcfgBase;
        if (offset < kWindowSize) {
            if (uint8_t* bytes = m->config.RegisterBytesForWrite(offset, Width)) {
                Append(*c, Access{Op::Write, Width, address, value});
                ConfigSpace::StoreBytes(bytes, Width, value);
                m->AfterConfigWrite(offset, Width, value);
                return;
            }
        }
    }
    StoreAny<Width>(address, value);
}

}  // namespace

HostBlock* TryHostBlockAt(uint32_t address) {
    static std::set<uint32_t> mapped;  // pages this process placed
    static std::mutex lock;            // sweeps place blocks from several threads
    // A sweep's thread asks for its own block once per run: the answer it had
    // last needs no lock (placed pages stay placed), so the threads do not
    // queue on this one all through a sweep.
    thread_local std::optional<uint32_t> lastPlaced;
    if (lastPlaced == address) return reinterpret_cast<HostBlock*>(static_cast<uintptr_t>(address));
    const std::lock_guard<std::mutex> hold(lock);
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
    lastPlaced = address;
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
    // Only the exact type: a class derived from Machine may override the accesses.
    if (typeid(hw) == typeid(Machine)) call.machine = static_cast<Machine*>(&hw);
    call.accesses = &trace.accesses;
    // Ends the call at the access that takes the trace past maxAccesses; no limit
    // is a countdown that never runs out.
    const uint64_t recorded = trace.accesses.size();
    call.untilLimit = limits.maxAccesses == 0          ? ~0ull
                      : recorded >= limits.maxAccesses ? 1
                                                       : limits.maxAccesses - recorded + 1;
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

using linkinit::sim::Op;
namespace sim = linkinit::sim;

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) { return static_cast<uint8_t>(sim::Load<1>(address)); }
uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) { return static_cast<uint16_t>(sim::Load<2>(address)); }
uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) { return sim::Load<4>(address); }
void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) { sim::Store<1>(address, value); }
void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) { sim::Store<2>(address, value); }
void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) { sim::Store<4>(address, value); }

uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) {
    sim::ActiveCall& c = sim::Current();
    const uint64_t value = c.hw->ReadMsr(msr);
    sim::Note(c, Op::ReadMsr, 8, msr, value);
    return value;
}

void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) {
    sim::ActiveCall& c = sim::Current();
    sim::Note(c, Op::WriteMsr, 8, msr, value);
    c.hw->WriteMsr(msr, value);
}

void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) {
    sim::ActiveCall& c = sim::Current();
    sim::Note(c, Op::PortOut, 1, port, value);
    c.hw->PortOut(port, value);
}

void LINKINIT_CALL LinkInitHalt() { std::longjmp(sim::Current().exit, 1); }
