/*
 * qelcsx.cpp - user exits (cs/base/qelcsx.h): finding and binding an exit's
 * library, building the records it is handed, and turning its answer into
 * a result code.
 */
#include "cs/base/qelcsx.h"

#include "config/qelyb.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/base/qelparms.h"

#include <cerrno>
#include <climits>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

/* The records' layout on this platform (LP64): the 32-bit interface's
 * numbers stay 32-bit, pointers are 8 bytes. */
static_assert(offsetof(ArcCSXitApplGroup, agid) == 8 &&
                  offsetof(ArcCSXitApplGroup, agid_name) == 16 && sizeof(ArcCSXitApplGroup) == 24,
              "ArcCSXitApplGroup");
// An exit library is compiled on its own and finds members by offset, so a record that shifts must
// stop the build here rather than hand an exit the wrong member.
static_assert(offsetof(ArcCSXitAppl, aid) == 8 && offsetof(ArcCSXitAppl, doc_type) == 12 &&
                  offsetof(ArcCSXitAppl, doc_fmt) == 13 && offsetof(ArcCSXitAppl, u) == 16 &&
                  offsetof(ArcCSXitAppl, trc_present) == 36 &&
                  offsetof(ArcCSXitAppl, line_count) == 40 &&
                  offsetof(ArcCSXitAppl, code_page) == 44 &&
                  offsetof(ArcCSXitAppl, cc_type) == 48 && offsetof(ArcCSXitAppl, prmode) == 49 &&
                  sizeof(ArcCSXitAppl) == 56,
              "ArcCSXitAppl");
static_assert(offsetof(ArcCSXitField, type) == 8 && offsetof(ArcCSXitField, qual) == 9 &&
                  offsetof(ArcCSXitField, u) == 16 && sizeof(ArcCSXitField) == 24,
              "ArcCSXitField");
static_assert(offsetof(ArcCSXitDoc, doc_hndl) == 16 && sizeof(ArcCSXitDocHandle) == 28 &&
                  sizeof(ArcCSXitDoc) == 48,
              "ArcCSXitDoc");
static_assert(offsetof(ArcCSXitPermExit, u) == 8 && sizeof(ArcCSXitPermExit) == 80,
              "ArcCSXitPermExit");
static_assert(sizeof(QelCSXitFaxOptions) == 312, "QelCSXitFaxOptions");
static_assert(offsetof(QelCSXitLoadExit, bytes) == 16 &&
                  offsetof(QelCSXitLoadExit, appl_grp) == 24 && sizeof(QelCSXitLoadExit) == 56,
              "QelCSXitLoadExit");
static_assert(offsetof(QelCSXitUpdtExit, ApplGrpName) == 12 &&
                  offsetof(QelCSXitUpdtExit, pBrevo) == 456 &&
                  offsetof(QelCSXitUpdtExit, IndexerParms) == 464 &&
                  offsetof(QelCSXitUpdtExit, LRECL) == 33168 &&
                  offsetof(QelCSXitUpdtExit, Delim) == 33180 && sizeof(QelCSXitUpdtExit) == 33200,
              "QelCSXitUpdtExit");
static_assert(offsetof(QelCSXitPrepExit, OutFileName) == 16 &&
                  offsetof(QelCSXitPrepExit, pUserParms) == 4112 &&
                  sizeof(QelCSXitPrepExit) == 4144,
              "QelCSXitPrepExit");

