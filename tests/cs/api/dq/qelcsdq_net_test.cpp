/*
 * The network road of the document query, the annotation and named-query
 * calls, the document get worker and the resource handles, against the
 * scripted peer of cs/api/usr/usr_peer.h on 127.0.0.1: each operation is one
 * request with its arguments, and what comes back reaches the caller's
 * records and callbacks.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "cs/api/cat/cat_fixture.h"
#include "cs/rec/cs_samples.h"
#include "cs/api/qelcsapi.h"
#include "cs/xport/qelxportclnt.h"
#include "cs/api/usr/usr_peer.h"

namespace
{

/* What the peer keeps alive until the test ends (its replies point into it). */
struct Keep {
    // The peer's script takes this lock before it appends to a list. The destructor takes none, so
    // a Keep is declared before its peer and thus destroyed after it.
    std::mutex                  m;
    std::vector<ArcDoc *>       docs;
    std::vector<ArcAnn *>       anns;
    std::vector<ArcResHandle *> hndls;
    // Set only where documents are sent, because their release needs it. Tests that send only
    // notes or handles leave it null, and the loop over docs then has nothing to do.
    ArcApplGroup               *group = nullptr;
    // The documents go before the group, since ArcXDR_FreeDoc is handed the group for each of
    // them. Releasing the group first would leave that pointer dangling.
    ~Keep()
    {
        for (ArcDoc *d : docs)
            ArcXDR_FreeDoc(group, d);
        for (ArcAnn *a : anns)
            ArcCS_AnnFree(a);
        for (ArcResHandle *h : hndls)
            ArcCS_ResHandleFree(h);
        if (group != nullptr)
            samples::release(ArcXDR_ArcApplGroup, group);
    }
};

// What the callback collects. The records in kept belong to the test, which has to free them
// itself; the counts are plain copies and outlive the records.
struct Hits {
    std::vector<int32_t>  counts;
    std::vector<ArcDoc *> kept;
};

