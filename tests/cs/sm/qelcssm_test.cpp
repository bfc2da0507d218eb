/* The storage manager: names and codes, the recompression pipeline and its
 * buffer ownership, retrieval from the places of the mask, query, store
 * with its undo, append. */
#include "cssmfix.h"
#include "heapwatch.h"
#include "sadb/msgrec.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

/* Runs a document get of handle h of a line-data application. */
ArcCS GetDoc(SmArchive &a, ArcDocHandle &h, int comp_type, Sink &sink, ArcSMMask *mask,
             ArcStorageNode *node)
{
    // The application and the request both say 'L', so no conversion between document types is
    // called for and comp_type alone decides what becomes of the stored bytes.
    ArcAppl appl{};
    appl.doc_type = 'L';
    ArcDoc doc{};
    doc.handle = &h;
    // pri_cb is the way the sink travels with the call. The old pointer is put back afterwards, so
    // that the archive does not keep the address of a sink that ends with its test.
    void *saved = a.s()->pri_cb;
    a.s()->pri_cb = &sink;
    ArcCS rc =
        ArcCSSM_DocGet(a.s(), &a.ag, &appl, node, &doc, 'L', comp_type, nullptr, mask, SinkFunc);
    a.s()->pri_cb = saved;
    return rc;
}

// The offsets and lengths stay zero, which asks for the whole object; the range test sets them
// afterwards. The name must fit into h.name with its terminator.
ArcDocHandle Handle(const char *name, ArcCompressType type)
{
    ArcDocHandle h{};
    strcpy(h.name, name);
    h.comp_type = type;
    return h;
}

// The mask goes in as the places to ask and may come back changed, so a test that calls this twice
// sets it again in between.
ArcCS Retrieve(SmArchive &a, const char *name, ArcSMMask *mask, Sink &sink, ArcStorageNode *pri,
               ArcStorageNode *sec)
{
    void *saved = a.s()->pri_cb;
    a.s()->pri_cb = &sink;
    ArcCS rc = ArcCSSM_ObjectRetrieve(a.s(), &a.ag, pri, sec, mask, name, nullptr, 0, 0, SinkFunc);
    a.s()->pri_cb = saved;
    return rc;
}

// Both compression types are ARC_COMP_NONE, so the supplied bytes are stored as they are and a
// test can compare the file with its literal text. Without a bytes argument the count goes to a
// local that is dropped.
ArcCS Store(SmArchive &a, const char *name, Supply &sup, ArcSMMask *mask, ArcStorageNode *pri,
            ArcStorageNode *sec, unsigned long *bytes = nullptr)
{
    void *saved = a.s()->pri_cb;
    a.s()->pri_cb = &sup;
    unsigned long ignored = 0;
    ArcCS rc = ArcCSSM_ObjectStore(a.s(), &a.ag, pri, sec, mask, name, ARC_COMP_NONE, ARC_COMP_NONE,
                                   20000, bytes != nullptr ? bytes : &ignored, SupplyFunc);
    a.s()->pri_cb = saved;
    return rc;
}

