/*
 * qelcsvdc_fake.cpp - open documents through the fake of the client/server
 * API: the data in scripted chunks, the large-object descriptor split off
 * the front at every place, a failing get, documents of the same hit
 * sharing their notes and descriptor, and the physical view.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "cs/base/qelparms.h"
#include "cs/rec/qelcslob.h"
#include "iconv/qeliconv.h"
#include "hit_bed.h"

namespace
{

/* What the front end's data callback received, chunk by chunk. */
std::vector<std::string> g_chunks;
CsvFolder               *g_folder_seen = nullptr;

// Copies the chunk by its given length, since the data may hold zero bytes and nothing here relies
// on the buffer outliving the call. Returning 1 asks for more data; a callback that returns 0
// cancels the transfer.
CsvBool Collect(CsvFolder *pCsvFolder, void *pData, long Length)
{
    g_folder_seen = pCsvFolder;
    g_chunks.emplace_back(static_cast<const char *>(pData), static_cast<size_t>(Length));
    return 1;
}

std::string Joined()
{
    std::string out;
    for (const std::string &c : g_chunks)
        out += c;
    return out;
}

// Appends the number high byte first, whatever the byte order of the machine: 150 becomes 00 00 00
// 96 in hex.
void Put32(std::string &s, uint32_t v)
{
    for (int k = 3; k >= 0; --k)
        s += static_cast<char>((v >> (8 * k)) & 0xff);
}

/* A descriptor of 5 pages, 2 per segment: 3 segments, the later two named. */
std::string Descriptor()
{
    std::string s;
    Put32(s, 0); /* version */
    Put32(s, 5); /* pages */
    Put32(s, 2); /* pages per segment */
    // The first segment has no entry of its own. An entry is two numbers and a text with its
    // length in front, so the byte 2 must match "AB"; the last segment's name has length zero. The
    // whole descriptor comes to 37 bytes: 12 for the three numbers, 11 and 9 for the entries, 1
    // for the index count and 4 for the end mark.
    Put32(s, 100);
    Put32(s, 50);
    s += '\x02';
    s += "AB";
    Put32(s, 150);
    Put32(s, 60);
    s += '\x00';
    s += '\x00'; /* no index names */
    Put32(s, 0); /* end mark */
    return s;
}

// Gives a test one session, one bed of folder, group and applications, and one hit to open. The
// fake's script and the collected chunks are global, so they are cleared before the test body
// runs.
class FakeDoc : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        g_chunks.clear();
        g_folder_seen = nullptr;
        ses = new fakecs::Session();
        bed = new hitbed::Bed();
        hitbed::Values v;
        v.cust = "C1";
        doc = bed->Doc(v);
        // The calls under test are handed just UserHit. Reserved leads from there back to the
        // internal hit, which carries the group, the application and the document.
        hit.UserHit.Reserved = &hit;
        hit.pApplGroup = &bed->ag;
        hit.pAppl = &bed->appls[0];
        hit.pADoc = doc;
    }
    void TearDown() override
    {
        // Open documents go first, because they belong to the session and were opened against the
        // bed. The hit's document is freed with the help of the bed's group, so that has to happen
        // before the bed is deleted.
        CsvCloseAllDocs(ses->srv);
        CsFreeUserViews(ses->pS);
        CsFreeStorageSets(ses->pS);
        ArcCS_DocFree(&bed->ag, doc);
        delete bed;
        delete ses;
        fakecs::Reset();
        CsvTerm();
    }
    /* The hit's document is one stored in parts with a descriptor of len
     * bytes. */
    void LargeObject(size_t len)
    {
        strcpy(doc->handle->name, "1FAA$B");
        // This length decides where the descriptor ends and the page data begins, so tests pass
        // the exact size of the descriptor they script.
        doc->handle->len = static_cast<uint32_t>(len);
    }
    // Opens the fixture's hit with Collect as the data callback. With DoNotCallback set to 1 the
    // document is opened without its data being delivered.
    CsvRtn Open(CsvDoc **pp, CsvBool DoNotCallback = 0)
    {
        return CsvOpenDoc(ses->srv, &bed->cf, &hit.UserHit, pp, DoNotCallback, 0, Collect, nullptr);
    }

    fakecs::Session        *ses = nullptr;
    hitbed::Bed            *bed = nullptr;
    // Owned by the fixture and freed in TearDown; an opened document works on its own copy of the
    // values.
    ArcDoc                 *doc = nullptr;
    CommonServerInternalHit hit{};
};

TEST_F(FakeDoc, PlainDataArrivesChunkByChunkWithTheFolder)
{
    fakecs::script().doc_chunks = {"first ", "second ", "third"};
    CsvDoc *d = nullptr;
    CsvRtn  rc = Open(&d);
    ASSERT_EQ(rc.RC, CSV_RC_OKAY);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(g_chunks, (std::vector<std::string>{"first ", "second ", "third"}));
    EXPECT_EQ(g_folder_seen, &bed->cf);
    EXPECT_EQ(d->Type, 'L');
    EXPECT_EQ(d->ViewerType, 'L');
    EXPECT_EQ(d->NumSegments, 1);
    EXPECT_FALSE(CsvDocIsLargeObject(d));
    EXPECT_EQ(CsvGetNumDocs(ses->srv), 1);
    EXPECT_EQ(CsvGetDocForHit(ses->srv, &hit.UserHit), d);
    EXPECT_EQ(CsvGetHitForDoc(d), &hit.UserHit);
    EXPECT_EQ(CsvGetFolderForDoc(d), &bed->cf);
    /* The document holds its own values. */
    CommonServerInternalDoc *r = CsDocRecord(d);
    // Different addresses with equal contents show a real copy, so the document does not depend on
    // the hit list's field array.
    EXPECT_NE(r->ADoc.flds, doc->flds);
    EXPECT_STREQ(r->ADoc.flds[hitbed::CUST].str, "C1");
    // The copied record has to point at the handle inside itself; a pointer carried over from the
    // hit would dangle once the hit's document is freed.
    EXPECT_EQ(r->ADoc.handle, &r->DocHandle);
}

