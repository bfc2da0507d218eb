/*
 * qelcssmblklog.cpp - the bulk log and the helpers that the bulk operations
 * share: storage sets of a run, the in-memory object, settings and system-
 * log rows (cs/sm/qelcssmblk.h).
 */
#include "cs/sm/qelcssmblk.h"

#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/priv/qelpriv.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <unistd.h>

namespace
{

/* Message-table rows of the log. */
constexpr int kRowUnlink = 87;
constexpr int kRowOpen = 95;
constexpr int kRowSeek = 96;
constexpr int kRowRead = 99;
constexpr int kRowWrite = 100;
constexpr int kRowClose = 102;
constexpr int kRowConverter = 245;

constexpr ArcIconvCP kUtf8 = 1208;

/* The page header: the column titles start at 0, 61 and 74. */
constexpr const char kHeader[] =
    "BULK DOCUMENT RETRIEVAL\n\nApplication Group                                            "
    "Agid         Flds->Handle\n-----------------------------------------------------------"
    "---------------------------\n";
// A 60-byte name and a space put the id at column 61; the 12-byte id and a space put the rest at
// 74, so this width, the formats in ArcCSSMP_BulkLogWrite and the titles in kHeader must change
// together.
constexpr int kNameWidth = 60;

/* The group-field mask bit of the fields that a log line shows. */
constexpr ArcFldMask kFldLogged = 0x20u;

// Keeps the first failure: a later one, such as a close that fails after a failed write, does not
// replace the code that LOG_TERM finally answers.
void qelcssmblk_Fail(BulkLogHandle *log, ArcCS rc)
{
    if (log->rc == ARCCS_OKAY)
        log->rc = rc;
}

/* Writes text as one line of the file, converted when the converter is
 * there (a text it cannot convert goes as it is). */
void qelcssmblk_Put(BulkLogHandle *log, const char *text, size_t len)
{
    // After the first failure nothing more reaches the file, so callers may go on logging without
    // a check after each line.
    if (log->fd == nullptr || log->rc != ARCCS_OKAY)
        return;
    const char *out = text;
    size_t      out_len = len;
    if (log->iconv_hndl != nullptr && log->iconv_buf != nullptr) {
        // n goes in as the room in iconv_buf and comes back as the converted length, which may
        // differ from len.
        size_t n = ARCSM_BULKLOG_LINE;
        if (ArcICONV_ConvertValue(log->iconv_hndl, text, len, log->iconv_buf, &n) ==
            ARCICONV_OKAY) {
            out = log->iconv_buf;
            out_len = n;
        }
    }
    if (fwrite(out, 1, out_len, log->fd) != out_len) {
        ArcCSSMP_MsgFile(log->srvr, kRowWrite, log->filename, errno, __FILE__, __LINE__);
        qelcssmblk_Fail(log, ARCCS_FAILED);
    }
}

// Compares ids, not pointers, so two objects for one group count as the same. A null never
// matches, which is how a cleared prev_appl_grp forces the name onto the next line.
bool qelcssmblk_SameGroup(const ArcApplGroup *a, const ArcApplGroup *b)
{
    return a != nullptr && b != nullptr && a->agid == b->agid;
}

/* Appends printf output to the line, cut where the line buffer ends. */
void qelcssmblk_Append(char *line, size_t *used, size_t cap, const char *fmt, ...)
    __attribute__((format(printf, 4, 5)));
void qelcssmblk_Append(char *line, size_t *used, size_t cap, const char *fmt, ...)
{
    if (*used + 1 >= cap)
        return;
    va_list va;
    va_start(va, fmt);
    // vsnprintf answers the length it wanted, not the length it stored, so used is limited. With
    // cap 65535 and used 74, a text of 70000 bytes moves used to 65534, the place of the
    // terminating null.
    int n = vsnprintf(line + *used, cap - *used, fmt, va);
    va_end(va);
    if (n < 0)
        return;
    *used += static_cast<size_t>(n) < cap - *used ? static_cast<size_t>(n) : cap - *used - 1;
}

} // namespace