namespace
{

/* Message rows: a library or entry that cannot be had; an exit that failed. */
constexpr int kRowNoModule = 139;
constexpr int kRowExitFailed = 140;

constexpr size_t kPathSize = 4096;
constexpr size_t kFaxTextSize = 32701;

// The values index kExits. A new exit needs its enumerator and its row at the same position; the
// assertion below the table checks the number of rows, not their order.
enum ExitId { X_FAX, X_LOAD, X_PERM, X_SDOC, X_SEC, X_SMXC, X_SXCT, X_TBL, X_UPDT, X_PREP };

struct ExitRow {
    QelYbCommand cmd;
    const char  *entry;
};

/* One row per ExitId, in its order. */
const ExitRow kExits[] = {
    {QELYB_QELUFAX, "FAXOPTS"},   {QELYB_QELULOAD, "LOADEXIT"}, {QELYB_QELUPERM, "PERMEXIT"},
    {QELYB_QELUSDOC, "DOCSRCH"},  {QELYB_QELUSEC, "SECURITY"},  {QELYB_QELUSMXC, "SMEXTCAC"},
    {QELYB_QELUSXCT, "DOCXTRAC"}, {QELYB_QELUTBL, "TBLSPCRT"},  {QELYB_QELUUPDT, "UPDTEXIT"},
    {QELYB_QELUPREP, "PREPEXIT"},
};
static_assert(sizeof kExits / sizeof kExits[0] == X_PREP + 1, "one row per exit");

/* A bound exit: its path, library and entry. */
struct Bound {
    // The path stays with the binding because the message for a failed exit names the library long
    // after it was loaded.
    char           path[kPathSize];
    ArcLLibHandle *hndl = nullptr;
    ArcLLIBFunc    func = nullptr;
};

// err is an errno value, or 0 when none was set. The result of the message call is dropped, so a
// message that cannot be delivered does not change what the caller answers.
void qelcsx_NoModule(ArcServer *srvr, const char *path, int err)
{
    (void)ArcCS_Msg(srvr, kRowNoModule, 'S', path, 'I', err, 'S', __FILE__, 'I', __LINE__, 'V');
}

void qelcsx_ExitFailed(ArcServer *srvr, const char *path, int answer)
{
    (void)ArcCS_Msg(srvr, kRowExitFailed, 'S', path, 'I', answer, 'S', __FILE__, 'I', __LINE__,
                    'V');
}

/* Binds exit id from its installation path (or path, when given). */
ArcCS qelcsx_Bind(ArcServer *srvr, ExitId id, int db, Bound *b, const char *path = nullptr)
{
    if (path != nullptr) {
        snprintf(b->path, sizeof b->path, "%s", path);
    } else {
        // Emptied first, so that a lookup that writes nothing leaves an empty path.
        // ArcCSXP_LoadLibrary does not try to load an empty name and reports row 139 for it.
        b->path[0] = '\0';
        QelYb_GetCommandPath(kExits[id].cmd, b->path, static_cast<int>(sizeof b->path));
    }
    return ArcCSXP_LoadLibrary(srvr, db, b->path, kExits[id].entry, nullptr, &b->hndl, &b->func);
}

// Gives the untyped entry its real signature. Entry has to be the type that belongs to the ExitId
// bound in b, since the cast accepts any function type and a wrong one would only show when the
// exit is called.
template <class Entry>
Entry qelcsx_Entry(const Bound &b)
{
    return reinterpret_cast<Entry>(reinterpret_cast<void (*)(void)>(b.func));
}

/* A nonzero answer of an entry: ARCCS_FAILED and row 140. */
ArcCS qelcsx_Answer(ArcServer *srvr, const Bound &b, int answer);

/* The frame of an exit call: bind (from path when given), run call with
 * the bound exit and its typed entry, close the library. */
template <class Entry, class Call>
ArcCS qelcsx_Run(ArcServer *srvr, ExitId id, Call call, const char *path = nullptr)
{
    Bound b;
    ArcCS rc = qelcsx_Bind(srvr, id, 0, &b, path);
    // A failed bind has already written its message and freed the library, so there is nothing to
    // close here.
    if (rc != ARCCS_OKAY)
        return rc;
    // call does all the work with the entry and its records. The library is closed right after it,
    // so nothing that points into the library's own code or data may outlive call.
    rc = call(b, qelcsx_Entry<Entry>(b));
    ArcCSXP_UnLoadLibrary(b.hndl);
    return rc;
}

/* A nonzero answer of an entry: ARCCS_FAILED and row 140. */
ArcCS qelcsx_Answer(ArcServer *srvr, const Bound &b, int answer)
{
    // Every nonzero answer, positive or negative, becomes the same ARCCS_FAILED; the number itself
    // survives only in the message. ArcCSX_Security needs several outcomes and therefore does not
    // use this.
    if (answer == 0)
        return ARCCS_OKAY;
    qelcsx_ExitFailed(srvr, b.path, answer);
    return ARCCS_FAILED;
}

char qelcsx_CarCtl(ParmsCCType cc)
{
    // The enum value is the index into the letters, and anything outside the range becomes 'N', so
    // an exit never sees a letter that is not in the table.
    static const char kLetters[] = {'N', 'A', 'M'};
    return cc >= 0 && cc <= CCTYPE_MACHINE ? kLetters[cc] : 'N';
}

char qelcsx_PrMode(ParmsPrMode pr)
{
    // Same scheme as qelcsx_CarCtl: the value indexes the letters, and an unknown one reads as
    // 'N'.
    static const char kLetters[] = {'N', '1', '2', '3'};
    return pr >= 0 && pr <= PRMODE_SOSI3 ? kLetters[pr] : 'N';
}

// Fills x from the application and its fixed_view text. x must arrive zeroed, because several
// paths leave members untouched. The name is borrowed from appl and not copied, so x is usable
// only as long as appl is.
void qelcsx_InitAppl(ArcAppl *appl, ArcCSXitAppl *x)
{
    x->name = appl->name;
    x->aid = appl->aid;
    x->doc_type = static_cast<ArcCSXitDocType>(appl->doc_type);
    // strchr also finds the terminating zero of its string, so a zero doc_type needs its own test.
    // Types other than E, L, O and S are described as fixed with length 0, and their code page,
    // line count and carriage control keep the zeros of the caller.
    if (strchr("ELOS", appl->doc_type) == nullptr || appl->doc_type == '\0') {
        x->doc_fmt = RECFM_FIXED;
        x->u.fixed = 0;
        return;
    }
    const char *fv = appl->fixed_view;
    x->doc_fmt = static_cast<ArcCSXitDocFormat>(ParmsGetRecFm(fv));
    if (x->doc_fmt == RECFM_FIXED) {
        x->u.fixed = ParmsGetLrecl(fv);
    } else if (x->doc_fmt == RECFM_STREAM) {
        memset(x->u.stream, 0, sizeof x->u.stream);
        // The delimiter text is owned here and freed once copied. At most 16 characters of it go
        // into the record, followed by a terminator.
        char *delim = ParmsGetRecordDelimiter(fv);
        if (delim != nullptr)
            snprintf(x->u.stream, sizeof x->u.stream, "%.16s", delim);
        free(delim);
    }
    x->code_page = ParmsGetCodepage(fv);
    x->line_count = ParmsGetLinecount(fv);
    x->trc_present = ParmsGetTrcPresent(fv);
    x->cc_type = static_cast<ArcCSXitCarCtl>(qelcsx_CarCtl(ParmsGetCCType(fv)));
    x->prmode = static_cast<ArcCSXitPrMode>(qelcsx_PrMode(ParmsGetPrMode(fv)));
}

// Builds the document record in two passes over the group's fields, one to count and one to fill.
// The field array is the only memory allocated; names and string values still belong to the group
// and the document. The caller releases the array with ArcCSXP_FreeStructures.
ArcCS qelcsx_InitDoc(ArcApplGroup *ag, ArcDoc *doc, ArcCSXitDoc *x, int all_fields)
{
    memset(x, 0, sizeof *x);
    if (doc != nullptr && doc->handle != nullptr) {
        const ArcDocHandle &h = *doc->handle;
        // The copy is bounded by the target, and the record was zeroed before, so a shorter name
        // ends in a zero. A name that fills the member completely has no terminator.
        memcpy(x->doc_hndl.name, h.name, strnlen(h.name, sizeof x->doc_hndl.name));
        x->doc_hndl.doc_off = h.off;
        x->doc_hndl.doc_len = h.len;
        x->doc_hndl.comp_off = h.comp_off;
        x->doc_hndl.comp_len = h.comp_len;
    }
    if (ag == nullptr || ag->flds == nullptr)
        return ARCCS_OKAY;
    // Both passes use this one test, so the count and the entries written cannot differ. With
    // all_fields 0, a group of three fields of which one carries ARCCSX_FLD_FAX yields one entry;
    // with 1 it yields three.
    auto passed = [&](const ArcFieldFixedInfo &f) {
        return all_fields != 0 || (f.mask & ARCCSX_FLD_FAX) != 0;
    };
    int n = 0;
    for (ArcIndex j = 0; j < ag->flds_num; ++j)
        n += passed(ag->flds[j]) ? 1 : 0;
    // Leaving early keeps calloc from being asked for zero entries, where a null answer would be
    // taken for lack of memory.
    if (n == 0)
        return ARCCS_OKAY;
    x->doc_flds.flds =
        static_cast<ArcCSXitField *>(calloc(static_cast<size_t>(n), sizeof(ArcCSXitField)));
    if (x->doc_flds.flds == nullptr)
        return ARCCS_MEMORY;
    x->doc_flds.flds_num = n;
    ArcCSXitField *out = x->doc_flds.flds;
    for (ArcIndex j = 0; j < ag->flds_num; ++j) {
        const ArcFieldFixedInfo &f = ag->flds[j];
        if (!passed(f))
            continue;
        out->db_name = ag->flds[j].db_name;
        if (doc != nullptr && doc->flds != nullptr) {
            // doc->flds runs parallel to the group's fields, so it is read with j. The output has
            // its own pointer because skipped fields leave no gap there.
            const ArcField &v = doc->flds[j];
            switch (f.type) {
            case 'B':
                out->u.b = v.b;
                break;
            case 'D':
                out->u.d = v.d;
                break;
            case 'I':
                out->u.i = v.i;
                break;
            case 'N':
                out->u.n = v.n;
                break;
            case 'S':
                out->u.str = v.str;
                break;
            default:
                break;
            }
        }
        // A type or qualifier outside its list stays zero in the record. The test for zero is
        // needed because strchr would match it against the end of the list.
        if (f.type != '\0' && strchr("BDINS", f.type) != nullptr)
            out->type = static_cast<ArcCSXitFieldType>(f.type);
        if (f.qual != '\0' && strchr("BCDTZ", f.qual) != nullptr)
            out->qual = static_cast<ArcCSXitFieldTypeQual>(f.qual);
        // Reached only for fields that passed, so with fields 0 and 2 chosen, field 2 lands in
        // entry 1.
        ++out;
    }
    return ARCCS_OKAY;
}

/* A fixed member that the exit may have filled to the last byte. */
std::string qelcsx_Member(const char *m, size_t size)
{
    // Reads no further than size, so a member without a terminator gives a string of exactly size
    // characters.
    return std::string(m, strnlen(m, size));
}

/* A library named by the caller: an absolute path inside the installation
 * base, without "." or ".." steps and, once resolved, still inside it. */
bool qelcsx_InsideBase(const char *path)
{
    char base[kPathSize];
    int  n = QelYb_GetBaseDir(base, static_cast<int>(sizeof base));
    // A plain text comparison with the base directory as first filter. It also turns away a null
    // path and a base that cannot be found.
    if (n <= 0 || path == nullptr || strncmp(path, base, static_cast<size_t>(n)) != 0)
        return false;
    // The added slashes let one search find a step at either end: "/base/.." becomes "//base/../"
    // and is refused, while a file called "a..b" is not.
    std::string p = std::string("/") + path + "/";
    if (p.find("/../") != std::string::npos || p.find("/./") != std::string::npos)
        return false;
    char real_base[PATH_MAX];
    char real_path[PATH_MAX];
    if (realpath(base, real_base) == nullptr)
        return false;
    if (realpath(path, real_path) == nullptr)
        return true; /* not there: the open fails and says so */
    // Symbolic links are resolved by now. The slash test keeps out neighbours with a longer name:
    // for base /opt/qel, the path /opt/qelx/a.so shares the first 8 characters but has 'x' where
    // the slash must be.
    size_t rb = strlen(real_base);
    return strncmp(real_path, real_base, rb) == 0 && real_path[rb] == '/';
}

// Guards the two handles below, which ArcCSX_UserExitInit fills and ArcCSX_UserExitTerm empties.
// Null means not loaded.
std::mutex     qelcsx_kept_lock;
ArcLLibHandle *qelcsx_usdoc = nullptr;
ArcLLibHandle *qelcsx_usxct = nullptr;

} // namespace

