/*
 * qelcsfol.cpp - folders (cs/api/qelcsfol.h): the permission check, the folder
 * query, the opening of a folder with its groups, the restriction of a
 * group to the folder's applications. Administration is in qelcsfoladm.cpp.
 */
#include "cs/api/qelcsfol.h"

#include "cs/api/qelcsag.h"
#include "cs/api/qelcsagp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsp.h"
#include "cs/base/qelcsx.h"
#include "cs/rec/qelxdrcs.h"
#include "cs/xport/qelxportclnt.h"
#include "inc/qelarcdb.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* The folder entries an administrator and the permission exit give. */
constexpr ArcFolderIdPerms kAdminPerms = 0xFF;
// Differs from kExitPermsOther by bit 0x100, which is kCounted: an exit answer of 3 makes the
// folder count as marked in ArcCS_FolderQuery, any other granting answer leaves it unmarked.
constexpr ArcFolderIdPerms kExitPerms3 = 0x1F1;
constexpr ArcFolderIdPerms kExitPermsOther = 0xF1;
constexpr int32_t          kNoHitLimit = -1;

/* Entry bits: own field settings; counted by the folder query. */
constexpr unsigned kOwnFields = 0x10u;
constexpr unsigned kCounted = 0x100u;

// Stands in a field map entry for a folder field that has no counterpart in the group;
// qelcsfol_Migrated writes it when the copy lacks the field.
constexpr ArcIndex kNotMapped = 0xFFFF;

/* A column name as the where-clause reads it: letters, digits, '_'. */
bool qelcsfol_IsColumn(const char *name)
{
    // The name goes into the condition unquoted, so a null, empty or otherwise unfit name is
    // refused before any text is built.
    if (name == nullptr || *name == '\0')
        return false;
    for (const char *p = name; *p != '\0'; ++p)
        if (!isalnum(static_cast<unsigned char>(*p)) && *p != '_')
            return false;
    return true;
}

/* A number as a condition may hold it unquoted: an optional sign, digits,
 * and optionally a point and more digits. */
bool qelcsfol_IsNumber(const char *text)
{
    // Accepts "7", "-12" and "+3.50"; refuses "", ".5", "12.", "1e3" and anything with blanks,
    // because the walk must end exactly on the terminator. The text must not be null.
    const char *p = text;
    if (*p == '-' || *p == '+')
        ++p;
    if (!isdigit(static_cast<unsigned char>(*p)))
        return false;
    while (isdigit(static_cast<unsigned char>(*p)))
        ++p;
    if (*p == '.') {
        ++p;
        if (!isdigit(static_cast<unsigned char>(*p)))
            return false;
        while (isdigit(static_cast<unsigned char>(*p)))
            ++p;
    }
    return *p == '\0';
}

/* Takes the alias table entry whose stored value is text out of the field. */
void qelcsfol_DropAlias(ArcFieldFixedInfo *f, const char *text)
{
    if (text == nullptr || f->internal == nullptr)
        return;
    // Removes the first match and stops. The internal and external arrays run in parallel, so both
    // close up at the same index: with 4 rows and a match at x = 1, the 2 rows behind it move down
    // by one. The arrays keep their size here; ArcCSP_FolderApplRestrict shrinks them once all
    // rows are out.
    for (unsigned x = 0; x < f->alias_num; ++x) {
        if (f->internal[x].str == nullptr || strcmp(f->internal[x].str, text) != 0)
            continue;
        free(f->internal[x].str);
        if (f->external != nullptr) {
            free(f->external[x].str);
            memmove(&f->external[x], &f->external[x + 1],
                    (f->alias_num - x - 1) * sizeof(ArcField));
        }
        memmove(&f->internal[x], &f->internal[x + 1], (f->alias_num - x - 1) * sizeof(ArcField));
        f->alias_num--;
        return;
    }
}

/* Shrinks an array to n elements; a failed shrink keeps the larger block. */
template <class T>
void qelcsfol_Shrink(T **arr, size_t n)
{
    if (*arr == nullptr)
        return;
    // Zero elements are freed explicitly, since realloc with size 0 may differ between C libraries
    // and its null result would look like a failed shrink.
    if (n == 0) {
        free(*arr);
        *arr = nullptr;
        return;
    }
    T *fit = static_cast<T *>(realloc(*arr, n * sizeof(T)));
    if (fit != nullptr)
        *arr = fit;
}

