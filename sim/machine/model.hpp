// The device model: the configuration space a description stands for, and
// what the hardware does across a platform reset.
//
// Registers keep what the module wrote across resets. What the model owns is
// the link state: at every reset each link that is up is brought to
// operating speed or left at its boot speed, from what the module
// programmed (the socket ends' target ratio, register 0x54) and the hubs'
// frequency field.
#pragma once

#include <cstdint>
#include <string>

#include "board/description.hpp"
#include "machine/machine.hpp"

namespace linkinit::sim {

inline constexpr uint8_t kNoBlock = 0xFF;

// Block k of a port (the defaults the module gives its port records); a
// block the port does not have has device and function 0xFF.
Bdf PortBlock(const PlatformDescription& p, LinkEnd end, int block);

// Sets up the machine for the first boot: configuration space, the APIC base
// register, the APIC ID of the boot processor, and the register behaviour of
// the tuning search.
void PowerOn(const PlatformDescription& p, Machine& machine);

// Reset types the module asks for: kReset* of linkinit/codes.hpp.

// A platform reset of the given type (1 or 2; the calling firmware has
// applied its side of a type 2 first): the link state is recomputed and the
// processor's APIC base register returns to its power-on value.
void ResetPlatform(const PlatformDescription& p, Machine& machine, uint8_t resetType);

// The hub frequency field (device 20 function 2 register 0xD0 bits 1:0) of a
// present hub.
uint8_t HubFrequencyField(const PlatformDescription& p, const Machine& machine, int hub);
void SetHubFrequencyField(const PlatformDescription& p, Machine& machine, int hub, uint8_t field);

// Whether a link is up and at operating speed as the hardware now reports it.
struct LinkState {
    bool up = false;
    bool atSpeed = false;
    uint8_t ratio = 0;  // socket ends: the current ratio; 0 for a hub-to-hub link
};
LinkState CurrentLinkState(const PlatformDescription& p, const Machine& machine, const LinkDescription& link);

// The port of a hub that faces the other hub (register 0x9C bit 28): as the
// description says, or the hub's end of a link to the other hub, else 0.
uint8_t HubToHubPort(const PlatformDescription& p, int hub);

// A name for a configuration function of the platform: "socket0.port1.block0",
// "hub0.blocks2-3", "hub1.d20f2"; empty when it belongs to no node.
std::string FunctionName(const PlatformDescription& p, Bdf function);

}  // namespace linkinit::sim