TEST(StorageManager, NamesCodesAndNodeKinds)
{
    // A name of digits alone, or R followed by digits, belongs to a resource and gives 0. The
    // other names here count as documents, the empty one among them.
    const struct {
        const char *name;
        int         doc;
    } names[] = {{"1", 0}, {"12", 0}, {"R10", 0}, {"ABC1", 1}, {"", 1}, {"ABC", 1}, {"A", 1}};
    for (const auto &n : names)
        EXPECT_EQ(ArcCSSM_IsDoc(n.name), n.doc) << n.name;

    const struct {
        int   sm;
        ArcCS cs;
    } codes[] = {{0, ARCCS_OKAY},   {1, ARCCS_CANCEL},    {2, ARCCS_FAILED},
                 {3, ARCCS_EXISTS}, {4, ARCCS_NOT_EXIST}, {5, ARCCS_NOT_AVAILABLE},
                 {6, ARCCS_FAILED}, {7, ARCCS_FAILED}};
    for (const auto &c : codes)
        EXPECT_EQ(ArcSM_ProcessSMRC(static_cast<ArcSM>(c.sm)), c.cs) << c.sm;

    // Bit 0x20 wins over 0x40: 0x60 has both and still gives TRAQ, while 0x40 alone gives PLIM.
    // 0x90 is 0x80 plus 0x10, has neither of the two and is UNKNOWN.
    ArcStorageNode n{};
    const struct {
        unsigned  status;
        ArcSMType type;
    } kinds[] = {{0x20, ARCSM_TYPE_TRAQ},
                 {0x60, ARCSM_TYPE_TRAQ},
                 {0x40, ARCSM_TYPE_PLIM},
                 {0x90, ARCSM_TYPE_UNKNOWN}};
    for (const auto &k : kinds) {
        n.status = k.status;
        EXPECT_EQ(ArcCSSM_GetSMType(&n), k.type) << k.status;
    }

    // The result is 1 for an accepted name and 0 for a refused one. A closing '$' is dropped
    // before the name is used, so "$" by itself leaves nothing and is refused like the empty name.
    char out[ARCSM_NAME_SIZE];
    EXPECT_EQ(ArcCSSMP_ProcessObjName("4711FAA$", out), 1);
    EXPECT_STREQ(out, "4711FAA");
    for (const char *bad : {"../x", "a/b", "..", ".", "", "$", "ABCDEFGHIJKL"})
        EXPECT_EQ(ArcCSSMP_ProcessObjName(bad, out), 0) << bad;
}

TEST(StorageManager, StartsBothBackEndsAndStopsOnce)
{
    SmArchive    a;
    ArcSMHandle *sm = ArcCSSMP_Handle(a.s());
    ASSERT_NE(sm, nullptr);
    EXPECT_EQ(sm->flags, ARCSM_FLAG_CACHE | ARCSM_FLAG_SMS);
    EXPECT_EQ(std::string(sm->startup.cacheHndl->cacheName), a.arch.root + "SET");
    // The first call clears pri_sm; the second finds no handle and still answers OKAY, so a caller
    // need not remember whether it has shut down already.
    EXPECT_EQ(ArcCSSM_Shutdown(a.s()), ARCCS_OKAY);
    EXPECT_EQ(a.s()->con_info.u.local.pri_sm, nullptr);
    EXPECT_EQ(ArcCSSM_Shutdown(a.s()), ARCCS_OKAY);
    // The manager is down by now, and the fixture has to know that it has nothing left to stop.
    a.started = false;
}

/* Data stored in one type and asked for in another reaches the caller in
 * the asked type, whether the caller keeps the pieces or not; every buffer
 * that changes hands is freed exactly once. */
TEST(StorageManager, RecompressesBetweenLzwZlibAndNoneWithoutLeakingABuffer)
{
    const struct {
        ArcCompressType stored;
        ArcCompressType wanted;
        bool            keep;
    } cases[] = {{'D', 'D', false}, {'D', 'D', true}, {'D', 'O', false}, {'Z', 'D', true},
                 {'Z', 'O', false}, {'O', 'Z', true}, {'Z', 'Z', false}, {'4', 'L', false},
                 {'O', 'O', true},  {'L', 'D', false}};
    const std::string text = Text(700000);
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(1, c.stored) + " to " + std::string(1, c.wanted) +
                     (c.keep ? " kept" : ""));
        SmArchive     a;
        unsigned long stored = 0;
        {
            // This watch has to end with the block. The counters are shared by all watches and are
            // cleared only when one starts while no other lives; a watch nested in this one would
            // go on with the counts of the store.
            HeapWatch w;
            ASSERT_EQ(a.StoreInCache("DOC1", text, c.stored, &stored), ARCCS_OKAY);
            EXPECT_EQ(w.Live(), 0u);
            EXPECT_EQ(w.DoubleFrees(), 0u);
        }
        const std::string file = TestDir::read(a.CachePath("AAA", "DOC1"));
        EXPECT_EQ(stored, file.size());
        // EXPECT_TRUE over a plain comparison keeps a mismatch from printing two strings of 700000
        // characters.
        EXPECT_TRUE(Recompress(c.stored, 'D', file) == text);

        // The archive was built before this watch, so its own blocks are not in the table and do
        // not count as live below.
        HeapWatch    w;
        Sink         sink;
        ArcDocHandle h = Handle("DOC1", c.stored);
        ArcSMMask    mask = 0;
        sink.keep = c.keep;
        ASSERT_EQ(GetDoc(a, h, c.wanted, sink, &mask, &a.pri), ARCCS_OKAY);
        EXPECT_EQ(mask, ARCSM_MASK_CACHE);
        // A document get does not signal the end to the sink, unlike ArcCSSM_ObjectRetrieve, after
        // which another test expects ends to be 1.
        EXPECT_EQ(sink.ends, 0);
        // With equal types the stored bytes must come through exactly as they lie in the file.
        if (c.stored == c.wanted) {
            EXPECT_TRUE(sink.data == file);
        }
        EXPECT_TRUE(Recompress(c.wanted, 'D', sink.data) == text);
        // Pieces that the sink kept are live blocks until they are released, so this has to come
        // before the count of live blocks.
        sink.Release();
        EXPECT_EQ(w.Live(), 0u);
        EXPECT_EQ(w.DoubleFrees(), 0u);
        // The two zeros above prove something only if the table had room for every block and the
        // wrappers were really linked in. Without the --wrap options no block would be counted,
        // and both would be zero for any leak.
        EXPECT_FALSE(w.Overflowed());
        EXPECT_GT(w.Allocations(), 0u);
    }
}