/* Appends a group by value and its field map to the folder; the folder's
 * count grows only once both hold it. */
ArcCS qelcsfol_Append(ArcFolder *folder, const ArcApplGroup &ag, ArcFolAgFld *map)
{
    // The group is copied flat, so its strings and arrays belong to the folder after ARCCS_OKAY.
    // On any other result the caller still owns both ag and map and must free them.
    size_t n = folder->appl_grp_num;
    if (n >= 0xFFFFu)
        return ARCCS_MEMORY;
    ArcApplGroup *grps =
        static_cast<ArcApplGroup *>(realloc(folder->appl_grps, (n + 1) * sizeof(ArcApplGroup)));
    if (grps == nullptr)
        return ARCCS_MEMORY;
    // Stored at once because realloc may already have released the old block. If growing the
    // second array then fails, the folder stays consistent: it has a larger block but its old
    // count.
    folder->appl_grps = grps;
    ArcFolAgFld **maps =
        static_cast<ArcFolAgFld **>(realloc(folder->appl_flds, (n + 1) * sizeof(ArcFolAgFld *)));
    if (maps == nullptr)
        return ARCCS_MEMORY;
    folder->appl_flds = maps;
    grps[n] = ag;
    maps[n] = map;
    folder->appl_grp_num = static_cast<ArcIndex>(n + 1);
    return ARCCS_OKAY;
}

/* Reads the folder's groups (those the caller may access), each with its
 * field map, restricted to the folder's applications. */
ArcCS qelcsfol_Groups(ArcServer *s, ArcFid fid, ArcMigrServer *migr_srvr, ArcFolder *folder)
{
    char       *own = ArcCSP_CallerIds(s);
    const ArcId uid = ArcCSP_CallerUid(s);
    // start is 1 for the first read and 0 for each later one, also after a group that was left
    // out, so the loop continues one running query and fetches one group per turn. ARCCS_NOT_EXIST
    // is the normal end and becomes ARCCS_OKAY, even when no group was found.
    for (int start = 1;; start = 0) {
        ArcApplGroup ag;
        memset(&ag, 0, sizeof ag);
        ArcCS rc =
            ArcCSP_ApplGroupQuery(s, uid, own, nullptr, fid, migr_srvr, start, 1, 1, 1, 0, &ag);
        if (rc != ARCCS_OKAY) {
            ArcXDR_Free(ArcXDR_ArcApplGroup, &ag);
            return rc == ARCCS_NOT_EXIST ? ARCCS_OKAY : rc;
        }
        // At least one element is requested, so a null pointer means lack of memory even for a
        // folder without fields.
        ArcFolAgFld *map = static_cast<ArcFolAgFld *>(
            calloc(folder->flds_num != 0 ? folder->flds_num : 1, sizeof(ArcFolAgFld)));
        rc = map == nullptr ? ARCCS_MEMORY
                            : ArcDB_FolderApplGroupFields(s, fid, ag.agid, folder->flds_num, map);
        /* A group that cannot be restricted is left out; its slot goes to
         * the next one. Memory running out ends the call. */
        ArcCS restrict_rc = rc == ARCCS_OKAY ? ArcCSP_FolderApplRemove(s, fid, &ag) : rc;
        // Three ways out of the turn: lack of memory and a failed read of the field map end the
        // call, a group that merely cannot be restricted is skipped, and everything else goes on
        // to the append.
        if (restrict_rc == ARCCS_MEMORY)
            rc = ARCCS_MEMORY;
        else if (rc == ARCCS_OKAY && restrict_rc != ARCCS_OKAY) {
            free(map);
            ArcXDR_Free(ArcXDR_ArcApplGroup, &ag);
            continue;
        }
        if (rc == ARCCS_OKAY)
            rc = qelcsfol_Append(folder, ag, map);
        if (rc != ARCCS_OKAY) {
            free(map);
            ArcXDR_Free(ArcXDR_ArcApplGroup, &ag);
            return rc;
        }
    }
}

/* Keeps the first group of a migration server's query, gives back the rest. */
int qelcsfol_Collect(void *pri_cb, ArcApplGroup *ag)
{
    // Returning 0 keeps the record and 1 gives it back, so at most one group stays in the
    // collector and qelcsfol_Migrated has at most one to take over or free.
    ArcFolderGetInfoAGQuery *c = static_cast<ArcFolderGetInfoAGQuery *>(pri_cb);
    if (c->appl_grp != nullptr)
        return 1;
    c->appl_grp = ag;
    return 0;
}

