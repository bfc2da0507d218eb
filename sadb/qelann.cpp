/*
 * qelann.cpp - add, count, list and delete the notes of a document in a
 * local archive (inc/qelarcdb.h, sadb/qelann.h).
 *
 * Note tables (INI), section [<lookup id>]: NOTE2 and FILE2 (the count of
 * records in the document's current-format file and its name), DELETED2
 * (how many of them are marked deleted), and NOTE, FILE, DELETED for the
 * old format. An owner's note table also holds [NOTES] NOTE, the number of
 * its next note file "tpz%05d.nt2". Numbers are written "%i" with plain
 * INI writes.
 *
 * A listing goes through the current format, then the old one; within a
 * format the archive's notes, then each owner's (public first, then by
 * increasing id); within a file in file order, passing over records marked
 * deleted. Note files only grow: a delete sets a record's flag in place.
 * An add that fails after touching a file takes its bytes back, so a count
 * never runs ahead of or behind the records of its file.
 */
#include "inc/qelarcdb.h"
#include "sadb/qelann.h"
#include "sadb/qeldb.h"
#include "sadb/qeltab.h"

#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char *kNoteTable = "note.tbl";
constexpr const char *kNotesSection = "NOTES";
constexpr const char *kNotesKey = "NOTE";
constexpr const char *kNoteFileFormat = "tpz%05d.nt2";

enum AnnFormat { FMT_CURRENT = 0, FMT_OLD = 1 };

/* The keys of one format in a note table. */
struct FormatKeys {
    const char *count;
    const char *file;
    const char *deleted;
};
const FormatKeys kKeys[] = {{"NOTE2", "FILE2", "DELETED2"}, {"NOTE", "FILE", "DELETED"}};

/* A document's entry of one format in one note table. */
struct NoteEntry {
    long        count = 0;
    long        deleted = 0;
    std::string file;
};

/* One file to list: its path and how many records it holds. */
struct AnnPart {
    std::string path;
    long        count = 0;
};

/* The process-wide listing (Query, then QueryNext). */
struct AnnListing {
    bool                     active = false;
    AnnFormat                fmt = FMT_CURRENT;
    std::string              id;
    std::vector<std::string> user_dirs;
    std::vector<AnnPart>     parts;
    size_t                   part = 0;
    long                     pos = 0;
    int64_t                  offset = 0;
};
AnnListing qelann_list;

long qelann_Count(const std::string &text)
{
    int64_t n = ArcDBP_Number(text);
    return n < 0 ? 0 : n > INT32_MAX ? INT32_MAX : static_cast<long>(n);
}

ArcCS qelann_LookupId(const ArcServer *srvr, ArcAgid agid, const ArcDocHandle *h, std::string &id)
{
    char name[sizeof h->name + 1];
    memcpy(name, h->name, sizeof h->name);
    name[sizeof h->name] = '\0';
    std::vector<char> buf(ARCSADB_LOOKUP_ID_SIZE);
    ArcCS             rc = ArcDBP_CreateLookupId(buf.data(), buf.size(), agid, name, h->off, h->len,
                                                 h->comp_off, h->comp_len, ArcDBP_SetName(srvr));
    if (rc == ARCCS_OKAY)
        id = buf.data();
    return rc;
}

NoteEntry qelann_Entry(const ArcDBIni &ini, const std::string &id, AnnFormat fmt)
{
    NoteEntry e;
    e.count = qelann_Count(ArcDBP_IniGet(ini, id.c_str(), kKeys[fmt].count));
    e.deleted = qelann_Count(ArcDBP_IniGet(ini, id.c_str(), kKeys[fmt].deleted));
    e.file = ArcDBP_IniGet(ini, id.c_str(), kKeys[fmt].file);
    return e;
}

ArcCS qelann_ReadUserTable(const std::string &dir, ArcDBIni &ini)
{
    return ArcDBP_UserIniRead(dir + kNoteTable, ini);
}

ArcCS qelann_Put(const std::string &dir, const char *section, const char *key,
                 const std::string &value)
{
    return ArcDBP_UserIniPut(dir + kNoteTable, section, key, value.c_str());
}

