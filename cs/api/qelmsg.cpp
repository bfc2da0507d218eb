/*
 * qelmsg.cpp - the system log (cs/api/qelmsg.h): reading the inserts,
 * formatting the row, and routing the message to the calling program, the
 * System Log, the console and the log exit; the process-wide System Log
 * state and its start and end.
 */
#include "cs/api/qelmsg.h"

#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsag.h"
#include "cs/rec/qelcsfree.h"
#include "cs/api/qelcsget.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcssto.h"
#include "cs/priv/qelpriv.h"
#include "cs/xport/qelxportclnt.h"
#include "date/qeldate.h"
#include "msgs/qelmsgs.h"
#include "os/qelos.h"
#include "profile/qelprof.h"

#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include <fcntl.h>
#include <unistd.h>

namespace
{

// Bounds both the argument list read in ArcCS_HandleMsgv and the insert array handed to the
// formatter, so the two stay in step.
constexpr int    kMaxInserts = 9;
constexpr size_t kInsertMax = 512;     /* longer inserts are cut */
constexpr size_t kMessageBytes = 8192; /* the formatted text */
constexpr size_t kLogTextMax = 254;    /* the text field of a System Log document */
constexpr int    kLogFields = 8;       /* the System Log document's fields */

constexpr uint32_t kLocSysLog = ARCMSGS_LOC_SYSLOG;
constexpr uint32_t kLocProgram = ARCMSGS_LOC_PROGRAM;
constexpr uint32_t kLocServerName = ARCMSGS_LOC_SERVER_NAME;

/* The System Log of this process (guarded by the frame's local lock). */
struct LogState {
    // The group and storage set are owned here and released by qelmsg_FreeState. A null group
    // makes a local store answer ARCCS_FAILED.
    ArcApplGroup  *appl_grp = nullptr;
    ArcStorageSet *sset = nullptr;
    int            comp_type = 0;
    bool           initialised = false;
};
LogState qelmsg_state;

// Atomic because it is set and read without the frame's lock.
std::atomic<ArcMsgClientInfoFunc> qelmsg_client_info{nullptr};

/* A log record is being sent on this thread: a message raised by that send
 * is not sent again (it goes to the console and the exit). */
thread_local bool qelmsg_sending = false;

// Severities 1 and 2 are alerts: they go to the console unless a server took the message over, and
// an in-server process sends them on even when neither log mask matches.
bool qelmsg_Alert(char sev)
{
    return sev == '1' || sev == '2';
}

/* The texts of one message, as the System Log, the console and the exit
 * get them. */
struct LogTexts {
    ArcDateType now = 0;
    char        time_str[ARCDATE_STRING_SIZE] = "N/A";
    char        userid[130] = "";
    char        sev[2] = "";
    char        msgnum[16] = "";
    char        logid[24] = "";
    char        account[62] = "";
    char        kind[2] = "";
    char        text[kLogTextMax + 1] = "";
    int16_t     num = 0;
    int32_t     log_id = 0;
};

// Fills the texts from the library server's message info, or from fixed defaults when there is no
// server. ag may be null; the user id then keeps its case and length.
void qelmsg_PrepareTexts(ArcServer *lib, const ArcApplGroup *ag, const ArcMessage &row,
                         const char *text, ArcDocHandle *hndl, ArcDataStoreFunc func, LogTexts *t)
{
    t->now = ArcDate_GetCurrent('Z');
    if (ArcDate_DateToString(t->time_str, t->now, nullptr, 'Z') == nullptr)
        snprintf(t->time_str, sizeof t->time_str, "N/A");
    snprintf(t->userid, sizeof t->userid, "%s", lib != nullptr ? lib->msg_info.userid : "QELMSG");
    /* Field 1's string case and length shape the user id. */
    if (ag != nullptr && ag->flds_num > 1 && ag->flds != nullptr) {
        const ArcFieldFixedStrInfo &si = ag->flds[1].info.str;
        if (si.s_case == 'L')
            ArcOS_strlwr(t->userid);
        else if (si.s_case == 'U')
            ArcOS_strupr(t->userid);
        // Cuts the user id to the field's length: with len 8, ADMINISTRATOR becomes ADMINIST. A
        // length of 0 or one beyond the buffer leaves it alone.
        if (si.len > 0 && si.len < sizeof t->userid)
            t->userid[si.len] = '\0';
    }
    // Only the first character is set; the terminator comes from the member's empty initial value.
    t->sev[0] = row.severity;
    t->num = row.num;
    snprintf(t->msgnum, sizeof t->msgnum, "%hd", row.num);
    t->log_id = lib != nullptr ? lib->msg_info.log_id : 0;
    snprintf(t->logid, sizeof t->logid, "%ld", static_cast<long>(t->log_id));
    snprintf(t->account, sizeof t->account, "%s", lib != nullptr ? lib->msg_info.acct_info : "");
    // A handle wins over a data function: A with a handle, T with only a function, N with neither.
    t->kind[0] = hndl != nullptr ? 'A' : func != nullptr ? 'T' : 'N';
    snprintf(t->text, sizeof t->text, "%s", text);
}

/* One field value of the System Log document, by the group field's type. */
void qelmsg_SetField(const ArcFieldFixedInfo &f, ArcField *v, int64_t num, char *text)
{
    // Numbers are narrowed to the field's type, and a string field keeps only the pointer, so the
    // texts must outlive the value array. An unlisted type leaves the value zeroed.
    switch (f.type) {
    case 'B':
        v->b = num;
        break;
    case 'I':
        v->i = static_cast<int32_t>(num);
        break;
    case 'N':
        v->n = static_cast<int16_t>(num);
        break;
    case 'D':
        v->d = static_cast<double>(num);
        break;
    case 'S':
        v->str = text;
        break;
    default:
        break;
    }
}

/* The field values in the group's field order; the array holds at least
 * the eight System Log fields. */
ArcField *qelmsg_LogValues(const ArcApplGroup *ag, LogTexts *t)
{
    // The array is never shorter than the eight log values, even for a group with fewer fields;
    // fields past the eighth stay zero from calloc.
    size_t    n = ag->flds_num > kLogFields ? ag->flds_num : kLogFields;
    ArcField *v = static_cast<ArcField *>(calloc(n, sizeof(ArcField)));
    if (v == nullptr || ag->flds == nullptr)
        return v;
    // Each value is given as number and text, so the group may declare, say, the message number as
    // N or as S. Entries that are text by nature carry the number 0.
    struct Value {
        int64_t num;
        char   *text;
    } values[kLogFields] = {
        {t->now, t->time_str}, {0, t->userid}, {0, t->sev},           {t->num, t->msgnum},
        {0, t->text},          {0, t->kind},   {t->log_id, t->logid}, {0, t->account},
    };
    for (int i = 0; i < kLogFields && i < ag->flds_num; ++i)
        qelmsg_SetField(ag->flds[i], &v[i], values[i].num, values[i].text);
    return v;
}

// Keeps the first failure: an exit_rc that is already set is not overwritten by this call's
// result.
void qelmsg_Exit(const char *instance, const LogTexts &t, const char *text, const char *file,
                 ArcCS *exit_rc)
{
    ArcCS rc = ArcMSGP_QelLog(instance, t.time_str, t.logid, t.userid, t.account, t.sev, t.msgnum,
                              text, file, nullptr);
    if (*exit_rc == ARCCS_OKAY)
        *exit_rc = rc;
}

// One common bit is enough: a row mask of 1 meets a log mask of 3, a row mask of 4 does not.
// Without system settings every message passes.
bool qelmsg_MaskMeets(const ArcServer *srvr, const ArcMessage &row, bool exitlog)
{
    if (srvr->system == nullptr)
        return true;
    return (row.mask & (exitlog ? srvr->system->exitlog_mask : srvr->system->syslog_mask)) != 0;
}

/* The local store of step 8, and the log exit when the exit mask meets. */
ArcCS qelmsg_StoreLocal(ArcServer *lib, const ArcMessage &row, const char *instance,
                        const char *text, LogTexts *t, ArcDocHandle *hndl, int comp_type,
                        ArcDataStoreFunc func, ArcCS *exit_rc, bool *exit_ran)
{
    // Runs under the lock taken in ArcMsg, which keeps the shared group and storage set from being
    // replaced during the store.
    ArcCS         rc = ARCCS_OKAY;
    ArcApplGroup *ag = qelmsg_state.appl_grp;
    char          tmp[4096] = "";
    if (ag == nullptr) {
        rc = ARCCS_FAILED;
    } else if (qelmsg_MaskMeets(lib, row, false)) {
        // Works on a copy of the handle so that setting annot below does not alter the caller's.
        // With only a data function an empty handle is used, because the stored document is read
        // back through it.
        ArcDocHandle  h{};
        ArcDocHandle *hp = nullptr;
        if (hndl != nullptr) {
            h = *hndl;
            hp = &h;
        } else if (func != nullptr) {
            hp = &h;
        }
        if (hp != nullptr)
            hp->annot = ag->ann_type == 'Y' ? 'N' : 'U';
        // A store with a data function gets a private storage set, any other store the shared one.
        // Only the copy is freed below, and it is null in the second case.
        ArcStorageSet *copy = func != nullptr ? ArcMSGP_CopyStorageSet() : nullptr;
        ArcStorageSet *sset = func != nullptr ? copy : qelmsg_state.sset;
        ArcField      *values = qelmsg_LogValues(ag, t);
        if (values == nullptr) {
            rc = ARCCS_MEMORY;
        } else {
            // Marks the server so that a message raised inside ArcCS_DocAdd is seen as nested by
            // qelmsg_Route and is not stored again; without it a failing store that logs its
            // failure could recurse.
            ArcCS_Flags1Set(lib, ARC_FLAGS1_MSG_STORING);
            rc = ArcCS_DocAdd(lib, ag, sset, values, hp, comp_type, qelmsg_state.comp_type, func);
            // The document is read back into a temporary file only for the log exit, hence the
            // test of the exit mask as well as of the successful store.
            if (rc == ARCCS_OKAY && func != nullptr && qelmsg_MaskMeets(lib, row, true)) {
                int fd = ArcPRIV_CreateTmpFile(tmp, sizeof tmp, "SYSLOG", nullptr);
                if (fd < 0) {
                    tmp[0] = '\0';
                } else {
                    // Only the name is needed from here on; ArcMsg_GetlogandPrint opens the file
                    // again, and empties the name if it fails.
                    close(fd);
                    (void)ArcMsg_GetlogandPrint(lib, ag, sset, values, hp, tmp);
                }
            }
            ArcCS_Flags1Clear(lib, ARC_FLAGS1_MSG_STORING);
        }
        // Frees the array alone; its strings lie in the LogTexts of the caller.
        free(values);
        ArcMSGP_FreeStorageSetCopy(copy);
    }
    // Not tied to the store result: the exit also runs after a failed store or when the syslog
    // mask kept the message out. tmp is then an empty name.
    if (qelmsg_MaskMeets(lib, row, true)) {
        qelmsg_Exit(instance, *t, text, tmp, exit_rc);
        *exit_ran = true;
    }
    return rc;
}

/* The network request of step 8; *handled when the server took it over. */
ArcCS qelmsg_SendRemote(ArcServer *srvr, ArcServer *lib, const ArcMessage &row, int msg,
                        int flds_num, ArcMsgField *flds, ArcDocHandle *hndl, int comp_type,
                        ArcDataStoreFunc func, bool *handled)
{
    // Inside a server, a message that meets neither mask and is no alert is dropped here, which
    // saves the request. It counts as success but not as handled.
    uint32_t f1 = ArcCS_Flags1Get(srvr);
    if ((f1 & ARC_FLAGS1_IN_SERVER) && srvr->system != nullptr &&
        (row.mask & srvr->system->syslog_mask) == 0 &&
        (row.mask & srvr->system->exitlog_mask) == 0 && !qelmsg_Alert(row.severity))
        return ARCCS_OKAY;
    // Remembers whether the sending flag was already set, so that only the call that set it clears
    // it again.
    bool had = (ArcCS_Flags1Get(lib) & ARC_FLAGS1_MSG_SENDING) != 0;
    if (row.location & kLocServerName)
        ArcCS_Flags1Set(lib, ARC_FLAGS1_MSG_SENDING);
    // Set for every request, unlike the server flag above, so a message raised by the send on this
    // thread is treated as nested whatever server it names.
    qelmsg_sending = true;
    ArcCS rc = ArcCS_SysLogAdd(lib, msg, flds_num, flds, hndl, comp_type, func);
    qelmsg_sending = false;
    if ((row.location & kLocServerName) && !had)
        ArcCS_Flags1Clear(lib, ARC_FLAGS1_MSG_SENDING);
    // The server has taken over only if the request succeeded and the session skips local output;
    // qelmsg_Route then leaves the console out even for an alert.
    if (rc == ARCCS_OKAY && (f1 & ARC_FLAGS1_MSG_SKIP_LOCAL))
        *handled = true;
    return rc;
}

// Formats the message once, then offers it to the program, to the log store or remote server, and
// last to the console and exit. The later steps depend on the results of the earlier ones, so the
// order matters.
ArcCS qelmsg_Route(ArcServer *srvr, int msg, int flds_num, ArcMsgField *flds, ArcDocHandle *hndl,
                   int comp_type, ArcDataStoreFunc func)
{
    ArcServer  *lib = srvr != nullptr ? ArcCS_GetLibraryServer(srvr) : nullptr;
    bool        local = lib != nullptr && ArcCSP_IsLocal(lib);
    const char *instance = nullptr;
    if (lib != nullptr)
        instance = local ? lib->con_info.u.local.yb_name : lib->instance_name;
    if (instance == nullptr || *instance == '\0')
        instance = "ARCHIVE";

    ArcMessage row;
    // An unknown number still gets logged, as a severity 4 row with mask 1 that goes to the System
    // Log and not to the calling program.
    if (ArcMSGS_GetMessage(msg, &row) != 0 || row.num == 0) {
        row.num = static_cast<int16_t>(msg);
        row.id = msg;
        row.severity = '4';
        row.mask = 1;
        row.location = kLocSysLog;
        row.text = "Message Error";
    } else if (row.text == nullptr || *row.text == '\0') {
        row.text = "Message has no text";
    }
    // A nested message skips both the store and the send, and goes straight to the console and the
    // exit.
    bool nested =
        (lib != nullptr && (ArcCS_Flags1Get(lib) & ARC_FLAGS1_MSG_STORING) != 0) || qelmsg_sending;

    /* Inserts: the text of each entry, long ones cut. */
    std::string cut[kMaxInserts];
    // Each entry points into the caller's fields or into cut, which therefore has to live as long
    // as ins. Missing and null inserts become empty strings, so the formatter gets nine valid
    // pointers.
    const char *ins[kMaxInserts] = {};
    for (int i = 0; i < kMaxInserts; ++i) {
        const char *s = "";
        if (i < flds_num && flds != nullptr)
            s = flds[i].type == 'S' ? flds[i].str : flds[i].not_str;
        if (s == nullptr)
            s = "";
        // An insert of 600 bytes is cut to its first 512; one of exactly 512 is passed through
        // uncopied.
        if (strlen(s) > kInsertMax) {
            cut[i].assign(s, kInsertMax);
            s = cut[i].c_str();
        }
        ins[i] = s;
    }

    // If this allocation fails, the message still goes out as the raw row text, with its inserts
    // not filled in.
    char       *formatted = static_cast<char *>(malloc(kMessageBytes));
    const char *text = row.text;
    if (formatted != nullptr) {
        int n = ArcMSGS_FormatString(formatted, kMessageBytes, row.text, ins, kMaxInserts);
        if ((row.location & kLocServerName) && lib != nullptr) {
            char                 name[sizeof lib->name] = "";
            uint32_t             f1 = ArcCS_Flags1Get(lib);
            // Loaded once, so the null test and the call use the same function even if another
            // thread changes it.
            ArcMsgClientInfoFunc info = qelmsg_client_info.load();
            if ((f1 & ARC_FLAGS1_MSG_SENDING) && !(f1 & ARC_FLAGS1_NODE_LOG_NAME) &&
                info != nullptr && info(lib, name, sizeof name) == 0)
                name[sizeof name - 1] = '\0';
            else
                snprintf(name, sizeof name, "%s", lib->name);
            // Appends at the end of the formatted text: after 100 characters, 8092 bytes remain
            // for the suffix, which snprintf cuts if it is longer.
            snprintf(formatted + n, kMessageBytes - static_cast<size_t>(n), "  Srvr->%s<-", name);
        }
        text = formatted;
    }

    /* The calling program. */
    ArcCS cb_rc = ARCCS_OKAY;
    // Without a server the text goes to stderr. Inside a server this step prints nothing;
    // otherwise the session's callback gets the text, or stderr when none is set.
    if (row.location & kLocProgram) {
        if (lib == nullptr) {
            fprintf(stderr, "%s\n", text);
        } else if (!(ArcCS_Flags1Get(lib) & ARC_FLAGS1_IN_SERVER)) {
            if (lib->msg_func != nullptr) {
                if (lib->msg_func(lib->pri_msg_cb, text) != 0)
                    cb_rc = ARCCS_FAILED;
            } else {
                fprintf(stderr, "%s\n", text);
            }
        }
    }

    bool     alert = qelmsg_Alert(row.severity);
    LogTexts t;
    // Covers each case in which the texts are used below: the store needs the System Log location,
    // and the console needs nesting, an alert or a failure of that store.
    if (nested || (row.location & kLocSysLog) || alert)
        qelmsg_PrepareTexts(lib, local ? qelmsg_state.appl_grp : nullptr, row, text, hndl, func,
                            &t);

    ArcCS store_rc = ARCCS_OKAY;
    ArcCS exit_rc = ARCCS_OKAY;
    bool  exit_ran = false;
    bool  handled = false;
    if (!nested && lib != nullptr && (row.location & kLocSysLog)) {
        if (local)
            store_rc = qelmsg_StoreLocal(lib, row, instance, text, &t, hndl, comp_type, func,
                                         &exit_rc, &exit_ran);
        else
            store_rc = qelmsg_SendRemote(srvr, lib, row, msg, flds_num, flds, hndl, comp_type, func,
                                         &handled);
    }

    // A store failure hides an exit failure, both here and in the value returned.
    ArcCS so_far = store_rc != ARCCS_OKAY ? store_rc : exit_rc;
    if (nested || so_far > ARCCS_CANCEL || (!handled && alert)) {
        ArcMSGP_Console(instance, t.time_str, t.logid, t.userid, t.account, t.sev, t.msgnum, text);
        // StoreLocal may already have called the exit; the flag keeps it from running twice for
        // one message.
        if (!exit_ran)
            qelmsg_Exit(instance, t, text, nullptr, &exit_rc);
    }
    // text may point into this buffer, so it is freed only after the console and the exit are
    // done.
    free(formatted);
    if (store_rc != ARCCS_OKAY)
        return store_rc;
    // The callback's refusal is reported only when both the store and the exit succeeded.
    return exit_rc != ARCCS_OKAY ? exit_rc : cb_rc;
}

// Entry point for messages raised through the registered handler: no document handle, no data
// function, compression type D.
ArcCS qelmsg_Handler(ArcServer *srvr, int msg, int type, va_list va_ptr)
{
    return ArcCS_HandleMsgv(srvr, msg, nullptr, 'D', nullptr, type, va_ptr);
}

/* The group's first application whose alias text begins with 'T'. */
const ArcAppl *qelmsg_TextAppl(const ArcApplGroup *ag)
{
    // The match is case-sensitive and the first hit wins. A group without an application array
    // yields null, which ArcMsg_Init treats as a failure.
    for (ArcIndex i = 0; ag->appls != nullptr && i < ag->appl_num; ++i) {
        const char *alias = ag->appls[i].alias.str;
        if (alias != nullptr && alias[0] == 'T')
            return &ag->appls[i];
    }
    return nullptr;
}

/* QEL_NOSEG_UPDATE of section CFG of the local instance's configuration. */
bool qelmsg_NoSegUpdate(const ArcServer *srvr)
{
    // The local test comes first because yb_cfg is read from the local part of the connection
    // info.
    if (!ArcCSP_IsLocal(srvr) || srvr->con_info.u.local.yb_cfg == nullptr)
        return false;
    char value[32];
    ArcPROF_BufferGetPrivateProfileString("CFG", "QEL_NOSEG_UPDATE", "0", value, sizeof value,
                                          srvr->con_info.u.local.yb_cfg);
    // The value is read as a decimal number: 1 or 2 turns it on, while 0, an absent key or text
    // without leading digits leaves it off.
    return strtol(value, nullptr, 10) != 0;
}

// The caller holds the local lock. Clearing the pointers keeps a second call from releasing the
// same objects again; comp_type and initialised are left as they are.
void qelmsg_FreeState()
{
    ArcCS_ApplGroupFree(qelmsg_state.appl_grp);
    ArcCS_StorageSetFree(qelmsg_state.sset);
    qelmsg_state.appl_grp = nullptr;
    qelmsg_state.sset = nullptr;
}

struct PrintWriter {
    // Errno of the first failed write, 0 while none; once set, later pieces are skipped.
    int   error;
    FILE *file;
};

} // namespace

