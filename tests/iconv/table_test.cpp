/*
 * Table module and engine against tiny hand-built tables, one per class:
 * both directions, undefined characters and substitutes, modifiers, shift
 * handling, refused tables and the shared table cache.
 */
#include "iconvtest.h"

#include "iconv/qeliconvp.h"
#include "iconv/uc_conv.h"
#include "iconv/ybiconv.h"

#include <cerrno>

using namespace iconvtest;
using namespace qeliconv;

namespace
{

// Gives each test its own directory holding one table per class and its own startup handle, so
// table cache counts seen in one test never include converters opened by another.
class TableTest : public ::testing::Test
{
  protected:
    // GoogleTest calls TearDown before the fixture's members are destroyed, so the handle is shut
    // down while this object still exists.
    LocaleDir             loc;
    ArcIconvStartupHandle h = nullptr;

    void SetUp() override
    {
        loc.AddTable("ZEL-9001", SbcsTable());
        loc.AddTable("ZEL-9002", DbcsTable());
        loc.AddTable("ZEL-9003", MbcsTable());
        loc.AddTable("ZEL-9004", StatefulTable());
        // The fatal assertion matters: when SetUp fails this way, GoogleTest skips the test body,
        // so no test opens converters on a handle that failed to start.
        ASSERT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), ARCICONV_OKAY);
    }
    void TearDown() override { ArcICONV_Shutdown(h); }

    // Uses EXPECT because the fatal ASSERT macros need a function returning void. After a failed
    // open the caller therefore still receives YBICONV_NONE and carries on. The caller closes the
    // descriptor.
    ybiconv_t Open(const char *to, const char *from, char mode = 'N')
    {
        ybiconv_t cd = ybiconv_open(h, to, from, mode);
        EXPECT_NE(cd, YBICONV_NONE) << to << " <- " << from << " errno " << errno;
        return cd;
    }
};

TEST_F(TableTest, EachClassConvertsBothWays)
{
    // One sample per table class, read in both directions. For ZEL-9004, U+0041 gives C1, U+3042
    // needs the shift-out 0E before 44 81, and U+0042 needs the shift-in 0F before C2. The sample
    // ends in single-byte state, so no reset call is needed to complete the output.
    struct Case {
        const char *page;
        Units       ucs;
        Bytes       bytes;
    } cases[] = {
        {"ZEL-9001", {0x0041, 0x00E9, 0x001A}, {0x41, 0x42, 0x3F}},
        {"ZEL-9002", {0x0041, 0x3042, 0x0041}, {0x41, 0x81, 0x40, 0x41}},
        {"ZEL-9003",
         {0x0041, 0x3000, 0x4E02, 0x3001},
         {0x41, 0xA1, 0xA1, 0x8F, 0xA2, 0xB0, 0xA1, 0xA2}},
        {"ZEL-9004", {0x0041, 0x3042, 0x0042}, {0xC1, 0x0E, 0x44, 0x81, 0x0F, 0xC2}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.page);
        ybiconv_t to_page = Open(c.page, "UCS-2");
        ybiconv_t to_ucs = Open("UCS-2", c.page);
        Outcome   a = YbConvert(to_page, UnitsToBytes(c.ucs));
        EXPECT_EQ(a.err, 0);
        // A return count of 0 shows that no substitute was used. This matters for ZEL-9001, where
        // U+001A really maps to 0x3F, the same byte that stands in for undefined characters.
        EXPECT_EQ(a.rc, 0u);
        EXPECT_EQ(a.out, c.bytes);
        Outcome b = YbConvert(to_ucs, c.bytes);
        EXPECT_EQ(b.err, 0);
        EXPECT_EQ(BytesToUnits(b.out), c.ucs);
        EXPECT_EQ(ybiconv_close(h, to_page), 0);
        EXPECT_EQ(ybiconv_close(h, to_ucs), 0);
    }
}