TEST(DqNet, DocumentQueryIsOneRequestAndTheCallbackOwnsWhatItKeeps)
{
    Keep keep;
    keep.group = samples::zalloc<ArcApplGroup>();
    samples::appl_group(keep.group);
    // Filled by the peer's script and read once the query has returned. A later request overwrites
    // all of it, so the checks on the first query stand before the next one is sent.
    struct Seen {
        std::string sql;
        int         search_type = 0, ann_type = 0;
        bool        seg = false;
        std::string text;
    } seen;
    UsrPeer      peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func != XPORT_DOC_QUERY2)
            return;
        const ArcXPortReqDoc &d = r.parms.doc_delete;
        seen.sql = d.sql != nullptr ? d.sql : "";
        seen.search_type = static_cast<unsigned char>(d.search_type);
        seen.ann_type = d.ann_type;
        seen.seg = d.db_seg != nullptr;
        // Both levels may be null: the later queries pass no text search at all, and the text then
        // reads as empty.
        seen.text =
            d.text_search != nullptr && d.text_search->str != nullptr ? d.text_search->str : "";
        std::lock_guard<std::mutex> g(keep.m);
        // Three records whose fourth field is 100, 101 and 102. The answers hold only pointers to
        // them, so they are handed to keep rather than freed here.
        for (int i = 0; i < 3; ++i) {
            ArcDoc *doc = samples::zalloc<ArcDoc>();
            samples::doc(doc, "Smith", 100 + i);
            keep.docs.push_back(doc);
            ArcXPortResponse a = UsrPeer::Answer(r.func);
            a.parms.doc_query.appl_grp = d.appl_grp;
            a.parms.doc_query.doc = doc;
            out.push_back(a);
        }
        // An answer that carries the group but no document ends the list. The client therefore
        // gets four answers and calls back three times.
        ArcXPortResponse end = UsrPeer::Answer(r.func);
        end.parms.doc_query.appl_grp = d.appl_grp;
        out.push_back(end);
    });
    auto         n = cat::Session::Net(peer.port());
    ArcApplGroup g = {};
    samples::appl_group(&g);
    Hits hits;
    // The session hands this pointer to the callback as its first argument. It points to a local,
    // so it is cleared before the test ends.
    n->s->pri_cb = &hits;
    // A writable array, because the call takes a non-const text. The double blanks are deliberate:
    // they would be lost if the condition were squeezed on the way.
    char          sql[] = "name  =  'Smith'";
    ArcTextSearch ts = {0, const_cast<char *>("paid"), nullptr};
    /* The first record is kept, the others given back; no user area. */
    ArcCS rc = ArcCS_DocQuery(n->s, &g, sql, nullptr, &ts, nullptr, 0x10, 'Y',
                              ARCCS_DOC_QUERY_NO_ALLOC, [](void *pri, ArcDoc *d) {
                                  Hits *h = static_cast<Hits *>(pri);
                                  h->counts.push_back(d->flds[3].i);
                                  // The return value decides who owns the record. On the first
                                  // call kept is empty, so the record is stored and 0 keeps it; on
                                  // the second and third, 1 gives the record back and it must not
                                  // be touched afterwards.
                                  if (!h->kept.empty())
                                      return 1;
                                  h->kept.push_back(d);
                                  return 0;
                              });
    EXPECT_EQ(rc, ARCCS_OKAY);
    EXPECT_EQ(hits.counts, (std::vector<int32_t>{100, 101, 102}));
    ASSERT_EQ(hits.kept.size(), 1u);
    EXPECT_STREQ(hits.kept[0]->flds[0].str, "Smith");
    EXPECT_STREQ(hits.kept[0]->handle->name, "1FAAA");
    // The kept record is freed with the caller's own group, so this has to come before the group's
    // contents are released at the end of the test.
    ArcCS_DocFree(&g, hits.kept[0]);
    /* The condition goes as it is (only a logging local server squeezes). */
    EXPECT_EQ(seen.sql, "name  =  'Smith'");
    EXPECT_EQ(seen.search_type, 0x10);
    EXPECT_EQ(seen.ann_type, 'Y');
    EXPECT_FALSE(seen.seg);
    EXPECT_EQ(seen.text, "paid");
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_DOC_QUERY2}));

    /* The newest document lies before the lower bound: no request at all. */
    ArcDBSeg seg = {};
    // Type 'B' has its bounds in the b members. With a last_doc_date of 500 the range would be 501
    // to 600, which begins after the newest document.
    seg.type = 'B';
    seg.val[0].b = g.last_doc_date + 1;
    seg.val[1].b = g.last_doc_date + 100;
    hits.counts.clear();
    EXPECT_EQ(ArcCS_DocQuery(n->s, &g, sql, &seg, nullptr, nullptr, 0, 0, 0,
                             [](void *, ArcDoc *) { return 1; }),
              ARCCS_OKAY);
    /* ... nor when it lies after the upper bound; with lower bound 0 it
     * goes out. */
    seg.type = 'I';
    // Type 'I' has its bounds in the i members, so both are set anew. With a last_doc_date of 500
    // the range would be 1 to 499.
    seg.val[0].i = 1;
    seg.val[1].i = static_cast<int32_t>(g.last_doc_date - 1);
    EXPECT_EQ(ArcCS_DocQuery(n->s, &g, sql, &seg, nullptr, nullptr, 0, 0, 0,
                             [](void *, ArcDoc *) { return 1; }),
              ARCCS_OKAY);
    // The peer's list is cumulative: the one entry is still the first query, so neither of the two
    // calls above reached the peer. Both returned ARCCS_OKAY all the same.
    EXPECT_EQ(peer.funcs().size(), 1u);
    seg.val[0].i = 0;
    EXPECT_EQ(ArcCS_DocQuery(n->s, &g, sql, &seg, nullptr, nullptr, 0, 0, ARCCS_DOC_HIT_EXTRA,
                             [](void *, ArcDoc *) { return 1; }),
              ARCCS_OKAY);
    EXPECT_EQ(peer.funcs().size(), 2u);
    EXPECT_TRUE(seen.seg);
    // Frees what the sample filled in, not the structure, which is a local variable.
    ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
    n->s->pri_cb = nullptr;
}

