/*
 * qelcssmprt.cpp - the routine of bulk print and bulk text search
 * (cs/sm/qelcssmblk.h ArcCSSMP_DocBulkPrintSearch, cs/sm/qelcssmprt.h): gathering
 * the documents into print (work) files, print permission and resource
 * groups, fetching the data through the bulk retrieval into the files in
 * the caller's order, and the parts of large objects.
 *
 * Settings (section CFG, numbers): QEL_SERVER_PRINT_CONTROL_FILE (default
 * 0), QEL_SERVER_PRINT_RESOURCES (1: resource groups are printed),
 * QEL_SERVER_PRINT_UNIQUE_DOCS (1: one print file per document).
 */
#include "cs/sm/qelcssmprt.h"

#include "cs/rec/qelcsfree.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/base/qelparms.h"
#include "cs/priv/qelpriv.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "utils/qelutils.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// The message rows tell which step on a file failed. The open, write and close rows have the same
// numbers as in qelcssmprtout.cpp, so keep the two lists in step.
constexpr int kRowOpen = 95;
constexpr int kRowRead = 99;
constexpr int kRowWrite = 100;
constexpr int kRowClose = 102;
constexpr int kRowPermission = 153;

constexpr ArcDataPerms kDocPermPrint = 0x10u;
// The largest size still accepted: 4095 bytes of option lines pass and 4096 are refused. The page
// limit below works the same way.
constexpr size_t       kOptLinesMax = 4095; /* the option lines' buffer */
constexpr size_t       kPagesMax = 1023;    /* the page ranges' buffer */
// Bounds the probing for print directories at the start of a run, in case ArcPRIV_PrintDir never
// answers null.
constexpr int          kPrintDirsMax = 4096;
constexpr size_t       kCopyPiece = 4096;
constexpr int          kErrDescriptor = 12; /* err of a descriptor that cannot be read */

/* The resource copy state (ArcResGetFuncParms). */
struct ArcResGetFuncParms {
    // The errno of the first failed write, 0 while all is well. Once it is set, the callback drops
    // further data.
    int err;
    int fd;
};

void qelcssmprt_Msg(ArcServer *srvr, int row, const std::string &path, int err, int line)
{
    // The line comes from the caller, so the message points at the step that failed and not at
    // this helper.
    ArcCSSMP_MsgFile(srvr, row, path.c_str(), err, __FILE__, line);
}

/* Opens a file of this run for writing, never through a link. */
int qelcssmprt_OpenOut(const std::string &path, bool append)
{
    // There is no O_CREAT: the file must already exist from qelcssmprt_NewFile. Truncation is for
    // the resources, which start a file; documents are appended behind them. O_CLOEXEC keeps the
    // descriptor out of programs started later.
    return open(path.c_str(), O_WRONLY | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC));
}

/* ---- settings and option texts ------------------------------------------------------------- */

void qelcssmprt_Line(std::string &out, char *value)
{
    // Takes over the value and frees it. A missing value still gives an empty line, so the options
    // after it keep their line positions.
    out += value != nullptr ? value : "";
    out += '\n';
    free(value);
}

/* The option lines of the printer type and the page ranges of the print
 * options; ARCCS_FAILED when either passes its buffer. */
ArcCS qelcssmprt_Options(PrintRun &run)
{
    const char *o = run.options != nullptr ? run.options : "";
    if (run.prt != nullptr && run.prt->type == 'F') {
        // The order of this table is the order of the lines in the options file, nine in all, so
        // moving an entry changes what a reader of that file finds on a given line.
        char *(*const fax[])(const char *) = {
            ParmsGetPrtOptionsSenderSubject,   ParmsGetPrtOptionsSenderCoverpage,
            ParmsGetPrtOptionsSenderFrom,      ParmsGetPrtOptionsSenderCompany,
            ParmsGetPrtOptionsSenderTelephone, ParmsGetPrtOptionsSenderFax,
            ParmsGetPrtOptionsRecipientAttn,   ParmsGetPrtOptionsRecipientFax,
            ParmsGetPrtOptionsRecipientCompany};
        for (auto get : fax)
            qelcssmprt_Line(run.opt_lines, get(o));
    } else if (run.prt != nullptr && run.prt->type == 'I') {
        for (int n = 1; n <= 6; ++n)
            qelcssmprt_Line(run.opt_lines, ParmsGetPrtOptionsFrom(o, n));
        for (int n = 1; n <= 6; ++n)
            qelcssmprt_Line(run.opt_lines, ParmsGetPrtOptionsTo(o, n));
    }
    // Ranges are numbered from 1 and end at the first one with a zero begin or end. Ranges 1 to 3
    // and 7 to 9 give "1-3,7-9". The size test stops the loop as soon as the text is too long, and
    // the check below then refuses it.
    for (int n = 1; run.pages.size() <= kPagesMax; ++n) {
        long begin = 0, end = 0;
        ParmsGetPrtOptionsPageRange(o, &begin, &end, n);
        if (begin == 0 || end == 0)
            break;
        char pair[64];
        snprintf(pair, sizeof pair, "%s%ld-%ld", run.pages.empty() ? "" : ",", begin, end);
        run.pages += pair;
    }
    /* Options or page ranges that do not fit are refused rather than cut:
     * a cut would print other pages than the ones asked for. */
    if (run.opt_lines.size() > kOptLinesMax || run.pages.size() > kPagesMax)
        return ARCCS_FAILED;
    return ARCCS_OKAY;
}