/* ---- the log ----------------------------------------------------------------------------------
 */

ArcCS ArcCSSMP_BulkLogProcess(BulkLogHandle *log, BulkLogStatus step)
{
    switch (step) {
    case LOG_INIT: {
        // The caller sets srvr and pri_cb before LOG_INIT, so both are carried across the
        // clearing. Everything else is lost, so a log that is still open must go through LOG_TERM
        // first, or its stream and buffers leak.
        ArcServer *srvr = log->srvr;
        void      *pri = log->pri_cb;
        memset(log, 0, sizeof *log);
        log->srvr = srvr;
        log->pri_cb = pri;
        break;
    }
    case LOG_OPEN: {
        int fd = ArcPRIV_CreateTmpFile(log->filename, sizeof log->filename, "BULKLOG", nullptr);
        if (fd < 0) {
            // An empty name means that not even the path could be built, so there is no file to
            // name in a row and only the code is set.
            if (log->filename[0] == '\0') {
                qelcssmblk_Fail(log, ARCCS_MEMORY);
                break;
            }
            ArcCSSMP_MsgFile(log->srvr, kRowOpen, log->filename, errno, __FILE__, __LINE__);
            qelcssmblk_Fail(log, ARCCS_FAILED);
            break;
        }
        // Set before the steps below, so that LOG_TERM removes the file even when the buffers or
        // the stream cannot be had.
        log->created = 1;
        /* The server's code page: the archive's own on a local connection,
         * whose session learns none at logon. */
        ArcIconvCP cp = static_cast<ArcIconvCP>(log->srvr->os_srvr.cp);
        if (cp == 0)
            cp = static_cast<ArcIconvCP>(ArcDBP_SystemCodePage());
        // A missing converter does not fail the log: a row records it and the lines go out
        // unconverted.
        if (ArcICONV_Init(log->srvr->iconv_startup_hndl, cp, kUtf8, &log->iconv_hndl) !=
            ARCICONV_OKAY) {
            log->iconv_hndl = nullptr;
            (void)ArcCS_Msg(log->srvr, kRowConverter, 'I', static_cast<int>(cp), 'I',
                            static_cast<int>(kUtf8), 'S', __FILE__, 'I', __LINE__, 'V');
        }
        log->iconv_buf = static_cast<char *>(malloc(ARCSM_BULKLOG_LINE));
        log->line_buf = static_cast<char *>(malloc(ARCSM_BULKLOG_LINE));
        // "w+" lets the same stream write the log and later read it back. An open stream also
        // proves that both buffers exist, which ArcCSSMP_BulkLogWrite relies on.
        log->fd =
            log->iconv_buf != nullptr && log->line_buf != nullptr ? fdopen(fd, "w+") : nullptr;
        // The descriptor belongs to the stream only once fdopen succeeds, so here it must be
        // closed directly. The buffers stay for LOG_TERM to free.
        if (log->fd == nullptr) {
            close(fd);
            qelcssmblk_Fail(log, ARCCS_MEMORY);
        }
        break;
    }
    case LOG_READ:
        log->buf_len = 0;
        if (log->fd == nullptr || log->done)
            break;
        log->buf_len = fread(log->buf, 1, sizeof log->buf, log->fd);
        // Only an empty read ends the log; a short piece is handed on and the next call finds the
        // end. ferror then tells a read error from the end of the file.
        if (log->buf_len == 0) {
            log->done = 1;
            if (ferror(log->fd)) {
                ArcCSSMP_MsgFile(log->srvr, kRowRead, log->filename, errno, __FILE__, __LINE__);
                qelcssmblk_Fail(log, ARCCS_FAILED);
            }
        }
        break;
    case LOG_WRITE:
        qelcssmblk_Put(log, log->line, log->line_len);
        break;
    case LOG_FLUSH:
        if (log->fd == nullptr)
            break;
        // The stream must be flushed or repositioned between writing and reading. Flushing first
        // also brings out write errors that fwrite left in the buffer, before the log is attached
        // to a row.
        if (fflush(log->fd) != 0) {
            ArcCSSMP_MsgFile(log->srvr, kRowWrite, log->filename, errno, __FILE__, __LINE__);
            qelcssmblk_Fail(log, ARCCS_FAILED);
        } else if (fseek(log->fd, 0, SEEK_SET) != 0) {
            (void)ArcCS_Msg(log->srvr, kRowSeek, 'S', log->filename, 'I', 0, 'I', 0, 'I', errno,
                            'S', __FILE__, 'I', __LINE__, 'V');
            qelcssmblk_Fail(log, ARCCS_FAILED);
        }
        // Lets LOG_READ start again from the first byte after each rewind.
        log->done = 0;
        break;
    case LOG_CLOSE:
        if (log->fd != nullptr && fclose(log->fd) != 0) {
            ArcCSSMP_MsgFile(log->srvr, kRowClose, log->filename, errno, __FILE__, __LINE__);
            qelcssmblk_Fail(log, ARCCS_FAILED);
        }
        // fclose gives up the stream even when it fails, so the pointer is cleared in both cases
        // and LOG_TERM does not close it again.
        log->fd = nullptr;
        break;
    case LOG_TERM:
        if (log->fd != nullptr)
            (void)ArcCSSMP_BulkLogProcess(log, LOG_CLOSE);
        if (log->created && unlink(log->filename) != 0) {
            ArcCSSMP_MsgFile(log->srvr, kRowUnlink, log->filename, errno, __FILE__, __LINE__);
            qelcssmblk_Fail(log, ARCCS_FAILED);
        }
        // The flag and the pointers are cleared as each resource goes, so a repeated LOG_TERM
        // finds nothing left to release.
        log->created = 0;
        if (log->iconv_hndl != nullptr)
            ArcICONV_Term(log->iconv_hndl);
        log->iconv_hndl = nullptr;
        free(log->iconv_buf);
        log->iconv_buf = nullptr;
        free(log->line_buf);
        log->line_buf = nullptr;
        break;
    }
    // This is the log's state, not the step's own result: a step that succeeds still answers an
    // earlier failure.
    return log->rc;
}

