/*
 * qelcsfoladm.cpp - administration of folders, their application-group
 * links and permission entries, and the query of the entries
 * (cs/api/qelcsfol.h).
 */
#include "cs/api/qelcsfol.h"

#include "cs/api/qelcsagp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsp.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace
{

/* Entry bits of the rules. */
constexpr unsigned kAdminister = 0x6u;
constexpr unsigned kOwnFieldsOnly = 0x8u;
constexpr unsigned kOwnFields = 0x10u;

/* The entry a folder's creator gets. */
constexpr ArcFolderIdPerms kCreatorPerms = 0xEF;

/* The caller's own entry on the folder (the merge of his ids' entries). */
ArcCS qelcsfoladm_OwnEntry(ArcServer *s, ArcFid fid, ArcIdFolder *own)
{
    // Cleared before either early return, so a caller that looks at own after a refusal finds
    // zeros, not stack garbage.
    memset(own, 0, sizeof *own);
    char *ids = ArcCSP_CallerIds(s);
    if (ids == nullptr)
        return ARCCS_PERMISSIONS;
    ArcCS rc = ArcDB_FolderIdGetInfo(s, fid, ids, 0, own);
    // A missing entry becomes a refusal, because to the rules no entry and too few bits are the
    // same thing. Other codes, such as a database failure, pass unchanged and so are not mistaken
    // for a refusal.
    return rc == ARCCS_NOT_EXIST ? ARCCS_PERMISSIONS : rc;
}

/* The rule of folder administration: an administrator, or the caller's own
 * entry with 0x2 or 0x4. */
ArcCS qelcsfoladm_Rule(ArcServer *s, ArcFid fid)
{
    // Tested first so that an administrator needs no entry on the folder and causes no read of
    // one.
    if (ArcCSP_AdminAny(s, ARC_ADMIN_MASK_CATALOGUE))
        return ARCCS_OKAY;
    ArcIdFolder own;
    ArcCS       rc = qelcsfoladm_OwnEntry(s, fid, &own);
    if (rc != ARCCS_OKAY)
        return rc;
    // Either bit is enough, hence the test against zero and not against the whole mask: a
    // creator's 0xEF gives 0x6 and passes, a plain 0x1 gives 0 and is refused.
    return (own.id_perms & kAdminister) != 0 ? ARCCS_OKAY : ARCCS_PERMISSIONS;
}

/* A folder change under the rule of folder administration. */
template <class Work, class Log, class Net>
ArcCS qelcsfoladm_Change(ArcServer *srvr, ArcFid fid, Work work, Log log, Net net)
{
    return qelcsag_Change(
        srvr, [&](ArcServer *s) { return qelcsfoladm_Rule(s, fid); }, work, log, net);
}

/* Writes the folder's entry of id from its id_info, with the field settings
 * when the entry has them. */
ArcCS qelcsfoladm_EntryAdd(ArcServer *s, ArcFolder *folder, ArcId id)
{
    ArcCS rc = ArcDB_FolderIdAdd(s, folder, id);
    // The bit comes from folder->id_info while id only names the entry, so id_info must already
    // describe the entry being written. ArcCS_FolderAdd exchanges id_info before its call for this
    // reason.
    if (rc == ARCCS_OKAY && (folder->id_info.id_perms & kOwnFields) != 0)
        rc = ArcDB_FolderIdFldsAdd(s, folder, id);
    return rc;
}

/* Replaces the entry's field settings: the old ones go, new ones are
 * written when the entry has them. */
ArcCS qelcsfoladm_FieldsReplace(ArcServer *s, ArcFolder *folder, ArcId id)
{
    // The delete runs whatever the new bits are. An update that takes 0x10 away therefore ends
    // with no field settings, and one that keeps it never mixes old settings with new ones.
    ArcCS rc = qelcsag_NotFoundOk(ArcDB_FolderIdFldsDelete(s, folder->fid, id));
    if (rc == ARCCS_OKAY && (folder->id_info.id_perms & kOwnFields) != 0)
        rc = ArcDB_FolderIdFldsAdd(s, folder, id);
    return rc;
}

/* Everything stored under the folder's fid beside the folder itself: its
 * entries with their field settings, its group links, its named queries. */
ArcCS qelcsfoladm_DropAll(ArcServer *s, ArcFid fid, const std::vector<ArcId> &ids,
                          const std::vector<std::pair<ArcId, std::string>> &queries)
{
    // Both loops test rc in their condition, so the first real failure ends the work and is the
    // code returned.
    ArcCS rc = ARCCS_OKAY;
    for (size_t i = 0; rc == ARCCS_OKAY && i < ids.size(); ++i) {
        rc = qelcsag_NotFoundOk(ArcDB_FolderIdDelete(s, fid, ids[i]));
        if (rc == ARCCS_OKAY)
            rc = qelcsag_NotFoundOk(ArcDB_FolderIdFldsDelete(s, fid, ids[i]));
    }
    // The database call takes the group before the folder. No group or application is named here,
    // only the folder, so this one call stands for all its links.
    if (rc == ARCCS_OKAY)
        rc = qelcsag_NotFoundOk(ArcDB_FolderApplGroupDelete(s, 0, fid, 0));
    for (size_t i = 0; rc == ARCCS_OKAY && i < queries.size(); ++i)
        rc = qelcsag_NotFoundOk(
            ArcDB_NamedQueryDelete(s, queries[i].first, fid, queries[i].second.c_str()));
    return rc;
}

/* What the catalogue lists under the folder, read before it goes. */
ArcCS qelcsfoladm_Listed(ArcServer *s, ArcFid fid, std::vector<ArcId> *ids,
                         std::vector<std::pair<ArcId, std::string>> *queries)
{
    ArcIdFolder e;
    memset(&e, 0, sizeof e);
    ArcCS rc = ArcDB_FolderIdQuery(s, fid, &e);
    // NOT_EXIST is the normal end of the list. With entries 0 and 7 the loop stores both, and the
    // third read ends it. Any other code means the list is incomplete; it is returned so that the
    // caller deletes nothing on the strength of half a list.
    while (rc == ARCCS_OKAY) {
        ids->push_back(e.id);
        memset(&e, 0, sizeof e);
        rc = ArcDB_FolderIdQueryNext(s, &e);
    }
    if (rc != ARCCS_NOT_EXIST)
        return rc;
    ArcNamedQuery nq;
    memset(&nq, 0, sizeof nq);
    rc = ArcDB_NamedQueryQuery(s, fid, nullptr, &nq);
    while (rc == ARCCS_OKAY) {
        // The string built below reads up to a terminator; a name that fills the whole array would
        // otherwise be read past its end.
        nq.name[sizeof nq.name - 1] = '\0';
        queries->emplace_back(nq.id, nq.name);
        // The name has been copied into the list by now, so the row's buffer can go. The memset
        // that follows also clears the pointer, which keeps the free after the loop from releasing
        // the same buffer twice.
        free(nq.buf);
        memset(&nq, 0, sizeof nq);
        rc = ArcDB_NamedQueryQueryNext(s, &nq);
    }
    // Releases what the last, unsuccessful read may have left in buf; on a null pointer free does
    // nothing.
    free(nq.buf);
    return qelcsag_NotFoundOk(rc);
}

} // namespace

