// The image for a board in memory: the test loads a parameter block and a
// configuration window (plain RAM) exported by the simulator, this image calls
// the module on them and sends the resulting block and window back out on the
// debug console, after the progress codes:
//
//   "\nLINKINIT-DUMP 1\n"
//   'H' address:u32 length:u32 bytes...              the parameter block
//   'W' address:u32 length:u32 chunks...             the window, in dwords:
//        'R' count:u32 value:u32                       count copies of value
//        'L' count:u32 dwords...                       count dwords as they are
//   'E'
//
// All numbers little-endian. Runs keep the dump of a mostly empty window small.
//
// Built with the recording backend (LINKINIT_FIRMWARE_CAPTURE), the image
// records the call into the buffer the test names at kCaptureParamsAddress
// and, when the entry returns, sends the capture before the dump:
//
//   "\nLINKINIT-CAPTURE 1\n" capture...             headerBytes + count * recordBytes
//
// (include/linkinit/capture.h). After a fatal stop the test reads the buffer
// from guest memory instead.
#include <linkinit/entry.hpp>
#include <linkinit/records.hpp>
#if defined(LINKINIT_FIRMWARE_CAPTURE)
#include <linkinit/capture.h>
#endif

#include "machine.hpp"

namespace {

// Left by the test with QEMU's generic loader.
constexpr uint32_t kParamsAddress = 0x00300000;
constexpr uint32_t kHostImageAddress = 0x00301000;
constexpr uint32_t kParamsMagic = 0x4D49424C;  // "LBIM"

struct __attribute__((packed)) BoardParams {
    uint32_t magic;
    uint32_t windowSize;  // bytes, a multiple of 4
    uint32_t padSize;     // bytes after the window that read all ones, a multiple of 4
};

#if defined(LINKINIT_FIRMWARE_CAPTURE)
constexpr uint32_t kCaptureParamsAddress = 0x0030F000;
constexpr uint32_t kCaptureParamsMagic = 0x5041434C;  // "LCAP"

struct __attribute__((packed)) CaptureParams {
    uint32_t magic;
    uint32_t address;  // of the capture buffer
    uint32_t bytes;    // its size
    uint32_t flags;    // LinkInitCaptureStart's
};
#endif

// Buses above the exported ones do not exist, so their registers read all
// ones, as the simulator's run has them. Writes there are kept, unlike on a
// board; the dump covers only the window.
void FillAllOnes(uint32_t address, uint32_t size) {
    uint32_t count = size / 4;
    asm volatile("rep stosl" : "+D"(address), "+c"(count) : "a"(0xFFFFFFFFu) : "memory");
}

constexpr uint32_t kMinRun = 4;  // shorter runs go out as they are

void DumpLiterals(const uint32_t* words, uint32_t count) {
    if (count == 0) return;
    firmware::ConsoleByte('L');
    firmware::ConsoleLong(count);
    firmware::ConsoleBytes(words, count * 4);
}

void DumpWindow(uint32_t base, uint32_t size) {
    const auto* words = reinterpret_cast<const uint32_t*>(base);
    const uint32_t count = size / 4;
    firmware::ConsoleByte('W');
    firmware::ConsoleLong(base);
    firmware::ConsoleLong(size);
    uint32_t literalStart = 0;
    uint32_t i = 0;
    while (i < count) {
        const uint32_t value = words[i];
        uint32_t j = i + 1;
        while (j < count && words[j] == value) ++j;
        if (j - i >= kMinRun) {
            DumpLiterals(words + literalStart, i - literalStart);
            firmware::ConsoleByte('R');
            firmware::ConsoleLong(j - i);
            firmware::ConsoleLong(value);
            literalStart = j;
        }
        i = j;
    }
    DumpLiterals(words + literalStart, count - literalStart);
}

}  // namespace

extern "C" [[noreturn]] void FirmwareMain() {
    const auto* params = reinterpret_cast<const BoardParams*>(kParamsAddress);
    if (params->magic != kParamsMagic || params->windowSize % 4 != 0 || params->padSize % 4 != 0) {
        firmware::ConsoleText("\nno board loaded\n");
        firmware::DebugExit(firmware::kExitBadSetup);
    }

    // The block exactly as exported, at the address the simulator runs it at.
    const auto* image = reinterpret_cast<const uint8_t*>(kHostImageAddress);
    auto* host = reinterpret_cast<linkinit::HostBlock*>(firmware::kHostBlockAddress);
    auto* bytes = reinterpret_cast<uint8_t*>(host);
    for (size_t i = 0; i < sizeof(linkinit::HostBlock); ++i) bytes[i] = image[i];
    const uint32_t windowBase = host->mmcfgBase;
    FillAllOnes(windowBase + params->windowSize, params->padSize);

#if defined(LINKINIT_FIRMWARE_CAPTURE)
    const auto* capture = reinterpret_cast<const CaptureParams*>(kCaptureParamsAddress);
    if (capture->magic != kCaptureParamsMagic ||
        LinkInitCaptureStart(reinterpret_cast<void*>(capture->address), capture->bytes, host, capture->flags) == 0) {
        firmware::ConsoleText("\nno capture buffer\n");
        firmware::DebugExit(firmware::kExitBadSetup);
    }
#endif

    linkinit::LinkInitEntry(host);

#if defined(LINKINIT_FIRMWARE_CAPTURE)
    LinkInitCaptureFinish();
    const auto* header = reinterpret_cast<const LinkInitCaptureHeader*>(capture->address);
    firmware::ConsoleText("\nLINKINIT-CAPTURE 1\n");
    firmware::ConsoleBytes(header, header->headerBytes + header->count * header->recordBytes);
#endif

    firmware::ConsoleText("\nLINKINIT-DUMP 1\n");
    firmware::ConsoleByte('H');
    firmware::ConsoleLong(firmware::kHostBlockAddress);
    firmware::ConsoleLong(sizeof(linkinit::HostBlock));
    firmware::ConsoleBytes(host, sizeof(linkinit::HostBlock));
    DumpWindow(windowBase, params->windowSize);
    firmware::ConsoleByte('E');
    firmware::DebugExit(firmware::kExitEntryReturned);
}