// The name must match exactly, including case; null means that the session knows no such migration
// server.
ArcMigrServer *qelcsfol_MigrNode(ArcServer *srvr, const char *name)
{
    for (ArcMigrServer *m = srvr->migr_srvr; m != nullptr; m = m->next)
        if (strcmp(m->srvr.name, name) == 0)
            return m;
    return nullptr;
}

/* Adds each group's copy on the migration server that holds its older
 * documents, with the group's field map cut to the copy's fields. */
ArcCS qelcsfol_Migrated(ArcServer *srvr, ArcFolder *folder)
{
    // The count is taken before the loop because qelcsfol_Append adds the copies to the same
    // array; they must not be visited as groups of their own.
    const unsigned n0 = folder->appl_grp_num;
    ArcCS          rc = ARCCS_OKAY;
    for (unsigned i = 0; i < n0 && rc == ARCCS_OKAY; ++i) {
        // This reference is good only until qelcsfol_Append, which may move the array. Nothing may
        // read g after that call in the same turn.
        const ArcApplGroup &g = folder->appl_grps[i];
        // Skips groups that already run on a migration server and groups that name none.
        if (g.migr_srvr != nullptr || g.migr_srvr_str[0] == '\0')
            continue;
        char name[sizeof g.migr_srvr_str];
        ArcCSP_Put(name, g.migr_srvr_str);
        ArcMigrServer *m = qelcsfol_MigrNode(srvr, name);
        if (m == nullptr)
            continue;
        /* The group by its name, written as the migration server reads it. */
        char *quoted = ArcCSP_QuoteText(g.name, m->ybTarvosv2 != 0 ? 8 : 0);
        if (quoted == nullptr)
            return ARCCS_MEMORY;
        // For a group named INV the text is =='     INV' (padded to 8 characters) when ybTarvosv2
        // is set, and = 'INV' otherwise.
        std::string cond = std::string(m->ybTarvosv2 != 0 ? "==" : "= ") + quoted;
        free(quoted);

        // The query passes the session's pri_cb to its callback, so the collector takes that place
        // for the duration of the call. The caller's pointer has to be back before anything else
        // uses the session, whatever the result.
        ArcFolderGetInfoAGQuery coll = {0, nullptr};
        ArcServer              *ms = &m->srvr;
        void                   *saved = ms->pri_cb;
        ms->pri_cb = &coll;
        rc = ArcCS_ApplGroupQuery(ms, 1, ArcCSP_CallerIds(ms), &cond[0], 0, qelcsfol_Collect);
        ms->pri_cb = saved;
        ArcApplGroup *found = coll.appl_grp;
        // Covers two cases: a query that succeeded without a group moves on to the next one, while
        // a failed query leaves rc set, so the loop condition ends the loop and the code is
        // returned.
        if (rc != ARCCS_OKAY || found == nullptr) {
            ArcCS_ApplGroupFree(found);
            continue;
        }
        ArcFolAgFld *map = static_cast<ArcFolAgFld *>(
            calloc(folder->flds_num != 0 ? folder->flds_num : 1, sizeof(ArcFolAgFld)));
        if (map == nullptr) {
            ArcCS_ApplGroupFree(found);
            return ARCCS_MEMORY;
        }
        for (unsigned f = 0; f < folder->flds_num; ++f) {
            // Starts from the local group's map, field by field. A first index beyond the copy's
            // fields unmaps the whole entry: with 5 fields in the copy, first = 5 becomes
            // kNotMapped in both halves, while first = 4 stays.
            ArcFolAgFld e = folder->appl_flds[i][f];
            if (e.first != kNotMapped && e.first >= found->flds_num)
                e.first = e.second = kNotMapped;
            map[f] = e;
        }
        // The date moves rather than being copied: the migrated copy carries it from here on and
        // the local group is left with 0.
        found->last_doc_date = folder->appl_grps[i].last_doc_date;
        folder->appl_grps[i].last_doc_date = 0;
        found->migr_srvr = m;
        rc = qelcsfol_Append(folder, *found, map);
        if (rc != ARCCS_OKAY) {
            free(map);
            ArcCS_ApplGroupFree(found);
            return rc;
        }
        free(found); /* its contents live on in the folder */
    }
    return rc;
}

} // namespace