/* ---- gathering ----------------------------------------------------------------------------- */

template <class T>
void qelcssmprt_Own(std::vector<T *> &list, T *p)
{
    // A caller may hand over the same group or application with many documents. Keeping each
    // pointer once means the clean-up frees it once; null is ignored.
    if (p == nullptr)
        return;
    for (T *q : list)
        if (q == p)
            return;
    list.push_back(p);
}

// Adds a print file at the end of the list and creates it empty on disk. The entry stays in the
// list on failure, but created is still false then, so the clean-up does not unlink anything for
// it.
ArcCS qelcssmprt_NewFile(PrintRun &run, ArcApplGroup *ag, ArcAppl *appl, ArcDoc *doc, int is_lo,
                         unsigned long id)
{
    ArcPrintParms &p = run.parms;
    p.files.emplace_back();
    PrintFile &pf = p.files.back();
    pf.appl_grp = ag;
    pf.appl = appl;
    pf.rid = doc->handle->rid;
    // The option text belongs to the print file and is freed in the final clean-up.
    pf.options =
        appl->fixed_view != nullptr ? ParmsGetServerWexoPrintOptions(appl->fixed_view) : nullptr;
    snprintf(pf.copies, sizeof pf.copies, "%d",
             ParmsGetPrtOptionsCopies(run.options != nullptr ? run.options : ""));
    pf.is_lo = is_lo;
    pf.id = id;
    /* The files are spread over the print directories in turn. */
    int  dir = static_cast<int>((p.files.size() - 1) % static_cast<size_t>(run.dirs)) + 1;
    char rnd[24], slot[24], name[4096];
    snprintf(rnd, sizeof rnd, "%d", run.random);
    // Gather adds the slot before calling here, so the count starts at 1. When documents 2 to 4
    // share a file, it is numbered 2 and the next file 5.
    snprintf(slot, sizeof slot, "%ld", static_cast<long>(p.slots.size()));
    int fd = ArcPRIV_CreatePrintFile(name, sizeof name, dir, rnd, slot);
    if (fd < 0) {
        qelcssmprt_Msg(run.srvr, kRowOpen, name, errno, __LINE__);
        return ARCCS_FAILED;
    }
    // The descriptor is not kept: later steps reopen the file by name for each write, so a run
    // with many documents does not hold a descriptor per file.
    close(fd);
    pf.filename = name;
    pf.created = true;
    return ARCCS_OKAY;
}

