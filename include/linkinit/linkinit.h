/*
 * linkinit: the interface between platform firmware and the link bring-up
 * module, for C (C11 or later) and C++ callers alike.
 *
 * The caller provides the platform primitives declared below, fills a
 * LinkInitHostBlock, calls LinkInitEntry once per boot and performs the reset
 * the block asks for (docs/integrating.md walks through all of it).
 *
 * Calling convention, on i386: every function here takes its arguments on the
 * stack, pushed right to left, and the caller removes them (the System V i386
 * convention C compilers use by default); results come back in EAX (EDX:EAX
 * for 64 bits). LINKINIT_CALL fixes that on every declaration, so the
 * interface stays the same whatever register convention (-mregparm, -mrtd)
 * either side is compiled with. Elsewhere it is the platform's C convention.
 *
 * Every record is packed and little-endian; the offsets are part of the
 * interface and asserted below. Fields that hold a record's address are
 * 32-bit physical addresses (uint32_t), also in a 64-bit build.
 */
#ifndef LINKINIT_LINKINIT_H
#define LINKINIT_LINKINIT_H

#include <stddef.h>
#include <stdint.h>

/* The package version, the one place it is set: the build, the CMake and
   pkg-config descriptions and `linkinit-sim --version` take it from here.
   CHANGELOG.md says for each version what changed in this interface and in
   the stable report fields. A new PATCH changes neither; find_package with a
   version accepts only the same MAJOR.MINOR. */
#define LINKINIT_VERSION_MAJOR 0
#define LINKINIT_VERSION_MINOR 1
#define LINKINIT_VERSION_PATCH 0

#if defined(__i386__)
#define LINKINIT_CALL __attribute__((cdecl, regparm(0)))
#else
#define LINKINIT_CALL
#endif

#define LINKINIT_PACKED __attribute__((packed))

