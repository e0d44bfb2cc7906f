// How the bare-metal primitives record their accesses into a capture
// (include/linkinit/capture.h). Built with LINKINIT_FIRMWARE_CAPTURE, these
// call the recorder (firmware/recorder.c); without it they are empty, so the
// primitives compile to exactly their one instruction and nothing else.
//
// A primitive takes its stamp before the access instruction; a write is
// recorded before it is performed (so a write that hangs the board is still
// in the capture), a read right after, with the value it returned.
#pragma once

#include <stdint.h>

#include <linkinit/capture.h>

namespace firmware::recorder {

#if defined(LINKINIT_FIRMWARE_CAPTURE)
inline uint64_t Stamp() { return LinkInitCaptureStamp(); }
inline void Append(uint8_t kind, uint8_t width, uint32_t address, uint64_t value, uint64_t stamp) {
    LinkInitCaptureAccess(kind, width, address, value, stamp);
}
inline void AtHalt() { LinkInitCaptureHalt(); }
#else
inline uint64_t Stamp() { return 0; }
inline void Append(uint8_t, uint8_t, uint32_t, uint64_t, uint64_t) {}
inline void AtHalt() {}
#endif

}  // namespace firmware::recorder
