/*
 * The network road of a few storage, routing, group and folder calls
 * against the scripted peer of usr/usr_peer.h: each is one request, and
 * what the API adds around it (node sessions, cleared secrets, the order of
 * migration servers and the sum of their counts, the caller's callback
 * data) is checked here.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "cat_fixture.h"
#include "cs/api/usr/usr_peer.h"

namespace
{

using cat::node;

// The first two nodes name the same host and port in different case, so they should end up sharing
// a session, while the third has bit 0x01 in its status (0x05) and should get none. Node 0 alone
// carries a logon and password for the secrets check. The caller owns the set and frees it with
// ArcCS_StorageSetFree.
ArcStorageSet *sample_set()
{
    ArcStorageSet *s = cat::set('F', {node(1, 0x0C, "objsrv:1445"), node(2, 0x08, "OBJSRV:1445"),
                                      node(3, 0x05, "library")});
    cat::put(s->nodes[0].logon, "OBJUSER");
    cat::put(s->nodes[0].passwd, "s3cret");
    return s;
}

TEST(CatNet, StorageSetGetInfoMakesNodeSessionsAndHidesLogons)
{
    ArcStorageSet *answer = sample_set();
    // The set is captured by reference and handed out again for the reads of both rounds, so it
    // has to live until the loop is done; it is freed once, after it.
    UsrPeer        peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        if (r.func == XPORT_SSET_GET_INFO) {
            EXPECT_EQ(r.parms.snode_add.sid, 3);
            a.parms.user_add.sset = answer;
        }
        out.push_back(a);
    });
    // The admin value decides just whether the logon and password survive: 0x10 keeps them and 0x8
    // gets empty strings. The node sessions come out the same in both rounds.
    for (bool admin : {false, true}) {
        SCOPED_TRACE(admin);
        std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
        n->Logon(5, "= 5", admin ? 0x10 : 0x8);
        ArcStorageSet *set = nullptr;
        ASSERT_EQ(ArcCS_StorageSetGetInfo(n->s, 3, nullptr, nullptr, &set), ARCCS_OKAY);
        ASSERT_NE(set, nullptr);
        ASSERT_EQ(set->node_num, 3);
        EXPECT_NE(set->nodes[0].srvr, nullptr);
        // Hosts are compared without regard to case, and the ":1445" is cut from the host name and
        // becomes the port of the shared session.
        EXPECT_EQ(set->nodes[0].srvr, set->nodes[1].srvr);
        EXPECT_EQ(set->nodes[2].srvr, nullptr);
        EXPECT_STREQ(set->nodes[0].hostname, "objsrv");
        EXPECT_EQ(set->nodes[0].srvr->con_info.u.net.u.tcpip.port, 1445);
        EXPECT_STREQ(set->nodes[0].logon, admin ? "OBJUSER" : "");
        EXPECT_STREQ(set->nodes[0].passwd, admin ? "s3cret" : "");
        EXPECT_EQ(set->migr_srvr, nullptr);
        // Freed before the second read below stores a new set in the same pointer.
        ArcCS_StorageSetFree(set);

        /* Read by the server half for its client: no node sessions. */
        ArcCS_Flags1Set(n->s, ARC_FLAGS1_SSET_GETINFO);
        // With the flag set the host name is left as it was sent, port included, since no session
        // is made that would take the port over.
        ASSERT_EQ(ArcCS_StorageSetGetInfo(n->s, 3, nullptr, nullptr, &set), ARCCS_OKAY);
        EXPECT_EQ(set->nodes[0].srvr, nullptr);
        EXPECT_STREQ(set->nodes[0].hostname, "objsrv:1445");
        ArcCS_StorageSetFree(set);
    }
    ArcCS_StorageSetFree(answer);
}

// The two vectors run in parallel: entry i of both comes from the same folder.
struct Folders {
    std::vector<std::string>     names;
    std::vector<ArcMigrServer *> from;
};

// The query hands the session's pri_cb in as pri. The name is copied, but the migration server is
// kept as a bare pointer and means something just while that server exists. Returning 1 lets the
// query go on to the next folder.
int take_folder(void *pri, ArcFolder *f)
{
    Folders *got = static_cast<Folders *>(pri);
    got->names.push_back(f->name);
    got->from.push_back(f->migr_srvr);
    return 1;
}

