/*
 * qelcssto.cpp - storage nodes and storage sets (cs/api/qelcssto.h): reading a
 * set with its node sessions, the choice of nodes and of the serving
 * session, the storage log's node description, freeing, administration.
 */
#include "cs/api/qelcssto.h"

#include "cs/api/qelcsagp.h"
#include "cs/api/qelcsp.h"
#include "cs/priv/qelpriv.h"
#include "cs/rec/qelxdrcs.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"
#include "profile/qelprof.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <vector>

namespace
{

/* Bits a node session takes over from the working session: its protocol
 * levels (flags1 2114, 2207, 2208; flags2 2209, 22014, 2210, 2219, 7100). */
constexpr uint32_t kLevels1 = ARC_FLAGS1_LEVEL_2114 | ARC_FLAGS1_LEVEL_2207 | ARC_FLAGS1_LEVEL_2208;
constexpr uint32_t kLevels2 = ARC_FLAGS2_LEVEL_2209 | ARC_FLAGS2_LEVEL_22014 |
                              ARC_FLAGS2_LEVEL_2210 | ARC_FLAGS2_LEVEL_2219 | ARC_FLAGS2_LEVEL_7100;
/* A node session closes after each request and never starts the system log. */
constexpr uint32_t kNodeFlags1 = ARC_FLAGS1_DISCONNECT | ARC_FLAGS1_MSGS_HELD;

// Serves two tests in qelcssto_NewSession: the working session's own type, and for a local working
// session the type of its network part. When neither passes, the new node session keeps type 0 and
// port 0, and describing the connection is left to the callback.
bool qelcssto_IsNetType(unsigned type)
{
    return type == ARC_CONNECT_TYPE_TCPIP || type == ARC_CONNECT_TYPE_NETWORK;
}

// Both tests must hold: 0x12 (store and keep) and 0x06 (store and primary) are candidates, while
// 0x02 alone or 0x14 without the store bit is not.
bool qelcssto_Candidate(const ArcStorageNode &n)
{
    return (n.status & ARC_NODE_STORE) != 0 && (n.status & ARC_NODE_STORE_ANY) != 0;
}

ArcStorageNode *qelcssto_ByNid(ArcStorageSet *sset, int nid)
{
    // The result points into the set's own node array, so it is valid only as long as the set.
    // Null means the id is not in the set, which ArcCS_StorageSetGetNodes turns into
    // ARCCS_NOT_EXIST.
    for (unsigned i = 0; i < sset->node_num; ++i)
        if (sset->nodes[i].nid == nid)
            return &sset->nodes[i];
    return nullptr;
}

/* The first node whose status bits under mask equal want. */
ArcStorageNode *qelcssto_ByStatus(ArcStorageSet *sset, unsigned mask, unsigned want)
{
    // Bits outside mask are ignored. With mask 0x0C and want 0x08, status 0x09 matches (0x09 &
    // 0x0C is 0x08), but 0x0D does not, because its primary bit is set as well. On several matches
    // the array order decides.
    for (unsigned i = 0; i < sset->node_num; ++i)
        if ((sset->nodes[i].status & mask) == want)
            return &sset->nodes[i];
    return nullptr;
}

/* The port of a "host:port" text: the digits after the last ':' (1 to
 * 65535); 0 when there is no colon or no such number. *host_len is the
 * length of the bare host name. */
uint16_t qelcssto_Port(const char *text, size_t *host_len)
{
    // The last colon splits the text, and the host length stops there even when the port turns out
    // unusable: "arc2:15x" gives host length 4 and port 0, just as "arc2:" does.
    const char *colon = strrchr(text, ':');
    *host_len = colon != nullptr ? static_cast<size_t>(colon - text) : strlen(text);
    if (colon == nullptr || colon[1] == '\0')
        return 0;
    unsigned long v = 0;
    for (const char *d = colon + 1; *d != '\0'; ++d) {
        if (!isdigit(static_cast<unsigned char>(*d)))
            return 0;
        v = v * 10 + static_cast<unsigned long>(*d - '0');
        // Checked after each digit, so v cannot overflow however long the text is: 6553 followed
        // by 5 gives 65535 and passes, followed by 6 it gives 65536 and the whole port counts as
        // absent.
        if (v > 65535)
            return 0;
    }
    return static_cast<uint16_t>(v);
}

/* Frees a node session the set owns. Its system and security records are
 * the working session's and stay; a local connection owns its instance name
 * and configuration text. Node sessions are in disconnect mode and hold no
 * open connection. */
void qelcssto_FreeSession(ArcServer *s)
{
    // The two texts are released with free, so a callback that turns a node session into a local
    // one must leave heap-allocated texts, or null, in these fields; the set takes them over.
    if (s->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
        free(s->con_info.u.local.yb_name);
        free(s->con_info.u.local.yb_cfg);
    }
    free(s);
}

/* A new session for the node's host (already cut to the bare name). */
ArcServer *qelcssto_NewSession(ArcServer *w, const ArcStorageNode &node, uint16_t port)
{
    ArcServer *s = qelcsag_New<ArcServer>();
    if (s == nullptr)
        return nullptr;
    // With the 0x80 bit the node's desc names the instance; without it the host name does. The
    // session name and the failed-server name are the host name in both cases.
    const bool use_desc = (node.status & ARC_NODE_DESC_INSTANCE) != 0;
    ArcCSP_Put(s->name, node.hostname);
    ArcCSP_Put(s->instance_name, use_desc ? node.desc : node.hostname);
    ArcCSP_Put(s->failed_srvr_name, node.hostname);
    s->msg_info = w->msg_info;
    s->os_clnt = w->os_clnt;
    s->os_srvr = w->os_srvr;
    memcpy(s->srvr_id, w->srvr_id, sizeof s->srvr_id);
    s->system = w->system; /* borrowed */
    s->sec_id = w->sec_id; /* borrowed */
    // Names the working session as library server by pointer, without owning it. Like the borrowed
    // system and security records, it has to outlive the node session.
    s->lib_srvr = w;
    memcpy(s->con_info.dll_name_buf, w->con_info.dll_name_buf, sizeof s->con_info.dll_name_buf);
    ArcCSP_Put(s->con_info.u.net.hostname, node.hostname);

    /* Connection type and port follow the working session; a local one by
     * the kind of network its own server part serves. */
    unsigned type = 0;
    // The base port is only a fallback for nodes that name no port of their own.
    uint16_t base_port = 0;
    if (w->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
        const ArcConnectNetworkServer &net = w->con_info.u.local.net;
        if (qelcssto_IsNetType(net.type)) {
            type = net.type;
            base_port = net.u.tcpip.port;
        }
    } else if (qelcssto_IsNetType(w->con_info.type)) {
        type = w->con_info.type;
        base_port = w->con_info.u.net.u.tcpip.port;
    }
    s->con_info.type = static_cast<ArcConnectType>(type);
    // A port written with the node wins. With a TCP/IP working session on port 1445, "arc2:1500"
    // gets 1500 and plain "arc2" gets 1445; without a known network type the port stays 0.
    s->con_info.u.net.u.tcpip.port = type == 0 ? 0 : port != 0 ? port : base_port;
    return s;
}

/* The settings a new node session takes from the working session once the
 * callback has described its connection. */
void qelcssto_NodeSettings(ArcServer *w, ArcServer *s)
{
    // Assigned, not merged: whatever the callback put into the two flag words is replaced. Only
    // the level bits come from the working session, so its other flags do not leak into node
    // requests.
    s->con_info.flags1 = kNodeFlags1 | (ArcCS_Flags1Get(w) & kLevels1);
    s->con_info.flags2 = ArcCS_Flags2Get(w) & kLevels2;
    if (s->con_info.type != ARC_CONNECT_TYPE_LOCAL)
        return;
    ArcConnectLocal &loc = s->con_info.u.local;
    // A local node session works under the client id, uid and gid of the local working session. A
    // network working session has no such local part to copy, so the identity is zeroed instead.
    if (w->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
        const ArcConnectLocal &wl = w->con_info.u.local;
        memcpy(loc.clnt_id, wl.clnt_id, sizeof loc.clnt_id);
        loc.uid = wl.uid;
        loc.gid = wl.gid;
    } else {
        memset(loc.clnt_id, 0, sizeof loc.clnt_id);
        loc.uid = 0;
        loc.gid = 0;
    }
    // Cleared one by one, because qelcssto_NewSession has already written a host name into
    // con_info.u and these fields cannot be counted on to be zero. Counters, database and storage
    // manager handles must not be carried over from another session.
    loc.cnt = 0;
    loc.umask = 0;
    loc.pri_db = nullptr;
    loc.pri_sm = nullptr;
    loc.pri_sm2 = nullptr;
    loc.local_msg_hndlr = nullptr;
}

/* The name of the preferred store server: [CFG] QEL_LOCAL_SRVR of the
 * instance configuration (of the session's own when it is local, else read
 * for its instance in server mode); empty when none can be read. */
void qelcssto_PreferredServer(ArcServer *srvr, char *name, int size)
{
    // Emptied first, so that a null session or a failed read leaves an empty name, which
    // qelcssto_LocalStore takes as no preference.
    name[0] = '\0';
    if (srvr == nullptr)
        return;
    if (srvr->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
        ArcPROF_BufferGetPrivateProfileString("CFG", "QEL_LOCAL_SRVR", "", name, size,
                                              srvr->con_info.u.local.yb_cfg);
        return;
    }
    ArcConnectInfo ci;
    // Zeroed so that the release below sees null pointers if the call fills in nothing.
    memset(&ci, 0, sizeof ci);
    if (ArcPRIV_GetServerConnectionInfo(srvr->instance_name, 1, &ci) == ARCCS_OKAY &&
        ci.type == ARC_CONNECT_TYPE_LOCAL)
        ArcPROF_BufferGetPrivateProfileString("CFG", "QEL_LOCAL_SRVR", "", name, size,
                                              ci.u.local.yb_cfg);
    // Decided by the type alone and not by the return code, so texts filled in before a failure
    // are freed too. The name has already been copied out of the configuration text by then.
    if (ci.type == ARC_CONNECT_TYPE_LOCAL) {
        free(ci.u.local.yb_cfg);
        free(ci.u.local.yb_name);
    }
}

/* The primary of a store into a set of load type 'L': a candidate served
 * locally, else the preferred server's, else one of the library server,
 * else the first. */
ArcStorageNode *qelcssto_LocalStore(ArcServer *srvr, ArcStorageSet *sset)
{
    // Remembered during the first pass as the last resort, and also as the sign that there is a
    // candidate at all; without one the configuration need not be read.
    ArcStorageNode *first = nullptr;
    for (unsigned i = 0; i < sset->node_num; ++i) {
        ArcStorageNode &n = sset->nodes[i];
        if (!qelcssto_Candidate(n))
            continue;
        if (first == nullptr)
            first = &n;
        if (n.srvr != nullptr && n.srvr->con_info.type == ARC_CONNECT_TYPE_LOCAL)
            return &n;
    }
    if (first == nullptr)
        return nullptr;
    char pref[256];
    qelcssto_PreferredServer(srvr, pref, sizeof pref);
    // Example: node A is a library candidate, node B a network candidate on host "store2". With
    // the preference "STORE2" this pass picks B, as case is ignored; with no preference, or one
    // that matches no host, the next pass picks A. Library nodes cannot match here, since they
    // have no session.
    if (pref[0] != '\0')
        for (unsigned i = 0; i < sset->node_num; ++i) {
            ArcStorageNode &n = sset->nodes[i];
            if (qelcssto_Candidate(n) && n.srvr != nullptr &&
                n.srvr->con_info.type != ARC_CONNECT_TYPE_LOCAL &&
                strcasecmp(n.hostname, pref) == 0)
                return &n;
        }
    for (unsigned i = 0; i < sset->node_num; ++i)
        if (qelcssto_Candidate(sset->nodes[i]) && (sset->nodes[i].status & ARC_NODE_LIBRARY) != 0)
            return &sset->nodes[i];
    return first;
}

/* Reads the set on the working session and gives its nodes their sessions. */
ArcCS qelcssto_GetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                       ArcSSetServerFunc func, ArcStorageSet **out, bool keep_secrets)
{
    if (srvr == nullptr || out == nullptr)
        return ARCCS_FAILED;
    *out = nullptr;
    // The catalogue work runs on the migration server's session when one is given, but the cancel
    // state cleared on each way out from here is that of srvr, the session the caller holds.
    ArcServer *w = migr_srvr != nullptr ? &migr_srvr->srvr : srvr;
    ArcCS      rc = ArcCS_Startup(w);
    if (rc != ARCCS_OKAY) {
        ArcCS_CancelClear(srvr);
        return rc;
    }
    ArcStorageSet *set = nullptr;
    if (ArcCSP_IsLocal(w)) {
        rc = ArcDB_Init(w);
        if (rc == ARCCS_OKAY) {
            // On the local road the record is allocated here and filled by the catalogue call; on
            // the network road the request delivers a new one. An okay answer without a record is
            // turned into a failure, so the code below may use set freely.
            set = qelcsag_New<ArcStorageSet>();
            rc = set == nullptr ? ARCCS_MEMORY : ArcDB_StorageSetGetInfo(w, sid, set);
        }
        rc = ArcDB_Term(w, rc);
    } else {
        rc = ArcXPORT_ClientRequest(w, XPORT_SSET_GET_INFO, static_cast<int>(sid), &set);
        if (rc == ARCCS_OKAY && set == nullptr)
            rc = ARCCS_FAILED;
    }
    /* The server half reads a set for its client: the client makes its own
     * node sessions. */
    if (rc == ARCCS_OKAY && (ArcCS_Flags1Get(w) & ARC_FLAGS1_SSET_GETINFO) == 0)
        rc = ArcCSP_StorageSetSessions(w, set, func);
    // The shutdown takes the result so far and returns the final one, so the code is tested again
    // afterwards: a set that was read correctly is still freed when the shutdown reports an error.
    rc = ArcCS_Shutdown(w, rc);
    if (rc == ARCCS_OKAY) {
        set->migr_srvr = migr_srvr;
        // Done after the sessions are made and before the caller receives the set. The rights
        // examined are those of the working session, not of srvr when the two differ.
        if (!keep_secrets)
            ArcCSP_StorageSetHideSecrets(w, set);
        *out = set;
    } else {
        // Also releases node sessions made before a failure; a null set is accepted.
        ArcCS_StorageSetFree(set);
    }
    ArcCS_CancelClear(srvr);
    return rc;
}

