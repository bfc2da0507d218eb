/*
 * The folder image: an opened sample folder written, restored into a fresh
 * process behind its session and folder-name images and searched there
 * without a new logon, on both roads; a between-default of a text field and
 * the criteria's choices and segments carried; the exact calculated
 * length; refusals of changed, cut and foreign images.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"
#include "sec/qelseckey.h"
#include "sr_child.h"

namespace
{

using srt::Bytes;

// These values index both cf->Crit and the field table flds of the ArcFolder, so their order must
// match the sample folder: CUST_NO is 1 in either array.
enum { STMT_DATE, CUST_NO, CUST_NAME, BRANCH, BALANCE };

// Every byte takes the same fill, so two processes that agree on one number hold the same key
// without passing it between them. Different fills give the tests a foreign key.
ArcKey Key(unsigned char fill)
{
    ArcKey k;
    memset(k.bytes, fill, sizeof k.bytes);
    return k;
}

// Search stores pointers to these arrays in the criteria and leaves them there, so they need
// static storage that outlives the call.
char g_empty[1] = "";
char g_cust[16] = "R10001";

/* The hits of customer R10001 in the open folder. */
long Search(CsvServer *srv, CsvFolder *cf)
{
    // Both values of every criterion are blanked first, so a default or a value from an earlier
    // search cannot narrow the result. Only the customer number set below then carries a value.
    for (CsvNum i = 0; i < cf->NumCrit; i++) {
        cf->Crit[i].pSearchValue[0] = g_empty;
        cf->Crit[i].pSearchValue[1] = g_empty;
    }
    // The operator is set explicitly because a folder may open with another default, such as the
    // between that Dress puts on this field.
    cf->Crit[CUST_NO].SearchOperator = CSV_OP_EQUAL;
    cf->Crit[CUST_NO].pSearchValue[0] = g_cust;
    CsvInvlSearchInfo bad{};
    CsvRtn            rc = CsvSearchFolder(srv, cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    // A failed search gives -1, which no caller can mistake for a count: the tests either ask for
    // more than zero or compare with a count already known to be positive.
    return rc.RC == CSV_RC_OKAY ? CsvGetNumHits(srv, cf) : -1;
}

// Works for any save function with this signature by calling it twice: first with no buffer, only
// to learn the length, then with a buffer of that size. The first result is ignored because a
// missing buffer is expected to be reported as too small. An empty vector tells the caller that
// the save failed.
Bytes Save(CsvImageRC (*save)(CsvServer *, const ArcKey *, const char *, unsigned char *, size_t,
                              size_t *),
           CsvServer *srv, const ArcKey &key, const char *file)
{
    size_t len = 0;
    save(srv, &key, file, nullptr, 0, &len);
    Bytes img(len);
    if (save(srv, &key, file, img.data(), img.size(), &len) != CSV_IMAGE_OKAY)
        img.clear();
    return img;
}

// Unlike Save, this makes no sizing call; it trusts CsvFolderCalculateSaveLength and then demands
// that exactly that many bytes were written. A calculated length that is too large therefore fails
// just as one that is too small does, and both show up as an empty vector.
Bytes SaveFolder(CsvServer *srv, CsvFolder *cf, const ArcKey &key, const char *file)
{
    size_t len = CsvFolderCalculateSaveLength(srv, cf);
    Bytes  img(len);
    size_t got = 0;
    if (CsvSaveFolder(srv, cf, &key, file, img.data(), img.size(), &got) != CSV_IMAGE_OKAY ||
        got != len)
        img.clear();
    return img;
}

/* Writes the plain image below the seal as a fuzz seed when QEL_CSVSR_SEEDS
 * names a directory. */
void Seed(const ArcKey &key, const char *kind, const char *file, const Bytes &img,
          const std::string &name)
{
    const char *seeds = getenv("QEL_CSVSR_SEEDS");
    if (seeds == nullptr)
        return;
    // Null and zero to begin with, because the free at the end runs whether or not the image could
    // be opened.
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    // The kind and file name must be the ones the image was sealed with, otherwise it does not
    // open and no seed is written.
    if (CsImgOpen(&key, kind, file, img.data(), img.size(), &plain, &plain_len))
        srt::WriteFile(std::string(seeds) + "/" + name, plain, plain_len);
    CsImgFreePlain(plain, plain_len);
}

class FldImage : public testing::TestWithParam<sesst::Road>
{
};

TEST_P(FldImage, FolderComesBackInAFreshProcessAndSearchesWithoutALogon)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    sesst::Road road = GetParam();
    CsvServer  *srv = nullptr;
    // No server exists before the logon, so the mode is set with a null server, and it is switched
    // back right after so that it covers this logon alone.
    CsvSetServerDisconnectMode(nullptr, 1);
    ASSERT_EQ(w.Logon(road, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CsvSetServerDisconnectMode(nullptr, 0);
    CsvFolder *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(srv, "Retail Statements", &cf).RC, CSV_RC_OKAY);
    // This count becomes the yardstick for the child process. It must be above zero, or a restored
    // folder that finds nothing would pass as equal.
    long hits = Search(srv, cf);
    ASSERT_GT(hits, 0);

    // The child builds the same key from the same fill and restores under the same three file
    // names. Changing a fill or a name on one side only makes the restore fail.
    const ArcKey key = Key(9);
    Bytes        srv_img = Save(CsvSaveServer, srv, key, "r.srv");
    Bytes        fnm_img = Save(CsvSaveFolderNames, srv, key, "r.fnm");
    Bytes        fld_img = SaveFolder(srv, cf, key, "r.fld");
    ASSERT_FALSE(srv_img.empty());
    ASSERT_FALSE(fnm_img.empty());
    ASSERT_FALSE(fld_img.empty()) << "the calculated length is the length written";
    Seed(key, "fld", "r.fld", fld_img, std::string("fld-") + sesst::RoadName(road));

    const std::string dir = w.root();
    ASSERT_TRUE(srt::WriteFile(dir + "/r.srv", srv_img.data(), srv_img.size()));
    ASSERT_TRUE(srt::WriteFile(dir + "/r.fnm", fnm_img.data(), fnm_img.size()));
    ASSERT_TRUE(srt::WriteFile(dir + "/r.fld", fld_img.data(), fld_img.size()));
    std::string log;
    // The child is the other test in this binary, picked by its full name, so renaming that test
    // means changing this string. Directory, profile and expected counts travel as environment
    // variables. The parent logs off only after the child has run, and the child's log is shown if
    // it fails.
    EXPECT_TRUE(srt::RunChild(dir, "FldImageChild.RestoresAndSearches",
                              {{"QEL_CSVSR_CHILD", dir},
                               {"QEL_CSVSR_PROFILE", w.sample().UserProfile()},
                               {"QEL_CSVSR_HITS", std::to_string(hits)},
                               {"QEL_CSVSR_CRIT", std::to_string(cf->NumCrit)}},
                              &log))
        << log;
    CsvLogoff(srv, 0);
}

// Each road becomes its own test, named by RoadName; gtest accepts only letters, digits and
// underscores in such a name.
INSTANTIATE_TEST_SUITE_P(Roads, FldImage, testing::Values(sesst::kLocal, sesst::kNet),
                         [](const testing::TestParamInfo<sesst::Road> &i) {
                             return std::string(sesst::RoadName(i.param));
                         });

/* The half of the round trip that runs in the fresh process. */
TEST(FldImageChild, RestoresAndSearches)
{
    // The variable is set only by the parent test, so in an ordinary run of the whole binary this
    // test skips instead of failing on absent files.
    const char *dir = getenv("QEL_CSVSR_CHILD");
    if (dir == nullptr)
        GTEST_SKIP() << "runs only inside the round trip";
    // No World is built here, so the test does its own setup: the profile first, then CsvInit,
    // with CsvTerm at the end.
    ArcDBP_SetUserProfile(getenv("QEL_CSVSR_PROFILE"));
    CsvInitInfo info = sesst::InitInfo();
    ASSERT_NE(CsvInit(&info), 0);
    const ArcKey key = Key(9);
    std::string  d = dir;
    Bytes        srv_img = srt::ReadFile(d + "/r.srv"), fnm_img = srt::ReadFile(d + "/r.fnm"),
          fld_img = srt::ReadFile(d + "/r.fld");
    CsvServer *srv = nullptr;
    // The session comes from the image alone; no logon is made anywhere in this process.
    ASSERT_EQ(CsvRestoreServer(&key, "r.srv", srv_img.data(), srv_img.size(), nullptr, &srv),
              CSV_IMAGE_OKAY);
    // The order of restores matters: server, folder names, folder. Tried before the names, the
    // folder image is turned down as not listed and the output stays null; the same bytes succeed
    // once the list is there.
    CsvFolder *cf = nullptr;
    EXPECT_EQ(CsvRestoreFolder(srv, &key, "r.fld", fld_img.data(), fld_img.size(), &cf),
              CSV_IMAGE_NOT_LISTED)
        << "no folder list yet";
    EXPECT_EQ(cf, nullptr);
    ASSERT_EQ(CsvRestoreFolderNames(srv, &key, "r.fnm", fnm_img.data(), fnm_img.size()),
              CSV_IMAGE_OKAY);
    ASSERT_EQ(CsvRestoreFolder(srv, &key, "r.fld", fld_img.data(), fld_img.size(), &cf),
              CSV_IMAGE_OKAY);
    ASSERT_NE(cf, nullptr);
    CommonServerInternalServer *pS = sesst::Rec(srv);
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    ASSERT_NE(f, nullptr);
    // The restored folder has to be tied in from all sides: its record points to the public
    // folder, is marked open and heads the session's list of open folders.
    EXPECT_STREQ(f->Name, "Retail Statements");
    EXPECT_EQ(f->pCsvFolder, cf);
    EXPECT_TRUE(f->Open);
    EXPECT_EQ(pS->NumOpenFolders, 1);
    EXPECT_EQ(pS->pOpenFolderFirst->pFolder, f);
    EXPECT_EQ(cf->NumCrit, atoi(getenv("QEL_CSVSR_CRIT")));
    ASSERT_NE(f->pArcFolder, nullptr);
    EXPECT_STREQ(f->pArcFolder->name, "Retail Statements");
    EXPECT_EQ(CsvGetNumHits(srv, cf), 0) << "a new hit list, no hits";
    // Hits are not carried in the image, so the search has to run again here and reach the
    // parent's count.
    EXPECT_EQ(Search(srv, cf), atol(getenv("QEL_CSVSR_HITS")));
    EXPECT_EQ(CsvCloseFolder(srv, cf, 1), 0);
    CsvLogoff(srv, 1);
    CsvTerm();
}

/* An opened folder dressed with what the sample does not have: a
 * between-default on a text field, choices on a criterion and a segment. */
void Dress(CsvFolder *cf)
{
    ArcFolder    *d = CsFolderRecord(cf)->pArcFolder;
    ArcFieldInfo &fld = d->flds[CUST_NO];
    // The text member is freed and replaced below, which is right only for a text field. A fatal
    // gtest assertion needs a function returning void, hence the return type of Dress.
    ASSERT_EQ(fld.type, 'S');
    fld.id_info.def_op = CSV_OP_BETWEEN;
    free(fld.id_info.def_value[0].str);
    free(fld.id_info.def_value[1].str);
    // Between needs a low and a high value. Both are heap copies, like the ones just freed, so
    // they can be released with free as well.
    fld.id_info.def_value[0].str = strdup("R10001");
    fld.id_info.def_value[1].str = strdup("R10009");

    CsvCrit &c = cf->Crit[BRANCH];
    // Only the array of pointers is on the heap; the choice texts are static, so they stay valid
    // after Dress returns.
    free(c.ppChoices);
    static char north[] = "NORTH", south[] = "SOUTH";
    c.ppChoices = static_cast<char **>(calloc(3, sizeof(char *)));
    c.ppChoices[0] = north;
    c.ppChoices[1] = nullptr; /* a missing choice comes back empty */
    c.ppChoices[2] = south;
    c.NumChoices = 3;

    CsvCrit &s = cf->Crit[STMT_DATE];
    ASSERT_EQ(s.pSegments, nullptr);
    // Two segments are made but only the second gets a record. The first stays zeroed, so the
    // image has to carry a segment without a record as well as one with it.
    s.pSegments = static_cast<CsvSegment *>(calloc(2, sizeof(CsvSegment)));
    s.NumSegments = 2;
    auto *seg =
        static_cast<CommonServerInternalSegment *>(calloc(1, sizeof(CommonServerInternalSegment)));
    seg->StartDateQualifier = 'Z';
    seg->pArcSegment = static_cast<ArcSegment *>(calloc(1, sizeof(ArcSegment)));
    seg->pArcSegment->agid = 5001;
    strcpy(seg->pArcSegment->table_name, "SEG001");
    // The value needs more than 32 bits, so a cut would show: kept in 32 bits it would come back
    // as 0x3456789a.
    seg->pArcSegment->post_date = 0x123456789all;
    s.pSegments[1].Reserved = seg;
}

TEST(FldImageDressed, DefaultTextsChoicesAndSegmentsAreCarried)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    CsvServer *srv = nullptr;
    ASSERT_EQ(w.Logon(sesst::kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CsvFolder *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(srv, "Retail Statements", &cf).RC, CSV_RC_OKAY);
    Dress(cf);
    const ArcKey key = Key(10);
    Bytes        img = SaveFolder(srv, cf, key, "d.fld");
    ASSERT_FALSE(img.empty());
    Seed(key, "fld", "d.fld", img, "fld-dressed");
    // Read before the restore, because restoring the same folder takes the place of the open one:
    // the open count checked further down is still one. From then on the test uses back, not cf.
    const CsvNum query = cf->NumQueryCrit, first = cf->QueryOrder[0];

    CsvFolder *back = nullptr;
    ASSERT_EQ(CsvRestoreFolder(srv, &key, "d.fld", img.data(), img.size(), &back), CSV_IMAGE_OKAY);
    ASSERT_NE(back, nullptr);
    ArcFolder    *d = CsFolderRecord(back)->pArcFolder;
    ArcFieldInfo &fld = d->flds[CUST_NO];
    EXPECT_EQ(fld.id_info.def_op, CSV_OP_BETWEEN);
    EXPECT_STREQ(fld.id_info.def_value[0].str, "R10001");
    EXPECT_STREQ(fld.id_info.def_value[1].str, "R10009");
    const CsvCrit &c = back->Crit[BRANCH];
    ASSERT_EQ(c.NumChoices, 3);
    EXPECT_STREQ(c.ppChoices[0], "NORTH");
    EXPECT_STREQ(c.ppChoices[1], "");
    EXPECT_STREQ(c.ppChoices[2], "SOUTH");
    const CsvCrit &s = back->Crit[STMT_DATE];
    ASSERT_EQ(s.NumSegments, 2);
    // A segment saved without a record must come back without one, not with an empty record.
    EXPECT_EQ(s.pSegments[0].Reserved, nullptr);
    auto *seg = static_cast<CommonServerInternalSegment *>(s.pSegments[1].Reserved);
    ASSERT_NE(seg, nullptr);
    EXPECT_EQ(seg->StartDateQualifier, 'Z');
    EXPECT_EQ(seg->pArcSegment->agid, 5001);
    EXPECT_STREQ(seg->pArcSegment->table_name, "SEG001");
    EXPECT_EQ(seg->pArcSegment->post_date, 0x123456789all);
    EXPECT_EQ(back->NumQueryCrit, query);
    EXPECT_EQ(back->QueryOrder[0], first);
    EXPECT_EQ(back->Reserved, CsFolderRecord(back));
    EXPECT_EQ(sesst::Rec(srv)->NumOpenFolders, 1) << "the only open folder";
    EXPECT_GT(Search(srv, back), 0);

    /* A folder missing from the list restores as nothing. */
    CsvDestroyFoldersList(srv);
    // A non-null marker that is never dereferenced; the null check after the call then proves that
    // the restore itself cleared the output.
    CsvFolder *none = reinterpret_cast<CsvFolder *>(1);
    EXPECT_EQ(CsvRestoreFolder(srv, &key, "d.fld", img.data(), img.size(), &none),
              CSV_IMAGE_NOT_LISTED);
    EXPECT_EQ(none, nullptr);
    CsvLogoff(srv, 0);
}

TEST(FldImageTrust, ChangedCutOrForeignImagesAreRefused)
{
    sesst::World w;
    CsvServer   *srv = nullptr;
    ASSERT_EQ(w.Logon(sesst::kLocal, e2e::kClerk, &srv).RC, CSV_RC_OKAY);
    CsvFolder *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(srv, "Retail Statements", &cf).RC, CSV_RC_OKAY);
    const ArcKey key = Key(11), other = Key(12);
    Bytes        img = SaveFolder(srv, cf, key, "t.fld");
    ASSERT_FALSE(img.empty());
    const size_t len = img.size();
    // One byte short of the exact length. The save must refuse it and still report the full
    // length, so that a caller can retry with a large enough buffer.
    Bytes        small(len - 1);
    size_t       need = 0;
    EXPECT_EQ(CsvSaveFolder(srv, cf, &key, "t.fld", small.data(), small.size(), &need),
              CSV_IMAGE_TOO_SMALL);
    EXPECT_EQ(need, len);

    CsvFolder *back = reinterpret_cast<CsvFolder *>(1);
    // The offsets take in the first byte, the last byte and places between them, so a change at
    // either end or in the middle is noticed. Each round flips one bit in a new copy, keeping the
    // changes apart.
    for (size_t at : {size_t{0}, size_t{30}, len / 2, len - 20, len - 1}) {
        Bytes bad = img;
        bad[at] ^= 0x10;
        EXPECT_EQ(CsvRestoreFolder(srv, &key, "t.fld", bad.data(), bad.size(), &back),
                  CSV_IMAGE_REFUSED)
            << "bit at " << at;
        EXPECT_EQ(back, nullptr);
    }
    // Three more mismatches, one at a time: half the bytes, the right bytes under another file
    // name, and the right bytes under another key.
    EXPECT_EQ(CsvRestoreFolder(srv, &key, "t.fld", img.data(), len / 2, &back), CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsvRestoreFolder(srv, &key, "t.srv", img.data(), len, &back), CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsvRestoreFolder(srv, &other, "t.fld", img.data(), len, &back), CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsFolderRecord(cf)->pCsvFolder, cf) << "a refused image leaves the folder";

    // With the seal removed, the reader can be tested on its own; through the sealed image, a
    // damaged body would be refused before it got that far.
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    ASSERT_TRUE(CsImgOpen(&key, "fld", "t.fld", img.data(), len, &plain, &plain_len));
    /* Sealed as a server image, it is no server image. */
    Bytes  as_srv(plain_len + ARCKEY_SEAL_OVERHEAD);
    // This seal is valid for its key, kind and name, so the refusal has to come from the content,
    // which still begins with the folder tag.
    size_t m = CsImgSeal(&key, "srv", "t.fld", plain, plain_len, as_srv.data(), as_srv.size());
    ASSERT_GT(m, 0u);
    CsvServer *no = nullptr;
    EXPECT_EQ(CsvRestoreServer(&key, "t.fld", as_srv.data(), m, nullptr, &no), CSV_IMAGE_REFUSED);
    char       name[CSV_FOLDER_LIST_NAME_SIZE];
    ArcFolder *d = nullptr;
    CsvFolder *c = nullptr;
    // The step grows with the image so that at most 211 cuts are tried: 2110 bytes give a step of
    // 11 and 192 cuts. A short image is cut at every length.
    for (size_t cut = 0; cut < plain_len; cut += 1 + plain_len / 211)
        EXPECT_FALSE(CsImgReadFolder(plain, cut, nullptr, name, &d, &c)) << "cut to " << cut;
    // One byte too many is refused as well, so the reader must end exactly at the end of the
    // image.
    Bytes longer(plain, plain + plain_len);
    longer.push_back(0);
    EXPECT_FALSE(CsImgReadFolder(longer.data(), longer.size(), nullptr, name, &d, &c));
    // The untouched bytes are read last, which shows that the refusals came from the cuts and the
    // extra byte. On success the caller owns both parts and releases them together.
    ASSERT_TRUE(CsImgReadFolder(plain, plain_len, nullptr, name, &d, &c));
    EXPECT_STREQ(name, "Retail Statements");
    CsImgFreeFolderBuild(d, c);
    CsImgFreePlain(plain, plain_len);
    CsvLogoff(srv, 0);
}