#if defined(__cplusplus)
#define LINKINIT_STATIC_ASSERT(condition, message) static_assert(condition, message)
extern "C" {
#else
#define LINKINIT_STATIC_ASSERT(condition, message) _Static_assert(condition, message)
#endif

/* ---- records ------------------------------------------------------------ */

/* Speed codes, in requestedSpeed, nextSpeedCode and linkSpeedCode:
   1, 2, 3 for link frequency ratio 18, 22, 24. */
#define LINKINIT_SPEED_NONE 0x00
#define LINKINIT_SPEED_RATIO_18 0x01
#define LINKINIT_SPEED_RATIO_22 0x02
#define LINKINIT_SPEED_RATIO_24 0x03
#define LINKINIT_SPEED_UNKNOWN 0xFF

/* runFlags bits: stop after the link settings stage, before routing; stop
   after the link parameter phase, before the link settings stage. */
#define LINKINIT_STOP_BEFORE_ROUTING 0x01
#define LINKINIT_STOP_BEFORE_SPEED 0x02

/* resetType: what the caller does after the call returns. */
#define LINKINIT_RESET_NONE 0
#define LINKINIT_RESET_LINK_PARAMETERS 1 /* new port parameters take effect */
#define LINKINIT_RESET_SPEED_CHANGE 2     /* nextSpeedCode written: change the link speed */

/* resultFlags bits (the module only ORs bits in). */
#define LINKINIT_RESULT_COMPLETE 0x001u        /* every phase ran; linkSpeedCode is set */
#define LINKINIT_RESULT_RESET_REQUESTED 0x006u /* two bits, always set together */
#define LINKINIT_RESULT_ALL_AT_SPEED 0x010u
#define LINKINIT_RESULT_HUB_ALLOCATION 0x020u
#define LINKINIT_RESULT_LINK_FEATURES 0x040u
#define LINKINIT_RESULT_PORT_PARAMETERS 0x080u
#define LINKINIT_RESULT_SPEED_CHANGE 0x100u
#define LINKINIT_RESULT_BIT22 0x200u
/* The five bits above that name why a reset is asked for. */
#define LINKINIT_RESULT_RESET_CAUSES                                                                  \
    (LINKINIT_RESULT_HUB_ALLOCATION | LINKINIT_RESULT_LINK_FEATURES | LINKINIT_RESULT_PORT_PARAMETERS | \
     LINKINIT_RESULT_SPEED_CHANGE | LINKINIT_RESULT_BIT22)

/* Progress codes that end a call (the full table: include/linkinit/codes.hpp).
   0xE8 and 0xEB appear in byte 2 of the status register only; the others on
   the progress port and in byte 3. */
#define LINKINIT_EXIT_RESET_AFTER_SPEED 0xE8
#define LINKINIT_EXIT_RESET_AFTER_SETTINGS 0xE9
#define LINKINIT_EXIT_DONE 0xEA
#define LINKINIT_EXIT_STOPPED_BEFORE_SPEED 0xEB
#define LINKINIT_EXIT_STOPPED_BEFORE_ROUTING 0xEC

/* Fatal codes: on the progress port and in bits 31:24 of the error register,
   followed by a call of LinkInitHalt. */
#define LINKINIT_FATAL_DISCOVERY 0xE0
#define LINKINIT_FATAL_TOPOLOGY 0xE1
#define LINKINIT_FATAL_LINK_SETTINGS 0xE3

/* Where the module reports, in hub 0's configuration space (bus 0): the
   status register (byte 3 progress code, byte 2 step or exit code, bytes 1
   and 0 the finer steps) and the error register (the latest two fatal code
   and minor code pairs). */
#define LINKINIT_HUB_DEVICE 20
#define LINKINIT_STATUS_FUNCTION 1
#define LINKINIT_STATUS_REGISTER 0x9C
#define LINKINIT_ERROR_REGISTER 0xA0

/* The caller's step before a reset of type LINKINIT_RESET_SPEED_CHANGE: in
   every present hub, write nextSpeedCode - 1 into this field (a
   read-modify-write of these bits only); a nextSpeedCode outside 1..3
   leaves the field as it is. */
#define LINKINIT_HUB_SPEED_FUNCTION 2
#define LINKINIT_HUB_SPEED_REGISTER 0xD0
#define LINKINIT_HUB_SPEED_MASK 0x3u

/* nodes[] and nodeOptions[] are indexed socket 0, socket 1, hub 0, hub 1. */
#define LINKINIT_SOCKET0 0
#define LINKINIT_SOCKET1 1
#define LINKINIT_HUB0 2
#define LINKINIT_HUB1 3
#define LINKINIT_NODE_COUNT 4
#define LINKINIT_PORTS_PER_NODE 2

typedef struct LINKINIT_PACKED LinkInitParameterGroup {
    uint8_t upperEnable;
    uint8_t upper;
    uint8_t middleEnable;
    uint8_t middle;
    uint8_t lowerEnable;
    uint8_t lower;
} LinkInitParameterGroup;

typedef struct LINKINIT_PACKED LinkInitSpeedParameterSet {
    uint8_t indirectEnable;
    uint32_t indirectValue; /* bits 4:0 used */
    LinkInitParameterGroup group1;
    LinkInitParameterGroup group2;
    LinkInitParameterGroup group3;
} LinkInitSpeedParameterSet;

typedef struct LINKINIT_PACKED LinkInitPortOptions {
    uint8_t bit22Enable;
    uint8_t forceReg5cBit0;
    uint8_t reg5cBit0Value;
    uint8_t forceReg5cBit1;
    uint8_t reg5cBit1Value;
    uint8_t featureBFieldsSet;
    uint8_t featureBHighField;
    uint8_t featureBLowField;
    uint8_t featureBEnable;
    uint8_t featureAEnable;
    uint8_t portProfileOff;
    uint8_t portProfile;
    uint8_t portFieldOverride;
    uint8_t portFieldHigh;
    uint8_t portFieldLow;
    /* For speed codes 1, 2, 3. On a socket's ports the module rewrites group2
       of the set it programs, in this block: middleEnable := 1, middle := 2,
       and upperEnable := 1, upper := 1 when upperEnable was 0. The block keeps
       the change after the call; fill the options again before every call. */
    LinkInitSpeedParameterSet speedSets[3];
} LinkInitPortOptions;

typedef struct LINKINIT_PACKED LinkInitNodeOptions {
    LinkInitPortOptions portOptions[LINKINIT_PORTS_PER_NODE];
    uint8_t pairBEnable;
    uint8_t pairBPort;
    uint8_t pairAEnable;
    uint8_t pairAPort;
    uint8_t reserved172[4];
    uint8_t revision10Settings;
} LinkInitNodeOptions;

/* What the module found about one port (written by the module). */
typedef struct LINKINIT_PACKED LinkInitPortRecord {
    uint32_t signature; /* 0xDDDDDDDD */
    uint8_t bus;
    uint8_t devices[5];
    uint8_t functions[5];
    uint8_t trained;
    uint8_t atSpeed;
    uint8_t capabilityField;
    uint8_t portIndex;
    uint32_t node; /* address of the LinkInitNodeRecord */
    uint32_t peer; /* address of the LinkInitPortRecord at the other end, 0 when none */
    uint32_t linkInfoCC;
    uint32_t linkInfoD0;
    uint8_t peerIdBytes[8];
    uint8_t reserved43[16];
    uint8_t ratioCurrent;
    uint8_t ratioByte1;
    uint8_t ratioMin;
    uint8_t ratioMax;
    uint8_t hubPortBit5;
    uint8_t hubPortBit4;
    uint16_t reg820Low;
    uint8_t peerIsHub;
} LinkInitPortRecord;

/* What the module found about one socket or hub (written by the module). */
typedef struct LINKINIT_PACKED LinkInitNodeRecord {
    uint32_t signature; /* 0xCCCCCCCC */
    uint8_t revisionId;
    uint8_t bus;
    uint8_t nodeId;
    uint8_t present;
    uint8_t isBootSocket;
    uint8_t portCount;
    uint8_t linkNodeId;
    uint8_t reserved11;
    uint32_t context; /* address of the LinkInitLinkContext */
    LinkInitPortRecord ports[LINKINIT_PORTS_PER_NODE];
} LinkInitNodeRecord;

/* The module's working state, inside the block; cleared at every call. */
typedef struct LINKINIT_PACKED LinkInitLinkContext {
    LinkInitNodeRecord nodes[LINKINIT_NODE_COUNT];
    uint8_t singleSocketMode;
    uint8_t tuningVariant;
    uint8_t targetSpeedCode;
    uint32_t mmcfgBase;
    uint32_t host; /* address of the LinkInitHostBlock */
} LinkInitLinkContext;

/* The parameter block: inputs from +0x000 to +0x316 (filled by the caller
   before every call), the module's LinkContext, and the outcome from +0x582. */
typedef struct LINKINIT_PACKED LinkInitHostBlock {
    uint32_t mmcfgBase; /* physical base of the memory-mapped configuration window */
    uint8_t socketBusBase;
    uint8_t allocationProfile;
    uint8_t linkParamEnable;
    uint8_t requestedSpeed;
    uint8_t assumeRequestedSpeed;
    uint8_t altRouteLayout;
    uint8_t hubPortEnables;
    uint8_t runFlags;
    uint8_t splitProfile;
    uint8_t hubE0Option;
    uint8_t untrainedPortSetup;
    uint8_t tuningVariant;
    LinkInitNodeOptions nodeOptions[LINKINIT_NODE_COUNT];
    uint8_t postPortOverride;
    uint16_t postPort; /* progress code port when postPortOverride is set; 0x80 otherwise */
    uint8_t reserved2d7[64];
    LinkInitLinkContext linkContext;
    uint32_t resultFlags;
    uint8_t resetType;
    uint8_t reserved587[4];
    uint8_t nextSpeedCode;
    uint8_t linkSpeedCode;
} LinkInitHostBlock;

#define LINKINIT_HOST_BLOCK_SIZE 0x58D

/* ---- the module --------------------------------------------------------- */

/* Runs one boot's link bring-up on the block at `host` (writable, at least
   LINKINIT_HOST_BLOCK_SIZE bytes, below 4 GiB). Returns with the outcome in
   resultFlags, resetType, nextSpeedCode and linkSpeedCode; on a fatal error it
   reports the code and calls LinkInitHalt instead of returning. */
void LINKINIT_CALL LinkInitEntry(LinkInitHostBlock *host);

/* ---- the platform primitives the caller provides ------------------------ */

/* The module reaches the machine only through these. Each call is exactly one
   access of the width it names, made when it is called: the implementation
   must not cache, merge, repeat, reorder or drop accesses, and must not keep
   ordinary memory accesses from crossing it in the compiler's view (a memory
   clobber around inline assembly, or volatile access). Addresses are physical;
   the module runs with paging off or identity-mapped.

   MMIO: a load or store of 1, 2 or 4 bytes at `address` (configuration
   window registers and the local APIC ID register; uncached memory). */
uint8_t LINKINIT_CALL LinkInitMmioRead8(uint32_t address);
uint16_t LINKINIT_CALL LinkInitMmioRead16(uint32_t address);
uint32_t LINKINIT_CALL LinkInitMmioRead32(uint32_t address);
void LINKINIT_CALL LinkInitMmioWrite8(uint32_t address, uint8_t value);
void LINKINIT_CALL LinkInitMmioWrite16(uint32_t address, uint16_t value);
void LINKINIT_CALL LinkInitMmioWrite32(uint32_t address, uint32_t value);

/* Model-specific registers (only IA32_APIC_BASE, 0x1B): rdmsr and wrmsr. */
uint64_t LINKINIT_CALL LinkInitReadMsr(uint32_t msr);
void LINKINIT_CALL LinkInitWriteMsr(uint32_t msr, uint64_t value);

/* One byte out on an I/O port: the progress codes. */
void LINKINIT_CALL LinkInitPortWrite8(uint16_t port, uint8_t value);

/* Stops the processor for good after a fatal error: it must not return. */
__attribute__((noreturn)) void LINKINIT_CALL LinkInitHalt(void);

/* ---- the platform check --------------------------------------------------- */

/* Whether calling LinkInitEntry is meaningful on this machine: 1 when hub 0
   answers in the configuration window at host->mmcfgBase (bus 0, device 20,
   function 0: a vendor ID other than 0xFFFF) and at least one socket answers
   on its bus (device 0 function 0 of bus socketBusBase or socketBusBase - 1:
   a vendor ID other than 0xFFFF and 0); 0 otherwise. It reads those three
   16-bit registers through LinkInitMmioRead16 and writes nothing, so it can
   run before the call, with mmcfgBase and socketBusBase filled in.

   The module itself does not make this check: on a machine without the hubs
   (a chipset of another kind, an emulator) it writes its status register and
   the context address, stops in node discovery with fatal code 0xE0 and calls
   LinkInitHalt, so firmware that runs on more than one kind of board calls
   the module only where this returns 1. */
static inline int LinkInitPlatformCheck(const LinkInitHostBlock *host) {
    const uint32_t kHubVendorId = host->mmcfgBase + ((uint32_t)LINKINIT_HUB_DEVICE << 15);
    const uint32_t kSocket0VendorId = host->mmcfgBase + ((uint32_t)host->socketBusBase << 20);
    const uint32_t kSocket1VendorId = host->mmcfgBase + ((uint32_t)(uint8_t)(host->socketBusBase - 1u) << 20);
    uint16_t vendor;
    if (LinkInitMmioRead16(kHubVendorId) == 0xFFFF) return 0;
    vendor = LinkInitMmioRead16(kSocket0VendorId);
    if (vendor != 0xFFFF && vendor != 0) return 1;
    vendor = LinkInitMmioRead16(kSocket1VendorId);
    return vendor != 0xFFFF && vendor != 0;
}

#if defined(__cplusplus)
}
#endif