/* ---- condition texts ---------------------------------------------------------------------------
 */

char *ArcCSP_QuoteText(const char *text, int width)
{
    // Null is treated as empty text. Padding goes in front and counts the characters before quotes
    // are doubled, so O'Neil with width 8 has two blanks put before it and then becomes '
    // O''Neil'. The result is allocated with malloc for the caller to free, and is null when
    // memory runs out.
    std::string v = text != nullptr ? text : "";
    if (width > 0 && v.size() < static_cast<size_t>(width))
        v.insert(0, static_cast<size_t>(width) - v.size(), ' ');
    std::string q = "'";
    for (char c : v) {
        q += c;
        if (c == '\'')
            q += '\'';
    }
    q += '\'';
    char *out = static_cast<char *>(malloc(q.size() + 1));
    if (out != nullptr)
        memcpy(out, q.c_str(), q.size() + 1);
    return out;
}

/* ---- the permission check ------------------------------------------------------------------- */

ArcCS ArcCSP_FolderPermsApply(int mode, ArcCS read_rc, int query, ArcIdFolder *id_info)
{
    ArcCSPPermsMode m = static_cast<ArcCSPPermsMode>(mode);
    ArcCS           rc = ArcCSP_PermsRule(m, read_rc, id_info->id, id_info->id_perms);
    // An administrator without an entry of their own (id 0) gets full rights and no hit limit, but
    // not while folders are being listed (query nonzero); there the entry stays as it was read. An
    // existing entry is never widened.
    if (rc == ARCCS_OKAY && m == ARCCSP_PERMS_ADMIN && id_info->id == 0 && query == 0) {
        id_info->id_perms = kAdminPerms;
        id_info->hits = kNoHitLimit;
    }
    return rc;
}

// Answer 0 refuses and 1 grants nothing extra, leaving the entry to the ordinary rule in
// ArcCSP_FolderPermsApply. Every other value replaces rights and hit limit, with 3 giving the
// wider set.
ArcCS ArcCSP_FolderExitApply(int access, ArcIdFolder *id_info)
{
    if (access == 0)
        return ARCCS_PERMISSIONS;
    if (access != 1) {
        id_info->id_perms = access == 3 ? kExitPerms3 : kExitPermsOther;
        id_info->hits = kNoHitLimit;
    }
    return ARCCS_OKAY;
}