TEST(FldImageTrust, CountsAndOrdersOutsideTheCriteriaAreRefused)
{
    /* head, name "F", criterion count, [criterion settings], query order. */
    struct Case {
        const char *what;
        uint32_t    crit;
        uint32_t    order_num;
        uint32_t    order_value;
    };
    // Each case breaks one rule. In the third, two order entries of 0 are valid indexes, but one
    // criterion allows only one entry. In the fourth, the entry count fits, but with one criterion
    // the only valid index is 0, not 1.
    const Case cases[] = {
        {"criteria at the cap + 1", CSV_MAX_CRIT + 1, 0, 0},
        {"criteria 0x7fffffff", 0x7fffffff, 0, 0},
        {"order longer than the criteria", 1, 2, 0},
        {"order names no criterion", 1, 1, 1},
    };
    for (const Case &k : cases) {
        Bytes         img(4096);
        CsImageWriter w = {img.data(), img.size(), 0};
        CsImgPutHead(&w, "QFLD");
        CsImgPutText(&w, "F");
        CsImgPutU32(&w, k.crit);
        // At most two blank criteria are written whatever the count claims, so the huge counts
        // stay mere claims and the writer remains within its 4096 bytes.
        CsvCrit crit{};
        for (uint32_t i = 0; i < k.crit && i < 2; ++i)
            CsImgPutCsvCrit(&w, &crit);
        CsImgPutU32(&w, k.order_num);
        for (uint32_t i = 0; i < k.order_num; ++i)
            CsImgPutU32(&w, k.order_value);
        // Leaves 64 zero bytes behind what was written, so the image does not simply end at the
        // bad value.
        img.resize(w.len + 64);
        char       name[CSV_FOLDER_LIST_NAME_SIZE];
        ArcFolder *d = nullptr;
        CsvFolder *c = nullptr;
        EXPECT_FALSE(CsImgReadFolder(img.data(), img.size(), nullptr, name, &d, &c)) << k.what;
        EXPECT_EQ(d, nullptr) << k.what;
    }
}

