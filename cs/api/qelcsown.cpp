/*
 * qelcsown.cpp - the server's own group record and the row check of a
 * document call (cs/qelcsown.h).
 */
#include "cs/api/qelcsown.h"

#include "cs/api/qelcsdqp.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsid.h"
#include "cs/rec/qelcslob.h"
#include "cs/api/qelmsg.h"
#include "inc/qelarcdb.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* Bulk retrievals under way on this thread whose rows were checked. */
thread_local int own_checked = 0;

/* The characters of a part's name that it keeps from its document's: up to
 * the first letter among the first eight, and the two after it (the rest
 * is the part's own, cs/qelcsgetx.cpp). 0 when the name has no such letter. */
size_t own_PartPrefix(const char *name, size_t n)
{
    for (size_t i = 0; i < 8 && i < n; ++i)
        if ((name[i] >= 'A' && name[i] <= 'Z') || (name[i] >= 'a' && name[i] <= 'z'))
            return i + 3 <= n ? i + 3 : 0;
    return 0;
}

/* The stored handle row and the asked one name the same document: the same
 * object name, offsets and lengths; or asked is the handle of a part of
 * row's document stored in parts (name kept up to the part's letters,
 * offset and length 0). */
int own_Same(const ArcDocHandle *row, const ArcDocHandle *asked)
{
    size_t rn = strnlen(row->name, sizeof row->name);
    size_t an = strnlen(asked->name, sizeof asked->name);
    if (an == sizeof asked->name)
        return 1; /* not a terminated name: no stored handle has it */
    if (rn == an && memcmp(row->name, asked->name, rn) == 0 && row->off == asked->off &&
        row->len == asked->len && row->comp_off == asked->comp_off &&
        row->comp_len == asked->comp_len)
        return 0;
    if (!ArcCS_DocIsLargeObject(row) || asked->off != 0 || asked->len != 0)
        return 1;
    size_t keep = own_PartPrefix(row->name, rn);
    return keep != 0 && an > keep && memcmp(row->name, asked->name, keep) == 0 ? 0 : 1;
}

} // namespace

ArcCS ArcCSP_OwnGroup(ArcServer *srvr, const ArcApplGroup *caller, ArcApplGroup **own)
{
    *own = nullptr;
    if (srvr == nullptr || caller == nullptr)
        return ARCCS_FAILED;
    if (caller == ArcMSGP_LogApplGroup()) {
        *own = const_cast<ArcApplGroup *>(caller);
        return ARCCS_OKAY;
    }
    if (srvr->sec_id == nullptr || srvr->sec_id->ids == nullptr)
        return ARCCS_PERMISSIONS;
    auto *ag = static_cast<ArcApplGroup *>(calloc(1, sizeof(ArcApplGroup)));
    if (ag == nullptr)
        return ARCCS_MEMORY;
    ArcCS rc = ArcDB_ApplGroupGetInfo(srvr, caller->agid, ag);
    if (rc == ARCCS_NOT_EXIST)
        rc = ARCCS_PERMISSIONS;
    if (rc == ARCCS_OKAY && ag->agid != caller->agid)
        rc = ARCCS_PERMISSIONS;
    if (rc == ARCCS_OKAY) {
        /* The definition's own entry text goes; the session's entry, read
         * with its own ids, takes its place. */
        free(ag->id_info.q_restrict);
        memset(&ag->id_info, 0, sizeof ag->id_info);
        rc = ArcCSP_GroupRights(srvr, ag, &ag->id_info);
    }
    if (rc != ARCCS_OKAY) {
        ArcCS_ApplGroupFree(ag);
        return rc;
    }
    ag->migr_srvr = caller->migr_srvr;
    *own = ag;
    return ARCCS_OKAY;
}

void ArcCSP_OwnGroupFree(ArcApplGroup *own)
{
    if (own != nullptr && own != ArcMSGP_LogApplGroup())
        ArcCS_ApplGroupFree(own);
}

bool ArcCSP_OwnGroupRestricted(const ArcApplGroup *own)
{
    const char *q = own != nullptr ? own->id_info.q_restrict : nullptr;
    return q != nullptr && q[strspn(q, " \t\r\n")] != '\0';
}

bool ArcCSP_OwnFields(const ArcApplGroup *caller, const ArcApplGroup *own)
{
    if (caller == own)
        return true;
    if (caller == nullptr || own == nullptr || caller->flds_num != own->flds_num)
        return false;
    if (own->flds_num == 0)
        return true;
    if (caller->flds == nullptr || own->flds == nullptr)
        return false;
    for (ArcIndex i = 0; i < own->flds_num; ++i)
        if (caller->flds[i].type != own->flds[i].type)
            return false;
    return true;
}

ArcCS ArcCSP_DocRowCheck(ArcServer *srvr, const ArcApplGroup *caller, ArcApplGroup *own,
                         const ArcDoc *doc)
{
    if (own == ArcMSGP_LogApplGroup())
        return ARCCS_OKAY;
    if (srvr == nullptr || caller == nullptr || own == nullptr || doc == nullptr ||
        doc->handle == nullptr || doc->flds == nullptr)
        return ARCCS_PERMISSIONS;
    /* The values were read against the caller's field list. */
    if (!ArcCSP_OwnFields(caller, own))
        return ARCCS_PERMISSIONS;
    char   table[sizeof doc->table_name];
    size_t n = strnlen(doc->table_name, sizeof doc->table_name);
    if (n == 0 || n == sizeof doc->table_name)
        return ARCCS_PERMISSIONS;
    memcpy(table, doc->table_name, n);
    table[n] = '\0';
    if (!ArcCSP_NameIsPiece(table, 0))
        return ARCCS_PERMISSIONS;
    ArcCS rc = ArcDB_DocRowFind(srvr, own, table, doc, own->id_info.q_restrict, own_Same);
    if (rc == ARCCS_OKAY || rc == ARCCS_MEMORY || rc == ARCCS_CANCEL)
        return rc;
    return ARCCS_PERMISSIONS;
}

void ArcCSP_CheckedRowsBegin(void)
{
    ++own_checked;
}

void ArcCSP_CheckedRowsEnd(void)
{
    if (own_checked > 0)
        --own_checked;
}

int ArcCSP_CheckedRows(void)
{
    return own_checked;
}
