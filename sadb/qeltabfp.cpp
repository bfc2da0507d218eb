/*
 * qeltabfp.cpp - folder permission entries and the field settings of each
 * user, group or folder (inc/qelarcdb.h).
 *
 * folperms.tbl [<fid>] IDS: the ids with an entry, ascending;
 *              [<id>|<fid>]: PERMS (-1: no entry), HITS.
 * folfldus.tbl [<fid>]: IDS (the ids with settings, ascending) and
 *              FLDS_NUM (the fields whose settings were written);
 *              [<id>|<fid>|<i>]: the settings of field i (the field's
 *              ArcFieldIdInfo): the common keys, then the keys of the
 *              field's type letter (kTypeCols) and, for B, I and N with a date
 *              qualifier, the date keys.
 *
 * The lookup order of a permission entry is the access rule: the user's own
 * entry, then the entries of the user's groups in the order of the ids text,
 * then the id the caller names (0: the folder's own entry).
 */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include <cstdlib>
#include <cstring>

namespace
{

/* Type letters whose settings can be written. */
constexpr const char *kTypes = "ABCDGINRSTV";

// Without PERMS a read fails; without HITS the count is taken as -1.
const ArcDBCol kPermCols[] = {
    ARCDB_COL(ArcIdFolder, id_perms, "PERMS", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcIdFolder, hits, "HITS", ARCDB_BOTH, "-1"),
};

// Two of these keys also serve as markers. USR_MASK tells an add that the id already has settings
// for a field, and DEF_OP decides whether the type's own keys are read at all. Both must therefore
// stay in this table and be written for every field.
const ArcDBCol kCommonCols[] = {
    ARCDB_COL(ArcFieldIdInfo, query_order, "QUERY_ORDER", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ,
              nullptr),
    ARCDB_COL(ArcFieldIdInfo, dspl_order, "DSPL_ORDER", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldIdInfo, sort_order, "SORT_ORDER", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldIdInfo, sort_type, "SORT_TYPE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldIdInfo, mask, "USR_MASK", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldIdInfo, ops, "OPS", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcFieldIdInfo, def_op, "DEF_OP", ARCDB_BOTH | ARCDB_REQ, nullptr),
};

// Numeric defaults are written in both modes, even when they are 0.
constexpr uint16_t kDef = ARCDB_BOTH | ARCDB_CHECKED;
// ADD_SET leaves an empty default text out when settings are added, while an update writes it and
// so can clear an earlier text.
constexpr uint16_t kDefText = ARCDB_BOTH | ARCDB_CHECKED | ARCDB_ADD_SET;
// DATEQ ties a column to the qualifiers C, D, T and Z; with another qualifier it is neither read
// nor written.
constexpr uint16_t kDate = ARCDB_BOTH | ARCDB_DATEQ;

/* By type letter, in write order: the default values (texts of at most 254
 * characters; none for C, G, R and V, which write empty values on update),
 * STRING_WILD, the limits, DECIMAL_PT_POS and the date keys. A and T are
 * written like S but read back with the common keys only. */
const ArcDBCol kTypeCols[] = {
    ARCDB_COLT(ArcFieldIdInfo, def_value[0].b, "DEF_VALUE1", kDef, "0", "B"),
    ARCDB_COLT(ArcFieldIdInfo, def_value[0].d, "DEF_VALUE1", kDef, "0", "D"),
    ARCDB_COLT(ArcFieldIdInfo, def_value[0].i, "DEF_VALUE1", kDef, "0", "I"),
    ARCDB_COLT(ArcFieldIdInfo, def_value[0].n, "DEF_VALUE1", kDef, "0", "N"),
    ARCDB_COLS(ArcFieldIdInfo, def_value[0].str, "DEF_VALUE1", 255, kDefText, "S"),
    ARCDB_COLS(ArcFieldIdInfo, def_value[0].str, "DEF_VALUE1", 255, kDefText | ARCDB_NOREAD, "AT"),
    ArcDBCol{"DEF_VALUE1", ARCDB_COL_EMPTY, 0, 0, ARCDB_UPD | ARCDB_NOREAD, nullptr, "CGRV"},
    ARCDB_COLT(ArcFieldIdInfo, def_value[1].b, "DEF_VALUE2", kDef, "0", "B"),
    ARCDB_COLT(ArcFieldIdInfo, def_value[1].d, "DEF_VALUE2", kDef, "0", "D"),
    ARCDB_COLT(ArcFieldIdInfo, def_value[1].i, "DEF_VALUE2", kDef, "0", "I"),
    ARCDB_COLT(ArcFieldIdInfo, def_value[1].n, "DEF_VALUE2", kDef, "0", "N"),
    ARCDB_COLS(ArcFieldIdInfo, def_value[1].str, "DEF_VALUE2", 255, kDefText, "S"),
    ARCDB_COLS(ArcFieldIdInfo, def_value[1].str, "DEF_VALUE2", 255, kDefText | ARCDB_NOREAD, "AT"),
    ArcDBCol{"DEF_VALUE2", ARCDB_COL_EMPTY, 0, 0, ARCDB_UPD | ARCDB_NOREAD, nullptr, "CGRV"},
    ARCDB_COLT(ArcFieldIdInfo, info.str.wild, "STRING_WILD", ARCDB_BOTH, "0", "S"),
    ARCDB_COLT(ArcFieldIdInfo, info.str.wild, "STRING_WILD", ARCDB_BOTH | ARCDB_NOREAD, nullptr,
               "AT"),
    ARCDB_COLT(ArcFieldIdInfo, info.b.min, "MIN", ARCDB_BOTH | ARCDB_REQ, nullptr, "B"),
    ARCDB_COLT(ArcFieldIdInfo, info.d.min, "MIN", ARCDB_BOTH | ARCDB_REQ, nullptr, "D"),
    ARCDB_COLT(ArcFieldIdInfo, info.i.min, "MIN", ARCDB_BOTH | ARCDB_REQ, nullptr, "IN"),
    ARCDB_COLT(ArcFieldIdInfo, info.b.max, "MAX", ARCDB_BOTH | ARCDB_REQ, nullptr, "B"),
    ARCDB_COLT(ArcFieldIdInfo, info.d.max, "MAX", ARCDB_BOTH | ARCDB_REQ, nullptr, "D"),
    ARCDB_COLT(ArcFieldIdInfo, info.i.max, "MAX", ARCDB_BOTH | ARCDB_REQ, nullptr, "IN"),
    ARCDB_COLT(ArcFieldIdInfo, info.d.right, "DECIMAL_PT_POS", ARCDB_BOTH, "0", "D"),
    ARCDB_COLT(ArcFieldIdInfo, info.b.qual.date.dspl_fmt, "DSPL_DATEFMT", kDate, "", "B"),
    ARCDB_COLT(ArcFieldIdInfo, info.i.qual.date.dspl_fmt, "DSPL_DATEFMT", kDate, "", "IN"),
    ARCDB_COLT(ArcFieldIdInfo, info.b.qual.date.def_fmt, "DATEFMT", kDate, "", "B"),
    ARCDB_COLT(ArcFieldIdInfo, info.i.qual.date.def_fmt, "DATEFMT", kDate, "", "IN"),
    ARCDB_COLT(ArcFieldIdInfo, info.b.qual.date.def, "DATEDEF_TYPE", kDate | ARCDB_REQ, nullptr,
               "B"),
    ARCDB_COLT(ArcFieldIdInfo, info.i.qual.date.def, "DATEDEF_TYPE", kDate | ARCDB_REQ, nullptr,
               "IN"),
    ARCDB_COLT(ArcFieldIdInfo, info.b.qual.date.def_i, "DATEDEF_ARG", kDate | ARCDB_REQ, nullptr,
               "B"),
    ARCDB_COLT(ArcFieldIdInfo, info.i.qual.date.def_i, "DATEDEF_ARG", kDate | ARCDB_REQ, nullptr,
               "IN"),
};

/* The permission walk (shared with a lookup) and its folder. */
ArcDBList qeltabfp_perms;
// The walk's list holds ids only, yet a permission section is named by id and folder, so the
// folder is kept here between calls. Each lookup or query replaces both, so only one walk can be
// in progress.
ArcFid    qeltabfp_prev_fid = 0;

// The id comes before the folder: id 7, folder 12 and field 0 give "7|12|0". Reading, writing and
// deleting all build the name here and so agree on it.
std::string qeltabfp_SetSec(ArcId ugid, ArcFid fid, int i)
{
    return ArcDBP_Sec(ugid, fid) + "|" + std::to_string(i);
}

ArcCS qeltabfp_ReadPerm(const ArcDBIni &pm, long id, ArcFid fid, ArcIdFolder *id_info)
{
    // The id comes from the caller, not from a column, and is set even when the read below fails.
    id_info->id = static_cast<ArcId>(id);
    return ArcDBP_ReadCols(pm, ArcDBP_Sec(id, fid).c_str(), kPermCols, ArcDBP_Count(kPermCols),
                           id_info);
}

/* Removes the entry of ugid on folder fid (ugid 0: every entry of the
 * folder); 11 when ugid is not listed (nothing removed). */
ArcCS qeltabfp_PermDrop(ArcDBEdit &e, ArcFid fid, ArcId ugid)
{
    // Has the parameter list that qeltabfp_Delete expects of its drop step, as qeltabfp_SetsDrop
    // does.
    return ArcDBP_EntryDrop(e, fid, ugid, true);
}

/* Removes the settings of ugid on folder fid (ugid 0: every id's). */
ArcCS qeltabfp_SetsDrop(ArcDBEdit &e, ArcFid fid, ArcId ugid)
{
    std::string sec = ArcDBP_Sec(fid);
    // The field count sits in the same section as the id list, so it is read before that section
    // can be dropped below. It bounds the removal of the per-field sections.
    int64_t     n = ArcDBP_Number(ArcDBP_IniGet(e.ini, sec.c_str(), "FLDS_NUM", "0"));
    std::string list = ArcDBP_IniGet(e.ini, sec.c_str(), "IDS");
    // A folder without an id list has no settings to remove and answers a failure, unlike a named
    // id that is absent from an existing list.
    if (list.empty())
        return ARCCS_FAILED;
    std::vector<std::string> ids = ArcDBP_Split(list);
    std::vector<std::string> drop;
    ArcCS                    rc = ARCCS_OKAY;
    // A named id leaves the list and the folder's section stays, since other ids still use its
    // field count. With ugid 0 the whole section goes, the count included.
    if (ugid != 0) {
        int at = ArcDBP_Find(ids, std::to_string(ugid), ARCDB_CMP_TEXT);
        if (at < 0)
            return ARCCS_NOT_EXIST;
        // The id is copied before the erase, because the loop below still needs it to name the
        // field sections.
        drop.push_back(ids[static_cast<size_t>(at)]);
        ids.erase(ids.begin() + at);
        rc = ArcDBP_PutList(e, sec.c_str(), "IDS", ids);
    } else {
        drop = ids;
        rc = ArcDBP_EditDrop(e, sec.c_str(), nullptr);
    }
    // Removes one section per id and field: ids 3 and 8 on folder 12 with 2 fields lose "3|12|0",
    // "3|12|1", "8|12|0" and "8|12|1". After a failure the rest of the loop does nothing.
    for (const std::string &id : drop)
        for (int i = 0; i < n && rc == ARCCS_OKAY; ++i)
            rc = ArcDBP_EditDrop(
                e, qeltabfp_SetSec(static_cast<ArcId>(ArcDBP_Number(id)), fid, i).c_str(), nullptr);
    return rc;
}

/* Runs drop for fid, or with fid 0 for every folder (only a failure stops
 * the walk; the last result is the answer); then writes what was removed. */
template <class Drop>
ArcCS qeltabfp_Delete(ArcDBTable table, ArcFid fid, ArcId ugid, Drop drop)
{
    // The guard is taken before the table is opened and lives until the function returns, so
    // reading, changing and committing happen under one lock.
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, table);
    if (rc != ARCCS_OKAY)
        return rc;
    if (fid != 0) {
        rc = drop(e, fid, ugid);
    } else {
        // The folder table only supplies the ids to walk; it is read as text and not opened for
        // editing.
        ArcDBIni fol;
        rc = ArcDBP_TextRead(ARCDB_TBL_FOL, fol);
        if (rc != ARCCS_OKAY)
            return rc;
        std::string list = ArcDBP_IniGet(fol, "FOLDERS", "FOLDERS");
        if (list.empty())
            return ARCCS_NOT_EXIST;
        for (const std::string &f : ArcDBP_Split(list)) {
            // The ugid is handed on unchanged, so with both fid and ugid 0 the step removes every
            // id's data in each folder the walk reaches.
            rc = drop(e, static_cast<ArcFid>(ArcDBP_Number(f)), ugid);
            if (rc == ARCCS_FAILED)
                break;
        }
    }
    // The commit runs even when the drop step failed, so removals from earlier folders are kept.
    // The step's own result then takes precedence, and a commit error is returned only if the step
    // succeeded.
    ArcCS crc = ArcDBP_EditCommit(e);
    return rc != ARCCS_OKAY ? rc : crc;
}

ArcCS qeltabfp_SetsWrite(bool add, ArcFolder *folder, ArcId ugid)
{
    if (folder == nullptr || (folder->flds_num > 0 && folder->flds == nullptr))
        return ARCCS_FAILED;
    // All types are checked before the lock is taken and the table opened, so one unsupported
    // letter refuses the whole folder with nothing changed. The test for 0 is needed because
    // strchr would find the NUL of kTypes.
    for (int i = 0; i < folder->flds_num; ++i)
        if (folder->flds[i].type == 0 || strchr(kTypes, folder->flds[i].type) == nullptr)
            return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_FOLFLDUS);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(folder->fid);
    // One field with a USR_MASK is enough to refuse the add, and this is checked before the id
    // list changes. An update skips both steps and leaves the id list alone.
    if (add) {
        for (int i = 0; i < folder->flds_num; ++i)
            if (!ArcDBP_IniGet(e.ini, qeltabfp_SetSec(ugid, folder->fid, i).c_str(), "USR_MASK")
                     .empty())
                return ARCCS_EXISTS;
        rc = ArcDBP_IdListInsert(e, sec.c_str(), "IDS", ugid);
    }
    // The count is kept once per folder and shared by all ids, so each write replaces it.
    // qeltabfp_SetsDrop relies on it to find the field sections.
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditPut(e, sec.c_str(), "FLDS_NUM", std::to_string(folder->flds_num).c_str(),
                            ARCDB_PUT_CHECKED);
    uint16_t mode = add ? ARCDB_ADD : ARCDB_UPD;
    for (int i = 0; i < folder->flds_num && rc == ARCCS_OKAY; ++i) {
        const ArcFieldInfo &f = folder->flds[i];
        std::string         fsec = qeltabfp_SetSec(ugid, folder->fid, i);
        ArcDBColSel         sel;
        sel.type = f.type;
        sel.qual = f.qual;
        rc = ArcDBP_WriteCols(e, fsec.c_str(), kCommonCols, ArcDBP_Count(kCommonCols), &f.id_info,
                              mode, sel);
        // The common keys go in first, and the type's keys follow only if that worked. Both take
        // their values from the same id_info, in the same section.
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_WriteCols(e, fsec.c_str(), kTypeCols, ArcDBP_Count(kTypeCols), &f.id_info,
                                  mode, sel);
    }
    // The table is committed only when every put succeeded, so a failure halfway leaves it as it
    // was.
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

// Only type S has its default texts read into the record; the columns for A and T are write-only.
// For the other letters there is no text to release, so their values must not be passed to free.
// Resetting to null allows a repeated call.
void qeltabfp_FreeDefaults(ArcFolder *folder)
{
    for (int i = 0; i < folder->flds_num; ++i) {
        if (folder->flds[i].type != 'S')
            continue;
        for (ArcField &v : folder->flds[i].id_info.def_value) {
            free(v.str);
            v.str = nullptr;
        }
    }
}

} // namespace

