// Runs the freestanding i386 module object (linkinit-module.o, exactly the
// code that goes into the ROM) in a 32-bit host process against recorded
// traces, so that its instructions can be counted with callgrind: the
// platform primitives here answer each read with the value the trace
// recorded and check each access against the next record, so the module
// takes exactly the path it took on the board of the trace.
//
//   linkinit-trace-run TRACE...
//
// Prints one line per trace: "TRACE calls N accesses N". Exit status: 0 when
// every access of every trace matched, 1 at the first access that differs
// from its record (the module took another path: the count would mean
// nothing), 2 for a usage error or a trace that cannot be read.
#include <linkinit/entry.hpp>
#include <linkinit/platform.hpp>

#include <setjmp.h>
#include <sys/mman.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

enum class Kind { Read, Write, Msr, MsrWrite, Port };

struct Access {
    Kind kind;
    unsigned width;  // bits; 64 for the model-specific registers
    uint32_t address;
    uint64_t value;
    int line;
};

struct Call {
    uint32_t hostAddress = 0;
    std::vector<uint8_t> hostIn;
    std::vector<Access> accesses;
    bool halts = false;
};

[[noreturn]] void Fail(int status, const std::string& message) {
    std::fprintf(stderr, "linkinit-trace-run: %s\n", message.c_str());
    std::exit(status);
}

std::vector<uint8_t> Bytes(const std::string& hex) {
    std::vector<uint8_t> bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) bytes.push_back(std::stoul(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

uint32_t MmcfgBase(const Call& call) {
    uint32_t base = 0;
    std::memcpy(&base, call.hostIn.data(), sizeof base);  // first field of the block
    return base;
}

// A configuration record names BB:DD.F+RRR inside the window at mmcfgBase.
uint32_t ConfigAddress(const Call& call, const std::string& text) {
    unsigned bus, device, function, reg;
    if (std::sscanf(text.c_str(), "%2x:%2x.%1x+%3x", &bus, &device, &function, &reg) != 4)
        throw std::invalid_argument(text);
    return MmcfgBase(call) + (bus << 20 | device << 15 | function << 12 | reg);
}

std::vector<Call> ReadTrace(const char* path) {
    std::ifstream in(path);
    if (!in) Fail(2, std::string(path) + ": cannot be read");
    std::vector<Call> calls;
    std::string text;
    int line = 0;
    while (std::getline(in, text)) {
        ++line;
        if (const size_t hash = text.find('#'); hash != std::string::npos) text.resize(hash);
        std::istringstream words(text);
        std::string word, a, b;
        if (!(words >> word)) continue;
        words >> a >> b;
        try {
            if (word == "call") {
                calls.emplace_back();
            } else if (calls.empty()) {
                continue;  // the header line
            } else if (word == "host-address") {
                calls.back().hostAddress = std::stoul(a, nullptr, 16);
            } else if (word == "host-in") {
                calls.back().hostIn = Bytes(a);
            } else if (word == "end") {
                calls.back().halts = a == "halt";
            } else if (word == "host-out") {
            } else if (word == "rdmsr" || word == "wrmsr") {
                calls.back().accesses.push_back({word == "rdmsr" ? Kind::Msr : Kind::MsrWrite, 64,
                                                 static_cast<uint32_t>(std::stoul(a, nullptr, 16)),
                                                 std::stoull(b, nullptr, 16), line});
            } else if (word == "out8") {
                calls.back().accesses.push_back(
                    {Kind::Port, 8, static_cast<uint32_t>(std::stoul(a, nullptr, 16)), std::stoull(b, nullptr, 16), line});
            } else {
                // r8 w8 r16 w16 r32 w32 (configuration) and mr8 ... mw32 (memory)
                const bool memory = word[0] == 'm';
                const std::string op = memory ? word.substr(1) : word;
                if (op.size() < 2 || (op[0] != 'r' && op[0] != 'w')) throw std::invalid_argument(word);
                const unsigned width = std::stoul(op.substr(1));
                if (width != 8 && width != 16 && width != 32) throw std::invalid_argument(word);
                const uint32_t address =
                    memory ? static_cast<uint32_t>(std::stoul(a, nullptr, 16)) : ConfigAddress(calls.back(), a);
                calls.back().accesses.push_back(
                    {op[0] == 'r' ? Kind::Read : Kind::Write, width, address, std::stoull(b, nullptr, 16), line});
            }
        } catch (const std::exception&) {
            Fail(2, std::string(path) + ":" + std::to_string(line) + ": not a trace record: " + text);
        }
    }
    if (calls.empty()) Fail(2, std::string(path) + ": no call in the trace");
    for (const Call& call : calls)
        if (call.hostIn.size() != sizeof(linkinit::HostBlock))
            Fail(2, std::string(path) + ": a call without a complete host-in block");
    return calls;
}

const char* tracePath;
const Call* current;
size_t next;
jmp_buf halted;

const char* KindName(Kind kind) {
    switch (kind) {
        case Kind::Read: return "read";
        case Kind::Write: return "write";
        case Kind::Msr: return "rdmsr";
        case Kind::MsrWrite: return "wrmsr";
        case Kind::Port: return "out";
    }
    return "?";
}

// The next record, which must be this access; a read returns its value.
uint64_t Take(Kind kind, unsigned width, uint32_t address, uint64_t value) {
    if (next >= current->accesses.size())
        Fail(1, std::string(tracePath) + ": the module makes an access after the last record of its call");
    const Access& expected = current->accesses[next++];
    const bool isWrite = kind == Kind::Write || kind == Kind::MsrWrite || kind == Kind::Port;
    if (expected.kind != kind || expected.width != width || expected.address != address ||
        (isWrite && expected.value != value)) {
        char made[96];
        std::snprintf(made, sizeof made, "%s%u %08x %llx", KindName(kind), width, address,
                      static_cast<unsigned long long>(value));
        Fail(1, std::string(tracePath) + ":" + std::to_string(expected.line) + ": the module made " + made +
                    ", not the recorded access");
    }
    return expected.value;
}

// One call of the entry; true when it ended in the fatal stop.
bool CallHalts(linkinit::HostBlock* block) {
    if (setjmp(halted) != 0) return true;
    linkinit::LinkInitEntry(block);
    return false;
}

}  // namespace

extern "C" {

uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address) { return Take(Kind::Read, 8, address, 0); }
uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address) { return Take(Kind::Read, 16, address, 0); }
uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address) { return Take(Kind::Read, 32, address, 0); }
void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value) { Take(Kind::Write, 8, address, value); }
void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value) { Take(Kind::Write, 16, address, value); }
void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value) { Take(Kind::Write, 32, address, value); }
uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr) { return Take(Kind::Msr, 64, msr, 0); }
void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value) { Take(Kind::MsrWrite, 64, msr, value); }
void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value) { Take(Kind::Port, 8, port, value); }
// The module code has no destructors or cleanup to skip: a long jump back to
// the call is the end of it.
void LINKINIT_CALL LinkInitHalt(void) { longjmp(halted, 1); }

}  // extern "C"

