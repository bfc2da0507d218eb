/*
 * The network road of a few document-change, bulk and maintenance calls
 * against the scripted peer of usr/usr_peer.h: each is one request, and
 * what the API adds around it (the segment date, the rows in and out, the
 * date in two words, the caller's callbacks behind the transport's) is
 * checked here.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "cs/api/cat/cat_fixture.h"
#include "cs/api/qelcsapi.h"
#include "cs/api/usr/usr_peer.h"

namespace
{

/* A group of two fields: RDATE ('I', days, the segment date) and NAME. */
struct Group {
    // The group points into this array through ag.flds, so a copied Group would still refer to the
    // fields of the first one; the tests build each Group in place.
    ArcFieldFixedInfo f[2];
    ArcApplGroup      ag;
    // The segment type is what the tests vary: the default 'M' takes a single document, while the
    // add test passes 'S' to have the call refused.
    Group(char db_seg = 'M')
    {
        memset(f, 0, sizeof f);
        memset(&ag, 0, sizeof ag);
        cat::put(f[0].db_name, "RDATE");
        f[0].type = 'I';
        f[0].qual = 'D';
        // This mark makes RDATE the source of the request's segment date: the add test stores
        // 20123 here and expects the same number in seg_date.
        f[0].mask = ARC_FLD_SEG_DATE;
        cat::put(f[1].db_name, "NAME");
        f[1].type = 'S';
        f[1].info.str.len = 10;
        ag.agid = 5001;
        cat::put(ag.name, "Billing");
        cat::put(ag.agid_name, "AAA");
        ag.db_seg = db_seg;
        // With notes allowed, the add test expects the handle to go out with annot 'N'.
        ag.ann_type = 'Y';
        ag.flds_num = 2;
        ag.flds = f;
    }
};

/* One piece of data, then the end. */
int one_piece(void *pri, char **data, size_t *len)
{
    // The private pointer is the session's pri_cb, here a call counter. The first call raises it
    // to 1 and yields the piece, the second raises it to 2 and yields null with length 0, which
    // ends the data.
    int        *calls = static_cast<int *>(pri);
    // Static because the caller uses the pointer after this function has returned. The length
    // reported is 8, the letters without the terminating null.
    static char piece[] = "DOCUMENT";
    *data = ++*calls == 1 ? piece : nullptr;
    *len = *data != nullptr ? 8 : 0;
    return 0;
}

// The peer answers two requests in turn, telling them apart by the document pointer: the first is
// only acknowledged, the second, with no data left, brings the handle. The caller's handle
// therefore changes only through the final answer.
TEST(DocNet, AddSendsTheRowAndTheDataInOneRequestAndTakesTheHandle)
{
    // An ASSERT that fails in here leaves only the lambda, so the request stays unanswered and the
    // test body goes on to see the call's own result.
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        ASSERT_EQ(r.func, XPORT_DOC_ADD2);
        const ArcXPortReqDocAdd &q = r.parms.doc_add;
        if (q.doc == 0) {
            /* The last data request (the first went with the description
             * and was acknowledged): the answer with the stored handle. */
            EXPECT_EQ(q.buf_len, 0u);
            // The length 321 differs on purpose from the 8 bytes sent, so finding it in the
            // caller's handle shows that it came from the answer and was not computed locally.
            ArcXPortResponse a = UsrPeer::Answer(r.func);
            cat::put(a.parms.doc_add.hndl.name, "7FAA");
            a.parms.doc_add.hndl.comp_len = 321;
            out.push_back(a);
            return;
        }
        EXPECT_EQ(q.is_func, 1);
        ASSERT_NE(q.appl_grp, nullptr);
        EXPECT_EQ(q.appl_grp->agid, 5001);
        // The caller passes a bare array of fields; it must arrive as a list of exactly one
        // document, hence the null next below.
        ASSERT_NE(q.list, nullptr);
        EXPECT_EQ(q.list->doc.flds[0].i, 20123);
        EXPECT_STREQ(q.list->doc.flds[1].str, "SMITH");
        EXPECT_EQ(q.list->next, nullptr);
        EXPECT_EQ(q.seg_date, 20123); /* the day of the segment date field */
        // The two compression arguments have different letters, so passing them in the wrong order
        // would show.
        EXPECT_EQ(q.comp_type, 'N');
        EXPECT_EQ(q.new_comp_type, 'O');
        ASSERT_NE(q.handle, nullptr);
        EXPECT_EQ(q.handle->annot, 'N'); /* cleared, for a group with notes */
        EXPECT_STREQ(q.handle->name, "");
        out.push_back(UsrPeer::Answer(XPORT_ACK));
    });
    // Declared after the peer and so destroyed before it: the session can still disconnect while
    // the peer is there.
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    Group        g;
    char         name[] = "SMITH";
    ArcField     flds[2];
    ArcDocHandle h;
    memset(&h, 0, sizeof h);
    // An old name is put in so that a handle sent without being cleared would fail the peer's
    // check for an empty name.
    cat::put(h.name, "OLD");
    flds[0].i = 20123;
    flds[1].str = name;
    int calls = 0;
    n->s->pri_cb = &calls;
    EXPECT_EQ(ArcCS_DocAdd(n->s, &g.ag, nullptr, flds, &h, 'N', 'O', one_piece), ARCCS_OKAY);
    EXPECT_STREQ(h.name, "7FAA");
    EXPECT_EQ(h.comp_len, 321u);
    // Two calls of one_piece, one for the data and one for the end, match the two requests in the
    // next check.
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_DOC_ADD2, XPORT_DOC_ADD2}));
    // The test releases extra_info itself; free() also accepts a null pointer if the answer
    // brought none.
    free(h.extra_info);

    /* A group with one segment per load takes no single document: no
     * request at all. */
    Group per_load('S');
    EXPECT_EQ(ArcCS_DocAdd(n->s, &per_load.ag, nullptr, flds, &h, 'N', 'O', nullptr), ARCCS_FAILED);
    // The same two entries as before the refused call, which proves that it failed before anything
    // was sent.
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_DOC_ADD2, XPORT_DOC_ADD2}));
}

