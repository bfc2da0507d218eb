/*
 * The conversion interface's layout road: handles between bidirectional
 * pages, the values each side gets by orientation (normal, search string,
 * copy handle), retries after an overflow, and the refusal line.
 */
#include "iconvtest.h"

#include "iconv/qeliconvp.h"
#include "iconv/qellayout.h"

using namespace iconvtest;

namespace
{

class LayoutRoadTest : public ::testing::Test
{
  protected:
    ArcIconvStartupHandle h = nullptr;

    void SetUp() override
    {
        ASSERT_EQ(ArcICONV_Startup(&h, InstalledLocaleDir().c_str()), ARCICONV_OKAY);
    }
    void TearDown() override { ArcICONV_Shutdown(h); }

    std::string Convert(ArcIconvHandle *hd, const std::string &in, ArcIconvRC want = ARCICONV_OKAY,
                        size_t room = 256)
    {
        std::string out(room, '\0');
        size_t      n = room;
        EXPECT_EQ(ArcICONV_Convert(hd, in.data(), in.size(), &out[0], &n), want);
        out.resize(want == ARCICONV_OKAY ? n : 0);
        return out;
    }
};

std::string Ucs2(const Units &u)
{
    return std::string(reinterpret_cast<const char *>(u.data()), u.size() * 2);
}

TEST_F(LayoutRoadTest, ConversionsByOrientation)
{
    struct Case {
        const char *what;
        int         kind; /* 0 ArcICONV_Init, 1 BIDIFindString, 2 BIDICopyInit */
        ArcIconvCP  in, out;
        std::string text, want;
    } cases[] = {
        /* visual left-to-right Hebrew EBCDIC to logical UCS-2 */
        {"424 visual to UCS-2", 0, 424, 13488, "\x43\x42\x41", Ucs2({0x05D0, 0x05D1, 0x05D2})},
        {"UCS-2 to visual 424", 0, 13488, 424, Ucs2({0x05D0, 0x05D1, 0x05D2}), "\x43\x42\x41"},
        {"UCS-2 both sides", 0, 1200, 13488, Ucs2({'a', ' ', 0x05D0, '(', 0x05D1}),
         Ucs2({'a', ' ', 0x05D0, '(', 0x05D1})},
        /* 1255 stays logical right-to-left */
        {"1255 normal", 0, 1255, 1255, "ab \xE0\xE1", "ab \xE0\xE1"},
        /* a search string typed in logical order becomes display order */
        {"1255 search string", 1, 1255, 1255, "ab \xE0\xE1", "ab \xE1\xE0"},
        /* a copy handle reads display order and writes logical order */
        {"1255 copy handle", 2, 1255, 1255, "ab \xE1\xE0", "ab \xE0\xE1"},
        /* logical 864 holds isolated forms: base letters go there and back */
        {"UCS-2 to 864", 0, 1200, 864, Ucs2({0x0628, 0x062A, ' ', 0x0627}), "\xA9\xAA \xC7"},
        {"864 to UCS-2", 0, 864, 1200, "\xA9\xAA \xC7\x9D",
         Ucs2({0x0628, 0x062A, ' ', 0x0627, 0xFEFB})},
        /* 5352 is the engine's 1256: Arabic letters come back as they were */
        {"5352 to UCS-2", 0, 5352, 13488, "\xC8\xC7", Ucs2({0x0628, 0x0627})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.kind == 1) {
            char   out[64];
            size_t n = sizeof out;
            ASSERT_EQ(ArcICONV_BIDIFindString(h, c.in, c.text.data(), c.text.size(), out, &n),
                      ARCICONV_OKAY);
            EXPECT_EQ(std::string(out, n), c.want);
            continue;
        }
        ArcIconvHandle *hd = nullptr;
        if (c.kind == 2)
            ASSERT_EQ(ArcICONV_BIDICopyInit(h, c.in, &hd), ARCICONV_OKAY);
        else
            ASSERT_EQ(ArcICONV_Init(h, c.in, c.out, &hd), ARCICONV_OKAY);
        EXPECT_EQ(Convert(hd, c.text), c.want);
        EXPECT_EQ(c.kind == 2 ? ArcICONV_BIDICopyTerm(h, hd) : ArcICONV_Term(hd), ARCICONV_OKAY);
    }
}

TEST_F(LayoutRoadTest, SearchStringFailsWhenItsConversionFails)
{
    char   out[2];
    size_t n = sizeof out;
    EXPECT_EQ(ArcICONV_BIDIFindString(h, 1255, "ab \xE0\xE1", 5, out, &n),
              ARCICONV_OUTPUT_OVERFLOW);
    n = sizeof out;
    EXPECT_EQ(ArcICONV_BIDIFindString(h, 720, "ab", 2, out, &n), ARCICONV_UNSUPPORTED_CP);
}

/* A conversion that overflowed leaves nothing behind: the next one on the
 * same handle resolves its own paragraph direction, and the growing
 * conversion into a new buffer gives what one conversion with room gives. */
TEST_F(LayoutRoadTest, RetryStartsFromTheBeginningState)
{
    ArcIconvHandle *hd = nullptr, *fresh = nullptr;
    ASSERT_EQ(ArcICONV_Init(h, 13488, 424, &hd), ARCICONV_OKAY);
    ASSERT_EQ(ArcICONV_Init(h, 13488, 424, &fresh), ARCICONV_OKAY);
    std::string rtl = Ucs2({0x05D0, 0x05D1, ' ', '1', '2'});
    std::string ltr = Ucs2({'a', 'b', ' ', 0x05D0, 0x05D1});
    Convert(hd, rtl, ARCICONV_OUTPUT_OVERFLOW, 2);
    std::string want = Convert(fresh, ltr);
    EXPECT_EQ(want, "\x81\x82\x40\x42\x41");
    EXPECT_EQ(Convert(hd, ltr), want);

    char  *out = nullptr;
    size_t size = 0;
    ASSERT_EQ(ArcICONV_ConvertAndAlloc(hd, ltr.data(), ltr.size(), &out, &size), ARCICONV_OKAY);
    EXPECT_EQ(std::string(out, size), want);
    free(out);

    /* UCS-2 that does not start on a 16-bit boundary converts the same. */
    std::string odd = " " + ltr;
    size_t      n = 16;
    char        buf[16];
    ASSERT_EQ(ArcICONV_Convert(hd, odd.data() + 1, ltr.size(), buf, &n), ARCICONV_OKAY);
    EXPECT_EQ(std::string(buf, n), want);
    ArcICONV_Term(hd);
    ArcICONV_Term(fresh);

    /* Into UCS-2 the growing buffer starts at eight bytes per byte. */
    ASSERT_EQ(ArcICONV_Init(h, 424, 13488, &hd), ARCICONV_OKAY);
    std::string visual = "\x43\x42\x41\x40\xF1";
    ASSERT_EQ(ArcICONV_ConvertAndAlloc(hd, visual.data(), visual.size(), &out, &size),
              ARCICONV_OKAY);
    EXPECT_EQ(std::string(out, size), Ucs2({'1', ' ', 0x05D0, 0x05D1, 0x05D2}));
    free(out);
    ArcICONV_Term(hd);
}

/* UCS-2 input that ends in half a character is truncated input, as on the
 * converter road; the whole characters before it are converted. */
TEST_F(LayoutRoadTest, OddUcs2InputIsTruncated)
{
    const struct Case {
        ArcIconvCP  out;
        std::string whole;
    } cases[] = {{424, "\x42\x41"}, {1255, "\xE0\xE1"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.out);
        ArcIconvHandle *hd = nullptr;
        ASSERT_EQ(ArcICONV_Init(h, 13488, c.out, &hd), ARCICONV_OKAY);
        std::string in = Ucs2({0x05D0, 0x05D1}) + std::string(1, '\0');
        char        buf[16];
        size_t      n = sizeof buf;
        EXPECT_EQ(ArcICONV_Convert(hd, in.data(), in.size(), buf, &n), ARCICONV_INPUT_TRUNCATED);
        EXPECT_EQ(std::string(buf, n), c.whole);
        char  *out = nullptr;
        size_t size = 0;
        EXPECT_EQ(ArcICONV_ConvertAndAlloc(hd, in.data(), in.size(), &out, &size),
                  ARCICONV_INPUT_TRUNCATED);
        free(out);
        ArcICONV_Term(hd);
    }
}

TEST_F(LayoutRoadTest, RefusedValueIsReportedOnStandardError)
{
    LayoutObject lo = m_create_layout("Arabic.1256", nullptr);
    ASSERT_NE(lo, nullptr);
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    int         rc = ArcICONV_SetLayoutValues(lo, 1256, 720, 0);
    std::string out = testing::internal::GetCapturedStdout();
    std::string err = testing::internal::GetCapturedStderr();
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(err, "\nError -1: There is a problem in Attribute no. 0 \n");
    EXPECT_EQ(ArcICONV_SetLayoutValues(lo, 1256, 1255, 1), 0);
    LayoutTextDescriptorRec type{0, 0};
    LayoutValueRec          q[] = {{LAYOUT_TYPEOFTEXT | LAYOUT_TEXTSHAPING, &type}, {0, nullptr}};
    ASSERT_EQ(m_getvalues_layout(lo, q, nullptr), 0);
    EXPECT_EQ(type.inp, (uint32_t)(TEXT_IMPLICIT | TEXT_NOMINAL));
    EXPECT_EQ(type.out, (uint32_t)(TEXT_VISUAL | TEXT_SHFORM4));
    m_destroy_layout(lo);
}

} // namespace
