/** @file
  Coherent link bring-up through the linkinit module, from OVMF's IA32 PEI
  phase once permanent memory is installed: q35's PCI Express window is
  enabled by then (PlatformPei, at PcdPciExpressBaseAddress) and the module's
  parameter block can live in memory.

  The module's platform primitives are EDK II's own library functions, one
  each: MmioRead8..MmioWrite32, AsmReadMsr64/AsmWriteMsr64, IoWrite8, and a
  CpuSleep loop for the halt. Each definition repeats LINKINIT_CALL (the
  module calls them with arguments on the stack, whatever the build's
  convention) and is kept by LINKINIT_PEI_PRIMITIVE: only the prebuilt
  object calls them, and the link-time optimisation of EDK II's GCC builds
  must not drop them.

  Before calling, LinkInitPlatformCheck() asks the hardware whether this is
  a platform the module is for; on any other the module would stop for good
  in node discovery, so the boot goes on without it.

  The tests (firmware/edk2/) load a parameter page into RAM at 0x300000: then
  the block the page names (and, for a board in memory, the board's
  configuration window) is used instead, the call is made even where the
  check says no, and the results are left in RAM for the test to read. A
  production tree leaves the page out (TestCall and the entry's test of the
  magic).
**/

#include <PiPei.h>
#include <Library/BaseLib.h>
#include <Library/BaseMemoryLib.h>
#include <Library/CpuLib.h>
#include <Library/DebugLib.h>
#include <Library/IoLib.h>
#include <Library/PcdLib.h>

#include "linkinit/linkinit.h"
#include "linkinit-test-page.h"

#define LINKINIT_PEI_PRIMITIVE  __attribute__ ((used, externally_visible))

//
// The platform primitives.
//

LINKINIT_PEI_PRIMITIVE uint8_t LINKINIT_CALL
LinkInitMmioRead8 (
  uint32_t  Address
  )
{
  return MmioRead8 (Address);
}

LINKINIT_PEI_PRIMITIVE uint16_t LINKINIT_CALL
LinkInitMmioRead16 (
  uint32_t  Address
  )
{
  return MmioRead16 (Address);
}

LINKINIT_PEI_PRIMITIVE uint32_t LINKINIT_CALL
LinkInitMmioRead32 (
  uint32_t  Address
  )
{
  return MmioRead32 (Address);
}

LINKINIT_PEI_PRIMITIVE void LINKINIT_CALL
LinkInitMmioWrite8 (
  uint32_t  Address,
  uint8_t   Value
  )
{
  MmioWrite8 (Address, Value);
}

LINKINIT_PEI_PRIMITIVE void LINKINIT_CALL
LinkInitMmioWrite16 (
  uint32_t  Address,
  uint16_t  Value
  )
{
  MmioWrite16 (Address, Value);
}

LINKINIT_PEI_PRIMITIVE void LINKINIT_CALL
LinkInitMmioWrite32 (
  uint32_t  Address,
  uint32_t  Value
  )
{
  MmioWrite32 (Address, Value);
}

LINKINIT_PEI_PRIMITIVE uint64_t LINKINIT_CALL
LinkInitReadMsr (
  uint32_t  Msr
  )
{
  return AsmReadMsr64 (Msr);
}

LINKINIT_PEI_PRIMITIVE void LINKINIT_CALL
LinkInitWriteMsr (
  uint32_t  Msr,
  uint64_t  Value
  )
{
  AsmWriteMsr64 (Msr, Value);
}

LINKINIT_PEI_PRIMITIVE void LINKINIT_CALL
LinkInitPortWrite8 (
  uint16_t  Port,
  uint8_t   Value
  )
{
  IoWrite8 (Port, Value);
}

STATIC VOID
RecordEnd (
  UINT32  End
  );

LINKINIT_PEI_PRIMITIVE __attribute__ ((noreturn)) void LINKINIT_CALL
LinkInitHalt (
  void
  )
{
  RecordEnd (LINKINIT_TEST_END_HALTED);
  for ( ; ;) {
    DisableInterrupts ();
    CpuSleep ();
  }
}

//
// The test's parameter page (linkinit-test-page.h).
//

STATIC VOID
RecordEnd (
  UINT32  End
  )
{
  if (((volatile LinkInitTestPage *)LINKINIT_TEST_PAGE)->magic == LINKINIT_TEST_MAGIC) {
    ((volatile LinkInitTestResult *)LINKINIT_TEST_RESULT)->end = End;
  }
}