/* The administrator's rule of every node and set change. */
ArcCS qelcssto_Admin(ArcServer *s)
{
    return ArcCSP_AdminAny(s, ARC_ADMIN_MASK_CATALOGUE) ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

/* A node change: the local work and its row, or one request. */
template <class Work>
ArcCS qelcssto_NodeOp(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid, int row,
                      ArcXPortFunc func, Work work)
{
    if (srvr == nullptr || snode == nullptr)
        return ARCCS_FAILED;
    // Hands qelcsag_Change four parts: the permission rule, the local work, the log row and the
    // network request. The parts hold references to this call's arguments, so they must not be
    // stored beyond the call.
    return qelcsag_Change(
        srvr, qelcssto_Admin, work,
        [&](ArcServer *s) {
            ARCCSP_LOG(s, row, 'S', snode->name, 'S', snode->hostname, 'N',
                       static_cast<int>(snode->nid), 'I', static_cast<int>(sid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, func, snode, static_cast<int>(sid));
        });
}

template <class Work>
ArcCS qelcssto_SetOp(ArcServer *srvr, ArcStorageSet *sset, int row, ArcXPortFunc func, Work work)
{
    if (srvr == nullptr || sset == nullptr)
        return ARCCS_FAILED;
    // Same scheme as qelcssto_NodeOp, with a log row that carries only the set's name and id.
    return qelcsag_Change(
        srvr, qelcssto_Admin, work,
        [&](ArcServer *s) {
            ARCCSP_LOG(s, row, 'S', sset->name, 'I', static_cast<int>(sset->sid));
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, func, sset); });
}

} // namespace