TEST(CatNet, FolderQueryAsksMigrationServersFirstAndSumsTheirCounts)
{
    // Both servers are reached through the same peer, so the handler has nothing but this count to
    // tell the first request from the second.
    int       calls = 0;
    ArcFolder folders[2] = {};
    cat::put(folders[0].name, "Old invoices");
    cat::put(folders[1].name, "Invoices");
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        // A disconnect is neither counted nor answered, so it cannot shift the numbering of the
        // queries.
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        ASSERT_EQ(r.func, XPORT_FOLDER_QUERY1);
        EXPECT_EQ(r.parms.folder_query.query_type, 1);
        bool             migr = ++calls == 1; /* the migration server is asked first */
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        a.parms.user_add.folder = &folders[migr ? 0 : 1];
        // The count stands in the folder's answer and again in the closing one. With 2 and 3 from
        // the two servers the caller must see 5; adding up the answers instead of the servers
        // would give 10.
        a.parms.user_add.remaining_folders = migr ? 2 : 3;
        out.push_back(a);
        // An answer without a folder ends the list of this server.
        ArcXPortResponse end = UsrPeer::Answer(r.func);
        end.parms.user_add.remaining_folders = migr ? 2 : 3;
        out.push_back(end);
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    // Copying the whole session gives the migration server the peer's port. The copy is made
    // before migr_srvr is set below, so it does not point to itself, and the copied sec_id is
    // dropped because that record belongs to n.
    m->srvr = *n->s;
    m->srvr.sec_id = nullptr;
    cat::put(m->srvr.name, "MIGR");
    n->s->migr_srvr = m;
    Folders got;
    n->s->pri_cb = &got;
    // A start value the query has to replace: adding to it would end at 104 instead of 5.
    unsigned long remaining = 99;
    char          ids[] = "= 5";
    ASSERT_EQ(ArcCS_FolderQuery(n->s, ids, nullptr, nullptr, 1, &remaining, take_folder),
              ARCCS_OKAY);
    EXPECT_EQ(got.names, (std::vector<std::string>{"Old invoices", "Invoices"}));
    // A folder from the migration server is tagged with that server, and one from the library
    // itself with null.
    EXPECT_EQ(got.from, (std::vector<ArcMigrServer *>{m, nullptr}));
    EXPECT_EQ(remaining, 5u);
    EXPECT_EQ(n->s->pri_cb, &got);
    // The query may leave the migration server's session connected. That connection has to be
    // closed while m still exists, so this comes before the free.
    if (m->srvr.con_info.u.net.pri_clnt != nullptr) {
        ArcCS_Flags1Set(&m->srvr, ARC_FLAGS1_DISCONNECT);
        ArcXPORT_ClientRequest(&m->srvr, XPORT_SERVER_DISCONNECT);
    }
    // Detached first, so that n does not keep a pointer to freed memory.
    n->s->migr_srvr = nullptr;
    free(m);
}

TEST(CatNet, SmallCallsAndEntryReads)
{
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        // The answer holds a pointer to this record and is used after the handler has returned, so
        // the record must outlive the call.
        static ArcIdAppl entry;
        switch (r.func) {
        case XPORT_GET_LOAD_ID:
            EXPECT_EQ(r.parms.applgroup_add.agid, 5001);
            cat::put(a.parms.user_add.load_id, "12FAB");
            break;
        case XPORT_STRING_LENGTH:
            EXPECT_STREQ(r.parms.string_length.str, "caf\xc3\xa9");
            // The text has four characters in five bytes, as \xc3\xa9 is one character. A result
            // of 4 can therefore come from the server alone, and 5 from the local count.
            a.parms.user_add.id = 4;
            break;
        case XPORT_APPL_ID_GET_INFO:
            EXPECT_EQ(r.parms.applgroup_add.agid, 5001);
            EXPECT_EQ(r.parms.applgroup_add.aid, 11);
            EXPECT_EQ(r.parms.applgroup_add.id, 7);
            entry = {};
            entry.id = 7;
            a.parms.user_add.appl_id_info = &entry;
            break;
        default:
            a.rc = ARCCS_FAILED;
            break;
        }
        out.push_back(a);
    });
    std::unique_ptr<cat::Session> n = cat::Session::Net(peer.port());
    n->Logon(5, "= 5");
    char load_id[12] = "";
    EXPECT_EQ(ArcCS_GetLoadId(n->s, 5001, load_id), ARCCS_OKAY);
    EXPECT_STREQ(load_id, "12FAB");

    char   text[] = "caf\xc3\xa9";
    size_t len = 0;
    EXPECT_EQ(ArcCS_StringLength(n->s, text, &len), ARCCS_OKAY);
    EXPECT_EQ(len, 4u); /* the server's count */
    /* Below level 2209 the local length stands and nothing is sent. */
    size_t before = peer.funcs().size();
    ArcCS_Flags2Clear(n->s, ARC_FLAGS2_LEVEL_2209);
    EXPECT_EQ(ArcCS_StringLength(n->s, text, &len), ARCCS_OKAY);
    EXPECT_EQ(len, 5u);
    EXPECT_EQ(peer.funcs().size(), before);
    // Put back so that the read below runs at the level the session began with.
    ArcCS_Flags2Set(n->s, ARC_FLAGS2_LEVEL_2209);

    ArcIdAppl *e = nullptr;
    EXPECT_EQ(ArcCS_ApplIdGetInfo(n->s, 5001, 11, 7, &e), ARCCS_OKAY);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, 7);
    ArcCS_ApplIdFree(e);
    EXPECT_EQ(peer.funcs(),
              (std::vector<int>{XPORT_GET_LOAD_ID, XPORT_STRING_LENGTH, XPORT_APPL_ID_GET_INFO}));
}