/* ---- folders -------------------------------------------------------------------------------- */

ArcCS ArcCS_FolderAdd(ArcServer *srvr, ArcFolder *folder)
{
    if (srvr == nullptr || folder == nullptr)
        return ARCCS_FAILED;
    // Goes to qelcsag_Change directly: the rule of qelcsfoladm_Change looks for the caller's entry
    // on the folder, and a new folder has none yet.
    return qelcsag_Change(
        srvr,
        [](ArcServer *s) {
            return ArcCSP_AdminAny(s, ARC_ADMIN_MASK_FOLDER_ADD) ? ARCCS_OKAY : ARCCS_PERMISSIONS;
        },
        [&](ArcServer *s) {
            ArcFid fid = 0;
            // On the local path the number comes from the database and replaces whatever fid the
            // caller had set. It is stored in the record before the writes because the folder, its
            // entries and the log row all take it from there.
            ArcCS  rc = ArcDB_GetNextFid(s, &fid);
            if (rc != ARCCS_OKAY)
                return rc;
            folder->fid = fid;
            qelcsag_Stamp(s, folder->upd_userid, &folder->upd_date);
            rc = ArcDB_FolderAdd(s, folder);
            /* The folder's own entry, with the folder's field settings. */
            const ArcIdFolder given = folder->id_info;
            // The database calls read the entry from folder->id_info, so the record is lent to two
            // entries in turn. 0x10 is forced on to make qelcsfoladm_EntryAdd write the field
            // settings too: a given 0x1 becomes 0x11.
            folder->id_info.id = 0;
            folder->id_info.id_perms = static_cast<ArcFolderIdPerms>(given.id_perms | kOwnFields);
            if (rc == ARCCS_OKAY)
                rc = qelcsfoladm_EntryAdd(s, folder, 0);
            /* The creator's entry. */
            folder->id_info = {ArcCSP_CallerUid(s), kCreatorPerms, -1};
            if (rc == ARCCS_OKAY)
                rc = ArcDB_FolderIdAdd(s, folder, folder->id_info.id);
            // Reached after a failed write as well, since the steps above test rc instead of
            // returning. An early return among them would hand the caller a record holding the
            // creator's entry.
            folder->id_info = given;
            return rc;
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_ADD, 'S', folder->name, 'I',
                       static_cast<int>(folder->fid));
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_FOLDER_ADD, folder); });
}

