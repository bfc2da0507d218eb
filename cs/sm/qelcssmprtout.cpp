/*
 * qelcssmprtout.cpp - bulk print: printing the finished print files, the
 * PDF-to-PostScript conversion, the control file and the log of a print or
 * search run (cs/sm/qelcssmprt.h, inc/qelarcdb.h ArcCSSM_DocBulkPrint).
 *
 * Outside programs never run through a shell: the print command
 * (QELYB_QELPRT) gets the argument vector path, queue, copies, user id,
 * group name, application name, server print options (empty when none) and
 * the print file; the PDF-to-PostScript command (QELYB_QELPPRNT) gets "-f"
 * with the print file and "-o" with the output file, its standard output
 * and error going into the messages file. Every other standard stream leads
 * to the null device. The parent reports a command that cannot be started;
 * every child is reaped (the print commands at the end of the call, so that
 * printing goes on while they run). The files beside a print file (".opts",
 * ".notes", ".pages", ".ps", ".msgs") are created by name with
 * O_CREAT|O_EXCL|O_NOFOLLOW and mode 0600, a stale file of that name being
 * removed first.
 */
#include "config/qelyb.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/base/qelcsx.h"
#include "cs/sm/qelcssmprt.h"
#include "cs/base/qelparms.h"
#include "cs/priv/qelpriv.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "utils/qelutils.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

extern char **environ;

namespace
{

constexpr int kRowOpen = 95;
constexpr int kRowWrite = 100;
constexpr int kRowClose = 102;
constexpr int kRowExec = 119;
constexpr int kRowFork = 120;
constexpr int kRowSystem = 155;

constexpr ArcApplGroupLog kLogPrint = 0x4u; /* the group logs bulk prints and searches */
constexpr size_t          kMsgPiece = 4096;

void qelcssmprt_Msg(ArcServer *srvr, int row, const std::string &path, int err, int line)
{
    ArcCSSMP_MsgFile(srvr, row, path.c_str(), err, __FILE__, line);
}

/* Creates a file beside a print file (a stale one of that name removed). */
int qelcssmprt_Create(const std::string &path)
{
    for (int attempt = 0; attempt < 2; ++attempt) {
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0 || errno != EEXIST)
            return fd;
        if (unlink(path.c_str()) != 0)
            return -1;
    }
    return -1;
}

/* Writes text into a new file beside the print file. */
ArcCS qelcssmprt_WriteBeside(ArcServer *srvr, const std::string &path, const char *text, size_t len)
{
    int fd = qelcssmprt_Create(path);
    if (fd < 0) {
        qelcssmprt_Msg(srvr, kRowOpen, path, errno, __LINE__);
        return ARCCS_FAILED;
    }
    ArcCS rc = ARCCS_OKAY;
    int   err = ArcCSSMP_WriteAll(fd, text, len);
    if (err != 0) {
        qelcssmprt_Msg(srvr, kRowWrite, path, err, __LINE__);
        rc = ARCCS_FAILED;
    }
    if (close(fd) != 0 && rc == ARCCS_OKAY) {
        qelcssmprt_Msg(srvr, kRowClose, path, errno, __LINE__);
        rc = ARCCS_FAILED;
    }
    return rc;
}

std::string qelcssmprt_Command(QelYbCommand cmd)
{
    char path[4096];
    QelYb_GetCommandPath(cmd, path, sizeof path);
    return path;
}