/* ---- sets and their sessions --------------------------------------------------------------- */

ArcCS ArcCS_StorageSetGetInfo(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                              ArcSSetServerFunc func, ArcStorageSet **sset)
{
    return qelcssto_GetInfo(srvr, sid, migr_srvr, func, sset, false);
}

ArcCS ArcCSP_StorageSetGetInfoAll(ArcServer *srvr, ArcSid sid, ArcMigrServer *migr_srvr,
                                  ArcSSetServerFunc func, ArcStorageSet **sset)
{
    // The only difference from the public call is the last argument, which skips
    // ArcCSP_StorageSetHideSecrets. The result therefore holds logons and passwords and must not
    // be passed on to a client caller.
    return qelcssto_GetInfo(srvr, sid, migr_srvr, func, sset, true);
}

ArcCS ArcCSP_StorageSetSessions(ArcServer *w, ArcStorageSet *sset, ArcSSetServerFunc func)
{
    // A set without nodes needs no sessions and counts as success.
    if (sset == nullptr || sset->nodes == nullptr)
        return ARCCS_OKAY;
    /* The port of each node already handled, for the sharing test. */
    std::vector<uint16_t> ports(sset->node_num, 0);
    for (unsigned i = 0; i < sset->node_num; ++i) {
        ArcStorageNode &node = sset->nodes[i];
        // A library node keeps null here, and null is what ArcCSP_ServerFor reads as "served by
        // srvr itself".
        node.srvr = nullptr;
        if (node.status & ARC_NODE_LIBRARY)
            continue;
        // Forces an end within the buffer, because the port search and the comparisons below read
        // the name as a C string.
        node.hostname[sizeof node.hostname - 1] = '\0';
        size_t   host_len = 0;
        uint16_t port = qelcssto_Port(node.hostname, &host_len);
        /* Nodes of one host (same name without case, same port) share one
         * session; earlier nodes hold their bare host names already. */
        for (unsigned j = 0; j < i && node.srvr == nullptr; ++j) {
            // Port 0 stands for "none written", so "arc2" and "ARC2" share a session, while
            // "arc2:1500" gets its own. Since a match reuses the earlier session, the callback is
            // asked once for each distinct host and port, not once for each node.
            const ArcStorageNode &e = sset->nodes[j];
            if ((e.status & ARC_NODE_LIBRARY) == 0 && e.srvr != nullptr && ports[j] == port &&
                strlen(e.hostname) == host_len &&
                strncasecmp(e.hostname, node.hostname, host_len) == 0)
                node.srvr = e.srvr;
        }
        // Cut only after the comparison, and before the session is made: later nodes compare
        // against the bare name, and qelcssto_NewSession copies it. The port survives only in
        // ports[i].
        node.hostname[host_len] = '\0';
        ports[i] = port;
        if (node.srvr != nullptr)
            continue;

        ArcServer *s = qelcssto_NewSession(w, node, port);
        if (s == nullptr) {
            /* The sessions made so far hang on their nodes: the caller's
             * free of the set releases them. */
            return ARCCS_MEMORY;
        }
        ArcServer *given = nullptr;
        // The callback may edit the prepared connection data and return null, which keeps the new
        // session, or return a session of its own. Its last argument is 1 when the node's desc
        // names the instance.
        if (func != nullptr)
            given = func(w->pri_cb, node.hostname, &s->con_info,
                         (node.status & ARC_NODE_DESC_INSTANCE) != 0 ? 1 : 0);
        if (given != nullptr) {
            // The prepared session only served to describe the connection and is dropped, along
            // with any local texts the callback put into it.
            qelcssto_FreeSession(s);
            // This mark is what keeps ArcCS_StorageSetFree from freeing a session that belongs to
            // the caller.
            ArcCS_Flags1Set(given, ARC_FLAGS1_NODE_NOT_OWNED);
            node.srvr = given;
        } else {
            qelcssto_NodeSettings(w, s);
            node.srvr = s;
        }
    }
    return ARCCS_OKAY;
}

