/*
 * A stand-in for the installation's user-exit libraries: one source that
 * exports every exit entry with its entry type, staged under each exit's
 * library name. What it answers and writes is scripted through the
 * environment of the test:
 *   QEL_STANDIN_EXIT_RC   the answer of every entry (default 0);
 *   QEL_STANDIN_EXIT_ACCESS  the access the permission entry grants (default 1);
 *   QEL_STANDIN_EXIT_OUT  a text for the entry's outputs (the security
 *                         message, the condition texts, two fax members,
 *                         the preview output name; "LONG" fills the preview
 *                         name to its last byte without a terminator);
 *   QEL_STANDIN_EXIT_LOG  a file to which each call appends one line that
 *                         shows the records it was handed.
 * The document-search exit looks for its strings in the file it is given,
 * and the document-extract exit writes the pages it was asked for and the
 * input into its output file, so that bulk print and search can be seen
 * end to end.
 * Built with STANDIN_NO_ENTRIES it exports no entry at all.
 */
#include "cs/base/qelcsx.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#define STANDIN_EXPORT extern "C" __attribute__((visibility("default")))

#ifndef STANDIN_NO_ENTRIES
namespace
{

int answer()
{
    const char *rc = getenv("QEL_STANDIN_EXIT_RC");
    return rc != nullptr ? atoi(rc) : 0;
}

const char *out_text()
{
    return getenv("QEL_STANDIN_EXIT_OUT");
}

std::string s(const char *p)
{
    return p != nullptr ? p : "(null)";
}

void log_line(const std::string &line)
{
    const char *path = getenv("QEL_STANDIN_EXIT_LOG");
    if (path == nullptr)
        return;
    FILE *f = fopen(path, "a");
    if (f == nullptr)
        return;
    fprintf(f, "%s\n", line.c_str());
    fclose(f);
}

std::string group(const ArcCSXitApplGroup *ag)
{
    if (ag == nullptr)
        return " ag=(null)";
    return " ag=" + s(ag->name) + "/" + std::to_string(ag->agid) + "/" + s(ag->agid_name);
}

std::string doc(const ArcCSXitDoc *d)
{
    std::string out = " hndl=" + std::string(d->doc_hndl.name, strnlen(d->doc_hndl.name, 12)) +
                      "/" + std::to_string(d->doc_hndl.doc_off) + "/" +
                      std::to_string(d->doc_hndl.doc_len) +
                      " flds=" + std::to_string(d->doc_flds.flds_num);
    if (d->doc_flds.flds_num > 0 && d->doc_flds.flds == nullptr)
        out += "(null list)";
    for (int i = 0; i < d->doc_flds.flds_num && d->doc_flds.flds != nullptr; ++i) {
        const ArcCSXitField &f = d->doc_flds.flds[i];
        char                 val[64] = "";
        switch (f.type) {
        case 'B':
            snprintf(val, sizeof val, "%lld", static_cast<long long>(f.u.b));
            break;
        case 'D':
            snprintf(val, sizeof val, "%.2f", f.u.d);
            break;
        case 'I':
            snprintf(val, sizeof val, "%d", f.u.i);
            break;
        case 'N':
            snprintf(val, sizeof val, "%d", f.u.n);
            break;
        case 'S':
            snprintf(val, sizeof val, "%p:%s", static_cast<void *>(f.u.str), f.u.str);
            break;
        default:
            break;
        }
        out += " " + s(f.db_name) + ":" + std::string(1, f.type ? f.type : '-') +
               std::string(1, f.qual ? f.qual : '-') + ":" + val;
    }
    return out;
}

std::string appl(const ArcCSXitAppl *a)
{
    std::string out = " appl=" + s(a->name) + "/" + std::to_string(a->aid) + "/" +
                      std::string(1, a->doc_type ? a->doc_type : '-') +
                      " fmt=" + std::to_string(a->doc_fmt);
    if (a->doc_fmt == 0)
        out += " fixed=" + std::to_string(a->u.fixed);
    else if (a->doc_fmt == 2)
        out += " delim=" + std::string(a->u.stream);
    out += " cp=" + std::to_string(a->code_page) + " lc=" + std::to_string(a->line_count) +
           " trc=" + std::to_string(a->trc_present) +
           " cc=" + std::string(1, a->cc_type ? a->cc_type : '-') +
           " pr=" + std::string(1, a->prmode ? a->prmode : '-');
    return out;
}

/* The whole content of a file, or nothing when it cannot be read. */
std::string file_text(const char *path)
{
    std::string text;
    FILE       *f = path != nullptr ? fopen(path, "rb") : nullptr;
    if (f == nullptr)
        return text;
    for (int c; (c = fgetc(f)) != EOF;)
        text += static_cast<char>(c);
    fclose(f);
    return text;
}

char *dup_out()
{
    const char *o = out_text();
    return o != nullptr ? strdup(o) : nullptr;
}

} // namespace