// Asks the caller's function for documents until it gives none, and makes a slot for each in the
// caller's order. Slots of one file are always neighbours in the list, which qelcssmprt_Complete
// relies on. A nonzero answer from the function cancels the run; no documents at all is still
// ARCCS_OKAY.
ArcCS qelcssmprt_Gather(PrintRun &run)
{
    ArcPrintParms &p = run.parms;
    ArcApplGroup  *prev_ag = nullptr;
    ArcAppl       *prev_appl = nullptr;
    bool           prev_lo = false;
    for (;;) {
        ArcApplGroup *ag = nullptr;
        ArcAppl      *appl = nullptr;
        ArcDoc       *doc = nullptr;
        unsigned long id = 0;
        int           stop = run.searching ? run.search_func(run.pri_cb, &ag, &appl, &doc, &id)
                                           : run.print_func(run.pri_cb, &ag, &appl, &doc);
        // Ownership is recorded before any check, so that groups and applications are freed even
        // when this call ends the gathering.
        if (run.free_data) {
            qelcssmprt_Own(run.own_groups, ag);
            qelcssmprt_Own(run.own_appls, appl);
        }
        if (stop != 0 || doc == nullptr) {
            // The function can stop and still hand over a document. No slot holds it yet, so it
            // has to be freed here.
            if (doc != nullptr && run.free_data)
                ArcCS_DocFree(ag != nullptr ? ag : prev_ag, doc);
            return stop != 0 ? ARCCS_CANCEL : ARCCS_OKAY;
        }
        /* A document without a group is the previous one's; a document
         * with a group names its application. */
        const bool own_appl = appl != nullptr;
        // A group without an application is made null here and refused below. So is a first
        // document that comes without a group, as there is no previous one to take over.
        if (ag == nullptr)
            ag = prev_ag;
        else if (appl == nullptr)
            ag = nullptr;
        if (appl == nullptr)
            appl = prev_appl;
        if (ag == nullptr || appl == nullptr || doc->handle == nullptr) {
            if (run.free_data)
                ArcCS_DocFree(ag != nullptr ? ag : prev_ag, doc);
            return ARCCS_FAILED;
        }
        const bool is_lo = ArcCS_DocIsLargeObject(doc->handle) != 0;
        bool       share = false;
        // A document joins the last file when the caller named no application for it, both are
        // type 'A' with the same resource group, neither is a large object, resources are printed
        // and one file per document is not asked for. A search never shares, because its results
        // belong to single documents.
        if (!run.searching && !own_appl && !p.files.empty()) {
            const PrintFile &last = p.files.back();
            share = doc->handle->rid == last.rid && appl->doc_type == 'A' &&
                    last.appl->doc_type == 'A' && !is_lo && !prev_lo && run.print_resources != 0 &&
                    run.unique_docs == 0;
        }
        // The slot takes the document before the file is made, so the clean-up can reach it if
        // that fails.
        p.slots.emplace_back();
        p.slots.back().doc = doc;
        if (!share) {
            ArcCS rc = qelcssmprt_NewFile(run, ag, appl, doc, is_lo ? 1 : 0, id);
            if (rc != ARCCS_OKAY)
                return rc;
            // The first document of a file may be written at once; one that shares the file has to
            // wait for its turn.
            p.slots.back().expected = true;
        }
        p.slots.back().prt_file = p.files.size() - 1;
        ++p.files.back().num_of_docs;
        // Counts the caller's documents alone. The control file and the log stop at this number,
        // so part slots added later do not show up there.
        ++run.caller_slots;
        prev_ag = ag;
        prev_appl = appl;
        prev_lo = is_lo;
    }
}

/* ---- permission and resources -------------------------------------------------------------- */

ArcCS qelcssmprt_Permission(PrintRun &run)
{
    // One group without the print permission refuses the whole run, before resources or documents
    // are fetched.
    for (const PrintFile &pf : run.parms.files)
        if ((pf.appl_grp->id_info.doc_perms & kDocPermPrint) == 0) {
            (void)ArcCS_Msg(run.srvr, kRowPermission, 'S', run.srvr->msg_info.userid, 'S', __FILE__,
                            'I', __LINE__, 'V');
            return ARCCS_PERMISSIONS;
        }
    return ARCCS_OKAY;
}

// Writes one buffer of resource data. It returns 1 even after a failed write; the error stays in
// the state, where qelcssmprt_ResFetch looks for it after the retrieval.
int ArcCSSMP_ResGetFunc(void *pri_cb, char *buf, size_t len)
{
    auto *rp = static_cast<ArcResGetFuncParms *>(pri_cb);
    if (buf != nullptr && len > 0 && rp->err == 0)
        rp->err = ArcCSSMP_WriteAll(rp->fd, buf, len);
    return 1;
}