// The format must end with a line feed, because one is added only to a line that was cut. appl_grp
// must not be null, since its name and id are read whenever the group changes.
ArcCS ArcCSSMP_BulkLogWrite(BulkLogHandle *log, const ArcApplGroup *appl_grp, const char *fmt, ...)
{
    if (log->fd == nullptr)
        return log->rc;
    // rows counts group and document lines, not header lines, so a page begins at 0, 60, 120 and
    // so on. The first page gets no form feed.
    if (log->rows % ARCSM_BULKLOG_PAGE == 0) {
        if (log->rows > 0)
            qelcssmblk_Put(log, "\f", 1);
        qelcssmblk_Put(log, kHeader, sizeof kHeader - 1);
        log->prev_appl_grp = nullptr;
    }
    /* The line is formatted in the line buffer's size: a longer one is cut,
     * and every line still ends with its line feed. */
    char        *line = log->line_buf;
    const size_t cap = ARCSM_BULKLOG_LINE;
    size_t       used = 0;
    // The blank columns are as wide as the filled ones, 60 + 1 + 12 + 1 = 74, so the text after
    // them lines up on both kinds of line.
    if (qelcssmblk_SameGroup(appl_grp, log->prev_appl_grp)) {
        qelcssmblk_Append(line, &used, cap, "%-*s %-12s ", kNameWidth, "", "");
    } else {
        char agid[16];
        snprintf(agid, sizeof agid, "%ld", static_cast<long>(appl_grp->agid));
        // The width pads a short name and the precision cuts a long one at 60 bytes, so no name
        // can shift the columns after it.
        qelcssmblk_Append(line, &used, cap, "%-*.*s %-12s ", kNameWidth, kNameWidth, appl_grp->name,
                          agid);
    }
    va_list va;
    va_start(va, fmt);
    int n = vsnprintf(line + used, cap - used, fmt, va);
    va_end(va);
    if (n > 0)
        used += static_cast<size_t>(n) < cap - used ? static_cast<size_t>(n) : cap - used - 1;
    // used reaches cap - 1 only when the buffer is full. The last byte then gives way to the line
    // feed, unless the line fitted exactly and already ends with one.
    if (used == cap - 1 && line[used - 1] != '\n')
        line[used - 1] = '\n';
    log->line = line;
    log->line_len = used;
    (void)ArcCSSMP_BulkLogProcess(log, LOG_WRITE);
    log->line = nullptr;
    // The pointer is kept, not a copy, and the next line reads its agid, so the group must live
    // until then.
    log->prev_appl_grp = appl_grp;
    ++log->rows;
    return log->rc;
}

