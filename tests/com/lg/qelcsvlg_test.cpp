/*
 * The client-services layer: process set-up and shut-down, the time-zone
 * text, shorthand words, character sets and the per-thread yield callback.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "com/lg/qelcsvi.h"
#include "date/qeldate.h"
#include "iconv/qeliconv.h"
#include "qelbuild.h"
#include "testdir.h"

namespace
{

/* A private locale directory for the code-page layer, with an empty code-set
 * map: UTF-8 and UCS-2 need no tables. */
struct Locale {
    TestDir     tmp;
    std::string dir;
    Locale()
    {
        // The code-page layer is handed only this directory. The ofstream below is a temporary, so
        // the map file is closed and complete before the constructor returns.
        dir = tmp.path();
        mkdir((dir + "/uconvtab").c_str(), 0700);
        std::ofstream(dir + "/qelcpcs.cfg") << "# no entries\n";
    }
};

Locale &TestLocale()
{
    // Built on first use and kept until the process ends. BasicInfo hands out a raw pointer into
    // dir, so the string must outlive every CsvInitInfo made from it.
    static Locale loc;
    return loc;
}

CsvInitInfo BasicInfo()
{
    CsvInitInfo info;
    // Zeroing does more than clear junk: the time-zone text stays empty, and the install path and
    // the iconv handle stay null until a test sets them. It also supplies the terminators that the
    // strncpy calls below do not write.
    memset(&info, 0, sizeof info);
    info.pLocaleData = &TestLocale().dir[0];
    info.GuiType = 'C';
    info.SupportFolders = 1;
    info.SupportNotes = 1;
    info.Codepage = 819;
    const char *months[12] = {"Januar", "Februar", "Maerz",     "April",   "Mai",      "Juni",
                              "Juli",   "August",  "September", "Oktober", "November", "Dezember"};
    for (int i = 0; i < 12; i++) {
        strcpy(info.FullMonthName[i], months[i]);
        // Copies exactly three bytes, "Januar" giving "Jan"; the terminator is the zero byte left
        // by the memset.
        strncpy(info.AbrvMonthName[i], months[i], 3);
    }
    const char *days[7] = {"Sonntag",    "Montag",  "Dienstag", "Mittwoch",
                           "Donnerstag", "Freitag", "Samstag"};
    for (int i = 0; i < 7; i++) {
        strcpy(info.FullDayName[i], days[i]);
        strncpy(info.AbrvDayName[i], days[i], 2);
    }
    strcpy(info.AmName, "vorm");
    strcpy(info.PmName, "nm");
    strcpy(info.DefaultDateFormat, "%d.%m.%Y");
    strcpy(info.DefaultTimeFormat, "%H:%M:%S");
    strcpy(info.DefaultDateTimeFormat, "%d.%m.%Y %H:%M:%S");
    strcpy(info.NotesDateTimeFormat, "%d.%m.%Y %H:%M");
    info.CharForDecimalPoint = ',';
    info.CharForThouSep = '.';
    strcpy(info.CharForToday, "t");
    strcpy(info.CharForDays, "d");
    strcpy(info.CharForMonths, "m");
    strcpy(info.CharForYears, "j");
    // The shorthand words are lower case on purpose: the tests expect CsvInit to store them in
    // upper case, "le" as "LE" and "t" as "T".
    strcpy(info.CharForLatest, "le");
    return info;
}

/* Every test leaves the layer ended, as the next CsvInit expects. */
class CsvLayer : public testing::Test
{
  protected:
    void TearDown() override
    {
        // Also runs after tests that have called CsvTerm themselves, so ending an already ended
        // layer has to be harmless.
        CsvTerm();
        ArcDate_SetInfo(nullptr);
    }
};