/* ---- binding ----------------------------------------------------------------------------------
 */

ArcCS ArcCSXP_LoadLibrary(ArcServer *srvr, int db, const char *dll_name, const char *func_name,
                          ArcLLIBFunc def_func, ArcLLibHandle **hndl_ptr, ArcLLIBFunc *func)
{
    (void)db; /* the local store commits each change at once: nothing to end first */
    *hndl_ptr = nullptr;
    *func = nullptr;
    // Cleared so that the message shows 0, and not a leftover number, when the name is empty or
    // the load fails without setting errno.
    errno = 0;
    ArcLLibHandle *h = nullptr;
    if (dll_name != nullptr && *dll_name != '\0')
        h = ArcOS_LoadLibrary(dll_name);
    // Saved at once, since later calls may change errno.
    int err = errno;
    if (h != nullptr) {
        // The outputs are set only when both library and entry were found, so a caller gets either
        // both or two nulls. On success the caller owns the handle and gives it to
        // ArcCSXP_UnLoadLibrary.
        ArcLLIBFunc f = ArcOS_GetProcAddress(h, func_name, def_func);
        if (f != nullptr) {
            *hndl_ptr = h;
            *func = f;
            return ARCCS_OKAY;
        }
        // Taken before the library is freed, so the message tells why the entry was missing and
        // not how the release went.
        err = errno;
        (void)ArcOS_FreeLibrary(h);
    }
    qelcsx_NoModule(srvr, dll_name != nullptr ? dll_name : "", err);
    return ARCCS_FAILED;
}