TEST_F(FakeDoc, TheDescriptorIsSplitOffAtEveryPlace)
{
    const std::string desc = Descriptor();
    const std::string body = "page data of the first segment";
    const std::string all = desc + body;
    // Starting at 1 and stopping before the full size keeps both scripted chunks non-empty. With
    // 37 bytes of descriptor and 30 of body the cut runs from 1 to 66.
    for (size_t cut = 1; cut < all.size(); ++cut) {
        SCOPED_TRACE(cut);
        fakecs::Reset();
        g_chunks.clear();
        LargeObject(desc.size());
        fakecs::script().doc_chunks = {all.substr(0, cut), all.substr(cut)};
        CsvDoc *d = nullptr;
        ASSERT_EQ(Open(&d).RC, CSV_RC_OKAY);
        EXPECT_EQ(Joined(), body);
        /* The front end never gets an empty piece. */
        for (const std::string &c : g_chunks)
            EXPECT_FALSE(c.empty());
        // Up to a cut of 37 the first chunk is used up by the descriptor, so the body arrives in
        // one piece at most split from descriptor bytes. At 38 the first chunk has one body byte
        // left over, which is delivered by itself, and the other 29 follow as a second piece.
        EXPECT_EQ(g_chunks.size(), cut <= desc.size() ? 1u : 2u);
        ASSERT_TRUE(CsvDocIsLargeObject(d));
        EXPECT_EQ(d->NumSegments, 3);
        EXPECT_EQ(d->NumPagesInSegment, 2);
        // Five pages at two per segment give 2, 2 and 1.
        EXPECT_EQ(d->NumPagesInLastSegment, 1);
        // Closed in every round, because an open document of the same hit shares its descriptor
        // and the next round has to parse its own.
        CsvCloseDoc(d);
    }
}

TEST_F(FakeDoc, DescriptorInOneByteChunksAndAChunkEndingAtItsEnd)
{
    const std::string desc = Descriptor();
    LargeObject(desc.size());
    // Every four-byte number is now spread over four chunks, so the parser has to gather bytes
    // across calls. The 37th chunk ends exactly with the descriptor and must not cause a callback.
    for (char c : desc)
        fakecs::script().doc_chunks.push_back(std::string(1, c));
    fakecs::script().doc_chunks.push_back("rest");
    CsvDoc *d = nullptr;
    ASSERT_EQ(Open(&d).RC, CSV_RC_OKAY);
    EXPECT_EQ(g_chunks, std::vector<std::string>{"rest"});
    EXPECT_EQ(d->NumSegments, 3);
}

