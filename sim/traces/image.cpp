/*
 * Builds a platform's first boot as two byte vectors, the configuration window and the parameter
 * block, and runs one module call on such a pair. BuildImage powers on a simulated machine, copies
 * its present functions into the window and points the block's mmcfgBase at it; ReadImage loads
 * the pair from a directory. RunImage puts the block at its fixed host address and answers the
 * module through FlatMemory, whose stores land in the result's copy of the window. Both building
 * and running go through CheckWindow, because block, window and APIC page must not overlap.
 */
#include "traces/image.hpp"

#include <sys/stat.h>

#include <cstring>

#include "format/hex.hpp"
#include "machine/firmware.hpp"
#include "machine/machine.hpp"
#include "machine/model.hpp"

namespace linkinit::sim {
namespace {

constexpr uint32_t kFourGiB32 = 0xFFFFFFFF;

// `file` and `key` say where the base came from: the command line's --base,
// or an image's parameter block.
void CheckWindow(uint32_t base, uint64_t size, const std::string& file, const std::string& key) {
    auto fail = [&](const std::string& message) { throw InputError(file, 0, key, message); };
    if (base % kBusBytes) fail("the window base " + Hex(base, 8) + " is not a multiple of 1 MiB");
    if (size == 0 || size % kBusBytes) fail("the window is not a whole number of buses");
    const uint64_t end = base + size;
    // The sum is 64 bits wide and cannot wrap. A window may end exactly at 4 GiB, hence end - 1:
    // base 0xFFF00000 with 1 MiB has its last byte at 0xFFFFFFFF and passes this check.
    if (end - 1 > kFourGiB32) fail("the window at " + Hex(base, 8) + " runs past 4 GiB");
    const uint64_t host = kImageHostAddress;
    // Two half-open ranges overlap when each starts before the other ends, so a window that ends
    // exactly where the block begins is accepted.
    if (host + kHostBlockBytes > base && host < end) {
        fail("the window at " + Hex(base, 8) + " covers the parameter block at " + Hex(kImageHostAddress, 8));
    }
    const uint64_t apic = ApicPageOf(kPowerOnApicBase);
    if (apic + kApicPageBytes > base && apic < end) fail("the window at " + Hex(base, 8) + " covers the local APIC");
}

// Plain memory behind the window; everything else reads all ones, except the
// local APIC ID register.
class FlatMemory : public Hardware {
public:
    FlatMemory(uint32_t base, std::vector<uint8_t>& bytes) : base_(base), bytes_(bytes) {
        msrs_[kMsrApicBase] = kPowerOnApicBase;
    }
    uint32_t Load(uint32_t address, int width) override {
        uint32_t value = 0;
        for (int i = 0; i < width; ++i) value |= static_cast<uint32_t>(Byte(address + i)) << (8 * i);
        // Only a full 32-bit read at the exact address gets the ID. The address follows the APIC
        // base MSR, so it moves if the module rewrites that MSR.
        if (address == ApicBase() + kApicIdOffset && width == 4) value = kImageApicIdRegister;
        return value;
    }
    void Store(uint32_t address, int width, uint32_t value) override {
        for (int i = 0; i < width; ++i) {
            const uint32_t a = address + i;
            // The unsigned difference tests both bounds at once: with base 0x01000000, address
            // 0x00FFFFFF gives 0xFFFFFFFF, past the end. Bytes outside the window are dropped.
            if (a - base_ < bytes_.size()) bytes_[a - base_] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    uint64_t ReadMsr(uint32_t msr) override { return msrs_.count(msr) ? msrs_[msr] : 0; }
    void WriteMsr(uint32_t msr, uint64_t value) override { msrs_[msr] = value; }
    void PortOut(uint16_t, uint8_t value) override { progress.push_back(value); }

    std::vector<uint8_t> progress;

private:
    uint8_t Byte(uint32_t a) const { return a - base_ < bytes_.size() ? bytes_[a - base_] : 0xFF; }
    uint32_t ApicBase() { return ApicPageOf(msrs_[kMsrApicBase]); }

    uint32_t base_;
    // Refers to the caller's vector, which must outlive this object; stores change it in place.
    std::vector<uint8_t>& bytes_;
    std::map<uint32_t, uint64_t> msrs_;
};

// One bulk read: the window file is tens of MiB.
std::vector<uint8_t> ReadFile(const std::string& path) {
    const std::string bytes = ReadInputFile(path, kWindowSize);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
}

}  // namespace

Image BuildImage(const PlatformDescription& p, uint32_t base) {
    if (p.bootSocket != 0) {
        throw InputError(p.source, 0, "platform.bootSocket",
                         "the platform boots socket " + std::to_string(p.bootSocket) +
                             "; an image needs socket 0 to boot (the emulated boot processor has APIC ID 0)");
    }
    Machine machine;
    PowerOn(p, machine);
    int highest = 0;
    for (const Bdf& f : machine.config.PresentFunctions()) highest = std::max<int>(highest, f.bus);
    const uint64_t size = static_cast<uint64_t>(highest + 1) * kBusBytes;
    CheckWindow(base, size, "", "--base");

    Image image;
    // Functions that are not present keep all ones, as an empty slot reads. With bus 2 the highest
    // in use, the window is 3 MiB.
    image.config.assign(size, 0xFF);
    for (const Bdf& f : machine.config.PresentFunctions()) {
        const Function* fn = machine.config.Find(f);
        std::memcpy(image.config.data() + ConfigSpace::Offset(f, 0), fn->words.data(), kFunctionSize);
    }
    HostBlock host{};
    FillHostBlock(p, host);
    // Set after FillHostBlock so that these values are the ones that stand in the image.
    host.mmcfgBase = base;
    host.postPortOverride = 1;
    host.postPort = kImagePostPort;
    const auto* bytes = reinterpret_cast<const uint8_t*>(&host);
    image.host.assign(bytes, bytes + kHostBlockBytes);
    return image;
}

ImageRun RunImage(const Image& image, EntryFunction entry) {
    // Checked first, because the base is read from this vector and the copy below takes
    // kHostBlockBytes from it.
    if (image.host.size() != kHostBlockBytes) {
        throw InputError(kImageHostFile, 0, "", "holds " + std::to_string(image.host.size()) + " bytes, not " +
                                                    std::to_string(kHostBlockBytes) + " (a parameter block)");
    }
    const uint32_t base = MmcfgBaseOf(image.host);
    CheckWindow(base, image.config.size(), kImageHostFile, "mmcfgBase");
    HostBlock* host = TryHostBlockAt(kImageHostAddress);
    if (!host) throw InputError("cannot place the parameter block at " + Hex(kImageHostAddress, 8));
    std::memcpy(host, image.host.data(), kHostBlockBytes);

    ImageRun run;
    // The call works on a copy, so the caller's image stays as it was for comparison.
    run.after.config = image.config;
    FlatMemory memory(base, run.after.config);
    CallModule(memory, host, run.trace, entry);
    run.progress = memory.progress;
    run.after.host = run.trace.hostOut;
    return run;
}

Image ReadImage(const std::string& dir) {
    Image image;
    struct stat st{};
    // A path that does not exist skips this message and is left to ReadFile below.
    if (stat(dir.c_str(), &st) == 0 && (!S_ISDIR(st.st_mode) || stat((dir + "/" + kImageConfigFile).c_str(), &st) != 0)) {
        throw InputError(dir, 0, "", std::string("not an image directory (no ") + kImageConfigFile +
                                         "; export-image writes one)");
    }
    image.config = ReadFile(dir + "/" + kImageConfigFile);
    image.host = ReadFile(dir + "/" + kImageHostFile);
    return image;
}

}  // namespace linkinit::sim