TEST(StorageManager, RangesOfTheStoredAndOfTheUncompressedData)
{
    const std::string text = Text(5000);
    // comp_off and comp_len cut the stored bytes, off and len then cut the uncompressed result.
    // The first case takes stored bytes 100 to 149 and of these the first 50. A length of zero
    // means up to the end: the second case unpacks everything and takes bytes 10 to 14, the third
    // takes the last 10 of 5000.
    const struct {
        ArcCompressType stored;
        uint32_t        off, len, comp_off, comp_len;
        std::string     expect;
    } cases[] = {{'D', 0, 50, 100, 50, text.substr(100, 50)},
                 {'Z', 10, 5, 0, 0, text.substr(10, 5)},
                 {'O', 4990, 0, 0, 0, text.substr(4990)}};
    for (const auto &c : cases) {
        SmArchive a;
        ASSERT_EQ(a.StoreInCache("DOC1", text, c.stored), ARCCS_OKAY);
        ArcDocHandle h = Handle("DOC1", c.stored);
        h.off = c.off;
        h.len = c.len;
        h.comp_off = c.comp_off;
        h.comp_len = c.comp_len;
        Sink      sink;
        ArcSMMask mask = 0;
        ASSERT_EQ(GetDoc(a, h, 'D', sink, &mask, &a.pri), ARCCS_OKAY) << c.stored;
        EXPECT_EQ(sink.data, c.expect) << c.stored;
    }
}

TEST(StorageManager, AnEmptyMaskAnswers11OnRetrieveAnd6OnQuery)
{
    MsgRecorder rec;
    MsgRecorder::Clear();
    SmArchive      a;
    Sink           sink;
    ArcSMMask      mask = ARCSM_MASK_SECONDARY;
    // The 9 is no expected answer; it shows that the query writes the location even when it fails.
    ArcDocLocation loc = 9;
    // The mask names the secondary node but none is passed, so no place is left to ask, although a
    // primary node is there. Retrieve and query differ in their return code but leave the same
    // message, hence two rows of 111.
    EXPECT_EQ(Retrieve(a, "DOC1", &mask, sink, &a.pri, nullptr), ARCCS_NOT_EXIST);
    EXPECT_EQ(ArcCSSM_ObjectQuery(a.s(), &a.ag, &a.pri, nullptr, ARCSM_MASK_SECONDARY, nullptr,
                                  "DOC1", nullptr, 0, 0, &loc, nullptr),
              ARCCS_FAILED);
    EXPECT_EQ(loc, ARCSM_LOC_NONE);
    EXPECT_EQ(MsgRecorder::Rows(), (std::vector<int>{111, 111}));
    EXPECT_EQ(MsgRecorder::All()[0].inserts, (std::vector<std::string>{"DOC1"}));
    EXPECT_TRUE(sink.data.empty());
}

