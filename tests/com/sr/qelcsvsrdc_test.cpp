/*
 * The document image: a retrieved sample document with two notes written
 * and restored into a fresh process behind its session, folder-name and
 * folder images, over a hit of the restored folder, and retrieved there
 * again byte for byte, on both roads; no storage-node account in the plain
 * image; a document without notes and without a user view; a document
 * stored in parts with its descriptor; refusals of changed, cut, foreign
 * and other-hit images; counts above their caps.
 */
#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "com/lg/qelcsvi.h"
#include "com/lg/sess/sess_fixture.h"
#include "cs/rec/qelcslob.h"
#include "sec/qelseckey.h"
#include "sr_child.h"

namespace
{

using srt::Bytes;

// The values are positions in the folder's criteria, so CUST_NO is Crit[1]. The order must match
// that of the sample folder.
enum { STMT_DATE, CUST_NO };

// Parent and child each build their key from the same fill, so no key has to be handed over.
ArcKey Key(unsigned char fill)
{
    ArcKey k;
    memset(k.bytes, fill, sizeof k.bytes);
    return k;
}

// The search values are non-const pointers that stay in the folder after Search returns, so they
// point to static arrays and not to literals or locals.
char g_empty[1] = "";
char g_cust[16] = "R10001";

// Returns the number of hits, or -1 when the search itself fails. Callers that need a hit test for
// a result above 0, which covers both cases.
long Search(CsvServer *srv, CsvFolder *cf)
{
    // Both values of every criterion get a valid empty text first; then only the customer number
    // is filled in.
    for (CsvNum i = 0; i < cf->NumCrit; i++) {
        cf->Crit[i].pSearchValue[0] = g_empty;
        cf->Crit[i].pSearchValue[1] = g_empty;
    }
    cf->Crit[CUST_NO].SearchOperator = CSV_OP_EQUAL;
    cf->Crit[CUST_NO].pSearchValue[0] = g_cust;
    CsvInvlSearchInfo bad{};
    CsvRtn            rc = CsvSearchFolder(srv, cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    return rc.RC == CSV_RC_OKAY ? CsvGetNumHits(srv, cf) : -1;
}

// The data callback has no parameter for a caller's context, so the pieces are collected here. It
// must be cleared before each retrieval, or the old bytes stay in front of the new ones.
std::string g_data;

// Appends by length and not as text, since document data may contain zero bytes and may arrive in
// more than one piece.
CsvBool Append(CsvFolder *, void *pData, long Length)
{
    g_data.append(static_cast<const char *>(pData), static_cast<size_t>(Length));
    return 1;
}

// The server and the folder-name save have the same signature, so one helper serves both: a call
// without a buffer for the length, then the real one. Any failure gives an empty vector, which the
// tests assert on.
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

Bytes SaveFolder(CsvServer *srv, CsvFolder *cf, const ArcKey &key, const char *file)
{
    // A folder has a call of its own for the length, so no refused save is needed to learn it.
    Bytes  img(CsvFolderCalculateSaveLength(srv, cf));
    size_t got = 0;
    if (CsvSaveFolder(srv, cf, &key, file, img.data(), img.size(), &got) != CSV_IMAGE_OKAY)
        img.clear();
    return img;
}

Bytes SaveDoc(CsvServer *srv, CsvDoc *doc, const ArcKey &key, const char *file)
{
    size_t len = 0;
    // Stricter than Save: the first call must answer that the buffer is too small, and the second
    // must write exactly the length announced. Otherwise the result is empty.
    if (CsvSaveDoc(srv, doc, &key, file, nullptr, 0, &len) != CSV_IMAGE_TOO_SMALL)
        return Bytes();
    Bytes img(len);
    if (CsvSaveDoc(srv, doc, &key, file, img.data(), img.size(), &len) != CSV_IMAGE_OKAY ||
        len != img.size())
        img.clear();
    return img;
}

std::string Plain(const ArcKey &key, const char *kind, const char *file, const Bytes &img)
{
    unsigned char *plain = nullptr;
    size_t         plain_len = 0;
    std::string    out;
    // A seal that does not open leaves the string empty, so callers check for that before they
    // search the text for things that must be absent.
    if (CsImgOpen(&key, kind, file, img.data(), img.size(), &plain, &plain_len))
        out.assign(reinterpret_cast<char *>(plain), plain_len);
    CsImgFreePlain(plain, plain_len);
    return out;
}

void Seed(const std::string &plain, const std::string &name)
{
    // Nothing is written unless the variable is set, so ordinary runs leave no seeds behind.
    if (const char *seeds = getenv("QEL_CSVSR_SEEDS"))
        srt::WriteFile(std::string(seeds) + "/" + name,
                       reinterpret_cast<const unsigned char *>(plain.data()), plain.size());
}

std::vector<std::string> NoteTexts(CsvDoc *doc)
{
    std::vector<std::string> out;
    // The texts come in list order, so the last element is the last note of the document.
    for (CsvNote *n = CsvGetFirstNote(doc); n != nullptr; n = CsvGetNextNote(n))
        out.push_back(n->pText);
    return out;
}

/* A session with the retrieved first hit of customer R10001 and its notes
 * (two added). */
struct Retrieved {
    // These are valid once Open succeeds. Nothing is released when the struct goes away; the test
    // logs off by itself.
    CsvServer  *srv = nullptr;
    CsvFolder  *cf = nullptr;
    CsvHit     *hit = nullptr;
    CsvDoc     *doc = nullptr;
    // A copy of the document's bytes, because g_data is used again by later retrievals.
    std::string data;

    ::testing::AssertionResult Open(sesst::World &w, sesst::Road road, bool notes)
    {
        CsvSetServerDisconnectMode(nullptr, 1);
        CsvRtn rc = w.Logon(road, e2e::kClerk, &srv);
        CsvSetServerDisconnectMode(nullptr, 0);
        if (rc.RC != CSV_RC_OKAY)
            return ::testing::AssertionFailure() << "logon " << rc.RC;
        // No hits at all is a failure here too, as the steps below need a first hit.
        if (CsvOpenFolder(srv, "Retail Statements", &cf).RC != CSV_RC_OKAY || Search(srv, cf) <= 0)
            return ::testing::AssertionFailure() << "folder or search";
        hit = CsvGetFirstHit(srv, cf);
        g_data.clear();
        if (CsvOpenDoc(srv, cf, hit, &doc, 0, 0, Append, nullptr).RC != CSV_RC_OKAY)
            return ::testing::AssertionFailure() << "document";
        data = g_data;
        if (notes) {
            // The notes already on the server are fetched before new ones are added, so the list
            // holds both kinds when it is saved.
            if (CsvRetrieveNotes(doc).RC != CSV_RC_OKAY)
                return ::testing::AssertionFailure() << "notes";
            for (const char *t : {"first note", "second note"})
                if (CsvAddNote(doc, 1, 1, 1, 10, 20, 'Y', t).RC != CSV_RC_OKAY)
                    return ::testing::AssertionFailure() << "note " << t;
        }
        return ::testing::AssertionSuccess();
    }
};

// The parameter picks the road of the logon; the round trip runs once for each.
class DocImage : public testing::TestWithParam<sesst::Road>
{
};

TEST_P(DocImage, RetrievalComesBackInAFreshProcessWithItsNotes)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    sesst::Road road = GetParam();
    Retrieved   r;
    ASSERT_TRUE(r.Open(w, road, true));
    ASSERT_FALSE(r.data.empty());
    const std::vector<std::string> notes = NoteTexts(r.doc);
    // At least two, not exactly two: the document may have notes of its own besides the ones
    // added.
    ASSERT_GE(notes.size(), 2u);
    CommonServerInternalServer *pS = sesst::Rec(r.srv);
    // The child checks that the user view is restored, which means something only if there is one
    // to save.
    ASSERT_NE(CsDocRecord(r.doc)->pUserView, nullptr);

    /* A node account in the session's storage-set cache stays out. */
    ASSERT_NE(pS->pStorageSetFirst, nullptr);
    ArcStorageSet *set = pS->pStorageSetFirst->pArcStorageSet;
    ASSERT_NE(set, nullptr);
    ASSERT_GT(set->node_num, 0);
    // Two distinctive strings are planted in the cached node, so that finding either in the plain
    // image can only mean that the account was written.
    strcpy(set->nodes[0].logon, "nodeuser7");
    strcpy(set->nodes[0].passwd, "nodepass7");

    const ArcKey key = Key(21);
    // The four images share one key, but each is sealed under its own file name, which the child
    // has to repeat.
    Bytes        srv_img = Save(CsvSaveServer, r.srv, key, "d.srv");
    Bytes        fnm_img = Save(CsvSaveFolderNames, r.srv, key, "d.fnm");
    Bytes        fld_img = SaveFolder(r.srv, r.cf, key, "d.fld");
    Bytes        doc_img = SaveDoc(r.srv, r.doc, key, "d.idoc");
    ASSERT_FALSE(srv_img.empty() || fnm_img.empty() || fld_img.empty());
    ASSERT_FALSE(doc_img.empty()) << "the length asked first is the length written";
    std::string plain = Plain(key, "idoc", "d.idoc", doc_img);
    ASSERT_FALSE(plain.empty());
    EXPECT_EQ(plain.find("nodeuser7"), std::string::npos);
    EXPECT_EQ(plain.find("nodepass7"), std::string::npos);
    // The node's name is found by the same kind of search that missed the account. This shows that
    // the node was written and that the absence above is no accident.
    EXPECT_NE(plain.find(set->nodes[0].name), std::string::npos) << "the node itself travels";
    Seed(plain, std::string("idoc-") + sesst::RoadName(road));

    const std::string dir = w.root();
    ASSERT_TRUE(srt::WriteFile(dir + "/d.srv", srv_img.data(), srv_img.size()));
    ASSERT_TRUE(srt::WriteFile(dir + "/d.fnm", fnm_img.data(), fnm_img.size()));
    ASSERT_TRUE(srt::WriteFile(dir + "/d.fld", fld_img.data(), fld_img.size()));
    ASSERT_TRUE(srt::WriteFile(dir + "/d.idoc", doc_img.data(), doc_img.size()));
    // The bytes retrieved here go along unsealed, for the child to compare with its own retrieval.
    ASSERT_TRUE(srt::WriteFile(
        dir + "/d.data", reinterpret_cast<const unsigned char *>(r.data.data()), r.data.size()));
    std::string log;
    // The number of notes and the text of the last one are handed over in the environment, since
    // the child has no other source for what the parent saw.
    EXPECT_TRUE(srt::RunChild(dir, "DocImageChild.RestoresAndRetrieves",
                              {{"QEL_CSVSR_CHILD", dir},
                               {"QEL_CSVSR_PROFILE", w.sample().UserProfile()},
                               {"QEL_CSVSR_NOTES", std::to_string(notes.size())},
                               {"QEL_CSVSR_LAST", notes.back()}},
                              &log))
        << log;
    // The session stays logged on while the child runs, so the restored one works beside it.
    CsvLogoff(r.srv, 0);
}

INSTANTIATE_TEST_SUITE_P(Roads, DocImage, testing::Values(sesst::kLocal, sesst::kNet),
                         [](const testing::TestParamInfo<sesst::Road> &i) {
                             return std::string(sesst::RoadName(i.param));
                         });

/* The half of the round trip that runs in the fresh process. */
TEST(DocImageChild, RestoresAndRetrieves)
{
    const char *dir = getenv("QEL_CSVSR_CHILD");
    // Without the directory from the parent there is nothing to restore, as in a plain run of all
    // tests.
    if (dir == nullptr)
        GTEST_SKIP() << "runs only inside the round trip";
    // The profile is set before CsvInit, the same order as in the other child test.
    ArcDBP_SetUserProfile(getenv("QEL_CSVSR_PROFILE"));
    CsvInitInfo info = sesst::InitInfo();
    ASSERT_NE(CsvInit(&info), 0);
    const ArcKey key = Key(21);
    std::string  d = dir;
    Bytes        srv_img = srt::ReadFile(d + "/d.srv"), fnm_img = srt::ReadFile(d + "/d.fnm"),
          fld_img = srt::ReadFile(d + "/d.fld"), doc_img = srt::ReadFile(d + "/d.idoc"),
          data = srt::ReadFile(d + "/d.data");
    CsvServer *srv = nullptr;
    // The order is fixed by what each call takes: the session comes first, folder names and folder
    // need the session, and the document needs session, folder and a hit.
    ASSERT_EQ(CsvRestoreServer(&key, "d.srv", srv_img.data(), srv_img.size(), nullptr, &srv),
              CSV_IMAGE_OKAY);
    ASSERT_EQ(CsvRestoreFolderNames(srv, &key, "d.fnm", fnm_img.data(), fnm_img.size()),
              CSV_IMAGE_OKAY);
    CsvFolder *cf = nullptr;
    ASSERT_EQ(CsvRestoreFolder(srv, &key, "d.fld", fld_img.data(), fld_img.size(), &cf),
              CSV_IMAGE_OKAY);
    // The search is run again to get a hit in this process. It must find the same first hit as in
    // the parent, because a document image is refused for any other hit.
    ASSERT_GT(Search(srv, cf), 0);
    CsvHit *hit = CsvGetFirstHit(srv, cf);
    CsvDoc *doc = nullptr;
    ASSERT_EQ(CsvRestoreDoc(srv, cf, hit, &key, "d.idoc", doc_img.data(), doc_img.size(), &doc),
              CSV_IMAGE_OKAY);
    ASSERT_NE(doc, nullptr);
    CommonServerInternalServer *pS = sesst::Rec(srv);
    CommonServerInternalDoc    *rec = CsDocRecord(doc);
    // From here on the links are checked: the session, folder, hit and application that the
    // document points to must be those of this process.
    EXPECT_EQ(CsvGetNumDocs(srv), 1);
    EXPECT_EQ(CsvGetHitForDoc(doc), hit);
    EXPECT_EQ(CsvGetFolderForDoc(doc), cf);
    EXPECT_EQ(rec->pServer, pS);
    EXPECT_STREQ(doc->pLogViewClassName, CsHitRecord(hit)->pAppl->name);
    ASSERT_NE(rec->pUserView, nullptr);
    EXPECT_EQ(rec->pUserView->pAppl, CsHitRecord(hit)->pAppl);
    EXPECT_EQ(pS->pStorageSetFirst, nullptr) << "storage sets are read anew before use";

    /* Notes in order with their texts, without asking the server. */
    std::vector<std::string> notes = NoteTexts(doc);
    EXPECT_EQ(notes.size(), static_cast<size_t>(atoi(getenv("QEL_CSVSR_NOTES"))));
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back(), getenv("QEL_CSVSR_LAST"));
    // The Reserved pointer of a public note leads to its internal record, which must belong to the
    // restored document.
    EXPECT_EQ(static_cast<CommonServerInternalNote *>(CsvGetFirstNote(doc)->Reserved)->pDoc, rec);