/* Copies the resources at the head of from into to. */
ArcCS ArcCSSMP_ResCopy(PrintRun &run, const PrintFile &from, const PrintFile &to)
{
    // Copies the whole source file. That equals its resources only because no document has been
    // appended yet, so this must run before the fetch.
    int in = open(from.filename.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (in < 0) {
        qelcssmprt_Msg(run.srvr, kRowOpen, from.filename, errno, __LINE__);
        return ARCCS_FAILED;
    }
    int out = qelcssmprt_OpenOut(to.filename, false);
    if (out < 0) {
        qelcssmprt_Msg(run.srvr, kRowOpen, to.filename, errno, __LINE__);
        close(in);
        return ARCCS_FAILED;
    }
    ArcCS rc = ARCCS_OKAY;
    char  piece[kCopyPiece];
    for (;;) {
        ssize_t n = read(in, piece, sizeof piece);
        // A read broken off by a signal is repeated and does not count as a failure.
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            qelcssmprt_Msg(run.srvr, kRowRead, from.filename, errno, __LINE__);
            rc = ARCCS_FAILED;
            break;
        }
        if (n == 0)
            break;
        int err = ArcCSSMP_WriteAll(out, piece, static_cast<size_t>(n));
        if (err != 0) {
            qelcssmprt_Msg(run.srvr, kRowWrite, to.filename, err, __LINE__);
            rc = ARCCS_FAILED;
            break;
        }
    }
    close(in);
    // A write error can surface as late as the close, so its result counts too, unless an earlier
    // error was already reported.
    if (close(out) != 0 && rc == ARCCS_OKAY) {
        qelcssmprt_Msg(run.srvr, kRowClose, to.filename, errno, __LINE__);
        rc = ARCCS_FAILED;
    }
    return rc;
}

/* Writes the file's resource group, fetched uncompressed, into it. */
ArcCS qelcssmprt_ResFetch(PrintRun &run, PrintFile &pf, SSetList **ssets)
{
    ArcServer          *srvr = run.srvr;
    const ArcCSUpcalls *up = ArcCSUP_Get();
    if (up->ResHandleGetInfo == nullptr || up->ResGet == nullptr)
        return ARCCS_FAILED;
    ArcResHandle *hndl = nullptr;
    ArcCS rc = up->ResHandleGetInfo(srvr, pf.appl_grp->agid, pf.appl_grp->migr_srvr, pf.rid, &hndl);
    ArcStorageSet *sset = nullptr;
    if (rc == ARCCS_OKAY)
        rc = ArcCSSMP_StorageSetGet(srvr, pf.appl_grp, ssets, &sset);
    int fd = -1;
    if (rc == ARCCS_OKAY && (fd = qelcssmprt_OpenOut(pf.filename, false)) < 0) {
        qelcssmprt_Msg(srvr, kRowOpen, pf.filename, errno, __LINE__);
        rc = ARCCS_FAILED;
    }
    if (rc == ARCCS_OKAY) {
        ArcResGetFuncParms rp{0, fd};
        void              *saved = srvr->pri_cb;
        // The callback finds its state through the server's callback pointer. The caller's pointer
        // is put back right after the retrieval.
        srvr->pri_cb = &rp;
        rc = up->ResGet(srvr, pf.appl_grp, sset, ARC_COMP_NOT_CHOSEN, hndl, ArcCSSMP_ResGetFunc);
        srvr->pri_cb = saved;
        // The retrieval may succeed although a write failed, so the recorded error turns a good
        // result into ARCCS_FAILED. A failure of the retrieval itself is kept.
        if (rp.err != 0) {
            qelcssmprt_Msg(srvr, kRowWrite, pf.filename, rp.err, __LINE__);
            if (rc == ARCCS_OKAY)
                rc = ARCCS_FAILED;
        }
    }
    if (fd >= 0 && close(fd) != 0 && rc == ARCCS_OKAY) {
        qelcssmprt_Msg(srvr, kRowClose, pf.filename, errno, __LINE__);
        rc = ARCCS_FAILED;
    }
    ArcCS_ResHandleFree(hndl);
    return rc;
}

// Puts the resources at the head of the files. This has to come before the fetch, because the
// files are truncated here and documents are appended afterwards.
ArcCS qelcssmprt_Resources(PrintRun &run)
{
    SSetList *ssets = nullptr;
    long      last = -1; /* the previous file that received resources */
    ArcCS     rc = ARCCS_OKAY;
    for (size_t i = 0; i < run.parms.files.size() && rc == ARCCS_OKAY; ++i) {
        PrintFile &pf = run.parms.files[i];
        if (run.print_resources == 0 || pf.rid == 0 || pf.appl->doc_type == 'M')
            continue;
        // Only the last file that received resources is compared. With resource groups 5, 5, 7, 5
        // in one application group, the first is fetched, the second copied, and the third and
        // fourth fetched. Files skipped above do not disturb the comparison.
        if (last >= 0 && run.parms.files[last].appl_grp->agid == pf.appl_grp->agid &&
            run.parms.files[last].rid == pf.rid)
            rc = ArcCSSMP_ResCopy(run, run.parms.files[last], pf);
        else
            rc = qelcssmprt_ResFetch(run, pf, &ssets);
        last = static_cast<long>(i);
        if (rc == ARCCS_OKAY && ArcCS_IsCancelled(run.srvr))
            rc = ARCCS_CANCEL;
    }
    ArcCSSMP_StorageSetFree(&ssets);
    return rc;
}