// Null is accepted, which lets ArcCSX_UserExitTerm pass its handles without checking whether they
// were ever loaded.
void ArcCSXP_UnLoadLibrary(ArcLLibHandle *hndl)
{
    if (hndl != nullptr)
        (void)ArcOS_FreeLibrary(hndl);
}

// Fills each group or application record only when both it and its source are given; x_doc is
// zeroed even without a document or group. Only the document part can fail, with ARCCS_MEMORY. The
// records borrow their texts, so the sources must stay unchanged until the exit has returned.
ArcCS ArcCSXP_InitStructures(ArcApplGroup *appl_grp, ArcCSXitApplGroup *x_appl_grp, ArcAppl *appl,
                             ArcCSXitAppl *x_appl, ArcDoc *doc, ArcCSXitDoc *x_doc, int all_fields)
{
    if (x_appl_grp != nullptr && appl_grp != nullptr) {
        x_appl_grp->name = appl_grp->name;
        x_appl_grp->agid = appl_grp->agid;
        x_appl_grp->agid_name = appl_grp->agid_name;
    }
    if (x_appl != nullptr && appl != nullptr)
        qelcsx_InitAppl(appl, x_appl);
    if (x_doc != nullptr)
        return qelcsx_InitDoc(appl_grp, doc, x_doc, all_fields);
    return ARCCS_OKAY;
}

