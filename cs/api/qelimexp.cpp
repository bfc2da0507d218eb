/*
 * qelimexp.cpp - segment export and import (cs/api/qelimexp.h).
 */
#include "cs/api/qelimexp.h"

#include "config/qelyb.h"
#include "cs/api/qelcsaddp.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsdq.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcssto.h"
#include "cs/priv/qelpriv.h"
#include "os/qelos.h"

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Stores a table segment file through an external load program, and rebuilds such a file from
// stored pieces. Export writes an index that cuts the file into pieces, runs the program, waits
// for it and removes the index. Import finds the migration group with its storage set, queries the
// pieces of one table, sorts them and writes them one after another into the segment file.
// Callbacks find their state through srvr->pri_cb, which is swapped for one call at a time; a
// callback's own failure stays in that state, so it is looked at after the call returns.
extern char **environ;

namespace
{

const char kMigrGroup[] = "System Migration";
const char kMigrAppl[] = "System Migration DB Table";
const char kMigrApplId[] = "D";
const char kMigrVar[] = "QELSYSMIGR";

/* The load program's environment: the process's own with QELSYSMIGR as
 * the process sees it, "1" when it has none. */
std::vector<std::string> imexp_Environment()
{
    std::vector<std::string> env;
    const size_t             n = strlen(kMigrVar);
    // Inherited settings of the variable are dropped so that the one appended below is the sole
    // entry. The character after the name must be '=': "QELSYSMIGR=0" is dropped, "QELSYSMIGRX=0"
    // is kept.
    for (char **e = environ; e != nullptr && *e != nullptr; ++e)
        if (!(strncmp(*e, kMigrVar, n) == 0 && (*e)[n] == '='))
            env.push_back(*e);
    const char *v = ArcOS_GetEnv(kMigrVar);
    env.push_back(std::string(kMigrVar) + "=" + (v != nullptr ? v : "1"));
    return env;
}

// The pointers lead into the strings of texts, so texts must outlive the result and stay unchanged
// while it is used. The closing null is the end mark that posix_spawn needs for both argv and
// envp.
std::vector<char *> imexp_Pointers(std::vector<std::string> &texts)
{
    std::vector<char *> p;
    for (std::string &t : texts)
        p.push_back(&t[0]);
    p.push_back(nullptr);
    return p;
}

/* Starts the load program and waits for it. *status is its exit status
 * (128 + the signal when a signal ended it); 0 when it ran, else the errno
 * of the failed start. */
int imexp_RunLoad(std::vector<std::string> &args, int *status)
{
    char null_dev[256] = "";
    QelYb_GetNullDir(null_dev, static_cast<int>(sizeof null_dev));
    std::vector<std::string> env = imexp_Environment();
    std::vector<char *>      argv = imexp_Pointers(args);
    std::vector<char *>      envp = imexp_Pointers(env);

    posix_spawn_file_actions_t fa;
    if (posix_spawn_file_actions_init(&fa) != 0)
        return ENOMEM;
    // The child's standard output and standard error both go to the null device, so the exit
    // status is what the caller learns from a run.
    int err = posix_spawn_file_actions_addopen(&fa, 1, null_dev, O_WRONLY, 0);
    if (err == 0)
        err = posix_spawn_file_actions_addopen(&fa, 2, null_dev, O_WRONLY, 0);
    pid_t pid = -1;
    if (err == 0)
        err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&fa);
    if (err != 0)
        return err;
    int st = 0;
    // A signal can interrupt the wait, which is then repeated. Any other failure leaves the exit
    // status unknown: *status becomes -1 with a return of 0, which the export treats as a failed
    // run because the status is not 0.
    while (waitpid(pid, &st, 0) < 0) {
        if (errno != EINTR) {
            *status = -1;
            return 0;
        }
    }
    *status = WIFEXITED(st) ? WEXITSTATUS(st) : WIFSIGNALED(st) ? 128 + WTERMSIG(st) : -1;
    return 0;
}

/* A quoted text literal of the condition: doubled quotes inside. */
std::string imexp_Literal(const char *s)
{
    std::string out = "'";
    for (const char *p = s != nullptr ? s : ""; *p != '\0'; ++p) {
        if (*p == '\'')
            out += '\'';
        out += *p;
    }
    return out + "'";
}