struct Data {
    std::string bytes;
};

// Appends by length and not as a string, so a piece needs no terminator and may hold null bytes.
int take_data(void *pri, char *buf, size_t len)
{
    static_cast<Data *>(pri)->bytes.append(buf, len);
    return 1;
}

TEST(CatNet, RetrieveRunsOnTheNodesObjectServerWithTheCallersData)
{
    UsrPeer peer([&](const ArcXPortRequest &r, std::vector<ArcXPortResponse> &out) {
        if (r.func == XPORT_SERVER_DISCONNECT)
            return;
        ASSERT_EQ(r.func, XPORT_SM_RETRIEVE);
        const ArcXPortReqSM &q = r.parms.sm_store;
        EXPECT_STREQ(q.name, "12FAA1");
        EXPECT_EQ(q.sm_mask, 0x02); /* the secondary lives on another server */
        EXPECT_EQ(q.off, 10u);
        EXPECT_EQ(q.len, 4u);
        ASSERT_NE(q.snode_pri, nullptr);
        EXPECT_EQ(q.snode_pri->nid, 1);
        ArcXPortResponse a = UsrPeer::Answer(r.func);
        static char      piece[] = "DATA";
        a.parms.doc_get.comp_type = 'N';
        a.parms.doc_get.size = 4;
        a.parms.doc_get.buf = piece;
        out.push_back(a);
        // An answer without data closes the retrieval, so take_data sees just the four bytes of
        // the first one.
        ArcXPortResponse end = UsrPeer::Answer(r.func);
        end.parms.doc_get.comp_type = 'N';
        out.push_back(end);
    });
    /* The library session cannot be reached: only the node's server is. */
    std::unique_ptr<cat::Session> lib = cat::Session::Net(1);
    lib->Logon(5, "= 5");
    std::unique_ptr<cat::Session> obj = cat::Session::Net(peer.port());
    cat::put(obj->s->name, "OBJ");
    cat::Session   other;
    // The nodes borrow the sessions of obj and other. The mask 0x06 asked for below covers primary
    // (0x02) and secondary (0x04), but the two live on different sessions, so the request to obj
    // is cut to 0x02.
    ArcStorageSet *set =
        cat::set('F', {node(1, 0x0C, "obj", 0, obj->s), node(2, 0x08, "other", 0, other.s)});
    Data got;
    lib->s->pri_cb = &got;
    ArcApplGroup ag = {};
    ag.agid = 5001;
    char name[] = "12FAA1";
    EXPECT_EQ(ArcCS_SMRetrieve(lib->s, &ag, set, 0x06, 0, 0, name, 10, 4, take_data), ARCCS_OKAY);
    EXPECT_EQ(got.bytes, "DATA");
    // The library session remembers which session did the work and its name, while its own client
    // pointer stays null because it was not used.
    EXPECT_EQ(lib->s->cur_srvr, obj->s);
    EXPECT_STREQ(lib->s->failed_srvr_name, "OBJ");
    EXPECT_EQ(lib->s->con_info.u.net.pri_clnt, nullptr);
    obj->s->sec_id = nullptr; /* lib's, handed over for the call */
    // The sessions belong to the fixtures, so the nodes let go of them before the set is freed.
    for (unsigned i = 0; i < set->node_num; ++i)
        set->nodes[i].srvr = nullptr;
    ArcCS_StorageSetFree(set);
}

} // namespace