// The load's answer feeds the unload: the name "9FAA" goes into the caller's ArcLoad and must come
// back to the peer in the second request. Both requests carry their input in doc_delete and take
// their answer in doc_add.
TEST(DocNet, LoadSendsTheCloseFlagAndTakesTheRowsTheSegmentAndTheLoad)
{
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        if (r.func == XPORT_DOC_LOAD1) {
            // On the way in, rows is the close flag; the answer uses its own rows for the number
            // of documents loaded.
            EXPECT_EQ(r.parms.doc_delete.rows, 1u);
            // Counting along the links shows that the whole list arrives, not just its first
            // document.
            int n = 0;
            for (ArcDocList *l = r.parms.doc_delete.doc_list; l != nullptr; l = l->next)
                ++n;
            EXPECT_EQ(n, 2);
            cat::put(a.parms.doc_add.seg.table_name, "AAA7");
            cat::put(a.parms.doc_add.load.name, "9FAA");
            a.parms.doc_add.rows = 2;
        } else {
            ASSERT_EQ(r.func, XPORT_DOC_UNLOAD);
            EXPECT_STREQ(r.parms.doc_delete.load->name, "9FAA");
            a.parms.doc_add.rows = 5;
        }
        out.push_back(a);
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    Group      g('Y');
    char       name[] = "SMITH";
    // Both documents share one flat array, two fields each: document 0 uses entries 0 and 1,
    // document 1 uses entries 2 and 3.
    ArcField   flds[4];
    ArcDocList list[2];
    memset(list, 0, sizeof list);
    for (int i = 0; i < 2; ++i) {
        flds[2 * i].i = 20000 + i;
        flds[2 * i + 1].str = name;
        list[i].doc.flds = &flds[2 * i];
    }
    // The second element's next is still null from the memset and ends the list.
    list[0].next = &list[1];
    ArcSegment seg;
    memset(&seg, 0, sizeof seg);
    ArcLoad load;
    memset(&load, 0, sizeof load);
    unsigned long rows = 1; /* close the segment afterwards */
    EXPECT_EQ(ArcCS_DocLoad(n->s, &g.ag, list, nullptr, &seg, &load, &rows), ARCCS_OKAY);
    // The variable went in as the flag 1 and comes out as the count 2, so it must be set again
    // before another load.
    EXPECT_EQ(rows, 2u);
    EXPECT_STREQ(seg.table_name, "AAA7");
    EXPECT_STREQ(load.name, "9FAA");
    EXPECT_EQ(ArcCS_DocUnLoad(n->s, &g.ag, &load, &rows), ARCCS_OKAY);
    EXPECT_EQ(rows, 5u);
}