/* ---- the fetch callbacks ------------------------------------------------------------------- */

/* Hands out the slots in order; the group only when the file changes. */
int ArcCSSMP_PrintDocFunc(void *pri_cb, ArcApplGroup **appl_grp, ArcDoc **doc, unsigned long *id)
{
    auto *p = static_cast<ArcPrintParms *>(pri_cb);
    *appl_grp = nullptr;
    *doc = nullptr;
    // The end of the slots is told by a null document, with a return of 0 as for a normal one.
    if (p->index >= p->slots.size())
        return 0;
    PrintSlot &s = p->slots[p->index];
    // PrintFetch sets the last file to -1, so the first slot of a fetch always brings its group.
    if (static_cast<long>(s.prt_file) != p->last_print_file)
        *appl_grp = p->files[s.prt_file].appl_grp;
    p->last_print_file = static_cast<long>(s.prt_file);
    *doc = s.doc;
    *id = p->index++;
    return 0;
}

// Records an announced piece. The id is the slot index that ArcCSSMP_PrintDocFunc gave out, and
// the order of these calls is the order in which the data callback expects the bytes.
void ArcCSSMP_PrintHandleFunc(void *pri_cb, unsigned long, unsigned long len, int, unsigned long id)
{
    auto      *p = static_cast<ArcPrintParms *>(pri_cb);
    PrintPiece piece;
    piece.id = id;
    piece.len = len;
    p->ids.push_back(piece);
}

/* Appends data of the slot whose turn it is to its file. */
void qelcssmprt_Append(ArcPrintParms *p, PrintFile &pf, const char *buf, size_t len)
{
    // After the first recorded error nothing more is written in this run.
    if (len == 0 || p->err != 0)
        return;
    int fd = qelcssmprt_OpenOut(pf.filename, true);
    if (fd < 0) {
        p->err = errno;
        qelcssmprt_Msg(p->srvr, kRowOpen, pf.filename, p->err, __LINE__);
        return;
    }
    int err = ArcCSSMP_WriteAll(fd, buf, len);
    if (err != 0) {
        p->err = err;
        qelcssmprt_Msg(p->srvr, kRowWrite, pf.filename, err, __LINE__);
    }
    if (close(fd) != 0) {
        pf.docs_err = true;
        qelcssmprt_Msg(p->srvr, kRowClose, pf.filename, errno, __LINE__);
    }
}

/* A slot's data is all in: the file counts it, and when it was the one
 * whose turn it was, the following slots of the file that are in go after
 * it, up to the first that is not, whose turn it then is. */
void qelcssmprt_Complete(ArcPrintParms *p, size_t slot)
{
    PrintSlot &s = p->slots[slot];
    s.arrived = true;
    PrintFile &pf = p->files[s.prt_file];
    ++pf.docs_retr;
    if (!s.expected)
        return;
    s.expected = false;
    // Take slots 0, 1 and 2 of one file arriving as 2, 0, 1. Slot 2 is held and slot 0 written
    // directly; completing 0 gives the turn to 1. Slot 1 is then written directly, and completing
    // it appends the held data of 2. The loop ends at the first slot of another file, so a file's
    // slots must be neighbours.
    for (size_t j = slot + 1; j < p->slots.size() && p->slots[j].prt_file == s.prt_file; ++j) {
        PrintSlot &n = p->slots[j];
        // This is done for a slot still under way too: what it has so far goes into the file
        // first, and its later data then follows directly.
        qelcssmprt_Append(p, pf, n.held.data(), n.held.size());
        // Swapping with an empty string gives the memory back at once, where clear() could keep it
        // until the end of the run.
        std::string().swap(n.held);
        if (!n.arrived) {
            n.expected = true;
            break;
        }
    }
}

