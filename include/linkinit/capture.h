/* The capture a recording build of the bare-metal platform primitives leaves
 * in memory: every hardware access of one call of the entry, in program
 * order, with the parameter block before and after the call. The host tool
 * turns it into a register trace (linkinit-sim import-capture). The layout is
 * described in docs/capture-format.md; it is little-endian, the same on i386
 * and x86-64, and a reader checks the version and the sizes the header gives.
 *
 * C and C++ both include this header. */
#ifndef LINKINIT_CAPTURE_H
#define LINKINIT_CAPTURE_H

#include <stdint.h>

#include <linkinit/linkinit.h>

#define LINKINIT_CAPTURE_MAGIC 0x5043494Cu /* "LICP" as bytes in memory */
#define LINKINIT_CAPTURE_VERSION 1u
#define LINKINIT_CAPTURE_HOST_BYTES 0x58Du /* sizeof(HostBlock) */

/* LinkInitCaptureHeader.state */
#define LINKINIT_CAPTURE_RECORDING 1u /* the call has not ended (yet) */
#define LINKINIT_CAPTURE_RETURNED 2u  /* the entry returned; hostAfter holds the block it left */
#define LINKINIT_CAPTURE_HALTED 3u    /* the module stopped the processor; hostAfter is the block at the halt */

/* LinkInitCaptureHeader.flags and the flags of LinkInitCaptureStart */
#define LINKINIT_CAPTURE_TIME_STAMPS 1u /* each record carries the time-stamp counter read before the access */

/* LinkInitCaptureRecord.kind */
#define LINKINIT_CAPTURE_LOAD 1u      /* memory-mapped read of width 1, 2 or 4 bytes; value read */
#define LINKINIT_CAPTURE_STORE 2u     /* memory-mapped write of width 1, 2 or 4; value written */
#define LINKINIT_CAPTURE_RDMSR 3u     /* model-specific register read, width 8; value read */
#define LINKINIT_CAPTURE_WRMSR 4u     /* model-specific register write, width 8; value written */
#define LINKINIT_CAPTURE_PORT_OUT 5u  /* one byte written to an I/O port, width 1 */

/* One access, 16 bytes. */
struct LinkInitCaptureRecord {
    uint8_t kind;
    uint8_t width;      /* bytes */
    uint16_t reserved;  /* 0 */
    uint32_t address;   /* physical address, MSR number or I/O port */
    uint64_t value;     /* zero-extended from the width */
};

/* One access with its time stamp, 24 bytes (captures with LINKINIT_CAPTURE_TIME_STAMPS). */
struct LinkInitCaptureStampedRecord {
    struct LinkInitCaptureRecord access;
    uint64_t tsc; /* rdtsc just before the access instruction */
};

/* The start of the buffer, 2880 bytes; the records follow at headerBytes. */
struct LinkInitCaptureHeader {
    uint32_t magic;       /* LINKINIT_CAPTURE_MAGIC */
    uint16_t version;     /* LINKINIT_CAPTURE_VERSION */
    uint16_t headerBytes; /* offset of the first record: sizeof(struct LinkInitCaptureHeader) */
    uint16_t recordBytes; /* 16, or 24 with time stamps */
    uint8_t state;        /* LINKINIT_CAPTURE_RECORDING, _RETURNED or _HALTED */
    uint8_t flags;        /* LINKINIT_CAPTURE_TIME_STAMPS */
    uint32_t hostAddress; /* where the parameter block was during the call */
    uint32_t capacity;    /* records the buffer has room for */
    uint32_t count;       /* records written, at most capacity */
    uint32_t dropped;     /* accesses made after the buffer was full, not recorded */
    uint32_t reserved;    /* 0 */
    uint8_t hostBefore[LINKINIT_CAPTURE_HOST_BYTES]; /* the block when recording started */
    uint8_t hostAfter[LINKINIT_CAPTURE_HOST_BYTES];  /* the block when the call ended; 0 while recording */
    uint8_t padding[6];                              /* 0; keeps the records 8-byte aligned */
};

#define LINKINIT_CAPTURE_HEADER_BYTES 2880u

LINKINIT_STATIC_ASSERT(sizeof(struct LinkInitCaptureRecord) == 16, "capture record layout");
LINKINIT_STATIC_ASSERT(offsetof(struct LinkInitCaptureRecord, value) == 8, "capture record layout");
LINKINIT_STATIC_ASSERT(sizeof(struct LinkInitCaptureStampedRecord) == 24, "stamped capture record layout");
LINKINIT_STATIC_ASSERT(offsetof(struct LinkInitCaptureHeader, hostAddress) == 12, "capture header layout");
LINKINIT_STATIC_ASSERT(offsetof(struct LinkInitCaptureHeader, dropped) == 24, "capture header layout");
LINKINIT_STATIC_ASSERT(offsetof(struct LinkInitCaptureHeader, hostBefore) == 32, "capture header layout");
LINKINIT_STATIC_ASSERT(offsetof(struct LinkInitCaptureHeader, hostAfter) == 32 + LINKINIT_CAPTURE_HOST_BYTES,
                       "capture header layout");
LINKINIT_STATIC_ASSERT(sizeof(struct LinkInitCaptureHeader) == LINKINIT_CAPTURE_HEADER_BYTES, "capture header layout");
LINKINIT_STATIC_ASSERT(sizeof(LinkInitHostBlock) == LINKINIT_CAPTURE_HOST_BYTES, "a capture holds whole blocks");

#if defined(__cplusplus)
extern "C" {
#endif

/* The recorder (firmware/recorder.c). The recording build of the bare-metal
 * primitives (LINKINIT_FIRMWARE_CAPTURE) calls it; so can your own primitives
 * (see docs/integrating.md). Call LinkInitCaptureStart just before the
 * entry, with `host` the block about to be passed to it; the block is copied
 * into hostBefore and every access from then on is recorded into `buffer`
 * (`bytes` long, 8-byte aligned, in writable memory that no access of the
 * module touches). Returns the number of records the buffer has room for; 0
 * when it cannot hold the header and one record, or `buffer` or `host` is
 * null, and then nothing is written or recorded.
 * Once the buffer is full, further accesses are still performed, only
 * counted in `dropped`. */
uint32_t LINKINIT_CALL LinkInitCaptureStart(void* buffer, uint32_t bytes, const void* host, uint32_t flags);

/* Call when the entry has returned: copies the block into hostAfter, marks
 * the capture returned and stops recording. (A fatal stop ends the capture by
 * itself, in the Halt primitive.) */
void LINKINIT_CALL LinkInitCaptureFinish(void);

/* For the primitives. LinkInitCaptureStamp: the time-stamp counter, when the
 * capture being recorded has time stamps (0 otherwise); read it just before
 * the access instruction. LinkInitCaptureAccess: appends one access (kind and
 * width as in LinkInitCaptureRecord; `tsc` the stamp taken for it) while a
 * capture is being recorded, and does nothing otherwise; call it right after
 * a read and just before a write. LinkInitCaptureHalt: from the Halt
 * primitive, before stopping: ends the capture with the block as it is. */
uint64_t LINKINIT_CALL LinkInitCaptureStamp(void);
void LINKINIT_CALL LinkInitCaptureAccess(uint32_t kind, uint32_t width, uint32_t address, uint64_t value,
                                         uint64_t tsc);
void LINKINIT_CALL LinkInitCaptureHalt(void);

#if defined(__cplusplus)
}
#endif

#endif /* LINKINIT_CAPTURE_H */