// Frees the array and nothing it points to, since the texts belong to the group and the document.
// Because the members are reset, it may be called again, and also on a zeroed record or after a
// failed ArcCSXP_InitStructures.
void ArcCSXP_FreeStructures(ArcCSXitDoc *x_doc)
{
    if (x_doc == nullptr)
        return;
    free(x_doc->doc_flds.flds);
    x_doc->doc_flds.flds = nullptr;
    x_doc->doc_flds.flds_num = 0;
}

/* ---- the exits --------------------------------------------------------------------------------
 */

ArcCS ArcCSX_Security(ArcServer *srvr, char *act_userid, char *cur_userid, char *cur_passwd,
                      char *new_userid, char *new_passwd, ArcCSXitSecurityAction action)
{
    Bound b;
    ArcCS rc = qelcsx_Bind(srvr, X_SEC, 1, &b);
    if (rc != ARCCS_OKAY)
        return rc;
    // The exit writes its text straight into the session's own message buffer, where it stays
    // after the call. Without a session it gets null.
    char *msg = srvr != nullptr ? srvr->srvr_msg : nullptr;
    int   answer = qelcsx_Entry<ArcCSXitSecurity>(b)(act_userid, cur_userid, cur_passwd, new_userid,
                                                   new_passwd, action, msg);
    // The exit may have filled the buffer to the last byte; this keeps it a proper string. The
    // session is not read through a null pointer here, as msg is null without one.
    if (msg != nullptr)
        msg[sizeof srvr->srvr_msg - 1] = '\0';
    // The known answers each get a result of their own and write no message row. Any other number
    // is a failed exit: row 140 and ARCCS_FAILED.
    switch (answer) {
    case ARCCSXIT_SECURITY_RC_OKAY:
        rc = ARCCS_OKAY;
        break;
    case ARCCSXIT_SECURITY_RC_PERMS:
        rc = ARCCS_PERMISSIONS;
        break;
    case ARCCSXIT_SECURITY_RC_PASSWD_CHNG:
        rc = ARCCS_PASSWD_CHNG;
        break;
    case ARCCSXIT_SECURITY_RC_OKAY_BUT_VALIDATE_IN_YB:
        rc = ARCCS_NOT_AVAILABLE;
        break;
    default:
        qelcsx_ExitFailed(srvr, b.path, answer);
        rc = ARCCS_FAILED;
        break;
    }
    ArcCSXP_UnLoadLibrary(b.hndl);
    return rc;
}

ArcCS ArcCSX_PermissionExit(ArcServer *srvr, char *folder_name, ArcApplGroup *appl_grp, ArcDoc *doc,
                            char *in_sql, char *in_sql_r, char **out_sql, char **out_sql_r,
                            int *access)
{
    Bound b;
    ArcCS rc = qelcsx_Bind(srvr, X_PERM, 0, &b);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcCSXitPermExit perm;
    // Zeroing also makes the two output texts null, so freeing them is harmless when the exit sets
    // neither.
    memset(&perm, 0, sizeof perm);
    // The first argument present decides what is asked: the folder, then the document, then the
    // SQL, and the whole group when none is given. A call with both doc and in_sql is therefore a
    // document question, and the SQL is ignored.
    if (folder_name != nullptr) {
        perm.action = ARCCSXIT_PERM_FOLDER;
        perm.u.folder_perm.folder_name = folder_name;
    } else if (doc != nullptr) {
        perm.action = ARCCSXIT_PERM_DOC;
        rc = ArcCSXP_InitStructures(appl_grp, &perm.u.doc_perm.appl_grp, nullptr, nullptr, doc,
                                    &perm.u.doc_perm.doc, 1);
    } else if (in_sql != nullptr || in_sql_r != nullptr) {
        perm.action = ARCCSXIT_PERM_SQL_QUERY;
        rc = ArcCSXP_InitStructures(appl_grp, &perm.u.sql_query_perm.appl_grp, nullptr, nullptr,
                                    nullptr, nullptr, 1);
        perm.u.sql_query_perm.in_sql = in_sql;
        perm.u.sql_query_perm.in_sql_r = in_sql_r;
    } else {
        perm.action = ARCCSXIT_PERM_APPL_GROUP;
        rc = ArcCSXP_InitStructures(appl_grp, &perm.u.appl_grp_perm.appl_grp, nullptr, nullptr,
                                    nullptr, nullptr, 1);
    }
    if (rc == ARCCS_OKAY) {
        char *userid = srvr != nullptr ? srvr->msg_info.userid : nullptr;
        rc = qelcsx_Answer(srvr, b, qelcsx_Entry<ArcCSXitPermission>(b)(userid, &perm, access));
        // u is a union, so the output texts may be read only for the SQL question; for the others
        // the same bytes hold something else.
        if (perm.action == ARCCSXIT_PERM_SQL_QUERY) {
            char *o = perm.u.sql_query_perm.out_sql;
            char *r = perm.u.sql_query_perm.out_sql_r;
            // Each text passes to the caller, who then frees it. After a failure, or when the
            // caller gave no place for it, it is freed here and the caller's pointer stays as it
            // was. The exit must therefore allocate both with malloc.
            if (rc == ARCCS_OKAY && out_sql != nullptr)
                *out_sql = o;
            else
                free(o);
            if (rc == ARCCS_OKAY && out_sql_r != nullptr)
                *out_sql_r = r;
            else
                free(r);
        }
    }
    // The same union rule: only the document question built a field array.
    if (perm.action == ARCCSXIT_PERM_DOC)
        ArcCSXP_FreeStructures(&perm.u.doc_perm.doc);
    ArcCSXP_UnLoadLibrary(b.hndl);
    return rc;
}

