/*
 * qelcssmget.cpp - document and resource gets of the storage manager, with
 * conversion on retrieval (cs/sm/qelcssm.h).
 *
 * A resource group is streamed as stored. A document is streamed as stored
 * when the caller asks for the application's own document type and no
 * preview exit applies; otherwise it is converted through a private work
 * file: its data (for an AFP document asked for as line data, its resource
 * group first) is written there, the installation's preview exit may
 * rewrite the file, and the installation's AFP-to-line command turns AFP
 * into line data on its standard output. Everything the caller receives
 * runs through the recompression pipeline into the compression type it
 * asked for.
 *
 * The AFP-to-line command runs without a shell: its argument vector is the
 * command's path, the words of the application's AFP2LINE_CMD (split at
 * blanks and tabs; no quoting, so no character of it means anything to a
 * shell) and the work file's name. Its standard input and error go to the
 * null device, its standard output is read, and its exit status is checked.
 * The work file is created with O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600 in
 * the private temporary directory and removed on every path.
 */
#include "cs/sm/qelcssm.h"

#include "config/qelyb.h"
#include "cs/rec/qelcslob.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/base/qelcsx.h"
#include "cs/base/qelparms.h"
#include "cs/priv/qelpriv.h"
#include "inc/qelarcdb.h"
#include "inc/qelcsup.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

/* Message-table rows of the conversion. */
constexpr int kRowSpawn = 85;
constexpr int kRowWait = 86;
constexpr int kRowUnlink = 87;
constexpr int kRowOpen = 95;
constexpr int kRowRead = 99;
constexpr int kRowWrite = 100;
constexpr int kRowClose = 102;
constexpr int kRowCommandFailed = 167;

/* Pieces read from a finished work file and from the command's output. */
constexpr size_t kPieceSize = 4096;
/* Path texts: the command, the work file and the preview exit's name. */
constexpr size_t kNameSize = 4096;

/* Steps of the work file. */
enum DocConvertStatus {
    DOC_CONVERT_INIT = 0,    /* clear the handle */
    DOC_CONVERT_OPEN = 1,    /* name and create the work file */
    DOC_CONVERT_WRITE = 2,   /* append the piece buf, buf_len */
    DOC_CONVERT_CLOSE = 3,   /* close it */
    DOC_CONVERT_PROCESS = 4, /* run the AFP-to-line command on it */
    DOC_CONVERT_TERM = 5     /* close and remove it, free what the handle owns */
};

struct DocConvertHandle {
    ArcCS              rc;
    char               command[kNameSize]; /* the AFP-to-line command's path */
    char              *parms;              /* AFP2LINE_CMD, owned */
    ArcServer         *srvr;
    DataProcessHandle *hndl;     /* the output pipeline */
    uint64_t           lo_bytes; /* leading bytes that go to the output unconverted */
    char               filename[kNameSize];
    bool               created; /* filename names a file of this conversion */
    int                fd;
    const char        *buf;
    size_t             buf_len;
};

void qelcssm_MsgErrno(ArcServer *srvr, int row, const char *text, int err, int line)
{
    (void)ArcCS_Msg(srvr, row, 'S', text, 'I', err, 'S', __FILE__, 'I', line, 'V');
}

/* Keeps the first failure of the conversion. */
void qelcssm_Fail(DocConvertHandle *ch, ArcCS rc)
{
    if (ch->rc == ARCCS_OKAY)
        ch->rc = rc;
}

/* Pushes one piece of the caller's own (never taken over) through the
 * output pipeline. */
void qelcssm_Output(DocConvertHandle *ch, const char *buf, size_t len)
{
    ch->hndl->use_in_buf = 0;
    (void)ArcCSSMP_DataProcess(ch->hndl, const_cast<char *>(buf), len);
}

/* Reads fd to its end in pieces, each pushed through the output pipeline;
 * what names the file or command in a failure's message. */
void qelcssm_Stream(DocConvertHandle *ch, int fd, const char *what)
{
    char piece[kPieceSize];
    for (;;) {
        ssize_t n = read(fd, piece, sizeof piece);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            qelcssm_MsgErrno(ch->srvr, kRowRead, what, errno, __LINE__);
            qelcssm_Fail(ch, ARCCS_FAILED);
            return;
        }
        if (n == 0)
            return;
        qelcssm_Output(ch, piece, static_cast<size_t>(n));
        if (ch->hndl->rc != ARCCS_OKAY)
            return;
    }
}