TEST(StorageManager, TheSecondaryNodeServesInThePrimarysPlace)
{
    SmArchive a(true);
    a.Put(a.NodePath(a.drive2, "AAA", "OBJ2"), "on volume two");
    Sink      sink;
    ArcSMMask mask = ARCSM_MASK_SECONDARY;
    ASSERT_EQ(Retrieve(a, "OBJ2", &mask, sink, &a.pri, &a.sec), ARCCS_OKAY);
    EXPECT_EQ(sink.data, "on volume two");
    EXPECT_EQ(mask, ARCSM_MASK_SECONDARY);
    EXPECT_EQ(sink.ends, 1);

    /* With both bits only the primary node (volume 1) is asked. */
    Sink both;
    mask = ARCSM_MASK_PRIMARY | ARCSM_MASK_SECONDARY;
    EXPECT_EQ(Retrieve(a, "OBJ2", &mask, both, &a.pri, &a.sec), ARCCS_FAILED);
    EXPECT_TRUE(both.data.empty());

    /* A node name that carries the group: its objects are looked up there. */
    ArcStorageNode grp = a.pri;
    // Working on a copy leaves a.pri as the fixture made it. With this status the part of the name
    // after the hyphen is the group, so the lookup goes to BBB although a.ag stands for AAA.
    grp.status = ARCSM_NODE_GROUP_IN_NAME;
    strcpy(grp.name, "NODE1-BBB"); /* no set named: any set */
    a.Put(a.NodePath(a.arch.root, "BBB", "OBJ3"), "under the node's group");
    Sink g;
    mask = ARCSM_MASK_PRIMARY;
    ASSERT_EQ(Retrieve(a, "OBJ3", &mask, g, &grp, nullptr), ARCCS_OKAY);
    EXPECT_EQ(g.data, "under the node's group");
}

TEST(StorageManager, AResourceFetchedWholeFromThePrimaryNodeIsCopiedToTheCache)
{
    /* A group that keeps no cache copies gets none. */
    for (int32_t exp_doc : {30, 0}) {
        // Each setting gets an archive of its own; a copy cached in the round with 30 would
        // otherwise be found in the round with 0.
        SmArchive a;
        a.ag.sm_cache_exp_doc = exp_doc;
        a.Put(a.NodePath(a.arch.root, "AAA", "5"), "resource bytes");
        ArcResHandle res{};
        res.rid = 5;
        res.comp_type = 'D';
        // The same resource is fetched twice. The first get is served by the primary node and,
        // with an expiry of 30, leaves a copy that serves the second; with 0 the node serves both.
        for (ArcSMMask want :
             {ARCSM_MASK_PRIMARY, exp_doc > 0 ? ARCSM_MASK_CACHE : ARCSM_MASK_PRIMARY}) {
            Sink      sink;
            ArcSMMask mask = 0;
            a.s()->pri_cb = &sink;
            ASSERT_EQ(ArcCSSM_ResGet(a.s(), &a.ag, &a.pri, 'D', &res, &mask, SinkFunc), ARCCS_OKAY);
            a.s()->pri_cb = nullptr;
            EXPECT_EQ(sink.data, "resource bytes");
            EXPECT_EQ(mask, want) << exp_doc;
            EXPECT_EQ(PathExists(a.CachePath("AAA", "5")), exp_doc > 0);
        }
    }
}

TEST(StorageManager, ANameThatWouldLeaveItsDirectoryIsRefused)
{
    SmArchive      a;
    // The object name DOC1 is harmless here: the ".." stands where the group is read from the
    // node's name, so the group has to be checked as well as the object name.
    ArcStorageNode up = a.pri;
    up.status = ARCSM_NODE_GROUP_IN_NAME;
    strcpy(up.name, "NODE1.SET-..");
    /* Stores file under the group's own name; the node's group only
     * matters to lookups. */
    const struct {
        const char     *name;
        ArcStorageNode *node;
        bool            store;
    } cases[] = {
        {"../x", &a.pri, true}, {"a/b", &a.pri, true}, {"..", &a.pri, true}, {"DOC1", &up, false}};
    for (const auto &c : cases) {
        Supply         sup{{"data"}, 0, 0};
        ArcSMMask      mask = ARCSM_MASK_CACHE;
        Sink           sink;
        ArcDocLocation loc = 0;
        if (c.store) {
            EXPECT_EQ(Store(a, c.name, sup, &mask, c.node, nullptr), ARCCS_FAILED) << c.name;
        }
        // The store may have changed the mask, so it is set anew. With both places asked, neither
        // the cache nor the node may accept the name.
        mask = ARCSM_MASK_PRIMARY | ARCSM_MASK_CACHE;
        EXPECT_EQ(Retrieve(a, c.name, &mask, sink, c.node, nullptr), ARCCS_FAILED) << c.name;
        EXPECT_EQ(ArcCSSM_ObjectQuery(a.s(), &a.ag, c.node, nullptr, ARCSM_MASK_CACHE, nullptr,
                                      c.name, nullptr, 0, 0, &loc, nullptr),
                  ARCCS_FAILED)
            << c.name;
        EXPECT_TRUE(sink.data.empty()) << c.name;
    }
    // Not even the data directory exists, so the names are refused before any directory is made
    // for them.
    EXPECT_FALSE(PathExists(a.arch.root + "SET/data"));
}

