/*
 * The public header stands alone: a front end includes it and nothing else,
 * and the numbers that front ends and saved results rely on are pinned.
 */
#include "com/lg/qelcsv.h"

#include <gtest/gtest.h>

namespace
{

static_assert(sizeof(CsvBool) == 1 && sizeof(CsvNum) == 4 && sizeof(CsvDateType) == 8,
              "widths of the shared types");
static_assert(CSV_MSG_APPLGRPS_EXISTS_IN_SET == CSV_MSG_COUNT - 1, "93 message ids");
static_assert(CSV_MSG_INVALID_FOLDER_NAME == 77 && CSV_MSG_INVALID_SEGMENT_NUM == 80,
              "message ids the other modules name by number");
static_assert(CSV_BIGINT == 11 && CSV_RC_MISC_ERROR == 9, "insert types and result classes");

TEST(CsvHeader, DocumentRecordsHoldTheirTexts)
{
    CsvDoc d{};
    EXPECT_EQ(sizeof d.RecordDelimiter, 17u);
    EXPECT_EQ(sizeof d.HeaderValidationValue, 9u);
    EXPECT_EQ(sizeof d.PrintOptions, 101u);
    EXPECT_EQ(sizeof d.LogView.Name, 31u);
    EXPECT_EQ(sizeof d.LogView.LDFieldDisplayOrders / sizeof(int32_t), 30u);
    CsvLDField f{};
    EXPECT_EQ(sizeof f.Desc, 21u);
    CsvInitInfo i{};
    EXPECT_EQ(sizeof i.TimezoneInfo, 31u);
    EXPECT_EQ(sizeof i.FullMonthName[0], 21u);
}

} // namespace