// Expects the folder's fields to be allocated already, with type and qual filled in, since these
// choose the columns to read. On success the default texts of S fields belong to the record.
ArcCS ArcDBP_FolderFieldsRead(ArcFid fid, ArcId ugid, ArcFolder *folder)
{
    ArcDBIni us;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_FOLFLDUS, us);
    if (rc != ARCCS_OKAY)
        return rc;
    // The pointers of all fields are cleared before the first read. A failure at field 0 frees the
    // defaults of every field, including those not reached yet, and these must be null by then.
    for (int i = 0; i < folder->flds_num; ++i)
        if (folder->flds[i].type == 'S')
            for (ArcField &v : folder->flds[i].id_info.def_value)
                v.str = nullptr;
    // The loop ends after the first field with a problem, so one incomplete field makes the whole
    // read fail.
    for (int i = 0; i < folder->flds_num && rc == ARCCS_OKAY; ++i) {
        ArcFieldInfo &f = folder->flds[i];
        std::string   sec = qeltabfp_SetSec(ugid, fid, i);
        ArcDBColSel   sel;
        sel.type = f.type;
        sel.qual = f.qual;
        // A failure here does not skip the type's keys: as long as DEF_OP is present they are
        // still read, and the error is kept in rc.
        rc = ArcDBP_ReadCols(us, sec.c_str(), kCommonCols, ArcDBP_Count(kCommonCols), &f.id_info,
                             sel);
        /* Without DEF_OP the field ends at once. */
        if (ArcDBP_IniGet(us, sec.c_str(), "DEF_OP").empty())
            break;
        ArcCS trc =
            ArcDBP_ReadCols(us, sec.c_str(), kTypeCols, ArcDBP_Count(kTypeCols), &f.id_info, sel);
        // The earlier error wins; the result of the type's keys counts only if the common keys
        // were read without a problem.
        if (rc == ARCCS_OKAY)
            rc = trc;
    }
    // Missing DEF_OP also ends up here, because it is a required column and has already set rc.
    // Any error while reading fields is reported as a failure, running out of memory included, and
    // no default text is left allocated.
    if (rc != ARCCS_OKAY) {
        qeltabfp_FreeDefaults(folder);
        return ARCCS_FAILED;
    }
    return ARCCS_OKAY;
}