/* The directories of the owners that an ids text admits (null: all), as
 * far as they exist. */
std::vector<std::string> qelann_UserDirs(const ArcServer *srvr, const char *ids)
{
    std::vector<std::string> dirs;
    for (long owner : ArcDBP_UserOwners(ARCDB_USER_NOTE, ids)) {
        std::string dir;
        if (ArcDBP_UserDir(srvr, ARCDB_USER_NOTE, owner, false, dir) == ARCCS_OKAY)
            dirs.push_back(dir);
    }
    return dirs;
}

/* A note file named in a table: opened only as a plain file of its
 * directory. */
FILE *qelann_Open(const std::string &dir, const std::string &file, bool write)
{
    if (!ArcDBP_FilePiece(file))
        return nullptr;
    std::string path = dir + file;
    int         fd = open(path.c_str(), (write ? O_RDWR : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    FILE *f = fdopen(fd, write ? "r+b" : "rb");
    if (f == nullptr)
        close(fd);
    return f;
}

void qelann_Release(ArcAnn *ann)
{
    free(ann->text_buf);
    free(ann->image_buf);
    ann->text_buf = nullptr;
    ann->image_buf = nullptr;
    ann->image_buf_size = 0;
}

/* Reads the record at the file's position into ann: its deleted flag, its
 * length and where the flag lies in it. */
ArcCS qelann_ReadOne(FILE *f, AnnFormat fmt, ArcAnn *ann, uint16_t *deleted, uint32_t *len,
                     uint32_t *flag_off)
{
    if (fmt == FMT_OLD)
        return ArcDBP_AnnReadOld(f, ann, deleted, len, flag_off);
    unsigned char *rec = nullptr;
    ArcCS          rc = ArcSADB_ReadAnnotationFile(f, &rec, len);
    if (rc != ARCCS_OKAY)
        return rc;
    rc = ArcSADB_XDRAnn(ann, &rec, len, deleted, ARCXDR_OP_DECODE);
    free(rec);
    *flag_off = 6;
    return rc;
}

/* ---- listing ------------------------------------------------------------------------------- */

/* The files of one format for the listed document. */
ArcCS qelann_StartFormat(AnnFormat fmt)
{
    AnnListing &l = qelann_list;
    l.fmt = fmt;
    l.parts.clear();
    l.part = 0;
    l.pos = 0;
    l.offset = 0;

    ArcDBIni ini;
    ArcCS    rc = ArcDBP_TextRead(ARCDB_TBL_ANN, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    const char *note_dir = ArcDBP_Dir(ARCDB_DIR_NOTE);
    NoteEntry   e = qelann_Entry(ini, l.id, fmt);
    if (e.count > 0 && note_dir != nullptr)
        l.parts.push_back({ArcDBP_FilePiece(e.file) ? note_dir + e.file : std::string(), e.count});
    for (const std::string &dir : l.user_dirs) {
        ArcDBIni user;
        rc = qelann_ReadUserTable(dir, user);
        if (rc != ARCCS_OKAY)
            return rc;
        e = qelann_Entry(user, l.id, fmt);
        if (e.count > 0)
            l.parts.push_back({ArcDBP_FilePiece(e.file) ? dir + e.file : std::string(), e.count});
    }
    return ARCCS_OKAY;
}

ArcCS qelann_Next(ArcAnn *ann)
{
    AnnListing &l = qelann_list;
    for (;;) {
        if (l.part >= l.parts.size()) {
            if (l.fmt == FMT_CURRENT) {
                ArcCS rc = qelann_StartFormat(FMT_OLD);
                if (rc != ARCCS_OKAY) {
                    l.active = false;
                    return rc;
                }
                continue;
            }
            l.active = false;
            return ARCCS_NOT_EXIST;
        }
        AnnPart &p = l.parts[l.part];
        if (l.pos >= p.count) {
            ++l.part;
            l.pos = 0;
            l.offset = 0;
            continue;
        }
        FILE *f = nullptr;
        if (!p.path.empty()) {
            int fd = open(p.path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
            if (fd >= 0 && (f = fdopen(fd, "rb")) == nullptr)
                close(fd);
        }
        if (f == nullptr) {
            l.active = false;
            return ARCCS_FAILED;
        }
        uint16_t deleted = 0;
        uint32_t len = 0;
        uint32_t flag_off = 0;
        ArcCS    rc = ARCCS_FAILED;
        if (ArcOS_fseek(f, l.offset, SEEK_SET) == 0)
            rc = qelann_ReadOne(f, l.fmt, ann, &deleted, &len, &flag_off);
        fclose(f);
        if (rc != ARCCS_OKAY) {
            l.active = false;
            return rc;
        }
        ++l.pos;
        l.offset += len;
        if (deleted != 0) {
            qelann_Release(ann);
            continue;
        }
        return ARCCS_OKAY;
    }
}

/* ---- add ----------------------------------------------------------------------------------- */

/* Appends the record to the document's file in dir and counts it. On any
 * failure the file is as it was (a new file is removed). */
ArcCS qelann_Append(const std::string &dir, const std::string &id, const unsigned char *rec,
                    uint32_t len)
{
    ArcDBIni ini;
    ArcCS    rc = qelann_ReadUserTable(dir, ini);
    if (rc != ARCCS_OKAY)
        return rc;
    NoteEntry   e = qelann_Entry(ini, id, FMT_CURRENT);
    std::string name;
    bool        fresh = e.count == 0;
    int         fd = -1;
    off_t       size0 = 0;
    if (!fresh) {
        name = e.file;
        if (!ArcDBP_FilePiece(name))
            return ARCCS_FAILED;
        fd = open((dir + name).c_str(), O_WRONLY | O_APPEND | O_NOFOLLOW | O_CLOEXEC);
        struct stat st;
        if (fd < 0 || fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
            if (fd >= 0)
                close(fd);
            return ARCCS_FAILED;
        }
        size0 = st.st_size;
    } else {
        long number = qelann_Count(ArcDBP_IniGet(ini, kNotesSection, kNotesKey));
        fd = ArcDBP_UserNewFile(dir, kNoteFileFormat, &number, name);
        if (fd < 0)
            return ARCCS_FAILED;
        if (qelann_Put(dir, kNotesSection, kNotesKey, ArcDBP_IntText(number + 1)) != ARCCS_OKAY) {
            close(fd);
            unlink((dir + name).c_str());
            return ARCCS_FAILED;
        }
    }

    /* The record is on the disk before the table counts it. */
    rc = ArcDBP_WriteAll(fd, rec, len) && fsync(fd) == 0 ? ARCCS_OKAY : ARCCS_FAILED;
    if (rc == ARCCS_OKAY && fresh)
        rc = qelann_Put(dir, id.c_str(), kKeys[FMT_CURRENT].file, name);
    if (rc == ARCCS_OKAY)
        rc = qelann_Put(dir, id.c_str(), kKeys[FMT_CURRENT].count, ArcDBP_IntText(e.count + 1));
    if (rc != ARCCS_OKAY) {
        if (fresh) {
            unlink((dir + name).c_str());
            ArcDBP_UserIniPut(dir + kNoteTable, id.c_str(), kKeys[FMT_CURRENT].file, nullptr);
        } else if (ftruncate(fd, size0) != 0) {
            rc = ARCCS_FAILED;
        }
    }
    close(fd);
    return rc;
}

/* ---- delete -------------------------------------------------------------------------------- */

bool qelann_Same(const char *a, const char *b)
{
    return strcmp(a != nullptr ? a : "", b != nullptr ? b : "") == 0;
}

/* Whether the stored record rec is the note ann names. */
bool qelann_Matches(AnnFormat fmt, const ArcAnn &rec, const ArcAnn &ann)
{
    if (rec.id != ann.id || ArcOS_stricmp(rec.userid, ann.userid) != 0 || rec.type != ann.type ||
        rec.time_stamp != ann.time_stamp || rec.page != ann.page || rec.x_off != ann.x_off ||
        rec.y_off != ann.y_off)
        return false;
    if (fmt == FMT_OLD)
        return qelann_Same(rec.text_buf, ann.text_buf);
    return ArcOS_stricmp(rec.table_name, ann.table_name) == 0 &&
           rec.doc_exp_date == ann.doc_exp_date;
}

/* Writes a record's deleted flag in place: big-endian in the current
 * format, in the machine's order in the old one. */
bool qelann_Flag(FILE *f, AnnFormat fmt, int64_t at, uint16_t value)
{
    unsigned char b[2];
    if (fmt == FMT_CURRENT)
        ArcXDR_PutUnsignedShort(value, b);
    else
        memcpy(b, &value, sizeof b);
    return ArcOS_fseek(f, at, SEEK_SET) == 0 && fwrite(b, 1, sizeof b, f) == sizeof b &&
           fflush(f) == 0;
}

/* Marks the first live record of the document's file of format fmt that is
 * ann deleted and counts it. 11 when none matches. */
ArcCS qelann_DeleteIn(const std::string &dir, const std::string &id, const NoteEntry &e,
                      AnnFormat fmt, const ArcAnn &ann)
{
    if (e.count == 0 || e.file.empty())
        return ARCCS_NOT_EXIST;
    FILE *f = qelann_Open(dir, e.file, true);
    if (f == nullptr)
        return ARCCS_FAILED;
    ArcCS   rc = ARCCS_NOT_EXIST;
    int64_t at = 0;
    for (long i = 0; i < e.count; ++i) {
        ArcAnn   rec{};
        uint16_t deleted = 0;
        uint32_t len = 0;
        uint32_t flag_off = 0;
        ArcCS    r = ARCCS_FAILED;
        if (ArcOS_fseek(f, at, SEEK_SET) == 0)
            r = qelann_ReadOne(f, fmt, &rec, &deleted, &len, &flag_off);
        if (r != ARCCS_OKAY) {
            rc = r;
            break;
        }
        bool hit = deleted == 0 && qelann_Matches(fmt, rec, ann);
        qelann_Release(&rec);
        if (hit) {
            rc = ARCCS_FAILED;
            if (qelann_Flag(f, fmt, at + flag_off, 1)) {
                rc = qelann_Put(dir, id.c_str(), kKeys[fmt].deleted, ArcDBP_IntText(e.deleted + 1));
                /* An uncounted mark would make the count wrong: take it back. */
                if (rc != ARCCS_OKAY)
                    qelann_Flag(f, fmt, at + flag_off, 0);
            }
            break;
        }
        at += len;
    }
    if (fclose(f) != 0 && rc == ARCCS_OKAY)
        rc = ARCCS_FAILED;
    return rc;
}

} // namespace

/* ---- the calls ------------------------------------------------------------------------------ */

ArcCS ArcDB_AnnAdd(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, ArcAnn *ann)
{
    if (srvr == nullptr || appl_grp == nullptr || doc == nullptr || doc->handle == nullptr ||
        ann == nullptr)
        return ARCCS_FAILED;
    try {
        std::string id;
        ArcCS       rc = qelann_LookupId(srvr, appl_grp->agid, doc->handle, id);
        if (rc != ARCCS_OKAY)
            return rc;
        /* The note goes into its owner's directory: only the owner's own
         * session (or an administrator of notes) may write there. */
        if (!ArcDBP_OwnerAllowed(srvr, ann->id))
            return ARCCS_PERMISSIONS;
        unsigned char *rec = nullptr;
        uint32_t       len = 0;
        uint16_t       live = 0;
        rc = ArcSADB_XDRAnn(ann, &rec, &len, &live, ARCXDR_OP_ENCODE);
        if (rc != ARCCS_OKAY)
            return rc;
        std::string dir;
        rc = ArcDBP_UserDir(srvr, ARCDB_USER_NOTE, ann->id, true, dir);
        if (rc == ARCCS_OKAY) {
            ArcDBLockGuard lock;
            rc = lock.ok() ? qelann_Append(dir, id, rec, len) : ARCCS_FAILED;
        }
        free(rec);
        if (rc == ARCCS_OKAY && appl_grp->ann_type == 'Y')
            doc->handle->annot = 'Y';
        return rc;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_AnnCount(ArcServer *srvr, ArcAgid agid, ArcDocHandle *hndl, char *ids,
                     unsigned long *cnt)
{
    if (srvr == nullptr || hndl == nullptr || cnt == nullptr)
        return ARCCS_FAILED;
    *cnt = 0;
    try {
        std::string id;
        ArcCS       rc = qelann_LookupId(srvr, agid, hndl, id);
        if (rc != ARCCS_OKAY)
            return rc;
        ArcDBIni ini;
        rc = ArcDBP_TextRead(ARCDB_TBL_ANN, ini);
        if (rc != ARCCS_OKAY)
            return rc;
        unsigned long total = 0;
        for (AnnFormat fmt : {FMT_CURRENT, FMT_OLD})
            total += static_cast<unsigned long>(qelann_Entry(ini, id, fmt).count);
        for (const std::string &dir : qelann_UserDirs(srvr, ids)) {
            ArcDBIni user;
            rc = qelann_ReadUserTable(dir, user);
            if (rc != ARCCS_OKAY)
                return rc;
            for (AnnFormat fmt : {FMT_CURRENT, FMT_OLD}) {
                NoteEntry e = qelann_Entry(user, id, fmt);
                if (e.count > e.deleted)
                    total += static_cast<unsigned long>(e.count - e.deleted);
            }
        }
        *cnt = total;
        return total > 0 ? ARCCS_OKAY : ARCCS_NOT_EXIST;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_AnnQuery(ArcServer *srvr, ArcAgid agid, ArcDocHandle *hndl, char *ids, ArcAnn *ann)
{
    AnnListing &l = qelann_list;
    l.active = false;
    if (srvr == nullptr || hndl == nullptr || ann == nullptr)
        return ARCCS_FAILED;
    try {
        ArcCS rc = qelann_LookupId(srvr, agid, hndl, l.id);
        if (rc != ARCCS_OKAY)
            return rc;
        l.user_dirs = qelann_UserDirs(srvr, ids);
        rc = qelann_StartFormat(FMT_CURRENT);
        if (rc != ARCCS_OKAY)
            return rc;
        l.active = true;
        return qelann_Next(ann);
    } catch (const std::bad_alloc &) {
        l.active = false;
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_AnnQueryNext(ArcServer *, ArcAnn *ann)
{
    if (ann == nullptr)
        return ARCCS_FAILED;
    if (!qelann_list.active)
        return ARCCS_NOT_EXIST;
    try {
        return qelann_Next(ann);
    } catch (const std::bad_alloc &) {
        qelann_list.active = false;
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_AnnDelete(ArcServer *srvr, ArcApplGroup *appl_grp, ArcLoad *, ArcDoc *doc, ArcAnn *ann,
                      char *, ArcId id, ArcDateType)
{
    if (doc == nullptr || doc->handle == nullptr)
        return ARCCS_NOT_EXIST;
    if (srvr == nullptr || appl_grp == nullptr || ann == nullptr)
        return ARCCS_FAILED;
    try {
        std::string lookup;
        ArcCS       rc = qelann_LookupId(srvr, appl_grp->agid, doc->handle, lookup);
        if (rc != ARCCS_OKAY)
            return rc;
        /* The archive's own notes are never deleted: only the owner's. */
        std::string dir;
        rc = ArcDBP_UserDir(srvr, ARCDB_USER_NOTE, id, false, dir);
        if (rc != ARCCS_OKAY)
            return rc;
        ArcDBLockGuard lock;
        if (!lock.ok())
            return ARCCS_FAILED;
        ArcDBIni ini;
        rc = qelann_ReadUserTable(dir, ini);
        if (rc != ARCCS_OKAY)
            return rc;
        rc =
            qelann_DeleteIn(dir, lookup, qelann_Entry(ini, lookup, FMT_CURRENT), FMT_CURRENT, *ann);
        if (rc != ARCCS_NOT_EXIST)
            return rc;
        return qelann_DeleteIn(dir, lookup, qelann_Entry(ini, lookup, FMT_OLD), FMT_OLD, *ann);
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

ArcCS ArcDB_AnnUpdate(ArcServer *, ArcApplGroup *, ArcDoc *, ArcAnn *)
{
    /* Notes are kept as they were added: an update is not supported. */
    return ARCCS_FAILED;
}
