/*
 * qeltabapp.cpp - applications of the local catalogue, their parameter
 * files and the users' views (inc/qelarcdb.h).
 *
 * app.tbl    [APPLICATIONS] APPLICATIONS: application ids, ascending;
 *            [<aid>]: kAppCols, and FIXED_VIEW, INDEXER, PREPROCESSOR: the
 *            names of the parameter files.
 * ag.tbl     [<agid>] APPLICATIONS: the group's applications, in the order
 *            added.
 * appusr.tbl [<agid>|<aid>] IDS: the ids with an entry, ascending;
 *            [<agid>|<aid>|<id>] USER_VIEW: the name of the id's view file.
 *
 * Parameter files, numbered from [SYSTEM] APP_CNT (one sequence for all
 * kinds, a number never reused): "view%04d.fvw" in the view directory (the
 * byte 0x01, then the view text), "indx%04d.lsv" and "prep%04d.lsv" in the
 * load directory (the text). They are made with mode 0600 and never over an
 * existing file. A file name read from a table is used only when it is one
 * plain path piece.
 *
 * Changes that involve files keep the catalogue whole: new files are
 * written before the tables name them, files are removed before the entries
 * naming them are, and the table holding a master list is written last on
 * an add and its entry removed last on a delete. A file that is already gone
 * is no error when it is removed.
 */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char *kApps = "APPLICATIONS";
/* A parameter file larger than this is not read (its text stays null). */
constexpr off_t kFileMax = 16 * 1024 * 1024;
/* An alias is read up to this many characters. */
constexpr size_t kAliasMax = 254;

const ArcDBCol kAppCols[] = {
    ARCDB_COL(ArcAppl, doc_type, "DOC_TYPE", ARCDB_ADD | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcAppl, name, "NAME", ARCDB_BOTH | ARCDB_CHECKED | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcAppl, desc, "DESCRIPTION", ARCDB_BOTH, ""),
    ARCDB_COL(ArcAppl, alias.str, "ALIAS",
              ARCDB_BOTH | ARCDB_CHECKED | ARCDB_SET_ONLY | ARCDB_NOREAD, nullptr),
    ARCDB_COL(ArcAppl, doc_comp_type, "DOC_COMP_TYPE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcAppl, res_comp_type, "RES_COMP_TYPE", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcAppl, idx_type, "IDX_TYPE", ARCDB_BOTH | ARCDB_NOREAD, nullptr),
    ARCDB_COL(ArcAppl, comp_obj_size, "COMP_OBJSIZE", ARCDB_BOTH, "102400"),
    ARCDB_COL(ArcAppl, pid, "PID", ARCDB_BOTH | ARCDB_REQ, nullptr),
    ARCDB_COL(ArcAppl, upd_userid, "UPD_UID", ARCDB_BOTH, ""),
    ARCDB_COL(ArcAppl, upd_date, "UPD_DATE", ARCDB_BOTH, "0"),
};

/* The three parameter files of an application, in the order written. */
struct ApplFile {
    const char *key;
    const char *pattern;
    ArcDBDir    dir;
    bool        view;
    size_t      off; /* the char * text in ArcAppl */
};
const ApplFile kFiles[] = {
    {"FIXED_VIEW", "view%04ld.fvw", ARCDB_DIR_FIXED_VIEW, true, offsetof(ArcAppl, fixed_view)},
    {"INDEXER", "indx%04ld.lsv", ARCDB_DIR_LOAD, false, offsetof(ArcAppl, indexer)},
    {"PREPROCESSOR", "prep%04ld.lsv", ARCDB_DIR_LOAD, false, offsetof(ArcAppl, preprocessor)},
};

/* The application walk and the user-entry walk (shared with a lookup),
 * with the group and application of the last user-entry query or lookup. */
ArcDBList qeltabapp_apps;
ArcDBList qeltabapp_ids;
ArcAgid   qeltabapp_prev_agid = 0;
ArcAid    qeltabapp_prev_aid = 0;

char *&qeltabapp_Text(ArcAppl *appl, const ApplFile &f)
{
    return *reinterpret_cast<char **>(reinterpret_cast<char *>(appl) + f.off);
}

/* The path of a parameter file named by a table, or "" when the name is no
 * plain file name. */
std::string qeltabapp_Path(ArcDBDir dir, const std::string &name)
{
    const char *d = ArcDBP_Dir(dir);
    if (d == nullptr || name.empty() || name.size() > 255 || name.find('/') != std::string::npos ||
        name == "." || name == "..")
        return std::string();
    return std::string(d) + name;
}

/* The text of a parameter file: null when it cannot be read or is empty; a
 * view loses its leading 0x01. */
char *qeltabapp_ReadFile(ArcDBDir dir, const std::string &name, bool view)
{
    std::string path = qeltabapp_Path(dir, name);
    if (path.empty())
        return nullptr;
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    struct stat st;
    char       *text = nullptr;
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0 && st.st_size <= kFileMax) {
        size_t size = static_cast<size_t>(st.st_size);
        text = static_cast<char *>(calloc(size + 1, 1));
        size_t got = 0;
        while (text != nullptr && got < size) {
            ssize_t n = read(fd, text + got, size - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                free(text);
                text = nullptr;
                break;
            }
            got += static_cast<size_t>(n);
        }
        if (text != nullptr && view && text[0] == '\x01')
            memmove(text, text + 1, size);
    }
    close(fd);
    return text;
}