/* ---- layout: every offset -------------------------------------------------
   These records are the module's own too (records.hpp names them without the
   prefix), so the offsets below fix the layout for both sides. */

LINKINIT_STATIC_ASSERT(sizeof(LinkInitParameterGroup) == 6, "ParameterGroup size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitParameterGroup, upperEnable) == 0, "ParameterGroup.upperEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitParameterGroup, upper) == 1, "ParameterGroup.upper");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitParameterGroup, middleEnable) == 2, "ParameterGroup.middleEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitParameterGroup, middle) == 3, "ParameterGroup.middle");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitParameterGroup, lowerEnable) == 4, "ParameterGroup.lowerEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitParameterGroup, lower) == 5, "ParameterGroup.lower");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitSpeedParameterSet) == 23, "SpeedParameterSet size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitSpeedParameterSet, indirectEnable) == 0, "SpeedParameterSet.indirectEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitSpeedParameterSet, indirectValue) == 1, "SpeedParameterSet.indirectValue");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitSpeedParameterSet, group1) == 5, "SpeedParameterSet.group1");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitSpeedParameterSet, group2) == 11, "SpeedParameterSet.group2");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitSpeedParameterSet, group3) == 17, "SpeedParameterSet.group3");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitPortOptions) == 84, "PortOptions size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, bit22Enable) == 0, "PortOptions.bit22Enable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, forceReg5cBit0) == 1, "PortOptions.forceReg5cBit0");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, reg5cBit0Value) == 2, "PortOptions.reg5cBit0Value");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, forceReg5cBit1) == 3, "PortOptions.forceReg5cBit1");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, reg5cBit1Value) == 4, "PortOptions.reg5cBit1Value");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, featureBFieldsSet) == 5, "PortOptions.featureBFieldsSet");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, featureBHighField) == 6, "PortOptions.featureBHighField");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, featureBLowField) == 7, "PortOptions.featureBLowField");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, featureBEnable) == 8, "PortOptions.featureBEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, featureAEnable) == 9, "PortOptions.featureAEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, portProfileOff) == 10, "PortOptions.portProfileOff");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, portProfile) == 11, "PortOptions.portProfile");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, portFieldOverride) == 12, "PortOptions.portFieldOverride");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, portFieldHigh) == 13, "PortOptions.portFieldHigh");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, portFieldLow) == 14, "PortOptions.portFieldLow");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortOptions, speedSets) == 15, "PortOptions.speedSets");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitNodeOptions) == 177, "NodeOptions size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, portOptions) == 0, "NodeOptions.portOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, pairBEnable) == 168, "NodeOptions.pairBEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, pairBPort) == 169, "NodeOptions.pairBPort");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, pairAEnable) == 170, "NodeOptions.pairAEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, pairAPort) == 171, "NodeOptions.pairAPort");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, reserved172) == 172, "NodeOptions.reserved172");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeOptions, revision10Settings) == 176, "NodeOptions.revision10Settings");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitPortRecord) == 68, "PortRecord size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, signature) == 0, "PortRecord.signature");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, bus) == 4, "PortRecord.bus");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, devices) == 5, "PortRecord.devices");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, functions) == 10, "PortRecord.functions");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, trained) == 15, "PortRecord.trained");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, atSpeed) == 16, "PortRecord.atSpeed");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, capabilityField) == 17, "PortRecord.capabilityField");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, portIndex) == 18, "PortRecord.portIndex");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, node) == 19, "PortRecord.node");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, peer) == 23, "PortRecord.peer");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, linkInfoCC) == 27, "PortRecord.linkInfoCC");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, linkInfoD0) == 31, "PortRecord.linkInfoD0");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, peerIdBytes) == 35, "PortRecord.peerIdBytes");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, reserved43) == 43, "PortRecord.reserved43");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, ratioCurrent) == 59, "PortRecord.ratioCurrent");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, ratioByte1) == 60, "PortRecord.ratioByte1");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, ratioMin) == 61, "PortRecord.ratioMin");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, ratioMax) == 62, "PortRecord.ratioMax");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, hubPortBit5) == 63, "PortRecord.hubPortBit5");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, hubPortBit4) == 64, "PortRecord.hubPortBit4");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, reg820Low) == 65, "PortRecord.reg820Low");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitPortRecord, peerIsHub) == 67, "PortRecord.peerIsHub");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitNodeRecord) == 152, "NodeRecord size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, signature) == 0, "NodeRecord.signature");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, revisionId) == 4, "NodeRecord.revisionId");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, bus) == 5, "NodeRecord.bus");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, nodeId) == 6, "NodeRecord.nodeId");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, present) == 7, "NodeRecord.present");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, isBootSocket) == 8, "NodeRecord.isBootSocket");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, portCount) == 9, "NodeRecord.portCount");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, linkNodeId) == 10, "NodeRecord.linkNodeId");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, reserved11) == 11, "NodeRecord.reserved11");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, context) == 12, "NodeRecord.context");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitNodeRecord, ports) == 16, "NodeRecord.ports");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitLinkContext) == 619, "LinkContext size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitLinkContext, nodes) == 0, "LinkContext.nodes");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitLinkContext, singleSocketMode) == 608, "LinkContext.singleSocketMode");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitLinkContext, tuningVariant) == 609, "LinkContext.tuningVariant");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitLinkContext, targetSpeedCode) == 610, "LinkContext.targetSpeedCode");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitLinkContext, mmcfgBase) == 611, "LinkContext.mmcfgBase");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitLinkContext, host) == 615, "LinkContext.host");