void ArcCSP_StorageSetHideSecrets(const ArcServer *srvr, ArcStorageSet *sset)
{
    if (sset == nullptr || sset->nodes == nullptr ||
        ArcCSP_AdminAny(srvr, ARC_ADMIN_MASK_CATALOGUE))
        return;
    // Reached only by callers without the administrator bits. The whole buffers are wiped, not
    // just the first byte, so no remainder of a text stays in a record that is handed out.
    for (unsigned i = 0; i < sset->node_num; ++i) {
        explicit_bzero(sset->nodes[i].logon, sizeof sset->nodes[i].logon);
        explicit_bzero(sset->nodes[i].passwd, sizeof sset->nodes[i].passwd);
    }
}

int ArcCS_StorageSetFree(ArcStorageSet *sset)
{
    if (sset == nullptr)
        return 0;
    for (unsigned i = 0; sset->nodes != nullptr && i < sset->node_num; ++i) {
        ArcServer *s = sset->nodes[i].srvr;
        if (s == nullptr)
            continue;
        // Clears each reference to the session before it is freed, which prevents a second free.
        // If nodes 0 and 2 share S and node 1 has T, the first round clears 0 and 2 and frees S,
        // the second frees T, and the third finds null.
        for (unsigned j = i; j < sset->node_num; ++j)
            if (sset->nodes[j].srvr == s)
                sset->nodes[j].srvr = nullptr;
        // The flag is read from the session itself, so a session handed in by the callback must
        // still exist when the set is freed.
        if ((s->con_info.flags1 & ARC_FLAGS1_NODE_NOT_OWNED) == 0)
            qelcssto_FreeSession(s);
    }
    for (unsigned i = 0; sset->nodes != nullptr && i < sset->node_num; ++i) {
        // explicit_bzero, because a plain memset shortly before the memory is released may be
        // optimised away. It has to come before ArcXDR_Free, which releases the node array.
        explicit_bzero(sset->nodes[i].logon, sizeof sset->nodes[i].logon);
        explicit_bzero(sset->nodes[i].passwd, sizeof sset->nodes[i].passwd);
    }
    ArcXDR_Free(ArcXDR_ArcStorageSet, sset);
    free(sset);
    return 0;
}