/* Stores text as a new parameter file and gives its name; 11 for a null or
 * empty text (nothing stored), 6 when it cannot be written. */
ArcCS qeltabapp_StoreFile(const ApplFile &f, const char *text, std::string &name)
{
    name.clear();
    if (text == nullptr || *text == '\0')
        return ARCCS_NOT_EXIST;
    long  n = 0;
    ArcCS rc = ArcDBP_GetNextAppCnt(&n);
    if (rc != ARCCS_OKAY)
        return rc;
    char buf[32];
    snprintf(buf, sizeof buf, f.pattern, n);
    std::string path = qeltabapp_Path(f.dir, buf);
    if (path.empty())
        return ARCCS_FAILED;
    const int flags = O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC;
    int       fd = open(path.c_str(), flags, 0600);
    if (fd < 0) {
        /* A missing view or load directory is made, and the file tried once
         * more. */
        makeDirs(path.c_str());
        fd = open(path.c_str(), flags, 0600);
    }
    if (fd < 0)
        return ARCCS_FAILED;
    std::string data = f.view ? std::string("\x01") + text : std::string(text);
    size_t      done = 0;
    while (done < data.size()) {
        ssize_t w = write(fd, data.data() + done, data.size() - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            break;
        done += static_cast<size_t>(w);
    }
    bool ok = done == data.size();
    if (close(fd) != 0)
        ok = false;
    if (!ok) {
        unlink(path.c_str());
        return ARCCS_FAILED;
    }
    name = buf;
    return ARCCS_OKAY;
}

/* Removes a parameter file: 0 (also when it is gone), 14 when access is
 * denied, 6 otherwise. */
ArcCS qeltabapp_RemoveFile(ArcDBDir dir, const std::string &name)
{
    if (name.empty())
        return ARCCS_OKAY;
    std::string path = qeltabapp_Path(dir, name);
    if (path.empty())
        return ARCCS_FAILED;
    if (unlink(path.c_str()) == 0 || errno == ENOENT)
        return ARCCS_OKAY;
    return errno == EACCES || errno == EPERM ? ARCCS_READ_ONLY : ARCCS_FAILED;
}

void qeltabapp_FreeTexts(ArcAppl *appl)
{
    free(appl->alias.str);
    appl->alias.str = nullptr;
    for (const ApplFile &f : kFiles) {
        free(qeltabapp_Text(appl, f));
        qeltabapp_Text(appl, f) = nullptr;
    }
    free(appl->id_info.view);
    appl->id_info.view = nullptr;
}

/* The alias padded with blanks to the length of the group's application-id
 * field when that field is a string. */
ArcCS qeltabapp_Alias(ArcAgid agid, std::string &alias)
{
    ArcApplGroup ag = {};
    ArcCS        rc = ArcDB_ApplGroupGetInfo(nullptr, agid, &ag);
    if (rc == ARCCS_OKAY) {
        for (int i = 0; i < ag.flds_num; ++i) {
            const ArcFieldFixedInfo &f = ag.flds[i];
            if ((f.mask & ARC_FLD_APPL_ID) == 0)
                continue;
            if (f.type == 'S' && alias.size() < f.info.str.len)
                alias.append(f.info.str.len - alias.size(), ' ');
            break;
        }
    }
    ArcDBP_ApplGroupRelease(&ag);
    return rc;
}

/* Reads application aid (with its extra information when asked). */
ArcCS qeltabapp_Read(const ArcDBIni &app, ArcAgid agid, ArcAid aid, bool extra, ArcAppl *appl)
{
    std::string sec = ArcDBP_Sec(aid);
    appl->aid = aid;
    if (ArcDBP_IniGet(app, sec.c_str(), "NAME").empty())
        return ARCCS_FAILED;
    ArcCS rc = ArcDBP_ReadCols(app, sec.c_str(), kAppCols, ArcDBP_Count(kAppCols), appl);
    if (!extra)
        return rc;
    std::string alias = ArcDBP_IniGet(app, sec.c_str(), "ALIAS").substr(0, kAliasMax);
    if (!alias.empty()) {
        ArcCS arc = qeltabapp_Alias(agid, alias);
        if (arc != ARCCS_OKAY)
            rc = arc;
        else if ((appl->alias.str = ArcDBP_Dup(alias)) == nullptr)
            rc = ARCCS_MEMORY;
    }
    if (rc == ARCCS_OKAY)
        appl->fixed_view =
            qeltabapp_ReadFile(kFiles[0].dir, ArcDBP_IniGet(app, sec.c_str(), "FIXED_VIEW"), true);
    std::string idx = ArcDBP_IniGet(app, sec.c_str(), "IDX_TYPE");
    if (!idx.empty())
        appl->idx_type = static_cast<ArcIndexType>(ArcDBP_Number(idx));
    if (rc == ARCCS_OKAY)
        for (size_t k = 1; k < sizeof kFiles / sizeof kFiles[0]; ++k)
            qeltabapp_Text(appl, kFiles[k]) = qeltabapp_ReadFile(
                kFiles[k].dir, ArcDBP_IniGet(app, sec.c_str(), kFiles[k].key), false);
    return rc;
}

/* The entry of id: its own view, or else the application's fixed view with
 * id 0. Always 0 (without either, no view). */
ArcCS qeltabapp_ReadEntry(ArcAgid agid, ArcAid aid, long id, ArcIdAppl *id_info)
{
    ArcDBIni usr, app;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_APPUSR, usr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_TextRead(ARCDB_TBL_APP, app);
    if (rc != ARCCS_OKAY)
        return rc;
    id_info->id = static_cast<ArcId>(id);
    id_info->view = nullptr;
    std::string view =
        ArcDBP_IniGet(usr, (ArcDBP_Sec(agid, aid) + "|" + std::to_string(id)).c_str(), "USER_VIEW");
    if (!view.empty()) {
        id_info->view = qeltabapp_ReadFile(ARCDB_DIR_VIEW, view, true);
        return ARCCS_OKAY;
    }
    view = ArcDBP_IniGet(app, ArcDBP_Sec(aid).c_str(), "FIXED_VIEW");
    if (!view.empty()) {
        id_info->view = qeltabapp_ReadFile(ARCDB_DIR_FIXED_VIEW, view, true);
        id_info->id = 0;
    }
    return ARCCS_OKAY;
}

std::string qeltabapp_EntrySec(ArcAgid agid, ArcAid aid, long id)
{
    return ArcDBP_Sec(agid, aid) + "|" + std::to_string(id);
}

ArcCS qeltabapp_Write(bool add, ArcAgid agid, ArcAppl *appl)
{
    if (appl == nullptr)
        return ARCCS_FAILED;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit ea, eg;
    ArcCS     rc = ArcDBP_EditOpenAll({{&ea, ARCDB_TBL_APP}, {&eg, ARCDB_TBL_AG}});
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              sec = ArcDBP_Sec(appl->aid);
    std::vector<std::string> apps;
    rc = ArcDBP_MasterAdmit(ea, kApps, kApps, sec, add, nullptr, apps);
    if (rc != ARCCS_OKAY)
        return rc;

    /* The new files first; on any failure they go again. */
    std::string made[3], old[3];
    for (size_t k = 0; k < 3 && rc == ARCCS_OKAY; ++k) {
        old[k] = add ? std::string() : ArcDBP_IniGet(ea.ini, sec.c_str(), kFiles[k].key);
        rc = qeltabapp_StoreFile(kFiles[k], qeltabapp_Text(appl, kFiles[k]), made[k]);
        if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_OKAY;
    }
    if (add && rc == ARCCS_OKAY) {
        rc = ArcDBP_PutList(ea, kApps, kApps, apps);
        std::string              gsec = ArcDBP_Sec(agid);
        std::vector<std::string> own = ArcDBP_Split(ArcDBP_IniGet(eg.ini, gsec.c_str(), kApps));
        own.push_back(sec);
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_PutList(eg, gsec.c_str(), kApps, own);
    }
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_WriteCols(ea, sec.c_str(), kAppCols, ArcDBP_Count(kAppCols), appl,
                              add ? ARCDB_ADD : ARCDB_UPD);
    for (size_t k = 0; k < 3 && rc == ARCCS_OKAY; ++k) {
        if (!made[k].empty())
            rc = ArcDBP_EditPut(ea, sec.c_str(), kFiles[k].key, made[k].c_str(), ARCDB_PUT_CHECKED);
        else if (!old[k].empty())
            rc = ArcDBP_EditDrop(ea, sec.c_str(), kFiles[k].key);
    }
    /* The application with its master list, then the group that lists it. */
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommitAll({&ea, &eg});
    if (rc != ARCCS_OKAY) {
        for (size_t k = 0; k < 3; ++k)
            (void)qeltabapp_RemoveFile(kFiles[k].dir, made[k]);
        return rc;
    }
    /* The files the application no longer names. */
    for (size_t k = 0; k < 3 && rc == ARCCS_OKAY; ++k)
        rc = qeltabapp_RemoveFile(kFiles[k].dir, old[k]);
    return rc;
}

/* Deletes one application: its files, then its section and master-list
 * entry; 11 when it is not listed. */
ArcCS qeltabapp_DeleteOne(ArcAid aid)
{
    if (aid == 0)
        return ARCCS_FAILED;
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_APP);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string list = ArcDBP_IniGet(e.ini, kApps, kApps);
    if (list.empty())
        return ARCCS_NOT_EXIST;
    std::string              sec = ArcDBP_Sec(aid);
    std::vector<std::string> apps = ArcDBP_Split(list);
    int                      at = ArcDBP_Find(apps, sec, ARCDB_CMP_NUMBER);
    if (at < 0)
        return ARCCS_NOT_EXIST;
    for (const ApplFile &f : kFiles) {
        rc = qeltabapp_RemoveFile(f.dir, ArcDBP_IniGet(e.ini, sec.c_str(), f.key));
        if (rc != ARCCS_OKAY)
            return rc;
    }
    apps.erase(apps.begin() + at);
    rc = ArcDBP_EditDrop(e, sec.c_str(), nullptr);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_PutList(e, kApps, kApps, apps);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

/* Removes the entry of id (its view file, then its section); the id's
 * place in IDS is the caller's. */
ArcCS qeltabapp_DropEntry(ArcDBEdit &e, ArcAgid agid, ArcAid aid, long id)
{
    std::string sec = qeltabapp_EntrySec(agid, aid, id);
    ArcCS rc = qeltabapp_RemoveFile(ARCDB_DIR_VIEW, ArcDBP_IniGet(e.ini, sec.c_str(), "USER_VIEW"));
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditDrop(e, sec.c_str(), nullptr);
    return rc;
}

} // namespace