// Sets srvr->pri_cb for the life of the object and puts the former value back in the destructor,
// on early returns too. Its users open a small block around a single API call, so the caller's own
// pointer is back before anything else runs.
struct ImexpCB {
    void      *saved;
    ArcServer *srvr;
    ImexpCB(ArcServer *s, void *pri) : saved(s->pri_cb), srvr(s) { s->pri_cb = pri; }
    ~ImexpCB() { srvr->pri_cb = saved; }
    ImexpCB(const ImexpCB &) = delete;
    ImexpCB &operator=(const ImexpCB &) = delete;
};

/* Retrieves every collected piece, in order, into f. */
ArcCS imexp_WritePieces(ArcServer *srvr, ArcApplGroup *mig, ArcStorageSet *sset,
                        ArcImportDocs *docs, FILE *f, const char *seg_file)
{
    ArcAppl *appl = &mig->appls[0];
    ArcCS    rc = ARCCS_OKAY;
    for (ArcIndex i = 0; i < docs->num && rc == ARCCS_OKAY; ++i) {
        // A fresh record for each piece, so err starts at 0 and belongs to this piece alone.
        ArcImportDocData data = {0, f};
        {
            ImexpCB cb(srvr, &data);
            rc = ArcCS_DocGet(srvr, mig, appl, sset, docs->info[i].doc, nullptr, appl->doc_type,
                              'N', 'N', ArcCSIMPEXPP_DocData, nullptr, 0);
        }
        // ArcCSIMPEXPP_DocData answers 1 even when a write failed, so rc alone would not show it.
        // An error already in rc is kept, and the loop then ends at this piece.
        if (data.err != 0) {
            ARCCSP_LOG(srvr, ARCCSP_ROW_FILE_WRITE, 'S', seg_file, 'I', data.err);
            if (rc == ARCCS_OKAY)
                rc = ARCCS_FAILED;
        }
    }
    return rc;
}

/* Finds, sorts and writes the pieces; the group and set are the caller's. */
ArcCS imexp_Import(ArcServer *srvr, ArcApplGroup *appl_grp, ArcApplGroup *mig, ArcStorageSet *sset,
                   const char *table_name, const char *seg_file)
{
    // The first application supplies the alias and document type used later, and
    // ArcCSIMPEXPP_DocsCompare reads flds[2], hence at least three fields.
    if (mig->appls == nullptr || mig->appl_num == 0 || mig->flds == nullptr || mig->flds_num < 3)
        return ARCCS_FAILED;
    // Room for the worst case, in which every character of both texts is a quote and gets doubled.
    // The fixed text, the four outer quotes and the terminator take 43 of the 64 bytes, which
    // leaves 21 for the agid.
    std::string sql(
        64 + 2 * (strlen(table_name) +
                  strlen(mig->appls[0].alias.str != nullptr ? mig->appls[0].alias.str : "")),
        '\0');
    if (ArcCSIMPEXPP_Condition(&sql[0], sql.size(), table_name, appl_grp->agid,
                               mig->appls[0].alias.str) != 0)
        return ARCCS_FAILED;

    ArcImportDocs docs;
    memset(&docs, 0, sizeof docs);
    ArcCS rc;
    {
        ImexpCB cb(srvr, &docs);
        rc = ArcCS_DocQuery(srvr, mig, &sql[0], nullptr, nullptr, nullptr, 0, 'N', 0,
                            ArcCSIMPEXPP_DocQueryFunc);
    }
    // The query's own result need not tell that the callback stopped collecting, for want of
    // memory or at the piece limit. Without this step a shortened list could be written as a whole
    // segment.
    if (rc == ARCCS_OKAY)
        rc = docs.rc;
    if (rc == ARCCS_OKAY && docs.num == 0) {
        ARCCSP_LOG(srvr, ARCCSP_ROW_SEG_UNKNOWN, 'S', table_name);
        rc = ARCCS_FAILED;
    }
    if (rc == ARCCS_OKAY) {
        // The stable sort leaves pieces with equal keys in the order in which the query delivered
        // them.
        std::stable_sort(docs.info, docs.info + docs.num,
                         [mig](const ArcImportDocInfo &a, const ArcImportDocInfo &b) {
                             return ArcCSIMPEXPP_DocsCompare(mig, a.doc, b.doc) < 0;
                         });
        int   fd = open(seg_file, O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
        FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
        if (f == nullptr) {
            // errno is saved first because close may change it before the row is logged.
            int e = errno;
            if (fd >= 0)
                close(fd);
            ARCCSP_LOG(srvr, ARCCSP_ROW_FILE_CREATE, 'S', seg_file, 'I', e);
            rc = ARCCS_FAILED;
        } else {
            rc = imexp_WritePieces(srvr, mig, sset, &docs, f, seg_file);
            // The stream is buffered, so the last bytes may reach the file only here, and a failed
            // close counts as a failed import. The unlink below then removes the partial file.
            if (fclose(f) != 0) {
                ARCCSP_LOG(srvr, ARCCSP_ROW_FILE_CLOSE, 'S', seg_file, 'I', errno);
                if (rc == ARCCS_OKAY)
                    rc = ARCCS_FAILED;
            }
            if (rc != ARCCS_OKAY)
                (void)ArcOS_unlink(seg_file);
        }
    }
    // The documents are freed with the group's definition, so this must happen before the caller
    // frees mig.
    ArcCSIMPEXPP_DocsFree(mig, &docs);
    return rc;
}

} // namespace