// The entries and named queries are listed first, then the folder goes, then what was listed. A
// folder that cannot be deleted, even because it does not exist, is reported and nothing under it
// is touched; a dependent row already gone is no error.
ArcCS ArcCS_FolderDelete(ArcServer *srvr, ArcFid fid)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return qelcsfoladm_Change(
        srvr, fid,
        [&](ArcServer *s) {
            std::vector<ArcId>                         ids;
            std::vector<std::pair<ArcId, std::string>> queries;
            ArcCS rc = qelcsfoladm_Listed(s, fid, &ids, &queries);
            if (rc == ARCCS_OKAY)
                rc = ArcDB_FolderDelete(s, fid);
            return rc != ARCCS_OKAY ? rc : qelcsfoladm_DropAll(s, fid, ids, queries);
        },
        [&](ArcServer *s) { ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_DELETE, 'I', static_cast<int>(fid)); },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_FOLDER_DELETE, static_cast<int>(fid));
        });
}

ArcCS ArcCS_FolderUpdate(ArcServer *srvr, ArcFolder *folder)
{
    if (srvr == nullptr || folder == nullptr)
        return ARCCS_FAILED;
    return qelcsfoladm_Change(
        srvr, folder->fid,
        [&](ArcServer *s) {
            qelcsag_Stamp(s, folder->upd_userid, &folder->upd_date);
            ArcCS             rc = ArcDB_FolderUpdate(s, folder);
            const ArcIdFolder given = folder->id_info;
            // As in ArcCS_FolderAdd, id_info is lent to the folder's own entry with 0x10 forced
            // on, and put back whatever the writes return. Entries of users and groups are not
            // touched here.
            folder->id_info.id = 0;
            folder->id_info.id_perms = static_cast<ArcFolderIdPerms>(given.id_perms | kOwnFields);
            if (rc == ARCCS_OKAY)
                rc = ArcDB_FolderIdUpdate(s, folder, 0);
            if (rc == ARCCS_OKAY)
                rc = ArcDB_FolderIdFldsUpdate(s, folder, 0);
            folder->id_info = given;
            return rc;
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_UPDATE, 'S', folder->name, 'I',
                       static_cast<int>(folder->fid));
        },
        [&](ArcServer *s) { return ArcXPORT_ClientRequest(s, XPORT_FOLDER_UPDATE, folder); });
}

/* ---- group links ---------------------------------------------------------------------------- */