TEST(StorageManager, StoreCollectsThePiecesAndKeepsEachSuppliersOwnership)
{
    // The answer is what the supplier returns with its pieces. Each of the three values is tried
    // with 'D', where nothing is compressed, and with at least one compressed type, because the
    // buffers take different ways in the two cases.
    const struct {
        int             answer;
        ArcCompressType type;
    } cases[] = {{1, 'D'}, {0, 'D'}, {-1, 'D'}, {1, 'Z'}, {0, 'O'}, {-1, 'Z'}, {-1, 'O'}};
    // The middle piece is ten times the 20000 handed to the store, while its neighbours are far
    // shorter.
    const std::vector<std::string> pieces = {"first piece, ", Text(200000), "and the third"};
    const std::string              joined = pieces[0] + pieces[1] + pieces[2];
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.answer) + " " + std::string(1, c.type));
        SmArchive     a;
        Supply        sup{pieces, c.answer, 0};
        unsigned long bytes = 0;
        ArcSMMask     mask = ARCSM_MASK_CACHE;
        HeapWatch     w;
        a.s()->pri_cb = &sup;
        ASSERT_EQ(ArcCSSM_ObjectStore(a.s(), &a.ag, &a.pri, nullptr, &mask, "DOC1", 'D', c.type,
                                      20000, &bytes, SupplyFunc),
                  ARCCS_OKAY);
        a.s()->pri_cb = nullptr;
        EXPECT_EQ(w.Live(), 0u);
        EXPECT_EQ(w.DoubleFrees(), 0u);
        EXPECT_EQ(mask, ARCSM_MASK_CACHE);
        std::string file = TestDir::read(a.CachePath("AAA", "DOC1"));
        EXPECT_EQ(bytes, file.size());
        EXPECT_TRUE(Recompress(c.type, 'D', file) == joined);
        // Whatever the answer, the store must not have altered the supplier's own pieces.
        EXPECT_TRUE(sup.pieces == pieces);
    }

    /* An answer outside -1, 0 and 1 stops the store. */
    SmArchive     a;
    Supply        bad{{"x"}, 7, 0};
    ArcSMMask     mask = ARCSM_MASK_CACHE;
    unsigned long bytes = 0;
    a.s()->pri_cb = &bad;
    EXPECT_EQ(ArcCSSM_ObjectStore(a.s(), &a.ag, &a.pri, nullptr, &mask, "DOC1", 'D', 'D', 20000,
                                  &bytes, SupplyFunc),
              ARCCS_CANCEL);
    a.s()->pri_cb = nullptr;
    EXPECT_FALSE(PathExists(a.CachePath("AAA", "DOC1")));
}

