/*
 * Storing and deleting documents, load ids and the index update over the
 * sample archive on the local road: a stored file found again with its
 * typed values and bytes, a local delete and update refused by the local
 * server (the list and the archive kept), rights refused first, value
 * failures that send nothing, the load-id search through the System Log,
 * the data callback's pieces and the load-id parser.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsdq.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"
#include "cs/rec/qelcsmsg.h"
#include "csv_fixture.h"
#include "testdir.h"

namespace
{

/* A folder opened with CsvOpenFolder whose list is filled by one group's
 * query, as the search runs it. */
struct Listed {
    // Borrowed: the session must outlive this object, whose destructor still uses it.
    csvt::Session              &s;
    CsvFolder                  *cf = nullptr;
    // The internal record behind cf. It is fetched once here because the hit list functions take
    // it instead of the public folder.
    CommonServerInternalFolder *folder = nullptr;

    Listed(csvt::Session &session, const char *name) : s(session)
    {
        CsvRtn rc = CsvOpenFolder(s.srv(), name, &cf);
        if (rc.RC != CSV_RC_OKAY)
            throw std::runtime_error(std::string("no folder ") + name);
        folder = CsFolderRecord(cf);
        // The hit list has to be set up before Query runs, as the query's callback adds the hits
        // to it.
        CsAllocateHitInfo(s.pS, folder);
    }
    // The hits go first, while the folder they belong to is still open. After CsvCloseFolder the
    // folder pointer must not be used.
    ~Listed()
    {
        qelcsv::DestroyHitInfos(folder);
        CsvCloseFolder(s.srv(), cf, 1);
    }
    // The pointer leads into the open folder and is good only until it closes. The group number is
    // not checked.
    ArcApplGroup *ag(int g = 0) { return &folder->pArcFolder->appl_grps[g]; }

    // Runs one condition against one group and lets the library's own callback turn the rows into
    // hits. The callback is handed only pri_cb, so the folder, the group and its number are put
    // into the internal server first. The list is not cleared here: a caller who wants a fresh one
    // destroys and allocates the hit information itself.
    ArcCS Query(const char *condition, int g = 0)
    {
        CommonServerInternalServer *pS = s.pS;
        pS->pFolderCallback = folder;
        pS->pCallbackApplGroup = ag(g);
        pS->CallbackAg = g;
        // Stays -1 when no field of the group carries the application id mark; otherwise it is the
        // number of the last field that does.
        pS->ApplCritNum = -1;
        for (ArcIndex i = 0; i < ag(g)->flds_num; i++)
            if (ag(g)->flds[i].mask & ARC_FLD_APPL_ID)
                pS->ApplCritNum = i;
        // The query takes a writable text, so it gets a copy and not the caller's literal.
        std::string sql = condition;
        pS->Server.pri_cb = pS;
        CsOperationBegin(pS);
        ArcCS rc = ArcCS_DocQuery(&pS->Server, ag(g), sql.data(), nullptr, nullptr, nullptr, 0, 'N',
                                  CS_HIT_EXTRA, qelcsv::DocQueryCallback);
        CsOperationEnd(pS);
        // Cleared whatever the query returned, so that a later call on this server does not hand
        // the old pointer to another callback.
        pS->Server.pri_cb = nullptr;
        return rc;
    }
    std::vector<std::string> Values(int field)
    {
        std::vector<std::string> out;
        for (CsvHit *h = CsvGetFirstHit(s.srv(), cf); h != nullptr; h = CsvGetNextHit(h)) {
            ArcDoc                  *d = CsHitRecord(h)->pADoc;
            const ArcFieldFixedInfo &f = ag()->flds[field];
            if (f.type == 'S')
                out.push_back(d->flds[field].str != nullptr ? d->flds[field].str : "");
            else if (f.type == 'D')
                out.push_back(std::to_string(d->flds[field].d));
            else
                out.push_back(std::to_string(d->flds[field].i));
        }
        return out;
    }
};