    /* The document retrieved again through the restored handles. */
    g_data.clear();
    ASSERT_EQ(CsvGetDocSegment(doc, 0, Append, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_data, std::string(data.begin(), data.end()));
    // The cache was empty right after the restore and is filled now, so the retrieval fetched the
    // storage set itself and did not need the accounts left out of the image.
    EXPECT_NE(pS->pStorageSetFirst, nullptr);

    // Closing must also take the restored document off the session's list, hence the count of 0
    // that follows.
    CsvCloseDoc(doc);
    EXPECT_EQ(CsvGetNumDocs(srv), 0);
    CsvLogoff(srv, 1);
    CsvTerm();
}

/* A descriptor of 25 pages, 10 per segment (three segments, two named
 * entries), two index names, page 3 with an id and two values, page 7 with
 * one value. */
std::string Descriptor()
{
    // The integers here are written with the high byte first, the reverse of the saved images: 25
    // becomes 00 00 00 19.
    std::string s;
    auto        u32 = [&s](uint32_t v) {
        for (int k = 3; k >= 0; --k)
            s += static_cast<char>((v >> (8 * k)) & 0xff);
    };
    auto u8 = [&s](uint8_t v) { s += static_cast<char>(v); };
    // A text is one length byte and its characters without a terminator, so it can have at most
    // 255.
    auto text = [&](const std::string &t) {
        u8(static_cast<uint8_t>(t.size()));
        s += t;
    };
    u32(0x2 | 0x4 | 0x8 | 0x100);
    u32(500);
    // 25 pages at 10 per segment make segments of 10, 10 and 5 pages, which is why the test sets
    // NumSegments to 3.
    u32(25);
    u32(10);
    u32(0);
    u32(100);
    text("AA");
    u32(70);
    text("AB");
    // The values of the pages refer to these names by position: 0 is Account and 1 is Name.
    u8(2);
    text("Account");
    text("Name");
    // Page 3 has the id "P3" and two values, 4711 under name 0 and Smith under name 1.
    u32(3);
    text("P3");
    u8(2);
    u8(0);
    u32(1);
    text("4711");
    u8(1);
    u32(2);
    text("Smith");
    // Page 7 has an empty id and a single value, so both forms of page entry are covered.
    u32(7);
    text("");
    u8(1);
    u8(0);
    u32(1);
    text("4712");
    // A zero in the place of the next page number ends the list.
    u32(0);
    return s;
}

std::string Put(const ArcLargeObject *lo)
{
    std::string out;
    // Turns the parsed descriptor back into bytes through a callback that appends to out.
    // Comparing two such strings checks the whole content without walking the structure.
    ArcCS_DocPutLargeObject(&qelcsv::pIconvStartupHandle, lo, &out,
                            [](void *pri, char *buf, size_t len) {
                                static_cast<std::string *>(pri)->append(buf, len);
                                return 1;
                            });
    return out;
}

TEST(DocImageLocal, NoNotesNoViewAndADocumentStoredInParts)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    Retrieved r;
    ASSERT_TRUE(r.Open(w, sesst::kLocal, false));
    CommonServerInternalDoc *rec = CsDocRecord(r.doc);
    CsDestroyNotes(rec->pNoteInfo);
    // The list is now empty but counts as fetched. The restore must keep the two apart: no notes,
    // and notes not asked for yet.
    rec->pNoteInfo->NotesRetrieved = 1;
    rec->pUserView = nullptr; /* the saved position is the views' count */
    const std::string desc = Descriptor();
    ArcLargeObject   *lo = nullptr;
    ASSERT_EQ(
        ArcCS_DocGetLargeObject(&qelcsv::pIconvStartupHandle, desc.data(), desc.size(), 1, &lo),
        ARCCS_OKAY);
    ASSERT_NE(lo, nullptr);
    // The parsed descriptor is hung on a document that was not stored in parts, so the save path
    // for descriptors can be tested without such a document in the archive.
    rec->pArcLargeObject = lo;
    r.doc->NumSegments = 3;
    // The figures and bytes are taken now, because the restore below replaces the open document
    // and lo must not be read after that.
    const uint32_t lo_pages = lo->pages, lo_segs = lo->segs_num, lo_page_infos = lo->page_info_num;
    const std::string lo_bytes = Put(lo);
    ASSERT_FALSE(lo_bytes.empty());
    ASSERT_GT(lo_page_infos, 0u);

