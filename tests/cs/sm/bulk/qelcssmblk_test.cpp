/* Bulk retrieval: batches, sorting, the groups of neighbouring documents in
 * the in-memory form, the callbacks, and the bulk log. */
#include "bulkfix.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

/* What the caller hands out, and what it hears back. */
struct Caller {
    // A null ag stands for the group handed out last, so a list names its group once and leaves it
    // out for the documents that follow. The first item has to carry one.
    struct Item {
        ArcApplGroup *ag;
        ArcDoc       *doc;
        unsigned long id;
    };
    std::vector<Item>        items;
    size_t                   next = 0;
    std::vector<std::string> handles; /* "off,len,annot,id" */
    std::string              data;
    std::vector<int>         comp_types;
};

// The end of the list is told by a null document together with the answer 0. A nonzero answer
// would cancel the whole run instead. Since next stays put at the end, a further call reports the
// end again.
int DocFunc(void *pri, ArcApplGroup **ag, ArcDoc **doc, unsigned long *id)
{
    auto *c = static_cast<Caller *>(pri);
    if (c->next == c->items.size()) {
        *doc = nullptr;
        return 0;
    }
    const Caller::Item &it = c->items[c->next++];
    *ag = it.ag;
    *doc = it.doc;
    *id = it.id;
    return 0;
}

// The annotation flag arrives as an int and is turned back into its letter, so a flag of 'Y' for
// bytes 0 to 99 of document 1 reads "0,100,Y,1".
void HandleFunc(void *pri, unsigned long off, unsigned long len, int ann, unsigned long id)
{
    static_cast<Caller *>(pri)->handles.push_back(std::to_string(off) + "," + std::to_string(len) +
                                                  "," + std::string(1, static_cast<char>(ann)) +
                                                  "," + std::to_string(id));
}

void CompFunc(void *pri, int type)
{
    static_cast<Caller *>(pri)->comp_types.push_back(type);
}

// The bytes are copied before the return and pieces are joined without a separator, so data shows
// the order of the documents but not where one ends.
int SendFunc(void *pri, char *buf, size_t len)
{
    static_cast<Caller *>(pri)->data.append(buf, len);
    return 1;
}

// The callbacks find their Caller through the session's pri_cb, which is swapped in for the run
// and put back afterwards. The check in between proves that the run itself leaves the pointer as
// it found it. ann_ids is not const, so callers pass a writable array.
ArcCS Bulk(BulkArchive &b, Caller &c, int free_data = 0, char *ann_ids = nullptr,
           ArcCompressFunc comp = nullptr)
{
    void *saved = b.s()->pri_cb;
    b.s()->pri_cb = &c;
    ArcCS rc =
        ArcCSSM_DocBulkProcess(b.s(), free_data, 0, ann_ids, DocFunc, HandleFunc, comp, SendFunc);
    EXPECT_EQ(b.s()->pri_cb, &c);
    b.s()->pri_cb = saved;
    return rc;
}

// Fields not set here stay zero, among them the offset of the stored block, so every handle points
// at the start of its object. The node number 1 matches the archive's primary node, and the flag
// 'U' remains in the output unless a run with annotation ids changes it.
ArcDocHandle Handle(const char *name, uint32_t off, uint32_t len, uint32_t comp_len,
                    unsigned char type)
{
    ArcDocHandle h{};
    snprintf(h.name, sizeof h.name, "%s", name);
    h.off = off;
    h.len = len;
    h.comp_len = comp_len;
    h.comp_type = type;
    h.annot = 'U';
    h.pri_nid = 1;
    return h;
}

