/* The layout of one field (or, with an empty field name, one whole record)
   as one language sees it. */
#ifndef LINKINIT_TESTS_LAYOUT_H
#define LINKINIT_TESTS_LAYOUT_H

#include <stddef.h>

#if defined(__cplusplus)
extern "C" {
#endif

struct FieldLayout {
    const char *record;
    const char *field;
    size_t offset;
    size_t size;
};

/* From layout_c.c, compiled as C: every field of fields.inc, then every record. */
extern const struct FieldLayout kCFields[];
extern const size_t kCFieldCount;
extern const struct FieldLayout kCRecords[];
extern const size_t kCRecordCount;

#if defined(__cplusplus)
}
#endif

#endif