int main(int argc, char** argv) {
    if (argc < 2) Fail(2, "usage: linkinit-trace-run TRACE...");
    for (int i = 1; i < argc; ++i) {
        tracePath = argv[i];
        const std::vector<Call> calls = ReadTrace(tracePath);
        size_t accesses = 0;
        for (const Call& call : calls) {
            // The block where the trace had it (the module keeps pointers into
            // it), or anywhere when that address is taken in this process.
            void* place = mmap(reinterpret_cast<void*>(static_cast<uintptr_t>(call.hostAddress)),
                               sizeof(linkinit::HostBlock), PROT_READ | PROT_WRITE,
                               MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
            if (place == MAP_FAILED)
                place = mmap(nullptr, sizeof(linkinit::HostBlock), PROT_READ | PROT_WRITE,
                             MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
            if (place == MAP_FAILED) Fail(2, "no memory for the parameter block");
            std::memcpy(place, call.hostIn.data(), call.hostIn.size());
            current = &call;
            next = 0;
            const bool halts = CallHalts(static_cast<linkinit::HostBlock*>(place));
            if (halts != call.halts || next != call.accesses.size())
                Fail(1, std::string(tracePath) + ": call " + std::to_string(&call - calls.data() + 1) +
                            (halts != call.halts ? " ends another way than recorded"
                                                 : " makes fewer accesses than recorded"));
            accesses += next;
            munmap(place, sizeof(linkinit::HostBlock));
        }
        std::printf("%s calls %zu accesses %zu\n", tracePath, calls.size(), accesses);
    }
    return 0;
}
