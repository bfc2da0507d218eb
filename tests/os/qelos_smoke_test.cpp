/*
 * Checks that a few code set names convert to fixed code page numbers, unknown ones to 0.
 */
#include "os/qelos.h"

#include <gtest/gtest.h>

TEST(OsSmoke, CodeSetNames)
{
    EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage("646"), 923u);
    EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage("850"), 850u);
    EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage("UTF-8"), 1208u);
    EXPECT_EQ(ArcOS_ConvertCodeSetToCodePage("ANSI_X3.4-1968"), 0u);
    EXPECT_NE(ArcOS_GetCodePage(), 0u);
}