/* ---- applications ---------------------------------------------------------------------- */

ArcCS ArcDB_ApplQueryNext(ArcServer *server, ArcAgid agid, ArcId ugid, int get_extra_info,
                          ArcAppl *appl)
{
    if (appl == nullptr)
        return ARCCS_FAILED;
    ArcDBIni    app;
    std::string aid;
    ArcCS       rc = ArcDBP_ListNextText(qeltabapp_apps, ARCDB_TBL_APP, app, aid);
    if (rc == ARCCS_NOT_EXIST)
        return rc;
    if (rc == ARCCS_OKAY)
        rc = qeltabapp_Read(app, agid, static_cast<ArcAid>(ArcDBP_Number(aid)), get_extra_info != 0,
                            appl);
    if (rc == ARCCS_OKAY) {
        rc = ArcDB_ApplIdGetInfo(server, agid, appl->aid, ugid, &appl->id_info);
        if (rc == ARCCS_NOT_EXIST)
            rc = ARCCS_FAILED;
    }
    if (rc != ARCCS_OKAY)
        qeltabapp_FreeTexts(appl);
    return rc;
}

ArcCS ArcDB_ApplQuery(ArcServer *server, ArcAgid agid, ArcId ugid, int get_extra_info,
                      ArcAppl *appl)
{
    ArcCS rc = ArcDBP_ListRead(qeltabapp_apps, ARCDB_TBL_AG, ArcDBP_Sec(agid).c_str(), kApps,
                               ARCDB_LIST_CUT);
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDB_ApplQueryNext(server, agid, ugid, get_extra_info, appl);
}