ArcCS ArcCSX_DocPrinterOptions(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, char **opts)
{
    // Set first, so that every early return and failure leaves null.
    if (opts != nullptr)
        *opts = nullptr;
    Bound b;
    ArcCS rc = qelcsx_Bind(srvr, X_FAX, 0, &b);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcCSXitApplGroup xag{};
    ArcCSXitDoc       xdoc{};
    // The last argument 0 passes only the fields marked ARCCSX_FLD_FAX; the other exits that get a
    // document record ask for all fields.
    rc = ArcCSXP_InitStructures(appl_grp, &xag, nullptr, nullptr, doc, &xdoc, 0);
    if (rc == ARCCS_OKAY) {
        QelCSXitFaxOptions fax;
        memset(&fax, 0, sizeof fax);
        rc = qelcsx_Answer(srvr, b, qelcsx_Entry<ArcCSXitFaxOpts>(b)(&xag, &xdoc, &fax));
        char *text = nullptr;
        // Allocated only after the exit succeeded. The zeroed buffer starts as an empty string, so
        // a length of 0 further down means that nothing was added.
        if (rc == ARCCS_OKAY && (text = static_cast<char *>(calloc(1, kFaxTextSize))) == nullptr)
            rc = ARCCS_MEMORY;
        if (rc == ARCCS_OKAY) {
            using Setter = ParmsRC (*)(char *, size_t, const char *);
            // Pairs each member with its size and its setter. The size has to travel along because
            // value is only a pointer, and the exit may have left no terminator.
            struct Member {
                const char *value;
                size_t      size;
                Setter      set;
            };
            const Member members[] = {
                {fax.recipient_attn, sizeof fax.recipient_attn, ParmsSetPrtOptionsRecipientAttn},
                {fax.recipient_company, sizeof fax.recipient_company,
                 ParmsSetPrtOptionsRecipientCompany},
                {fax.recipient_fax, sizeof fax.recipient_fax, ParmsSetPrtOptionsRecipientFax},
                {fax.sender_name, sizeof fax.sender_name, ParmsSetPrtOptionsSenderFrom},
                {fax.sender_company, sizeof fax.sender_company, ParmsSetPrtOptionsSenderCompany},
                {fax.sender_phone, sizeof fax.sender_phone, ParmsSetPrtOptionsSenderTelephone},
                {fax.sender_fax, sizeof fax.sender_fax, ParmsSetPrtOptionsSenderFax},
                {fax.sender_coverpage, sizeof fax.sender_coverpage,
                 ParmsSetPrtOptionsSenderCoverpage},
            };
            // Empty members are skipped and the setters' results ignored, so one member that
            // cannot be set does not lose the others.
            for (const Member &m : members) {
                std::string v = qelcsx_Member(m.value, m.size);
                /* A member with a line break cannot stand in the text. */
                if (!v.empty())
                    (void)m.set(text, kFaxTextSize, v.c_str());
            }
            // No text at all is still success: *opts stays null, and the caller has to expect
            // that.
            size_t len = strlen(text);
            if (len == 0) {
                free(text);
            } else {
                // Gives back the unused part of the large buffer, so 40 characters keep 41 bytes.
                // If realloc fails, the old block is still valid and is used as it is. The caller
                // frees the result.
                char *shrunk = static_cast<char *>(realloc(text, len + 1));
                text = shrunk != nullptr ? shrunk : text;
                if (opts != nullptr)
                    *opts = text;
                else
                    free(text);
            }
        }
    }
    ArcCSXP_FreeStructures(&xdoc);
    ArcCSXP_UnLoadLibrary(b.hndl);
    return rc;
}