ArcCS ArcCS_StorageSetQuery(ArcServer *srvr, ArcStorageSetQueryFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    void *pri_cb = srvr->pri_cb;
    // Shared by both roads, so that secrets are wiped before the callback sees the set, whether
    // the row comes from the local catalogue or from the server.
    auto  deliver = [&](ArcServer *s, ArcStorageSet *set) {
        ArcCSP_StorageSetHideSecrets(s, set);
        return func(pri_cb, set);
    };
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            return ArcCSP_WalkRows<ArcStorageSet>(
                ArcCS_StorageSetFree,
                [&](ArcStorageSet *set) { return ArcDB_StorageSetQuery(s, set); },
                [&](ArcStorageSet *set) { return ArcDB_StorageSetQueryNext(s, set); },
                [&](ArcStorageSet *set, bool *kept) {
                    *kept = deliver(s, set) == 0;
                    return ARCCS_OKAY;
                });
        },
        [&](ArcServer *s) {
            return qelcsag_Relay<ArcStorageSet>(
                s,
                [&](ArcStorageSet *set) {
                    int give_back = deliver(s, set);
                    /* Given back: the transport frees the record with its
                     * codec; no node of a queried set has a session. */
                    return give_back;
                },
                [&](ArcXPortRecordCB cb) {
                    return ArcXPORT_ClientRequest(s, XPORT_SSET_QUERY, cb);
                });
        });
}

