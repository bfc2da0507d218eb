/*
 * cat_fixture.h - sessions and hand-built records for the tests of the
 * storage, routing, group and folder modules of the API.
 *
 * A Session is a zeroed ArcServer made the way client services make one:
 * a network session to a port on 127.0.0.1, or a local session over an
 * archive in a private test directory (its root holds the table directory
 * with a system table; the instance configuration names the root in
 * DIRECTORY). Logon gives it a security id of the caller's choosing.
 */
#ifndef QEL_TESTS_CS_CAT_FIXTURE_H
#define QEL_TESTS_CS_CAT_FIXTURE_H

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

#include <sys/stat.h>

#include "cs/api/qelcsapi.h"
#include "cs/xport/qelxportclnt.h"
#include "testdir.h"

namespace cat
{

inline char *dup(const char *s)
{
    return s != nullptr ? strdup(s) : nullptr;
}

template <size_t N>
void put(char (&dst)[N], const char *src)
{
    strncpy(dst, src, N - 1);
    dst[N - 1] = '\0';
}

struct Session {
    ArcServer               *s;
    std::unique_ptr<TestDir> dir; /* a local session's archive */
    std::string              root;

    Session() : s(static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)))) { put(s->name, "SRV"); }
    ~Session()
    {
        if (s->con_info.type != ARC_CONNECT_TYPE_LOCAL && s->con_info.u.net.pri_clnt != nullptr) {
            ArcCS_Flags1Set(s, ARC_FLAGS1_DISCONNECT);
            ArcXPORT_ClientRequest(s, XPORT_SERVER_DISCONNECT);
        }
        Logoff();
        if (s->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
            free(s->con_info.u.local.yb_cfg);
            free(s->con_info.u.local.yb_name);
        }
        free(s);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    /* A network session to port with the level bits set in advance. */
    static std::unique_ptr<Session> Net(uint16_t port)
    {
        std::unique_ptr<Session> n(new Session);
        n->s->con_info.type = ARC_CONNECT_TYPE_TCPIP;
        put(n->s->con_info.u.net.hostname, "127.0.0.1");
        n->s->con_info.u.net.u.tcpip.port = port;
        n->s->con_info.flags1 = ARC_FLAGS1_NEWEST_LEVEL;
        n->s->con_info.flags2 = ARC_FLAGS2_NEWEST_LEVEL;
        n->s->os_clnt.os = ARC_OS_LINUX_INTEL;
        return n;
    }

    /* A local session over a new archive; extra_cfg goes into the
     * instance configuration after the server's section. */
    static std::unique_ptr<Session> Local(const std::string &extra_cfg = "")
    {
        std::unique_ptr<Session> l(new Session);
        l->dir.reset(new TestDir);
        l->root = l->dir->path() + "/arch/";
        mkdir(l->root.c_str(), 0700);
        mkdir((l->root + "table").c_str(), 0700);
        l->dir->write("arch/table/system.tbl",
                      "[SYSTEM]\nCODEPAGE=819\nID=1\nCDID=1\nNID=1\nNAME=AAA\n");
        std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + l->root + "\n" + extra_cfg;
        l->s->con_info.type = ARC_CONNECT_TYPE_LOCAL;
        l->s->con_info.u.local.yb_cfg = strdup(cfg.c_str());
        l->s->con_info.flags2 = ARC_FLAGS2_NO_ID_SWITCH;
        l->s->clnt_flags = ARC_CLIENT_ORDINARY;
        return l;
    }

    /* A security id: the caller uid with the ids text and administrator bits. */
    void Logon(ArcId uid, const char *ids, ArcUsrAdmin admin = 0)
    {
        Logoff();
        s->sec_id = static_cast<ArcSecId *>(calloc(1, sizeof(ArcSecId)));
        s->sec_id->uid = uid;
        s->sec_id->ids = dup(ids);
        s->sec_id->admin = admin;
        snprintf(s->msg_info.userid, sizeof s->msg_info.userid, "USER%d", static_cast<int>(uid));
    }
    void Logoff()
    {
        if (s->sec_id != nullptr)
            free(s->sec_id->ids);
        free(s->sec_id);
        s->sec_id = nullptr;
    }
};

/* A storage node of a hand-built set. */
inline ArcStorageNode node(ArcNid nid, ArcNodeStatus status, const char *host = "",
                           ArcNid sec_nid = 0, ArcServer *srvr = nullptr)
{
    ArcStorageNode n;
    memset(&n, 0, sizeof n);
    n.nid = nid;
    n.status = status;
    n.sec_nid = sec_nid;
    n.srvr = srvr;
    snprintf(n.name, sizeof n.name, "NODE%d", static_cast<int>(nid));
    put(n.hostname, host);
    return n;
}

/* A heap set as a decoder makes one, owning a copy of the nodes. */
inline ArcStorageSet *set(char type, std::initializer_list<ArcStorageNode> nodes)
{
    ArcStorageSet *s = static_cast<ArcStorageSet *>(calloc(1, sizeof(ArcStorageSet)));
    s->sid = 3;
    put(s->name, "SET3");
    s->type = type;
    s->node_num = static_cast<ArcIndex>(nodes.size());
    s->nodes = static_cast<ArcStorageNode *>(calloc(nodes.size() + 1, sizeof(ArcStorageNode)));
    size_t i = 0;
    for (const ArcStorageNode &n : nodes)
        s->nodes[i++] = n;
    return s;
}

} // namespace cat

#endif /* QEL_TESTS_CS_CAT_FIXTURE_H */