namespace
{

/* Adds (aid for one application), removes or replaces the link of a group. */
enum LinkOp { LINK_ADD, LINK_DELETE, LINK_UPDATE };

// Common body of the three link calls. The operation is chosen separately in the work, the log and
// the request, and the last case is a catch-all each time: a new LinkOp would be stored and sent
// as an update but logged as a delete unless all three are extended.
ArcCS qelcsfoladm_Link(ArcServer *srvr, LinkOp op, ArcFid fid, ArcAgid agid, ArcAid aid,
                       int fld_num, ArcFolAgFld *flds)
{
    // The count must fit 16 bits, so 65535 passes and 65536 fails. A count of 0 needs no array,
    // which is what lets the delete pass a null pointer.
    if (srvr == nullptr || fld_num < 0 || fld_num > 0xFFFF || (fld_num > 0 && flds == nullptr))
        return ARCCS_FAILED;
    return qelcsfoladm_Change(
        srvr, fid,
        [&](ArcServer *s) {
            // These calls take agid before fid and the array before its count; the requests below
            // take fid first and the count before the array. Keep the two orders apart when
            // editing.
            return op == LINK_ADD      ? ArcDB_FolderApplGroupAdd(s, agid, fid, aid, flds, fld_num)
                   : op == LINK_DELETE ? ArcDB_FolderApplGroupDelete(s, agid, fid, aid)
                                       : ArcDB_FolderApplGroupUpdate(s, agid, fid, flds, fld_num);
        },
        [&](ArcServer *s) {
            if (op == LINK_UPDATE)
                ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_AG_UPDATE, 'I', static_cast<int>(agid), 'I',
                           static_cast<int>(fid));
            else
                ARCCSP_LOG(
                    s, op == LINK_ADD ? QELCSAG_ROW_FOLDER_AG_ADD : QELCSAG_ROW_FOLDER_AG_DELETE,
                    'I', static_cast<int>(agid), 'I', static_cast<int>(aid), 'I',
                    static_cast<int>(fid));
        },
        [&](ArcServer *s) {
            const int f = static_cast<int>(fid), g = static_cast<int>(agid),
                      a = static_cast<int>(aid);
            switch (op) {
            case LINK_ADD:
                return ArcXPORT_ClientRequest(s, XPORT_FOLDER_APPLGROUP_ADD, f, g, a, fld_num,
                                              flds);
            case LINK_DELETE:
                return ArcXPORT_ClientRequest(s, XPORT_FOLDER_APPLGROUP_DELETE, f, g, a);
            default:
                return ArcXPORT_ClientRequest(s, XPORT_FOLDER_APPLGROUP_UPDATE, f, g, fld_num,
                                              flds);
            }
        });
}

} // namespace

ArcCS ArcCS_FolderApplGroupAdd(ArcServer *srvr, ArcFid fid, ArcAgid agid, ArcAid aid, int fld_num,
                               ArcFolAgFld *flds)
{
    return qelcsfoladm_Link(srvr, LINK_ADD, fid, agid, aid, fld_num, flds);
}

ArcCS ArcCS_FolderApplGroupDelete(ArcServer *srvr, ArcFid fid, ArcAgid agid, ArcAid aid)
{
    return qelcsfoladm_Link(srvr, LINK_DELETE, fid, agid, aid, 0, nullptr);
}

ArcCS ArcCS_FolderApplGroupUpdate(ArcServer *srvr, ArcFid fid, ArcAgid agid, int fld_num,
                                  ArcFolAgFld *flds)
{
    // The aid of 0 only fills the parameter; no update branch of qelcsfoladm_Link uses it.
    return qelcsfoladm_Link(srvr, LINK_UPDATE, fid, agid, 0, fld_num, flds);
}

/* ---- permission entries --------------------------------------------------------------------- */

ArcCS ArcCS_FolderIdAdd(ArcServer *srvr, ArcFolder *folder, ArcId id)
{
    if (srvr == nullptr || folder == nullptr)
        return ARCCS_FAILED;
    return qelcsfoladm_Change(
        srvr, folder->fid, [&](ArcServer *s) { return qelcsfoladm_EntryAdd(s, folder, id); },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_ID_ADD, 'I', static_cast<int>(id), 'I',
                       static_cast<int>(folder->fid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_FOLDER_ID_ADD, folder, static_cast<int>(id));
        });
}