/* ---- pieces of the two roads ------------------------------------------------------------------
 */

int ArcCSIMPEXPP_WriteIndex(FILE *f, const char *table_name, ArcAgid agid, const char *seg_file,
                            long long size)
{
    if (fprintf(f, "FIELD NAMES BEGIN:\nobj_name\nsequence\nagid\nappl_id\nFIELD NAMES END:\n") < 0)
        return -1;
    long seq = 1;
    // With a piece size P, a file of 2P + 10 bytes gives rows 1 (offset 0, length P), 2 (offset P,
    // length P) and 3 (offset 2P, length 10). An empty file gives the field names and no row. The
    // first five values of a row must keep the order of the names above.
    for (long long off = 0; off < size; off += ARCCSIMPEXP_PIECE_SIZE, ++seq) {
        const long long piece = ARCCSIMPEXP_PIECE_SIZE;
        long long       len = size - off < piece ? size - off : piece;
        if (fprintf(f, "%s\n%ld\n%ld\n%s\n%s\n%lld\n%lld\n", table_name, seq,
                    static_cast<long>(agid), kMigrApplId, seg_file, off, len) < 0)
            return -1;
    }
    return 0;
}

// Table T'1, agid 7 and alias D give: obj_name = 'T''1' AND agid = 7 AND appl_id = 'D'. A null
// alias becomes the empty literal. When the text and its terminator do not fit, the answer is -1
// and buf is left untouched.
int ArcCSIMPEXPP_Condition(char *buf, size_t buf_size, const char *table_name, ArcAgid agid,
                           const char *alias)
{
    std::string sql = "obj_name = " + imexp_Literal(table_name) +
                      " AND agid = " + std::to_string(agid) +
                      " AND appl_id = " + imexp_Literal(alias);
    if (buf == nullptr || sql.size() >= buf_size)
        return -1;
    memcpy(buf, sql.c_str(), sql.size() + 1);
    return 0;
}

// Takes the first group into the slot and answers 0; a further one is answered with 1 and leaves
// the slot as it is. The slot must therefore be null before the query starts.
int ArcCSIMPEXPP_SystemMigrationFunc(void *pri, ArcApplGroup *appl_grp)
{
    ArcApplGroup **slot = static_cast<ArcApplGroup **>(pri);
    if (*slot != nullptr)
        return 1;
    *slot = appl_grp;
    return 0;
}

// Answers 0 when doc has been added to the list, which ArcCSIMPEXPP_DocsFree later frees, and 1
// when it has not. After the first failure docs->rc stays set and later documents are turned away.
int ArcCSIMPEXPP_DocQueryFunc(void *pri, ArcDoc *doc)
{
    ArcImportDocs *docs = static_cast<ArcImportDocs *>(pri);
    if (docs->rc != ARCCS_OKAY)
        return 1;
    if (docs->num == docs->alloc_num) {
        if (docs->alloc_num >= ARCCSIMPEXP_MAX_DOCS) {
            docs->rc = ARCCS_FAILED; /* more pieces than the 16-bit counts hold */
            return 1;
        }
        // The sum is formed in size_t so that it cannot wrap in the narrower index type before it
        // is cut to the limit.
        size_t cap = static_cast<size_t>(docs->alloc_num) + ARCCSIMPEXP_DOCS_STEP;
        if (cap > ARCCSIMPEXP_MAX_DOCS)
            cap = ARCCSIMPEXP_MAX_DOCS;
        ArcImportDocInfo *more =
            static_cast<ArcImportDocInfo *>(realloc(docs->info, cap * sizeof(ArcImportDocInfo)));
        // A failed realloc leaves the old array valid, so docs->info is replaced only after this
        // check and the pieces collected so far can still be freed.
        if (more == nullptr) {
            docs->rc = ARCCS_MEMORY;
            return 1;
        }
        docs->info = more;
        docs->alloc_num = static_cast<ArcIndex>(cap);
    }
    docs->info[docs->num++].doc = doc;
    return 0;
}