TEST_F(CsvLayer, TimezoneTextReachesTheDateLayer)
{
    // The expected values of one text. The offset counts hours west of UTC, so "EST5EDT" gives 5
    // and "CET-1CEST" gives -1; is_dst is 1 where a daylight name follows the offset. An empty
    // text behaves like UTC, but with an empty name.
    struct Case {
        const char *text;
        const char *standard;
        const char *daylight;
        int         hours;
        int         is_dst;
    } cases[] = {
        {"EST5EDT", "EST", "EDT", 5, 1},
        {"CET-1CEST", "CET", "CEST", -1, 1},
        {"UTC", "UTC", "", 0, 0},
        {"", "", "", 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        CsvInitInfo info = BasicInfo();
        strcpy(info.TimezoneInfo, c.text);
        ASSERT_EQ(CsvInit(&info), 1);
        /* the date layer's active table is the layer's own DateInfo */
        const ArcDateInfo *active = ArcDate_SetInfo(&qelcsv::DateInfo);
        ASSERT_EQ(active, &qelcsv::DateInfo);
        EXPECT_STREQ(active->tz_name[0], c.standard);
        EXPECT_STREQ(active->tz_name[1], c.daylight);
        EXPECT_EQ(active->hours, c.hours);
        EXPECT_EQ(active->is_dst, c.is_dst);
        EXPECT_STREQ(active->full_mon[2], "Maerz");
        EXPECT_STREQ(active->abbv_wd[6], "Sa");
        EXPECT_STREQ(active->def_date_fmt, "%d.%m.%Y");
        EXPECT_STREQ(active->pm, "nm");
        // Ends the layer inside the loop because the next case calls CsvInit again. If an
        // assertion leaves the loop early, TearDown does it.
        CsvTerm();
    }
}

/* A time-zone text that fills its whole array without a terminator is read
 * within the array. */
TEST_F(CsvLayer, UnterminatedTimezoneTextStaysInItsArray)
{
    CsvInitInfo info = BasicInfo();
    // All 31 bytes become 'Z', with no zero byte to stop at. The name is expected to hold 30 of
    // them, one byte being lost to the terminator, and nothing from the fields that follow the
    // array.
    memset(info.TimezoneInfo, 'Z', sizeof info.TimezoneInfo);
    ASSERT_EQ(CsvInit(&info), 1);
    EXPECT_EQ(strlen(qelcsv::DateInfo.tz_name[0]), sizeof info.TimezoneInfo - 1);
    EXPECT_STREQ(qelcsv::DateInfo.tz_name[1], "");
}

TEST_F(CsvLayer, InitCopiesSwitchesAndResetsModes)
{
    CsvInitInfo info = BasicInfo();
    info.SupportSecondaryLogInsts = 1;
    // Both modes are set to the opposite of their defaults before CsvInit, so the checks below
    // fail if it leaves them alone: comments must go back to 0 and open-folder to 1.
    CsvSetCommentsSupported(1);
    CsvSetOpenFolderWithApplGroupsMode(0);
    ASSERT_EQ(CsvInit(&info), 1);
    EXPECT_EQ(qelcsv::TypeOfGui, 'C');
    EXPECT_EQ(qelcsv::FoldersSupported, 1);
    EXPECT_EQ(qelcsv::AnnotationsSupported, 1);
    // Expected to be 0 even though the info record asks for 1.
    EXPECT_EQ(qelcsv::SecondaryLogInstsSupported, 0);
    EXPECT_EQ(qelcsv::CommentsSupported, 0);
    EXPECT_EQ(qelcsv::OpenFolderWithApplGroups, 1);
    EXPECT_EQ(qelcsv::GuiCodepage, 819);
    EXPECT_EQ(qelcsv::CharacterForDecimalPoint, ',');
    EXPECT_STREQ(qelcsv::StringForLatest, "LE");
    EXPECT_STREQ(qelcsv::NotesDateTimeFmt, "%d.%m.%Y %H:%M");
    EXPECT_NE(qelcsv::pMutexServer, nullptr);
    EXPECT_NE(qelcsv::pMutexResGrp, nullptr);
    EXPECT_STREQ(CsvGetProductVersionString(), QEL_VERSION);
}

TEST_F(CsvLayer, LowerCaseShorthandWordsMatchEitherCase)
{
    CsvInitInfo info = BasicInfo();
    ASSERT_EQ(CsvInit(&info), 1);
    EXPECT_STREQ(qelcsv::CharacterForToday, "T");
    struct Case {
        const char *value;
        bool        match;
    } cases[] = {{"t-3", true}, {"T-3", true}, {"x", false}, {"", false}};
    // Only the first character counts: "t-3" and "T-3" both match the stored "T" and leave next at
    // "-3", where the rest of the value is parsed. For a value without a match, next is not
    // checked.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.value);
        char   *next = nullptr;
        CsvBool m = CsShorthandCharacter(c.value, qelcsv::CharacterForToday, &next);
        EXPECT_EQ(m != 0, c.match);
        if (c.match) {
            EXPECT_EQ(next, c.value + 1);
        }
    }
}