// Fetches a document's stored bytes through the group's storage set. It reads with the group's
// first application, so it suits documents stored under that one. A failure comes back as a marker
// text such as "<no data>", which never equals a body from MakeFile.
std::string DataOf(csvt::Session &s, ArcApplGroup *ag, ArcDoc *doc)
{
    ArcStorageSet *sset = nullptr;
    std::string    data;
    if (ArcCS_StorageSetGetInfo(&s.pS->Server, ag->sid, nullptr, nullptr, &sset) != ARCCS_OKAY)
        return "<no set>";
    // The session's callback pointer is lent to the lambda below and put back afterwards, so the
    // session's own later calls find what they left.
    void *saved = s.pS->Server.pri_cb;
    s.pS->Server.pri_cb = &data;
    ArcCS rc = ArcCS_DocGet(
        &s.pS->Server, ag, &ag->appls[0], sset, doc, nullptr, ag->appls[0].doc_type, ARC_COMP_NONE,
        'N',
        [](void *pri, char *buf, size_t len) {
            // Appends, because a document may arrive in more than one piece.
            static_cast<std::string *>(pri)->append(buf, len);
            return 1;
        },
        nullptr, 0);
    s.pS->Server.pri_cb = saved;
    // Freed before the result is judged, so that a failed fetch releases the set too.
    ArcCS_StorageSetFree(sset);
    return rc == ARCCS_OKAY ? data : "<no data>";
}

// Writes the day in the default format of the folder's first field, so the tests pass date values
// the folder can read without fixing a format themselves.
std::string DateText(Listed &l, const char *ymd)
{
    char                    text[ARCDATE_STRING_SIZE] = "";
    const ArcFieldDateInfo *di = CsFieldDateInfo(&l.folder->pArcFolder->flds[0]);
    ArcDate_DateToString(text, e2e::Day(ymd), di != nullptr ? di->def_fmt : nullptr, 'D');
    return text;
}

// Writes n bytes to data.txt and returns them for comparison. The pattern shifts by one letter
// every 13 bytes, so pieces repeated or out of order show: byte 0 is 'A', while byte 32000, where
// a second piece begins, gives (224000 + 2461) % 26 = 1, a 'B'.
std::string MakeFile(const TestDir &dir, size_t n)
{
    std::string body(n, ' ');
    for (size_t i = 0; i < n; i++)
        body[i] = static_cast<char>('A' + (i * 7 + i / 13) % 26);
    std::string path = dir.file("data.txt");
    // Binary mode, so that the file holds exactly the bytes returned.
    FILE       *f = fopen(path.c_str(), "wb");
    fwrite(body.data(), 1, body.size(), f);
    fclose(f);
    return body;
}

