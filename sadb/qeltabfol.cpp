/*
 * qeltabfol.cpp - folders of the local catalogue: the folders, their
 * fields, their links to application groups with the field maps, and the
 * applications a folder is limited to (inc/qelarcdb.h).
 *
 * fol.tbl      [FOLDERS] FOLDERS: folder ids, ascending; [<fid>]: kFolCols
 *              and APPLICATION_GROUPS (the linked groups, in link order).
 * folfld.tbl   [<fid>|<i>]: folder field i (kFieldCols).
 * ag2fol.tbl   [<fid>|<agid>]: key "<i>" = "first,second", the group fields
 *              that folder field i maps to (65535: none), as given.
 * folagapp.tbl [<fid>|<agid>] APPLICATIONS: the applications of the group
 *              that the folder is limited to (none: the whole group),
 *              written by a link given with an application id.
 *
 * The tables naming the folder's parts are written before the folder table
 * with its master list on an add, and a deletion removes the master-list
 * entry last.
 */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

constexpr const char *kFolders = "FOLDERS";
constexpr const char *kGroups = "APPLICATION_GROUPS";
constexpr const char *kApps = "APPLICATIONS";

const ArcDBCol kFolCols[] = {
    ARCDB_COL(ArcFolder, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFolder, desc, "DESCRIPTION", ARCDB_BOTH, ""),
    ARCDB_COL(ArcFolder, search_type, "ANN_SEARCH", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFolder, flds_num, "FLDS_NUM", ARCDB_BOTH, "0"),
    ARCDB_COL(ArcFolder, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcFolder, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

const ArcDBCol kFieldCols[] = {
    ARCDB_COL(ArcFieldInfo, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldInfo, desc, "DESCRIPTION", ARCDB_BOTH, ""),
    ARCDB_COL(ArcFieldInfo, type, "TYPE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldInfo, qual, "QUAL", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldInfo, map_type, "MAP_TYPE", ARCDB_BOTH | ARCDB_REQ, nullptr),
};

/* The folder walk and the walk of a folder's applications in one group. */
ArcDBList qeltabfol_folders;
ArcDBList qeltabfol_apps;

std::string qeltabfol_FieldSec(ArcFid fid, int i)
{
    return ArcDBP_Sec(fid) + "|" + std::to_string(i);
}

/* The folder record of fid (not its fields): 6 without NAME or ANN_SEARCH. */
ArcCS qeltabfol_Read(ArcFid fid, ArcFolder *folder)
{
    ArcDBIni fol;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_FOL, fol);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(fid);
    folder->fid = fid;
    if (ArcDBP_IniGet(fol, sec.c_str(), "NAME").empty())
        return ARCCS_FAILED;
    return ArcDBP_ReadCols(fol, sec.c_str(), kFolCols, ArcDBP_Count(kFolCols), folder);
}

/* Unlinks group agid from folder fid: its field map, then its entry in the
 * folder's list; 11 when the folder lists no group. */
ArcCS qeltabfol_Unlink(ArcDBEdit &em, ArcDBEdit &ef, ArcFid fid, ArcAgid agid)
{
    ArcCS rc = ArcDBP_EditDrop(em, ArcDBP_Sec(fid, agid).c_str(), nullptr);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(fid);
    std::string list = ArcDBP_IniGet(ef.ini, sec.c_str(), kGroups);
    if (list.empty())
        return ARCCS_NOT_EXIST;
    std::vector<std::string> groups = ArcDBP_Split(list);
    int                      at = ArcDBP_Find(groups, std::to_string(agid), ARCDB_CMP_TEXT);
    if (at < 0)
        return ARCCS_OKAY;
    groups.erase(groups.begin() + at);
    return ArcDBP_PutList(ef, sec.c_str(), kGroups, groups);
}

/* Links group agid to folder fid with the field map flds. */
ArcCS qeltabfol_Link(ArcDBEdit &em, ArcDBEdit &ef, ArcFid fid, ArcAgid agid,
                     const ArcFolAgFld *flds, int num_flds)
{
    if (num_flds > 0 && flds == nullptr)
        return ARCCS_FAILED;
    std::string msec = ArcDBP_Sec(fid, agid);
    ArcCS       rc = ARCCS_OKAY;
    for (int i = 0; i < num_flds && rc == ARCCS_OKAY; ++i) {
        std::string v = std::to_string(flds[i].first) + "," + std::to_string(flds[i].second);
        rc = ArcDBP_EditPut(em, msec.c_str(), std::to_string(i).c_str(), v.c_str(),
                            ARCDB_PUT_CHECKED);
    }
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              sec = ArcDBP_Sec(fid);
    std::vector<std::string> groups = ArcDBP_Split(ArcDBP_IniGet(ef.ini, sec.c_str(), kGroups));
    groups.push_back(std::to_string(agid));
    return ArcDBP_PutList(ef, sec.c_str(), kGroups, groups);
}

ArcCS qeltabfol_OpenLinks(ArcDBEdit &em, ArcDBEdit &ef)
{
    return ArcDBP_EditOpenAll({{&em, ARCDB_TBL_AG2FOL}, {&ef, ARCDB_TBL_FOL}});
}

/* The field maps first, the folder table with the lists last. */
ArcCS qeltabfol_CommitLinks(ArcDBEdit &em, ArcDBEdit &ef)
{
    return ArcDBP_EditCommitAll({&em, &ef});
}

ArcCS qeltabfol_Write(bool add, ArcFolder *folder)
{
    if (folder == nullptr || (folder->flds_num > 0 && folder->flds == nullptr))
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit ef, efl;
    ArcCS     rc = ArcDBP_EditOpenAll({{&ef, ARCDB_TBL_FOL}, {&efl, ARCDB_TBL_FOLFLD}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              sec = ArcDBP_Sec(folder->fid);
    std::vector<std::string> folders;
    rc = ArcDBP_MasterAdmit(ef, kFolders, kFolders, sec, add, folder->name, folders);
    if (rc != ARCCS_OKAY)
        return rc;
    if (add)
        rc = ArcDBP_PutList(ef, kFolders, kFolders, folders);
    uint16_t mode = add ? ARCDB_ADD : ARCDB_UPD;
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(ef, sec.c_str(), kFolCols, ArcDBP_Count(kFolCols), folder, mode);
    for (int i = 0; i < folder->flds_num && rc == ARCCS_OKAY; ++i)
        rc = ArcDBP_WriteCols(efl, qeltabfol_FieldSec(folder->fid, i).c_str(), kFieldCols,
                              ArcDBP_Count(kFieldCols), &folder->flds[i], mode);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&efl, &ef});
    return rc;
}

/* The folder-name condition of the walk in progress: "IN ('a','b')" or
 * "LIKE 'pattern'" on the folder's name, quotes doubled inside a literal.
 * An empty condition lists every folder. */
struct qeltabfol_NameCond {
    bool                     active = false;
    bool                     like = false;
    std::vector<std::string> names;
};
qeltabfol_NameCond qeltabfol_cond;

/* Reads one quoted literal at p (a doubled quote is one quote); p moves past it. */
bool qeltabfol_Literal(const char *&p, std::string &out)
{
    if (*p != '\'')
        return false;
    out.clear();
    for (++p; *p != '\0'; ++p) {
        if (*p == '\'') {
            if (p[1] != '\'') {
                ++p;
                return true;
            }
            ++p;
        }
        out += *p;
    }
    return false;
}

void qeltabfol_Blanks(const char *&p)
{
    while (*p == ' ' || *p == '\t')
        ++p;
}

/* Parses cond into qeltabfol_cond; false for a text it cannot read, which
 * then lists nothing rather than every folder. */
bool qeltabfol_ParseCond(const char *cond)
{
    qeltabfol_cond = qeltabfol_NameCond{};
    const char *p = cond;
    qeltabfol_Blanks(p);
    if (*p == '\0')
        return true;
    qeltabfol_cond.active = true;
    std::string lit;
    if (strncmp(p, "LIKE", 4) == 0) {
        p += 4;
        qeltabfol_Blanks(p);
        if (!qeltabfol_Literal(p, lit))
            return false;
        qeltabfol_cond.like = true;
        qeltabfol_cond.names.push_back(lit);
    } else if (strncmp(p, "IN", 2) == 0) {
        p += 2;
        qeltabfol_Blanks(p);
        if (*p++ != '(')
            return false;
        for (;;) {
            qeltabfol_Blanks(p);
            if (!qeltabfol_Literal(p, lit))
                return false;
            qeltabfol_cond.names.push_back(lit);
            qeltabfol_Blanks(p);
            if (*p == ',') {
                ++p;
                continue;
            }
            if (*p++ != ')')
                return false;
            break;
        }
    } else {
        return false;
    }
    qeltabfol_Blanks(p);
    return *p == '\0';
}

/* SQL LIKE: '%' any run of characters, '_' any one character. */
bool qeltabfol_Like(const char *name, const char *pat)
{
    if (*pat == '\0')
        return *name == '\0';
    if (*pat == '%') {
        for (const char *n = name;; ++n) {
            if (qeltabfol_Like(n, pat + 1))
                return true;
            if (*n == '\0')
                return false;
        }
    }
    if (*name == '\0')
        return false;
    return (*pat == '_' || *pat == *name) && qeltabfol_Like(name + 1, pat + 1);
}

bool qeltabfol_Matches(const char *name)
{
    if (!qeltabfol_cond.active)
        return true;
    for (const std::string &n : qeltabfol_cond.names)
        if (qeltabfol_cond.like ? qeltabfol_Like(name, n.c_str()) : n == name)
            return true;
    return false;
}

} // namespace

/* ---- folders --------------------------------------------------------------------------- */

ArcCS ArcDB_FolderQueryNext(ArcServer *, ArcFolder *folder)
{
    if (folder == nullptr)
        return ARCCS_FAILED;
    for (;;) {
        const char *fid = ArcDBP_ListNext(qeltabfol_folders);
        if (fid == nullptr)
            return ARCCS_NOT_EXIST;
        ArcCS rc = qeltabfol_Read(static_cast<ArcFid>(ArcDBP_Number(fid)), folder);
        if (rc != ARCCS_OKAY || qeltabfol_Matches(folder->name))
            return rc;
    }
}

ArcCS ArcDB_FolderQuery(ArcServer *server, char *fold, char *ag_ws, ArcFolder *folder)
{
    /* Every folder the name condition admits is listed (the API filters by
     * permission); with a group condition the list in progress goes on. */
    if (ag_ws == nullptr || *ag_ws == '\0') {
        if (!qeltabfol_ParseCond(fold != nullptr ? fold : ""))
            return ARCCS_FAILED;
        ArcCS rc = ArcDBP_ListRead(qeltabfol_folders, ARCDB_TBL_FOL, kFolders, kFolders,
                                   ARCDB_LIST_REFUSE);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ArcDB_FolderQueryNext(server, folder);
}

ArcCS ArcDB_FolderGetInfo(ArcServer *, ArcFid fid, ArcId ugid, ArcFolder *folder)
{
    if (folder == nullptr)
        return ARCCS_FAILED;
    ArcCS rc = qeltabfol_Read(fid, folder);
    if (rc != ARCCS_OKAY || folder->flds_num == 0) {
        /* No fields are read: the record must not claim any. */
        folder->flds_num = 0;
        return rc != ARCCS_OKAY ? rc : ARCCS_FAILED;
    }
    ArcDBIni fl;
    rc = ArcDBP_TextRead(ARCDB_TBL_FOLFLD, fl);
    if (rc != ARCCS_OKAY)
        return rc;
    folder->flds = static_cast<ArcFieldInfo *>(calloc(folder->flds_num, sizeof(ArcFieldInfo)));
    if (folder->flds == nullptr) {
        folder->flds_num = 0;
        return ARCCS_MEMORY;
    }
    for (int i = 0; i < folder->flds_num; ++i) {
        rc = ArcDBP_ReadCols(fl, qeltabfol_FieldSec(fid, i).c_str(), kFieldCols,
                             ArcDBP_Count(kFieldCols), &folder->flds[i]);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ArcDBP_FolderFieldsRead(fid, ugid, folder);
}

ArcCS ArcDB_FolderApplGroupFields(ArcServer *, ArcFid fid, ArcAgid agid, int flds_num,
                                  ArcFolAgFld *flds)
{
    if (flds_num <= 0)
        return ARCCS_OKAY;
    if (flds == nullptr)
        return ARCCS_FAILED;
    ArcDBIni m;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_AG2FOL, m);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(fid, agid);
    for (int i = 0; i < flds_num; ++i) {
        std::string v = ArcDBP_IniGet(m, sec.c_str(), std::to_string(i).c_str());
        if (v.empty())
            return ARCCS_FAILED;
        /* Two 16-bit numbers: 65535 and -1 are one value. */
        char *end = nullptr;
        flds[i].first = static_cast<ArcIndex>(strtol(v.c_str(), &end, 10));
        if (end != nullptr && *end == ',')
            flds[i].second = static_cast<ArcIndex>(strtol(end + 1, nullptr, 10));
    }
    return ARCCS_OKAY;
}

ArcCS ArcDB_FolderApplQueryNext(ArcServer *, ArcAid *aid)
{
    const char *id = ArcDBP_ListNext(qeltabfol_apps);
    if (id == nullptr)
        return ARCCS_NOT_EXIST;
    if (aid != nullptr)
        *aid = static_cast<ArcAid>(ArcDBP_Number(id));
    return ARCCS_OKAY;
}

ArcCS ArcDB_FolderApplQuery(ArcServer *server, ArcFid fid, ArcAgid agid, ArcAid *aid)
{
    ArcCS rc = ArcDBP_ListRead(qeltabfol_apps, ARCDB_TBL_FOLAGAPP, ArcDBP_Sec(fid, agid).c_str(),
                               "APPLICATIONS", ARCDB_LIST_REFUSE);
    if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
        return rc;
    return ArcDB_FolderApplQueryNext(server, aid);
}

ArcCS ArcDB_FolderAdd(ArcServer *, ArcFolder *folder)
{
    return qeltabfol_Write(true, folder);
}

ArcCS ArcDB_FolderUpdate(ArcServer *, ArcFolder *folder)
{
    return qeltabfol_Write(false, folder);
}

ArcCS ArcDB_FolderDelete(ArcServer *, ArcFid fid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit ef, efl, em;
    ArcCS     rc = ArcDBP_EditOpenAll(
            {{&ef, ARCDB_TBL_FOL}, {&efl, ARCDB_TBL_FOLFLD}, {&em, ARCDB_TBL_AG2FOL}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::string list = ArcDBP_IniGet(ef.ini, kFolders, kFolders);
    if (list.empty())
        return ARCCS_FAILED;
    std::string sec = ArcDBP_Sec(fid);
    std::string n = ArcDBP_IniGet(ef.ini, sec.c_str(), "FLDS_NUM");
    if (n.empty())
        return ARCCS_FAILED;
    int64_t num = ArcDBP_Number(n);
    for (int i = 0; i < num && rc == ARCCS_OKAY; ++i)
        rc = ArcDBP_EditDrop(efl, qeltabfol_FieldSec(fid, i).c_str(), nullptr);
    for (const std::string &g : ArcDBP_Split(ArcDBP_IniGet(ef.ini, sec.c_str(), kGroups))) {
        if (rc != ARCCS_OKAY)
            break;
        rc = ArcDBP_EditDrop(em, ArcDBP_Sec(fid, static_cast<long>(ArcDBP_Number(g))).c_str(),
                             nullptr);
    }
    std::vector<std::string> folders = ArcDBP_Split(list);
    int                      at = ArcDBP_Find(folders, sec, ARCDB_CMP_TEXT);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(ef, sec.c_str(), nullptr);
    if (rc == ARCCS_OKAY && at >= 0) {
        folders.erase(folders.begin() + at);
        rc = ArcDBP_PutList(ef, kFolders, kFolders, folders);
    }
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&efl, &em, &ef});
    return rc;
}

/* ---- links to application groups --------------------------------------------------------- */

namespace
{

/* Limits the link of group agid to folder fid to application aid as well
 * (5 when it is limited to it already); the group must be linked. */
ArcCS qeltabfol_LimitAdd(ArcAgid agid, ArcFid fid, ArcAid aid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit ef, ea;
    ArcCS     rc = ArcDBP_EditOpenAll({{&ef, ARCDB_TBL_FOL}, {&ea, ARCDB_TBL_FOLAGAPP}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::vector<std::string> groups =
        ArcDBP_Split(ArcDBP_IniGet(ef.ini, ArcDBP_Sec(fid).c_str(), kGroups));
    if (ArcDBP_Find(groups, std::to_string(agid), ARCDB_CMP_TEXT) < 0)
        return ARCCS_NOT_EXIST;
    rc = ArcDBP_IdListInsert(ea, ArcDBP_Sec(fid, agid).c_str(), kApps, aid);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(ea);
    return rc;
}

/* Takes application aid out of the limits of the link (11 when it is not
 * among them); the last one taken out leaves the whole group linked. */
ArcCS qeltabfol_LimitDrop(ArcAgid agid, ArcFid fid, ArcAid aid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit ea;
    ArcCS     rc = ArcDBP_EditOpen(ea, ARCDB_TBL_FOLAGAPP);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              sec = ArcDBP_Sec(fid, agid);
    std::vector<std::string> apps = ArcDBP_Split(ArcDBP_IniGet(ea.ini, sec.c_str(), kApps));
    int                      at = ArcDBP_Find(apps, std::to_string(aid), ARCDB_CMP_TEXT);
    if (at < 0)
        return ARCCS_NOT_EXIST;
    apps.erase(apps.begin() + at);
    rc = apps.empty() ? ArcDBP_EditDrop(ea, sec.c_str(), nullptr)
                      : ArcDBP_PutList(ea, sec.c_str(), kApps, apps);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(ea);
    return rc;
}

} // namespace

ArcCS ArcDB_FolderApplGroupAdd(ArcServer *, ArcAgid agid, ArcFid fid, ArcAid aid, ArcFolAgFld *flds,
                               int num_flds)
{
    if (aid != 0)
        return qeltabfol_LimitAdd(agid, fid, aid);
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit em, ef;
    ArcCS     rc = qeltabfol_OpenLinks(em, ef);
    if (rc == ARCCS_OKAY)
        rc = qeltabfol_Link(em, ef, fid, agid, flds, num_flds);
    if (rc == ARCCS_OKAY)
        rc = qeltabfol_CommitLinks(em, ef);
    return rc;
}

ArcCS ArcDB_FolderApplGroupDelete(ArcServer *, ArcAgid agid, ArcFid fid, ArcAid aid)
{
    if (aid != 0 && fid != 0)
        return qeltabfol_LimitDrop(agid, fid, aid);
    if (agid == 0 && fid == 0)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit em, ef, ea;
    ArcCS     rc = ArcDBP_EditOpenAll(
            {{&em, ARCDB_TBL_AG2FOL}, {&ef, ARCDB_TBL_FOL}, {&ea, ARCDB_TBL_FOLAGAPP}});
    if (rc != ARCCS_OKAY)
        return rc;
    /* The pairs to unlink: one; every group of folder fid (agid 0); group
     * agid in every folder (fid 0). */
    std::vector<std::pair<ArcFid, ArcAgid>> pairs;
    if (fid != 0 && agid != 0) {
        pairs.emplace_back(fid, agid);
    } else if (fid != 0) {
        for (const std::string &g :
             ArcDBP_Split(ArcDBP_IniGet(ef.ini, ArcDBP_Sec(fid).c_str(), kGroups)))
            pairs.emplace_back(fid, static_cast<ArcAgid>(ArcDBP_Number(g)));
        if (pairs.empty())
            return ARCCS_NOT_EXIST;
    } else {
        std::string list = ArcDBP_IniGet(ef.ini, kFolders, kFolders);
        if (list.empty())
            return ARCCS_NOT_EXIST;
        for (const std::string &f : ArcDBP_Split(list))
            pairs.emplace_back(static_cast<ArcFid>(ArcDBP_Number(f)), agid);
    }
    /* Each unlinked pair loses its application limits too. Only a failure
     * stops the walk over several pairs; one named pair answers its own
     * code (11 when it is not linked). */
    for (const auto &p : pairs) {
        rc = qeltabfol_Unlink(em, ef, p.first, p.second);
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_EditDrop(ea, ArcDBP_Sec(p.first, p.second).c_str(), nullptr);
        if (rc == ARCCS_FAILED)
            break;
        if (pairs.size() > 1 && rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    /* What was unlinked before a failure stays unlinked. */
    ArcCS crc = ArcDBP_EditCommitAll({&em, &ea, &ef});
    return rc != ARCCS_OKAY ? rc : crc;
}

ArcCS ArcDB_FolderApplGroupUpdate(ArcServer *, ArcAgid agid, ArcFid fid, ArcFolAgFld *flds,
                                  int num_flds)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit em, ef;
    ArcCS     rc = qeltabfol_OpenLinks(em, ef);
    if (rc == ARCCS_OKAY)
        rc = qeltabfol_Unlink(em, ef, fid, agid);
    if (rc == ARCCS_OKAY)
        rc = qeltabfol_Link(em, ef, fid, agid, flds, num_flds);
    if (rc == ARCCS_OKAY)
        rc = qeltabfol_CommitLinks(em, ef);
    return rc;
}