/* Undefined characters, truncated input and full output, per class. */
TEST_F(TableTest, RefusalsStopAtTheCharacter)
{
    struct Case {
        const char *to;
        const char *from;
        Bytes       in;
        // Output room in bytes. With 2 bytes for ZEL-9002, U+0041 takes one and the two-byte
        // U+3042 no longer fits, so the call stops with E2BIG after 2 input bytes and writes no
        // half character.
        size_t      cap;
        int         err;
        Bytes       out;
        // Input bytes accepted before the stop; the offending character is not among them. A shift
        // is accepted by itself: for 0E 44 the shift-out counts as 1, and the lone 44 is left
        // unread with EINVAL.
        size_t      consumed;
    } cases[] = {
        /* the substitute is counted; sub=no refuses */
        {"ZEL-9001", "UCS-2", {0x41, 0, 0x43, 0}, 8, 0, {0x41, 0x3F}, 4},
        {"ZEL-9001@sub=no", "UCS-2", {0x41, 0, 0x43, 0}, 8, EILSEQ, {0x41}, 2},
        {"UCS-2", "ZEL-9001", {0x41, 0x99}, 8, EILSEQ, {0x41, 0}, 1},
        {"ZEL-9001", "UCS-2", {0x41, 0, 0x41, 0, 0x41}, 8, EINVAL, {0x41, 0x41}, 4},
        {"ZEL-9001", "UCS-2", {0x41, 0, 0x41, 0}, 1, E2BIG, {0x41}, 2},
        {"ZEL-9002", "UCS-2", {0x41, 0, 0x42, 0x30}, 2, E2BIG, {0x41}, 2},
        {"ZEL-9002", "UCS-2", {0x99, 0x99}, 8, 0, {0xFC, 0xFC}, 2},
        {"UCS-2", "ZEL-9002", {0x41, 0x81}, 8, EINVAL, {0x41, 0}, 1},
        {"UCS-2", "ZEL-9003", {0x41, 0x80}, 8, EILSEQ, {0x41, 0}, 1},
        {"UCS-2", "ZEL-9003", {0x8F, 0xA2}, 8, EINVAL, {}, 0},
        {"UCS-2", "ZEL-9003", {0x8F, 0xA3, 0xB0}, 8, EILSEQ, {}, 0},
        {"UCS-2", "ZEL-9003", {0xA1, 0xA3}, 8, EILSEQ, {}, 0},
        {"ZEL-9003", "UCS-2", {0x99, 0x99}, 8, 0, {0x1A}, 2},
        {"UCS-2", "ZEL-9004", {0x0F}, 8, EILSEQ, {}, 0},
        {"UCS-2", "ZEL-9004", {0x0E, 0x0E}, 8, EILSEQ, {}, 1},
        {"UCS-2", "ZEL-9004", {0x0E, 0x44}, 8, EINVAL, {}, 1},
        /* a double-byte character does not fit with its shift-out */
        {"ZEL-9004", "UCS-2", {0x41, 0, 0x42, 0x30}, 3, E2BIG, {0xC1}, 2},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.to) + " <- " + c.from);
        // Each case needs a new converter, since a case that stops after 0E would leave the
        // double-byte state behind for the next one.
        ybiconv_t cd = Open(c.to, c.from);
        Outcome   r = YbConvert(cd, c.in, c.cap);
        EXPECT_EQ(r.err, c.err);
        EXPECT_EQ(r.out, c.out);
        EXPECT_EQ(r.consumed, c.consumed);
        ybiconv_close(h, cd);
    }
}

TEST_F(TableTest, SubstitutionIsCounted)
{
    ybiconv_t cd = Open("ZEL-9001", "UCS-2");
    Outcome   r = YbConvert(cd, UnitsToBytes({0x0043, 0x0041, 0x4E00}));
    // U+0043 and U+4E00 have no mapping in ZEL-9001 and each adds one to the result; U+0041
    // between them converts normally and adds nothing.
    EXPECT_EQ(r.rc, 2u);
    EXPECT_EQ(r.out, (Bytes{0x3F, 0x41, 0x3F}));
    ybiconv_close(h, cd);
}

/* A row byte equal to undef_char means undefined, except for undef_uni. */
TEST_F(TableTest, UndefCharRule)
{
    // Substitution must be off here. With it on, an undefined character would also come out as
    // 0x3F and could not be told from the genuine mapping of U+001A.
    ybiconv_t cd = Open("ZEL-9001@sub=no", "UCS-2");
    EXPECT_EQ(YbConvert(cd, UnitsToBytes({0x001A})).out, Bytes{0x3F});
    EXPECT_EQ(YbConvert(cd, UnitsToBytes({0x001B})).err, EILSEQ);
    ybiconv_close(h, cd);
}