ArcCS ArcCS_FolderIdDelete(ArcServer *srvr, ArcFid fid, ArcId id)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    return qelcsfoladm_Change(
        srvr, fid,
        [&](ArcServer *s) {
            ArcCS rc = ArcDB_FolderIdDelete(s, fid, id);
            // A missing entry is reported to the caller, but missing field settings are not an
            // error, as an entry without 0x10 has none.
            return rc != ARCCS_OKAY ? rc : qelcsag_NotFoundOk(ArcDB_FolderIdFldsDelete(s, fid, id));
        },
        [&](ArcServer *s) {
            ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_ID_DELETE, 'I', static_cast<int>(id), 'I',
                       static_cast<int>(fid));
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_FOLDER_ID_DELETE, static_cast<int>(fid),
                                          static_cast<int>(id));
        });
}

ArcCS ArcCS_FolderIdUpdate(ArcServer *srvr, ArcFolder *folder, ArcId id)
{
    if (srvr == nullptr || folder == nullptr)
        return ARCCS_FAILED;
    // Does not use qelcsfoladm_Change, because here the rule decides how much may be written as
    // well as whether the call is allowed. The check, the writes and the log row therefore share
    // one function.
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            bool fields_only = false;
            if (!ArcCSP_AdminAny(s, ARC_ADMIN_MASK_CATALOGUE)) {
                ArcIdFolder own;
                ArcCS       rc = qelcsfoladm_OwnEntry(s, folder->fid, &own);
                if (rc != ARCCS_OKAY)
                    return rc;
                if ((own.id_perms & kAdminister) == 0) {
                    /* A user may change the field settings of his own entry
                     * when its bits stay as they are. */
                    if ((own.id_perms & kOwnFieldsOnly) == 0 || id != own.id ||
                        folder->id_info.id_perms != own.id_perms)
                        return ARCCS_PERMISSIONS;
                    fields_only = true;
                }
            }
            // With fields_only the entry itself is not rewritten, so other values the caller
            // placed in id_info are not stored by this step; only the field settings below change.
            ArcCS rc = fields_only ? ARCCS_OKAY : ArcDB_FolderIdUpdate(s, folder, id);
            if (rc == ARCCS_OKAY)
                rc = qelcsfoladm_FieldsReplace(s, folder, id);
            if (rc == ARCCS_OKAY)
                ARCCSP_LOG(s, QELCSAG_ROW_FOLDER_ID_UPDATE, 'I', static_cast<int>(id), 'I',
                           static_cast<int>(folder->fid));
            return rc;
        },
        [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_FOLDER_ID_UPDATE, folder, static_cast<int>(id));
        });
}

ArcCS ArcCS_FolderIdQuery(ArcServer *srvr, ArcFid fid, ArcFolderIdQueryFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    return ArcCSP_Op(
        srvr,
        [&](ArcServer *s) {
            // Uses the same first and next reads as qelcsfoladm_Listed, but through the shared
            // entry query, which also receives the function that frees an ArcIdFolder.
            return qelcsag_EntryQuery<ArcIdFolder>(
                s, ArcCS_FolderIdFree,
                [&](ArcIdFolder *e) { return ArcDB_FolderIdQuery(s, fid, e); },
                [&](ArcIdFolder *e) { return ArcDB_FolderIdQueryNext(s, e); }, func);
        },
        [&](ArcServer *s) {
            // func expects an ArcIdFolder while the request takes a general record callback;
            // ArcCSP_NetQuery supplies cb to join the two, with the record type given as its
            // template argument.
            return ArcCSP_NetQuery<ArcIdFolder>(s, func, [&](ArcXPortRecordCB cb) {
                return ArcXPORT_ClientRequest(s, XPORT_FOLDER_ID_QUERY, static_cast<int>(fid), cb);
            });
        });
}