void qelcssmprt_Place(ArcPrintParms *p, PrintSlot &s, const char *buf, size_t len, uint64_t want)
{
    // Data of the slot whose turn it is goes straight to disk; other data waits in memory until
    // qelcssmprt_Complete reaches its slot.
    if (s.expected) {
        qelcssmprt_Append(p, p->files[s.prt_file], buf, len);
        return;
    }
    try {
        // Reserves the announced length once, at the first data, to avoid repeated growth. A
        // length of 0 means unknown and reserves nothing.
        if (s.held.empty() && want > 0 && want <= SIZE_MAX)
            s.held.reserve(static_cast<size_t>(want));
        s.held.append(buf, len);
    } catch (const std::exception &) {
        // Running out of memory becomes a recorded error here, so that no exception passes through
        // the bulk retrieval that called us. PrintFetch later turns it into a failure.
        if (p->err == 0)
            p->err = kErrDescriptor;
    }
}

} // namespace

// Receives the data of the announced pieces one after another and cuts each buffer at the piece
// boundaries. It always returns 1; errors are kept in the state until the retrieval is over.
int ArcCSSMP_PrintDocDataFunc(void *pri_cb, char *buf, size_t len)
{
    auto *p = static_cast<ArcPrintParms *>(pri_cb);
    if (buf == nullptr || len == 0) {
        /* The end of a piece of unknown length. */
        if (p->ids_index < p->ids.size() && p->ids[p->ids_index].len == 0) {
            p->ids[p->ids_index].done = true;
            qelcssmprt_Complete(p, p->ids[p->ids_index].id);
            ++p->ids_index;
        }
        return 1;
    }
    // A buffer may span pieces. If 80 of 100 bytes are in and 50 arrive, 20 complete this piece
    // and the other 30 go to the next one.
    while (len > 0 && p->ids_index < p->ids.size()) {
        PrintPiece   &piece = p->ids[p->ids_index];
        PrintSlot    &s = p->slots[piece.id];
        PrintFile    &pf = p->files[s.prt_file];
        ArcDocHandle *h = s.doc->handle;
        /* The descriptor of a large object goes to its parser first; only
         * the bytes after it are the document's data. */
        if (pf.is_lo == 1 && ArcCS_DocIsLargeObject(h) && piece.lo_bytes < h->len) {
            // The handle's length is the size of the descriptor. With 300 bytes of it and buffers
            // of 200, the first buffer goes wholly to the parser; of the second, 100 bytes do and
            // 100 are data.
            size_t n =
                static_cast<size_t>(std::min<uint64_t>(len, uint64_t(h->len) - piece.lo_bytes));
            if (ArcCS_DocGetLargeObject(&p->srvr->iconv_startup_hndl, buf, n, piece.lo_bytes == 0,
                                        &s.lo) != ARCCS_OKAY) {
                s.lo = nullptr;
                if (p->err == 0)
                    p->err = kErrDescriptor;
                n = static_cast<size_t>(uint64_t(h->len) - piece.lo_bytes);
                n = std::min(n, len);
            }
            piece.lo_bytes += n;
            buf += n;
            len -= n;
            continue;
        }
        // The announced length is compared with data bytes alone, as descriptor bytes are counted
        // apart. A piece of unknown length takes the whole buffer and is completed by the end call
        // above.
        size_t take = piece.len != 0
                          ? static_cast<size_t>(std::min<uint64_t>(len, piece.len - piece.got))
                          : len;
        qelcssmprt_Place(p, s, buf, take, piece.len);
        piece.got += take;
        buf += take;
        len -= take;
        if (piece.len != 0 && piece.got >= piece.len) {
            piece.done = true;
            qelcssmprt_Complete(p, piece.id);
            ++p->ids_index;
        }
    }
    return 1;
}

// Runs one bulk retrieval over the slots from index on. The index is not reset here: it is 0 for
// the first fetch, and ArcCSSMP_PrintExpand sets it to the first part slot for the second.
ArcCS ArcCSSMP_PrintFetch(PrintRun &run)
{
    ArcPrintParms &p = run.parms;
    p.srvr = run.srvr;
    p.last_print_file = -1;
    // Pieces of an earlier fetch must go, or the data of this one would be matched with them.
    p.ids.clear();
    p.ids_index = 0;
    void *saved = run.srvr->pri_cb;
    run.srvr->pri_cb = &p;
    ArcCS rc = ArcCSSM_DocBulkProcess(run.srvr, 0, 0, nullptr, ArcCSSMP_PrintDocFunc,
                                      ArcCSSMP_PrintHandleFunc, nullptr, ArcCSSMP_PrintDocDataFunc);
    run.srvr->pri_cb = saved;
    // The callbacks cannot fail the retrieval themselves, so their recorded error is turned into
    // the result here.
    if (rc == ARCCS_OKAY && p.err != 0)
        rc = ARCCS_FAILED;
    return rc;
}