/* Starts argv[0] with the standard streams given (-1: the null device). */
int qelcssmprt_Spawn(std::vector<std::string> &args, int out_fd, pid_t *pid)
{
    std::vector<char *> argv;
    for (std::string &a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);
    posix_spawn_file_actions_t fa;
    posix_spawn_file_actions_init(&fa);
    posix_spawn_file_actions_addopen(&fa, 0, "/dev/null", O_RDONLY, 0);
    if (out_fd >= 0) {
        posix_spawn_file_actions_adddup2(&fa, out_fd, 1);
        posix_spawn_file_actions_adddup2(&fa, out_fd, 2);
    } else {
        posix_spawn_file_actions_addopen(&fa, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_addopen(&fa, 2, "/dev/null", O_WRONLY, 0);
    }
    int err = posix_spawn(pid, argv[0], &fa, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&fa);
    return err;
}

/* The exit status of a child, waited for (128 + the signal of a killed
 * one, -1 when it cannot be had). */
int qelcssmprt_Wait(pid_t pid)
{
    int status = 0;
    while (waitpid(pid, &status, 0) < 0) {
        if (errno != EINTR)
            return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

bool qelcssmprt_WantsPostScript(const char *options)
{
    static const char kKey[] = "DATATYPE=";
    for (const char *p = options != nullptr ? ArcOS_stristr(options, kKey) : nullptr; p != nullptr;
         p = ArcOS_stristr(p + 1, kKey))
        if (ArcOS_strnicmp(p + sizeof kKey - 1, "PS", 2) == 0)
            return true;
    return false;
}

/* The messages file of the conversion, in pieces that stay its own. */
struct MsgFile {
    int  fd;
    char buf[kMsgPiece];
};

int ArcCSSMP_ConvertPDFtoPSMsgFunc(void *pri_cb, char **data, size_t *len)
{
    auto   *m = static_cast<MsgFile *>(pri_cb);
    ssize_t n = 0;
    do
        n = read(m->fd, m->buf, sizeof m->buf);
    while (n < 0 && errno == EINTR);
    *data = n > 0 ? m->buf : nullptr;
    *len = n > 0 ? static_cast<size_t>(n) : 0;
    return -1;
}

ArcCS ArcCSSMP_ConvertPDFtoPS(PrintRun &run, PrintFile &pf)
{
    ArcServer  *srvr = run.srvr;
    std::string ps = pf.filename + ".ps";
    std::string msgs = ps + ".msgs";
    std::string cmd = qelcssmprt_Command(QELYB_QELPPRNT);
    /* The command as the system log shows it. */
    std::string line = cmd + " -f " + pf.filename + " -o " + ps + " > " + msgs + " 2>&1";
    int         msg_fd = qelcssmprt_Create(msgs);
    int         ps_fd = msg_fd >= 0 ? qelcssmprt_Create(ps) : -1;
    int         result = -1;
    if (ps_fd >= 0) {
        close(ps_fd);
        std::vector<std::string> args = {cmd, "-f", pf.filename, "-o", ps};
        pid_t                    pid = -1;
        int                      err = qelcssmprt_Spawn(args, msg_fd, &pid);
        result = err != 0 ? err : qelcssmprt_Wait(pid);
    } else {
        result = errno;
    }
    if (msg_fd >= 0)
        close(msg_fd);
    ArcCS rc = ARCCS_OKAY;
    if (result != 0) {
        unlink(ps.c_str());
        rc = ARCCS_FAILED;
        struct stat st;
        MsgFile     m{-1, {}};
        if (stat(msgs.c_str(), &st) == 0 && st.st_size > 0)
            m.fd = open(msgs.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        if (m.fd >= 0) {
            void *saved = srvr->pri_cb;
            srvr->pri_cb = &m;
            (void)ArcCSSMP_HandleMsg(srvr, kRowSystem, nullptr, ARC_COMP_NOT_CHOSEN,
                                     ArcCSSMP_ConvertPDFtoPSMsgFunc, 'S', line.c_str(), 'I', result,
                                     'S', __FILE__, 'I', __LINE__, 'V');
            srvr->pri_cb = saved;
            close(m.fd);
        } else {
            (void)ArcCS_Msg(srvr, kRowSystem, 'S', line.c_str(), 'I', result, 'S', __FILE__, 'I',
                            __LINE__, 'V');
        }
    } else {
        unlink(pf.filename.c_str());
        pf.filename = ps;
    }
    if (msg_fd >= 0)
        unlink(msgs.c_str());
    return rc;
}

/* Starts the print command for the file; the parent reports a command
 * that cannot be started and removes what it would have printed. */
ArcCS qelcssmprt_Submit(PrintRun &run, PrintFile &pf)
{
    std::string              cmd = qelcssmprt_Command(QELYB_QELPRT);
    std::vector<std::string> args = {cmd,
                                     run.prt != nullptr ? run.prt->queue : "",
                                     pf.copies,
                                     run.srvr->msg_info.userid,
                                     pf.appl_grp->name,
                                     pf.appl->name,
                                     pf.options != nullptr ? pf.options : "",
                                     pf.filename};
    pid_t                    pid = -1;
    int                      err = qelcssmprt_Spawn(args, -1, &pid);
    if (err != 0) {
        if (err == EAGAIN || err == ENOMEM)
            (void)ArcCS_Msg(run.srvr, kRowFork, 'I', err, 'S', __FILE__, 'I', __LINE__, 'V');
        else
            qelcssmprt_Msg(run.srvr, kRowExec, cmd, err, __LINE__);
        return ARCCS_FAILED;
    }
    pf.printed = pid;
    run.children.push_back(pid);
    return ARCCS_OKAY;
}

ArcCS qelcssmprt_PrintOne(PrintRun &run, PrintFile &pf)
{
    ArcServer *srvr = run.srvr;
    ArcCS      rc = ARCCS_OKAY;
    const char type = pf.appl->doc_type;
    if (!run.pages.empty() && (type == 'A' || type == 'L')) {
        std::string pages = pf.filename + ".pages";
        int         fd = qelcssmprt_Create(pages);
        if (fd < 0) {
            qelcssmprt_Msg(srvr, kRowOpen, pages, errno, __LINE__);
            return ARCCS_FAILED;
        }
        close(fd);
        rc = ArcCSX_DocExtract(srvr, pf.appl_grp, pf.appl, &run.pages[0], &pf.filename[0],
                               &pages[0]);
        if (rc != ARCCS_OKAY) {
            unlink(pages.c_str());
            return rc;
        }
        unlink(pf.filename.c_str());
        pf.filename = pages;
    }
    const char prt_type = run.prt != nullptr ? run.prt->type : 0;
    if ((prt_type == 'F' || prt_type == 'I') && !run.opt_lines.empty()) {
        pf.opts_file = pf.filename + ".opts";
        rc = qelcssmprt_WriteBeside(srvr, pf.opts_file, run.opt_lines.data(), run.opt_lines.size());
    }
    if (rc == ARCCS_OKAY && prt_type == 'F' && run.notes_len > 0) {
        pf.notes_file = pf.filename + ".notes";
        rc = qelcssmprt_WriteBeside(srvr, pf.notes_file, run.notes, run.notes_len);
    }
    if (rc == ARCCS_OKAY && type == 'R' && qelcssmprt_WantsPostScript(pf.options))
        rc = ArcCSSMP_ConvertPDFtoPS(run, pf);
    if (rc == ARCCS_OKAY)
        rc = qelcssmprt_Submit(run, pf);
    return rc;
}

/* One line of the control file for slot s. */
std::string qelcssmprt_ControlLine(const PrintRun &run, const PrintSlot &s)
{
    const PrintFile    &pf = run.parms.files[s.prt_file];
    const ArcApplGroup *ag = pf.appl_grp;
    std::string         line = std::string("Application Group=") + ag->name + "\t";
    char                v[128];
    for (ArcIndex i = 0; i < ag->flds_num; ++i) {
        const ArcFieldFixedInfo &f = ag->flds[i];
        line += std::string(f.db_name) + "=";
        if (s.doc->flds != nullptr && f.type == 'S')
            line += s.doc->flds[i].str != nullptr ? s.doc->flds[i].str : "";
        else if (s.doc->flds != nullptr && ArcCSSMP_FieldText(f.type, &s.doc->flds[i], v, sizeof v))
            line += v;
        line += "\t";
    }
    const ArcDocHandle *h = s.doc->handle;
    char                tail[512];
    snprintf(tail, sizeof tail,
             "ObjName=%.*s\tOff=%lu\tLen=%lu\tCompOff=%lu\tCompLen=%lu\tAnnot=0x%02X\t"
             "CompType=0x%02X\tRid=%ld\tPriNid=%hd\tSecNid=%hd",
             static_cast<int>(strnlen(h->name, sizeof h->name)), h->name,
             static_cast<unsigned long>(h->off), static_cast<unsigned long>(h->len),
             static_cast<unsigned long>(h->comp_off), static_cast<unsigned long>(h->comp_len),
             static_cast<unsigned>(h->annot), static_cast<unsigned>(h->comp_type),
             static_cast<long>(h->rid), h->pri_nid, h->sec_nid);
    line += tail;
    line += "\tFile=" + pf.filename + "\tSubmitted=" + (pf.printed > 1 ? "1" : "0") + "\n";
    return line;
}

ArcCS qelcssmprt_ControlFile(PrintRun &run)
{
    char rnd[24], name[4096];
    snprintf(rnd, sizeof rnd, "%d", run.random);
    int fd = ArcPRIV_CreatePrintFile(name, sizeof name, 1, rnd, "cntl");
    if (fd < 0) {
        qelcssmprt_Msg(run.srvr, kRowOpen, name, errno, __LINE__);
        return ARCCS_FAILED;
    }
    std::string text;
    for (size_t i = 0; i < run.caller_slots; ++i)
        text += qelcssmprt_ControlLine(run, run.parms.slots[i]);
    ArcCS rc = ARCCS_OKAY;
    int   err = ArcCSSMP_WriteAll(fd, text.data(), text.size());
    if (err != 0) {
        qelcssmprt_Msg(run.srvr, kRowWrite, name, err, __LINE__);
        rc = ARCCS_FAILED;
    }
    if (close(fd) != 0 && rc == ARCCS_OKAY) {
        qelcssmprt_Msg(run.srvr, kRowClose, name, errno, __LINE__);
        rc = ARCCS_FAILED;
    }
    return rc;
}

} // namespace

ArcCS ArcCSSMP_PrintFiles(PrintRun &run, ArcCS failure)
{
    /* After a failure only the files whose documents all arrived without a
     * write error are printed; the failure stays the answer. */
    ArcCS rc = ARCCS_OKAY;
    for (PrintFile &pf : run.parms.files) {
        bool print_me = failure == ARCCS_OKAY || (pf.docs_retr == pf.num_of_docs && !pf.docs_err);
        if (!print_me)
            continue;
        rc = qelcssmprt_PrintOne(run, pf);
        if (rc != ARCCS_OKAY) {
            ArcCSSMP_RemovePrintFile(run, pf);
            break;
        }
    }
    if (failure != ARCCS_OKAY)
        rc = failure;
    if (run.control_file != 0) {
        ArcCS c = qelcssmprt_ControlFile(run);
        if (rc == ARCCS_OKAY)
            rc = c;
    }
    return rc;
}

ArcCS ArcCSSMP_PrintLog(PrintRun &run, ArcCS rc, int msg)
{
    BulkLogHandle &log = run.log;
    if (log.fd == nullptr) {
        (void)ArcCSSMP_BulkLogProcess(&log, LOG_TERM);
        return rc;
    }
    bool                all = true;
    bool                doc_line = false;
    const ArcApplGroup *disabled = nullptr;
    for (size_t i = 0; i < run.caller_slots; ++i) {
        const PrintSlot &s = run.parms.slots[i];
        const PrintFile &pf = run.parms.files[s.prt_file];
        ArcApplGroup    *ag = pf.appl_grp;
        ArcCS            r = ARCCS_OKAY;
        if ((ag->log & kLogPrint) == 0) {
            /* One line for a run of documents of a group that logs nothing. */
            if (disabled == nullptr || disabled->agid != ag->agid)
                r = ArcCSSMP_BulkLogPrint(&log, ag, nullptr, 0);
            disabled = ag;
        } else {
            bool processed = run.searching ? pf.printed == 1 : pf.printed > 1;
            r = ArcCSSMP_BulkLogPrint(&log, ag, s.doc, processed ? 1 : 0);
            doc_line = true;
            disabled = nullptr;
        }
        all = all && r == ARCCS_OKAY;
    }
    double seconds = ArcUTIL_StopTime(&run.watch);
    ArcCS  lrc = ArcCSSMP_BulkLogEnd(&log, all && doc_line, msg, seconds, -1);
    return rc != ARCCS_OKAY ? rc : lrc;
}

ArcCS ArcCSSM_DocBulkPrint(ArcServer *srvr, int free_data, ArcPrinter *prt, char *options,
                           char *notes, ArcDocPrinterFunc func)
{
    if (func == nullptr)
        return ARCCS_FAILED;
    return ArcCSSMP_DocBulkPrintSearch(srvr, free_data, prt, options, notes, nullptr, func, nullptr,
                                       nullptr);
}