TEST(FldImageLayout, HeadNameAndCriteriaAtTheirOffsets)
{
    // Zeroed records on the stack are enough, since the writer reaches the other two through the
    // pointers set here. No session is needed.
    CommonServerInternalFolder f{};
    CsvFolder                  cf{};
    ArcFolder                  d{};
    strcpy(f.Name, "AB");
    f.pCsvFolder = &cf;
    f.pArcFolder = &d;
    cf.NumCrit = 1;
    cf.Crit[0].Type = 'S';
    // Every byte differs, so the byte order shows: 0x01020304 must appear as 4, 3, 2, 1, lowest
    // byte first.
    cf.Crit[0].NumPermittedSearchOperators = 0x01020304;
    cf.Crit[0].PermittedSearchOperators = 0x0506;
    cf.NumQueryCrit = 1;
    Bytes         img(4096);
    CsImageWriter w = {img.data(), img.size(), 0};
    CsImgWriteFolder(&w, &f);
    /* tag 0/4, version 4/2, name 6/4+2, NumCrit 12/4, Type 16/1,
     * NumPermittedSearchOperators 17/4, PermittedSearchOperators 21/2. */
    const Bytes want = {'Q', 'F', 'L', 'D', 1,   0, 3, 0, 0, 0, 'A', 'B',
                        1,   0,   0,   0,   'S', 4, 3, 2, 1, 6, 5};
    ASSERT_GT(w.len, want.size());
    // Only the first 23 bytes are compared; the rest of the image is not pinned here. The name AB
    // is stored with 3 in its length field but only two bytes of text and no terminator.
    EXPECT_EQ(Bytes(img.begin(), img.begin() + static_cast<long>(want.size())), want);
}

} // namespace
