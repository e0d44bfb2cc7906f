// Coherent link bring-up through the linkinit module, called from
// qemu_platform_setup() right after pci_setup(): by then the q35 chipset's
// memory-mapped configuration window is enabled and RAM is available for the
// module's parameter block.
//
// The module's platform primitives are SeaBIOS's own helpers, one each. They
// are compiled into SeaBIOS's one-unit 32-bit build (-fwhole-program, with
// -mregparm=3), so each definition repeats LINKINIT_CALL (the module calls
// them with arguments on the stack) and is VISIBLE32INIT: no SeaBIOS code
// calls them, and without it the whole-program build would drop them.
//
// Before calling, LinkInitPlatformCheck() asks the hardware whether this is a
// platform the module is for; on any other the module would stop for good in
// node discovery, so SeaBIOS boots on without it.
//
// The tests (firmware/seabios/) load a parameter page into RAM at 0x300000:
// then the block the page names (and, for a board in memory, the board's
// configuration window) is used instead, the call is made even where the
// check says no, and the results are left in RAM for the test to read. A
// production tree leaves the page out (linkinit_test_call and its caller's
// test of the magic).
#include "config.h" // CONFIG_QEMU
#include "hw/pci.h" // pci_config_readw
#include "hw/pci_ids.h" // PCI_VENDOR_ID_INTEL
#include "hw/pci_regs.h" // PCI_VENDOR_ID
#include "malloc.h" // malloc_tmp
#include "output.h" // dprintf
#include "stacks.h" // reset
#include "string.h" // memset
#include "util.h" // linkinit_setup
#include "x86.h" // readl, writel, rdmsr, wrmsr, outb, hlt
#include "dev-q35.h" // Q35_HOST_BRIDGE_PCIEXBAR_ADDR

#include <linkinit/linkinit.h>
#include "linkinit-test-page.h"

static void linkinit_record_end(u32 end);

// ---- the platform primitives ----------------------------------------------

u8 VISIBLE32INIT LINKINIT_CALL LinkInitMmioRead8(u32 address)
{
    return readb((void*)address);
}
u16 VISIBLE32INIT LINKINIT_CALL LinkInitMmioRead16(u32 address)
{
    return readw((void*)address);
}
u32 VISIBLE32INIT LINKINIT_CALL LinkInitMmioRead32(u32 address)
{
    return readl((void*)address);
}
void VISIBLE32INIT LINKINIT_CALL LinkInitMmioWrite8(u32 address, u8 value)
{
    writeb((void*)address, value);
}
void VISIBLE32INIT LINKINIT_CALL LinkInitMmioWrite16(u32 address, u16 value)
{
    writew((void*)address, value);
}
void VISIBLE32INIT LINKINIT_CALL LinkInitMmioWrite32(u32 address, u32 value)
{
    writel((void*)address, value);
}
u64 VISIBLE32INIT LINKINIT_CALL LinkInitReadMsr(u32 msr)
{
    return rdmsr(msr);
}
void VISIBLE32INIT LINKINIT_CALL LinkInitWriteMsr(u32 msr, u64 value)
{
    wrmsr(msr, value);
}
void VISIBLE32INIT LINKINIT_CALL LinkInitPortWrite8(u16 port, u8 value)
{
    outb(value, port);
}

void VISIBLE32INIT LINKINIT_CALL __noreturn LinkInitHalt(void)
{
    linkinit_record_end(LINKINIT_TEST_END_HALTED);
    for (;;) {
        irq_disable();
        hlt();
    }
}

// ---- the test's parameter page (linkinit-test-page.h) -----------------------

static void
linkinit_record(u32 check, u32 end)
{
    LinkInitTestResult *r = (void*)LINKINIT_TEST_RESULT;
    r->check = check;
    r->end = end;
    r->callerStack = 0;
    r->magic = LINKINIT_RESULT_MAGIC;
}

static void
linkinit_record_end(u32 end)
{
    LinkInitTestPage *page = (void*)LINKINIT_TEST_PAGE;
    if (page->magic == LINKINIT_TEST_MAGIC)
        ((LinkInitTestResult*)LINKINIT_TEST_RESULT)->end = end;
}

