/*
 * qeltabss.cpp - storage sets and storage nodes of the local catalogue
 * (inc/qelarcdb.h).
 *
 * ss.tbl   [STORAGE_SETS] STORAGE_SETS: the set ids, in the order added;
 *          [<sid>]: NAME, DESCRIPTION, LOAD_TYPE (the letter's code),
 *          NODE_NUM, STORAGE_NODES (node ids), UPD_UID, UPD_DATE.
 * snode.tbl [<sid>|<nid>]: NAME, DESCRIPTION, LOGON (in quotes: for a
 *          volume-set node the volume number), SERVER, STATUS, SEC_NID
 *          (written, never read: sec_nid reads as 0), UPD_UID, UPD_DATE.
 *
 * A node's password is not stored: the volume set never uses it, and a
 * catalogue table is no place for a secret. A PASSWORD key left by an older
 * table is removed whenever its node is written.
 */
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "sadb/qeltab.h"

#include <cstdlib>
#include <cstring>

namespace
{

// Serves both as the section and as the key of the master list in ss.tbl, which is why the calls
// below pass it twice in a row.
constexpr const char *kSets = "STORAGE_SETS";

/* In write order (DESCRIPTION first, then NAME checked). NODE_NUM is kept
 * by the node calls. */
const ArcDBCol kSetCols[] = {
    ARCDB_COL(ArcStorageSet, desc, "DESCRIPTION", ARCDB_BOTH, ""),
    ARCDB_COL(ArcStorageSet, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcStorageSet, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcStorageSet, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
    ARCDB_COL(ArcStorageSet, type, "LOAD_TYPE", ARCDB_BOTH | ARCDB_CHECKED, "0"),
    ARCDB_COL(ArcStorageSet, node_num, "NODE_NUM", 0, "0"),
};

// Shared by the write in qeltabss_NodeWrite and the read in qeltabss_ReadNode, so a column added
// here takes effect in both. There is no column for the password or for the node id: the id lives
// in the section name and in the set's STORAGE_NODES list.
const ArcDBCol kNodeCols[] = {
    ARCDB_COL(ArcStorageNode, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcStorageNode, desc, "DESCRIPTION", ARCDB_BOTH, ""),
    ARCDB_COL(ArcStorageNode, logon, "LOGON", ARCDB_BOTH | ARCDB_QUOTED, ""),
    ARCDB_COL(ArcStorageNode, hostname, "SERVER", ARCDB_BOTH, ""),
    ARCDB_COL(ArcStorageNode, status, "STATUS", ARCDB_BOTH, "0"),
    ARCDB_COL(ArcStorageNode, sec_nid, "SEC_NID", ARCDB_BOTH | ARCDB_NOREAD, nullptr),
    ARCDB_COL(ArcStorageNode, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcStorageNode, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

ArcDBList qeltabss_list;

// Fills one element of a set's node array from section [<sid>|<nid>]. The id is set from the
// argument because no column holds it. The status of the column read is returned as it is, and
// qeltabss_ReadSet gives up the whole array when it is not ARCCS_OKAY.
ArcCS qeltabss_ReadNode(const ArcDBIni &snode, ArcSid sid, ArcNid nid, ArcStorageNode *node)
{
    node->nid = nid;
    ArcCS rc = ArcDBP_ReadCols(snode, ArcDBP_Sec(sid, nid).c_str(), kNodeCols,
                               ArcDBP_Count(kNodeCols), node);
    // SEC_NID is a write-only column and the password has none, so both fields get a fixed value
    // here whatever the record held before.
    node->sec_nid = 0;
    node->passwd[0] = '\0';
    return rc;
}

/* One set with its nodes into the cleared record. */
ArcCS qeltabss_ReadSet(ArcSid sid, ArcStorageSet *set)
{
    // Both tables are read before the record is touched, so a table that cannot be read leaves the
    // caller's record as it was.
    ArcDBIni ss, snode;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_SS, ss);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_TextRead(ARCDB_TBL_SNODE, snode);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(sid);
    set->sid = sid;
    // The status of the set's own columns is kept in rc and returned at the end, apart from nrc
    // for the nodes. A set whose columns answer with an error can therefore still come back with
    // its nodes loaded.
    rc = ArcDBP_ReadCols(ss, sec.c_str(), kSetCols, ArcDBP_Count(kSetCols), set);
    // A set without nodes ends here and set->nodes is not assigned, so the pointer is null only if
    // the caller cleared the record first.
    if (set->node_num == 0)
        return rc;
    std::string list = ArcDBP_IniGet(ss, sec.c_str(), "STORAGE_NODES");
    // A count without a list contradicts itself. The count goes back to 0 so that nobody walks an
    // array that was never allocated.
    if (list.empty()) {
        set->node_num = 0;
        return ARCCS_FAILED;
    }
    // The array is sized by NODE_NUM, not by the length of the list, and comes from calloc, so it
    // has to be released with free. The zeroed memory also covers elements that the loop below
    // does not reach.
    set->nodes = static_cast<ArcStorageNode *>(calloc(set->node_num, sizeof(ArcStorageNode)));
    if (set->nodes == nullptr) {
        set->node_num = 0;
        return ARCCS_MEMORY;
    }
    std::vector<std::string> ids = ArcDBP_Split(list);
    ArcCS                    nrc = ARCCS_OKAY;
    // Both bounds are needed, because the count and the list are stored separately. With NODE_NUM
    // 3 and the ids 4 and 7, elements 0 and 1 are filled and element 2 stays zero; with NODE_NUM 1
    // only node 4 is loaded, which keeps the write inside the array.
    for (size_t i = 0; i < ids.size() && i < set->node_num && nrc == ARCCS_OKAY; ++i)
        nrc = qeltabss_ReadNode(snode, sid, static_cast<ArcNid>(ArcDBP_Number(ids[i])),
                                &set->nodes[i]);
    // One unreadable node fails the whole set. The pointer and the count are reset together, so
    // the caller gets no dangling array and has nothing to free.
    if (nrc != ARCCS_OKAY) {
        free(set->nodes);
        set->nodes = nullptr;
        set->node_num = 0;
        return nrc;
    }
    return rc;
}

/* 5 when an application group's SID names the set, 6 for a group without
 * SID, else 0. */
ArcCS qeltabss_InUse(ArcSid sid)
{
    ArcDBIni ag;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_AG, ag);
    if (rc != ARCCS_OKAY)
        return rc;
    // The groups are checked in list order and the first finding decides. If group 10 has SID 3
    // and the next group has none, asking for set 3 answers ARCCS_EXISTS, while asking for set 4
    // gets as far as the second group and answers ARCCS_FAILED. An unknown reference thus blocks a
    // delete instead of being passed over.
    for (const std::string &agid :
         ArcDBP_Split(ArcDBP_IniGet(ag, "APPLICATION_GROUPS", "APPLICATION_GROUPS"))) {
        std::string s = ArcDBP_IniGet(ag, agid.c_str(), "SID");
        if (s.empty())
            return ARCCS_FAILED;
        if (ArcDBP_Number(s) == sid)
            return ARCCS_EXISTS;
    }
    return ARCCS_OKAY;
}

// Common body of add and update. The lock is taken before the table is opened and held until
// return, so the checks for duplicates and the write see the same state. Every refusal returns
// before the commit.
ArcCS qeltabss_SetWrite(bool add, ArcStorageSet *set)
{
    if (set == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_SS);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              id = std::to_string(set->sid);
    std::string              list = ArcDBP_IniGet(e.ini, kSets, kSets);
    std::vector<std::string> ids = ArcDBP_Split(list);
    bool                     listed = false;
    // An add is refused at the first entry with the same id or the same name, where case does not
    // count: "Main" clashes with "MAIN". An update walks the whole list just to learn whether the
    // id is in it.
    for (const std::string &other : ids) {
        bool same_id = ArcDBP_Number(other) == set->sid;
        listed = listed || same_id;
        std::string name = ArcDBP_IniGet(e.ini, other.c_str(), "NAME");
        if (add && (same_id || ArcOS_stricmp(name.c_str(), set->name) == 0))
            return ARCCS_EXISTS;
    }
    /* An update names a listed set. */
    if (!add && !listed)
        return ARCCS_FAILED;
    // The longer list and the new section are changes to the same edit, so one commit carries
    // both. An update leaves the list alone.
    if (add) {
        ids.push_back(id);
        rc = ArcDBP_PutList(e, kSets, kSets, ids);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    rc = ArcDBP_WriteCols(e, id.c_str(), kSetCols, ArcDBP_Count(kSetCols), set,
                          add ? ARCDB_ADD : ARCDB_UPD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

// Common body of node add and node update. An update changes only the node's section; an add also
// enters the node in its set, which is why ss.tbl is opened along with snode.tbl.
ArcCS qeltabss_NodeWrite(bool add, ArcSid sid, ArcStorageNode *node)
{
    if (node == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit en, es;
    ArcCS     rc = ArcDBP_EditOpenAll({{&en, ARCDB_TBL_SNODE}, {&es, ARCDB_TBL_SS}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::string nsec = ArcDBP_Sec(sid, node->nid);
    // NAME is a required column, so a section that has one is taken as an existing node and the
    // add is refused.
    if (add && !ArcDBP_IniGet(en.ini, nsec.c_str(), "NAME").empty())
        return ARCCS_FAILED;
    rc = ArcDBP_WriteCols(en, nsec.c_str(), kNodeCols, ArcDBP_Count(kNodeCols), node,
                          add ? ARCDB_ADD : ARCDB_UPD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(en, nsec.c_str(), "PASSWORD");
    if (rc == ARCCS_OKAY && add) {
        std::string              ssec = ArcDBP_Sec(sid);
        std::vector<std::string> ids =
            ArcDBP_Split(ArcDBP_IniGet(es.ini, ssec.c_str(), "STORAGE_NODES"));
        // The list and the count must move together, since qeltabss_ReadSet sizes its array by one
        // and fills it from the other. Adding node 5 to a set with nodes 1 and 2 appends 5 to the
        // list and raises NODE_NUM from 2 to 3.
        ids.push_back(std::to_string(node->nid));
        rc = ArcDBP_PutList(es, ssec.c_str(), "STORAGE_NODES", ids);
        if (rc == ARCCS_OKAY) {
            int64_t num = ArcDBP_Number(ArcDBP_IniGet(es.ini, ssec.c_str(), "NODE_NUM"));
            rc = ArcDBP_EditPut(es, ssec.c_str(), "NODE_NUM", std::to_string(num + 1).c_str(),
                                ARCDB_PUT_CHECKED);
        }
    }
    /* The node first, then the set that lists it. */
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&en, &es});
    return rc;
}

/* Removes node nid: 11 when the set does not list it, 6 without NODE_NUM.
 * The node's section goes first, its entry in the set last. */
ArcCS qeltabss_NodeRemove(ArcSid sid, int nid)
{
    // Takes no lock itself; ArcDB_StorageNodeDelete, its caller, must already hold it. It opens
    // and commits its own edits, so each call is complete in itself.
    ArcDBEdit en, es;
    ArcCS     rc = ArcDBP_EditOpenAll({{&en, ARCDB_TBL_SNODE}, {&es, ARCDB_TBL_SS}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              ssec = ArcDBP_Sec(sid);
    std::vector<std::string> ids =
        ArcDBP_Split(ArcDBP_IniGet(es.ini, ssec.c_str(), "STORAGE_NODES"));
    int at = ArcDBP_Find(ids, std::to_string(nid), ARCDB_CMP_NUMBER);
    if (at < 0)
        return ARCCS_NOT_EXIST;
    std::string num = ArcDBP_IniGet(es.ini, ssec.c_str(), "NODE_NUM");
    if (num.empty())
        return ARCCS_FAILED;
    ids.erase(ids.begin() + at);
    // Without a key name the whole section is dropped. The list and the lowered count, such as 3
    // to 2, follow in the other edit, and nothing is committed unless all three steps succeed.
    rc = ArcDBP_EditDrop(en, ArcDBP_Sec(sid, nid).c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_PutList(es, ssec.c_str(), "STORAGE_NODES", ids);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditPut(es, ssec.c_str(), "NODE_NUM",
                            std::to_string(ArcDBP_Number(num) - 1).c_str(), ARCDB_PUT_CHECKED);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&en, &es});
    return rc;
}

} // namespace

ArcCS ArcDB_StorageSetGetInfo(ArcServer *, ArcSid sid, ArcStorageSet *sset)
{
    if (sset == nullptr)
        return ARCCS_FAILED;
    ArcDBIni ss;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_SS, ss);
    if (rc != ARCCS_OKAY)
        return rc;
    // The list is only tested for being empty. Whether this sid exists is decided by what
    // qeltabss_ReadSet finds in its section.
    if (ArcDBP_IniGet(ss, kSets, kSets).empty())
        return ARCCS_NOT_EXIST;
    return qeltabss_ReadSet(sid, sset);
}

// Takes the next id from the one list that all callers share, so ArcDB_StorageSetQuery has to come
// first and two walks cannot run side by side. The list holds ids only; the tables are read again
// for each row.
ArcCS ArcDB_StorageSetQueryNext(ArcServer *, ArcStorageSet *sset)
{
    if (sset == nullptr)
        return ARCCS_FAILED;
    const char *sid = ArcDBP_ListNext(qeltabss_list);
    if (sid == nullptr)
        return ARCCS_NOT_EXIST;
    return qeltabss_ReadSet(static_cast<ArcSid>(ArcDBP_Number(sid)), sset);
}

ArcCS ArcDB_StorageSetQuery(ArcServer *server, ArcStorageSet *sset)
{
    ArcCS rc = ArcDBP_ListRead(qeltabss_list, ARCDB_TBL_SS, kSets, kSets, ARCDB_LIST_REFUSE);
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDB_StorageSetQueryNext(server, sset);
}

ArcCS ArcDB_StorageSetAdd(ArcServer *, ArcStorageSet *sset)
{
    return qeltabss_SetWrite(true, sset);
}

ArcCS ArcDB_StorageSetUpdate(ArcServer *, ArcStorageSet *sset)
{
    return qeltabss_SetWrite(false, sset);
}

// The lock covers the check for use as well as the edit, so no other holder of the lock can change
// the application groups in between. A set in use is reported before it is checked whether the set
// is listed at all.
ArcCS ArcDB_StorageSetDelete(ArcServer *, ArcSid sid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcCS rc = qeltabss_InUse(sid);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcDBEdit e;
    rc = ArcDBP_EditOpen(e, ARCDB_TBL_SS);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string list = ArcDBP_IniGet(e.ini, kSets, kSets);
    if (list.empty())
        return ARCCS_FAILED;
    std::vector<std::string> ids = ArcDBP_Split(list);
    int                      at = ArcDBP_Find(ids, std::to_string(sid), ARCDB_CMP_NUMBER);
    if (at < 0)
        return ARCCS_NOT_EXIST;
    ids.erase(ids.begin() + at);
    rc = ArcDBP_EditDrop(e, ArcDBP_Sec(sid).c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_PutList(e, kSets, kSets, ids);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

ArcCS ArcDB_StorageNodeAdd(ArcServer *, ArcSid sid, ArcStorageNode *snode)
{
    return qeltabss_NodeWrite(true, sid, snode);
}

ArcCS ArcDB_StorageNodeUpdate(ArcServer *, ArcSid sid, ArcStorageNode *snode)
{
    return qeltabss_NodeWrite(false, sid, snode);
}

// A node id of 0 stands for all nodes of the set. The check for use applies only to that case; a
// single node is removed without it.
ArcCS ArcDB_StorageNodeDelete(ArcServer *, ArcSid sid, int nid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    if (nid != 0)
        return qeltabss_NodeRemove(sid, nid);
    ArcCS rc = qeltabss_InUse(sid);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcDBIni ss;
    rc = ArcDBP_TextRead(ARCDB_TBL_SS, ss);
    if (rc != ARCCS_OKAY)
        return rc;
    // The ids come from a copy of the list read before the first removal, so the loop is not
    // disturbed by the list shrinking. Each removal commits by itself: if the third node fails,
    // the first two stay removed.
    for (const std::string &n :
         ArcDBP_Split(ArcDBP_IniGet(ss, ArcDBP_Sec(sid).c_str(), "STORAGE_NODES"))) {
        rc = qeltabss_NodeRemove(sid, static_cast<int>(ArcDBP_Number(n)));
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}