TEST(DqNet, AnnotationCallsCarryTheirRecordsBothWays)
{
    Keep         keep;
    int          count_queries = 0;
    UsrPeer      peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        switch (r.func) {
        case XPORT_ANN_ADD:
            EXPECT_STREQ(r.parms.doc_delete.ann->text_buf, "note");
            // The add's answer brings back three values that the caller did not supply. They are
            // checked in the caller's own record after the call.
            a.parms.ann_add.time = 1700000123;
            strcpy(a.parms.ann_add.table_name, "AAA7");
            a.parms.ann_add.doc_exp_date = 19999;
            out.push_back(a);
            return;
        case XPORT_ANN_QUERY:
            // A func of 0 asks for the flag alone and gets a single answer. Any other value falls
            // through to the block that sends the notes.
            if (r.parms.ann_query.func == 0) {
                ++count_queries;
                a.parms.ann_add.ann_type = 'Y';
                out.push_back(a);
                return;
            }
            {
                std::lock_guard<std::mutex> g(keep.m);
                for (const char *t : {"one", "two"}) {
                    // The note and its text are both allocated, because keep releases them with
                    // ArcCS_AnnFree.
                    ArcAnn *ann = samples::zalloc<ArcAnn>();
                    ann->text_buf = strdup(t);
                    strcpy(ann->userid, "jdoe");
                    keep.anns.push_back(ann);
                    ArcXPortResponse x = UsrPeer::Answer(r.func);
                    x.parms.ann_add.ann = ann;
                    out.push_back(x);
                }
            }
            out.push_back(a); /* no note: the end */
            return;
        default:
            out.push_back(a);
            return;
        }
    });
    auto         n = cat::Session::Net(peer.port());
    ArcApplGroup g = {};
    samples::appl_group(&g);
    ArcDoc *doc = samples::zalloc<ArcDoc>();
    samples::doc(doc);
    // The record is a local and its text a literal, so this note must not go to ArcCS_AnnFree,
    // unlike those the peer sends.
    ArcAnn ann = {};
    ann.text_buf = const_cast<char *>("note");
    EXPECT_EQ(ArcCS_AnnAdd(n->s, &g, doc, &ann), ARCCS_OKAY);
    EXPECT_EQ(ann.time_stamp, 1700000123);
    EXPECT_STREQ(ann.table_name, "AAA7");
    EXPECT_EQ(ann.doc_exp_date, 19999);

    /* Count only: the flag comes back. */
    doc->handle->annot = 0;
    // Passing no callback makes this a count. The flag was set to 0 beforehand, so the 'Y' found
    // afterwards can only have come from the answer.
    EXPECT_EQ(ArcCS_AnnQuery(n->s, g.agid, nullptr, doc->handle, nullptr), ARCCS_OKAY);
    EXPECT_EQ(doc->handle->annot, 'Y');
    EXPECT_EQ(count_queries, 1);

    std::vector<std::string> texts;
    n->s->pri_cb = &texts;
    // With a callback the same call fetches the notes. The text is copied into a string before 1
    // gives the note back, so nothing of the record is used later.
    EXPECT_EQ(ArcCS_AnnQuery(n->s, g.agid, nullptr, doc->handle,
                             [](void *pri, ArcAnn *a) {
                                 static_cast<std::vector<std::string> *>(pri)->push_back(
                                     a->text_buf);
                                 return 1;
                             }),
              ARCCS_OKAY);
    EXPECT_EQ(texts, (std::vector<std::string>{"one", "two"}));
    n->s->pri_cb = nullptr;
    EXPECT_EQ(ArcCS_AnnDelete(n->s, &g, doc, &ann), ARCCS_OKAY);
    EXPECT_EQ(ArcCS_AnnUpdate(n->s, &g, doc, &ann), ARCCS_OKAY);
    // Two entries for the query: the count and the fetch are separate requests under the same
    // function number.
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_ANN_ADD, XPORT_ANN_QUERY, XPORT_ANN_QUERY,
                                              XPORT_ANN_DELETE, XPORT_ANN_UPDATE}));
    ArcXDR_FreeDoc(&g, doc);
    ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
}

