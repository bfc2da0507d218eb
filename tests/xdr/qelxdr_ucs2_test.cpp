/* Strings and characters on a stream whose peer page is UCS-2 (13488): the
 * wire carries every unit high byte first, the terminator counts two bytes,
 * and the ones-complement scheme complements and swaps each unit. */
#include "xdr/qelxdr.h"
#include "xdr/xdr_mem.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <vector>

namespace
{

using Bytes = std::vector<unsigned char>;

// Checks the exact wire bytes for a local page of 819 and a peer page of 13488, then decodes them
// back to the same text. SetUp opens the converters and binds them to the stream inside XdrMem.
// Each test then switches that stream with encode(), which empties the output, or decode(), which
// rewinds the input. One stream therefore serves many calls.
class XdrUcs2 : public ::testing::Test
{
  protected:
    ArcIconvStartupHandle h = nullptr;
    XdrMem                m;

    void SetUp() override
    {
        if (ArcICONV_Startup(&h, nullptr) != ARCICONV_OKAY)
            GTEST_SKIP() << "code-page conversion tables are not available";
        ASSERT_EQ(1, ArcXDR_Create(&m.x, h, 819, 13488)) << m.x.pri.hndl_rc;
        ASSERT_EQ(1, m.x.pri.norm_is_unicode);
    }
    void TearDown() override
    {
        // TearDown runs even when SetUp skips, so the handle decides whether there is anything to
        // release. The stream goes before the handle it was created with.
        if (h != nullptr) {
            EXPECT_EQ(1, ArcXDR_Destroy(&m.x, 819));
            ArcICONV_Shutdown(h);
        }
    }
};

TEST_F(XdrUcs2, StringsTravelHighByteFirstWithTwoByteTerminator)
{
    struct Case {
        const char       *text;
        _ArcXDRCodeScheme scheme;
        Bytes             wire;
    };
    // The length counts bytes with the terminator: "abc" is (3 + 1) * 2 = 8, while "" is 2 plus
    // two pad bytes. Complemented, 0x0041 becomes 0xFFBE; the terminator stays zero.
    const Case cases[] = {
        {"", ARCXDR_CS_NONE, {0, 0, 0, 2, 0, 0, 0, 0}},
        {"abc", ARCXDR_CS_NONE, {0, 0, 0, 8, 0, 'a', 0, 'b', 0, 'c', 0, 0}},
        {"\xE9", ARCXDR_CS_NONE, {0, 0, 0, 4, 0x00, 0xE9, 0, 0}},
        {"A", ARCXDR_CS_ONES_COMPLEMENT, {0, 0, 0, 4, 0xFF, 0xBE, 0, 0}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        m.x.x_cs = c.scheme;
        char *s = strdup(c.text);
        ASSERT_EQ(1, ArcXDR_string(m.encode(), &s, -1));
        EXPECT_EQ(c.wire, m.out);
        free(s);
        char *back = nullptr;
        ASSERT_EQ(1, ArcXDR_string(m.decode(c.wire), &back, -1));
        EXPECT_STREQ(c.text, back);
        free(back);
        // Exactly fits the longest case, "abc" and its terminator.
        char fixed[4];
        ASSERT_EQ(1, ArcXDR_opaque_string(m.decode(c.wire), fixed, sizeof fixed));
        EXPECT_STREQ(c.text, fixed);
    }
}

TEST_F(XdrUcs2, TextThatDoesNotFitTheBufferIsAConverterOverflow)
{
    // Five units make 10 bytes, padded to 12; decoded, "abcd" needs five bytes, one more than buf
    // has.
    const Bytes four = {0, 0, 0, 10, 0, 'a', 0, 'b', 0, 'c', 0, 'd', 0, 0, 0, 0};
    char        buf[4];
    EXPECT_EQ(0, ArcXDR_opaque_string(m.decode(four), buf, sizeof buf));
    EXPECT_EQ(ARCICONV_OUTPUT_OVERFLOW, m.x.pri.hndl_rc);
    char five[5];
    ASSERT_EQ(1, ArcXDR_opaque_string(m.decode(four), five, sizeof five));
    EXPECT_STREQ("abcd", five);
}

TEST_F(XdrUcs2, CharactersAreOnePeerUnit)
{
    for (unsigned char c : {static_cast<unsigned char>('A'), static_cast<unsigned char>(0xE9)}) {
        char ch = static_cast<char>(c);
        ASSERT_EQ(1, ArcXDR_char(m.encode(), &ch));
        EXPECT_EQ((Bytes{0, 0, 0, c}), m.out);
        char back = 0;
        ASSERT_EQ(1, ArcXDR_char(m.decode_own(), &back));
        EXPECT_EQ(static_cast<char>(c), back);
    }
}

} // namespace