TEST(StorageManager, StoreChoosesItsPlacesFromTheGroupsCacheSettings)
{
    MsgRecorder rec;
    // An mgrt of 0 means migration and -1 none; an exp_doc of 0 means no cache copies. From 0x03
    // (cache 0x01, primary 0x02) the first case drops 0x02, because migration will bring the
    // object to the node later. The third drops both bits, 0x01 for want of cache copies and 0x02
    // for migration, and so ends with mask 0 and message 110.
    const struct {
        const char *name;
        int32_t     exp_doc, mgrt;
        ArcSMMask   mask_in;
        bool        with_sec;
        ArcCS       rc;
        ArcSMMask   mask_out;
        bool        cached;
        int         row; /* 0: none */
    } cases[] = {
        /* documents with cache copies and migration: the cache only, for now */
        {"DOC1", 30, 0, 0x03, false, ARCCS_OKAY, 0x01, true, 0},
        /* a resource without cache copies goes to the nodes (which refuse) */
        {"5", 0, -1, 0x03, false, ARCCS_FAILED, 0x02, false, 0},
        /* ... and with migration it has no place left */
        {"5", 0, 0, 0x03, false, ARCCS_FAILED, 0x00, false, 110},
        {"DOC1", 0, -1, 0x01, false, ARCCS_FAILED, 0x00, false, 110},
        /* the secondary without the primary: no cache copy */
        {"DOC1", 30, -1, 0x05, true, ARCCS_FAILED, 0x04, false, 0},
        /* the external cache is never a place to store */
        {"DOC1", 30, 0, 0x11, false, ARCCS_OKAY, 0x01, true, 0},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(std::string(c.name) + " mask " + std::to_string(c.mask_in));
        // The recorder outlives the loop, so rows of the case before would count for this one.
        MsgRecorder::Clear();
        SmArchive a;
        a.ag.sm_cache_exp_doc = c.exp_doc;
        a.ag.sm_cache_mgrt = c.mgrt;
        Supply    sup{{"object"}, 0, 0};
        ArcSMMask mask = c.mask_in;
        EXPECT_EQ(Store(a, c.name, sup, &mask, &a.pri, c.with_sec ? &a.sec : nullptr), c.rc);
        // The mask reports the places that were chosen, even when the store then failed on one of
        // them.
        EXPECT_EQ(mask, c.mask_out);
        EXPECT_EQ(PathExists(a.CachePath("AAA", c.name)), c.cached);
        EXPECT_EQ(MsgRecorder::Rows(), c.row != 0 ? std::vector<int>{c.row} : std::vector<int>{});
    }
}

TEST(StorageManager, AStoreThatFailsOnTheNodeTakesTheCacheCopyBack)
{
    SmArchive a;
    // A second object in the same group shows that the undo removes its own file and leaves a
    // directory that still holds something.
    ASSERT_EQ(a.StoreInCache("OLD1", "stays", 'D'), ARCCS_OKAY);
    Supply    sup{{"object"}, 0, 0};
    ArcSMMask mask = ARCSM_MASK_CACHE | ARCSM_MASK_PRIMARY;
    /* The volume set is read-only: the primary node refuses the object
     * after the cache has taken it. */
    EXPECT_EQ(Store(a, "DOC1", sup, &mask, &a.pri, nullptr), ARCCS_FAILED);
    EXPECT_EQ(mask, ARCSM_MASK_CACHE | ARCSM_MASK_PRIMARY);
    EXPECT_FALSE(PathExists(a.CachePath("AAA", "DOC1")));
    EXPECT_EQ(TestDir::read(a.CachePath("AAA", "OLD1")), "stays");

    /* In a group of its own the emptied directories go too. */
    strcpy(a.ag.agid_name, "NEW");
    // The first supply has been read from already, so the second store needs a fresh one.
    Supply again{{"object"}, 0, 0};
    mask = ARCSM_MASK_CACHE | ARCSM_MASK_PRIMARY;
    EXPECT_EQ(Store(a, "DOC1", again, &mask, &a.pri, nullptr), ARCCS_FAILED);
    EXPECT_FALSE(PathExists(a.arch.root + "SET/data/NEW"));
}

TEST(StorageManager, TheRefreshFormWritesOnlyOverACopyNoLongerMarked)
{
    SmArchive a;
    a.ag.sm_cache_mgrt = 0;
    // This must come before the flag is set, since the refresh form does not create a copy. With
    // migration on, the copy is marked as still to be migrated.
    ASSERT_EQ(a.StoreInCache("DOC1", "first", 'D'), ARCCS_OKAY);
    ArcCS_Flags2Set(a.s(), ARC_FLAGS2_LIB_TO_NODE);
    /* Still marked for migration: 11, and the copy stays. */
    Supply    sup{{"second"}, 0, 0};
    ArcSMMask mask = ARCSM_MASK_CACHE;
    EXPECT_EQ(Store(a, "DOC1", sup, &mask, &a.pri, nullptr), ARCCS_NOT_EXIST);
    EXPECT_EQ(TestDir::read(a.CachePath("AAA", "DOC1")), "first");
    /* Not in the cache: nothing is written, and that is no failure. */
    Supply absent{{"third"}, 0, 0};
    mask = ARCSM_MASK_CACHE;
    // OKAY therefore does not tell the caller that anything was written.
    EXPECT_EQ(Store(a, "DOC2", absent, &mask, &a.pri, nullptr), ARCCS_OKAY);
    EXPECT_FALSE(PathExists(a.CachePath("AAA", "DOC2")));
    /* No place: 11 without a message. */
    MsgRecorder rec;
    MsgRecorder::Clear();
    Supply none{{"x"}, 0, 0};
    // No secondary node is passed, so no place remains. An ordinary store would leave message 110
    // here.
    mask = ARCSM_MASK_SECONDARY;
    EXPECT_EQ(Store(a, "DOC3", none, &mask, &a.pri, nullptr), ARCCS_NOT_EXIST);
    EXPECT_TRUE(MsgRecorder::All().empty());
}