ArcCS ArcCSSMP_BulkLogPrint(BulkLogHandle *log, const ArcApplGroup *appl_grp, const ArcDoc *doc,
                            int processed)
{
    if (doc == nullptr) {
        // These lines also count in rows, through the write below.
        ++log->rows_disabled;
        return ArcCSSMP_BulkLogWrite(log, appl_grp, "%s", "--LOGGING DISABLED--\n");
    }
    /* The fields' text; the line is cut to the line buffer when written. */
    std::string flds = processed ? "" : "--NOT PROCESSED-- ";
    char        value[64];
    // A flag is needed because flds may already hold the "--NOT PROCESSED-- " mark, so its being
    // empty would not show whether a field has been added.
    bool        first = true;
    // doc->flds runs parallel to the group's field table, so one index serves both. A document
    // without fields gets just the handle after "->".
    for (ArcIndex i = 0; doc->flds != nullptr && i < appl_grp->flds_num; ++i) {
        const ArcFieldFixedInfo &f = appl_grp->flds[i];
        const ArcField          &v = doc->flds[i];
        if ((f.mask & kFldLogged) == 0 ||
            (f.type != 'S' && !ArcCSSMP_FieldText(f.type, &v, value, sizeof value)))
            continue;
        if (!first)
            flds += ',';
        // Strings are quoted and a null one shows as ''. A string Smith and a 'D' value of 12.5
        // give 'Smith',12.50; skipped fields leave no empty place between commas.
        flds += f.type == 'S' ? std::string("'") + (v.str != nullptr ? v.str : "") + "'" : value;
        first = false;
    }
    const ArcDocHandle *h = doc->handle;
    // The handle's name is bounded by its array size, as it may fill the array without a
    // terminating null. doc->handle itself must be set.
    return ArcCSSMP_BulkLogWrite(
        log, appl_grp, "%s->%.*s,%lu,%lu,%lu,%lu,0x%02X,0x%02X,%ld,%hd,%hd\n", flds.c_str(),
        static_cast<int>(strnlen(h->name, sizeof h->name)), h->name,
        static_cast<unsigned long>(h->off), static_cast<unsigned long>(h->len),
        static_cast<unsigned long>(h->comp_off), static_cast<unsigned long>(h->comp_len),
        static_cast<unsigned>(h->annot), static_cast<unsigned>(h->comp_type),
        static_cast<long>(h->rid), h->pri_nid, h->sec_nid);
}

int ArcCSSMP_BulkLogFunc(void *pri_cb, char **data, size_t *len)
{
    auto *log = static_cast<BulkLogHandle *>(pri_cb);
    *data = nullptr;
    *len = 0;
    // A failure looks like the end of the data to the caller of this callback; only log->rc tells
    // them apart. A piece lasts until the next call, which reads over it.
    if (log->rc != ARCCS_OKAY || ArcCSSMP_BulkLogProcess(log, LOG_READ) != ARCCS_OKAY)
        return 0;
    if (log->buf_len > 0) {
        *data = log->buf;
        *len = log->buf_len;
    }
    return 0;
}