ArcCS ArcCS_StorageSetGetNodes(ArcServer *srvr, ArcStorageSet *sset, int pri_nid, int sec_nid,
                               int store, ArcStorageNode **snode_pri, ArcStorageNode **snode_sec)
{
    // Either output pointer may be null; the local slots then take the result, so the code below
    // can write without testing.
    ArcStorageNode  *pri_slot = nullptr, *sec_slot = nullptr;
    ArcStorageNode **pri = snode_pri != nullptr ? snode_pri : &pri_slot;
    ArcStorageNode **sec = snode_sec != nullptr ? snode_sec : &sec_slot;
    *pri = nullptr;
    *sec = nullptr;
    // An empty set is no error, so callers have to check the returned nodes as well as the return
    // code.
    if (sset == nullptr || sset->node_num == 0 || sset->nodes == nullptr)
        return ARCCS_OKAY;

    ArcStorageNode *p = nullptr;
    if (store != 0) {
        // Load type 'F' takes the first candidate in array order. In a store pri_nid does not
        // influence the choice for either type.
        if (sset->type == 'F') {
            for (unsigned i = 0; i < sset->node_num && p == nullptr; ++i)
                if (qelcssto_Candidate(sset->nodes[i]))
                    p = &sset->nodes[i];
        } else if (sset->type == 'L') {
            p = qelcssto_LocalStore(srvr, sset);
        } else {
            return ARCCS_FAILED;
        }
    } else {
        const unsigned both = ARC_NODE_PRIMARY | ARC_NODE_SECONDARY;
        // Without an asked id the default primary needs both bits: status 0x0E & 0x0C gives 0x0C
        // and matches, 0x06 gives 0x04 and does not.
        p = pri_nid != 0 ? qelcssto_ByNid(sset, pri_nid) : qelcssto_ByStatus(sset, both, both);
    }
    // Finding no default node is okay with both results null; it becomes ARCCS_NOT_EXIST only when
    // the caller passed a nonzero pri_nid.
    if (p == nullptr)
        return pri_nid != 0 ? ARCCS_NOT_EXIST : ARCCS_OKAY;
    *pri = p;

    // Setting the id to 0 drops the asked secondary but not the search: the default secondary is
    // still looked up below. A negative sec_nid is left alone and follows the primary's own link.
    if (sec_nid > 0 && (p->status & ARC_NODE_DESC_INSTANCE) != 0)
        sec_nid = 0;
    ArcStorageNode *q = nullptr;
    if (sec_nid >= 0) {
        q = sec_nid != 0 ? qelcssto_ByNid(sset, sec_nid)
                         : qelcssto_ByStatus(sset, ARC_NODE_PRIMARY | ARC_NODE_SECONDARY,
                                             ARC_NODE_SECONDARY);
        // *pri is already set here, so a missing secondary still leaves the caller a usable
        // primary. A missing default is okay; a missing asked id is not.
        if (q == nullptr)
            return sec_nid > 0 ? ARCCS_NOT_EXIST : ARCCS_OKAY;
    } else {
        if (p->sec_nid == 0)
            return ARCCS_OKAY;
        q = qelcssto_ByNid(sset, p->sec_nid);
        if (q == nullptr)
            return ARCCS_NOT_EXIST;
    }
    *sec = q;
    return ARCCS_OKAY;
}