/* ---- permission entries ---------------------------------------------------------------- */

ArcCS ArcDB_FolderIdGetInfo(ArcServer *, ArcFid fid, char *ids, ArcId ugid, ArcIdFolder *id_info)
{
    if (id_info == nullptr)
        return ARCCS_FAILED;
    // The old walk is discarded before anything can fail, so a lookup that finds nothing leaves an
    // empty list rather than the rest of an earlier query.
    qeltabfp_perms = ArcDBList();
    qeltabfp_prev_fid = fid;
    ArcDBIni pm;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_FOLPERMS, pm);
    if (rc != ARCCS_OKAY)
        return rc;
    // The first candidate with a usable entry ends the search, and its permissions are returned
    // alone: entries of later candidates are not merged in.
    for (long id : ArcDBP_Candidates(ids, ugid)) {
        std::string v = ArcDBP_IniGet(pm, ArcDBP_Sec(id, fid).c_str(), "PERMS");
        // The cut to 16 bits makes "65535" count as -1, so both spellings mean that there is no
        // entry and the search goes on with the next candidate.
        if (v.empty() || static_cast<int16_t>(ArcDBP_Number(v)) == -1)
            continue;
        qeltabfp_perms.entries.push_back(std::to_string(id));
        // The list holds just the id found, and the position is set past it, so the entry counts
        // as already delivered to a following ArcDB_FolderIdQueryNext.
        qeltabfp_perms.pos = 1;
        return qeltabfp_ReadPerm(pm, id, fid, id_info);
    }
    return ARCCS_NOT_EXIST;
}