ArcCS ArcCSSMP_BulkLogEnd(BulkLogHandle *log, int send, int msg, double seconds, long num_docs)
{
    (void)ArcCSSMP_BulkLogProcess(log, LOG_FLUSH);
    if (send && log->rc == ARCCS_OKAY) {
        char time_text[32];
        // Rounds to milliseconds: 1.23456 becomes "1.235".
        snprintf(time_text, sizeof time_text, "%.3f", seconds);
        ArcServer *srvr = log->srvr;
        void      *saved = srvr->pri_cb;
        // The store callback needs the log as its pri_cb, so the connection carries the log for
        // this one call and gets its own value back afterwards. The row's own result is dropped
        // and does not change the answer.
        srvr->pri_cb = log;
        if (num_docs >= 0)
            (void)ArcCSSMP_HandleMsg(srvr, msg, nullptr, ARC_COMP_NOT_CHOSEN, ArcCSSMP_BulkLogFunc,
                                     'S', time_text, 'I', static_cast<int>(num_docs), 'S', __FILE__,
                                     'I', __LINE__, 'V');
        else
            (void)ArcCSSMP_HandleMsg(srvr, msg, nullptr, ARC_COMP_NOT_CHOSEN, ArcCSSMP_BulkLogFunc,
                                     'S', time_text, 'S', __FILE__, 'I', __LINE__, 'V');
        srvr->pri_cb = saved;
    }
    (void)ArcCSSMP_BulkLogProcess(log, LOG_CLOSE);
    // Runs whether or not the row was sent, so the file and buffers go on every path.
    return ArcCSSMP_BulkLogProcess(log, LOG_TERM);
}

int ArcCSSMP_FieldText(char type, const ArcField *v, char *buf, size_t size)
{
    switch (type) {
    case 'B':
        snprintf(buf, size, "%lld", static_cast<long long>(v->b));
        return 1;
    case 'D':
        snprintf(buf, size, "%.2f", v->d);
        return 1;
    case 'I':
        snprintf(buf, size, "%ld", static_cast<long>(v->i));
        return 1;
    case 'N':
        snprintf(buf, size, "%hd", v->n);
        return 1;
    // buf is left untouched here, so the caller must test the answer before using it. Strings also
    // land here and are handled by the caller.
    default:
        return 0;
    }
}

int ArcCSSMP_WriteAll(int fd, const char *buf, size_t len)
{
    while (len > 0) {
        ssize_t n = write(fd, buf, len);
        // A signal before any byte was written is no failure; the same bytes are tried again.
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes nothing and sets no errno is answered as ENOSPC, since trying again
        // could loop forever.
        if (n <= 0)
            return n < 0 ? errno : ENOSPC;
        // write may take only part: of 10000 bytes with 4096 written, the next turn sends the
        // remaining 5904.
        buf += n;
        len -= static_cast<size_t>(n);
    }
    return 0;
}

/* ---- storage sets -----------------------------------------------------------------------------
 */