ArcCS ArcCSSMP_PrintExpand(PrintRun &run)
{
    ArcPrintParms &p = run.parms;
    auto           part_info = ArcCSUP_Get()->DocHandleSegmentInfo;
    // Fixed before the loop, so that part slots added on the way are not visited themselves. Slots
    // are reached by index throughout, since push_back may move them; the file list does not grow,
    // so pf stays valid.
    const size_t   first_new = p.slots.size();
    for (size_t i = 0; i < first_new; ++i) {
        PrintFile &pf = p.files[p.slots[i].prt_file];
        if (pf.is_lo != 1 || p.slots[i].lo == nullptr)
            continue;
        if (part_info == nullptr)
            return ARCCS_FAILED;
        /* The file now takes the object's parts after the first. */
        pf.is_lo = 0;
        // From here the counts cover the added parts alone, so comparing them later tells whether
        // all of those arrived.
        pf.num_of_docs = 0;
        pf.docs_retr = 0;
        const uint32_t parts = p.slots[i].lo->segs_num;
        // Part 0 is already in the file from the first fetch. An object of 4 parts gets three new
        // slots, for parts 1 to 3, with part 1 first in turn.
        for (uint32_t seg = 1; seg < parts; ++seg) {
            ArcDoc *copy = p.slots[i].doc;
            ArcCS   rc = ArcCS_DocAllocate(pf.appl_grp, &copy, 0, ARC_DOC_ALLOC_METHOD_DUPLICATE);
            if (rc != ARCCS_OKAY)
                return rc;
            /* The part's handle names no descriptor of its own. */
            free(copy->handle->extra_info);
            copy->handle->extra_info = nullptr;
            PrintSlot part;
            part.doc = copy;
            part.part = true;
            part.prt_file = p.slots[i].prt_file;
            part.expected = seg == 1;
            // The slot takes the copy before the next call can fail, so the clean-up frees it in
            // either case.
            p.slots.push_back(std::move(part));
            rc = part_info(p.slots[i].lo, seg, p.slots[i].doc->handle, copy->handle);
            if (rc != ARCCS_OKAY)
                return rc;
            ++pf.num_of_docs;
        }
    }
    if (p.slots.size() == first_new)
        return ARCCS_OKAY;
    p.index = first_new;
    return ArcCSSMP_PrintFetch(run);
}

// May be called twice for a file, after a failed print and again in the clean-up: the names and
// the created mark are reset, so the second call finds nothing to remove.
void ArcCSSMP_RemovePrintFile(PrintRun &, PrintFile &pf)
{
    /* A file handed to its print command is the command's from then on. */
    if (pf.printed > 1)
        return;
    // Page extraction and the PostScript conversion replace filename and remove the old file
    // themselves, so this name is the one left on disk.
    if (pf.created)
        unlink(pf.filename.c_str());
    for (std::string *side : {&pf.opts_file, &pf.notes_file})
        if (!side->empty())
            unlink(side->c_str());
    pf.opts_file.clear();
    pf.notes_file.clear();
    pf.created = false;
}