STANDIN_EXPORT ArcCSXitSecurityRC SECURITY(char *act_userid, char *cur_userid, char *cur_passwd,
                                           char *new_userid, char *new_passwd,
                                           ArcCSXitSecurityAction action, char *srvr_msg)
{
    log_line("SECURITY action=" + std::to_string(action) + " act=" + s(act_userid) +
             " cur=" + s(cur_userid) + " pw=" + s(cur_passwd) + " new=" + s(new_userid) +
             " newpw=" + s(new_passwd));
    if (out_text() != nullptr && srvr_msg != nullptr)
        snprintf(srvr_msg, 1025, "%s", out_text());
    return static_cast<ArcCSXitSecurityRC>(answer());
}

STANDIN_EXPORT int PERMEXIT(char *userid, ArcCSXitPermExit *perm, int *access)
{
    std::string line = "PERMEXIT user=" + s(userid) + " action=" + std::to_string(perm->action);
    switch (perm->action) {
    case ARCCSXIT_PERM_FOLDER:
        line += " folder=" + s(perm->u.folder_perm.folder_name);
        break;
    case ARCCSXIT_PERM_APPL_GROUP:
        line += group(&perm->u.appl_grp_perm.appl_grp);
        break;
    case ARCCSXIT_PERM_DOC:
        line += group(&perm->u.doc_perm.appl_grp) + doc(&perm->u.doc_perm.doc);
        break;
    case ARCCSXIT_PERM_SQL_QUERY:
        line += group(&perm->u.sql_query_perm.appl_grp) +
                " in=" + s(perm->u.sql_query_perm.in_sql) +
                " in_r=" + s(perm->u.sql_query_perm.in_sql_r);
        perm->u.sql_query_perm.out_sql = dup_out();
        perm->u.sql_query_perm.out_sql_r = dup_out();
        break;
    default:
        break;
    }
    log_line(line);
    if (access != nullptr)
        *access = getenv("QEL_STANDIN_EXIT_ACCESS") != nullptr
                      ? atoi(getenv("QEL_STANDIN_EXIT_ACCESS"))
                      : 1;
    return answer();
}

STANDIN_EXPORT int FAXOPTS(ArcCSXitApplGroup *ag, ArcCSXitDoc *d, QelCSXitFaxOptions *opts)
{
    log_line("FAXOPTS" + group(ag) + doc(d));
    if (out_text() != nullptr) {
        snprintf(opts->recipient_attn, sizeof opts->recipient_attn, "%s", out_text());
        /* Filled to the last byte, without a terminator. */
        memset(opts->sender_coverpage, 'C', sizeof opts->sender_coverpage);
    }
    return answer();
}

STANDIN_EXPORT int SMEXTCAC(ArcCSXitApplGroup *ag, ArcCSXitDoc *d, char **buf,
                            unsigned long *buf_len)
{
    log_line("SMEXTCAC" + group(ag) + doc(d) + (buf == nullptr ? " buf=(null)" : " buf"));
    if (buf_len != nullptr)
        *buf_len = 42;
    return answer();
}