TEST(StoreDoc, AFileIsStoredInPiecesAndFoundWithItsTypedValues)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Listed        l(s, "Retail Statements");
    TestDir       dir;
    std::string   body = MakeFile(dir, 70000);
    FILE         *f = fopen(dir.file("data.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    fseek(f, 123, SEEK_SET); /* the store rewinds the stream first */

    std::string date = DateText(l, "2025-03-31");
    // Arrays and not literals, as the values are passed as writable char pointers. There are five
    // values for a row of six fields: the sixth, the application's alias, is filled in by the
    // store.
    char        no[] = "R10099", name[] = "zed, ann", branch[] = "WEST", bal[] = "12.5";
    char       *vals[5] = {&date[0], no, name, branch, bal};
    // Receives the place of a refused value. It starts at -1 so that a report of place 0 can be
    // told from no report.
    int         err = -1;
    CsvRtn      rc =
        CsvStoreDoc(s.srv(), l.cf, "Retail Statements", "Retail Statement", vals, 1, f, &err);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID << " at " << err;
    // The stream is handed back at its beginning and still open, so closing it stays the caller's
    // task.
    EXPECT_EQ(ftell(f), 0L);
    fclose(f);

    // The row is looked for by the new customer number, and exactly one hit is expected, so a
    // second row from the same store would be noticed.
    ASSERT_EQ(l.Query("CUST_NO = 'R10099'"), ARCCS_OKAY);
    ASSERT_EQ(CsvGetNumHits(s.srv(), l.cf), 1);
    ArcDoc *d = CsHitRecord(CsvGetFirstHit(s.srv(), l.cf))->pADoc;
    EXPECT_EQ(d->flds[0].i, static_cast<int32_t>(e2e::Day("2025-03-31")));
    /* Fixed-length texts come back padded to their length. */
    EXPECT_EQ(std::string(d->flds[2].str).substr(0, 9), "zed, ann ");
    EXPECT_EQ(std::string(d->flds[3].str), "WEST ");
    EXPECT_DOUBLE_EQ(d->flds[4].d, 12.5);
    EXPECT_STREQ(d->flds[5].str, "RST"); /* the application's alias */
    EXPECT_EQ(DataOf(s, l.ag(), d), body);
}

TEST(StoreDoc, ValueFailuresNameTheValueAndStoreNothing)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Listed        l(s, "Retail Statements");
    std::string   date = DateText(l, "2025-03-31");
    // crit is both the place of the bad value in vals and the place the call must report.
    struct Case {
        int         crit;
        const char *text;
        CsvMsgID    msg;
    } const cases[] = {
        {0, "no date", CSV_MSG_INVALID_DATE},
        {1, "R1000999", CSV_MSG_TOO_MANY_VALUE_CHARS},
        {4, "12.5x", CSV_MSG_INVALID_DECIMAL},
    };
    // The other four values are good in each round, so the message can only come from the one
    // replaced. R1000999 has 8 characters where the customer number takes 6.
    for (const Case &c : cases) {
        char  no[] = "R10098", name[] = "N", branch[] = "WEST", bal[] = "1";
        char *vals[5] = {&date[0], no, name, branch, bal};
        vals[c.crit] = const_cast<char *>(c.text);
        int    err = -1;
        CsvRtn rc = CsvStoreDoc(s.srv(), l.cf, "Retail Statements", "Retail Statement", vals, 0,
                                nullptr, &err);
        EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR) << c.text;
        EXPECT_EQ(rc.Msg.ID, c.msg) << c.text;
        EXPECT_EQ(err, c.crit) << c.text;
    }
    // The group and application names are looked up before the values: with no values at all, the
    // message is still about the name.
    CsvRtn rc = CsvStoreDoc(s.srv(), l.cf, "No Such Group", "Retail Statement", nullptr, 0, nullptr,
                            nullptr);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_NO_APPL_GROUPS);
    rc = CsvStoreDoc(s.srv(), l.cf, "Retail Statements", "No Such Appl", nullptr, 0, nullptr,
                     nullptr);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_FOLDER_NAME);
    // The date and balance cases carried this customer number, so a row stored in spite of the
    // error would be found here.
    ASSERT_EQ(l.Query("CUST_NO = 'R10098'"), ARCCS_OKAY);
    EXPECT_EQ(CsvGetNumHits(s.srv(), l.cf), 0);
}