ArcCS ArcDB_ApplAdd(ArcServer *, ArcAgid agid, ArcAppl *appl)
{
    return qeltabapp_Write(true, agid, appl);
}

ArcCS ArcDB_ApplUpdate(ArcServer *, ArcAgid agid, ArcAppl *appl)
{
    return qeltabapp_Write(false, agid, appl);
}

ArcCS ArcDB_ApplDelete(ArcServer *, ArcAgid agid, ArcAid aid)
{
    if (agid == 0)
        return aid == 0 ? ARCCS_FAILED : ARCCS_OKAY;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBIni g;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_AG, g);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              gsec = ArcDBP_Sec(agid);
    std::vector<std::string> own = ArcDBP_Split(ArcDBP_IniGet(g, gsec.c_str(), kApps));
    if (own.empty())
        return aid != 0 ? ARCCS_FAILED : ARCCS_NOT_EXIST;
    std::vector<std::string> left = own;
    if (aid != 0) {
        rc = qeltabapp_DeleteOne(aid);
        if (rc != ARCCS_OKAY)
            return rc;
        int at = ArcDBP_Find(left, std::to_string(aid), ARCDB_CMP_NUMBER);
        if (at >= 0)
            left.erase(left.begin() + at);
    } else {
        for (const std::string &a : own) {
            rc = qeltabapp_DeleteOne(static_cast<ArcAid>(ArcDBP_Number(a)));
            if (rc != ARCCS_OKAY)
                break;
            left.erase(left.begin());
        }
    }
    /* The group's list loses what was deleted, also after a failure. */
    ArcDBEdit eg;
    ArcCS     wrc = ArcDBP_EditOpen(eg, ARCDB_TBL_AG);
    if (wrc == ARCCS_OKAY)
        wrc = left.empty() && aid == 0 ? ArcDBP_EditDrop(eg, gsec.c_str(), kApps)
                                       : ArcDBP_PutList(eg, gsec.c_str(), kApps, left);
    if (wrc == ARCCS_OKAY)
        wrc = ArcDBP_EditCommit(eg);
    return rc != ARCCS_OKAY ? rc : wrc;
}