// One handler checks three kinds of request, all through appl_group_maint. The last call goes
// through a second session that has not logged on itself and must work with the identity and
// private data of the first.
TEST(DocNet, MaintenanceSendsTheWholeDateAndTheObjectServerWorksForTheCaller)
{
    // The cast comes before the shift so that it is done in the wide type. The high word is 3: if
    // only the low word travelled, the peer would see 0x12345 and the comparison would fail.
    const ArcDateType date = (static_cast<ArcDateType>(3) << 32) | 0x00012345;
    UsrPeer           peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        const ArcXPortReqMaint &m = r.parms.appl_group_maint;
        if (r.func == XPORT_APPL_GROUP_MAINT) {
            EXPECT_EQ(m.appl_grp->agid, 5001);
            EXPECT_EQ(m.mask, 0x9u);
        } else if (r.func == XPORT_SM_MAINT) {
            // The call passes a null group and the flag 1, so no group is looked at here.
            EXPECT_EQ(m.all_appl_grps, 1);
            EXPECT_EQ(m.mask, 0x40u);
            EXPECT_EQ(m.min_percent, 10);
            EXPECT_EQ(m.max_percent, 90);
            EXPECT_EQ(m.max_threshold, 7);
        } else {
            ASSERT_EQ(r.func, XPORT_SEGMENT_IMPORT);
            EXPECT_STREQ(m.table_name, "AAA7");
        }
        // The import takes a group and a table name but no date, so there is none to compare.
        if (r.func != XPORT_SEGMENT_IMPORT) {
            EXPECT_EQ(m.date, date);
        }
        // The import is answered with a code other than okay to show that the server's result
        // reaches the caller unchanged.
        out.push_back(
                      UsrPeer::Answer(r.func, r.func == XPORT_SEGMENT_IMPORT ? ARCCS_EXISTS : ARCCS_OKAY));
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    Group g;
    EXPECT_EQ(ArcCS_ApplGroupMaint(n->s, &g.ag, 0x9, date), ARCCS_OKAY);
    EXPECT_EQ(ArcCS_SegmentImport(n->s, &g.ag, "AAA7"), ARCCS_EXISTS);

    std::unique_ptr<cat::Session> obj = cat::Session::Net(peer.port());
    cat::put(obj->s->name, "OBJSRV");
    int mine = 0;
    n->s->pri_cb = &mine;
    EXPECT_EQ(ArcCS_SMMaint(n->s, obj->s, nullptr, 1, 0x40, date, 10, 90, 7), ARCCS_OKAY);
    // After the call the object server's session shares the caller's security data and private
    // pointer, and the caller's session records which server it used, by pointer and by name.
    EXPECT_EQ(obj->s->sec_id, n->s->sec_id);
    EXPECT_EQ(obj->s->pri_cb, &mine);
    EXPECT_EQ(n->s->cur_srvr, obj->s);
    EXPECT_STREQ(n->s->failed_srvr_name, "OBJSRV");
    // The object server's session is destroyed first; without this line it would be torn down
    // while still holding the pointer that the other session owns.
    obj->s->sec_id = nullptr; /* n's own */
    // Both sessions talk to the same peer, so their requests appear in one list in the order they
    // were made.
    EXPECT_EQ(peer.funcs(),
              (std::vector<int>{XPORT_APPL_GROUP_MAINT, XPORT_SEGMENT_IMPORT, XPORT_SM_MAINT}));
}

/* What the caller's bulk callbacks saw. */
struct BulkSeen {
    ArcApplGroup            *ag = nullptr;
    std::vector<ArcDoc *>    docs;
    // Serves both as the index of the next document and as the number already handed out.
    size_t                   next = 0;
    // Counts each call, including the last one that finds no document.
    int                      asked = 0;
    std::vector<std::string> events;
    std::string              data;
};

// Ids start at 1, as the index is raised before it is stored: document 0 gets id 1. The group goes
// out with the first document only and is null afterwards. At the end the outputs are left
// untouched, so the caller must have cleared them beforehand.
int hand_out(void *pri, ArcApplGroup **ag, ArcDoc **doc, unsigned long *id)
{
    BulkSeen *b = static_cast<BulkSeen *>(pri);
    ++b->asked;
    if (b->next < b->docs.size()) {
        *ag = b->next == 0 ? b->ag : nullptr;
        *doc = b->docs[b->next];
        *id = ++b->next;
    }
    return 0;
}