TEST(StoreDoc, AddWithoutAFilePointsANewRowAtTheHitsData)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Listed        l(s, "Retail Statements");
    // An existing hit is needed, as its stored data is what the new row will share.
    ASSERT_EQ(l.Query("CUST_NO = 'R10001'"), ARCCS_OKAY);
    ASSERT_GT(CsvGetNumHits(s.srv(), l.cf), 0);
    CsvHit     *hit = CsvGetFirstHit(s.srv(), l.cf);
    // Read before the add, while the hit is still in the list, and compared with the new row's
    // data below.
    std::string data = DataOf(s, l.ag(), CsHitRecord(hit)->pADoc);
    std::string date = DateText(l, "2025-06-30");
    // The application value is passed as an empty text, yet the new row shows "RST": the alias
    // comes from the named application.
    char        no[] = "R10097", name[] = "Added", branch[] = "west", bal[] = "3", appl[] = "";
    char       *vals[6] = {&date[0], no, name, branch, bal, appl};
    int         err = -1;
    CsvRtn rc = CsvAddDoc(s.srv(), l.cf, "Retail Statements", "Retail Statement", vals, 0, nullptr,
                          hit, &err);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID << " at " << err;
    // Drops the first query's hits so that the count below covers the new row only. From here on
    // hit points at freed memory, so it is fetched again before the next add.
    qelcsv::DestroyHitInfos(l.folder);
    CsAllocateHitInfo(s.pS, l.folder);
    ASSERT_EQ(l.Query("CUST_NO = 'R10097'"), ARCCS_OKAY);
    ASSERT_EQ(CsvGetNumHits(s.srv(), l.cf), 1);
    ArcDoc *d = CsHitRecord(CsvGetFirstHit(s.srv(), l.cf))->pADoc;
    EXPECT_EQ(DataOf(s, l.ag(), d), data);
    EXPECT_STREQ(d->flds[5].str, "RST");

    /* An add with a date value missing names it. */
    hit = CsvGetFirstHit(s.srv(), l.cf);
    // A null pointer stands for a missing value and is reported as such, not as an invalid date.
    vals[0] = nullptr;
    rc = CsvAddDoc(s.srv(), l.cf, "Retail Statements", "Retail Statement", vals, 0, nullptr, hit,
                   &err);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_VALUE_NOT_SPECIFIED);
    EXPECT_EQ(err, 0);
}