TEST(StorageManager, AppendFindsNothingToAppendToSoTheCallerStoresAnew)
{
    SmArchive    a;
    ArcDocHandle h = Handle("4711FAA", 'D');
    Supply       sup{{"more"}, 0, 0};
    a.s()->pri_cb = &sup;
    EXPECT_EQ(ArcCSSM_ObjectAppend(a.s(), &a.ag, &a.pri, nullptr, &h, 20000, 'D', 'D', SupplyFunc),
              ARCCS_NOT_EXIST);
    ArcDocHandle unnamed = Handle("", 'D'); /* no object yet */
    EXPECT_EQ(
        ArcCSSM_ObjectAppend(a.s(), &a.ag, &a.pri, nullptr, &unnamed, 20000, 'D', 'D', SupplyFunc),
        ARCCS_NOT_EXIST);
    // With the manager shut down the answer stays the same, so the caller falls back to a new
    // store in this case too.
    ASSERT_EQ(ArcCSSM_Shutdown(a.s()), ARCCS_OKAY);
    a.started = false;
    EXPECT_EQ(ArcCSSM_ObjectAppend(a.s(), &a.ag, &a.pri, nullptr, &h, 20000, 'D', 'D', SupplyFunc),
              ARCCS_NOT_EXIST);
    a.s()->pri_cb = nullptr;
    // No piece was taken in any of the three calls, so the caller can hand the same supply to the
    // store that follows.
    EXPECT_EQ(sup.next, 0u);
}

TEST(StorageManager, QueryTellsWhereTheObjectLies)
{
    SmArchive a;
    ASSERT_EQ(a.StoreInCache("DOC1", "cached", 'D'), ARCCS_OKAY);
    ArcDocLocation loc = 0;
    char          *info = nullptr;
    ASSERT_EQ(ArcCSSM_ObjectQuery(a.s(), &a.ag, &a.pri, nullptr, ARCSM_MASK_PLACES, nullptr, "DOC1",
                                  nullptr, 0, 0, &loc, &info),
              ARCCS_OKAY);
    // The cache is asked before the node, and a hit there leaves info untouched.
    EXPECT_EQ(loc, ARCSM_LOC_CACHE);
    EXPECT_EQ(info, nullptr);
    /* Not cached: the node answers with its sort key. */
    ASSERT_EQ(ArcCSSM_ObjectQuery(a.s(), &a.ag, &a.pri, nullptr, ARCSM_MASK_PLACES, nullptr, "DOC2",
                                  nullptr, 0, 0, &loc, &info),
              ARCCS_OKAY);
    // This test puts DOC2 nowhere, yet the query succeeds: the answer names the node where the
    // object would lie and is no proof that it exists.
    EXPECT_EQ(loc, ARCSM_LOC_NODE);
    ASSERT_NE(info, nullptr);
    EXPECT_STREQ(info, "1 0 0 0 0");
    // The string is allocated for the caller, who has to free it.
    free(info);
    unsigned long count = 9;
    // Without a node there is nothing to delete from, which is no failure; the count is set to 0
    // over the 9.
    EXPECT_EQ(ArcCSSM_Delete(a.s(), &a.ag, nullptr, "DOC1", &count), ARCCS_OKAY);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(ArcCSSM_Delete(a.s(), &a.ag, &a.pri, "DOC1", &count), ARCCS_OKAY);
}

} // namespace