// A test run: the block from the page; the board's window in RAM, with the
// buses above it reading all ones. Stops in hlt when the call returns, so
// that the test reads what the call left.
static void
linkinit_test_call(LinkInitTestPage *page)
{
    LinkInitHostBlock *host = (void*)LINKINIT_TEST_BLOCK_AT;
    memcpy(host, (void*)LINKINIT_TEST_BLOCK, sizeof(*host));
    if (page->windowSize % 4 || page->padSize % 4
        || (!page->windowSize && host->mmcfgBase != Q35_HOST_BRIDGE_PCIEXBAR_ADDR)) {
        linkinit_record(0, LINKINIT_TEST_END_REFUSED);
        return;
    }
    if (page->windowSize)
        memset((void*)(host->mmcfgBase + page->windowSize), 0xff, page->padSize);
    int check = LinkInitPlatformCheck(host);
    dprintf(1, "linkinit: test block, platform check %d\n", check);
    linkinit_record(check, 0);
    u32 esp = LinkInitTestPaintStack();
    ((LinkInitTestResult*)LINKINIT_TEST_RESULT)->callerStack = esp;
    LinkInitEntry(host);
    linkinit_record_end(LINKINIT_TEST_END_RETURNED);
    for (;;) {
        irq_disable();
        hlt();
    }
}

// ---- the call ---------------------------------------------------------------

// Before a reset that changes the link speed: nextSpeedCode - 1 into the
// frequency field of every hub the module found.
static void
linkinit_set_hub_speed(LinkInitHostBlock *host)
{
    u8 code = host->nextSpeedCode;
    if (code < 1 || code > 3)
        return;
    int n;
    for (n = LINKINIT_HUB0; n <= LINKINIT_HUB1; n++) {
        LinkInitNodeRecord *hub = &host->linkContext.nodes[n];
        if (!hub->present)
            continue;
        u32 reg = host->mmcfgBase + ((u32)hub->bus << 20) + (LINKINIT_HUB_DEVICE << 15)
                  + (LINKINIT_HUB_SPEED_FUNCTION << 12) + LINKINIT_HUB_SPEED_REGISTER;
        LinkInitMmioWrite32(reg, (LinkInitMmioRead32(reg) & ~LINKINIT_HUB_SPEED_MASK) | (code - 1u));
    }
}

void
linkinit_setup(void)
{
    if (!CONFIG_QEMU)
        return;
    LinkInitTestPage *page = (void*)LINKINIT_TEST_PAGE;
    if (page->magic == LINKINIT_TEST_MAGIC) {
        linkinit_test_call(page);
        return;
    }
    // The configuration window is q35's, enabled by pci_setup(); the socket
    // uncores sit on the top buses, as on a server board.
    if (pci_config_readw(0, PCI_VENDOR_ID) != PCI_VENDOR_ID_INTEL
        || pci_config_readw(0, PCI_DEVICE_ID) != PCI_DEVICE_ID_INTEL_Q35_MCH) {
        dprintf(1, "linkinit: no q35 configuration window; not called\n");
        return;
    }
    LinkInitHostBlock *host = malloc_tmp(sizeof(*host));
    if (!host) {
        warn_noalloc();
        return;
    }
    memset(host, 0, sizeof(*host));
    host->mmcfgBase = Q35_HOST_BRIDGE_PCIEXBAR_ADDR;
    host->socketBusBase = 0xFF;
    if (!LinkInitPlatformCheck(host)) {
        dprintf(1, "linkinit: not a platform of the link module; not called\n");
        free(host);
        return;
    }
    dprintf(1, "linkinit: bringing up the links\n");
    LinkInitEntry(host);
    dprintf(1, "linkinit: result flags %08x, reset type %d\n", host->resultFlags, host->resetType);
    if (host->resetType == LINKINIT_RESET_SPEED_CHANGE)
        linkinit_set_hub_speed(host);
    if (host->resetType != LINKINIT_RESET_NONE)
        reset();
    free(host);
}
