/*
 * qeltabsys.cpp - the system parameters and the resource handles of the
 * local catalogue (inc/qelarcdb.h).
 *
 * system.tbl [SYSTEM]: PASSWD_EXP, TIME_OUT, SYSLOG_MASK, EXITLOG_MASK,
 *   PASSWD_MIN_LEN, SYS_MASK (required), UPD_UID, UPD_DATE; the same section
 *   holds the counters, which these calls never touch.
 * res.tbl [<agid>] RID: the group's resource ids; [<agid>|<rid>]: RID,
 *   PRI_NID, SEC_NID (required, never taken: sec_nid reads as 0),
 *   COMP_TYPE (the letter's code), ADD_DATE.
 */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

namespace
{

// The six required columns are the same six fields that ArcDB_SystemUpdate compares after writing.
// A parameter added here must be added to that comparison too, or a write that did not take effect
// goes unreported for it.
const ArcDBCol kSystemCols[] = {
    ARCDB_COL(ArcSystem, passwd_exp, "PASSWD_EXP", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcSystem, time_out, "TIME_OUT", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcSystem, syslog_mask, "SYSLOG_MASK", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcSystem, exitlog_mask, "EXITLOG_MASK", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcSystem, passwd_min_len, "PASSWD_MIN_LEN", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcSystem, sys_mask, "SYS_MASK", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcSystem, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcSystem, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

/* In write order; SEC_NID is required when read but its value not taken. */
const ArcDBCol kResCols[] = {
    ARCDB_COL(ArcResHandle, rid, "RID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcResHandle, pri_nid, "PRI_NID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcResHandle, sec_nid, "SEC_NID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcResHandle, add_date, "ADD_DATE", ARCDB_BOTH, "0"),
    ARCDB_COL(ArcResHandle, comp_type, "COMP_TYPE", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ,
              nullptr),
};

/* The resource list walk: the handles of one group. */
ArcDBList qeltabsys_res_list;
// The list holds only resource ids, while a handle's section is named by group and resource. The
// group is therefore remembered here by ArcDB_ResHandleQuery for the later steps of the walk.
ArcAgid   qeltabsys_res_agid = 0;

/* Takes rid out of the group's list and removes its section; 11 when the
 * group has no list. */
ArcCS qeltabsys_ResDrop(ArcDBEdit &e, ArcAgid agid, ArcRid rid)
{
    // Works only on the caller's open edit and does not commit, so ArcDB_ResHandleAdd can put the
    // removal and the new entry into one commit.
    std::string sec = ArcDBP_Sec(agid);
    std::string list = ArcDBP_IniGet(e.ini, sec.c_str(), "RID");
    if (list.empty())
        return ARCCS_NOT_EXIST;
    std::vector<std::string> ids = ArcDBP_Split(list);
    int                      at = ArcDBP_Find(ids, std::to_string(rid), ARCDB_CMP_NUMBER);
    // A group that has a list without this rid is no error: the list stays as it is and the
    // section is dropped all the same, so a leftover section cannot mix with the columns of a new
    // handle.
    if (at >= 0) {
        ids.erase(ids.begin() + at);
        ArcCS rc = ArcDBP_PutList(e, sec.c_str(), "RID", ids);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    return ArcDBP_EditDrop(e, ArcDBP_Sec(agid, rid).c_str(), nullptr);
}

} // namespace

/* ---- system parameters ----------------------------------------------------------------- */

ArcCS ArcDB_SystemGetInfo(ArcServer *, ArcSystem *system)
{
    if (system == nullptr)
        return ARCCS_FAILED;
    ArcDBIni ini;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_SYSTEM, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDBP_ReadCols(ini, "SYSTEM", kSystemCols, ArcDBP_Count(kSystemCols), system);
}

// Success is judged by reading the table back, not by the status of the write. Only a null record
// or a lock that cannot be had is answered before that.
ArcCS ArcDB_SystemUpdate(ArcServer *srvr, ArcSystem *system)
{
    if (system == nullptr)
        return ARCCS_FAILED;
    {
        // The inner block ends the guard's life, so the lock is released before the table is read
        // back.
        ArcDBLockGuard lock;
        if (!lock.ok())
            return lock.rc();
        ArcDBEdit e;
        // A failure to open, write or commit is dropped here on purpose and shows up in the
        // comparison below. If the table holds a time_out of 20, the caller asks for 30 and the
        // write fails, 20 is read back and the answer is ARCCS_READ_ONLY. If the table already
        // held all the values asked for, the answer is ARCCS_OKAY even then.
        if (ArcDBP_EditOpen(e, ARCDB_TBL_SYSTEM) == ARCCS_OKAY &&
            ArcDBP_WriteCols(e, "SYSTEM", kSystemCols, ArcDBP_Count(kSystemCols), system,
                             ARCDB_UPD) == ARCCS_OKAY)
            (void)ArcDBP_EditCommit(e);
    }
    /* What the table holds now decides: the values given, or 14. */
    ArcSystem back = {};
    ArcCS     rc = ArcDB_SystemGetInfo(srvr, &back);
    if (rc != ARCCS_OKAY)
        return rc;
    // UPD_UID and UPD_DATE are left out: a difference in them alone does not turn the answer into
    // ARCCS_READ_ONLY.
    if (back.passwd_exp != system->passwd_exp || back.passwd_min_len != system->passwd_min_len ||
        back.exitlog_mask != system->exitlog_mask || back.syslog_mask != system->syslog_mask ||
        back.time_out != system->time_out || back.sys_mask != system->sys_mask)
        return ARCCS_READ_ONLY;
    return ARCCS_OKAY;
}

/* ---- resource handles ------------------------------------------------------------------ */

ArcCS ArcDB_ResHandleGetInfo(ArcServer *, ArcAgid agid, ArcRid rid, ArcResHandle *hndl)
{
    if (hndl == nullptr)
        return ARCCS_FAILED;
    ArcDBIni ini;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_RES, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    // The group id has no column of its own in the section, so it is filled in from the argument.
    hndl->agid = agid;
    rc =
        ArcDBP_ReadCols(ini, ArcDBP_Sec(agid, rid).c_str(), kResCols, ArcDBP_Count(kResCols), hndl);
    // The column is required, so the read above checks that it is there and also fills the field;
    // the value is then cleared.
    hndl->sec_nid = 0;
    return rc;
}

// Relies on the list and the group id left by ArcDB_ResHandleQuery. The handle itself is read from
// the table at each step, so a handle whose section has gone since the query answers with the
// read's error and not with the end of the list.
ArcCS ArcDB_ResHandleQueryNext(ArcServer *srvr, ArcResHandle *hndl)
{
    const char *rid = ArcDBP_ListNext(qeltabsys_res_list);
    if (rid == nullptr)
        return ARCCS_NOT_EXIST;
    return ArcDB_ResHandleGetInfo(srvr, qeltabsys_res_agid, static_cast<ArcRid>(ArcDBP_Number(rid)),
                                  hndl);
}

ArcCS ArcDB_ResHandleQuery(ArcServer *srvr, ArcAgid agid, ArcResHandle *hndl)
{
    // Must be set before the first row is fetched, because ArcDB_ResHandleQueryNext builds the
    // section name from it.
    qeltabsys_res_agid = agid;
    ArcCS rc = ArcDBP_ListRead(qeltabsys_res_list, ARCDB_TBL_RES, ArcDBP_Sec(agid).c_str(), "RID",
                               ARCDB_LIST_REFUSE);
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDB_ResHandleQueryNext(srvr, hndl);
}

ArcCS ArcDB_ResHandleAdd(ArcServer *, ArcResHandle *hndl)
{
    if (hndl == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_RES);
    if (rc != ARCCS_OKAY)
        return rc;
    /* A handle of the same ids is replaced. */
    rc = qeltabsys_ResDrop(e, hndl->agid, hndl->rid);
    // ARCCS_NOT_EXIST is the normal answer for the first handle of a group, which has no list yet.
    if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
        return rc;
    std::string              sec = ArcDBP_Sec(hndl->agid);
    // The list is read again because the drop may have just shortened it. A replaced handle moves
    // to the end: with the ids 3, 5 and 8, adding 5 again leaves 3 and 8 after the drop and then
    // gives 3, 8, 5.
    std::vector<std::string> ids = ArcDBP_Split(ArcDBP_IniGet(e.ini, sec.c_str(), "RID"));
    ids.push_back(std::to_string(hndl->rid));
    rc = ArcDBP_PutList(e, sec.c_str(), "RID", ids);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(e, ArcDBP_Sec(hndl->agid, hndl->rid).c_str(), kResCols,
                              ArcDBP_Count(kResCols), hndl, ARCDB_ADD);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

// Removes all handles of a group, not a single one. Everything happens in one edit with the commit
// at the end, so an error on any handle returns before the table is written.
ArcCS ArcDB_ResHandleDelete(ArcServer *, ArcAgid agid)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_RES);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string sec = ArcDBP_Sec(agid);
    std::string list = ArcDBP_IniGet(e.ini, sec.c_str(), "RID");
    if (list.empty())
        return ARCCS_NOT_EXIST;
    for (const std::string &rid : ArcDBP_Split(list)) {
        rc = ArcDBP_EditDrop(e, ArcDBP_Sec(agid, static_cast<long>(ArcDBP_Number(rid))).c_str(),
                             nullptr);
        if (rc != ARCCS_OKAY)
            return rc;
    }
    // The group's own section, which holds the list, is dropped after the loop has used that list
    // to find the handles' sections.
    rc = ArcDBP_EditDrop(e, sec.c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}