ArcCS ArcCSX_SMExit(ArcServer *srvr, ArcApplGroup *appl_grp, ArcDoc *doc, char **buf,
                    unsigned long *buf_len)
{
    return qelcsx_Run<ArcCSXitSMExit>(srvr, X_SMXC, [&](const Bound &b, ArcCSXitSMExit entry) {
        ArcCSXitApplGroup xag{};
        ArcCSXitDoc       xdoc{};
        ArcCS rc = ArcCSXP_InitStructures(appl_grp, &xag, nullptr, nullptr, doc, &xdoc, 1);
        // buf and buf_len reach the exit as they came, so what it stores there goes directly to
        // the caller.
        if (rc == ARCCS_OKAY)
            rc = qelcsx_Answer(srvr, b, entry(&xag, &xdoc, buf, buf_len));
        ArcCSXP_FreeStructures(&xdoc);
        return rc;
    });
}

ArcCS ArcCSX_DocSearch(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl,
                       ArcTextSearch *text_search, char *filename, int *found)
{
    // Without a session the exit gets a null conversion handle. Unlike most exits it receives the
    // program's own group and application records, not the reduced copies, so changes it makes
    // there are real.
    ArcIconvStartupHandle ih = srvr != nullptr ? srvr->iconv_startup_hndl : nullptr;
    return qelcsx_Run<ArcCSXitDocSearch>(srvr, X_SDOC, [&](const Bound &b, ArcCSXitDocSearch e) {
        return qelcsx_Answer(srvr, b, e(ih, appl_grp, appl, text_search, filename, found));
    });
}

ArcCS ArcCSX_DocExtract(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, char *pages,
                        char *in_filename, char *out_filename)
{
    // Works like ArcCSX_DocSearch, with the program's own records; the page list and both file
    // names are passed through unchanged.
    ArcIconvStartupHandle ih = srvr != nullptr ? srvr->iconv_startup_hndl : nullptr;
    return qelcsx_Run<ArcCSXitDocExtract>(srvr, X_SXCT, [&](const Bound &b, ArcCSXitDocExtract e) {
        return qelcsx_Answer(srvr, b, e(ih, appl_grp, appl, pages, in_filename, out_filename));
    });
}

ArcCS ArcCSX_PrepExit(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, ArcDoc *doc,
                      char *infile_name, char *outfile_name)
{
    Bound b;
    ArcCS rc = qelcsx_Bind(srvr, X_PREP, 0, &b);
    if (rc != ARCCS_OKAY)
        return rc;
    ArcCSXitApplGroup xag{};
    ArcCSXitAppl      xappl{};
    ArcCSXitDoc       xdoc{};
    /* Without the records the preview is skipped, not failed. */
    if (ArcCSXP_InitStructures(appl_grp, &xag, appl, &xappl, doc, &xdoc, 1) == ARCCS_OKAY) {
        QelCSXitPrepExit *prep = static_cast<QelCSXitPrepExit *>(calloc(1, sizeof *prep));
        if (prep == nullptr) {
            rc = ARCCS_MEMORY;
        } else {
            // The exit gets its own copies of the user id and the input name, so writing to them
            // does not touch the session or the caller's text.
            prep->pUserid = strdup(srvr != nullptr ? srvr->msg_info.userid : "");
            prep->pUserParms =
                appl != nullptr ? ParmsGetPreviewExitParms(appl->fixed_view) : nullptr;
            prep->pInFileName = infile_name != nullptr ? strdup(infile_name) : nullptr;
            if (outfile_name != nullptr)
                snprintf(prep->OutFileName, sizeof prep->OutFileName, "%s", outfile_name);
            // These records live on this function's stack, so the exit must not keep their
            // addresses.
            prep->pApplGrp = &xag;
            prep->pAppl = &xappl;
            prep->pDoc = &xdoc;
            rc = qelcsx_Answer(srvr, b, qelcsx_Entry<ArcCSXitPrep>(b)(prep));
            // The pointers are read back from the record after the exit ran. An exit that replaces
            // one must leave null or memory from malloc there.
            free(prep->pUserid);
            free(prep->pUserParms);
            free(prep->pInFileName);
            /* The exit may fill the name to the last byte: the copy back
             * stays inside both buffers. */
            if (outfile_name != nullptr) {
                // OutFileName takes 4096 bytes (offset 16 up to 4112), so up to 4095 characters
                // and a terminator come back, and outfile_name must have room for that. The copy
                // is made whatever the exit answered.
                size_t n = strnlen(prep->OutFileName, sizeof prep->OutFileName - 1);
                memcpy(outfile_name, prep->OutFileName, n);
                outfile_name[n] = '\0';
            }
            free(prep);
        }
    }
    ArcCSXP_FreeStructures(&xdoc);
    ArcCSXP_UnLoadLibrary(b.hndl);
    return rc;
}