LINKINIT_STATIC_ASSERT(sizeof(LinkInitHostBlock) == LINKINIT_HOST_BLOCK_SIZE, "HostBlock size");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, mmcfgBase) == 0x000, "HostBlock.mmcfgBase");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, socketBusBase) == 0x004, "HostBlock.socketBusBase");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, allocationProfile) == 0x005, "HostBlock.allocationProfile");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, linkParamEnable) == 0x006, "HostBlock.linkParamEnable");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, requestedSpeed) == 0x007, "HostBlock.requestedSpeed");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, assumeRequestedSpeed) == 0x008, "HostBlock.assumeRequestedSpeed");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, altRouteLayout) == 0x009, "HostBlock.altRouteLayout");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, hubPortEnables) == 0x00A, "HostBlock.hubPortEnables");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, runFlags) == 0x00B, "HostBlock.runFlags");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, splitProfile) == 0x00C, "HostBlock.splitProfile");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, hubE0Option) == 0x00D, "HostBlock.hubE0Option");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, untrainedPortSetup) == 0x00E, "HostBlock.untrainedPortSetup");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, tuningVariant) == 0x00F, "HostBlock.tuningVariant");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, nodeOptions) == 0x010, "HostBlock.nodeOptions");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, postPortOverride) == 0x2D4, "HostBlock.postPortOverride");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, postPort) == 0x2D5, "HostBlock.postPort");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, reserved2d7) == 0x2D7, "HostBlock.reserved2d7");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, linkContext) == 0x317, "HostBlock.linkContext");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, resultFlags) == 0x582, "HostBlock.resultFlags");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, resetType) == 0x586, "HostBlock.resetType");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, reserved587) == 0x587, "HostBlock.reserved587");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, nextSpeedCode) == 0x58B, "HostBlock.nextSpeedCode");
LINKINIT_STATIC_ASSERT(offsetof(LinkInitHostBlock, linkSpeedCode) == 0x58C, "HostBlock.linkSpeedCode");

#endif /* LINKINIT_LINKINIT_H */
