/* The records as a C compiler lays out linkinit.h. */
#include <linkinit/linkinit.h>

#include "layout.h"

/* Token pasting yields the prefixed C type, while #record keeps the bare name so that both
   languages' entries compare equal. The null pointer is never dereferenced: sizeof leaves its
   operand unevaluated. */
#define FIELD(record, field) \
    {#record, #field, offsetof(LinkInit##record, field), sizeof(((const LinkInit##record *)0)->field)},
const struct FieldLayout kCFields[] = {
#include "fields.inc"
};
#undef FIELD
const size_t kCFieldCount = sizeof kCFields / sizeof kCFields[0];

#define RECORD(record) {#record, "", 0, sizeof(LinkInit##record)},
const struct FieldLayout kCRecords[] = {
#include "records.inc"
};
#undef RECORD
const size_t kCRecordCount = sizeof kCRecords / sizeof kCRecords[0];
