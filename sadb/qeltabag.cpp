/*
 * qeltabag.cpp - application groups of the local catalogue: the groups,
 * their index fields, field aliases and permission entries
 * (inc/qelarcdb.h).
 *
 * ag.tbl      [APPLICATION_GROUPS] APPLICATION_GROUPS: group ids, ascending;
 *             [<agid>]: the group's keys (kAgCols), APPLICATIONS (kept by the
 *             applications) and the group's counters.
 * agfld.tbl   [<agid>|<i>]: field i (kFieldCols; the STRING_* keys for
 *             type 'S' only).
 * agfldal.tbl [<agid>] FIELDS: the fields with aliases; [<agid>|<i>]:
 *             ALIAS_NUM, INTERNAL and EXTERNAL (comma lists, pair k with k).
 * agperms.tbl [<agid>] IDS: the ids with an entry, ascending;
 *             [<id>|<agid>]: ID_PERMS (-1: no entry), DOC_PERMS, ANN_PERMS,
 *             Q_RESTRICT.
 *
 * A group is added and changed in one step under the archive lock: the
 * field and alias tables are written first and the group table, which
 * holds the master list, last; a deletion removes the applications first and
 * the group's master-list entry last, so a failure never leaves a listed
 * group without its parts.
 */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

constexpr const char *kGroups = "APPLICATION_GROUPS";