TEST_F(CsvLayer, InstallBinPathIsCutTo511)
{
    CsvInitInfo info = BasicInfo();
    std::string longpath(600, 'p');
    info.pInstallBinPath = &longpath[0];
    ASSERT_EQ(CsvInit(&info), 1);
    EXPECT_EQ(strlen(qelcsv::pInstallBinPath), 511u);
    CsvTerm();
    // The second start has no path, so the 511 characters of the first must not survive in the
    // global.
    info.pInstallBinPath = nullptr;
    ASSERT_EQ(CsvInit(&info), 1);
    EXPECT_STREQ(qelcsv::pInstallBinPath, "");
}

/* Converts "\xc3\xa9" (UTF-8) to UCS-2 (machine order) with a handle of h. */
bool ConvertsWith(ArcIconvStartupHandle h)
{
    // 1208 is UTF-8 and 1200 is UCS-2. The two input bytes are U+00E9, which a little-endian
    // machine stores as e9 00.
    ArcIconvHandle *c = nullptr;
    if (ArcICONV_Init(h, 1208, 1200, &c) != ARCICONV_OKAY || c == nullptr)
        return false;
    char   out[8] = {0};
    // Goes in as the room in out, 8 bytes, and comes back as the bytes written, 2 for one UCS-2
    // character.
    size_t out_size = sizeof out;
    bool   ok = ArcICONV_Convert(c, "\xc3\xa9", 2, out, &out_size) == ARCICONV_OKAY &&
              out_size == 2 && static_cast<unsigned char>(out[0]) == 0xe9 && out[1] == 0;
    ArcICONV_Term(c);
    return ok;
}

TEST_F(CsvLayer, BorrowedStartupHandleStillConvertsAfterTerm)
{
    ArcIconvStartupHandle h = nullptr;
    ASSERT_EQ(ArcICONV_Startup(&h, TestLocale().dir.c_str()), ARCICONV_OKAY);
    CsvInitInfo info = BasicInfo();
    info.pIconvStartupHandle = h;
    ASSERT_EQ(CsvInit(&info), 1);
    EXPECT_EQ(CsvGetIconvHandle(), h);
    // The handle belongs to the test, so CsvTerm may only forget it. Were it shut down here, the
    // conversion below would use a dead handle.
    CsvTerm();
    EXPECT_EQ(CsvGetIconvHandle(), nullptr);
    EXPECT_TRUE(ConvertsWith(h));
    ArcICONV_Shutdown(h);
}

TEST_F(CsvLayer, OwnStartupHandleIsMadeAndConverts)
{
    CsvInitInfo info = BasicInfo();
    ASSERT_EQ(CsvInit(&info), 1);
    ASSERT_NE(CsvGetIconvHandle(), nullptr);
    // Tells a handle that CsvInit made itself from one that the caller lent.
    EXPECT_EQ(qelcsv::pIconvStartupHandleInit, 1);
    EXPECT_TRUE(ConvertsWith(CsvGetIconvHandle()));
}

std::atomic<int> destructed_rid{0};
std::atomic<int> destruct_calls{0};

// The exit is a plain function pointer and cannot capture anything, so it reports through the two
// globals above. Reserved leads from the public record back to the internal one that holds the
// rid.
void CountDestruct(CsvResGrp *g)
{
    auto *r = static_cast<CommonServerInternalResGrp *>(g->Reserved);
    destructed_rid = static_cast<int>(r->Rid);
    destruct_calls++;
}

// Appends a zeroed record to the global list as if a resource group had been cached. It takes no
// lock, so it suits only single-threaded tests, and the record belongs to the list from then on.
CommonServerInternalResGrp *CacheGroup(long rid)
{
    auto *r =
        static_cast<CommonServerInternalResGrp *>(calloc(1, sizeof(CommonServerInternalResGrp)));
    r->UserResGrp.Reserved = r;
    r->Rid = rid;
    r->pPrev = qelcsv::pResGrpLast;
    if (qelcsv::pResGrpLast != nullptr)
        qelcsv::pResGrpLast->pNext = r;
    else
        qelcsv::pResGrpFirst = r;
    qelcsv::pResGrpLast = r;
    qelcsv::NumResGrps++;
    return r;
}