/* ---- message calls ----------------------------------------------------------------------------
 */

void ArcMSGP_RegisterHandler(void)
{
    ArcCS_MsgSetHandler(qelmsg_Handler);
}

void ArcMsg_SetClientInfoFunc(ArcMsgClientInfoFunc func)
{
    qelmsg_client_info.store(func);
}

// Reads a list of type letters, each followed by its value, up to the letter V. The arguments S,
// "abc", I, 5, V give count 2 with the texts abc and 5. V may be left out only after nine inserts.
ArcCS ArcCS_HandleMsgv(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                       ArcDataStoreFunc func, int type, va_list va_ptr)
{
    ArcMsgField flds[kMaxInserts];
    memset(flds, 0, sizeof flds);
    int count = 0;
    for (int letter = type; count < kMaxInserts; ++count) {
        ArcMsgField &f = flds[count];
        f.type = static_cast<ArcFieldType>(letter);
        if (letter == 'V')
            break;
        switch (letter) {
        case 'B':
            snprintf(f.not_str, sizeof f.not_str, "%lld",
                     static_cast<long long>(va_arg(va_ptr, int64_t)));
            break;
        case 'D':
            snprintf(f.not_str, sizeof f.not_str, "%.3f", va_arg(va_ptr, double));
            break;
        case 'I':
            snprintf(f.not_str, sizeof f.not_str, "%ld", static_cast<long>(va_arg(va_ptr, int)));
            break;
        case 'N':
            // A short is promoted to int when passed through an ellipsis, so it must be fetched as
            // int and narrowed afterwards.
            snprintf(f.not_str, sizeof f.not_str, "%hd", static_cast<short>(va_arg(va_ptr, int)));
            break;
        case 'S':
            // Only the pointer is kept; the string has to stay valid until ArcMsg returns.
            f.str = va_arg(va_ptr, char *);
            break;
        default:
            // The size of an unknown argument is not known, so the list cannot be read further and
            // the message is not raised.
            return ARCCS_FAILED;
        }
        /* After the ninth insert the list is not read any further. */
        if (count + 1 < kMaxInserts)
            letter = va_arg(va_ptr, int);
    }
    // Marks the unused entries as ended; after nine inserts there are none left.
    for (int i = count; i < kMaxInserts; ++i)
        flds[i].type = 'V';
    return ArcMsg(srvr, msg, count, flds, hndl, comp_type, func);
}