TEST_F(FakeDoc, BrokenOrShortDescriptorLeavesNoDocument)
{
    std::string desc = Descriptor();
    struct Case {
        const char              *what;
        std::vector<std::string> chunks;
    } const cases[] = {
        /* pages per segment 0 fails the parse */
        {"bad", {std::string(4, '\0') + std::string("\0\0\0\5", 4) + std::string(4, '\0') + "xx"}},
        {"short", {desc.substr(0, 7)}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        fakecs::Reset();
        g_chunks.clear();
        LargeObject(desc.size());
        fakecs::script().doc_chunks = c.chunks;
        CsvDoc *d = nullptr;
        CsvRtn  rc = Open(&d);
        EXPECT_NE(rc.RC, CSV_RC_OKAY);
        EXPECT_EQ(d, nullptr);
        // The caller got no pointer it could close, so an entry left behind would stay in the
        // session until all documents are closed.
        EXPECT_EQ(CsvGetNumDocs(ses->srv), 0);
        // Descriptor bytes are never passed to the front end, not even when the open fails.
        EXPECT_TRUE(g_chunks.empty());
    }
}

TEST_F(FakeDoc, FailingGetOrResourceHandleLeavesNoDocument)
{
    CsvDoc *d = nullptr;
    fakecs::script().doc_rc = ARCCS_FAILED;
    EXPECT_NE(Open(&d).RC, CSV_RC_OKAY);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(CsvGetNumDocs(ses->srv), 0);

    // Clears the scripted data failure and the recorded requests, so that the second half fails
    // for the resource handle alone and counts from zero.
    fakecs::Reset();
    // With a resource id set, the open asks for the resource handle before the data. That is why a
    // single request is on record after the failure.
    doc->handle->rid = 7;
    fakecs::script().res_rc = ARCCS_FAILED;
    EXPECT_NE(Open(&d).RC, CSV_RC_OKAY);
    EXPECT_EQ(d, nullptr);
    EXPECT_EQ(fakecs::requests().size(), 1u); /* no data asked for */
}

TEST_F(FakeDoc, ACancelByTheFrontEndEndsTheTransfer)
{
    fakecs::script().doc_chunks = {"a", "b", "c"};
    CsvDoc *d = nullptr;
    // Uses its own callback instead of Collect, refusing the first chunk. The result is the
    // separate cancel code, so a front end can tell its own stop from a failed transfer.
    CsvRtn  rc = CsvOpenDoc(
         ses->srv, &bed->cf, &hit.UserHit, &d, 0, 0,
         [](CsvFolder *, void *, long) -> CsvBool { return 0; }, nullptr);
    EXPECT_EQ(rc.RC, CSV_RC_CANCEL);
    EXPECT_EQ(d, nullptr);
}

TEST_F(FakeDoc, SameHitTwiceSharesNotesAndDescriptorUntilTheLastCloses)
{
    const std::string desc = Descriptor();
    LargeObject(desc.size());
    fakecs::script().doc_chunks = {desc + "body"};
    CsvDoc *a = nullptr, *b = nullptr;
    ASSERT_EQ(Open(&a).RC, CSV_RC_OKAY);
    g_chunks.clear();
    // Without callbacks no descriptor can come in with the data, so the second document can get
    // one just by sharing that of the first.
    ASSERT_EQ(Open(&b, 1).RC, CSV_RC_OKAY);
    EXPECT_TRUE(g_chunks.empty()); /* nothing retrieved */
    EXPECT_EQ(CsvGetLargeObjectPointer(a), CsvGetLargeObjectPointer(b));
    EXPECT_EQ(CsDocRecord(a)->pNoteInfo, CsDocRecord(b)->pNoteInfo);
    EXPECT_EQ(CsvGetNextDoc(a), b);
    EXPECT_EQ(CsvGetPrevDoc(b), a);
    // The document that brought the descriptor in is closed first, the order in which a descriptor
    // owned by one document alone would be lost to the other.
    CsvCloseDoc(a);
    EXPECT_EQ(CsvGetNumDocs(ses->srv), 1);
    ASSERT_TRUE(CsvDocIsLargeObject(b));
    /* The shared descriptor is intact (ASan would see a freed one). */
    EXPECT_EQ(static_cast<ArcLargeObject *>(CsvGetLargeObjectPointer(b))->segs_num, 3u);
    EXPECT_EQ(CsvGetDocForHit(ses->srv, &hit.UserHit), b);
    // The document stays open but no longer answers for its hit, so the lookup below finds none.
    CsvIgnoreDocDuringHitTest(b);
    EXPECT_EQ(CsvGetDocForHit(ses->srv, &hit.UserHit), nullptr);
}

TEST_F(FakeDoc, SegmentNumbersAtOrPastTheCountAreRefused)
{
    const std::string desc = Descriptor();
    LargeObject(desc.size());
    fakecs::script().doc_chunks = {desc};
    CsvDoc *d = nullptr;
    ASSERT_EQ(Open(&d).RC, CSV_RC_OKAY);
    // Drops the requests made by the open, so the counts below cover just the segment calls.
    fakecs::Reset();
    fakecs::script().doc_chunks = {"segment two"};
    g_chunks.clear();
    // Segments are numbered from 0, so 2 is the last of the three.
    ASSERT_EQ(CsvGetDocSegment(d, 2, Collect, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(Joined(), "segment two");
    ASSERT_EQ(fakecs::requests().size(), 1u);
    EXPECT_EQ(fakecs::requests()[0].id, 2);
    // 3 equals the count, 4 lies past it and -1 before the start. They are turned down before
    // anything is asked of the server, which the unchanged request count below proves.
    for (CsvSegNum bad : {3, 4, -1}) {
        CsvRtn rc = CsvGetDocSegment(d, bad, Collect, nullptr);
        EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
        EXPECT_EQ(rc.Msg.ID, CSV_MSG_INVALID_SEGMENT_NUM);
    }
    EXPECT_EQ(fakecs::requests().size(), 1u);
}

TEST_F(FakeDoc, PhysicalViewFromTheFixedViewText)
{
    std::string fv =
        "[@_FIXED_@]\nCC=ANSI\nTRC=1\nPR=SOSI3\nRECFM=V\nLRECL=133\nCDPG=500\nLNCT=60\n"
        "ORIENT=90\nPAGES=SEL\nPWIDTH=8.50\nPLENGTH=11.00\nPRTOPT=-opt x\n"
        "AFP2LINE_CMD=afp2line -x 3 -c 15 -l 8\nVALROW=2\nVALCOL=4\n"
        "VALVALUE=PAGE\nPAGEHDRROWS=3\nFLDHDRROWS=1\n";
    // The application now points into a local string. The pointer has to be cleared before the
    // test body ends, since TearDown runs after the string is gone.
    bed->appls[0].fixed_view = &fv[0];
    CsvDoc *d = nullptr;
    ASSERT_EQ(Open(&d, 1).RC, CSV_RC_OKAY);
    // Several keywords are reduced to one character: ANSI gives its first letter, SOSI3 its digit,
    // 90 degrees the '9' and SEL the 'S'.
    EXPECT_EQ(d->CarriageControl, 'A');
    EXPECT_EQ(d->TrcPresent, 1);
    EXPECT_EQ(d->PrMode, '3');
    EXPECT_EQ(d->RecordFormat, 'V');
    EXPECT_EQ(d->RecordLen, 133);
    EXPECT_EQ(d->Codepage, 500);
    EXPECT_EQ(d->PageBreakLinecount, 60);
    EXPECT_EQ(d->Rotation, '9');
    EXPECT_EQ(d->DefPagesToPrint, 'S');
    EXPECT_FLOAT_EQ(d->PaperWidth, 8.5f);
    EXPECT_STREQ(d->PrintOptions, "-opt x");
    // Both densities are read out of the options of the command text: -c 15 gives the characters
    // and -l 8 the lines per inch.
    EXPECT_EQ(d->AfpToLineCharsPerInch, 15);
    EXPECT_EQ(d->AfpToLineLinesPerInch, 8);
    EXPECT_EQ(d->HeaderValidationRow, 2);
    EXPECT_STREQ(d->HeaderValidationValue, "PAGE");
    EXPECT_EQ(d->NumPageHeaderRows, 3);
    char *phys = nullptr, *log = nullptr;
    EXPECT_TRUE(CsvGetBuffers(d, &phys, &log));
    // The physical buffer is the application's own text and not a copy, so it must not be changed
    // or freed while the front end uses it. The logical one is an empty text here, not null.
    EXPECT_EQ(phys, bed->appls[0].fixed_view);
    ASSERT_NE(log, nullptr);
    EXPECT_STREQ(log, "");
    CsvCloseDoc(d);
    // Frees the session's views before the text is taken away, so the second open starts with
    // nothing built from the first one.
    CsFreeUserViews(ses->pS);
    bed->appls[0].fixed_view = nullptr;

    /* Without a fixed view: zeros and empty texts. */
    ASSERT_EQ(Open(&d, 1).RC, CSV_RC_OKAY);
    EXPECT_EQ(d->RecordFormat, 0);
    EXPECT_EQ(d->AfpToLineCharsPerInch, 0);
    EXPECT_STREQ(d->PrintOptions, "");
    EXPECT_EQ(d->NumLDFields, 0);
}

TEST_F(FakeDoc, ResourcesAreCachedOnceForTwoDocuments)
{
    // This application type makes a document need a resource group, and the resource id names
    // which one.
    bed->appls[0].doc_type = 'A';
    doc->handle->rid = 9;
    hitbed::Values v;
    v.cust = "C2";
    ArcDoc                 *doc2 = bed->Doc(v);
    CommonServerInternalHit hit2{};
    hit2.UserHit.Reserved = &hit2;
    hit2.pApplGroup = &bed->ag;
    hit2.pAppl = &bed->appls[0];
    hit2.pADoc = doc2;
    // The same group and the same resource id as the first hit, which is what makes the two
    // documents share one cache entry.
    doc2->handle->rid = 9;

    CsvDoc *a = nullptr, *b = nullptr;
    ASSERT_EQ(Open(&a, 1).RC, CSV_RC_OKAY);
    ASSERT_TRUE(a->RequiresResGrp);
    // Opening just notes that resources are needed; fetching them is left to CsvGetResGrp.
    EXPECT_EQ(a->pResGrp, nullptr);
    g_chunks.clear();
    ASSERT_EQ(CsvGetResGrp(a, Collect, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(Joined(), "resources");
    ASSERT_NE(a->pResGrp, nullptr);

    ASSERT_EQ(CsvOpenDoc(ses->srv, &bed->cf, &hit2.UserHit, &b, 1, 0, Collect, nullptr).RC,
              CSV_RC_OKAY);
    EXPECT_EQ(b->pResGrp, a->pResGrp); /* from the cache */
    ASSERT_EQ(CsvGetResGrp(b, Collect, nullptr).RC, CSV_RC_OKAY);
    int gets = 0, handles = 0;
    for (const auto &r : fakecs::requests()) {
        gets += r.op == "ResGet";
        handles += r.op == "ResHandleGetInfo";
    }
    // Two opens and two calls of CsvGetResGrp cost one transfer and one handle request, both made
    // for the first document.
    EXPECT_EQ(gets, 1);
    EXPECT_EQ(handles, 1);

    /* Out of the cache while both hold it; freed with the last. */
    CsvFreeResGrp(ses->srv, a->pResGrp);
    // Freeing the group clears the pointer in both documents, so neither is left with a dangling
    // one.
    EXPECT_EQ(a->pResGrp, nullptr);
    EXPECT_EQ(b->pResGrp, nullptr);
    EXPECT_EQ(qelcsv::NumResGrps, 0);
    // TearDown knows nothing of the second hit's document, so it is freed here, once the opened
    // documents are closed.
    CsvCloseAllDocs(ses->srv);
    ArcCS_DocFree(&bed->ag, doc2);
}

/* The front end's destruct exit sees the group while it is still cached,
 * once, with its own user data. */
int        g_destructs = 0;
// Starts at -1, a value the count cannot have, so an exit that never ran is told apart from one
// that saw an empty cache.
long       g_cached_at_destruct = -1;
CsvResGrp *g_destructed = nullptr;
void       SeeDestruct(CsvResGrp *g)
{
    g_destructs++;
    g_destructed = g;
    g_cached_at_destruct = qelcsv::NumResGrps;
}

TEST_F(FakeDoc, FreeingAGroupCallsTheRegisteredDestructExitFirst)
{
    bed->appls[0].doc_type = 'A';
    doc->handle->rid = 9;
    // The counter is global and keeps its value between tests.
    g_destructs = 0;
    CsvSetResGrpDestructExit(SeeDestruct);
    CsvDoc *a = nullptr;
    ASSERT_EQ(Open(&a, 1).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetResGrp(a, Collect, nullptr).RC, CSV_RC_OKAY);
    CsvResGrp *g = a->pResGrp;
    ASSERT_NE(g, nullptr);
    int mark = 0;
    g->pUserData = &mark;
    CsvFreeResGrp(ses->srv, g);
    EXPECT_EQ(g_destructs, 1);
    // Compares addresses only; the group itself may be gone by now and must not be read.
    EXPECT_EQ(g_destructed, g);
    EXPECT_EQ(g_cached_at_destruct, 1);
    EXPECT_EQ(qelcsv::NumResGrps, 0);
    EXPECT_EQ(a->pResGrp, nullptr);
    /* Without an exit nothing is called. */
    CsvSetResGrpDestructExit(nullptr);
    // A document whose group was freed can fetch it again and gets a new pointer to free.
    ASSERT_EQ(CsvGetResGrp(a, Collect, nullptr).RC, CSV_RC_OKAY);
    CsvFreeResGrp(ses->srv, a->pResGrp);
    EXPECT_EQ(g_destructs, 1);
    CsvCloseDoc(a);
}

TEST_F(FakeDoc, AFailedResourceGetLeavesNoGroupThatMatches)
{
    bed->appls[0].doc_type = 'A';
    doc->handle->rid = 9;
    // Fails the transfer of the resource data but not the handle request, so the open still
    // succeeds and the error first shows in CsvGetResGrp.
    fakecs::script().res_get_rc = ARCCS_FAILED;
    CsvDoc *a = nullptr;
    ASSERT_EQ(Open(&a, 1).RC, CSV_RC_OKAY);
    EXPECT_NE(CsvGetResGrp(a, Collect, nullptr).RC, CSV_RC_OKAY);
    EXPECT_EQ(a->pResGrp, nullptr);
    // A lookup by group and resource id must miss, or the next document would be given a group
    // whose data never arrived.
    EXPECT_EQ(CsGetResGrp(ses->pS, &bed->ag, 9), nullptr);
    CsvCloseDoc(a);
}

TEST_F(FakeDoc, DocumentTypeTable)
{
    // Three parallel strings, read by position: 'J' gives type 'F' with viewer 'A', and 'R' gives
    // 'P' with 'P'. The loop stops at the end of the first string, so a new type needs a character
    // in all three.
    const char *from = "ABEGJLMOPQRSTUXZ";
    const char *type = "ABEGFLMOXQPSTUCN";
    const char *view = "AALAALNOAAPLANAN";
    for (int k = 0; from[k] != '\0'; ++k) {
        CsvDocType    t = 0;
        CsvViewerType v = 0;
        CsDocTypeOfAppl(from[k], &t, &v);
        EXPECT_EQ(t, type[k]) << from[k];
        EXPECT_EQ(v, view[k]) << from[k];
    }
}

TEST_F(FakeDoc, RetrievalOptionsAndCompression)
{
    CsvSetDataRetrievalOptions(ses->srv, CSV_DATA_OPTION_KEEP_COMPRESSION, 1);
    // Switching the option changes the lowest bit alone; 0x8000 is set both before and after.
    EXPECT_EQ(ses->pS->DataOptions, 0x8001u);
    CsvSetDataRetrievalOptions(ses->srv, CSV_DATA_OPTION_KEEP_COMPRESSION, 0);
    EXPECT_EQ(ses->pS->DataOptions, 0x8000u);
    unsigned char res = 0, dc = 0;
    CsvGetCompressionTypesForHit(ses->srv, &hit.UserHit, &res, &dc);
    EXPECT_EQ(res, 255);
    EXPECT_EQ(dc, 'N');
    doc->handle->rid = 4;
    fakecs::script().res.comp_type = 'L';
    // Either result may be left out by passing null.
    CsvGetCompressionTypesForHit(ses->srv, &hit.UserHit, &res, nullptr);
    EXPECT_EQ(res, 'L');
    long rid = 0;
    CsvGetRidForHit(&hit.UserHit, &rid);
    EXPECT_EQ(rid, 4);
}

// Writes one length byte and then the text without its terminator, so a text has to stay below 256
// bytes.
void PutText(std::string &s, const char *t)
{
    s += static_cast<char>(strlen(t));
    s += t;
}

/* A descriptor of 4 pages in one segment with page identifiers and two
 * attributes: page 1 (ACCT A1), page 3 (NAME N3, ACCT A3), page 4 (none). */
std::string AttributeDescriptor()
{
    std::string s;
    Put32(s, 0x4);
    Put32(s, 4);
    // As many pages per segment as there are pages makes a single segment, so no segment entries
    // follow and the attribute names come next.
    Put32(s, 4);
    s += '\x02';
    PutText(s, "ACCT");
    PutText(s, "NAME");
    // A page record is the page number, the identifier, the number of attributes, and for each
    // attribute its index among the names, its level and its value. Here index 0 is ACCT at level
    // 1 with the value A1. Page 2 has no record at all, while page 4 has one with a count of zero.
    Put32(s, 1);
    PutText(s, "P1");
    s += '\x01';
    s += '\x00';
    Put32(s, 1);
    PutText(s, "A1");
    Put32(s, 3);
    PutText(s, "P3");
    s += '\x02';
    s += '\x01';
    Put32(s, 2);
    PutText(s, "N3");
    s += '\x00';
    Put32(s, 1);
    PutText(s, "A3");
    Put32(s, 4);
    PutText(s, "P4");
    s += '\x00';
    Put32(s, 0);
    return s;
}

// Opens the fixture's hit with a descriptor that carries page identifiers and attributes, and
// cleans up the converter that walking them may have created.
class FakeAttr : public FakeDoc
{
  protected:
    CsvDoc *OpenWithAttributes()
    {
        const std::string desc = AttributeDescriptor();
        LargeObject(desc.size());
        // A zero-filled buffer is an empty text with room for the parameter to be added. It is a
        // member because the application points into it after this method returns.
        pre.assign(256, '\0');
        EXPECT_EQ(ParmsSetLoadPageIdentifier(&pre[0], pre.size(), 1), PARMS_OK);
        bed->appls[0].preprocessor = &pre[0];
        fakecs::script().doc_chunks = {desc};
        CsvDoc *d = nullptr;
        // An ASSERT macro can only be used in a function returning void, so callers have to check
        // the returned pointer themselves.
        EXPECT_EQ(Open(&d).RC, CSV_RC_OKAY);
        return d;
    }
    void TearDown() override
    {
        // Documents are closed before the preprocessor text and the converter go. The base
        // TearDown comes last because it deletes the session and the bed used here.
        CsvCloseAllDocs(ses->srv);
        bed->appls[0].preprocessor = nullptr;
        /* A logoff ends the converter; the fake's session has none. */
        if (ses->pS->pXlateHandle != nullptr)
            ArcICONV_Term(ses->pS->pXlateHandle);
        ses->pS->pXlateHandle = nullptr;
        FakeDoc::TearDown();
    }
    std::string pre;
};

TEST_F(FakeAttr, PageIdentifiersOnlyForPagesOneToTheLast)
{
    CsvDoc *d = OpenWithAttributes();
    ASSERT_NE(d, nullptr);
    ASSERT_TRUE(d->PageIdentifiersAreValid);
    struct Case {
        // Page 2 is within the document but has no record; 0, 5 and -1 are outside it. They all
        // answer with null.
        long        page;
        const char *id;
    } const cases[] = {{0, nullptr}, {1, "P1"},    {2, nullptr}, {3, "P3"},
                       {4, "P4"},    {5, nullptr}, {-1, nullptr}};
    for (const Case &c : cases) {
        const char *got = CsvGetPageIdentifierForPage(d, c.page);
        if (c.id == nullptr)
            EXPECT_EQ(got, nullptr) << c.page;
        else
            EXPECT_STREQ(got, c.id) << c.page;
    }
}

TEST_F(FakeAttr, AttributeWalksAndTheValueOfAPage)
{
    CsvDoc *d = OpenWithAttributes();
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(CsvGetNumDocAttributes(d), 2);
    // The document remembers the place of the walk, so the Next call needs no name or position and
    // returns null after the second attribute.
    ASSERT_STREQ(CsvGetFirstDocAttribute(d), "ACCT");
    EXPECT_STREQ(CsvGetNextDocAttribute(d), "NAME");
    EXPECT_EQ(CsvGetNextDocAttribute(d), nullptr);
    std::vector<std::pair<std::string, long>> acct;
    // This walk stays with one attribute and follows the pages upwards, leaving out N3 although it
    // shares page 3 with A3.
    for (CsvDocAttributeValue *v = CsvGetFirstDocAttributeValue(d, "ACCT"); v != nullptr;
         v = CsvGetNextDocAttributeValue(d))
        acct.push_back({v->pValue, v->PageNumber});
    EXPECT_EQ(acct, (std::vector<std::pair<std::string, long>>{{"A1", 1}, {"A3", 3}}));
    CsvDocAttributeValue *n = CsvGetFirstDocAttributeValue(d, "NAME");
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->pValue, "N3");
    EXPECT_EQ(n->Level, 2u);
    // Attribute names are compared with regard to case.
    EXPECT_EQ(CsvGetFirstDocAttributeValue(d, "acct"), nullptr);

    char                *name = nullptr;
    CsvDocAttributeValue v{};
    // Page 2 has no record, so the value still in force from page 1 is returned, along with the
    // page it was set on.
    ASSERT_TRUE(CsvGetAttributeAndValueForPage(d, 2, &name, &v));
    EXPECT_STREQ(name, "ACCT");
    EXPECT_STREQ(v.pValue, "A1");
    EXPECT_EQ(v.PageNumber, 1);
    // Page 3 holds N3 and A3; the answer is A3, the later of the two in its record.
    ASSERT_TRUE(CsvGetAttributeAndValueForPage(d, 3, &name, &v));
    EXPECT_STREQ(v.pValue, "A3");
    // A record with no attributes does not fall back to page 3, unlike a page that has no record.
    EXPECT_FALSE(CsvGetAttributeAndValueForPage(d, 4, &name, &v)); /* page 4 has none */
    EXPECT_FALSE(CsvGetAttributeAndValueForPage(d, 0, &name, &v));
}

TEST_F(FakeAttr, AFailedConversionLeavesTheTextsAsTheyWere)
{
    CsvDoc *d = OpenWithAttributes();
    ASSERT_NE(d, nullptr);
    ArcLargeObject *lo = static_cast<ArcLargeObject *>(CsvGetLargeObjectPointer(d));
    // Kept to show by address that the failed conversion neither replaced nor freed the name.
    char           *before = lo->idx_names[0].name;
    lo->page_info_cpgid = 999999; /* no such code page */
    EXPECT_EQ(CsvGetFirstDocAttribute(d), nullptr);
    EXPECT_EQ(lo->idx_names[0].name, before);
    EXPECT_STREQ(lo->idx_names[0].name, "ACCT");
    // With a usable code page the same call works, so the earlier failure was not remembered as
    // final.
    lo->page_info_cpgid = 850;
    EXPECT_STREQ(CsvGetFirstDocAttribute(d), "ACCT");
}

TEST(SNodeId, Table)
{
    // Asking for the end changes what may follow the second number: with it a '-' is required and
    // its place is returned, without it the text must stop there. So "1-2-" passes with an end at
    // offset 3 and fails without one. In rows that fail, the numbers are not compared.
    struct Case {
        const char *text;
        bool        with_end;
        bool        ok;
        short       pri, sec;
        int         end_at;
    } const cases[] = {
        {"1-2", false, true, 1, 2, 0},      {"12-0", false, true, 12, 0, 0},
        {"1-2-", true, true, 1, 2, 3},      {"7-8-rest", true, true, 7, 8, 3},
        {"1-2", true, false, 0, 0, 0},      {"1-2-", false, false, 0, 0, 0},
        {"1", false, false, 0, 0, 0},       {"-1-2", false, false, 0, 0, 0},
        {"1--2", false, false, 0, 0, 0},    {"32767-1", false, true, 32767, 1, 0},
        {"32768-1", false, false, 0, 0, 0}, {"", false, false, 0, 0, 0},
        {"a-1", false, false, 0, 0, 0},     {"1-2x", false, false, 0, 0, 0},
    };
    for (const Case &c : cases) {
        // Starts from -9, which no row expects, so a result of 0 as in "12-0" must really have
        // been written.
        short       p = -9, q = -9;
        const char *end = nullptr;
        bool        ok = CsParseSNodeId(c.text, c.with_end ? &end : nullptr, &p, &q);
        EXPECT_EQ(ok, c.ok) << c.text;
        if (ok && c.ok) {
            EXPECT_EQ(p, c.pri) << c.text;
            EXPECT_EQ(q, c.sec) << c.text;
            if (c.with_end) {
                EXPECT_EQ(end, c.text + c.end_at) << c.text;
            }
        }
    }
}

} // namespace

namespace
{

TEST_F(FakeDoc, ResHandleInfoGoesIntoTheDocumentAndTheCachedGroup)
{
    bed->appls[0].doc_type = 'A';
    doc->handle->rid = 9;
    fakecs::script().res.rid = 9;
    fakecs::script().res.comp_type = 'L';
    CsvDoc *a = nullptr, *b = nullptr;
    ASSERT_EQ(Open(&a, 1).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvGetResGrp(a, Collect, nullptr).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvOpenDocForResInfo(ses->srv, &bed->cf, &hit.UserHit, &b).RC, CSV_RC_OKAY);

    // Changes what the server reports after the group was cached, so that a refreshed copy can be
    // told from the old 'L'.
    fakecs::script().res.comp_type = 'Z';
    ASSERT_EQ(CsvGetResHandleInfo(ses->srv, &hit.UserHit, b).RC, CSV_RC_OKAY);
    unsigned char rc_res = 0;
    CsvGetCompressionTypes(b, &rc_res, nullptr);
    EXPECT_EQ(rc_res, 'Z');
    // The lookup hands out a counted reference, which has to be given back with CsReleaseResGrp
    // after the check.
    CommonServerInternalResGrp *g = CsGetResGrp(ses->pS, &bed->ag, 9);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(CsResGrpHandle(g).comp_type, 'Z');
    CsReleaseResGrp(g);

    /* No handle: the document's resource id is -1, the cache keeps its. */
    fakecs::script().res_rc = ARCCS_FAILED;
    EXPECT_NE(CsvGetResHandleInfo(ses->srv, &hit.UserHit, b).RC, CSV_RC_OKAY);
    EXPECT_EQ(CsDocRecord(b)->ResHandle.rid, -1);
    g = CsGetResGrp(ses->pS, &bed->ag, 9);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(CsResGrpHandle(g).comp_type, 'Z');
    CsReleaseResGrp(g);
    CsvFreeResGrp(ses->srv, a->pResGrp);
}

TEST_F(FakeDoc, GroupFieldOfAFolderField)
{
    using hitbed::SDATE;
    CsvNum             k = -9;
    ArcFieldFixedInfo *f = nullptr;
    ASSERT_TRUE(
        CsvGetApplGroupFieldNameAndIndex(ses->srv, &bed->cf, bed->ag.agid, hitbed::AMOUNT, &k, &f));
    EXPECT_EQ(k, hitbed::AMOUNT);
    EXPECT_EQ(f, &bed->agf[hitbed::AMOUNT]);
    EXPECT_TRUE(CsvGetApplGroupFieldNameAndIndex(ses->srv, &bed->cf, bed->ag.agid, hitbed::CUST,
                                                 nullptr, nullptr));
    /* Refused: another group, no such folder field, an unmapped one (the
     * group-name criterion), the segment-date field. */
    EXPECT_FALSE(CsvGetApplGroupFieldNameAndIndex(ses->srv, &bed->cf, 77, hitbed::CUST, &k, &f));
    // The number of folder fields is itself the first index past the end.
    EXPECT_FALSE(CsvGetApplGroupFieldNameAndIndex(ses->srv, &bed->cf, bed->ag.agid,
                                                  bed->def.flds_num, &k, &f));
    EXPECT_FALSE(CsvGetApplGroupFieldNameAndIndex(ses->srv, &bed->cf, bed->ag.agid,
                                                  hitbed::GROUPNAME, &k, &f));
    // The same field becomes a refused one by this mask bit alone.
    bed->agf[SDATE].mask |= ARC_FLD_SEG_DATE;
    k = -9;
    EXPECT_FALSE(CsvGetApplGroupFieldNameAndIndex(ses->srv, &bed->cf, bed->ag.agid, SDATE, &k, &f));
    // A refusal leaves the caller's variable as it was.
    EXPECT_EQ(k, -9);

    /* By group name: the field and the folder field mapped to it. */
    CsvNum fld = 0;
    f = nullptr;
    ASSERT_EQ(
        CsvGetApplGroupFieldName(ses->srv, &bed->cf, "Bed Statements", hitbed::KIND, &f, &fld).RC,
        CSV_RC_OKAY);
    EXPECT_STREQ(f->db_name, "KIND");
    EXPECT_EQ(fld, hitbed::KIND);
    // 65535 marks a folder field with no group field behind it. The group field is still found,
    // but the folder field number comes back as -1.
    bed->map[hitbed::KIND].first = 65535;
    ASSERT_EQ(
        CsvGetApplGroupFieldName(ses->srv, &bed->cf, "Bed Statements", hitbed::KIND, &f, &fld).RC,
        CSV_RC_OKAY);
    EXPECT_EQ(fld, -1);
    // A field number past the end is no error here: the call succeeds and returns a null field.
    ASSERT_EQ(CsvGetApplGroupFieldName(ses->srv, &bed->cf, "Bed Statements", 99, &f, &fld).RC,
              CSV_RC_OKAY);
    EXPECT_EQ(f, nullptr);
    // The group name must match in case as well.
    CsvRtn rc = CsvGetApplGroupFieldName(ses->srv, &bed->cf, "bed statements", 0, &f, &fld);
    EXPECT_EQ(rc.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_NO_APPL_GROUPS);
}

} // namespace

namespace
{

/* Two sessions of two threads open documents of the same resource group,
 * take the cached group, free it and close, over and over. The cache's
 * records are counted references under its mutex: a lost count shows in
 * the references left at the end, a group freed while a document holds it
 * as a use after free (ASan), and a destruct exit run twice for one group
 * in the exit's mark. Under a TSan build the test also shows any unlocked
 * access to the cache. */
std::atomic<int>  g_thread_destructs{0};
std::atomic<bool> g_twice{false};
int               g_destructed_mark = 0;
// Stamps the group with the address of a static variable. A second call for the same group would
// find the stamp and set the flag. Both threads can get here, hence the atomics.
void              MarkDestruct(CsvResGrp *g)
{
    if (g->pUserData == &g_destructed_mark)
        g_twice = true;
    g->pUserData = &g_destructed_mark;
    g_thread_destructs++;
}

// Everything one thread works on. Session, bed, document and hit are its own, which leaves the
// library's resource cache as the ground the two threads meet on.
struct ResThread {
    fakecs::Session         ses;
    hitbed::Bed             bed;
    ArcDoc                 *doc = nullptr;
    CommonServerInternalHit hit{};
    // Written by the thread running Run and read after the join, so it needs no atomic.
    int                     frees = 0;

    ResThread()
    {
        bed.appls[0].doc_type = 'A';
        hitbed::Values v;
        v.cust = "T";
        doc = bed.Doc(v);
        doc->handle->rid = 9;
        hit.UserHit.Reserved = &hit;
        hit.pApplGroup = &bed.ag;
        hit.pAppl = &bed.appls[0];
        hit.pADoc = doc;
    }
    ~ResThread()
    {
        // The documents are closed while the hit's document and the bed still exist; the members
        // themselves are destroyed after this body.
        CsvCloseAllDocs(ses.srv);
        CsFreeUserViews(ses.pS);
        ArcCS_DocFree(&bed.ag, doc);
    }
    void Run(int rounds)
    {
        for (int i = 0; i < rounds; ++i) {
            CsvDoc *a = nullptr, *b = nullptr;
            // A failed open ends the run; documents still open are closed by the destructor.
            if (CsvOpenDocForResInfo(ses.srv, &bed.cf, &hit.UserHit, &a).RC != CSV_RC_OKAY)
                return;
            // The open found nothing in the cache, either in the first round or because a group
            // was just freed, so one is added.
            if (a->pResGrp == nullptr)
                CsvAllocateResGrp(a);
            if (CsvOpenDocForResInfo(ses.srv, &bed.cf, &hit.UserHit, &b).RC != CSV_RC_OKAY)
                return;
            // Frees the group in every third round while this thread has two documents open on it.
            // The pointer can be null if the other thread took the group out of the cache between
            // the two opens.
            if (i % 3 == 0 && b->pResGrp != nullptr) {
                CsvFreeResGrp(ses.srv, b->pResGrp);
                frees++;
            }
            CsvCloseDoc(b);
            CsvCloseDoc(a);
        }
    }
};

TEST(ResGrpThreads, TwoSessionsOpeningAndFreeingTheCacheKeepItsCounts)
{
    CsvInitInfo info = bedt::InitInfo();
    ASSERT_NE(CsvInit(&info), 0);
    fakecs::Reset();
    g_thread_destructs = 0;
    g_twice = false;
    CsvSetResGrpDestructExit(MarkDestruct);
    {
        // The block ends both objects, and with them their documents and sessions, before CsvTerm
        // is called.
        ResThread   one, two;
        std::thread t1([&] { one.Run(3000); });
        std::thread t2([&] { two.Run(3000); });
        t1.join();
        t2.join();
        // Without a single free the checks below would prove nothing.
        EXPECT_GT(one.frees + two.frees, 0);
        /* Every group left holds only the cache's own reference. */
        long n = 0;
        // The list is walked without the mutex, which is fine because both threads have been
        // joined.
        for (CommonServerInternalResGrp *r = qelcsv::pResGrpFirst; r != nullptr; r = r->pNext) {
            EXPECT_EQ(r->RefCount, 1);
            EXPECT_TRUE(r->Linked);
            EXPECT_FALSE(r->Freeing);
            n++;
        }
        EXPECT_EQ(n, qelcsv::NumResGrps);
        EXPECT_GT(g_thread_destructs.load(), 0);
        EXPECT_FALSE(g_twice);
    }
    CsvTerm();
    fakecs::Reset();
}

} // namespace

namespace
{

/* A text that cannot be converted after others that can: none of them is
 * replaced, the attributes stay unconverted and a later walk tries again. */
TEST_F(FakeAttr, AConversionFailingHalfwayLeavesEveryTextAsItWas)
{
    CsvDoc *d = OpenWithAttributes();
    ASSERT_NE(d, nullptr);
    ArcLargeObject         *lo = static_cast<ArcLargeObject *>(CsvGetLargeObjectPointer(d));
    // This record belongs to page 3. Page 4 has no attributes, so the second value here, A3, is
    // the last one in the descriptor and other texts come before it.
    ArcLargeObjectPageInfo *last = ArcCS_LargeObjectPage(lo, lo->page_info_num - 2);
    ASSERT_NE(last, nullptr);
    ASSERT_EQ(last->val_num, 2);
    char *name = lo->idx_names[0].name;
    char *bad = last->val[1].value;
    lo->page_info_cpgid = 1208; /* UTF-8: a lone 0xFF is no character */
    bad[0] = '\xff';
    EXPECT_EQ(CsvGetFirstDocAttribute(d), nullptr);
    // Unchanged addresses show that texts already converted were dropped again and not put in
    // place one by one.
    EXPECT_EQ(lo->idx_names[0].name, name);
    EXPECT_EQ(last->val[1].value, bad);
    EXPECT_FALSE(CsDocRecord(d)->AttributesHaveBeenXlated);
    // Restores "A3", so the second attempt runs over the same texts and can now finish.
    bad[0] = 'A';
    EXPECT_STREQ(CsvGetFirstDocAttribute(d), "ACCT");
    EXPECT_TRUE(CsDocRecord(d)->AttributesHaveBeenXlated);
}

} // namespace