ArcCS ArcDB_FolderIdQueryNext(ArcServer *, ArcIdFolder *id_info)
{
    if (id_info == nullptr)
        return ARCCS_FAILED;
    ArcDBIni    pm;
    std::string id;
    // The same call supplies the next id and the table text, so the record below is read from pm
    // without opening the table again here.
    ArcCS       rc = ArcDBP_ListNextText(qeltabfp_perms, ARCDB_TBL_FOLPERMS, pm, id);
    if (rc != ARCCS_OKAY)
        return rc;
    // Uses the folder remembered by the last query or lookup, so one of them must have run before.
    return qeltabfp_ReadPerm(pm, static_cast<long>(ArcDBP_Number(id)), qeltabfp_prev_fid, id_info);
}

ArcCS ArcDB_FolderIdQuery(ArcServer *server, ArcFid fid, ArcIdFolder *id_info)
{
    // Must be set before the call to ArcDB_FolderIdQueryNext below, which builds its section name
    // from it.
    qeltabfp_prev_fid = fid;
    ArcCS rc = ArcDBP_ListRead(qeltabfp_perms, ARCDB_TBL_FOLPERMS, ArcDBP_Sec(fid).c_str(), "IDS",
                               ARCDB_LIST_REFUSE);
    // A missing id list is not returned at once; the call below then gives the answer, as it does
    // at the end of a walk.
    if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
        return rc;
    return ArcDB_FolderIdQueryNext(server, id_info);
}