ArcCS ArcCS_HandleMsg(ArcServer *srvr, int msg, ArcDocHandle *hndl, int comp_type,
                      ArcDataStoreFunc func, int type, ...)
{
    va_list va_ptr;
    va_start(va_ptr, type);
    ArcCS rc = ArcCS_HandleMsgv(srvr, msg, hndl, comp_type, func, type, va_ptr);
    va_end(va_ptr);
    return rc;
}

// Local servers are logged in this process through ArcMsg, others by a network request.
// qelmsg_Route calls this only for non-local servers, so the two do not call each other in a loop.
ArcCS ArcCS_SysLogAdd(ArcServer *srvr, int msg, int flds_num, ArcMsgField *flds, ArcDocHandle *hndl,
                      int comp_type, ArcDataStoreFunc func)
{
    if (srvr == nullptr)
        return ARCCS_FAILED;
    if (ArcCSP_IsLocal(srvr))
        return ArcMsg(srvr, msg, flds_num, flds, hndl, comp_type, func);
    return ArcXPORT_ClientRequest(srvr, XPORT_SYSLOG_ADD, msg, flds_num, flds, hndl, comp_type,
                                  func);
}

ArcCS ArcMsg(ArcServer *srvr, int msg, int flds_num, ArcMsgField *flds, ArcDocHandle *hndl,
             int comp_type, ArcDataStoreFunc func)
{
    // Only a local server uses the shared log state, so remote messages are sent without holding
    // the lock. The mutex is recursive because a store may raise a message that comes back here on
    // the same thread.
    ArcServer *lib = srvr != nullptr ? ArcCS_GetLibraryServer(srvr) : nullptr;
    if (lib == nullptr || !ArcCSP_IsLocal(lib))
        return qelmsg_Route(srvr, msg, flds_num, flds, hndl, comp_type, func);
    /* The System Log state is read under the frame's lock. */
    std::lock_guard<std::recursive_mutex> guard(ArcCSP_LocalMutex());
    return qelmsg_Route(srvr, msg, flds_num, flds, hndl, comp_type, func);
}