TEST(BulkRetrieval, ThreeDocumentsInOneBlockInBothForms)
{
    // Each pass builds its own archive, so the counters of retrieves and lookups start from zero.
    for (bool in_memory : {true, false}) {
        SCOPED_TRACE(in_memory ? "in memory" : "client side");
        BulkArchive   b;
        std::string   text = Text(300);
        unsigned long stored = 0;
        ASSERT_EQ(b.sm.StoreInCache("OBJ1", text, 'O', &stored), ARCCS_OKAY);
        // All three handles carry the same stored length because they share one compressed block;
        // only their uncompressed ranges differ: 0 to 99, 100 to 249 and 250 to 299.
        ArcDocHandle h1 = Handle("OBJ1", 0, 100, static_cast<uint32_t>(stored), 'O');
        ArcDocHandle h2 = Handle("OBJ1", 100, 150, static_cast<uint32_t>(stored), 'O');
        ArcDocHandle h3 = Handle("OBJ1", 250, 50, static_cast<uint32_t>(stored), 'O');
        ArcDoc       d1{}, d2{}, d3{};
        d1.handle = &h1;
        d2.handle = &h2;
        d3.handle = &h3;
        if (in_memory)
            ArcCS_Flags1Set(b.s(), ARC_FLAGS1_IN_SERVER);
        b.api.annotated.insert("OBJ1");
        Caller c;
        // The documents are handed out as 3, 1, 2 and come back as 1, 2, 3, which shows the sort
        // by offset. The group goes with the first one handed out, not with the first in the
        // object.
        c.items = {{&b.sm.ag, &d3, 3}, {nullptr, &d1, 1}, {nullptr, &d2, 2}};
        char ids[] = "IN (5)";
        ASSERT_EQ(Bulk(b, c, 0, ids, CompFunc), ARCCS_OKAY);
        if (in_memory) {
            // In memory the neighbours form one group: the block is retrieved once and the offsets
            // count from the start of the group's 300 bytes. On the client side each document is
            // sent on its own, so each offset is 0 and there are three retrieves.
            EXPECT_EQ(c.handles,
                      (std::vector<std::string>{"0,100,Y,1", "100,150,Y,2", "250,50,Y,3"}));
            EXPECT_EQ(b.api.retrieves,
                      (std::vector<std::string>{"OBJ1 0 " + std::to_string(stored)}));
        } else {
            EXPECT_EQ(c.handles, (std::vector<std::string>{"0,100,Y,1", "0,150,Y,2", "0,50,Y,3"}));
            EXPECT_EQ(b.api.retrieves.size(), 3u);
        }
        /* The compression callback hears the type chosen by each group's
         * length: the group of 300 bytes goes as 'L', each document of the
         * client side (below 200 bytes) uncompressed. */
        if (in_memory) {
            EXPECT_EQ(c.comp_types, (std::vector<int>{'L'}));
            EXPECT_EQ(Recompress('L', 'D', c.data), text);
        } else {
            EXPECT_EQ(c.comp_types, (std::vector<int>{'D', 'D', 'D'}));
            EXPECT_EQ(c.data, text);
        }
        EXPECT_EQ(b.s()->con_info.u.local.pri_sm2, nullptr);
        EXPECT_TRUE(b.api.sset_cb_is_srvr);
        EXPECT_EQ(b.api.sset_gets, 1);
    }
}

TEST(BulkRetrieval, AMissingFirstGroupAndTheFreeFlag)
{
    BulkArchive  b;
    ArcDocHandle h = Handle("OBJ1", 0, 10, 10, 'D');
    ASSERT_EQ(b.sm.StoreInCache("OBJ1", "0123456789", 'D'), ARCCS_OKAY);

    /* Without a group for the first document nothing is fetched. */
    ArcApplGroup *g = NewGroup(b.sm.ag);
    Caller        none;
    // The group stays null although the document was made with g. As g was never handed over, the
    // test still owns it and frees it below.
    none.items = {{nullptr, NewDoc(g, h), 1}};
    EXPECT_EQ(Bulk(b, none, 1), ARCCS_LOGIC_ERROR);
    EXPECT_TRUE(none.handles.empty());
    EXPECT_TRUE(b.api.retrieves.empty());
    ArcCS_ApplGroupFree(g);

    /* With the free flag a second copy of a group handed over is freed at
     * once, the first at the end, each document once. */
    ArcApplGroup *g1 = NewGroup(b.sm.ag);
    ArcApplGroup *g2 = NewGroup(b.sm.ag);
    Caller        c;
    // g1 and g2 are copies of the same group, and the third document continues with the group
    // before it. Once handed over with the free flag, neither the groups nor the documents may be
    // touched by the test again.
    c.items = {{g1, NewDoc(g1, h), 1}, {g2, NewDoc(g1, h), 2}, {nullptr, NewDoc(g1, h), 3}};
    EXPECT_EQ(Bulk(b, c, 1), ARCCS_OKAY);
    EXPECT_EQ(c.handles.size(), 3u);
    // Three handles naming the same ten bytes give them three times: equal ranges are not merged
    // into one.
    EXPECT_EQ(c.data, "012345678901234567890123456789");
    EXPECT_TRUE(DirEntries(b.tmp).empty());
}