/* ---- user entries ---------------------------------------------------------------------- */

ArcCS ArcDB_ApplIdGetInfo(ArcServer *, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl *id_info)
{
    if (id_info == nullptr)
        return ARCCS_FAILED;
    qeltabapp_ids = ArcDBList();
    qeltabapp_ids.entries.push_back(std::to_string(id));
    qeltabapp_ids.pos = 1;
    qeltabapp_prev_agid = agid;
    qeltabapp_prev_aid = aid;
    return qeltabapp_ReadEntry(agid, aid, id, id_info);
}

ArcCS ArcDB_ApplIdQueryNext(ArcServer *, ArcIdAppl *id_info)
{
    if (id_info == nullptr)
        return ARCCS_FAILED;
    const char *id = ArcDBP_ListNext(qeltabapp_ids);
    if (id == nullptr)
        return ARCCS_NOT_EXIST;
    return qeltabapp_ReadEntry(qeltabapp_prev_agid, qeltabapp_prev_aid,
                               static_cast<long>(ArcDBP_Number(id)), id_info);
}

ArcCS ArcDB_ApplIdQuery(ArcServer *server, ArcAgid agid, ArcAid aid, ArcIdAppl *id_info)
{
    qeltabapp_prev_agid = agid;
    qeltabapp_prev_aid = aid;
    ArcCS rc = ArcDBP_ListRead(qeltabapp_ids, ARCDB_TBL_APPUSR, ArcDBP_Sec(agid, aid).c_str(),
                               "IDS", ARCDB_LIST_CUT);
    if (rc != ARCCS_OKAY)
        return rc;
    return ArcDB_ApplIdQueryNext(server, id_info);
}

