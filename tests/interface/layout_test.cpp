// The C interface's records against the module's own: the same fields at the
// same offsets with the same sizes, every byte of each record covered, and
// the constants of linkinit.h equal to the module's.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <linkinit/linkinit.h>
#include <linkinit/records.hpp>

#include "layout.h"
#include "model.hpp"

namespace {

using namespace linkinit;

// The same fields.inc is expanded here against the module's unprefixed records, so entry i of this
// table and entry i of kCFields come from the same line of the list. The tests rely on that and
// compare by index.
#define FIELD(record, field) \
    FieldLayout{#record, #field, offsetof(record, field), sizeof(static_cast<const record*>(nullptr)->field)},
const std::vector<FieldLayout> kCxxFields = {
#include "fields.inc"
};
#undef FIELD

// An entry stands for the whole record: no field name, offset 0, and the full sizeof, which
// includes any tail padding.
#define RECORD(record) FieldLayout{#record, "", 0, sizeof(record)},
const std::vector<FieldLayout> kCxxRecords = {
#include "records.inc"
};
#undef RECORD

// Joins the two parts as in "HostBlock.mmcfgBase", used both to check that two entries describe
// the same field and to label failures.
std::string Name(const FieldLayout& f) { return std::string(f.record) + "." + f.field; }

TEST(CInterface, FieldsMatchTheModuleRecords) {
    // The count has to be asserted before the loop, which indexes both tables up to the C count.
    ASSERT_EQ(kCFieldCount, kCxxFields.size());
    for (size_t i = 0; i < kCFieldCount; ++i) {
        const FieldLayout& c = kCFields[i];
        const FieldLayout& cxx = kCxxFields[i];
        // A name mismatch ends the test, because the offsets and sizes compared after it would
        // belong to different fields.
        ASSERT_EQ(Name(c), Name(cxx));
        EXPECT_EQ(c.offset, cxx.offset) << Name(c);
        EXPECT_EQ(c.size, cxx.size) << Name(c);
    }
}

// The field list leaves no byte out: a field added to a record but not to the
// list (or to one language only) shows as a gap or as a record size mismatch.
TEST(CInterface, FieldsCoverEveryRecordWithoutGaps) {
    ASSERT_EQ(kCRecordCount, kCxxRecords.size());
    for (size_t r = 0; r < kCRecordCount; ++r) {
        const std::string record = kCRecords[r].record;
        ASSERT_EQ(record, kCxxRecords[r].record);
        EXPECT_EQ(kCRecords[r].size, kCxxRecords[r].size) << record;
        // The first byte not covered yet. A 4-byte field at 0 moves it to 4, where the next field
        // must start; a 1-byte field at 4 followed by one at 8 fails with 8 against 5. Padding
        // between fields therefore needs a listed field of its own, and the fields of a record
        // must be listed in offset order.
        size_t end = 0;
        // Only the C++ offsets are walked here; FieldsMatchTheModuleRecords ties the C offsets to
        // them.
        for (const FieldLayout& f : kCxxFields) {
            if (record != f.record) continue;
            EXPECT_EQ(f.offset, end) << Name(f) << " does not follow the previous field";
            end = f.offset + f.size;
        }
        // This also catches a record with no listed field: end is still 0, while sizeof is at
        // least 1.
        EXPECT_EQ(end, kCxxRecords[r].size) << record << " has bytes after its last listed field";
    }
}

TEST(CInterface, ConstantsMatchTheModule) {
    struct Case {
        const char* name;
        long c;
        long cxx;
    };
    const Case cases[] = {
        {"LINKINIT_HOST_BLOCK_SIZE", LINKINIT_HOST_BLOCK_SIZE, sizeof(HostBlock)},
        {"LINKINIT_SPEED_NONE", LINKINIT_SPEED_NONE, kSpeedNone},
        {"LINKINIT_SPEED_UNKNOWN", LINKINIT_SPEED_UNKNOWN, kSpeedUnknown},
        {"LINKINIT_STOP_BEFORE_ROUTING", LINKINIT_STOP_BEFORE_ROUTING, kStopBeforeRouting},
        {"LINKINIT_STOP_BEFORE_SPEED", LINKINIT_STOP_BEFORE_SPEED, kStopBeforeSpeed},
        {"LINKINIT_RESET_NONE", LINKINIT_RESET_NONE, kResetNone},
        {"LINKINIT_RESET_LINK_PARAMETERS", LINKINIT_RESET_LINK_PARAMETERS, kResetLinkParameters},
        {"LINKINIT_RESET_SPEED_CHANGE", LINKINIT_RESET_SPEED_CHANGE, kResetSpeedChange},
        {"LINKINIT_SOCKET0", LINKINIT_SOCKET0, kSocket0},
        {"LINKINIT_SOCKET1", LINKINIT_SOCKET1, kSocket1},
        {"LINKINIT_HUB0", LINKINIT_HUB0, kHub0},
        {"LINKINIT_HUB1", LINKINIT_HUB1, kHub1},
        {"LINKINIT_NODE_COUNT", LINKINIT_NODE_COUNT, kNodeCount},
        {"LINKINIT_PORTS_PER_NODE", LINKINIT_PORTS_PER_NODE, kPortsPerNode},
    };
    for (const Case& c : cases) EXPECT_EQ(c.c, c.cxx) << c.name;
}

}  // namespace