TEST(BulkRetrieval, TheLogAsAGoldenText)
{
    BulkArchive       b;
    ArcFieldFixedInfo flds[3] = {};
    strcpy(flds[0].db_name, "account");
    flds[0].type = 'S';
    flds[0].info.str.len = 10;
    // The two fields with this mask bit appear in the log; the third, left at mask 0, does not.
    flds[0].mask = 0x20;
    strcpy(flds[1].db_name, "amount");
    flds[1].type = 'I';
    flds[1].mask = 0x20;
    strcpy(flds[2].db_name, "hidden");
    flds[2].type = 'I';
    ArcApplGroup logged = b.sm.ag;
    // This bit turns on the retrieval log for the group. The copy named quiet keeps the fixture's
    // 0 and gets the line about disabled logging instead.
    logged.log = 0x8;
    logged.flds_num = 3;
    logged.flds = flds;
    ArcApplGroup quiet = b.sm.ag;
    quiet.agid = 6;
    strcpy(quiet.name, "Letters");

    ASSERT_EQ(b.sm.StoreInCache("OBJ1", "first.second", 'D'), ARCCS_OKAY);
    ASSERT_EQ(b.sm.StoreInCache("OBJ2", "letter", 'D'), ARCCS_OKAY);
    ArcDocHandle h1 = Handle("OBJ1", 0, 6, 12, 'D');
    ArcDocHandle h2 = Handle("OBJ1", 6, 6, 12, 'D');
    ArcDocHandle h3 = Handle("OBJ2", 0, 6, 6, 'D');
    ArcDoc      *d1 = NewDoc(&logged, h1);
    ArcDoc      *d2 = NewDoc(&logged, h2);
    ArcDoc      *d3 = NewDoc(&quiet, h3);
    strcpy(d1->flds[0].str, "ACC1");
    d1->flds[1].i = 42;
    strcpy(d2->flds[0].str, "ACC2");
    d2->flds[1].i = -7;
    Caller c;
    c.items = {{&logged, d1, 1}, {nullptr, d2, 2}, {&quiet, d3, 3}};
    ASSERT_EQ(Bulk(b, c), ARCCS_OKAY);

    // The text must not be longer than the column, since n - s.size() is unsigned. The two columns
    // take 61 + 13 = 74 characters, which is also the indent of a group's second document, and the
    // 12 of the last heading bring the rule to 86.
    auto pad = [](const std::string &s, size_t n) { return s + std::string(n - s.size(), ' '); };
    const std::string header = "BULK DOCUMENT RETRIEVAL\n\n" + pad("Application Group", 61) +
                               pad("Agid", 13) + "Flds->Handle\n" + std::string(86, '-') + "\n";
    // Letters comes first though it was handed out last and has the higher agid. In the handle
    // part 0x55 is the annotation flag 'U' and 0x44 the compression type 'D'; string fields are
    // quoted, integers are not.
    const std::string want = header + pad("Letters", 61) + pad("6", 13) + "--LOGGING DISABLED--\n" +
                             pad("Statements", 61) + pad("5", 13) +
                             "'ACC1',42->OBJ1,0,6,0,12,0x55,0x44,0,1,0\n" + std::string(74, ' ') +
                             "'ACC2',-7->OBJ1,6,6,0,12,0x55,0x44,0,1,0\n";
    ASSERT_EQ(b.api.data_msgs.size(), 1u);
    const DataMsg &m = b.api.data_msgs[0];
    EXPECT_EQ(m.row, 73);
    ASSERT_EQ(m.inserts.size(), 2u);
    // The count covers the document of the group that logs nothing too.
    EXPECT_EQ(m.inserts[1], "3");
    // The first insert is a number with three decimals: in "1.234" the point stands at 1, which is
    // 5 - 4.
    EXPECT_EQ(m.inserts[0].find('.'), m.inserts[0].size() - 4);
    EXPECT_EQ(m.data, want);
    EXPECT_TRUE(DirEntries(b.tmp).empty());
    // The run had no free flag, so the documents are still the test's, each to be freed with the
    // group it was made for.
    for (ArcDoc *d : {d1, d2})
        ArcCS_DocFree(&logged, d);
    ArcCS_DocFree(&quiet, d3);

    /* A run whose groups all log nothing writes no system-log row. */
    Caller       q;
    ArcDocHandle h4 = Handle("OBJ2", 0, 6, 6, 'D');
    ArcDoc       d4{};
    d4.handle = &h4;
    q.items = {{&quiet, &d4, 1}};
    ASSERT_EQ(Bulk(b, q), ARCCS_OKAY);
    EXPECT_EQ(b.api.data_msgs.size(), 1u);
    EXPECT_EQ(q.data, "letter");
}

TEST(BulkRetrieval, ACallbackThatStopsAndObjectNameOrder)
{
    BulkArchive b;
    Caller      c;
    // The helper Bulk is tied to DocFunc, so this part calls the interface directly and swaps
    // pri_cb by hand.
    struct Stop {
        static int Func(void *, ArcApplGroup **, ArcDoc **, unsigned long *) { return 1; }
    };
    void *saved = b.s()->pri_cb;
    b.s()->pri_cb = &c;
    EXPECT_EQ(
        ArcCSSM_DocBulkProcess(b.s(), 0, 0, nullptr, Stop::Func, HandleFunc, nullptr, SendFunc),
        ARCCS_CANCEL);
    b.s()->pri_cb = saved;

    /* A trailing '$' sorts equal to the name without it: the group's
     * stored ranges then decide. */
    ASSERT_EQ(b.sm.StoreInCache("ABC", "0123456789", 'D'), ARCCS_OKAY);
    ArcDocHandle h1 = Handle("ABC$", 0, 0, 10, 'D');
    ArcDocHandle h2 = Handle("ABC", 0, 4, 4, 'D');
    ArcDoc       d1{}, d2{};
    d1.handle = &h1;
    d2.handle = &h2;
    Caller o;
    o.items = {{&b.sm.ag, &d1, 1}, {nullptr, &d2, 2}};
    ASSERT_EQ(Bulk(b, o), ARCCS_OKAY);
    // Both ranges start at 0, and the stored length of 4 goes before that of 10. Neither the order
    // of handing out nor the document lengths, 0 for the first and 4 for the second, would give
    // this result.
    EXPECT_EQ(o.handles, (std::vector<std::string>{"0,4,U,2", "0,0,U,1"}));
}

} // namespace