TEST_F(TableTest, StatefulShiftStateAndModes)
{
    /* Ending in a double-byte character leaves the double-byte state; the
     * reset writes the shift-in and returns to single-byte. */
    ybiconv_t cd = Open("ZEL-9004", "UCS-2");
    Outcome   r = YbConvert(cd, UnitsToBytes({0x0041, 0x3042}));
    EXPECT_EQ(r.out, (Bytes{0xC1, 0x0E, 0x44, 0x81}));
    char   buf[4];
    char  *op = buf;
    size_t ol = sizeof buf;
    // Null input with a real output buffer is the reset call. It returns 0 because writing the
    // shift-in is not a substitution, and it advances op by that one byte.
    EXPECT_EQ(ybiconv(cd, nullptr, nullptr, &op, &ol), 0u);
    EXPECT_EQ(op - buf, 1);
    EXPECT_EQ(static_cast<uint8_t>(buf[0]), 0x0F);
    /* Substitutes follow the state: two bytes in double-byte state. */
    ybiconv(cd, nullptr, nullptr, nullptr, nullptr);
    // The leading 0E proves that the converter was back in single-byte state. U+9999 then yields
    // FE FE while double-byte is active, and 3F once U+0041 has forced the shift-in.
    EXPECT_EQ(YbConvert(cd, UnitsToBytes({0x3042, 0x9999, 0x0041, 0x9999})).out,
              (Bytes{0x0E, 0x44, 0x81, 0xFE, 0xFE, 0x0F, 0xC1, 0x3F}));
    ybiconv_close(h, cd);

    // How the open mode treats the shifts in 0E 44 81 0F: 'N' drops them, '1' puts a space where
    // each shift stood, and '3' puts both spaces after the character.
    struct Case {
        char  mode;
        Units out;
    } cases[] = {
        {'N', {0x3042}},
        {'1', {0x0020, 0x3042, 0x0020}},
        {'3', {0x3042, 0x0020, 0x0020}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.mode);
        ybiconv_t in = Open("UCS-2", "ZEL-9004", c.mode);
        EXPECT_EQ(BytesToUnits(YbConvert(in, {0x0E, 0x44, 0x81, 0x0F}).out), c.out);
        ybiconv_close(h, in);
    }
}

TEST_F(TableTest, ModifiersOfTheTableModule)
{
    struct Case {
        const char *target;
        bool        opens;
        // Units are turned into bytes low byte first. For endian=big, 0x4100 therefore becomes 00
        // 41, which the converter reads high byte first as U+0041 and maps to 0x41.
        Units       in;
        Bytes       out;
    } cases[] = {
        {"ZEL-9001@subchar=\\x41", true, {0x0043}, {0x41}},
        {"ZEL-9001@subchar=\\d65", true, {0x0043}, {0x41}},
        {"ZEL-9001@subchar=Z", true, {0x0043}, {'Z'}},
        {"ZEL-9003@subchar=\\x3f", true, {0x0043}, {0x3F}},
        {"ZEL-9002@map=irv", true, {0x0030, 0x3042}, {0x30, 0x81, 0x40}},
        {"ZEL-9002@map=none,sub=no", true, {0x0041}, {0x41}},
        {"ZEL-9001@endian=big", true, {0x4100}, {0x41}},
        {"ZEL-9001@subchar=\\x", false, {}, {}},
        {"ZEL-9001@subchar=\\x100", false, {}, {}},
        {"ZEL-9001@subchar=AB", false, {}, {}}, /* too long for one byte */
        {"ZEL-9001@map=full", false, {}, {}},
        {"ZEL-9001@size=1", false, {}, {}},
        {"ZEL-9001@endian=middle", false, {}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.target);
        // Cleared for every case so that an EINVAL left by an earlier refusal cannot satisfy the
        // check below.
        errno = 0;
        ybiconv_t cd = ybiconv_open(h, c.target, "UCS-2", 'N');
        if (!c.opens) {
            EXPECT_EQ(cd, YBICONV_NONE);
            EXPECT_EQ(errno, EINVAL);
            continue;
        }
        ASSERT_NE(cd, YBICONV_NONE);
        EXPECT_EQ(YbConvert(cd, UnitsToBytes(c.in)).out, c.out);
        ybiconv_close(h, cd);
    }
    /* 32 escapes are one too many. */
    std::string many = "ZEL-9003@subchar=";
    // The doubled backslash puts the four characters \x41 into the name, so the open call has to
    // parse 32 separate escapes.
    for (int i = 0; i < 32; ++i)
        many += "\\x41";
    EXPECT_EQ(ybiconv_open(h, many.c_str(), "UCS-2", 'N'), YBICONV_NONE);
}