namespace
{

// The entry is filed under ugid and the folder's fid, while its values come from folder->id_info.
// The id held in that record is not used.
ArcCS qeltabfp_PermWrite(bool add, ArcFolder *folder, ArcId ugid)
{
    if (folder == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_FOLPERMS);
    if (rc != ARCCS_OKAY)
        return rc;
    // Only an add enters the id in the folder's list, and it does so first: if the insertion is
    // refused, no columns are written and nothing is committed.
    if (add)
        rc = ArcDBP_IdListInsert(e, ArcDBP_Sec(folder->fid).c_str(), "IDS", ugid);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(e, ArcDBP_Sec(ugid, folder->fid).c_str(), kPermCols,
                              ArcDBP_Count(kPermCols), &folder->id_info,
                              add ? ARCDB_ADD : ARCDB_UPD);
    // The list and the entry are in the same table, so one commit stores both.
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

} // namespace

ArcCS ArcDB_FolderIdAdd(ArcServer *, ArcFolder *folder, ArcId id)
{
    return qeltabfp_PermWrite(true, folder, id);
}

ArcCS ArcDB_FolderIdUpdate(ArcServer *, ArcFolder *folder, ArcId id)
{
    return qeltabfp_PermWrite(false, folder, id);
}

ArcCS ArcDB_FolderIdDelete(ArcServer *, ArcFid fid, ArcId id)
{
    // An id of 0 removes every entry of the folder, and a fid of 0 applies the removal to the
    // folders of the master list.
    return qeltabfp_Delete(ARCDB_TBL_FOLPERMS, fid, id, qeltabfp_PermDrop);
}

/* ---- field settings -------------------------------------------------------------------- */

ArcCS ArcDB_FolderIdFldsAdd(ArcServer *, ArcFolder *folder, ArcId id)
{
    // Each field in folder->flds must carry its type and its id_info, as the settings are taken
    // from there and not from folder->id_info.
    return qeltabfp_SetsWrite(true, folder, id);
}

ArcCS ArcDB_FolderIdFldsUpdate(ArcServer *, ArcFolder *folder, ArcId id)
{
    return qeltabfp_SetsWrite(false, folder, id);
}

ArcCS ArcDB_FolderIdFldsDelete(ArcServer *, ArcFid fid, ArcId id)
{
    // Touches the settings table only; the permission entries of the same id are removed
    // separately by ArcDB_FolderIdDelete.
    return qeltabfp_Delete(ARCDB_TBL_FOLFLDUS, fid, id, qeltabfp_SetsDrop);
}