//
// A test run: the block from the page; the board's window in RAM, with the
// buses above it reading all ones. Stops when the call returns, so that the
// test reads what the call left.
//
STATIC VOID
TestCall (
  volatile LinkInitTestPage  *Page
  )
{
  LinkInitHostBlock            *Host   = (LinkInitHostBlock *)(UINTN)LINKINIT_TEST_BLOCK_AT;
  volatile LinkInitTestResult  *Result = (volatile LinkInitTestResult *)LINKINIT_TEST_RESULT;

  CopyMem (Host, (VOID *)(UINTN)LINKINIT_TEST_BLOCK, sizeof (*Host));
  Result->check       = 0;
  Result->callerStack = 0;
  if ((Page->windowSize % 4 != 0) || (Page->padSize % 4 != 0) ||
      ((Page->windowSize == 0) && (Host->mmcfgBase != PcdGet64 (PcdPciExpressBaseAddress))))
  {
    Result->end   = LINKINIT_TEST_END_REFUSED;
    Result->magic = LINKINIT_RESULT_MAGIC;
    return;
  }

  if (Page->windowSize != 0) {
    SetMem32 ((VOID *)(UINTN)(Host->mmcfgBase + Page->windowSize), Page->padSize, 0xFFFFFFFF);
  }

  Result->check = LinkInitPlatformCheck (Host);
  Result->end   = 0;
  Result->magic = LINKINIT_RESULT_MAGIC;
  DEBUG ((DEBUG_INFO, "LinkInitPei: test block, platform check %u\n", Result->check));

  Result->callerStack = LinkInitTestPaintStack ();
  LinkInitEntry (Host);
  RecordEnd (LINKINIT_TEST_END_RETURNED);
  for ( ; ;) {
    DisableInterrupts ();
    CpuSleep ();
  }
}

//
// Before a reset that changes the link speed: nextSpeedCode - 1 into the
// frequency field of every hub the module found.
//
STATIC VOID
SetHubSpeed (
  LinkInitHostBlock  *Host
  )
{
  UINT8   Code = Host->nextSpeedCode;
  UINTN   Node;
  UINT32  Reg;

  if ((Code < 1) || (Code > 3)) {
    return;
  }

  for (Node = LINKINIT_HUB0; Node <= LINKINIT_HUB1; Node++) {
    if (!Host->linkContext.nodes[Node].present) {
      continue;
    }

    Reg = Host->mmcfgBase + ((UINT32)Host->linkContext.nodes[Node].bus << 20) +
          (LINKINIT_HUB_DEVICE << 15) + (LINKINIT_HUB_SPEED_FUNCTION << 12) + LINKINIT_HUB_SPEED_REGISTER;
    LinkInitMmioWrite32 (Reg, (LinkInitMmioRead32 (Reg) & ~LINKINIT_HUB_SPEED_MASK) | (Code - 1u));
  }
}

EFI_STATUS
EFIAPI
LinkInitPeiEntry (
  IN       EFI_PEI_FILE_HANDLE  FileHandle,
  IN CONST EFI_PEI_SERVICES     **PeiServices
  )
{
  volatile LinkInitTestPage  *Page = (volatile LinkInitTestPage *)LINKINIT_TEST_PAGE;
  LinkInitHostBlock          *Host;
  EFI_STATUS                 Status;

  if (Page->magic == LINKINIT_TEST_MAGIC) {
    TestCall (Page);
    return EFI_SUCCESS;
  }

  //
  // The block in PEI memory; the window is the chipset's, the socket uncores
  // sit on the top buses, as on a server board.
  //
  Status = (*PeiServices)->AllocatePool (PeiServices, sizeof (*Host), (VOID **)&Host);
  if (EFI_ERROR (Status)) {
    return Status;
  }

  ZeroMem (Host, sizeof (*Host));
  Host->mmcfgBase     = (UINT32)PcdGet64 (PcdPciExpressBaseAddress);
  Host->socketBusBase = 0xFF;
  if (!LinkInitPlatformCheck (Host)) {
    DEBUG ((DEBUG_INFO, "LinkInitPei: not a platform of the link module; not called\n"));
    return EFI_SUCCESS;
  }

  DEBUG ((DEBUG_INFO, "LinkInitPei: bringing up the links\n"));
  LinkInitEntry (Host);
  DEBUG ((DEBUG_INFO, "LinkInitPei: result flags %08x, reset type %u\n", Host->resultFlags, Host->resetType));
  if (Host->resetType == LINKINIT_RESET_SPEED_CHANGE) {
    SetHubSpeed (Host);
  }

  if (Host->resetType != LINKINIT_RESET_NONE) {
    (*PeiServices)->ResetSystem (PeiServices);
  }

  return EFI_SUCCESS;
}