ArcServer *ArcCSP_ServerFor(ArcServer *srvr, const ArcStorageNode *snode_pri,
                            const ArcStorageNode *snode_sec, ArcSMMask *sm_mask)
{
    unsigned   m = *sm_mask;
    ArcServer *serve = srvr;
    // Cache and primary requests go to the primary's session. Example with mask 0x07: a primary on
    // session S and a secondary on the library server give S with mask 0x03, as the secondary is
    // elsewhere. If both are library nodes, both sessions are null and thus equal, so srvr serves
    // with 0x07 unchanged.
    if (m & (ARC_SM_CACHE | ARC_SM_PRIMARY | ARC_SM_EXT_CACHE)) {
        ArcServer *pri_s = snode_pri != nullptr ? snode_pri->srvr : nullptr;
        if (pri_s != nullptr)
            serve = pri_s;
        if (snode_pri == nullptr)
            m &= ~ARC_SM_PRIMARY;
        /* The secondary goes with the request only when the same session
         * serves it. */
        if (snode_pri == nullptr || snode_sec == nullptr || snode_sec->srvr != pri_s)
            m &= ~ARC_SM_SECONDARY;
    } else if ((m & ARC_SM_SECONDARY) != 0 && snode_sec != nullptr) {
        if (snode_sec->srvr != nullptr)
            serve = snode_sec->srvr;
    } else {
        // Neither a primary or cache bit nor a secondary with its node: srvr is returned with an
        // empty mask, so callers should look at the mask before sending a request.
        m = 0;
    }
    *sm_mask = static_cast<ArcSMMask>(m);
    return serve;
}

ArcServer *ArcCSP_GetServer(ArcServer *srvr, ArcStorageNode *snode_pri, ArcStorageNode *snode_sec,
                            ArcSMMask *sm_mask)
{
    ArcServer *serve = ArcCSP_ServerFor(srvr, snode_pri, snode_sec, sm_mask);
    // No node session takes part, so cur_srvr is reset; otherwise it would still name the node
    // session of an earlier request.
    if (serve == srvr) {
        srvr->cur_srvr = nullptr;
        ArcCSP_Put(srvr->failed_srvr_name, srvr->name);
        return srvr;
    }
    /* The node session works for srvr's caller. */
    serve->msg_hndlr = srvr->msg_hndlr;
    // Refreshed for each request, because a node session lives as long as its set and was made
    // with the working session's records, which may be those of a migration server instead of
    // srvr.
    serve->sec_id = srvr->sec_id;
    serve->pri_cb = srvr->pri_cb;
    serve->msg_func = srvr->msg_func;
    serve->pri_msg_cb = srvr->pri_msg_cb;
    serve->iconv_startup_hndl = srvr->iconv_startup_hndl;
    srvr->cur_srvr = serve;
    ArcCSP_Put(srvr->failed_srvr_name, serve->name);
    // The session may be shared by several nodes and reused, so a cancel left over from an earlier
    // request must not carry into this one.
    ArcCS_Flags1Clear(serve, ARC_FLAGS1_CANCEL);
    const uint32_t pass = ARC_FLAGS2_LIB_TO_NODE | ARC_FLAGS2_SINGLE_NODE;
    // Together with the next line this makes exactly these two bits equal to srvr's. If srvr has
    // only ARC_FLAGS2_LIB_TO_NODE, the single-node bit is cleared and the library-to-node bit set;
    // the level bits stay as they were.
    ArcCS_Flags2Clear(serve, pass & ~ArcCS_Flags2Get(srvr));
    ArcCS_Flags2Set(serve, pass & ArcCS_Flags2Get(srvr));
    memcpy(serve->srvr_id, srvr->srvr_id, sizeof serve->srvr_id);
    return serve;
}

void ArcCSP_NodeLog(const ArcServer *srvr, const ArcStorageNode *snode_pri,
                    const ArcStorageNode *snode_sec, int sm_mask, ArcStorageLog *slog)
{
    // Static, because slog keeps the pointer after the return. The other texts point into the
    // nodes or the session, so the row must be written before the set is freed.
    static const char kLocal[] = "-LOCAL-";
    const bool pri_remote = snode_pri != nullptr && (snode_pri->status & ARC_NODE_LIBRARY) == 0;
    slog->srvr_name = kLocal;
    // The primary's id is the default for the cache and unknown cases too; only the secondary
    // branch replaces it.
    slog->nid = snode_pri != nullptr ? snode_pri->nid : 0;
    // The first matching copy wins: mask 0x03 is logged as "-CACHE-" even though the primary bit
    // is set, and 0x06 with a primary node is logged under the primary's name.
    if (sm_mask & (ARC_SM_CACHE | ARC_SM_EXT_CACHE)) {
        slog->name = (sm_mask & ARC_SM_CACHE) ? "-CACHE-" : "-EXTERNAL CACHE-";
        if (pri_remote)
            slog->srvr_name = snode_pri->hostname;
        else if (srvr != nullptr && (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_NODE_LOG_NAME) != 0)
            slog->srvr_name = srvr->name;
    } else if ((sm_mask & ARC_SM_PRIMARY) != 0 && snode_pri != nullptr) {
        slog->name = snode_pri->name;
        if (pri_remote)
            slog->srvr_name = snode_pri->hostname;
    } else if ((sm_mask & ARC_SM_SECONDARY) != 0 && snode_sec != nullptr) {
        slog->name = snode_sec->name;
        slog->nid = snode_sec->nid;
        if ((snode_sec->status & ARC_NODE_LIBRARY) == 0)
            slog->srvr_name = snode_sec->hostname;
    } else {
        slog->name = "-UNKNOWN-";
        if (pri_remote)
            slog->srvr_name = snode_pri->hostname;
    }
}