// Reads the entry for the given user, lets the permission exit fill the gap when there is none,
// and then applies the rule for the session's mode. id_info is overwritten in every case past the
// null check, so a caller must not keep older data in it.
ArcCS ArcCSP_FolderPermsCheck(ArcServer *srvr, ArcFolder *folder, ArcFid fid, int query,
                              char *uid_ws, ArcIdFolder *id_info)
{
    if (srvr == nullptr || id_info == nullptr)
        return ARCCS_FAILED;
    ArcCSPPermsMode mode = ArcCSP_PermsMode(srvr, uid_ws);
    // Cleared first so that an id of 0 after the read can be taken as no entry found.
    memset(id_info, 0, sizeof *id_info);
    ArcCS rc = ArcDB_FolderIdGetInfo(srvr, fid, uid_ws, 0, id_info);
    // The exit is asked only when the store has no entry, the caller is checked under their own
    // ids and the exit is switched on. An entry in the store therefore takes precedence over the
    // exit.
    if (rc == ARCCS_OKAY && id_info->id == 0 && mode == ARCCSP_PERMS_OWN &&
        (ArcCS_Flags2Get(srvr) & ARC_FLAGS2_FOLDER_APPLGRP_EXIT) != 0) {
        char empty[] = "";
        int  access = 0;
        rc = ArcCSX_PermissionExit(srvr, folder != nullptr ? folder->name : empty, nullptr, nullptr,
                                   nullptr, nullptr, nullptr, nullptr, &access);
        if (rc != ARCCS_OKAY)
            return rc;
        rc = ArcCSP_FolderExitApply(access, id_info);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ArcCSP_FolderPermsApply(mode, rc, query, id_info);
}

/* ---- restricting a group to the folder's applications --------------------------------------- */

ArcCS ArcCSP_FolderApplRestrict(ArcApplGroup *appl_grp, const unsigned char *linked)
{
    // linked has one byte per application, in the order of appls. With at most one application, or
    // with none linked, the group is left unrestricted and the result is still ARCCS_OKAY.
    if (appl_grp->appl_num <= 1 || appl_grp->appls == nullptr)
        return ARCCS_OKAY;
    bool any = false;
    for (unsigned i = 0; i < appl_grp->appl_num; ++i)
        any = any || linked[i] != 0;
    if (!any)
        return ARCCS_OKAY;
    if (appl_grp->flds_num == 0 || appl_grp->flds == nullptr)
        return ARCCS_FAILED;
    /* The application-id field: the first with mask 0x08, else the first. */
    ArcFieldFixedInfo *f = &appl_grp->flds[0];
    for (unsigned k = 0; k < appl_grp->flds_num; ++k)
        if (appl_grp->flds[k].mask & ARC_FLD_APPL_ID) {
            f = &appl_grp->flds[k];
            break;
        }
    char column[sizeof f->db_name];
    ArcCSP_Put(column, f->db_name);
    if (!qelcsfol_IsColumn(column))
        return ARCCS_FAILED;

    /* An earlier restriction stays whole: in parentheses, so that an OR in
     * it cannot reach past the new condition. */
    std::string cond;
    // Example: an old restriction a=1 OR b=2, a text field appl and linked aliases X and Y give
    // (a=1 OR b=2) AND appl IN ('X','Y').
    const char *old = appl_grp->id_info.q_restrict;
    cond.reserve(4096 + (old != nullptr ? strlen(old) : 0));
    if (old != nullptr && *old != '\0')
        cond += std::string("(") + old + ") AND ";
    cond += column;
    cond += " IN (";
    bool first = true;
    for (unsigned i = 0; i < appl_grp->appl_num; ++i) {
        if (linked[i] == 0)
            continue;
        const char *alias =
            appl_grp->appls[i].alias.str != nullptr ? appl_grp->appls[i].alias.str : "";
        if (!first)
            cond += ",";
        first = false;
        // A text field takes the alias quoted. For other types it goes in bare, so it has to pass
        // as a number; an empty alias fails here too. Up to this point the group is unchanged, so
        // these returns leave it as it was.
        if (f->type == 'S') {
            char *q = ArcCSP_QuoteText(alias, 0);
            if (q == nullptr)
                return ARCCS_MEMORY;
            cond += q;
            free(q);
        } else if (qelcsfol_IsNumber(alias)) {
            cond += alias;
        } else {
            return ARCCS_FAILED;
        }
    }
    cond += ")";
    // The last step that can fail. The old restriction is released and the group altered only
    // after this allocation succeeds, so the caller never sees a half-restricted group.
    char *restrict_text = static_cast<char *>(malloc(cond.size() + 1));
    if (restrict_text == nullptr)
        return ARCCS_MEMORY;
    memcpy(restrict_text, cond.c_str(), cond.size() + 1);
    free(appl_grp->id_info.q_restrict);
    appl_grp->id_info.q_restrict = restrict_text;
    appl_grp->partial = 1;

    /* The applications the folder does not link leave the group, with their
     * rows of the alias table. */
    unsigned kept = 0;
    // Compacts in place: with linked = 1, 0, 1 the first stays, the second is freed and the third
    // is copied into slot 1, giving kept = 2. Copies are flat, so the slots from kept on hold
    // stale pointers; the reduced appl_num keeps them from being freed again.
    for (unsigned i = 0; i < appl_grp->appl_num; ++i) {
        ArcAppl &a = appl_grp->appls[i];
        if (linked[i] != 0) {
            if (kept != i)
                appl_grp->appls[kept] = a;
            ++kept;
            continue;
        }
        // Must come before the free below, because the alias text is the key for finding the row.
        qelcsfol_DropAlias(f, a.alias.str);
        ArcXDR_Free(ArcXDR_ArcAppl, &a);
    }
    appl_grp->appl_num = static_cast<ArcIndex>(kept);
    qelcsfol_Shrink(&appl_grp->appls, kept);
    qelcsfol_Shrink(&f->internal, f->alias_num);
    qelcsfol_Shrink(&f->external, f->alias_num);
    return ARCCS_OKAY;
}

ArcCS ArcCSP_FolderApplRemove(ArcServer *srvr, ArcFid fid, ArcApplGroup *appl_grp)
{
    // A group with a single application is accepted without looking at the folder's links at all.
    if (appl_grp->appl_num <= 1)
        return ARCCS_OKAY;
    std::vector<unsigned char> linked(appl_grp->appl_num, 0);
    bool                       links = false, matched = false;
    ArcAid                     aid = 0;
    // Walks the application links of this folder and group and marks each match. A folder without
    // links to the group leaves linked all zero, which ArcCSP_FolderApplRestrict takes as no
    // restriction.
    ArcCS                      rc = ArcDB_FolderApplQuery(srvr, fid, appl_grp->agid, &aid);
    while (rc == ARCCS_OKAY) {
        links = true;
        for (unsigned i = 0; i < appl_grp->appl_num; ++i)
            if (appl_grp->appls[i].aid == aid) {
                linked[i] = 1;
                matched = true;
            }
        rc = ArcDB_FolderApplQueryNext(srvr, &aid);
    }
    // ARCCS_NOT_EXIST is how the walk ends normally; any other code means the list of links may be
    // incomplete, so no restriction is built from it.
    if (rc != ARCCS_NOT_EXIST)
        return rc;
    /* Links that name none of the group's applications leave nothing of it
     * to search. */
    if (links && !matched)
        return ARCCS_NOT_EXIST;
    return ArcCSP_FolderApplRestrict(appl_grp, linked.data());
}

/* ---- the folder query ----------------------------------------------------------------------- */

ArcCS ArcCS_FolderQuery(ArcServer *srvr, char *ids, char *app_grp, char *fold, int query_type,
                        unsigned long *remaining_folders, ArcFolderQueryFunc func)
{
    if (srvr == nullptr || func == nullptr)
        return ARCCS_FAILED;
    if (remaining_folders != nullptr)
        *remaining_folders = 0;
    // Taken from the caller's session, because folders found on a migration server must also reach
    // the callback with this pointer and not with that server's own.
    void          *pri_cb = srvr->pri_cb;
    // The two low bits choose what is counted: marked folders, unmarked ones, or nothing for other
    // values. They do not affect which folders are delivered.
    const unsigned which = static_cast<unsigned>(query_type) & 0x3u;

    /* One server's part; its count joins the sum once it has succeeded. */
    auto one = [&](ArcServer *srv, ArcMigrServer *m) {
        uint32_t count = 0;
        ArcCS    rc = ArcCSP_Op(
               srv,
               [&](ArcServer *s) {
                char *own = ArcCSP_CallerIds(s);
                if (own == nullptr)
                    return ARCCS_PERMISSIONS;
                return ArcCSP_WalkRows<ArcFolder>(
                    ArcCS_FolderFree,
                    [&](ArcFolder *f) { return ArcDB_FolderQuery(s, fold, app_grp, f); },
                    [&](ArcFolder *f) { return ArcDB_FolderQueryNext(s, f); },
                    [&](ArcFolder *f, bool *kept) {
                        ArcCS crc = ArcCSP_FolderPermsCheck(s, f, f->fid, 1, own, &f->id_info);
                        if (crc == ARCCS_PERMISSIONS)
                            return ARCCS_OKAY; /* not the caller's to see */
                        if (crc != ARCCS_OKAY)
                            return crc;
                        // Counted before delivery and regardless of whether the callback keeps the
                        // record. Folders refused by the permission check never get this far.
                        bool marked = (f->id_info.id_perms & kCounted) != 0;
                        if ((which == ARC_FOLDER_COUNT_MARKED && marked) ||
                            (which == ARC_FOLDER_COUNT_UNMARKED && !marked))
                            ++count;
                        f->migr_srvr = m;
                        *kept = func(pri_cb, f) == 0;
                        return ARCCS_OKAY;
                    });
            },
               [&](ArcServer *s) {
                return qelcsag_Relay<ArcFolder>(
                    s, [&](ArcFolder *f) { return func(pri_cb, f); },
                    [&](ArcXPortRecordCB cb) {
                        return ArcXPORT_ClientRequest(s, XPORT_FOLDER_QUERY1, m, ids, app_grp, fold,
                                                         query_type & 0xff, &count, cb);
                    });
            });
        if (rc == ARCCS_OKAY && remaining_folders != nullptr)
            *remaining_folders += count;
        return rc;
    };

    ArcCS rc = ARCCS_OKAY;
    // Migration servers come first, then the session itself, and the first failure ends the walk.
    // Folders already delivered stay with the callback, and remaining_folders then holds the sum
    // of the servers that succeeded.
    for (ArcMigrServer *m = srvr->migr_srvr; m != nullptr && rc == ARCCS_OKAY; m = m->next)
        rc = one(&m->srvr, m);
    if (rc == ARCCS_OKAY)
        rc = one(srvr, nullptr);
    return rc;
}

/* ---- opening a folder ----------------------------------------------------------------------- */

ArcCS ArcCS_FolderGetInfo(ArcServer *srvr, ArcFid fid, ArcMigrServer *migr_srvr, char *ids,
                          ArcFolder **folder)
{
    if (srvr == nullptr || folder == nullptr)
        return ARCCS_FAILED;
    *folder = nullptr;
    ArcServer *w = migr_srvr != nullptr ? &migr_srvr->srvr : srvr;
    ArcFolder *res = nullptr;
    ArcCS      rc = ArcCSP_Op(
             w,
             [&](ArcServer *s) {
            char *own = ArcCSP_CallerIds(s);
            if (own == nullptr)
                return ARCCS_PERMISSIONS;
            // res lives outside the step, so whatever either road has built when it fails is freed
            // in one place after ArcCSP_Op.
            res = qelcsag_New<ArcFolder>();
            if (res == nullptr)
                return ARCCS_MEMORY;
            ArcCS     crc = ARCCS_OKAY;
            ArcFolder def;
            memset(&def, 0, sizeof def);
            /* The exit is told the folder's name. */
            const bool exit_on = (ArcCS_Flags2Get(s) & ARC_FLAGS2_FOLDER_APPLGRP_EXIT) != 0;
            // This extra read uses id 0, the folder's default settings, since the caller's own
            // entry is not known before the check. def is freed whether or not the check succeeds.
            if (exit_on)
                crc = ArcDB_FolderGetInfo(s, fid, 0, &def);
            if (crc == ARCCS_OKAY)
                crc = ArcCSP_FolderPermsCheck(s, exit_on ? &def : nullptr, fid, 0, own,
                                                   &res->id_info);
            ArcXDR_Free(ArcXDR_ArcFolder, &def);
            if (crc != ARCCS_OKAY)
                return crc;
            /* The entry's own field settings when it has them. */
            ArcIdFolder checked = res->id_info;
            // Rights given to an administrator or by the exit also contain kOwnFields, but they
            // are given when the entry's id is 0, so the default settings are read for them.
            ArcId       ugid = (checked.id_perms & kOwnFields) != 0 ? checked.id : 0;
            crc = ArcDB_FolderGetInfo(s, fid, ugid, res);
            // Puts the checked rights back over whatever the read left in id_info; otherwise
            // rights given by the exit or to an administrator could be lost.
            res->id_info = checked;
            if (crc != ARCCS_OKAY)
                return crc;
            return qelcsfol_Groups(s, fid, migr_srvr, res);
        },
             [&](ArcServer *s) {
            return ArcXPORT_ClientRequest(s, XPORT_FOLDER_GET_INFO, static_cast<int>(fid), ids,
                                               &res);
        });
    if (rc != ARCCS_OKAY) {
        ArcCS_FolderFree(res);
        ArcCS_CancelClear(srvr);
        return rc;
    }
    res->migr_srvr = migr_srvr;
    // Groups carry the same server as the folder, so later work on them runs where they were read.
    // It also has to precede qelcsfol_Migrated, which tells its own additions apart by this
    // pointer.
    for (unsigned i = 0; i < res->appl_grp_num; ++i)
        res->appl_grps[i].migr_srvr = migr_srvr;
    *folder = res;
    // The older copies are added only for an ordinary client session outside a server that did not
    // name a migration server. The folder has already been handed over, so if this step fails the
    // caller receives both the error code and a folder to free.
    if (migr_srvr == nullptr && (ArcCS_Flags1Get(srvr) & ARC_FLAGS1_IN_SERVER) == 0 &&
        (srvr->clnt_flags & ARC_CLIENT_ORDINARY) != 0)
        rc = qelcsfol_Migrated(srvr, res);
    ArcCS_CancelClear(srvr);
    return rc;
}
