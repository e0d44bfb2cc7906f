// The image for QEMU's q35 machine: enables the chipset's memory-mapped
// configuration window, fills a parameter block for it and calls the module
// against QEMU's own devices. None of them is a socket uncore or a hub, so the
// module is expected to stop; should the entry return, QEMU is ended.
#include <linkinit/entry.hpp>
#include <linkinit/records.hpp>

#include "machine.hpp"

namespace {

// Legacy configuration mechanism #1 (used here only, never by the module).
constexpr uint16_t kConfigAddressPort = 0xCF8;
constexpr uint16_t kConfigDataPort = 0xCFC;
constexpr uint32_t kConfigEnable = 0x80000000;

// q35 host bridge (00:00.0): PCIEXBAR, a 64-bit register at 0x60.
constexpr uint32_t kPciExBarLow = 0x60;
constexpr uint32_t kPciExBarHigh = 0x64;
constexpr uint32_t kPciExBarEnable = 0x1;
constexpr uint32_t kPciExBarLength256M = 0x0 << 1;  // bits 2:1 = 0: 256 buses
constexpr uint32_t kMmcfgBase = 0xB0000000;
constexpr uint16_t kQ35HostBridgeVendorId = 0x8086;

void LegacyConfigWrite32(uint8_t bus, uint8_t device, uint8_t function, uint32_t reg, uint32_t value) {
    const uint32_t address = kConfigEnable | (static_cast<uint32_t>(bus) << 16) | ((device & 0x1Fu) << 11) |
                             ((function & 0x7u) << 8) | (reg & 0xFCu);
    firmware::OutLong(kConfigAddressPort, address);
    firmware::OutLong(kConfigDataPort, value);
}

void EnableConfigWindow() {
    LegacyConfigWrite32(0, 0, 0, kPciExBarHigh, 0);
    LegacyConfigWrite32(0, 0, 0, kPciExBarLow, kMmcfgBase | kPciExBarLength256M | kPciExBarEnable);
}

// The host bridge's vendor ID through the new window.
bool ConfigWindowAnswers() {
    return *reinterpret_cast<volatile uint16_t*>(kMmcfgBase) == kQ35HostBridgeVendorId;
}

}  // namespace

extern "C" [[noreturn]] void FirmwareMain() {
    EnableConfigWindow();
    if (!ConfigWindowAnswers()) {
        firmware::ConsoleText("\nno configuration window\n");
        firmware::DebugExit(firmware::kExitBadSetup);
    }

    auto* host = reinterpret_cast<linkinit::HostBlock*>(firmware::kHostBlockAddress);
    auto* bytes = reinterpret_cast<volatile uint8_t*>(host);
    for (size_t i = 0; i < sizeof(linkinit::HostBlock); ++i) bytes[i] = 0;
    host->mmcfgBase = kMmcfgBase;
    host->socketBusBase = 0xFF;  // socket uncores on the top buses, as on a server board
    host->postPortOverride = 1;
    host->postPort = firmware::kDebugConsolePort;

    linkinit::LinkInitEntry(host);

    firmware::ConsoleText("\nentry returned\n");
    firmware::DebugExit(firmware::kExitEntryReturned);
}