/* ---- the System Log state
 * ------------------------------------------------------------------------ */

ArcCS ArcCS_MsgInit(ArcServer *srvr, ArcApplGroup **appl_grp_ptr, ArcStorageSet **sset_ptr)
{
    // Cleared before any check, so that the caller finds null pointers after each failure.
    if (appl_grp_ptr != nullptr)
        *appl_grp_ptr = nullptr;
    if (sset_ptr != nullptr)
        *sset_ptr = nullptr;
    if (srvr == nullptr || appl_grp_ptr == nullptr || sset_ptr == nullptr || !ArcCSP_IsLocal(srvr))
        return ARCCS_FAILED;
    ArcMSGP_RegisterHandler();
    // From here on each path must reach ArcCS_Shutdown at the end; only a failed startup returns
    // early.
    ArcCS rc = ArcCS_Startup(srvr);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcStorageSet *sset = nullptr;
    ArcApplGroup  *ag = static_cast<ArcApplGroup *>(calloc(1, sizeof(ArcApplGroup)));
    if (ag == nullptr) {
        rc = ARCCS_MEMORY;
    } else {
        rc = ArcDB_Init(srvr);
        if (rc == ARCCS_OKAY) {
            /* The query runs with the system administrator bit, on a
             * zeroed security id when the session has none. */
            ArcSecId  tmp{};
            ArcSecId *own = srvr->sec_id;
            ArcSecId *sec = own != nullptr ? own : &tmp;
            srvr->sec_id = sec;
            ArcUsrAdmin saved = sec->admin;
            sec->admin = static_cast<ArcUsrAdmin>(sec->admin | ARC_ADMIN_SYSTEM);
            char name[] = "= 'System Log'";
            rc = ArcCSP_ApplGroupQuery(srvr, sec->uid, sec->ids, name, 0, nullptr, 1, 1, 1, 1, 0,
                                       ag);
            if (rc == ARCCS_OKAY) {
                // Fetches once more from the same query to prove the group is unique: a second hit
                // is a failure, ARCCS_NOT_EXIST is the wanted answer, and any other code is passed
                // on.
                ArcApplGroup *second = static_cast<ArcApplGroup *>(calloc(1, sizeof *second));
                ArcCS         next = second == nullptr
                                         ? ARCCS_MEMORY
                                         : ArcCSP_ApplGroupQuery(srvr, sec->uid, sec->ids, name, 0, nullptr,
                                                                 0, 1, 1, 1, 0, second);
                if (next == ARCCS_OKAY)
                    rc = ARCCS_FAILED;
                else if (next != ARCCS_NOT_EXIST)
                    rc = next;
                ArcCS_ApplGroupFree(second);
            }
            // The bits are restored before the pointer, through sec, which may be the session's
            // own id. This runs whether or not the queries succeeded.
            sec->admin = saved;
            srvr->sec_id = own;
        }
        rc = ArcDB_Term(srvr, rc);
    }
    // A group with storage set id 0 is accepted without one; sset then stays null and the call
    // still succeeds.
    if (rc == ARCCS_OKAY && ag->sid != 0) {
        void *saved_cb = srvr->pri_cb;
        // The storage set callback gets its context through pri_cb, so the session's own value is
        // set aside for the call and put back.
        srvr->pri_cb = srvr;
        rc = ArcCS_StorageSetGetInfo(srvr, ag->sid, ag->migr_srvr, ArcPRIV_SSetGetInfoFunc, &sset);
        srvr->pri_cb = saved_cb;
    }
    if (rc != ARCCS_OKAY) {
        ArcCS_ApplGroupFree(ag);
        ArcCS_StorageSetFree(sset);
        ag = nullptr;
        sset = nullptr;
    }
    *appl_grp_ptr = ag;
    *sset_ptr = sset;
    return ArcCS_Shutdown(srvr, rc);
}