    const ArcKey key = Key(22);
    Bytes        img = SaveDoc(r.srv, r.doc, key, "p.idoc");
    ASSERT_FALSE(img.empty());
    Seed(Plain(key, "idoc", "p.idoc", img), "idoc-parts");
    // Copied by value for the same reason: rec and r.doc belong to the document that the restore
    // replaces.
    const ArcDocHandle handle = rec->DocHandle;
    const CsvNum       ld = r.doc->NumLDFields;

    CsvDoc *back = nullptr;
    ASSERT_EQ(CsvRestoreDoc(r.srv, r.cf, r.hit, &key, "p.idoc", img.data(), img.size(), &back),
              CSV_IMAGE_OKAY);
    // The hit already had an open document. A successful restore takes its place and does not add
    // a second one.
    EXPECT_EQ(CsvGetNumDocs(r.srv), 1) << "the restored document is the only one";
    CommonServerInternalDoc *b = CsDocRecord(back);
    EXPECT_EQ(b->pUserView, nullptr);
    ASSERT_NE(b->pNoteInfo, nullptr);
    EXPECT_EQ(b->pNoteInfo->NumNotes, 0);
    EXPECT_TRUE(b->pNoteInfo->NotesRetrieved);
    EXPECT_EQ(CsvGetFirstNote(back), nullptr);
    EXPECT_EQ(back->NumSegments, 3);
    EXPECT_EQ(back->NumLDFields, ld);
    EXPECT_STREQ(b->DocHandle.name, handle.name);
    EXPECT_EQ(b->DocHandle.off, handle.off);
    // The pointer must lead to the handle inside the new record, not to the one of the record that
    // was saved.
    EXPECT_EQ(b->ADoc.handle, &b->DocHandle);
    const ArcLargeObject *got = static_cast<const ArcLargeObject *>(CsvGetLargeObjectPointer(back));
    ASSERT_NE(got, nullptr);
    EXPECT_EQ(got->misc, nullptr);
    EXPECT_EQ(got->pages, lo_pages);
    EXPECT_EQ(got->segs_num, lo_segs);
    EXPECT_EQ(got->page_info_num, lo_page_infos);
    EXPECT_EQ(got->idx_names_num, 2);
    EXPECT_EQ(Put(got), lo_bytes) << "attributes and page ids as they were";
    // Two attributes, one for each index name of the descriptor.
    EXPECT_EQ(CsvGetNumDocAttributes(back), 2);
    CsvCloseDoc(back);
    CsvLogoff(r.srv, 0);
}