TEST_F(TableTest, EngineSubstitutesTowardsUcs2OnRequest)
{
    _uc_ch_rec *ch = nullptr;
    // With UC_SUB_TO_UCS the undefined byte 0x99 becomes the U+001A passed here and is counted in
    // subs. Through ybiconv the same two bytes stop with EILSEQ.
    ASSERT_EQ(UCCINIT(h, "ZEL-9001", UC_MAP_NONE, UC_SUB_TO_UCS, 'N', 0x001A, nullptr, &ch), 0);
    uint8_t in[] = {0x41, 0x99};
    uint8_t out[8];
    // The input count is in bytes, but the output count is in UCS-2 units: 4 units fill the 8-byte
    // buffer, and the result of 2 units occupies 4 bytes. Both are passed by address, so they are
    // set again before the second call.
    size_t  in_n = 2, out_n = 4, subs = 0;
    EXPECT_EQ(UCCM2U(ch, in, &in_n, out, &out_n, &subs), 0);
    EXPECT_EQ(out_n, 2u);
    EXPECT_EQ(subs, 1u);
    EXPECT_EQ(BytesToUnits(Bytes(out, out + 4)), (Units{0x0041, 0x001A}));
    /* An output count of 0 only counts. */
    in_n = 2;
    out_n = 0;
    EXPECT_EQ(UCCM2U(ch, in, &in_n, nullptr, &out_n, &subs), 0);
    EXPECT_EQ(out_n, 2u);
    EXPECT_EQ(UCCTERM(h, ch), 0);
}

/* Two converters of one page share one cache entry. */
TEST_F(TableTest, TablesAreShared)
{
    ybiconv_t a = Open("ZEL-9001", "UCS-2");
    ybiconv_t b = Open("UCS-2", "ZEL-9001");
    // Fatal because the next lines dereference the anchor. The null next pointer checked below
    // shows that opposite directions of one page did not load the table twice.
    ASSERT_NE(h->_uc_table_anchor, nullptr);
    EXPECT_EQ(h->_uc_table_anchor->used_count, 2);
    EXPECT_EQ(h->_uc_table_anchor->next, nullptr);
    ybiconv_close(h, a);
    ASSERT_NE(h->_uc_table_anchor, nullptr);
    EXPECT_EQ(h->_uc_table_anchor->used_count, 1);
    // Closing one user must only lower the count. The other converter still reads the shared
    // table, which leaves the cache when its last user closes.
    EXPECT_EQ(YbConvert(b, {0x41}).out, (Bytes{0x41, 0x00}));
    ybiconv_close(h, b);
    EXPECT_EQ(h->_uc_table_anchor, nullptr);

    /* Three tables: closing the head leaves the others linked to the new head. */
    ybiconv_t x = Open("ZEL-9001", "UCS-2");
    ybiconv_t y = Open("ZEL-9002", "UCS-2");
    ybiconv_t z = Open("ZEL-9003", "UCS-2");
    ybiconv_close(h, x);
    ASSERT_NE(h->_uc_table_anchor, nullptr);
    // Every entry stores a pointer to the list head, so removing the head means updating all
    // remaining entries, not just the next one.
    for (_uc_table_rec *e = h->_uc_table_anchor; e != nullptr; e = e->next)
        EXPECT_EQ(e->anchor, h->_uc_table_anchor);
    ybiconv_close(h, y);
    ybiconv_close(h, z);
    EXPECT_EQ(h->_uc_table_anchor, nullptr);
}