// Builds the new state completely before touching the old one, so a failed or forced restart
// leaves the previous System Log in use.
ArcCS ArcMsg_Init(ArcServer *srvr, int force_init)
{
    ArcMSGP_RegisterHandler();
    std::lock_guard<std::recursive_mutex> guard(ArcCSP_LocalMutex());
    if (!force_init && qelmsg_state.initialised)
        return ARCCS_OKAY;
    ArcApplGroup  *ag = nullptr;
    ArcStorageSet *sset = nullptr;
    int            comp_type = 0;
    ArcCS          rc = ArcCS_MsgInit(srvr, &ag, &sset);
    // A missing group still counts as initialised, so later unforced calls do not query again.
    if (rc == ARCCS_NOT_EXIST) {
        rc = ARCCS_OKAY; /* no System Log group: nothing is stored */
    } else if (rc == ARCCS_OKAY) {
        const ArcAppl *text_appl = qelmsg_TextAppl(ag);
        if (text_appl == nullptr) {
            ArcCS_ApplGroupFree(ag);
            ArcCS_StorageSetFree(sset);
            return ARCCS_FAILED;
        }
        comp_type = text_appl->doc_comp_type;
        // Sets bit 0x80 only in this process's copy of the group.
        if (qelmsg_NoSegUpdate(srvr))
            ag->type = static_cast<ArcApplGroupType>(ag->type | 0x80u);
    }
    if (rc != ARCCS_OKAY)
        return rc;
    qelmsg_FreeState();
    qelmsg_state.appl_grp = ag;
    qelmsg_state.sset = sset;
    qelmsg_state.comp_type = comp_type;
    qelmsg_state.initialised = true;
    return ARCCS_OKAY;
}