/* In add order: the keys written on add only, then those of every write. */
const ArcDBCol kAgCols[] = {
    ARCDB_COL(ArcApplGroup, agid_name, "AGID_NAME", ARCDB_ADD | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, db_seg, "DB_SEG", ARCDB_ADD | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, ann_type, "ANN_TYPE", ARCDB_ADD | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, exp_type, "EXPIRE_TYPE", ARCDB_ADD | ARCDB_REQ, nullptr),
    ARCDB_COLK(ArcApplGroup, type, "TYPE", ARCDB_COL_S16, ARCDB_ADD | ARCDB_REQ, nullptr, nullptr),
    ARCDB_COL(ArcApplGroup, flds_num, "FLDS_NUM", ARCDB_ADD, "0"),
    ARCDB_COL(ArcApplGroup, sid, "SID", ARCDB_ADD | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, desc, "DESCRIPTION", ARCDB_BOTH, ""),
    ARCDB_COL(ArcApplGroup, exp_date, "DB_EXP_DATE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, mgrt_date, "DB_MGRT_DATE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, sm_cache_exp_doc, "SM_CACHE_DOC", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, log, "LOG", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, sm_cache_mgrt, "MGRT_CACHE_DATE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, reimport_exp_date, "REIMPORT_EXP_DATE", ARCDB_BOTH | ARCDB_REQ,
              nullptr),
    ARCDB_COL(ArcApplGroup, seg_rows, "SEG_ROWS", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, obj_size, "OBJ_SIZE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, sid, "SID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcApplGroup, migr_srvr_str, "MIGR_SERVER", ARCDB_BOTH, ""),
    ARCDB_COL(ArcApplGroup, last_doc_date, "DOC_DATE", ARCDB_BOTH, "0"),
    ARCDB_COL(ArcApplGroup, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcApplGroup, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

const ArcDBCol kFieldCols[] = {
    ARCDB_COL(ArcFieldFixedInfo, db_name, "NAME", ARCDB_ADD | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldFixedInfo, type, "TYPE", ARCDB_ADD | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldFixedInfo, qual, "QUAL", ARCDB_ADD | ARCDB_REQ, nullptr),
    ARCDB_COLT(ArcFieldFixedInfo, info.str.type, "STRING_TYPE", ARCDB_ADD | ARCDB_REQ, nullptr,
               "S"),
    ARCDB_COLK(ArcFieldFixedInfo, info.str.len, "STRING_LEN", ARCDB_COL_S16, ARCDB_ADD | ARCDB_REQ,
               nullptr, "S"),
    ARCDB_COLT(ArcFieldFixedInfo, info.str.s_case, "STRING_CASE", ARCDB_ADD | ARCDB_REQ, nullptr,
               "S"),
    ARCDB_COLK(ArcFieldFixedInfo, info.str.dspl_len, "STRING_DISPLAY_LEN", ARCDB_COL_S16, ARCDB_ADD,
               "0", "S"),
    ARCDB_COL(ArcFieldFixedInfo, mask, "MASK", ARCDB_BOTH | ARCDB_CHECKED, "0"),
    ARCDB_COL(ArcFieldFixedInfo, q_leading, "LEADING", ARCDB_BOTH | ARCDB_QUOTED, ""),
    ARCDB_COL(ArcFieldFixedInfo, q_strip, "STRIP", ARCDB_BOTH | ARCDB_QUOTED, ""),
    ARCDB_COL(ArcFieldFixedInfo, q_trailing, "TRAILING", ARCDB_BOTH | ARCDB_QUOTED, ""),
};

const ArcDBCol kPermCols[] = {
    ARCDB_COLK(ArcIdApplGroup, id_perms, "ID_PERMS", ARCDB_COL_S16,
               ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr, nullptr),
    ARCDB_COLK(ArcIdApplGroup, doc_perms, "DOC_PERMS", ARCDB_COL_S16, ARCDB_BOTH, "-1", nullptr),
    ARCDB_COLK(ArcIdApplGroup, annot_perms, "ANN_PERMS", ARCDB_COL_S16, ARCDB_BOTH, "-1", nullptr),
    ARCDB_COL(ArcIdApplGroup, q_restrict, "Q_RESTRICT",
              ARCDB_BOTH | ARCDB_BARE_EMPTY | ARCDB_NOREAD, nullptr),
};

/* The group walk and the permission walk (which a lookup shares), with the
 * group of the last permission query or lookup. */
ArcDBList qeltabag_groups;
ArcDBList qeltabag_perms;
ArcAgid   qeltabag_prev_agid = 0;

std::string qeltabag_FieldSec(ArcAgid agid, int i)
{
    return ArcDBP_Sec(agid) + "|" + std::to_string(i);
}

void qeltabag_FreeAliases(ArcFieldFixedInfo *f)
{
    for (ArcField *arr : {f->internal, f->external}) {
        if (arr == nullptr)
            continue;
        for (ArcIndex k = 0; k < f->alias_num; ++k)
            free(arr[k].str);
        free(arr);
    }
    f->internal = nullptr;
    f->external = nullptr;
    f->alias_num = 0;
}

/* One alias list into arr (num entries): a present list of another length
 * fails (the entries within num are kept); a missing list leaves arr empty.
 * Internal values of a string field are padded with blanks to pad. */
ArcCS qeltabag_AliasList(const std::string &text, ArcField *arr, ArcIndex num, size_t pad)
{
    if (text.empty())
        return ARCCS_OKAY;
    std::vector<std::string> vals = ArcDBP_Split(text);
    for (size_t k = 0; k < vals.size() && k < num; ++k) {
        std::string v = vals[k];
        if (v.size() < pad)
            v.append(pad - v.size(), ' ');
        arr[k].str = ArcDBP_Dup(v);
        if (arr[k].str == nullptr)
            return ARCCS_MEMORY;
    }
    return vals.size() == num ? ARCCS_OKAY : ARCCS_FAILED;
}

ArcCS qeltabag_ReadAliases(const ArcDBIni &al, ArcAgid agid, int i, ArcFieldFixedInfo *f)
{
    std::string sec = qeltabag_FieldSec(agid, i);
    int64_t     num = ArcDBP_Number(ArcDBP_IniGet(al, sec.c_str(), "ALIAS_NUM", "0"));
    if (num <= 0)
        return ARCCS_OKAY;
    if (num > 0xFFFF)
        return ARCCS_FAILED;
    f->alias_num = static_cast<ArcIndex>(num);
    f->internal = static_cast<ArcField *>(calloc(f->alias_num, sizeof(ArcField)));
    f->external = static_cast<ArcField *>(calloc(f->alias_num, sizeof(ArcField)));
    ArcCS rc = f->internal != nullptr && f->external != nullptr ? ARCCS_OKAY : ARCCS_MEMORY;
    if (rc == ARCCS_OKAY)
        rc = qeltabag_AliasList(ArcDBP_IniGet(al, sec.c_str(), "EXTERNAL"), f->external,
                                f->alias_num, 0);
    if (rc == ARCCS_OKAY)
        rc = qeltabag_AliasList(ArcDBP_IniGet(al, sec.c_str(), "INTERNAL"), f->internal,
                                f->alias_num, f->type == 'S' ? f->info.str.len : 0);
    if (rc != ARCCS_OKAY)
        qeltabag_FreeAliases(f);
    return rc;
}

ArcCS qeltabag_ReadField(const ArcDBIni &fl, ArcAgid agid, int i, ArcFieldFixedInfo *f)
{
    std::string sec = qeltabag_FieldSec(agid, i);
    ArcDBColSel sel;
    sel.type = static_cast<char>(ArcDBP_Number(ArcDBP_IniGet(fl, sec.c_str(), "TYPE")));
    ArcCS rc = ArcDBP_ReadCols(fl, sec.c_str(), kFieldCols, ArcDBP_Count(kFieldCols), f, sel);
    if (f->type == 'S' && f->info.str.dspl_len == 0)
        f->info.str.dspl_len = f->info.str.len;
    return rc;
}

/* A permission entry of id into id_info; the restriction text only when
 * allocate is set. */
ArcCS qeltabag_ReadPerm(const ArcDBIni &pm, long id, ArcAgid agid, bool allocate,
                        ArcIdApplGroup *id_info)
{
    std::string sec = ArcDBP_Sec(id, agid);
    id_info->id = static_cast<ArcId>(id);
    id_info->q_restrict = nullptr;
    ArcCS rc = ArcDBP_ReadCols(pm, sec.c_str(), kPermCols, ArcDBP_Count(kPermCols), id_info);
    if (!allocate)
        return rc;
    std::string q = ArcDBP_IniGet(pm, sec.c_str(), "Q_RESTRICT");
    if (q.empty())
        return rc;
    id_info->q_restrict = static_cast<char *>(calloc(1, ARCDB_RESTRICT_SIZE));
    if (id_info->q_restrict == nullptr)
        return ARCCS_MEMORY;
    size_t n = q.size();
    if (n > ARCDB_RESTRICT_SIZE - 1)
        n = ARCDB_RESTRICT_SIZE - 1;
    memcpy(id_info->q_restrict, q.c_str(), n);
    return rc;
}

/* Takes out the aliases of a group: FIELDS and every listed field's
 * section. */
ArcCS qeltabag_DropAliases(ArcDBEdit &ea, ArcAgid agid)
{
    std::string sec = ArcDBP_Sec(agid);
    std::string fields = ArcDBP_IniGet(ea.ini, sec.c_str(), "FIELDS");
    ArcCS       rc = ArcDBP_EditDrop(ea, sec.c_str(), nullptr);
    for (const std::string &i : ArcDBP_Split(fields)) {
        if (rc != ARCCS_OKAY)
            break;
        rc = ArcDBP_EditDrop(
            ea, qeltabag_FieldSec(agid, static_cast<int>(ArcDBP_Number(i))).c_str(), nullptr);
    }
    return rc;
}

/* Writes the aliases of every field that has some, and FIELDS. */
ArcCS qeltabag_PutAliases(ArcDBEdit &ea, const ArcApplGroup *ag)
{
    std::vector<std::string> fields;
    for (int i = 0; i < ag->flds_num; ++i) {
        const ArcFieldFixedInfo &f = ag->flds[i];
        if (f.alias_num == 0)
            continue;
        if (f.internal == nullptr || f.external == nullptr)
            return ARCCS_FAILED;
        std::vector<std::string> in, ex;
        for (ArcIndex k = 0; k < f.alias_num; ++k) {
            std::string iv = f.internal[k].str != nullptr ? f.internal[k].str : "";
            std::string ev = f.external[k].str != nullptr ? f.external[k].str : "";
            /* A value the comma list cannot carry would shift every later pair. */
            if (ArcDBP_EntryRefused(iv) || ArcDBP_EntryRefused(ev))
                return ARCCS_FAILED;
            in.push_back(iv);
            ex.push_back(ev);
        }
        std::string sec = qeltabag_FieldSec(ag->agid, i);
        ArcCS rc = ArcDBP_EditPut(ea, sec.c_str(), "ALIAS_NUM", std::to_string(f.alias_num).c_str(),
                                  ARCDB_PUT_CHECKED);
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_EditPut(ea, sec.c_str(), "INTERNAL", ArcDBP_Join(in).c_str(),
                                ARCDB_PUT_CHECKED);
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_EditPut(ea, sec.c_str(), "EXTERNAL", ArcDBP_Join(ex).c_str(),
                                ARCDB_PUT_CHECKED);
        if (rc != ARCCS_OKAY)
            return rc;
        fields.push_back(std::to_string(i));
    }
    if (fields.empty())
        return ARCCS_OKAY;
    return ArcDBP_PutList(ea, ArcDBP_Sec(ag->agid).c_str(), "FIELDS", fields);
}

ArcCS qeltabag_Write(bool add, ArcApplGroup *ag)
{
    if (ag == nullptr || (ag->flds_num > 0 && ag->flds == nullptr))
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit eg, ef, ea;
    ArcCS     rc =
        ArcDBP_EditOpenAll({{&eg, ARCDB_TBL_AG}, {&ef, ARCDB_TBL_AGFLD}, {&ea, ARCDB_TBL_AGFLDAL}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              sec = ArcDBP_Sec(ag->agid);
    std::vector<std::string> groups;
    rc = ArcDBP_MasterAdmit(eg, kGroups, kGroups, sec, add, ag->name, groups);
    if (rc != ARCCS_OKAY)
        return rc;
    if (add)
        rc = ArcDBP_PutList(eg, kGroups, kGroups, groups);
    uint16_t mode = add ? ARCDB_ADD : ARCDB_UPD;
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(eg, sec.c_str(), kAgCols, ArcDBP_Count(kAgCols), ag, mode);
    for (int i = 0; i < ag->flds_num && rc == ARCCS_OKAY; ++i) {
        ArcDBColSel sel;
        sel.type = ag->flds[i].type;
        rc = ArcDBP_WriteCols(ef, qeltabag_FieldSec(ag->agid, i).c_str(), kFieldCols,
                              ArcDBP_Count(kFieldCols), &ag->flds[i], mode, sel);
    }
    if (rc == ARCCS_OKAY && !add)
        rc = qeltabag_DropAliases(ea, ag->agid);
    if (rc == ARCCS_OKAY)
        rc = qeltabag_PutAliases(ea, ag);
    /* The parts first, the table with the master list last. */
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&ef, &ea, &eg});
    return rc;
}

} // namespace

void ArcDBP_ApplGroupRelease(ArcApplGroup *ag)
{
    if (ag == nullptr)
        return;
    if (ag->flds != nullptr)
        for (int i = 0; i < ag->flds_num; ++i)
            qeltabag_FreeAliases(&ag->flds[i]);
    free(ag->flds);
    ag->flds = nullptr;
    ag->flds_num = 0;
    free(ag->id_info.q_restrict);
    ag->id_info.q_restrict = nullptr;
}

/* ---- groups ------------------------------------------------------------------------------ */

ArcCS ArcDB_ApplGroupGetInfo(ArcServer *, ArcAgid agid, ArcApplGroup *ag)
{
    if (ag == nullptr)
        return ARCCS_FAILED;
    ArcDBIni g, fl, al;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_AG, g);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_TextRead(ARCDB_TBL_AGFLD, fl);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_TextRead(ARCDB_TBL_AGFLDAL, al);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(agid);
    ag->agid = agid;
    if (ArcDBP_IniGet(g, sec.c_str(), "NAME").empty())
        return ARCCS_FAILED;
    rc = ArcDBP_ReadCols(g, sec.c_str(), kAgCols, ArcDBP_Count(kAgCols), ag);
    if (rc != ARCCS_OKAY) {
        /* No fields are read: the record must not claim any. */
        ag->flds_num = 0;
        return rc;
    }
    if (ag->flds_num == 0)
        return rc;
    ag->flds = static_cast<ArcFieldFixedInfo *>(calloc(ag->flds_num, sizeof(ArcFieldFixedInfo)));
    if (ag->flds == nullptr) {
        ag->flds_num = 0;
        return ARCCS_MEMORY;
    }
    for (int i = 0; i < ag->flds_num; ++i) {
        rc = qeltabag_ReadField(fl, agid, i, &ag->flds[i]);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    for (int i = 0; i < ag->flds_num; ++i) {
        rc = qeltabag_ReadAliases(al, agid, i, &ag->flds[i]);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ARCCS_OKAY;
}

ArcCS ArcDB_ApplGroupQueryNext(ArcServer *, ArcApplGroup *ag)
{
    if (ag == nullptr)
        return ARCCS_FAILED;
    ArcDBIni    g;
    std::string id;
    ArcCS       rc = ArcDBP_ListNextText(qeltabag_groups, ARCDB_TBL_AG, g, id);
    if (rc != ARCCS_OKAY)
        return rc;
    ag->agid = static_cast<ArcAgid>(ArcDBP_Number(id));
    std::string name = ArcDBP_IniGet(g, id.c_str(), "NAME");
    if (name.empty())
        return ARCCS_FAILED;
    snprintf(ag->name, sizeof ag->name, "%s", name.c_str());
    snprintf(ag->desc, sizeof ag->desc, "%s", ArcDBP_IniGet(g, id.c_str(), "DESCRIPTION").c_str());
    return ARCCS_OKAY;
}

ArcCS ArcDB_ApplGroupQuery(ArcServer *server, char *ag_ws, ArcFid fid, ArcApplGroup *ag)
{
    ArcDBList &list = qeltabag_groups;
    list = ArcDBList();
    ArcCS rc;
    if (fid != 0) {
        if (ag_ws != nullptr && *ag_ws != '\0')
            return ARCCS_NOT_EXIST;
        rc = ArcDBP_ListRead(list, ARCDB_TBL_FOL, ArcDBP_Sec(fid).c_str(), kGroups,
                             ARCDB_LIST_REFUSE);
    } else if (ag_ws == nullptr || *ag_ws == '\0') {
        rc = ArcDBP_ListRead(list, ARCDB_TBL_AG, kGroups, kGroups, ARCDB_LIST_REFUSE);
    } else {
        /* A condition "= 'name'": the name between the first quote and the
         * last character; the first group of exactly that name. */
        const char *q = strchr(ag_ws, '\'');
        size_t      len = strlen(ag_ws);
        if (q == nullptr || static_cast<size_t>(q - ag_ws) + 2 > len)
            return ARCCS_NOT_EXIST;
        std::string want(q + 1, static_cast<const char *>(ag_ws + len - 1));
        ArcDBIni    g;
        rc = ArcDBP_TextRead(ARCDB_TBL_AG, g);
        if (rc != ARCCS_OKAY)
            return rc;
        for (const std::string &id : ArcDBP_Split(ArcDBP_IniGet(g, kGroups, kGroups))) {
            std::string name = ArcDBP_IniGet(g, id.c_str(), "NAME");
            if (name.empty())
                return ARCCS_FAILED;
            if (name == want) {
                list.entries.push_back(id);
                break;
            }
        }
        rc = list.entries.empty() ? ARCCS_NOT_EXIST : ARCCS_OKAY;
    }
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDB_ApplGroupQueryNext(server, ag);
}

ArcCS ArcDB_ApplGroupAdd(ArcServer *, ArcApplGroup *ag)
{
    return qeltabag_Write(true, ag);
}

ArcCS ArcDB_ApplGroupUpdate(ArcServer *, ArcApplGroup *ag)
{
    return qeltabag_Write(false, ag);
}

ArcCS ArcDB_ApplGroupDelete(ArcServer *server, ArcAgid agid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    std::string sec = ArcDBP_Sec(agid);
    ArcDBIni    g;
    ArcCS       rc = ArcDBP_TextRead(ARCDB_TBL_AG, g);
    if (rc != ARCCS_OKAY)
        return rc;
    if (ArcDBP_IniGet(g, kGroups, kGroups).empty())
        return ARCCS_FAILED;
    std::string flds = ArcDBP_IniGet(g, sec.c_str(), "FLDS_NUM");
    if (flds.empty())
        return ARCCS_FAILED;
    /* The applications first: each removes itself from the group's list. */
    for (const std::string &aid : ArcDBP_Split(ArcDBP_IniGet(g, sec.c_str(), "APPLICATIONS"))) {
        rc = ArcDB_ApplDelete(server, agid, static_cast<ArcAid>(ArcDBP_Number(aid)));
        if (rc != ARCCS_OKAY)
            return rc;
    }
    ArcDBEdit eg, ef, ea;
    rc =
        ArcDBP_EditOpenAll({{&eg, ARCDB_TBL_AG}, {&ef, ARCDB_TBL_AGFLD}, {&ea, ARCDB_TBL_AGFLDAL}});
    if (rc == ARCCS_OKAY)
        rc = qeltabag_DropAliases(ea, agid);
    int64_t n = ArcDBP_Number(flds);
    for (int i = 0; i < n && rc == ARCCS_OKAY; ++i)
        rc = ArcDBP_EditDrop(ef, qeltabag_FieldSec(agid, i).c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(eg, sec.c_str(), nullptr);
    if (rc == ARCCS_OKAY) {
        std::vector<std::string> groups = ArcDBP_Split(ArcDBP_IniGet(eg.ini, kGroups, kGroups));
        int                      at = ArcDBP_Find(groups, sec, ARCDB_CMP_NUMBER);
        if (at >= 0) {
            groups.erase(groups.begin() + at);
            rc = ArcDBP_PutList(eg, kGroups, kGroups, groups);
        }
    }
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&ea, &ef, &eg});
    return rc;
}

/* ---- permission entries ------------------------------------------------------------------ */

ArcCS ArcDB_ApplGroupIdGetInfo(ArcServer *, ArcAgid agid, char *ids, ArcId ugid, int allocate,
                               ArcIdApplGroup *id_info)
{
    if (id_info == nullptr)
        return ARCCS_FAILED;
    qeltabag_perms = ArcDBList();
    qeltabag_prev_agid = agid;
    ArcDBIni pm;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_AGPERMS, pm);
    if (rc != ARCCS_OKAY)
        return rc;
    /* The user, then the user's groups, then ugid: the first with an entry. */
    for (long id : ArcDBP_Candidates(ids, ugid)) {
        std::string v = ArcDBP_IniGet(pm, ArcDBP_Sec(id, agid).c_str(), "ID_PERMS");
        if (v.empty() || static_cast<int16_t>(ArcDBP_Number(v)) == -1)
            continue;
        qeltabag_perms.entries.push_back(std::to_string(id));
        qeltabag_perms.pos = 1;
        return qeltabag_ReadPerm(pm, id, agid, allocate != 0, id_info);
    }
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_ApplGroupIdQueryNext(ArcServer *, ArcIdApplGroup *id_info)
{
    if (id_info == nullptr)
        return ARCCS_FAILED;
    ArcDBIni    pm;
    std::string id;
    ArcCS       rc = ArcDBP_ListNextText(qeltabag_perms, ARCDB_TBL_AGPERMS, pm, id);
    if (rc != ARCCS_OKAY)
        return rc;
    return qeltabag_ReadPerm(pm, static_cast<long>(ArcDBP_Number(id)), qeltabag_prev_agid, true,
                             id_info);
}

ArcCS ArcDB_ApplGroupIdQuery(ArcServer *server, ArcAgid agid, ArcIdApplGroup *id_info)
{
    qeltabag_prev_agid = agid;
    ArcCS rc = ArcDBP_ListRead(qeltabag_perms, ARCDB_TBL_AGPERMS, ArcDBP_Sec(agid).c_str(), "IDS",
                               ARCDB_LIST_REFUSE);
    if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
        return rc;
    return ArcDB_ApplGroupIdQueryNext(server, id_info);
}

namespace
{

ArcCS qeltabag_PermWrite(bool add, ArcAgid agid, ArcId ugid, ArcIdApplGroup *id_info)
{
    if (id_info == nullptr ||
        (id_info->q_restrict != nullptr &&
         strnlen(id_info->q_restrict, ARCDB_RESTRICT_SIZE) >= ARCDB_RESTRICT_SIZE))
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_AGPERMS);
    if (rc != ARCCS_OKAY)
        return rc;
    if (add)
        rc = ArcDBP_IdListInsert(e, ArcDBP_Sec(agid).c_str(), "IDS", ugid);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(e, ArcDBP_Sec(ugid, agid).c_str(), kPermCols, ArcDBP_Count(kPermCols),
                              id_info, add ? ARCDB_ADD : ARCDB_UPD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

} // namespace

ArcCS ArcDB_ApplGroupIdAdd(ArcServer *, ArcAgid agid, ArcId id, ArcIdApplGroup *id_info)
{
    return qeltabag_PermWrite(true, agid, id, id_info);
}

ArcCS ArcDB_ApplGroupIdUpdate(ArcServer *, ArcAgid agid, ArcId id, ArcIdApplGroup *id_info)
{
    return qeltabag_PermWrite(false, agid, id, id_info);
}

ArcCS ArcDB_ApplGroupIdDelete(ArcServer *, ArcAgid agid, ArcId id)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_AGPERMS);
    if (rc != ARCCS_OKAY)
        return rc;
    if (agid != 0) {
        rc = ArcDBP_EntryDrop(e, agid, id, false);
    } else {
        /* The id's entries in every group; only a failure stops the walk. */
        ArcDBIni g;
        rc = ArcDBP_TextRead(ARCDB_TBL_AG, g);
        if (rc != ARCCS_OKAY)
            return rc;
        std::string list = ArcDBP_IniGet(g, kGroups, kGroups);
        if (list.empty())
            return ARCCS_NOT_EXIST;
        for (const std::string &grp : ArcDBP_Split(list)) {
            rc = ArcDBP_EntryDrop(e, static_cast<long>(ArcDBP_Number(grp)), id, false);
            if (rc == ARCCS_FAILED)
                break;
        }
    }
    /* What was removed before a failure stays removed. */
    ArcCS crc = ArcDBP_EditCommit(e);
    return rc != ARCCS_OKAY ? rc : crc;
}