ArcCS ArcCSSMP_StorageSetGet(ArcServer *srvr, ArcApplGroup *appl_grp, SSetList **list,
                             ArcStorageSet **sset)
{
    *sset = nullptr;
    if (appl_grp->sid == 0)
        return ARCCS_OKAY;
    for (SSetList *l = *list; l != nullptr; l = l->next)
        if (l->sset != nullptr && l->sset->sid == appl_grp->sid) {
            *sset = l->sset;
            return ARCCS_OKAY;
        }
    auto get = ArcCSUP_Get()->StorageSetGetInfo;
    if (get == nullptr)
        return ARCCS_FAILED;
    // Allocated before the fetch, so that running out of memory cannot strand a set already
    // fetched.
    auto *entry = static_cast<SSetList *>(calloc(1, sizeof(SSetList)));
    if (entry == nullptr)
        return ARCCS_MEMORY;
    /* The node callback answers this connection for the nodes it serves. */
    void *saved = srvr->pri_cb;
    srvr->pri_cb = srvr;
    ArcCS rc = get(srvr, appl_grp->sid, appl_grp->migr_srvr, ArcPRIV_SSetGetInfoFunc, &entry->sset);
    srvr->pri_cb = saved;
    // A failed fetch is not kept in the list, so the next call for that id tries again.
    if (rc != ARCCS_OKAY) {
        free(entry);
        return rc;
    }
    // The list now owns the set; the caller only borrows *sset, until ArcCSSMP_StorageSetFree.
    entry->next = *list;
    *list = entry;
    *sset = entry->sset;
    return ARCCS_OKAY;
}

void ArcCSSMP_StorageSetFree(SSetList **list)
{
    auto release = ArcCSUP_Get()->StorageSetFree;
    while (*list != nullptr) {
        // Read before the entry is freed. The loop leaves *list null, so the list can be filled
        // again.
        SSetList *next = (*list)->next;
        if ((*list)->sset != nullptr && release != nullptr)
            (void)release((*list)->sset);
        free(*list);
        *list = next;
    }
}

/* ---- the in-memory object ---------------------------------------------------------------------
 */

int ArcCSSMP_InMemoryGetFunc(void *pri_cb, char *buf, size_t len)
{
    // Answers 0 when it keeps buf itself and 1 when it does not. Pieces of 4096 and 100 bytes give
    // 0 with len 4096, then 1 with len 4196.
    auto *m = static_cast<InMemoryHandle *>(pri_cb);
    if (buf == nullptr || len == 0 || m->rc != ARCCS_OKAY)
        return 1;
    if (m->buf == nullptr) {
        m->buf = buf;
        m->len = len;
        return 0;
    }
    // The kept first piece is grown here, so it must come from malloc. The result goes to a
    // separate pointer because a failed realloc leaves the old block valid and still held in
    // m->buf.
    char *more = static_cast<char *>(realloc(m->buf, m->len + len));
    if (more == nullptr) {
        m->rc = ARCCS_MEMORY;
        return 1;
    }
    memcpy(more + m->len, buf, len);
    m->buf = more;
    m->len += len;
    return 1;
}

/* ---- settings and rows ------------------------------------------------------------------------
 */

long ArcCSSMP_CfgNumber(ArcServer *srvr, const char *key, long def)
{
    char value[64];
    ArcPROF_BufferGetPrivateProfileString("CFG", key, "", value, sizeof value,
                                          srvr->con_info.u.local.yb_cfg);
    if (value[0] == '\0')
        return def;
    // def stands in only for a missing or empty setting. Text that does not start with a number
    // gives 0, and "12abc" gives 12.
    return strtol(value, nullptr, 10);
}

ArcCS ArcCSSMP_HandleMsg(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                         ArcDataStoreFunc func, int type, ...)
{
    auto handle = ArcCSUP_Get()->HandleMsgv;
    if (handle == nullptr)
        return ARCCS_FAILED;
    va_list va;
    // The first insert's type is a named parameter, so the list starts at its value and the type
    // is passed on separately. The inserts must end with 'V'.
    va_start(va, type);
    ArcCS rc = handle(srvr, msg, hndl, comp_type, func, type, va);
    va_end(va);
    return rc;
}

// Callers pass errno as an argument, so it is read before the message call can change it, and
// their own __FILE__ and __LINE__, so the row names the failing place rather than this helper.
void ArcCSSMP_MsgFile(ArcServer *srvr, int row, const char *path, int err, const char *file,
                      int line)
{
    (void)ArcCS_Msg(srvr, row, 'S', path, 'I', err, 'S', file, 'I', line, 'V');
}