ArcCS ArcMsg_Term(void)
{
    std::lock_guard<std::recursive_mutex> guard(ArcCSP_LocalMutex());
    qelmsg_FreeState();
    qelmsg_state.initialised = false;
    return ARCCS_OKAY;
}

// Hands out the shared group, not a copy. The lock covers just the read, so the pointer holds only
// until ArcMsg_Term or the next successful ArcMsg_Init that replaces the state; the caller must
// not free it.
ArcApplGroup *ArcMSGP_LogApplGroup(void)
{
    std::lock_guard<std::recursive_mutex> guard(ArcCSP_LocalMutex());
    return qelmsg_state.appl_grp;
}

int ArcMSGP_CompType(void)
{
    std::lock_guard<std::recursive_mutex> guard(ArcCSP_LocalMutex());
    return qelmsg_state.comp_type;
}

// Takes no lock itself; the caller must hold it, as the store path does through ArcMsg. Null means
// either no storage set or no memory.
ArcStorageSet *ArcMSGP_CopyStorageSet(void)
{
    const ArcStorageSet *from = qelmsg_state.sset;
    if (from == nullptr)
        return nullptr;
    ArcStorageSet *copy = static_cast<ArcStorageSet *>(calloc(1, sizeof *copy));
    if (copy == nullptr)
        return nullptr;
    *copy = *from;
    // Detaches the node array taken over by the structure copy, so that nothing done to the copy
    // can free the original's nodes.
    copy->nodes = nullptr;
    copy->node_num = 0;
    if (from->node_num > 0 && from->nodes != nullptr) {
        copy->nodes = static_cast<ArcStorageNode *>(calloc(from->node_num, sizeof(ArcStorageNode)));
        if (copy->nodes == nullptr) {
            free(copy);
            return nullptr;
        }
        copy->node_num = from->node_num;
        for (ArcIndex i = 0; i < from->node_num; ++i) {
            copy->nodes[i] = from->nodes[i];
            // Cleared for all nodes before the first server is copied: if a later allocation
            // fails, the free routine meets only own copies or null.
            copy->nodes[i].srvr = nullptr;
        }
        for (ArcIndex i = 0; i < from->node_num; ++i) {
            const ArcServer *s = from->nodes[i].srvr;
            if (s == nullptr)
                continue;
            ArcServer *c = static_cast<ArcServer *>(malloc(sizeof *c));
            if (c == nullptr) {
                ArcMSGP_FreeStorageSetCopy(copy);
                return nullptr;
            }
            // A flat copy: pointers inside the server block still refer to the original's data,
            // which must outlive the copy.
            memcpy(c, s, sizeof *c);
            c->con_info.flags1 &= ~ARC_FLAGS1_NODE_NOT_OWNED;
            copy->nodes[i].srvr = c;
        }
    }
    return copy;
}