TEST(DocImageTrust, ChangedCutForeignOrOtherHitImagesAreRefused)
{
    sesst::World w;
    ASSERT_TRUE(w.inited());
    Retrieved r;
    ASSERT_TRUE(r.Open(w, sesst::kLocal, false));
    const ArcKey key = Key(23), other = Key(24);
    Bytes        img = SaveDoc(r.srv, r.doc, key, "t.idoc");
    ASSERT_FALSE(img.empty());
    const size_t len = img.size();
    // A non-null dummy, so the null expected after each refusal shows that the call cleared it.
    CsvDoc      *back = reinterpret_cast<CsvDoc *>(1);
    for (size_t at : {size_t{0}, size_t{30}, len / 2, len - 1}) {
        Bytes bad = img;
        // Each round flips one bit in a fresh copy, at the start, near the front, in the middle or
        // in the last byte.
        bad[at] ^= 0x08;
        EXPECT_EQ(CsvRestoreDoc(r.srv, r.cf, r.hit, &key, "t.idoc", bad.data(), len, &back),
                  CSV_IMAGE_REFUSED)
            << "bit at " << at;
        EXPECT_EQ(back, nullptr);
    }
    EXPECT_EQ(CsvRestoreDoc(r.srv, r.cf, r.hit, &key, "t.idoc", img.data(), len - 1, &back),
              CSV_IMAGE_REFUSED);
    // Only the file name is wrong here, and only the key in the next call.
    EXPECT_EQ(CsvRestoreDoc(r.srv, r.cf, r.hit, &key, "t.fld", img.data(), len, &back),
              CSV_IMAGE_REFUSED);
    EXPECT_EQ(CsvRestoreDoc(r.srv, r.cf, r.hit, &other, "t.idoc", img.data(), len, &back),
              CSV_IMAGE_REFUSED);
    /* Another hit's document is not this image. */
    CsvHit *second = CsvGetNextHit(r.hit);
    ASSERT_NE(second, nullptr);
    // Key, name and bytes are all right, so the seal opens; the refusal comes from comparing the
    // image with the hit it is restored over.
    EXPECT_EQ(CsvRestoreDoc(r.srv, r.cf, second, &key, "t.idoc", img.data(), len, &back),
              CSV_IMAGE_REFUSED);
    // A zeroed hit that no search returned. It gives a different code from a bad image, since the
    // fault lies with the handle and not with the bytes.
    CsvHit foreign{};
    EXPECT_EQ(CsvRestoreDoc(r.srv, r.cf, &foreign, &key, "t.idoc", img.data(), len, &back),
              CSV_IMAGE_NOT_LISTED);
    EXPECT_EQ(CsvGetNumDocs(r.srv), 1) << "refusals leave the open document";

    std::string   plain = Plain(key, "idoc", "t.idoc", img);
    const auto   *p = reinterpret_cast<const unsigned char *>(plain.data());
    CsImgDocImage di;
    // The step grows with the size, so about 173 cuts at most are tried. The full length is not
    // among them.
    for (size_t cut = 0; cut < plain.size(); cut += 1 + plain.size() / 173)
        EXPECT_FALSE(CsImgReadDoc(p, cut, nullptr, &qelcsv::pIconvStartupHandle, &di))
            << "cut to " << cut;
    // One zero byte is added behind a complete image; the reader must insist on using up every
    // byte.
    std::string longer = plain + '\0';
    EXPECT_FALSE(CsImgReadDoc(reinterpret_cast<const unsigned char *>(longer.data()), longer.size(),
                              nullptr, &qelcsv::pIconvStartupHandle, &di));
    // The uncut image is read with the same arguments, which shows that the refusals above came
    // from the length alone.
    ASSERT_TRUE(CsImgReadDoc(p, plain.size(), nullptr, &qelcsv::pIconvStartupHandle, &di));
    CsImgFreeDocImage(&di);
    CsvLogoff(r.srv, 0);
}

