// Captures: the recording primitives' buffer handling (firmware/recorder.c,
// built into this test with LINKINIT_FIRMWARE_CAPTURE), the reader that turns
// a capture into a call trace, and the import-capture command's statuses.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <linkinit/capture.h>
#include <linkinit/entry.hpp>

#include <nlohmann/json.hpp>

#include "board/description.hpp"
#include "firmware/recorder.hpp"
#include "machine/call.hpp"
#include "traces/capture.hpp"
#include "traces/image.hpp"
#include "traces/replay.hpp"

namespace linkinit::sim {
namespace {

constexpr uint8_t kPattern = 0xA5;

// A buffer of `bytes` plus a guard, all set to the pattern, 8-byte aligned.
struct Buffer {
    explicit Buffer(uint32_t bytes, uint32_t guard = 256) : size(bytes), words((bytes + guard + 7) / 8) {
        std::memset(words.data(), kPattern, words.size() * 8);
    }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(words.data()); }
    const LinkInitCaptureHeader& header() { return *reinterpret_cast<const LinkInitCaptureHeader*>(data()); }
    // The bytes the recorder wrote: the header and its records.
    std::string used() {
        const LinkInitCaptureHeader& h = header();
        return std::string(reinterpret_cast<const char*>(data()), h.headerBytes + h.count * h.recordBytes);
    }
    // Bytes from `from` to the end of the guard that differ from the pattern.
    size_t touchedFrom(size_t from) {
        size_t n = 0;
        for (size_t i = from; i < words.size() * 8; ++i) n += data()[i] != kPattern;
        return n;
    }
    uint32_t size;
    std::vector<uint64_t> words;
};

uint32_t BytesFor(uint32_t records, bool stamps) {
    return LINKINIT_CAPTURE_HEADER_BYTES + records * (stamps ? 24 : 16);
}

uint8_t KindOf(const Access& a) {
    switch (a.op) {
        case Op::Read: return LINKINIT_CAPTURE_LOAD;
        case Op::Write: return LINKINIT_CAPTURE_STORE;
        case Op::ReadMsr: return LINKINIT_CAPTURE_RDMSR;
        case Op::WriteMsr: return LINKINIT_CAPTURE_WRMSR;
        case Op::PortOut: return LINKINIT_CAPTURE_PORT_OUT;
    }
    return 0;
}

// Plays a call the simulator made through the recorder as the primitives
// would: the block (at the call's own address) as it was at the start, every
// access, the block at the end.
std::string Record(const CallTrace& call, Buffer& buffer, bool stamps) {
    auto* block = reinterpret_cast<uint8_t*>(HostBlockAt(call.hostAddress));
    std::memcpy(block, call.hostIn.data(), kHostBlockBytes);
    EXPECT_NE(LinkInitCaptureStart(buffer.data(), buffer.size, block, stamps ? LINKINIT_CAPTURE_TIME_STAMPS : 0), 0u);
    for (const Access& a : call.accesses) {
        firmware::recorder::Append(KindOf(a), a.width, a.address, a.value, firmware::recorder::Stamp());
    }
    std::memcpy(block, call.hostOut.data(), kHostBlockBytes);
    if (call.end == CallEnd::Halted) {
        firmware::recorder::AtHalt();
    } else {
        LinkInitCaptureFinish();
    }
    return buffer.used();
}

CallTrace SimulatedCall(const char* example) {
    const std::string path = std::string(LINKINIT_SOURCE_DIR) + "/examples/" + example + ".toml";
    return RunImage(BuildImage(LoadPlatformFile(path), kDefaultImageBase), &LinkInitEntry).trace;
}

struct RoundTrip {
    const char* example;
    bool stamps;
};

void PrintTo(const RoundTrip& r, std::ostream* out) { *out << r.example << (r.stamps ? ", with time stamps" : ""); }

class CaptureRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// What the recorder keeps of a whole call reads back as the call itself, and
// writes as the same trace apart from the time-stamp comments.
TEST_P(CaptureRoundTrip, ReadsBackAsTheCall) {
    const CallTrace want = SimulatedCall(GetParam().example);
    Buffer buffer(BytesFor(4096, GetParam().stamps));
    const Capture got = ParseCapture(Record(want, buffer, GetParam().stamps), "board.capture");
    EXPECT_EQ(got.call.hostAddress, want.hostAddress);
    EXPECT_EQ(got.call.accesses, want.accesses);
    EXPECT_EQ(got.call.hostIn, want.hostIn);
    EXPECT_EQ(got.call.hostOut, want.hostOut);
    EXPECT_EQ(got.call.end, want.end);
    EXPECT_EQ(got.dropped, 0u);
    EXPECT_EQ(got.stamped, GetParam().stamps);
    ASSERT_EQ(got.call.stamps.size(), GetParam().stamps ? want.accesses.size() : 0u);
    for (size_t i = 1; i < got.call.stamps.size(); ++i) ASSERT_GT(got.call.stamps[i], got.call.stamps[i - 1]) << i;

    CallTrace unstamped = got.call;
    unstamped.stamps.clear();
    EXPECT_EQ(FormatTrace({unstamped}), FormatTrace({want}));
}

INSTANTIATE_TEST_SUITE_P(Examples, CaptureRoundTrip,
                         ::testing::Values(RoundTrip{"two-sockets-one-hub", false},
                                           RoundTrip{"two-sockets-one-hub", true}, RoundTrip{"link-down", false}),
                         [](const auto& info) {
                             std::string name = std::string(info.param.example) + (info.param.stamps ? "_stamped" : "");
                             for (char& c : name) c = c == '-' ? '_' : c;
                             return name;
                         });

// Every kind of record becomes the access of that kind: a configuration
// access inside the window, a memory access outside it.
TEST(Capture, EachKindOfRecordAsATraceLine) {
    struct Case {
        uint8_t kind, width;
        uint32_t address;
        uint64_t value;
        const char* line;
    };
    const uint32_t base = kDefaultImageBase;
    const Case cases[] = {
        {LINKINIT_CAPTURE_LOAD, 1, base + 0x0A1160, 0x5A, "r8 00:14.1+160 5a"},
        {LINKINIT_CAPTURE_LOAD, 2, base + 0x0A1162, 0xBEEF, "r16 00:14.1+162 beef"},
        {LINKINIT_CAPTURE_LOAD, 4, 0xFEE00020, 0x01000000, "mr32 fee00020 01000000"},
        {LINKINIT_CAPTURE_STORE, 1, 0xFEE000F0, 0x7F, "mw8 fee000f0 7f"},
        {LINKINIT_CAPTURE_STORE, 2, base + 0x3F8000 + 0x84, 0x1234, "w16 03:1f.0+084 1234"},
        {LINKINIT_CAPTURE_STORE, 4, base + 0xFFFFFFC, 0xCAFEF00D, "w32 ff:1f.7+ffc cafef00d"},
        {LINKINIT_CAPTURE_RDMSR, 8, 0x1B, 0xFEE00900, "rdmsr 0000001b 00000000fee00900"},
        {LINKINIT_CAPTURE_WRMSR, 8, 0xC0010058, 0x8000000000000021ull, "wrmsr c0010058 8000000000000021"},
        {LINKINIT_CAPTURE_PORT_OUT, 1, 0x80, 0xEA, "out8 0080 ea"},
    };
    std::vector<uint8_t> block(LINKINIT_CAPTURE_HOST_BYTES, 0);
    std::memcpy(block.data(), &base, 4);  // mmcfgBase
    Buffer buffer(BytesFor(16, false));
    ASSERT_EQ(LinkInitCaptureStart(buffer.data(), buffer.size, block.data(), 0), 16u);
    for (const Case& c : cases) firmware::recorder::Append(c.kind, c.width, c.address, c.value, 0);
    LinkInitCaptureFinish();
    const Capture got = ParseCapture(buffer.used(), "kinds.capture");
    ASSERT_EQ(got.call.accesses.size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i) {
        EXPECT_EQ(FormatAccess(got.call.accesses[i], got.call.mmcfgBase()), cases[i].line);
    }
}

// A full buffer: the first records kept, every later access counted, not one
// byte written past the last record, and the trace says where the gap is.
TEST(Capture, FullBufferKeepsTheFirstAccessesAndCountsTheRest) {
    for (const bool stamps : {false, true}) {
        SCOPED_TRACE(stamps ? "with time stamps" : "without time stamps");
        const CallTrace call = SimulatedCall("two-sockets-one-hub");
        // Room for 20 records and part of one more.
        Buffer buffer(BytesFor(20, stamps) + 9);
        const Capture got = ParseCapture(Record(call, buffer, stamps), "full.capture");
        EXPECT_EQ(buffer.header().capacity, 20u);
        ASSERT_EQ(got.call.accesses.size(), 20u);
        EXPECT_EQ(got.call.accesses, std::vector<Access>(call.accesses.begin(), call.accesses.begin() + 20));
        EXPECT_EQ(got.dropped, call.accesses.size() - 20);
        EXPECT_EQ(got.call.unrecorded, got.dropped);
        EXPECT_EQ(got.call.hostOut, call.hostOut);  // the block after the call is still whole
        EXPECT_EQ(buffer.touchedFrom(BytesFor(20, stamps)), 0u);
        EXPECT_NE(FormatTrace({got.call}).find("\nunrecorded " + std::to_string(got.dropped) + " # "), std::string::npos);
    }
}

// A start that cannot record writes nothing and ends a capture before it:
// no later access lands in the earlier buffer.
TEST(Capture, RefusedStartWritesNothingAndRecordsNothing) {
    std::vector<uint8_t> block(LINKINIT_CAPTURE_HOST_BYTES, 0x11);
    Buffer earlier(BytesFor(8, false));
    ASSERT_EQ(LinkInitCaptureStart(earlier.data(), earlier.size, block.data(), 0), 8u);
    firmware::recorder::Append(LINKINIT_CAPTURE_PORT_OUT, 1, 0x80, 0xA0, 0);

    struct Case {
        const char* what;
        uint32_t bytes;
        bool buffer, host;
        uint32_t flags;
    };
    const Case cases[] = {
        {"header only", BytesFor(0, false), true, true, 0},
        {"one record short", BytesFor(1, false) - 1, true, true, 0},
        {"one stamped record short", BytesFor(1, true) - 1, true, true, LINKINIT_CAPTURE_TIME_STAMPS},
        {"no buffer", BytesFor(8, false), false, true, 0},
        {"no block", BytesFor(8, false), true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Buffer refused(c.bytes);
        EXPECT_EQ(LinkInitCaptureStart(c.buffer ? refused.data() : nullptr, c.bytes, c.host ? block.data() : nullptr,
                                       c.flags),
                  0u);
        firmware::recorder::Append(LINKINIT_CAPTURE_PORT_OUT, 1, 0x80, 0xA1, 0);
        LinkInitCaptureFinish();
        EXPECT_EQ(refused.touchedFrom(0), 0u);
    }
    EXPECT_EQ(earlier.header().count, 1u);
    EXPECT_EQ(earlier.header().dropped, 0u);
    EXPECT_EQ(earlier.header().state, LINKINIT_CAPTURE_RECORDING);
}

// The halt ends the capture: nothing after it is recorded, and the finish
// the caller would never reach changes nothing.
TEST(Capture, HaltEndsTheCapture) {
    std::vector<uint8_t> block(LINKINIT_CAPTURE_HOST_BYTES, 0x22);
    Buffer buffer(BytesFor(8, false));
    ASSERT_EQ(LinkInitCaptureStart(buffer.data(), buffer.size, block.data(), 0), 8u);
    firmware::recorder::Append(LINKINIT_CAPTURE_PORT_OUT, 1, 0x80, 0xA0, 0);
    block[0x10] = 0x33;
    firmware::recorder::AtHalt();
    block[0x10] = 0x44;
    firmware::recorder::Append(LINKINIT_CAPTURE_PORT_OUT, 1, 0x80, 0xA1, 0);
    LinkInitCaptureFinish();
    const Capture got = ParseCapture(buffer.used(), "halt.capture");
    EXPECT_EQ(got.call.end, CallEnd::Halted);
    EXPECT_EQ(got.call.accesses.size(), 1u);
    EXPECT_EQ(got.dropped, 0u);
    EXPECT_EQ(got.call.hostIn[0x10], 0x22);
    EXPECT_EQ(got.call.hostOut[0x10], 0x33);
}

// Stamped captures on a time line: each access at its counter ticks since
// the call's first access, the next call after the last access of the one
// before, the reset between them the one its block asked for.
TEST(Capture, TimeLineFromTheStamps) {
    const CallTrace first = SimulatedCall("speed-change");  // asks for a reset
    const CallTrace last = SimulatedCall("two-sockets-one-hub");
    std::vector<Capture> captures;
    for (const CallTrace* call : {&first, &last}) {
        auto* block = reinterpret_cast<uint8_t*>(HostBlockAt(call->hostAddress));
        std::memcpy(block, call->hostIn.data(), kHostBlockBytes);
        Buffer buffer(BytesFor(4096, true));
        ASSERT_NE(LinkInitCaptureStart(buffer.data(), buffer.size, block, LINKINIT_CAPTURE_TIME_STAMPS), 0u);
        for (size_t i = 0; i < call->accesses.size(); ++i) {
            const Access& a = call->accesses[i];
            firmware::recorder::Append(KindOf(a), a.width, a.address, a.value, 5000 + 300 * i);  // 100 ns apart at 3 GHz
        }
        std::memcpy(block, call->hostOut.data(), kHostBlockBytes);
        LinkInitCaptureFinish();
        captures.push_back(ParseCapture(buffer.used(), "boot.capture"));
    }
    const std::vector<TimedCall> timed = TimeCaptures(captures, 3000);
    ASSERT_EQ(timed.size(), 2u);
    const double firstEnd = 100.0 * (first.accesses.size() - 1);
    EXPECT_EQ(timed[0].accesses, first.accesses);
    ASSERT_EQ(timed[0].startNs.size(), first.accesses.size());
    for (size_t i = 0; i < timed[0].startNs.size(); ++i) ASSERT_DOUBLE_EQ(timed[0].startNs[i], 100.0 * i) << i;
    EXPECT_DOUBLE_EQ(timed[0].endNs, firstEnd);
    EXPECT_EQ(timed[0].resetType, first.hostOut[offsetof(HostBlock, resetType)]);
    EXPECT_NE(timed[0].resetType, 0);
    EXPECT_DOUBLE_EQ(timed[1].startNs.front(), firstEnd);
    EXPECT_DOUBLE_EQ(timed[1].endNs, firstEnd + 100.0 * (last.accesses.size() - 1));
    EXPECT_EQ(timed[1].resetType, 0);  // nothing follows the last call

    // One capture without stamps: every call on the access-count clock, one
    // microsecond an access, the next call after the last access.
    captures[1].stamped = false;
    captures[1].call.stamps.clear();
    EXPECT_FALSE(CapturesStamped(captures));
    const std::vector<TimedCall> counted = TimeCaptures(captures, 0);
    ASSERT_EQ(counted.size(), 2u);
    EXPECT_DOUBLE_EQ(counted[0].startNs[1], 1000.0);
    EXPECT_DOUBLE_EQ(counted[0].endNs, 1000.0 * (first.accesses.size() - 1));
    EXPECT_DOUBLE_EQ(counted[1].startNs.front(), 1000.0 * first.accesses.size());
}

template <typename T>
void Put(std::string& bytes, size_t at, T value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The first `recorded` accesses of a call as the recorder leaves them when
// the call never ends (a board that hung after the last one): state 1, no
// block after the call.
std::string Unended(const CallTrace& call, size_t recorded, bool stamps) {
    auto* block = reinterpret_cast<uint8_t*>(HostBlockAt(call.hostAddress));
    std::memcpy(block, call.hostIn.data(), kHostBlockBytes);
    static Buffer buffer(BytesFor(4096, true));
    EXPECT_NE(LinkInitCaptureStart(buffer.data(), buffer.size, block, stamps ? LINKINIT_CAPTURE_TIME_STAMPS : 0), 0u);
    for (size_t i = 0; i < recorded; ++i) {
        const Access& a = call.accesses[i];
        firmware::recorder::Append(KindOf(a), a.width, a.address, a.value, 1000 + 10 * i);
    }
    std::string bytes = buffer.used();
    LinkInitCaptureFinish();  // ends this recording; the bytes were taken before
    return bytes;
}

// A capture taken while the call ran reads as every access it recorded and
// a call that did not end; the trace ends it with "end none", which replay
// reads as incomplete (not as a difference) as long as what it holds agrees,
// and a difference inside it is still reported, beside the incompleteness.
// A full buffer's trace replays the same way.
TEST(Capture, ACallThatDidNotEndReplaysAsIncomplete) {
    const CallTrace call = SimulatedCall("two-sockets-one-hub");
    const Capture hung = ParseCapture(Unended(call, 300, false), "hung.capture");
    EXPECT_EQ(hung.call.end, CallEnd::Unended);
    EXPECT_EQ(hung.call.accesses, std::vector<Access>(call.accesses.begin(), call.accesses.begin() + 300));
    ASSERT_EQ(hung.warnings.size(), 1u);
    EXPECT_NE(hung.warnings[0].find("the call did not end"), std::string::npos) << hung.warnings[0];
    const std::string text = FormatTrace({hung.call});
    EXPECT_EQ(text.substr(text.size() - 32), "end none # the call did not end\n");
    EXPECT_EQ(text.find("host-out"), std::string::npos);

    Buffer small(BytesFor(20, false));
    const Capture full = ParseCapture(Record(call, small, false), "full.capture");
    std::string changed = text;  // the 300th access, a status write, with another value
    const size_t last = changed.rfind("w32 00:14.1+09c ");
    ASSERT_NE(last, std::string::npos);
    changed[last + 16] = changed[last + 16] == '0' ? '1' : '0';
    struct Case {
        const char* what;
        std::string trace;
        int passed, failed, incomplete;
        const char* message;  // the difference, "" for none
        const char* incompleteness;
    };
    const Case cases[] = {
        {"did not end", text, 0, 0, 1, "", "hung.trace:305: call 1: incomplete: the 300 recorded accesses agree; the "
                                           "call did not end (the capture was taken while it ran)"},
        {"buffer full", FormatTrace({full.call}), 0, 0, 1, "",
         "incomplete: the 20 recorded accesses agree; "},
        {"a difference in what it holds", changed, 0, 1, 0, "expected \"w32 00:14.1+09c",
         "incomplete: the call did not end"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ReplayResult r = Replay(ParseTrace(c.trace, "hung.trace"), "hung.trace", &LinkInitEntry);
        EXPECT_EQ(r.passed, c.passed);
        EXPECT_EQ(r.failed, c.failed);
        EXPECT_EQ(r.incomplete, c.incomplete);
        ASSERT_EQ(r.calls.size(), 1u);
        EXPECT_NE(r.calls[0].message.find(c.message), std::string::npos) << r.calls[0].message;
        if (!*c.message) {
            EXPECT_EQ(r.calls[0].message, "");
        }
        EXPECT_NE(r.calls[0].incompleteness.find(c.incompleteness), std::string::npos) << r.calls[0].incompleteness;
    }
    EXPECT_EQ(Replay(ParseTrace(text, "h"), "h", &LinkInitEntry).SummaryLine(), "0 passed, 0 failed, 1 incomplete");
}

// Time stamps that go backwards are not used: the trace keeps none, and a
// warning names the record where the counter went back.
TEST(Capture, StampsThatGoBackwardsAreDropped) {
    const CallTrace call = SimulatedCall("two-sockets-one-hub");
    Buffer buffer(BytesFor(4096, true));
    std::string bytes = Record(call, buffer, true);
    Put<uint64_t>(bytes, LINKINIT_CAPTURE_HEADER_BYTES + 24 * 4 + 16, 1);  // record 5's stamp
    const Capture c = ParseCapture(bytes, "back.capture");
    EXPECT_FALSE(c.stamped);
    EXPECT_TRUE(c.call.stamps.empty());
    ASSERT_EQ(c.warnings.size(), 1u);
    EXPECT_EQ(c.warnings[0].rfind("record 5's time stamp (1) is before record 4's", 0), 0u) << c.warnings[0];
    EXPECT_EQ(FormatTrace({c.call}).find("# tsc"), std::string::npos);
}

// A valid capture of two records, as bytes to damage.
std::string TwoRecordCapture() {
    std::vector<uint8_t> block(LINKINIT_CAPTURE_HOST_BYTES, 0);
    Buffer buffer(BytesFor(4, false));
    LinkInitCaptureStart(buffer.data(), buffer.size, block.data(), 0);
    firmware::recorder::Append(LINKINIT_CAPTURE_PORT_OUT, 1, 0x80, 0xA0, 0);
    firmware::recorder::Append(LINKINIT_CAPTURE_LOAD, 4, 0xFEE00020, 0, 0);
    LinkInitCaptureFinish();
    return buffer.used();
}


TEST(Capture, RefusesWhatIsNotAWholeCapture) {
    struct Case {
        const char* message;
        void (*damage)(std::string&);
    };
    const Case cases[] = {
        {"too short for a capture header", [](std::string& b) { b.resize(100); }},
        {"not a capture", [](std::string& b) { b[0] = 'X'; }},
        {"unsupported capture version 2", [](std::string& b) { Put<uint16_t>(b, 4, 2); }},
        {"header of 2872 bytes", [](std::string& b) { Put<uint16_t>(b, 6, 2872); }},
        {"records of 24 bytes, expected 16", [](std::string& b) { Put<uint16_t>(b, 8, 24); }},
        {"records of 16 bytes, expected 24", [](std::string& b) { b[11] = LINKINIT_CAPTURE_TIME_STAMPS; }},
        {"unknown flags 0x80", [](std::string& b) { b[11] = char(0x80); }},
        {"the header counts 3 dropped accesses, but its buffer holds 2 records of 4: a buffer that is not full "
         "drops none",
         [](std::string& b) { Put<uint32_t>(b, 24, 3); }},
        {"unknown state 0", [](std::string& b) { b[10] = 0; }},
        {"5 records in a buffer of 4", [](std::string& b) { Put<uint32_t>(b, 20, 5); }},
        {"truncated", [](std::string& b) { b.pop_back(); }},
        {"record 1: unknown kind 0", [](std::string& b) { b[LINKINIT_CAPTURE_HEADER_BYTES] = 0; }},
        {"record 1: unknown kind 6", [](std::string& b) { b[LINKINIT_CAPTURE_HEADER_BYTES] = 6; }},
        {"record 1: a port output of width 2", [](std::string& b) { b[LINKINIT_CAPTURE_HEADER_BYTES + 1] = 2; }},
        {"record 1: port 0x10080 is past 0xffff",
         [](std::string& b) { Put<uint32_t>(b, LINKINIT_CAPTURE_HEADER_BYTES + 4, 0x10080); }},
        {"record 1: reserved bytes are 0x1", [](std::string& b) { b[LINKINIT_CAPTURE_HEADER_BYTES + 2] = 1; }},
        {"record 2: a memory access of width 3", [](std::string& b) { b[LINKINIT_CAPTURE_HEADER_BYTES + 17] = 3; }},
        {"record 2: value 0x100000000 is wider than 4 bytes",
         [](std::string& b) { Put<uint64_t>(b, LINKINIT_CAPTURE_HEADER_BYTES + 24, 0x100000000ull); }},
        {"record 2: an MSR access of width 4",
         [](std::string& b) { b[LINKINIT_CAPTURE_HEADER_BYTES + 16] = LINKINIT_CAPTURE_RDMSR; }},
    };
    const std::string good = TwoRecordCapture();
    ASSERT_EQ(ParseCapture(good, "good.capture").call.accesses.size(), 2u);
    for (const Case& c : cases) {
        std::string bytes = good;
        c.damage(bytes);
        try {
            ParseCapture(bytes, "bad.capture");
            ADD_FAILURE() << "accepted: " << c.message;
        } catch (const InputError& e) {
            EXPECT_EQ(e.file(), "bad.capture");
            EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << e.what();
        }
    }
    // A dump of the whole buffer reads the same as the capture alone.
    EXPECT_EQ(ParseCapture(good + std::string(64, '\xA5'), "dump").call.accesses.size(), 2u);
}

// The command on files: its documented statuses.
class ImportCaptureCommand : public ::testing::Test {
protected:
    void SetUp() override {
        dir_ = ::testing::TempDir() + "import-capture-" + std::to_string(::getpid());
        ASSERT_EQ(std::system(("rm -rf '" + dir_ + "' && mkdir -p '" + dir_ + "'").c_str()), 0);
    }
    void TearDown() override { std::system(("rm -rf '" + dir_ + "'").c_str()); }

    std::string Write(const std::string& name, const std::string& bytes) {
        const std::string path = dir_ + "/" + name;
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }
    int Command(const std::string& args) {
        const int r = std::system((std::string(LINKINIT_SIM_BINARY) + " import-capture " + args + " >'" + dir_ +
                                   "/out' 2>&1").c_str());
        return WIFEXITED(r) ? WEXITSTATUS(r) : -1;
    }
    std::string Read(const std::string& name) {
        std::ifstream in(dir_ + "/" + name, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    std::string dir_;
};

TEST_F(ImportCaptureCommand, ExitStatuses) {
    const CallTrace call = SimulatedCall("two-sockets-one-hub");
    Buffer whole(BytesFor(4096, true));
    const std::string complete = Write("whole.capture", Record(call, whole, true));
    Buffer small(BytesFor(10, false));
    const std::string incomplete = Write("small.capture", Record(call, small, false));
    const std::string notCapture = Write("text.capture", "linkinit-trace 1\n");

    // Two captures are two calls of one trace; the trace replays as far as it goes.
    EXPECT_EQ(Command("'" + complete + "' '" + complete + "' -o '" + dir_ + "/two.trace'"), 0) << Read("out");
    EXPECT_NE(Read("two.trace").find("call 2\n"), std::string::npos);
    EXPECT_EQ(std::system((std::string(LINKINIT_SIM_BINARY) + " replay '" + dir_ + "/two.trace' >/dev/null").c_str()),
              0);

    EXPECT_EQ(Command("'" + incomplete + "' -o '" + dir_ + "/small.trace'"), 1);
    EXPECT_NE(Read("out").find("INCOMPLETE"), std::string::npos) << Read("out");
    EXPECT_NE(Read("small.trace").find("not recorded"), std::string::npos);

    EXPECT_EQ(Command("'" + notCapture + "' -o '" + dir_ + "/x.trace'"), 5);
    EXPECT_NE(Read("out").find("not a capture"), std::string::npos) << Read("out");
    EXPECT_EQ(Command("'" + dir_ + "/missing.capture' -o '" + dir_ + "/x.trace'"), 5);
    EXPECT_EQ(Command("-o '" + dir_ + "/x.trace'"), 5);  // no capture named
    EXPECT_EQ(Command("'" + complete + "'"), 5);         // no -o
    EXPECT_EQ(Command("'" + complete + "' -o '" + dir_ + "/no/such/dir/x.trace'"), 7);
    EXPECT_EQ(Command("- -o '" + dir_ + "/stdin.trace' <'" + complete + "'"), 0);
    EXPECT_EQ(Read("stdin.trace"), Read("two.trace").substr(0, Read("stdin.trace").size()));

    // The time line wants stamps and the counter's rate.
    const std::string timeline = " -o '" + dir_ + "/t.trace' --timeline '" + dir_ + "/t.json'";
    EXPECT_EQ(Command("'" + complete + "'" + timeline + " --tsc-mhz 2400"), 0) << Read("out");
    // The call ends on the time line at its last stamp, in microseconds.
    const Capture stamped = LoadCaptureFile(complete);
    double lastUs = 0;
    const nlohmann::json doc = nlohmann::json::parse(Read("t.json"));
    for (const auto& e : doc.at("traceEvents")) {
        lastUs = std::max(lastUs, e.value("ts", 0.0) + e.value("dur", 0.0));
    }
    EXPECT_NEAR(lastUs, (stamped.call.stamps.back() - stamped.call.stamps.front()) / 2400.0, 0.01);
    EXPECT_EQ(Command("'" + complete + "'" + timeline), 5);
    EXPECT_NE(Read("out").find("--tsc-mhz"), std::string::npos) << Read("out");
    // A rate that would put wrapped, infinite or null times on the line.
    for (const char* rate : {"0", "nan", "inf", "1e-300", "-2400", "1e9"}) {
        SCOPED_TRACE(rate);
        EXPECT_EQ(Command("'" + complete + "'" + timeline + " --tsc-mhz " + rate), 5);
        EXPECT_NE(Read("out").find("--tsc-mhz: expected the time-stamp counter's rate in MHz, from 1 to 100000"),
                  std::string::npos)
            << Read("out");
    }
    // Without time stamps the time line counts accesses, and marks where the
    // recording stops.
    EXPECT_EQ(Command("'" + incomplete + "'" + timeline), 1) << Read("out");
    EXPECT_NE(Read("out").find("counts accesses"), std::string::npos) << Read("out");
    EXPECT_NE(Read("t.json").find("\"" + std::to_string(call.accesses.size() - 10) + " accesses not recorded\""),
              std::string::npos);

    // A board that hung: every recorded access, a call that did not end,
    // status 1 and a warning; replay says incomplete.
    const std::string hung = Write("hung.capture", Unended(call, 300, true));
    EXPECT_EQ(Command("'" + hung + "'" + timeline + " --tsc-mhz 2400"), 1) << Read("out");
    EXPECT_NE(Read("out").find("warning: the call did not end"), std::string::npos) << Read("out");
    EXPECT_NE(Read("t.trace").find("\nend none"), std::string::npos);
    EXPECT_NE(Read("t.json").find("\"the call did not end\""), std::string::npos);
    EXPECT_EQ(std::system((std::string(LINKINIT_SIM_BINARY) + " replay '" + dir_ + "/t.trace' >'" + dir_ + "/out'").c_str()) >> 8, 1);
    EXPECT_NE(Read("out").find("incomplete: the 300 recorded accesses agree; the call did not end"),
              std::string::npos)
        << Read("out");
    EXPECT_NE(Read("out").find("0 passed, 0 failed, 1 incomplete"), std::string::npos) << Read("out");
}

}  // namespace
}  // namespace linkinit::sim