void ArcMSGP_FreeStorageSetCopy(ArcStorageSet *sset)
{
    if (sset == nullptr)
        return;
    // Plain free is used on purpose, since whatever the copied blocks point to belongs to the
    // original storage set.
    for (ArcIndex i = 0; sset->nodes != nullptr && i < sset->node_num; ++i)
        free(sset->nodes[i].srvr);
    free(sset->nodes);
    free(sset);
}

/* ---- writing a stored System Log document into a file
 * ---------------------------------------------- */

int ArcMsg_SyslogPrint(void *pri, char *buf, size_t len)
{
    // Answers 1 in every case, so a write failure is visible only in w->error, which the caller
    // has to check.
    PrintWriter *w = static_cast<PrintWriter *>(pri);
    if (w == nullptr || w->error != 0 || buf == nullptr || len == 0)
        return 1;
    // A short write must leave a nonzero error, hence EIO when errno is 0.
    if (fwrite(buf, 1, len, w->file) != len)
        w->error = errno != 0 ? errno : EIO;
    return 1;
}

ArcCS ArcMsg_GetlogandPrint(ArcServer *srvr, ArcApplGroup *appl_grp, ArcStorageSet *new_sset,
                            ArcField *flds, ArcDocHandle *hndl, char *log_filename)
{
    if (log_filename == nullptr || *log_filename == '\0')
        return ARCCS_FAILED;
    ArcCS rc = ARCCS_FAILED;
    /* The file was made by the caller (exclusively, mode 0600): it is
     * opened as it is, never through a link. */
    int   fd = open(log_filename, O_WRONLY | O_TRUNC | O_NOFOLLOW | O_CLOEXEC);
    FILE *f = fd >= 0 ? fdopen(fd, "wb") : nullptr;
    if (f == nullptr && fd >= 0)
        close(fd);
    // The document is read through the third application, so a group with fewer than three leaves
    // rc at ARCCS_FAILED and the file is removed below.
    if (f != nullptr && srvr != nullptr && appl_grp != nullptr && appl_grp->appls != nullptr &&
        appl_grp->appl_num >= 3) {
        if (hndl != nullptr)
            hndl->annot = appl_grp->ann_type == 'Y' ? 'N' : 'U';
        ArcAppl    *appl = &appl_grp->appls[2];
        ArcDoc      doc{};
        PrintWriter w{0, f};
        doc.flds = flds;
        doc.handle = hndl;
        void *saved_cb = srvr->pri_cb;
        // ArcMsg_SyslogPrint finds its writer through pri_cb; the session's value is restored
        // right after the retrieval.
        srvr->pri_cb = &w;
        rc = ArcCS_DocGet(srvr, appl_grp, appl, new_sset, &doc, nullptr, appl->doc_type, 'N', 'N',
                          ArcMsg_SyslogPrint, nullptr, 0);
        srvr->pri_cb = saved_cb;
        if (rc == ARCCS_OKAY && w.error != 0)
            rc = ARCCS_FAILED;
    }
    // Buffered data may reach the disk only here, so a full disk can first show up as a failed
    // close.
    if (f != nullptr && fclose(f) != 0 && rc == ARCCS_OKAY)
        rc = ARCCS_FAILED;
    // Removes the partial file and empties the caller's name, so the log exit is not pointed at a
    // file that is gone.
    if (rc != ARCCS_OKAY) {
        (void)ArcOS_unlink(log_filename);
        log_filename[0] = '\0';
    }
    return rc;
}