/* Damaged tables are refused at opening, never read past. */
TEST(TableLoad, DamagedTablesAreRefused)
{
    // Each case builds a sound table with make and then spoils it in place with hurt. The lambdas
    // capture nothing, which is what lets them convert to plain function pointers.
    struct Damage {
        const char *what;
        Bytes (*make)();
        void (*hurt)(Bytes &);
    } cases[] = {
        {"big-endian mark", SbcsTable,
         [](Bytes &t) { t[4] = 0xFF, t[5] = 0xFE, t[6] = 1, t[7] = 0; }},
        {"version 2", SbcsTable, [](Bytes &t) { t[6] = 2; }},
        {"size beyond the file", SbcsTable, [](Bytes &t) { t[0] += 4; }},
        {"file beyond the size", SbcsTable, [](Bytes &t) { t.push_back(0); }},
        {"below the class minimum", SbcsTable,
         [](Bytes &t) {
             // The stored size is changed together with the real one, low byte first: 1200 is
             // 0x04B0, so B0 then 04. The two still agree, and the refusal comes from the class
             // minimum rather than from a size mismatch.
             t.resize(1200);
             t[0] = 1200 & 0xFF, t[1] = 1200 >> 8;
         }},
        {"class 9", SbcsTable, [](Bytes &t) { t[78] = 9; }},
        {"row outside", SbcsTable, [](Bytes &t) { t[628 + 10] = 0xFF, t[628 + 11] = 0xFF; }},
        {"row inside the header", DbcsTable, [](Bytes &t) { t[1140 + 2] = 1, t[1140 + 3] = 0; }},
        {"code length 3", DbcsTable, [](Bytes &t) { t[1652 + 2 * 0x50] = 3; }},
        {"substitute not terminated", SbcsTable,
         [](Bytes &t) {
             // Fills the 32 bytes from offset 82 so that none of them is a zero terminator.
             for (int i = 0; i < 32; ++i)
                 t[82 + i] = 'x';
         }},
        {"multi-byte row walk outside", MbcsTable,
         [](Bytes &t) { t[0x08D4] = 0xF0, t[0x08D5] = 0xFF; }},
        {"stem outside", MbcsTable, [](Bytes &t) { t[0x1100 + 8] = 0x00, t[0x1100 + 9] = 0x40; }},
    };
    for (const Damage &d : cases) {
        SCOPED_TRACE(d.what);
        Bytes t = d.make();
        char  why[128];
        // The undamaged table must pass first; otherwise a later refusal would prove nothing about
        // the damage.
        ASSERT_EQ(_uc_check_table(t.data(), t.size(), why), 0) << why;
        d.hurt(t);
        EXPECT_NE(_uc_check_table(t.data(), t.size(), why), 0);
        LocaleDir loc;
        loc.AddTable("ZEL-9100", t);
        ArcIconvStartupHandle h = nullptr;
        ASSERT_EQ(ArcICONV_Startup(&h, loc.dir.c_str()), ARCICONV_OKAY);
        errno = 0;
        EXPECT_EQ(ybiconv_open(h, "ZEL-9100", "UCS-2", 'N'), YBICONV_NONE);
        EXPECT_EQ(errno, EINVAL);
        ArcIconvHandle *hndl = nullptr;
        // The same table is requested by page number through the other interface, which reports
        // its own error code and must leave the handle pointer null.
        EXPECT_EQ(ArcICONV_Init(h, 9100, 13488, &hndl), ARCICONV_UNSUPPORTED_CP);
        EXPECT_EQ(hndl, nullptr);
        // Neither failed open may leave an entry in the table cache.
        EXPECT_EQ(h->_uc_table_anchor, nullptr);
        ArcICONV_Shutdown(h);
    }
}

/* Tables are searched along the colon-separated locale directory. */
TEST(TableLoad, LocaleDirectoryList)
{
    LocaleDir first;
    LocaleDir second;
    second.AddTable("ZEL-9001", SbcsTable());
    // The list holds a directory without the table, an empty element and then the right directory,
    // so the search must continue past both misses.
    std::string           list = first.dir + "::" + second.dir;
    ArcIconvStartupHandle h = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&h, list.c_str()), ARCICONV_OKAY);
    ybiconv_t cd = ybiconv_open(h, "ZEL-9001", "UCS-2", 'N');
    ASSERT_NE(cd, YBICONV_NONE);
    // The cached name is the full path of the file, which shows which directory supplied the
    // table.
    EXPECT_EQ(std::string(h->_uc_table_anchor->name), second.dir + "/uconvtab/ZEL-9001");
    ybiconv_close(h, cd);
    /* A name that would leave uconvtab is not looked up. */
    EXPECT_EQ(ybiconv_open(h, "../qelcpcs.cfg", "UCS-2", 'N'), YBICONV_NONE);
    ArcICONV_Shutdown(h);
}

} // namespace