/* The words of a command text, split at blanks and tabs. */
std::vector<std::string> qelcssm_Words(const char *text)
{
    std::vector<std::string> words;
    std::string              word;
    for (const char *p = text != nullptr ? text : ""; *p != '\0'; ++p) {
        if (*p == ' ' || *p == '\t') {
            if (!word.empty())
                words.push_back(word);
            word.clear();
        } else {
            word += *p;
        }
    }
    if (!word.empty())
        words.push_back(word);
    return words;
}

/* Runs the AFP-to-line command on the work file and streams its standard
 * output through the output pipeline. */
void qelcssm_RunCommand(DocConvertHandle *ch)
{
    std::vector<std::string> args;
    args.push_back(ch->command);
    for (std::string &w : qelcssm_Words(ch->parms))
        args.push_back(std::move(w));
    args.push_back(ch->filename);
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    /* The command line as the system log shows it. */
    std::string line = std::string(ch->command) + " " + (ch->parms != nullptr ? ch->parms : "") +
                       " " + ch->filename;

    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0) {
        qelcssm_MsgErrno(ch->srvr, kRowSpawn, line.c_str(), errno, __LINE__);
        qelcssm_Fail(ch, ARCCS_FAILED);
        return;
    }
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&fa, out[1], 1);
    posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int   err = posix_spawn(&pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    close(out[1]);
    if (err != 0) {
        close(out[0]);
        qelcssm_MsgErrno(ch->srvr, kRowSpawn, line.c_str(), err, __LINE__);
        qelcssm_Fail(ch, ARCCS_FAILED);
        return;
    }

    qelcssm_Stream(ch, out[0], line.c_str());
    /* Closing the pipe first ends a command that still writes after a
     * failure here, so that the wait below returns. */
    close(out[0]);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno == EINTR)
            continue;
        /* No child to wait for (the process ignores SIGCHLD): its status
         * cannot be known. */
        if (errno != ECHILD) {
            qelcssm_MsgErrno(ch->srvr, kRowWait, line.c_str(), errno, __LINE__);
            qelcssm_Fail(ch, ARCCS_FAILED);
        }
        return;
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        qelcssm_MsgErrno(ch->srvr, kRowCommandFailed, line.c_str(), code, __LINE__);
        qelcssm_Fail(ch, ARCCS_FAILED);
    }
}

/* Streams a finished work file through the output pipeline. */
void ProcessData(DocConvertHandle *ch)
{
    int fd = open(ch->filename, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        qelcssm_MsgErrno(ch->srvr, kRowOpen, ch->filename, errno, __LINE__);
        qelcssm_Fail(ch, ARCCS_FAILED);
        return;
    }
    qelcssm_Stream(ch, fd, ch->filename);
    if (close(fd) != 0) {
        qelcssm_MsgErrno(ch->srvr, kRowClose, ch->filename, errno, __LINE__);
        qelcssm_Fail(ch, ARCCS_FAILED);
    }
}

ArcCS DocConvertProcess(DocConvertHandle *ch, DocConvertStatus step)
{
    switch (step) {
    case DOC_CONVERT_INIT:
        ch->rc = ARCCS_OKAY;
        ch->fd = -1;
        ch->filename[0] = '\0';
        ch->created = false;
        break;
    case DOC_CONVERT_OPEN:
        ch->fd = ArcPRIV_CreateTmpFile(ch->filename, sizeof ch->filename, "CONVERT", nullptr);
        if (ch->fd < 0) {
            qelcssm_MsgErrno(ch->srvr, kRowOpen, ch->filename, errno, __LINE__);
            qelcssm_Fail(ch, ARCCS_FAILED);
        } else {
            ch->created = true;
        }
        break;
    case DOC_CONVERT_WRITE:
        for (size_t done = 0; ch->rc == ARCCS_OKAY && done < ch->buf_len;) {
            ssize_t n = write(ch->fd, ch->buf + done, ch->buf_len - done);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0) {
                qelcssm_MsgErrno(ch->srvr, kRowWrite, ch->filename, n < 0 ? errno : ENOSPC,
                                 __LINE__);
                qelcssm_Fail(ch, ARCCS_FAILED);
            } else {
                done += static_cast<size_t>(n);
            }
        }
        break;
    case DOC_CONVERT_CLOSE:
        if (ch->fd >= 0 && close(ch->fd) != 0) {
            qelcssm_MsgErrno(ch->srvr, kRowClose, ch->filename, errno, __LINE__);
            qelcssm_Fail(ch, ARCCS_FAILED);
        }
        ch->fd = -1;
        break;
    case DOC_CONVERT_PROCESS:
        qelcssm_RunCommand(ch);
        break;
    case DOC_CONVERT_TERM:
        if (ch->fd >= 0)
            close(ch->fd);
        ch->fd = -1;
        if (ch->created && unlink(ch->filename) != 0 && errno != ENOENT) {
            qelcssm_MsgErrno(ch->srvr, kRowUnlink, ch->filename, errno, __LINE__);
            qelcssm_Fail(ch, ARCCS_FAILED);
        }
        ch->created = false;
        free(ch->parms);
        ch->parms = nullptr;
        break;
    }
    return ch->rc;
}