ArcCS ArcDB_ApplIdAdd(ArcServer *, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl *id_info)
{
    if (id_info == nullptr)
        return ARCCS_OKAY;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_APPUSR);
    if (rc != ARCCS_OKAY)
        return rc;
    /* A listed id gives 5 before any file is made. */
    std::string lsec = ArcDBP_Sec(agid, aid);
    if (id != 0 && ArcDBP_Find(ArcDBP_Split(ArcDBP_IniGet(e.ini, lsec.c_str(), "IDS")),
                               std::to_string(id), ARCDB_CMP_TEXT) >= 0)
        return ARCCS_EXISTS;
    std::string view;
    rc = qeltabapp_StoreFile(kFiles[0], id_info->view, view);
    if (rc == ARCCS_NOT_EXIST)
        rc = ARCCS_OKAY;
    if (rc == ARCCS_OKAY && !view.empty())
        rc = ArcDBP_EditPut(e, qeltabapp_EntrySec(agid, aid, id).c_str(), "USER_VIEW", view.c_str(),
                            ARCDB_PUT_CHECKED);
    if (rc == ARCCS_OKAY && id != 0)
        rc = ArcDBP_IdListInsert(e, lsec.c_str(), "IDS", id);
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    if (rc != ARCCS_OKAY)
        (void)qeltabapp_RemoveFile(ARCDB_DIR_VIEW, view);
    return rc;
}

ArcCS ArcDB_ApplIdDelete(ArcServer *, ArcAgid agid, ArcAid aid, ArcId id)
{
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcDBEdit e;
    ArcCS     rc = ArcDBP_EditOpen(e, ARCDB_TBL_APPUSR);
    if (rc != ARCCS_OKAY)
        return rc;
    std::string              lsec = ArcDBP_Sec(agid, aid);
    std::string              list = ArcDBP_IniGet(e.ini, lsec.c_str(), "IDS");
    std::vector<std::string> ids = ArcDBP_Split(list);
    if (id != 0) {
        int at = ArcDBP_Find(ids, std::to_string(id), ARCDB_CMP_NUMBER);
        if (list.empty() || at < 0)
            return ARCCS_NOT_EXIST;
        ids.erase(ids.begin() + at);
        rc = qeltabapp_DropEntry(e, agid, aid, id);
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_PutList(e, lsec.c_str(), "IDS", ids);
    } else {
        /* Every listed entry and the application's own entry of id 0. */
        ids.push_back("0");
        for (const std::string &i : ids) {
            rc = qeltabapp_DropEntry(e, agid, aid, static_cast<long>(ArcDBP_Number(i)));
            if (rc != ARCCS_OKAY)
                break;
        }
        if (rc == ARCCS_OKAY)
            rc = ArcDBP_EditDrop(e, lsec.c_str(), nullptr);
    }
    if (rc == ARCCS_OKAY)
        rc = ArcDBP_EditCommit(e);
    return rc;
}

ArcCS ArcDB_ApplIdUpdate(ArcServer *server, ArcAgid agid, ArcAid aid, ArcId id, ArcIdAppl *id_info)
{
    if (id == 0)
        return ARCCS_OKAY;
    ArcDBLockGuard lock;
    if (!lock.ok())
        return lock.rc();
    ArcCS rc = ArcDB_ApplIdDelete(server, agid, aid, id);
    if (rc != ARCCS_OKAY && rc != ARCCS_NOT_EXIST)
        return rc;
    return ArcDB_ApplIdAdd(server, agid, aid, id, id_info);
}