TEST(StoreDoc, TheDataCallbackHandsOutPiecesAndRewinds)
{
    TestDir                    dir;
    std::string                body = MakeFile(dir, 70000);
    // No session is needed: the callback works from the stream and the buffer alone, both set
    // below.
    CommonServerInternalServer srv{};
    FILE                      *f = fopen(dir.file("data.txt").c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // The callback is not told a size and fills up to 32000 bytes, so the buffer must be at least
    // that large.
    std::vector<char> buf(32000);
    srv.pFileCallback = f;
    srv.pCallbackBuffer = buf.data();
    std::vector<size_t> sizes;
    std::string         got;
    // Four calls are expected: 32000, 32000 and 6000 bytes, which make 70000, and then the end.
    // The bound stops the test if the end is never reported.
    for (int i = 0; i < 10; i++) {
        char  *p = nullptr;
        // Preset to a value that is not 0, so that the callback itself must report the end.
        size_t n = 99;
        ASSERT_EQ(CsStoreDocCallback(&srv, &p, &n), 0);
        if (n == 0) {
            EXPECT_EQ(p, nullptr);
            break;
        }
        sizes.push_back(n);
        // Copied at once, because the next call fills the same buffer again.
        got.append(p, n);
    }
    EXPECT_EQ(sizes, (std::vector<size_t>{32000, 32000, 6000}));
    EXPECT_EQ(got, body);
    EXPECT_EQ(ftell(f), 0L);
    fclose(f);
    /* A stream that cannot be read is a failure, not the end. */
    FILE *wo = fopen(dir.file("w.txt").c_str(), "w");
    // Reading a stream opened for writing yields no bytes, just as at the end of a file. The
    // return code -1 is what tells the two apart.
    srv.pFileCallback = wo;
    char  *p = nullptr;
    size_t n = 0;
    EXPECT_EQ(CsStoreDocCallback(&srv, &p, &n), -1);
    fclose(wo);
}

// Both sessions work on one archive. The clerk is stopped for lack of rights, while the admin gets
// past that check and meets the local server's refusal. In both cases the list must keep its
// length, its order and the very same hit.
TEST(DeleteAndUpdate, RightsFirstThenTheLocalServersRefusalKeepsTheList)
{
    csvt::World   w;
    csvt::Session clerk(w, csvt::kClerk);
    csvt::Session admin(w, csvt::kAdmin);
    for (csvt::Session *s : {&clerk, &admin}) {
        Listed l(*s, "Retail Statements");
        ASSERT_EQ(l.Query("CUST_NO IN ('R10001', 'R10003')"), ARCCS_OKAY);
        long n = CsvGetNumHits(s->srv(), l.cf);
        ASSERT_GT(n, 1);
        // The second hit is used, not the first, so that a hit taken out and put back at the front
        // would be noticed.
        CsvHit *hit = CsvGetNextHit(CsvGetFirstHit(s->srv(), l.cf));
        // The address serves as a mark that the hit still carries its user data after the
        // refusals.
        hit->pUserData = &n;
        CsvRtn want_rc{};
        CsvRtn rc = CsvDeleteDoc(s->srv(), l.cf, hit);
        if (s == &clerk) {
            EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
        } else {
            EXPECT_NE(rc.RC, CSV_RC_OKAY);
            EXPECT_NE(rc.RC, CSV_RC_NO_PERMISSION);
        }
        (void)want_rc;
        int     nums[1] = {2};
        char    val[] = "Somebody Else";
        char   *vals[1] = {val};
        int     err = -1;
        // A copy, because the call takes the hit by address and a successful update may put
        // another hit there.
        CsvHit *h = hit;
        rc = CsvUpdateDoc(s->srv(), l.cf, &h, 1, nums, vals, &err);
        if (s == &clerk)
            EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
        else
            EXPECT_NE(rc.RC, CSV_RC_OKAY);
        EXPECT_EQ(h, hit);
        rc = CsvChangeCritValueInHit(s->srv(), l.cf, &h, 2, "Somebody Else");
        EXPECT_NE(rc.RC, CSV_RC_OKAY);
        EXPECT_EQ(h, hit);
        EXPECT_EQ(CsvGetNumHits(s->srv(), l.cf), n);
        EXPECT_EQ(CsvGetNextHit(CsvGetFirstHit(s->srv(), l.cf)), hit);
        EXPECT_EQ(hit->pUserData, &n);
    }
    /* The archive is as it was. */
    Listed l(admin, "Retail Statements");
    // Neither the update nor the single-criterion change may have written the new name, for either
    // user.
    ASSERT_EQ(l.Query("CUST_NAME = 'Somebody Else'"), ARCCS_OKAY);
    EXPECT_EQ(CsvGetNumHits(admin.srv(), l.cf), 0);
}

TEST(DeleteAndUpdate, AValueFailureNamesItsPlaceAndSendsNothing)
{
    csvt::World   w;
    csvt::Session s(w, csvt::kClerk);
    Listed        l(s, "Retail Statements");
    ASSERT_EQ(l.Query("CUST_NO = 'R10001'"), ARCCS_OKAY);
    CsvHit *hit = CsvGetFirstHit(s.srv(), l.cf);
    ASSERT_NE(hit, nullptr);
    struct Case {
        int         field;
        const char *text;
        CsvRC       rc;
        CsvMsgID    msg;
    } const cases[] = {
        {0, "not a date", CSV_RC_MISC_ERROR, CSV_MSG_INVALID_DATE},
        {1, "R123456", CSV_RC_MISC_ERROR, CSV_MSG_TOO_MANY_VALUE_CHARS},
        {4, "1.5 x", CSV_RC_MISC_ERROR, CSV_MSG_INVALID_DECIMAL},
        {9, "x", CSV_RC_MISC_ERROR, CSV_MSG_VALUE_NOT_SPECIFIED},   /* no such field */
        {5, "RST", CSV_RC_MISC_ERROR, CSV_MSG_VALUE_NOT_SPECIFIED}, /* no criterion maps it */
    };
    // The first value is good and the second bad, so the reported place must be 1. It counts
    // within nums and is not the field's number: field 9 is reported as 1 too.
    for (const Case &c : cases) {
        int     nums[2] = {3, c.field};
        char    ok[] = "EAST";
        char   *vals[2] = {ok, const_cast<char *>(c.text)};
        int     err = -1;
        CsvHit *h = hit;
        /* The clerk may not update: a value failure is found before the
         * server is asked. */
        CsvRtn rc = CsvUpdateDoc(s.srv(), l.cf, &h, 2, nums, vals, &err);
        EXPECT_EQ(rc.RC, c.rc) << c.text;
        EXPECT_EQ(rc.Msg.ID, c.msg) << c.text;
        EXPECT_EQ(err, 1) << c.text;
        EXPECT_EQ(h, hit);
    }
}

// The parts are group id, two node numbers, name, start and stop, joined by dashes. The cases mark
// the limits: a name of 11 characters passes, 12 or none fail, 70000 is too large for a node
// number, and anything before or after the id refuses it.
TEST(LoadId, TheLoadIdTextIsParsed)
{
    struct Case {
        const char *text;
        bool        valid;
    } const cases[] = {
        {"5001-1-0-abc1-20250101-20250131", true},
        {"5001-1-0-ABCDEFGHIJK-1-2", true},
        {"5001-1-0-ABCDEFGHIJKL-1-2", false},
        {"5001-1-0--1-2", false},
        {"5001-1-0-ABC-1-2x", false},
        {"5001-1-0-ABC-1", false},
        {"x5001-1-0-ABC-1-2", false},
        {"5001-70000-0-ABC-1-2", false},
        {"5001-1-0-ABC--5-2", true},
        {"", false},
    };
    for (const Case &c : cases) {
        CsvLoad load{};
        EXPECT_EQ(CsvLoadIDValid(c.text, &load) != 0, c.valid) << c.text;
    }
    CsvLoad load{};
    ASSERT_TRUE(CsvLoadIDValid("5001-1-2-abc1-20250101-20250131", &load));
    EXPECT_EQ(load.agid, 5001);
    EXPECT_EQ(load.pri_nid, 1);
    EXPECT_EQ(load.sec_nid, 2);
    // The name is returned in upper case, though the text has abc1.
    EXPECT_STREQ(load.name, "ABC1");
    EXPECT_EQ(load.start, 20250101);
    EXPECT_EQ(load.stop, 20250131);
    // The first of the two dashes separates the parts and the second is the sign, which gives -5.
    ASSERT_TRUE(CsvLoadIDValid("5001-1-0-ABC--5-2", &load));
    EXPECT_EQ(load.start, -5);
}

// Each window holds its first and last second, both included, so its length is last - first + 1.
// They run from the newest to the oldest: an hour, a day, then steps of 90 days (7776000 seconds),
// and one last window for the rest.
TEST(LoadId, TheWindowsGrowBackToTheFirstSecond)
{
    int64_t       w[1024][2];
    const int64_t now = 1767225600; /* 2026-01-01 */
    int           n = CsLoadIdWindows(now, w, 1024);
    ASSERT_GT(n, 3);
    EXPECT_EQ(w[0][1], now);
    EXPECT_EQ(w[0][1] - w[0][0] + 1, 3600);
    EXPECT_EQ(w[1][1] - w[1][0] + 1, 86400);
    // Each window ends one second before the newer one begins, so no second is searched twice or
    // left out.
    for (int i = 1; i < n; i++)
        EXPECT_EQ(w[i][1], w[i - 1][0] - 1);
    for (int i = 2; i < n - 1; i++)
        EXPECT_EQ(w[i][1] - w[i][0] + 1, 7776000);
    EXPECT_EQ(w[n - 1][0], 1);
    // The 90-day steps stop at the first start that is not above 788943599. For this now, the day
    // window starts at 1767135601; 126 steps lead to 787359601, and the last window covers 1 to
    // 787359600, which makes n 129.
    EXPECT_GT(w[n - 2][0], 788943599 - 7776000);
    EXPECT_LE(w[n - 2][0], 788943599);
}

TEST(LoadId, TheSearchFindsTheLoadIdOfAHitInTheSystemLog)
{
    csvt::World   w;
    csvt::Session admin(w, csvt::kAdmin);
    Listed        l(admin, "Retail Statements");
    ASSERT_EQ(l.Query("CUST_NO = 'R10001'"), ARCCS_OKAY);
    CsvHit *hit = CsvGetFirstHit(admin.srv(), l.cf);
    ASSERT_NE(hit, nullptr);
    Listed log(admin, "System Log");
    // Preset so that the empty text below must have been written by the call.
    char   text[CSV_LOAD_ID_SIZE] = "x";
    /* None logged yet: every window is tried, the empty text and success. */
    CsvRtn rc = CsvGetLoadIDString(admin.srv(), log.cf, hit, text);
    EXPECT_EQ(rc.RC, CSV_RC_OKAY);
    EXPECT_STREQ(text, "");

    // Points into the hit's own record, so changes made to the handle further down show through
    // it.
    const ArcDocHandle *h = CsHitRecord(hit)->pADoc->handle;
    // The name may fill its array without a closing zero, so the length is bounded by the array.
    std::string         name(h->name, strnlen(h->name, sizeof h->name));
    std::string         id = std::to_string(l.ag()->agid) + "-" + std::to_string(h->pri_nid) + "-" +
                     std::to_string(h->sec_nid) + "-" + name + "-20250101-20250131";
    std::string msg = "LoadId(" + id + ")";
    /* The storage manager's message of the load, as a row of the log. */
    ArcApplGroup *lg = log.ag();
    ASSERT_GE(lg->flds_num, 5);
    // The row holds only pointers to the texts, so texts must live until the row has been added.
    // Each string field gets an empty text, so that none is left null.
    std::vector<ArcField>    row(lg->flds_num);
    std::vector<std::string> texts(lg->flds_num);
    for (ArcIndex i = 0; i < lg->flds_num; i++)
        if (lg->flds[i].type == 'S')
            row[i].str = &texts[i][0];
    // A minute ago lies inside the first window of one hour, so the newest search already finds
    // the row.
    row[0].b = ArcDate_GetCurrent('Z') - 60;
    row[3].n = 88;
    texts[4] = "Object stored: LoadId(" + id + ") Objects(1)";
    // Set again after the assignment, which may have moved the string's storage.
    row[4].str = &texts[4][0];
    ASSERT_EQ(ArcCS_DocAdd(&admin.pS->Server, lg, nullptr, row.data(), nullptr, 'N', 'N', nullptr),
              ARCCS_OKAY);
    rc = CsvGetLoadIDString(admin.srv(), log.cf, hit, text);
    EXPECT_EQ(rc.RC, CSV_RC_OKAY);
    // Only the part between the brackets is returned: neither the words before it nor the object
    // count after it.
    EXPECT_EQ(std::string(text), id);
    CsvLoad load{};
    EXPECT_TRUE(CsvLoadIDValid(text, &load));

    /* A name the LIKE text would read as a wildcard is refused unsent. */
    ArcDocHandle saved = *h;
    memcpy(CsHitRecord(hit)->pADoc->handle->name, "AB%C", 5);
    rc = CsvGetLoadIDString(admin.srv(), log.cf, hit, text);
    EXPECT_NE(rc.RC, CSV_RC_OKAY);
    // The text still held the id from the call before, so a refusal has to empty it.
    EXPECT_STREQ(text, "");
    *CsHitRecord(hit)->pADoc->handle = saved;
    EXPECT_NE(CsvGetLoadIDString(admin.srv(), log.cf, nullptr, text).RC, CSV_RC_OKAY);
}

} // namespace