/* The data callback that fills the work file (pri_cb: the handle). It
 * never keeps the caller's buffer. */
int DocConvertProcessFunc(void *pri_cb, char *buf, size_t len)
{
    auto *ch = static_cast<DocConvertHandle *>(pri_cb);
    if (buf == nullptr || len == 0 || ch->rc != ARCCS_OKAY)
        return 1;
    /* A large object's descriptor goes ahead of the converted data. */
    if (ch->lo_bytes > 0 && ch->hndl != nullptr) {
        size_t n = ch->lo_bytes < len ? static_cast<size_t>(ch->lo_bytes) : len;
        qelcssm_Output(ch, buf, n);
        ch->lo_bytes -= n;
        buf += n;
        len -= n;
    }
    if (len > 0) {
        ch->buf = buf;
        ch->buf_len = len;
        (void)DocConvertProcess(ch, DOC_CONVERT_WRITE);
    }
    return 1;
}

/* The preview exit on the finished work file; a new file that it names
 * becomes the work file (the first one is removed at once). */
void qelcssm_Preview(DocConvertHandle *ch, ArcApplGroup *ag, ArcAppl *appl, ArcDoc *doc)
{
    char out[kNameSize];
    snprintf(out, sizeof out, "%s", ch->filename);
    ArcCS rc = ArcCSX_PrepExit(ch->srvr, ag, appl, doc, ch->filename, out);
    if (rc != ARCCS_OKAY) {
        qelcssm_Fail(ch, rc);
        return;
    }
    if (strnlen(out, sizeof out) == sizeof out) {
        qelcssm_Fail(ch, ARCCS_FAILED);
        return;
    }
    if (strcmp(out, ch->filename) == 0)
        return;
    if (unlink(ch->filename) != 0) {
        qelcssm_MsgErrno(ch->srvr, kRowUnlink, ch->filename, errno, __LINE__);
        qelcssm_Fail(ch, ARCCS_FAILED);
    }
    snprintf(ch->filename, sizeof ch->filename, "%s", out);
    ch->created = true;
}

} // namespace

/* ---- conversion --------------------------------------------------------------------------- */

ArcCS ArcCSSMP_DocConvert(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl,
                          ArcStorageNode *snode, ArcDoc *doc, int doc_type, int comp_type,
                          ArcResHandle *res_hndl, ArcSMMask *sm_mask, ArcDataRetrieveFunc func,
                          ArcDocHandle *hndl, int large_object, int preview)
{
    const bool afp2line = appl->doc_type == 'A' && doc_type == 'L';
    if (!afp2line && !preview)
        return ARCCS_FAILED;
    DocConvertHandle *ch = new (std::nothrow) DocConvertHandle();
    if (ch == nullptr)
        return ARCCS_MEMORY;
    ch->srvr = srvr;
    (void)DocConvertProcess(ch, DOC_CONVERT_INIT);
    bool with_res = false;
    if (afp2line) {
        QelYb_GetCommandPath(QELYB_QELVIEW, ch->command, sizeof ch->command);
        ch->parms =
            appl->fixed_view != nullptr ? ParmsGetAfpToLineCommand(appl->fixed_view) : nullptr;
        with_res = res_hndl != nullptr && res_hndl->rid != 0;
    }
    void *saved = srvr->pri_cb;
    (void)DocConvertProcess(ch, DOC_CONVERT_OPEN);

    /* The resources go into the work file ahead of the document. */
    if (ch->rc == ARCCS_OKAY && with_res) {
        auto res_get = ArcCSUP_Get()->ResGetNode;
        srvr->pri_cb = ch;
        ArcCS rc = res_get != nullptr ? res_get(srvr, appl_grp, snode, ARC_COMP_NOT_CHOSEN,
                                                res_hndl, DocConvertProcessFunc)
                                      : ARCCS_FAILED;
        srvr->pri_cb = saved;
        qelcssm_Fail(ch, rc);
    }
    if (ch->rc == ARCCS_OKAY)
        qelcssm_Fail(ch, ArcCSSMP_DataProcessInit(srvr, ARC_COMP_NOT_CHOSEN,
                                                  static_cast<ArcCompressType>(comp_type), 0, 0,
                                                  func, &ch->hndl));
    if (ch->rc == ARCCS_OKAY) {
        ch->lo_bytes = large_object ? hndl->len : 0;
        srvr->pri_cb = ch;
        ArcCS rc = ArcCSSMP_DataGet(
            srvr, appl_grp, snode, nullptr, doc, hndl->name, hndl->extra_info, hndl->off,
            large_object ? 0 : hndl->len, hndl->comp_off, hndl->comp_len, hndl->comp_type,
            ARC_COMP_NOT_CHOSEN, sm_mask, ArcCSSMP_ObjectRetrieve, DocConvertProcessFunc);
        srvr->pri_cb = saved;
        qelcssm_Fail(ch, rc);
    }
    (void)DocConvertProcess(ch, DOC_CONVERT_CLOSE);
    if (ch->rc == ARCCS_OKAY && preview) {
        qelcssm_Preview(ch, appl_grp, appl, doc);
        if (ch->rc == ARCCS_OKAY && !afp2line)
            ProcessData(ch);
    }
    if (ch->rc == ARCCS_OKAY && afp2line)
        (void)DocConvertProcess(ch, DOC_CONVERT_PROCESS);
    if (ch->hndl != nullptr) {
        if (ch->rc == ARCCS_OKAY) {
            (void)ArcCSSMP_DataProcess(ch->hndl, nullptr, 0);
            qelcssm_Fail(ch, ch->hndl->rc);
        }
        qelcssm_Fail(ch, ArcCSSMP_DataProcessTerm(ch->hndl));
        ch->hndl = nullptr;
    }
    ArcCS rc = DocConvertProcess(ch, DOC_CONVERT_TERM);
    delete ch;
    return rc;
}