ArcCS ArcCSX_DBTableSpaceCreate(ArcServer *srvr, ArcApplGroup *appl_grp, char *tblsp_name,
                                char *table_name, char *idx_name, char *sql, int action,
                                int *created, char *dll_name)
{
    const char *path = nullptr;
    // Only a name that starts with a slash selects a library. Null or any other name falls back to
    // the installation's own exit.
    if (dll_name != nullptr && dll_name[0] == '/') {
        if (!qelcsx_InsideBase(dll_name)) {
            // A refused path is reported like a library that cannot be loaded, with EACCES as the
            // reason, and no load is attempted.
            qelcsx_NoModule(srvr, dll_name, EACCES);
            return ARCCS_FAILED;
        }
        path = dll_name;
    }
    return qelcsx_Run<ArcCSXitTableSpaceCreate>(
        srvr, X_TBL,
        [&](const Bound &b, ArcCSXitTableSpaceCreate entry) {
            // Without a document record ArcCSXP_InitStructures allocates nothing and cannot fail,
            // so its result is dropped and there is nothing to free.
            ArcCSXitApplGroup xag{};
            (void)ArcCSXP_InitStructures(appl_grp, &xag, nullptr, nullptr, nullptr, nullptr, 1);
            return qelcsx_Answer(
                srvr, b, entry(&xag, tblsp_name, table_name, idx_name, sql, action, created));
        },
        path);
}

ArcCS ArcCSX_LoadExit(ArcServer *srvr, ArcApplGroup *appl_grp, ArcAppl *appl, char *load_id,
                      size_t bytes, size_t res_bytes, char *file, char *user_def)
{
    return qelcsx_Run<ArcCSXitLoad>(srvr, X_LOAD, [&](const Bound &b, ArcCSXitLoad entry) {
        ArcCSXitApplGroup xag{};
        ArcCSXitAppl      xappl{};
        (void)ArcCSXP_InitStructures(appl_grp, &xag, appl, &xappl, nullptr, nullptr, 1);
        QelCSXitLoadExit load;
        memset(&load, 0, sizeof load);
        load.hostname = srvr != nullptr ? srvr->name : nullptr;
        load.load_id = load_id;
        /* The interface's sizes are 32-bit: larger ones are given as the most. */
        load.bytes = bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(bytes);
        // For example 5368709120 bytes arrive as 4294967295; a plain cast would have turned them
        // into 1073741824.
        load.res_bytes = res_bytes > UINT32_MAX ? UINT32_MAX : static_cast<uint32_t>(res_bytes);
        // Both records are local to this call and hold borrowed texts, so they are valid for the
        // exit only until it returns.
        load.appl_grp = &xag;
        load.appl = &xappl;
        load.file = file;
        load.user_def = user_def;
        return qelcsx_Answer(srvr, b, entry(&load));
    });
}

ArcCS ArcCSX_UpdtExit(ArcServer *srvr, QelCSXitUpdtExit *updt)
{
    // The caller's own record goes to the exit, so its changes are visible in updt without copying
    // back, also when it answers with a failure.
    return qelcsx_Run<ArcCSXitUpdt>(srvr, X_UPDT, [&](const Bound &b, ArcCSXitUpdt entry) {
        return qelcsx_Answer(srvr, b, entry(updt));
    });
}

ArcCS ArcCSX_UserExitInit(ArcServer *srvr)
{
    std::lock_guard<std::mutex> guard(qelcsx_kept_lock);
    ArcCS                       rc = ARCCS_OKAY;
    struct Kept {
        ExitId          id;
        ArcLLibHandle **hndl;
    };
    // Both libraries are tried even if the first is missing. The result is then ARCCS_FAILED, but
    // the one that did load stays loaded until ArcCSX_UserExitTerm.
    for (const Kept &k : {Kept{X_SDOC, &qelcsx_usdoc}, Kept{X_SXCT, &qelcsx_usxct}}) {
        // A second call therefore loads only what is still missing and does not overwrite a handle
        // that would then never be freed.
        if (*k.hndl != nullptr)
            continue;
        char path[kPathSize] = "";
        QelYb_GetCommandPath(kExits[k.id].cmd, path, static_cast<int>(sizeof path));
        // Cleared for the same reason as in ArcCSXP_LoadLibrary: an empty path is reported with 0.
        errno = 0;
        *k.hndl = path[0] != '\0' ? ArcOS_LoadLibrary(path) : nullptr;
        if (*k.hndl == nullptr) {
            qelcsx_NoModule(srvr, path, errno);
            rc = ARCCS_FAILED;
        }
    }
    return rc;
}

ArcCS ArcCSX_UserExitTerm(ArcServer *srvr)
{
    (void)srvr;
    std::lock_guard<std::mutex> guard(qelcsx_kept_lock);
    ArcCSXP_UnLoadLibrary(qelcsx_usdoc);
    ArcCSXP_UnLoadLibrary(qelcsx_usxct);
    // Back to null under the lock, so that a second call frees nothing twice and a later
    // ArcCSX_UserExitInit loads both again.
    qelcsx_usdoc = qelcsx_usxct = nullptr;
    return ARCCS_OKAY;
}