TEST_F(CsvLayer, TermCallsTheDestructExitOnlyForRealResourceIds)
{
    CsvInitInfo info = BasicInfo();
    ASSERT_EQ(CsvInit(&info), 1);
    CsvSetResGrpDestructExit(CountDestruct);
    destruct_calls = 0;
    // Two records, of which only rid 42 may reach the exit; the one with -1 must still leave the
    // list, as the count of 0 below shows.
    CacheGroup(-1);
    CacheGroup(42);
    CsvTerm();
    EXPECT_EQ(destruct_calls, 1);
    EXPECT_EQ(destructed_rid, 42);
    EXPECT_EQ(qelcsv::pResGrpFirst, nullptr);
    EXPECT_EQ(qelcsv::NumResGrps, 0);
}

/* A session listed at CsvTerm (as a refused logon leaves it) is freed. */
TEST_F(CsvLayer, TermFreesListedSessions)
{
    CsvInitInfo info = BasicInfo();
    ASSERT_EQ(CsvInit(&info), 1);
    // Two sessions, so that the clean-up has to follow a next pointer and not just drop the head
    // of the list.
    for (int i = 0; i < 2; i++) {
        auto *s = static_cast<CommonServerInternalServer *>(
            calloc(1, sizeof(CommonServerInternalServer)));
        s->UserServer.Reserved = s;
        s->pPrev = qelcsv::pSrvLast;
        if (qelcsv::pSrvLast != nullptr)
            qelcsv::pSrvLast->pNext = s;
        else
            qelcsv::pSrvFirst = s;
        qelcsv::pSrvLast = s;
    }
    CsvTerm();
    EXPECT_EQ(qelcsv::pSrvFirst, nullptr);
    EXPECT_EQ(qelcsv::pMutexServer, nullptr);
}

TEST(CsCharInSet, FindsTheCharacterOrNothing)
{
    const char *set = "<>=!";
    EXPECT_EQ(CsCharInSet("=x", set), set + 2);
    EXPECT_EQ(CsCharInSet("?", set), nullptr);
    // An empty text must not match the terminator of the set, as a bare strchr would.
    EXPECT_EQ(CsCharInSet("", set), nullptr);
}

/* Each thread's operation sees only the yield callback it stored. */
thread_local int  yields_here = 0;
std::atomic<bool> foreign_yield{false};
std::thread::id   owner_a, owner_b;

void YieldA()
{
    if (std::this_thread::get_id() != owner_a)
        foreign_yield = true;
    yields_here++;
}
void YieldB()
{
    if (std::this_thread::get_id() != owner_b)
        foreign_yield = true;
    yields_here++;
}

TEST(CsYieldControlCallback, EachThreadRunsOnlyItsOwnCallback)
{
    std::atomic<int> ready{0};
    auto             run = [&](CsvYieldCB cb, std::thread::id *owner, int *count) {
        *owner = std::this_thread::get_id();
        qelcsv::pYieldControlCallback = cb;
        ready++;
        // Waits until both threads have stored their callback. If the pointer were shared, the
        // later store would replace the earlier one, and a thread would then run the other's
        // callback and set foreign_yield. The owner ids are also written before ready is raised,
        // so either callback can read them without a race.
        while (ready < 2) {
        }
        for (int i = 0; i < 10000; i++)
            EXPECT_EQ(CsYieldControlCallback(), 0);
        *count = yields_here;
        // The counter is thread-local and gone when the thread ends, so its value is handed out
        // through count first.
        qelcsv::pYieldControlCallback = nullptr;
    };
    int         a = 0, b = 0;
    std::thread ta(run, YieldA, &owner_a, &a);
    std::thread tb(run, YieldB, &owner_b, &b);
    ta.join();
    tb.join();
    EXPECT_FALSE(foreign_yield);
    EXPECT_EQ(a, 10000);
    EXPECT_EQ(b, 10000);
    /* a thread that stored nothing yields to nobody */
    EXPECT_EQ(CsYieldControlCallback(), 0);
}

} // namespace