// For each document the peer sends one answer with its position and one with its data, then an
// empty one to finish. The three callbacks must all receive the caller's BulkSeen as their private
// pointer, although the transport has callbacks of its own in between.
TEST(DocNet, BulkRetrievalHandsTheCallersCallbacksTheirOwnData)
{
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        ASSERT_EQ(r.func, XPORT_DOC_BULK_PROCESS1);
        EXPECT_EQ(r.parms.doc_bulk_process.call, 1);
        EXPECT_EQ(r.parms.doc_bulk_process.recompress, 1);
        EXPECT_EQ(r.parms.doc_bulk_process.ann_type, 'Y');
        // The answers hold only pointers into this text, so it has to outlive the handler.
        static char text[] = "abcdef";
        for (int32_t id = 1; id <= 2; ++id) {
            ArcXPortResponse h = UsrPeer::Answer(r.func);
            h.parms.doc_get.handle = 1;
            // Document 1 starts at offset 0 with "abc", document 2 at offset 3 with "def".
            h.parms.doc_get.off = 3 * static_cast<uint32_t>(id - 1);
            h.parms.doc_get.len = 3;
            h.parms.doc_get.ann_type = 'N';
            h.parms.doc_get.id = id;
            out.push_back(h);
            ArcXPortResponse d = UsrPeer::Answer(r.func);
            d.parms.doc_get.comp_type = 'D';
            d.parms.doc_get.buf = text + 3 * (id - 1);
            d.parms.doc_get.size = 3;
            out.push_back(d);
        }
        out.push_back(UsrPeer::Answer(r.func));
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    Group    g;
    char     name[] = "SMITH";
    ArcField flds[4] = {};
    ArcDoc   docs[2];
    memset(docs, 0, sizeof docs);
    for (int i = 0; i < 2; ++i) {
        flds[2 * i].i = 20000 + i;
        flds[2 * i + 1].str = name;
        docs[i].flds = &flds[2 * i];
    }
    BulkSeen b;
    b.ag = &g.ag;
    b.docs = {&docs[0], &docs[1]};
    n->s->pri_cb = &b;
    // Writes each event as id@offset+length and the note letter, so the second document gives
    // "2@3+3N". The cast turns the int back into that letter.
    auto handle = [](void *pri, unsigned long off, unsigned long len, int ann, unsigned long id) {
        static_cast<BulkSeen *>(pri)->events.push_back(
            std::to_string(id) + "@" + std::to_string(off) + "+" + std::to_string(len) +
            static_cast<char>(ann));
    };
    // A null buffer adds nothing, as it holds no bytes to append.
    auto send = [](void *pri, char *buf, size_t len) {
        if (buf != nullptr)
            static_cast<BulkSeen *>(pri)->data.append(buf, len);
        return 1;
    };
    EXPECT_EQ(ArcCS_DocBulkProcess(n->s, nullptr, nullptr, 1, 'Y', hand_out, handle, send),
              ARCCS_OKAY);
    EXPECT_EQ(b.asked, 3); /* two documents, then the end */
    EXPECT_EQ(b.events, (std::vector<std::string>{"1@0+3N", "2@3+3N"}));
    EXPECT_EQ(b.data, "abcdef");
    // The private pointer must be the caller's again once the call is over.
    EXPECT_EQ(n->s->pri_cb, &b);
}

// The peer reports on three ids whatever the document callback offers, which lets the test look at
// the filtering alone.
TEST(DocNet, BulkSearchReportsOnlyTheDocumentsFound)
{
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        ASSERT_EQ(r.func, XPORT_DOC_BULK_SEARCH);
        ASSERT_NE(r.parms.doc_bulk_process.text_search, nullptr);
        EXPECT_STREQ(r.parms.doc_bulk_process.text_search->str, "total");
        for (int32_t id : {1, 2, 3}) {
            ArcXPortResponse a = UsrPeer::Answer(r.func);
            a.parms.doc_get.id = id;
            // Id 2 is reported as not found, so it must not reach the caller's callback.
            a.parms.doc_get.found = id == 2 ? 0 : 1;
            out.push_back(a);
        }
        ArcXPortResponse end = UsrPeer::Answer(r.func);
        // The id -1 marks the end of the results; it is not passed on as a document.
        end.parms.doc_get.id = -1;
        out.push_back(end);
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    char                       text[] = "total";
    ArcTextSearch              ts = {1, text, nullptr};
    std::vector<unsigned long> found;
    n->s->pri_cb = &found;
    // Offers no document: it returns with its outputs as they were.
    auto none = [](void *, ArcApplGroup **, ArcAppl **, ArcDoc **, unsigned long *) { return 0; };
    auto got = [](void *pri, unsigned long id, int flag) {
        EXPECT_NE(flag, 0);
        static_cast<std::vector<unsigned long> *>(pri)->push_back(id);
    };
    EXPECT_EQ(ArcCS_DocBulkSearch(n->s, &ts, none, got), ARCCS_OKAY);
    EXPECT_EQ(found, (std::vector<unsigned long>{1, 3}));
}

} // namespace