void ArcCSIMPEXPP_DocsFree(ArcApplGroup *appl_grp, ArcImportDocs *docs)
{
    for (ArcIndex i = 0; i < docs->num; ++i)
        ArcCS_DocFree(appl_grp, docs->info[i].doc);
    free(docs->info);
    docs->info = nullptr;
    docs->num = 0;
    docs->alloc_num = 0;
}

// Orders by the numeric value of the third field, so 9 comes before 10; a document without fields
// counts as 0. Comparing instead of subtracting avoids overflow for values far apart.
int ArcCSIMPEXPP_DocsCompare(const ArcApplGroup *appl_grp, const ArcDoc *doc1, const ArcDoc *doc2)
{
    const ArcFieldFixedInfo &f = appl_grp->flds[2];
    int64_t                  a = doc1->flds != nullptr ? ArcCSP_FieldNumber(f, doc1->flds[2]) : 0;
    int64_t                  b = doc2->flds != nullptr ? ArcCSP_FieldNumber(f, doc2->flds[2]) : 0;
    return a < b ? -1 : a > b ? 1 : 0;
}

int ArcCSIMPEXPP_DocData(void *pri, char *buf, size_t len)
{
    ArcImportDocData *d = static_cast<ArcImportDocData *>(pri);
    size_t            done = 0;
    // A short write goes on with the rest: if 60 of 100 bytes are taken, the next turn offers the
    // other 40. Once err is set, later buffers of the same piece are skipped.
    while (d->err == 0 && done < len) {
        // fwrite need not set errno when it fails; clearing it first keeps an old value from being
        // reported, and EIO stands in when none was set.
        errno = 0;
        size_t n = fwrite(buf + done, 1, len - done, d->fd);
        if (n == 0)
            d->err = errno != 0 ? errno : EIO;
        done += n;
    }
    return 1;
}

// Both results are null unless ARCCS_OKAY is answered; then the caller owns and frees them. The
// set can be null even on success, when the group has no storage set id.
ArcCS ArcCSIMPEXPP_SystemMigration(ArcServer *srvr, ArcApplGroup **appl_grp_ptr,
                                   ArcStorageSet **sset_ptr)
{
    *appl_grp_ptr = nullptr;
    *sset_ptr = nullptr;
    ArcApplGroup *mig = nullptr;
    char          sel[] = "= 'System Migration'";
    ArcCS         rc;
    {
        ArcSecId   *sec = srvr->sec_id;
        ArcUsrAdmin saved = sec != nullptr ? sec->admin : 0;
        // The system right is added for this one query and the saved value is put back whatever
        // the query answers, so the session's rights are unchanged afterwards.
        if (sec != nullptr)
            sec->admin = static_cast<ArcUsrAdmin>(saved | ARC_ADMIN_SYSTEM);
        {
            ImexpCB cb(srvr, &mig);
            rc = ArcCS_ApplGroupQuery(srvr, 1, nullptr, sel, 0, ArcCSIMPEXPP_SystemMigrationFunc);
        }
        if (sec != nullptr)
            sec->admin = saved;
    }
    // A query that ends well without delivering a group has left the slot null, which is turned
    // into a failure here.
    if (rc == ARCCS_OKAY && mig == nullptr)
        rc = ARCCS_NOT_EXIST;
    if (rc != ARCCS_OKAY) {
        ARCCSP_LOG(srvr, ARCCSP_ROW_MIGR_QUERY, 'I', static_cast<int>(rc));
        ArcCS_ApplGroupFree(mig);
        return rc;
    }
    ArcStorageSet *sset = nullptr;
    if (mig->sid != 0) {
        ImexpCB cb(srvr, srvr);
        rc =
            ArcCS_StorageSetGetInfo(srvr, mig->sid, mig->migr_srvr, ArcPRIV_SSetGetInfoFunc, &sset);
    }
    if (rc != ARCCS_OKAY) {
        ArcCS_ApplGroupFree(mig);
        ArcCS_StorageSetFree(sset);
        return rc;
    }
    *appl_grp_ptr = mig;
    *sset_ptr = sset;
    return ARCCS_OKAY;
}

/* ---- export and import ------------------------------------------------------------------------
 */