TEST(DqNet, NamedQueriesRunOnTheMigrationServerNamed)
{
    // Guards sent, the peer's own records. They stay allocated while the answers point to them and
    // are freed by hand at the end of the test.
    std::mutex                   m;
    std::vector<ArcNamedQuery *> sent;
    struct Del {
        int32_t     uid = 0, fid = 0;
        std::string name;
    } del;
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        if (r.func == XPORT_NAMED_QUERY_DELETE) {
            del.uid = r.parms.named_query_add.uid;
            del.fid = r.parms.named_query_add.fid;
            del.name = r.parms.named_query_add.name;
        }
        if (r.func == XPORT_NAMED_QUERY_QUERY) {
            std::lock_guard<std::mutex> g(m);
            for (const char *nm : {"Mine", "Public"}) {
                ArcNamedQuery *q = samples::zalloc<ArcNamedQuery>();
                strcpy(q->name, nm);
                // The id is echoed from the request, so finding 44 in the received records shows
                // that the argument went out and came back.
                q->fid = r.parms.named_query_add.fid;
                q->buf = strdup("x = 1");
                sent.push_back(q);
                ArcXPortResponse x = UsrPeer::Answer(r.func);
                x.parms.user_add.named_q = q;
                out.push_back(x);
            }
        }
        // This closes the reply in both cases. After the two named queries it is the answer
        // without a record that ends the list; for a delete it is the whole reply.
        out.push_back(a);
    });
    auto    n = cat::Session::Net(peer.port());
    /* The migration server's session: a copy of a fresh one to the peer. */
    ArcMigrServer *migr = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    // The structure copy below is shallow, so whatever the fresh session points to is shared. It
    // must live as long as the copy is used. No request has been made on it, so a connection
    // opened later belongs to the copy alone.
    auto           fresh = cat::Session::Net(peer.port());
    migr->srvr = *fresh->s;
    strcpy(migr->srvr.name, "MIGR");

    std::vector<ArcNamedQuery *> got;
    // The callback's pointer is set on the migration server's session, not on the caller's,
    // because that is the session the query runs on.
    migr->srvr.pri_cb = &got;
    EXPECT_EQ(ArcCS_NamedQueryQuery(n->s, 44, migr,
                                    [](void *pri, ArcNamedQuery *q) {
                                        static_cast<std::vector<ArcNamedQuery *> *>(pri)->push_back(
                                            q);
                                        // Returning 0 keeps both records, so the test frees them
                                        // in the loop below.
                                        return 0;
                                    }),
              ARCCS_OKAY);
    ASSERT_EQ(got.size(), 2u);
    for (ArcNamedQuery *q : got) {
        // The peer leaves this pointer null, so the client has filled it in. It only refers to
        // migr, which is why the records are freed before migr is.
        EXPECT_EQ(q->migr_srvr, migr);
        EXPECT_EQ(q->fid, 44);
        ArcCS_NamedQueryFree(q);
    }
    /* The caller's own session made no request. */
    EXPECT_EQ(n->s->con_info.u.net.pri_clnt, nullptr);

    EXPECT_EQ(ArcCS_NamedQueryDelete(n->s, 12, 44, nullptr, const_cast<char *>("Mine")),
              ARCCS_OKAY);
    EXPECT_EQ(del.uid, 12);
    EXPECT_EQ(del.fid, 44);
    EXPECT_EQ(del.name, "Mine");
    // The copied session has its own connection, which no session object of the fixture will
    // close. It is ended here by hand, before the memory that holds it is freed.
    ArcCS_Flags1Set(&migr->srvr, ARC_FLAGS1_DISCONNECT);
    ArcXPORT_ClientRequest(&migr->srvr, XPORT_SERVER_DISCONNECT);
    free(migr);
    for (ArcNamedQuery *q : sent)
        ArcCS_NamedQueryFree(q);
}

struct Sink {
    std::string data;
};

// Collects the pieces in the order they arrive. The length is used because a piece need not end in
// a null byte, and a call without a buffer adds nothing. It returns 1 in either case.
int sink(void *pri, char *buf, size_t len)
{
    if (buf != nullptr)
        static_cast<Sink *>(pri)->data.append(buf, len);
    return 1;
}

