/*
 * What client services rely on of the layers below, call by call: each test
 * pins one behaviour that the logon, message and saved-state code is built
 * on, so a change below breaks here first.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>

#include "config/qelcfg.h"
#include "cs/base/qelparms.h"
#include "inc/qelcs.h"
#include "msgs/qelmsgs.h"
#include "os/qelos.h"
#include "profile/qelprof.h"
#include "xdr/qelxdr.h"

namespace
{

/* The logon's local configuration text: one DIRECTORY key in the section of
 * the instance; the write answers 0 on success. */
TEST(CsvSeams, BufferProfileWriteAnswersZeroOnSuccess)
{
    char section[64];
    ASSERT_GT(ArcCFG_GetSectionName("inst1", section), 0);
    char *text = nullptr;
    EXPECT_EQ(ArcPROF_BufferWritePrivateProfileString(section, "DIRECTORY", "/arc/local", &text),
              0);
    ASSERT_NE(text, nullptr);
    char value[64];
    ArcPROF_BufferGetPrivateProfileString(section, "DIRECTORY", "", value, sizeof value, text);
    EXPECT_STREQ(value, "/arc/local");
    free(text);
}

TEST(CsvSeams, SectionNameOfTheEmptyInstance)
{
    char section[32];
    EXPECT_EQ(ArcCFG_GetSectionName("", section), 13);
    EXPECT_STREQ(section, "@SRV@_ARCHIVE");
    EXPECT_EQ(ArcCFG_GetSectionName(nullptr, section), 13);
}

/* The password hash fills 16 bytes (13 characters, terminator, two more)
 * and nothing beyond. */
TEST(CsvSeams, CryptWritesSixteenBytes)
{
    char out[24];
    memset(out, 0x55, sizeof out);
    ASSERT_EQ(ArcOS_crypt("secret", "ab", out), out);
    EXPECT_EQ(strlen(out), 13u);
    EXPECT_EQ(strncmp(out, "ab", 2), 0);
    for (size_t i = 16; i < sizeof out; i++)
        EXPECT_EQ(out[i], 0x55) << "byte " << i;
}

int Fallback()
{
    return 7;
}

/* An empty library name gives a handle with no library, whose entries are
 * the fallbacks. */
TEST(CsvSeams, EmptyLibraryNameGivesAHandleWithoutLibrary)
{
    ArcLLibHandle *h = ArcOS_LoadLibrary("");
    ASSERT_NE(h, nullptr);
    ArcLLIBFunc f = ArcOS_GetProcAddress(h, "anything", Fallback);
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(f(), 7);
    EXPECT_EQ(ArcOS_FreeLibrary(h), 0);
}

/* The 64-bit writer takes the value, then the place; high word first. */
TEST(CsvSeams, BigIntWriterTakesValueThenPlace)
{
    unsigned char b[8];
    ArcXDR_PutBigInt(INT64_C(0x0102030405060708), b);
    const unsigned char want[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(memcmp(b, want, 8), 0);
    EXPECT_EQ(ArcXDR_GetBigInt(b), INT64_C(0x0102030405060708));
}

/* Callers hand nine valid inserts; the ninth is placed like the first. */
TEST(CsvSeams, MessageFormatWithNineInserts)
{
    const char *ins[9] = {"a", "b", "c", "d", "e", "f", "g", "h", "i"};
    char        out[64];
    int         n = ArcMSGS_FormatString(out, sizeof out, "%9$s-%1$s", ins, 9);
    EXPECT_STREQ(out, "i-a");
    EXPECT_EQ(n, 3);
}

TEST(CsvSeams, PathNameIsEmpty)
{
    char buf[8] = "xxxxxxx";
    EXPECT_EQ(ArcOS_GetPathName(sizeof buf, buf), 0);
    EXPECT_STREQ(buf, "");
}

/* The names the upper half uses for the records below. */
TEST(CsvSeams, NamesOfTheRecordsBelow)
{
    ArcMigrServer m;
    memset(&m, 0, sizeof m);
    m.ybTarvosv2 = 1;
    EXPECT_EQ(m.ybTarvosv2, 1);
    static_assert(std::is_enum<ParmsPages>::value && std::is_enum<ParmsGrayscale>::value,
                  "the parameter enumerations");
    ParmsField f;
    memset(&f, 0, sizeof f);
    EXPECT_EQ(f.start_col, 0);
    qelos_getopt opts;
    memset(&opts, 0, sizeof opts);
    char  a0[] = "prog", a1[] = "-v", a2[] = "x";
    char *argv[] = {a0, a1, a2, nullptr};
    EXPECT_EQ(ArcOS_getopt(3, argv, "v:", &opts), 'v');
}

} // namespace