/* The document-search exit: with search strings, found is 1 when the file
 * holds every one of them, else 0; without any, 1. */
STANDIN_EXPORT int DOCSRCH(ArcIconvStartupHandle, ArcApplGroup *ag, ArcAppl *, ArcTextSearch *ts,
                           char *filename, int *found)
{
    std::string line =
        "DOCSRCH ag=" + s(ag != nullptr ? ag->name : nullptr) + " file=" + s(filename);
    int hit = 1;
    if (ts != nullptr) {
        std::string text = file_text(filename);
        for (const ArcTextSearch *t = ts; t != nullptr; t = t->next) {
            line += " str=" + s(t->str);
            if (t->str == nullptr || text.find(t->str) == std::string::npos)
                hit = 0;
        }
    }
    log_line(line);
    if (found != nullptr)
        *found = hit;
    return answer();
}

/* The document-extract exit: when the input can be read, the output gets
 * "PAGES <pages>" and a line feed, then the input. */
STANDIN_EXPORT int DOCXTRAC(ArcIconvStartupHandle, ArcApplGroup *, ArcAppl *, char *pages,
                            char *in_filename, char *out_filename)
{
    log_line("DOCXTRAC pages=" + s(pages) + " in=" + s(in_filename) + " out=" + s(out_filename));
    FILE *in = in_filename != nullptr ? fopen(in_filename, "rb") : nullptr;
    if (in != nullptr) {
        FILE *out = out_filename != nullptr ? fopen(out_filename, "wb") : nullptr;
        if (out != nullptr) {
            fprintf(out, "PAGES %s\n", pages != nullptr ? pages : "");
            for (int c; (c = fgetc(in)) != EOF;)
                fputc(c, out);
            fclose(out);
        }
        fclose(in);
    }
    return answer();
}

STANDIN_EXPORT int TBLSPCRT(ArcCSXitApplGroup *ag, char *tblsp_name, char *table_name,
                            char *idx_name, char *sql, int action, int *created)
{
    log_line("TBLSPCRT" + group(ag) + " ts=" + s(tblsp_name) + " table=" + s(table_name) +
             " idx=" + s(idx_name) + " sql=" + s(sql) + " action=" + std::to_string(action));
    if (created != nullptr)
        *created = 1;
    return answer();
}

STANDIN_EXPORT int LOADEXIT(QelCSXitLoadExit *load)
{
    log_line("LOADEXIT host=" + s(load->hostname) + " id=" + s(load->load_id) +
             " bytes=" + std::to_string(load->bytes) + "/" + std::to_string(load->res_bytes) +
             group(load->appl_grp) + appl(load->appl) + " file=" + s(load->file) +
             " user=" + s(load->user_def));
    return answer();
}

STANDIN_EXPORT int UPDTEXIT(QelCSXitUpdtExit *updt)
{
    log_line("UPDTEXIT fn=" + std::to_string(updt->Function) + " ag=" + updt->ApplGrpName);
    return answer();
}

STANDIN_EXPORT int PREPEXIT(QelCSXitPrepExit *prep)
{
    log_line("PREPEXIT user=" + s(prep->pUserid) + " in=" + s(prep->pInFileName) +
             " out=" + std::string(prep->OutFileName, strnlen(prep->OutFileName, 4096)) +
             " parms=" + s(prep->pUserParms) + group(prep->pApplGrp) + appl(prep->pAppl) +
             doc(prep->pDoc));
    const char *o = out_text();
    if (o != nullptr && strcmp(o, "LONG") == 0)
        memset(prep->OutFileName, 'x', sizeof prep->OutFileName);
    else if (o != nullptr)
        snprintf(prep->OutFileName, sizeof prep->OutFileName, "%s", o);
    return answer();
}
#else
STANDIN_EXPORT int standin_no_entries(void)
{
    return 0;
}
#endif