TEST(DocImageTrust, CountsAboveTheirCapsAreRefusedBeforeAllocating)
{
    /* A bare document: the image ends with the note count, the storage-set
     * count and the descriptor's presence byte. */
    CommonServerInternalServer *pS =
        static_cast<CommonServerInternalServer *>(calloc(1, sizeof(CommonServerInternalServer)));
    CommonServerInternalDoc *d =
        static_cast<CommonServerInternalDoc *>(calloc(1, sizeof(CommonServerInternalDoc)));
    // The note info lives on the stack and is only lent to the record, so d is released with a
    // plain free below and not with a call that would release its notes.
    CommonServerInternalNoteInfo info{};
    d->pNoteInfo = &info;
    // Counted first and then written, so the vector ends exactly with the image and the offsets
    // from the end hold.
    CsImageWriter count = {nullptr, 0, 0};
    CsImgWriteDoc(&count, pS, d, nullptr);
    Bytes         img(count.len);
    CsImageWriter w = {img.data(), img.size(), 0};
    CsImgWriteDoc(&w, pS, d, nullptr);
    free(d);
    free(pS);
    CsImgDocImage di;
    // The bare image must be accepted as it is; each case below then differs from it in one count
    // only.
    ASSERT_TRUE(CsImgReadDoc(img.data(), img.size(), nullptr, nullptr, &di));
    CsImgFreeDocImage(&di);
    struct Case {
        const char *what;
        size_t      from_end;
        uint32_t    n;
    };
    // The offsets follow from the tail: a note count of 4 bytes, a storage-set count of 4 and a
    // presence byte of 1. The note count so starts 9 bytes from the end and the storage-set count
    // 5. A single note is refused as well, since the bytes left cannot hold one.
    const Case cases[] = {
        {"notes at the cap + 1", 9, 100001},
        {"notes 0x7fffffff", 9, 0x7fffffff},
        {"one note in no bytes", 9, 1},
        {"storage sets at the cap + 1", 5, 10001},
        {"storage sets 0x7fffffff", 5, 0x7fffffff},
    };
    for (const Case &c : cases) {
        Bytes         bad = img;
        CsImageWriter p = {bad.data() + bad.size() - c.from_end, 4, 0};
        CsImgPutU32(&p, c.n);
        EXPECT_FALSE(CsImgReadDoc(bad.data(), bad.size(), nullptr, nullptr, &di)) << c.what;
        // After a refusal the result holds no document, so the caller has nothing to release.
        EXPECT_EQ(di.pDoc, nullptr) << c.what;
    }
}

} // namespace
