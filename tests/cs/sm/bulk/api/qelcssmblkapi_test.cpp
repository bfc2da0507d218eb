/* The bulk log of a bulk retrieval through the API: with a System Log
 * group in the archive, row 73 (message 90) is stored as a System Log
 * document with the log attached, through the document add. */
#include "cs/api/doc/doc_fixture.h"
#include "cs/rec/qelcsfree.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace
{

struct Text {
    std::string data;
    bool        given = false;
};

int Give(void *pri, char **data, size_t *len)
{
    auto *t = static_cast<Text *>(pri);
    *data = t->given ? nullptr : &t->data[0];
    *len = t->given ? 0 : t->data.size();
    t->given = true;
    return 0;
}

struct Hand {
    ArcApplGroup *ag;
    ArcDoc       *doc;
    bool          done = false;
    std::string   data;
};

int DocFunc(void *pri, ArcApplGroup **ag, ArcDoc **doc, unsigned long *id)
{
    auto *h = static_cast<Hand *>(pri);
    *ag = h->done ? nullptr : h->ag;
    *doc = h->done ? nullptr : h->doc;
    *id = 1;
    h->done = true;
    return 0;
}

void HandleFunc(void *, unsigned long, unsigned long, int, unsigned long) {}

int SendFunc(void *pri, char *buf, size_t len)
{
    static_cast<Hand *>(pri)->data.append(buf, len);
    return 1;
}

TEST(BulkLogStored, TheLogOfABulkRetrievalIsASystemLogDocument)
{
    docfix::Archive a('M', 100, 0x8, true);
    /* Both groups keep their documents in the cache (no storage set). */
    for (ArcApplGroup *g : {&a.ag, &a.log_grp->ag}) {
        g->sm_cache_mgrt = 0;
        g->sm_cache_exp_doc = 30;
        ASSERT_EQ(ArcCS_ApplGroupUpdate(a.s(), g, 0), ARCCS_OKAY);
    }
    /* The code-page layer as a front end hands it to its sessions: the log
     * is converted from the archive's code page to UTF-8. */
    static ArcIconvStartupHandle iconv = [] {
        ArcIconvStartupHandle h = nullptr;
        ArcICONV_Startup(&h, nullptr);
        return h;
    }();
    a.s()->iconv_startup_hndl = iconv;
    docfix::Docs d(1, 20000);
    Text         t{"the statement\n", false};
    a.s()->pri_cb = &t;
    ASSERT_EQ(ArcCS_DocAdd(a.s(), &a.ag, nullptr, &d.flds[0], &d.hndls[0], 'D', 'D', Give),
              ARCCS_OKAY);
    (void)a.LogNumbers();

    /* The document as a search finds it: its values, handle and segment. */
    ArcDoc doc{};
    doc.flds = &d.flds[0];
    doc.handle = &d.hndls[0];
    std::vector<ArcSegment> segs = a.Segments();
    ASSERT_EQ(segs.size(), 1u);
    memcpy(doc.table_name, segs[0].table_name, sizeof doc.table_name);
    Hand h{&a.ag, &doc, false, {}};
    a.s()->pri_cb = &h;
    ASSERT_EQ(ArcCS_DocBulkProcess(a.s(), nullptr, nullptr, 0, 'N', DocFunc, HandleFunc, SendFunc),
              ARCCS_OKAY);
    a.s()->pri_cb = nullptr;
    EXPECT_EQ(h.data, "the statement\n");
    docfix::Archive::Stored st = a.LogNumbers();
    ASSERT_EQ(st.nums, std::vector<int>{90});
    EXPECT_EQ(st.texts[0].rfind("BulkProcess: Time(", 0), 0u);
    EXPECT_NE(st.texts[0].find(") NumDocs(1)"), std::string::npos);

    /* Its data is the log: the page header and the document's line. */
    ArcApplGroup *log_ag = nullptr;
    ASSERT_EQ(ArcCS_ApplGroupGetInfo(a.s(), a.log_grp->ag.agid, nullptr, &log_ag), ARCCS_OKAY);
    ArcDoc *msg = nullptr;
    char    sql[] = "MSGNUM = 90";
    a.s()->pri_cb = &msg;
    ASSERT_EQ(ArcCS_DocQuery(a.s(), log_ag, sql, nullptr, nullptr, nullptr, 0, 'N', 0,
                             [](void *pri, ArcDoc *d) {
                                 *static_cast<ArcDoc **>(pri) = d;
                                 return 0;
                             }),
              ARCCS_OKAY);
    ASSERT_NE(msg, nullptr);
    Hand got{nullptr, nullptr, false, {}};
    a.s()->pri_cb = &got;
    ASSERT_EQ(ArcCS_DocGet(a.s(), log_ag, &log_ag->appls[0], nullptr, msg, nullptr,
                           log_ag->appls[0].doc_type, 'D', 'N', SendFunc, nullptr, 0),
              ARCCS_OKAY);
    a.s()->pri_cb = nullptr;
    EXPECT_EQ(got.data.rfind("BULK DOCUMENT RETRIEVAL\n\n", 0), 0u);
    EXPECT_NE(got.data.find("Billing"), std::string::npos);
    EXPECT_NE(got.data.find("20000,'SMITH'->1FAA,"), std::string::npos);
    ArcCS_DocFree(log_ag, msg);
    ArcCS_ApplGroupFree(log_ag);
}

} // namespace