/* ---- gets --------------------------------------------------------------------------------- */

ArcCS ArcCSSM_ResGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageNode *snode, int comp_type,
                     ArcResHandle *hndl, ArcSMMask *sm_mask, ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || hndl == nullptr || func == nullptr)
        return ARCCS_FAILED;
    char name[ARCSM_NAME_SIZE];
    snprintf(name, sizeof name, "%ld", static_cast<long>(hndl->rid));
    return ArcCSSMP_DataGet(srvr, appl_grp, snode, nullptr, nullptr, name, nullptr, 0, 0, 0, 0,
                            hndl->comp_type, static_cast<ArcCompressType>(comp_type), sm_mask,
                            ArcCSSMP_ObjectRetrieve, func);
}

ArcCS ArcCSSM_DocGet(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcStorageNode *snode,
                     ArcDoc *doc, int doc_type, int comp_type, ArcResHandle *res_hndl,
                     ArcSMMask *sm_mask, ArcDataRetrieveFunc func)
{
    if (srvr == nullptr || appl_grp == nullptr || appl == nullptr || doc == nullptr ||
        doc->handle == nullptr || func == nullptr)
        return ARCCS_FAILED;
    /* The preview exit applies when its library is installed and the
     * application asks for it. */
    char        prep[kNameSize];
    struct stat st;
    bool        preview = QelYb_GetCommandPath(QELYB_QELUPREP, prep, sizeof prep) > 0 &&
                   stat(prep, &st) == 0 && appl->fixed_view != nullptr &&
                   ParmsGetUsePreviewExit(appl->fixed_view) != 0;
    if (preview && (ArcCS_Flags2Get(srvr) & ARC_FLAGS2_PREVIEW_EXIT)) {
        ArcCS rc = ArcCSX_PrepExit(srvr, appl_grp, appl, doc, nullptr, nullptr);
        if (rc != ARCCS_OKAY)
            return rc;
        preview = false;
    }
    ArcDocHandle *h = doc->handle;
    const int     large_object = ArcCS_DocIsLargeObject(h);
    if (static_cast<char>(doc_type) == appl->doc_type && !preview)
        return ArcCSSMP_DataGet(srvr, appl_grp, snode, nullptr, doc, h->name, h->extra_info, h->off,
                                large_object ? 0 : h->len, h->comp_off, h->comp_len, h->comp_type,
                                static_cast<ArcCompressType>(comp_type), sm_mask,
                                ArcCSSMP_ObjectRetrieve, func);
    return ArcCSSMP_DocConvert(srvr, appl_grp, appl, snode, doc, doc_type, comp_type, res_hndl,
                               sm_mask, func, h, large_object, preview);
}