TEST(DqNet, DocumentGetWorkerDeliversThePiecesAndTheFlag)
{
    struct Req {
        int doc_type = 0, comp_type = 0, ann_type = 0;
    } req;
    std::vector<std::string> pieces = {"first piece ", "second ", "last"};
    // Builds the answer for one piece. The buffer points straight into the string in pieces, so
    // that vector must outlive the peer and must not change while answers are under way.
    auto                     piece = [&](size_t i) {
        ArcXPortResponse a = UsrPeer::Answer(XPORT_DOC_GET1);
        a.parms.doc_get.comp_type = 'D';
        a.parms.doc_get.ann_type = 'N';
        a.parms.doc_get.buf = &pieces[i][0];
        a.parms.doc_get.size = static_cast<uint32_t>(pieces[i].size());
        return a;
    };
    UsrPeer      peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_DOC_GET1) {
            req.doc_type = r.parms.doc_delete.doc_type;
            req.comp_type = r.parms.doc_delete.comp_type;
            req.ann_type = r.parms.doc_delete.ann_type;
            /* Two pieces, then the client's acknowledgement opens the next
             * message: the last piece and the end. */
            out.push_back(piece(0));
            out.push_back(piece(1));
            return;
        }
        if (r.func == XPORT_ACK) {
            out.push_back(piece(2));
            // The end carries no data, only the location and the flag, which the client stores in
            // the document and its handle.
            ArcXPortResponse end = UsrPeer::Answer(XPORT_DOC_GET1);
            end.parms.doc_get.location = 2;
            end.parms.doc_get.ann_type = 'N';
            out.push_back(end);
            return;
        }
        out.push_back(UsrPeer::Answer(r.func));
    });
    auto         n = cat::Session::Net(peer.port());
    ArcApplGroup g = {};
    samples::appl_group(&g);
    ArcDoc *doc = samples::zalloc<ArcDoc>();
    samples::doc(doc);
    // Cleared so that the 'N' checked later must have come from the server's answers.
    doc->handle->annot = 0;
    Sink s;
    n->s->pri_cb = &s;
    ArcStorageNode node = {};
    node.nid = 1;
    // 'A', 'N' and 'Y' are the document type, compression type and annotation type, in the order
    // in which the peer records them. The sink gets 12, 7 and 4 bytes, 23 in all.
    EXPECT_EQ(ArcCSP_DocGet(n->s, &g, &g.appls[0], &node, doc, nullptr, 'A', 'N', 'Y', sink),
              ARCCS_OKAY);
    EXPECT_EQ(s.data, "first piece second last");
    EXPECT_EQ(req.doc_type, 'A');
    EXPECT_EQ(req.comp_type, 'N');
    EXPECT_EQ(req.ann_type, 'Y');
    /* The server told the flag and the location: no count follows. */
    EXPECT_EQ(doc->handle->annot, 'N');
    EXPECT_EQ(doc->location, 2);
    // The acknowledgement is sent once, between the second and the third piece. An annotation
    // query would show up here as a third entry.
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_DOC_GET1, XPORT_ACK}));
    n->s->pri_cb = nullptr;
    ArcXDR_FreeDoc(&g, doc);
    ArcXDR_Free(ArcXDR_ArcApplGroup, &g);
}

TEST(DqNet, ResourceHandleCalls)
{
    Keep          keep;
    UsrPeer       peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        if (r.func == XPORT_RES_HANDLE_GET_INFO) {
            ArcResHandle *h = samples::zalloc<ArcResHandle>();
            // Both ids are echoed from the request, so the checks on 9 and 5001 prove the
            // arguments, while the node number 3 is the peer's own.
            h->rid = static_cast<ArcRid>(r.parms.folder_query.rid);
            h->agid = r.parms.folder_query.agid;
            h->pri_nid = 3;
            h->comp_type = 'O';
            std::lock_guard<std::mutex> g(keep.m);
            keep.hndls.push_back(h);
            a.parms.user_add.hndl = h;
        }
        if (r.func == XPORT_RES_GET_ID)
            a.parms.user_add.id = 77;
        out.push_back(a);
    });
    auto          n = cat::Session::Net(peer.port());
    ArcResHandle *h = nullptr;
    /* A handle read for the caller's own session names no migration server. */
    EXPECT_EQ(ArcCS_ResHandleGetInfo(n->s, 5001, nullptr, 9, &h), ARCCS_OKAY);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->rid, 9);
    EXPECT_EQ(h->agid, 5001);
    EXPECT_EQ(h->pri_nid, 3);
    EXPECT_EQ(h->migr_srvr, nullptr);
    // The caller owns the handle it received and frees it here. The peer's record is a separate
    // one that keep frees; were they the same, it would be freed twice.
    ArcCS_ResHandleFree(h);
    ArcRid rid = 0;
    EXPECT_EQ(ArcCS_ResGetId(n->s, 5001, &rid), ARCCS_OKAY);
    EXPECT_EQ(rid, 77);
    EXPECT_EQ(peer.funcs(), (std::vector<int>{XPORT_RES_HANDLE_GET_INFO, XPORT_RES_GET_ID}));
}

} // namespace