// Shared by print and search. After the arguments are checked and the run is made, each step runs
// only while the result is still good, and failures lead to the common log and clean-up at the
// end, not to an early return.
ArcCS ArcCSSMP_DocBulkPrintSearch(ArcServer *srvr, int free_data, ArcPrinter *prt, char *options,
                                  char *notes, ArcTextSearch *text_search,
                                  ArcDocPrinterFunc print_func, ArcDocSearchFunc search_func,
                                  ArcDocSearchFoundFunc found_func)
{
    if (srvr == nullptr || (print_func == nullptr && search_func == nullptr))
        return ARCCS_FAILED;
    PrintRun *run = new (std::nothrow) PrintRun(srvr, free_data, prt, options, notes, text_search,
                                                print_func, search_func, found_func);
    if (run == nullptr)
        return ARCCS_MEMORY;

    ArcCS rc = ARCCS_OKAY;
    bool  fetched = false;
    try {
        run->control_file = ArcCSSMP_CfgNumber(srvr, "QEL_SERVER_PRINT_CONTROL_FILE", 0);
        run->print_resources = ArcCSSMP_CfgNumber(srvr, "QEL_SERVER_PRINT_RESOURCES", 1);
        run->unique_docs = ArcCSSMP_CfgNumber(srvr, "QEL_SERVER_PRINT_UNIQUE_DOCS", 1);
        char dir[4096];
        // Directories are numbered from 1, and the first number without one ends the count.
        while (run->dirs < kPrintDirsMax &&
               ArcPRIV_PrintDir(dir, sizeof dir, run->dirs + 1) != nullptr)
            ++run->dirs;
        // Without a directory nothing can be created, and qelcssmprt_NewFile divides by this
        // count.
        if (run->dirs == 0)
            rc = ARCCS_FAILED;
        run->random = ArcOS_RandomNumber();
        if (rc == ARCCS_OKAY && !run->searching)
            rc = qelcssmprt_Options(*run);
        run->notes_len = notes != nullptr ? strlen(notes) : 0;
        if (rc == ARCCS_OKAY)
            rc = qelcssmprt_Gather(*run);
        (void)ArcUTIL_StartTime(&run->watch);
        if (rc == ARCCS_OKAY && !run->searching) {
            rc = qelcssmprt_Permission(*run);
            if (rc == ARCCS_OKAY)
                rc = qelcssmprt_Resources(*run);
        }
        if (rc == ARCCS_OKAY && ArcCS_IsCancelled(srvr))
            rc = ARCCS_CANCEL;
        if (rc == ARCCS_OKAY)
            rc = ArcCSSMP_BulkLogProcess(&run->log, LOG_OPEN);
        if (rc == ARCCS_OKAY) {
            // Set before the fetch, because a fetch that fails halfway may still have completed
            // some files, and those are printed.
            fetched = true;
            rc = ArcCSSMP_PrintFetch(*run);
        }
        if (run->searching) {
            // A search looks at the work files first, then fetches the remaining parts of large
            // objects and looks at those in a second pass.
            if (rc == ARCCS_OKAY)
                rc = ArcCSSMP_SearchPass(*run, true);
            if (rc == ARCCS_OKAY)
                rc = ArcCSSMP_PrintExpand(*run);
            if (rc == ARCCS_OKAY)
                rc = ArcCSSMP_SearchPass(*run, false);
        } else {
            if (rc == ARCCS_OKAY)
                rc = ArcCSSMP_PrintExpand(*run);
            // Called even when the result is bad: ArcCSSMP_PrintFiles then chooses the files that
            // are complete and gives the failure back.
            if (fetched)
                rc = ArcCSSMP_PrintFiles(*run, rc);
        }
    } catch (const std::bad_alloc &) {
        rc = ARCCS_MEMORY;
    }
    // An exception skips the places that put the caller's pointer back, so it is restored here for
    // every way out of the block.
    srvr->pri_cb = run->pri_cb;
    // The log reads slots, documents and groups, so it has to come before they are freed.
    rc = ArcCSSMP_PrintLog(*run, rc, run->searching ? 189 : 74);

    /* Clean-up: held data and descriptors, the documents (the caller's with
     * the free flag, the part copies always), every file not handed on,
     * the groups and applications handed over, the print commands. */
    ArcPrintParms &p = run->parms;
    // Documents go before the groups and applications, because ArcCS_DocFree is given the group of
    // the document's file.
    for (PrintSlot &s : p.slots) {
        ArcCS_LargeObjectFree(s.lo, 1);
        if (s.part || free_data)
            ArcCS_DocFree(p.files[s.prt_file].appl_grp, s.doc);
    }
    for (PrintFile &pf : p.files) {
        ArcCSSMP_RemovePrintFile(*run, pf);
        free(pf.options);
    }
    // The call returns only when the print commands have ended, which leaves no zombie processes
    // behind. Their exit status is not looked at, and a wait broken off by a signal is repeated.
    for (pid_t kid : run->children) {
        int status = 0;
        while (waitpid(kid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    for (ArcApplGroup *ag : run->own_groups)
        ArcCS_ApplGroupFree(ag);
    for (ArcAppl *appl : run->own_appls)
        ArcCS_ApplFree(appl);
    delete run;
    return rc;
}