/* ---- administration ------------------------------------------------------------------------ */

ArcCS ArcCS_StorageNodeAdd(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid)
{
    return qelcssto_NodeOp(srvr, snode, sid, QELCSAG_ROW_SNODE_ADD, XPORT_SNODE_ADD,
                           [&](ArcServer *s) {
                               // The caller's record is changed in place: the stamp comes first,
                               // then the new id, which replaces any nid passed in. If no id can
                               // be drawn, nid stays as it was but the stamp is already new.
                               qelcsag_Stamp(s, snode->upd_userid, &snode->upd_date);
                               ArcNid nid = 0;
                               ArcCS  rc = ArcDB_GetNextNid(s, &nid);
                               if (rc != ARCCS_OKAY)
                                   return rc;
                               snode->nid = nid;
                               return ArcDB_StorageNodeAdd(s, sid, snode);
                           });
}

ArcCS ArcCS_StorageNodeDelete(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid)
{
    // The local delete uses only the set id and snode->nid; the name and host in the record serve
    // the log row.
    return qelcssto_NodeOp(
        srvr, snode, sid, QELCSAG_ROW_SNODE_DELETE, XPORT_SNODE_DELETE,
        [&](ArcServer *s) { return ArcDB_StorageNodeDelete(s, sid, snode->nid); });
}

ArcCS ArcCS_StorageNodeUpdate(ArcServer *srvr, ArcStorageNode *snode, ArcSid sid)
{
    return qelcssto_NodeOp(srvr, snode, sid, QELCSAG_ROW_SNODE_UPDATE, XPORT_SNODE_UPDATE,
                           [&](ArcServer *s) {
                               // No id is drawn here, so snode->nid has to name an existing node
                               // of the set.
                               qelcsag_Stamp(s, snode->upd_userid, &snode->upd_date);
                               return ArcDB_StorageNodeUpdate(s, sid, snode);
                           });
}

ArcCS ArcCS_StorageSetAdd(ArcServer *srvr, ArcStorageSet *sset)
{
    // As for a node, the id is assigned here and stored in the caller's record, so after a local
    // add sset->sid names the new set.
    return qelcssto_SetOp(srvr, sset, QELCSAG_ROW_SSET_ADD, XPORT_SSET_ADD, [&](ArcServer *s) {
        qelcsag_Stamp(s, sset->upd_userid, &sset->upd_date);
        ArcSid sid = 0;
        ArcCS  rc = ArcDB_GetNextSid(s, &sid);
        if (rc != ARCCS_OKAY)
            return rc;
        sset->sid = sid;
        return ArcDB_StorageSetAdd(s, sset);
    });
}

ArcCS ArcCS_StorageSetDelete(ArcServer *srvr, ArcStorageSet *sset)
{
    return qelcssto_SetOp(
        srvr, sset, QELCSAG_ROW_SSET_DELETE, XPORT_SSET_DELETE, [&](ArcServer *s) {
            // Nodes go before the set, and only those listed in the passed record are visited.
            // Since a node already gone is accepted, a delete that stopped halfway can be repeated
            // with the same record.
            for (unsigned i = 0; sset->nodes != nullptr && i < sset->node_num; ++i) {
                ArcCS rc = ArcDB_StorageNodeDelete(s, sset->sid, sset->nodes[i].nid);
                if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
                    return rc;
            }
            return ArcDB_StorageSetDelete(s, sset->sid);
        });
}

ArcCS ArcCS_StorageSetUpdate(ArcServer *srvr, ArcStorageSet *sset)
{
    return qelcssto_SetOp(srvr, sset, QELCSAG_ROW_SSET_UPDATE, XPORT_SSET_UPDATE,
                          [&](ArcServer *s) {
                              // Keeps the caller's sid, which selects the set to change; only the
                              // user and date stamp are renewed in the record.
                              qelcsag_Stamp(s, sset->upd_userid, &sset->upd_date);
                              return ArcDB_StorageSetUpdate(s, sset);
                          });
}