ArcCS ArcCSIMPEXP_SegmentExport(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name,
                                const char *seg_file)
{
    if (srvr == nullptr || appl_grp == nullptr || table_name == nullptr || seg_file == nullptr)
        return ARCCS_FAILED;
    struct stat st;
    if (stat(seg_file, &st) != 0) {
        ARCCSP_LOG(srvr, ARCCSP_ROW_FILE_STAT, 'S', seg_file, 'I', errno);
        return ARCCS_FAILED;
    }

    std::string index = std::string(seg_file) + ".ind";
    // O_EXCL makes the export fail when the index file already exists. In that case fd is negative
    // and the existing file is not removed below.
    int   fd = open(index.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    FILE *f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (f == nullptr) {
        int e = errno;
        if (fd >= 0) {
            close(fd);
            (void)ArcOS_unlink(index.c_str());
        }
        ARCCSP_LOG(srvr, ARCCSP_ROW_FILE_OPEN, 'S', index.c_str(), 'I', e);
        return ARCCS_FAILED;
    }
    int written = ArcCSIMPEXPP_WriteIndex(f, table_name, appl_grp->agid, seg_file,
                                          static_cast<long long>(st.st_size));
    // Keeps the errno of a failed write, since fclose may overwrite it; the value from fclose is
    // used only when the writing itself went well.
    int e = errno;
    if (fclose(f) != 0 && written == 0) {
        written = -1;
        e = errno;
    }
    if (written != 0) {
        ARCCSP_LOG(srvr, ARCCSP_ROW_FILE_WRITE, 'S', index.c_str(), 'I', e);
        (void)ArcOS_unlink(index.c_str());
        return ARCCS_FAILED;
    }

    char path[4096] = "";
    QelYb_GetCommandPath(QELYB_QELLOAD, path, static_cast<int>(sizeof path));
    const char *instance = srvr->instance_name;
    // A session without an instance name falls back to the name in its local connection data, when
    // it is local and has one.
    if (instance[0] == '\0' && ArcCSP_IsLocal(srvr) && srvr->con_info.u.local.yb_name != nullptr)
        instance = srvr->con_info.u.local.yb_name;
    char log_id[24];
    snprintf(log_id, sizeof log_id, "%ld", static_cast<long>(srvr->msg_info.log_id));
    /* The password stays empty: the program trusts QELSYSMIGR. */
    std::vector<std::string> args = {
        path, "-h",      instance, "-f",       "-n",    "-v",
        "-a", kMigrAppl, "-g",     kMigrGroup, "-u",    srvr->msg_info.userid,
        "-p", "",        "-P",     log_id,     seg_file};
    int   status = 0;
    int   err = imexp_RunLoad(args, &status);
    ArcCS rc = ARCCS_OKAY;
    // err means that the program could not be started, and the whole command is logged; a nonzero
    // status means that it started but did not end well, and the table is logged with that status.
    // The index file is removed in both cases and after success.
    if (err != 0) {
        std::string cmd;
        for (const std::string &a : args)
            cmd += (cmd.empty() ? "" : " ") + a;
        ARCCSP_LOG(srvr, ARCCSP_ROW_COMMAND_FAILED, 'S', cmd.c_str(), 'I', err);
        rc = ARCCS_FAILED;
    } else if (status != 0) {
        ARCCSP_LOG(srvr, ARCCSP_ROW_SEG_MIGR_FAILED, 'S', appl_grp->name, 'I',
                   static_cast<int>(appl_grp->agid), 'S', table_name, 'I', status);
        rc = ARCCS_FAILED;
    }
    (void)ArcOS_unlink(index.c_str());
    return rc;
}

ArcCS ArcCSIMPEXP_SegmentImport(ArcServer *srvr, ArcApplGroup *appl_grp, const char *table_name,
                                const char *seg_file)
{
    if (srvr == nullptr || appl_grp == nullptr || table_name == nullptr || seg_file == nullptr)
        return ARCCS_FAILED;
    ArcApplGroup  *mig = nullptr;
    ArcStorageSet *sset = nullptr;
    ArcCS          rc = ArcCSIMPEXPP_SystemMigration(srvr, &mig, &sset);
    if (rc == ARCCS_OKAY)
        rc = imexp_Import(srvr, appl_grp, mig, sset, table_name, seg_file);
    // Reached on success and failure alike; imexp_Import has already freed the documents that
    // depend on mig.
    ArcCS_ApplGroupFree(mig);
    ArcCS_StorageSetFree(sset);
    return rc;
}
