// Firmware images: the first boot of a platform as two flat files that a
// machine emulator loads (the configuration window and the HostBlock), and a
// host run of one call on exactly that memory, so the two can be compared.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "board/description.hpp"
#include "board/input.hpp"
#include "machine/call.hpp"
#include "traces/trace.hpp"

namespace linkinit::sim {

inline constexpr uint32_t kDefaultImageBase = 0x01000000;
inline constexpr uint32_t kImageHostAddress = 0x00200000;
inline constexpr uint16_t kImagePostPort = 0xE9;
inline constexpr uint32_t kImageApicIdRegister = 0;
inline constexpr uint32_t kBusBytes = 0x100000;

struct Image {
    std::vector<uint8_t> config;  // bus 0 through the highest bus in use, 1 MiB per bus
    std::vector<uint8_t> host;    // the HostBlock, 0x58D bytes
};

// The first boot of the platform with the window at `base`. Throws
// InputError for a platform that does not boot socket 0 or a window that does
// not fit.
Image BuildImage(const PlatformDescription& p, uint32_t base);

struct ImageRun {
    CallTrace trace;
    std::vector<uint8_t> progress;  // bytes written to I/O ports
    Image after;                    // the block and the window after the call
};

// One call of `entry` with the block at kImageHostAddress and plain memory
// behind the window at the block's mmcfgBase. Throws InputError for images
// that do not fit together.
ImageRun RunImage(const Image& image, EntryFunction entry);

// The files of an image directory. linkinit-sim writes them whole or not
// at all (tools/files.hpp).
inline constexpr const char* kImageConfigFile = "config.bin";
inline constexpr const char* kImageHostFile = "host.bin";

Image ReadImage(const std::string& dir);  // dir/config.bin, dir/host.bin

}  // namespace linkinit::sim
