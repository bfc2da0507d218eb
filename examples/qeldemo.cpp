/*
 * qeldemo - the main road of the system on the sample archive, through the
 * client/server API: logon (a wrong password first), the folder list, a
 * folder's fields, a search with its hit list as a table, the retrieval of
 * one document, a note added and the notes listed, a search of the clerk
 * whom a query restriction limits, and logoff.
 *
 * Usage: qeldemo [--port PORT]
 *
 * The local road runs against the instance SAMPLE of the installation's
 * instance configuration (the sample builder names it there, tools/demo.sh
 * builds it into the build tree), served in-process by the local server.
 * With --port the same steps run a second time over the network road,
 * against the test host of the server half listening on 127.0.0.1 at PORT
 * and serving the same archive.
 *
 * The demonstration's users and passwords are those documented in
 * examples/sample/sample.ini.
 */
#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"
#include "date/qeldate.h"
#include "iconv/qeliconv.h"
#include "os/qelos.h"
#include "profile/qelprof.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unistd.h>
#include <vector>

namespace
{

// A user id and password pair, handed to ArcCS_ServerLogin exactly as it stands here.
struct DemoLogin {
    const char *userid, *passwd;
};
const DemoLogin kClerk = {"CLERK", "Ledger24"};
const DemoLogin kNorthClerk = {"NCLERK", "North24"};

// Counts over both roads. Its final value picks the closing message and the exit status in main.
int demo_failures = 0;

// Prints one result line and counts it when rc differs from want. A step that is meant to be
// refused passes the refusal as want, so an unexpected success counts as a failure too. Nothing is
// returned: a caller that must stop after a bad result has to test rc itself.
void demo_Step(const char *what, ArcCS rc, ArcCS want = ARCCS_OKAY)
{
    // Indexed directly by the result code, so the order must follow the numeric values from 0 up
    // to ARCCS_VERSION. A code added in between needs its text at the same position.
    static const char *const kNames[] = {"ok",
                                         "cancelled",
                                         "no connection",
                                         "conversion failed",
                                         "module missing",
                                         "exists",
                                         "failed",
                                         "in progress",
                                         "internal error",
                                         "out of memory",
                                         "not available",
                                         "not found",
                                         "password must change",
                                         "no permission or wrong password",
                                         "read only",
                                         "timed out",
                                         "wrong version"};
    // Both ends are tested because rc is used as an array index; a code outside the table still
    // prints with its number.
    const char              *name = rc >= 0 && rc <= ARCCS_VERSION ? kNames[rc] : "unknown result";
    printf("%-52s %s (%d)\n", what, name, static_cast<int>(rc));
    if (rc != want)
        ++demo_failures;
}

std::string demo_Day(ArcDateType day)
{
    // Starts empty because a day number of 0 or less is refused before anything is written; the
    // caller then gets an empty string.
    char text[ARCDATE_STRING_SIZE] = "";
    ArcDate_DateToString(text, day, "%Y-%m-%d", 'D');
    return text;
}

// Turns a date into its day number, counted from 1 for 1970-01-01: "2024-01-01" gives 19724. A
// complete date names a single day, so both ends of the range are equal and lo is enough.
ArcDateType demo_DayOf(const char *ymd)
{
    ArcDateType lo = 0, hi = 0;
    // The variant without retries accepts only this one format. On failure it leaves lo and hi
    // alone, so the answer is then 0.
    ArcDate_StringToDateWithNoShortCuts(ymd, "%Y-%m-%d", 'D', &lo, &hi);
    return lo;
}

std::string demo_Trim(const char *s)
{
    std::string t = s != nullptr ? s : "";
    // For an empty or all-blank text find_last_not_of answers npos, and npos + 1 wraps to 0, so
    // everything is erased. For "NORTH  " it answers 4 and the erase starts at 5.
    t.erase(t.find_last_not_of(' ') + 1);
    return t;
}

/* One value of a hit as the folder field shows it. */
std::string demo_Value(const ArcFieldInfo &fld, const ArcFieldFixedInfo &gf, const ArcField &v)
{
    char text[64];
    // The group field's type decides which member of v is read, while the folder field's qualifier
    // decides whether an integer is shown as a date or as a plain number.
    switch (gf.type) {
    case 'S':
        return demo_Trim(v.str);
    case 'D':
        snprintf(text, sizeof text, "%.2f", v.d);
        return text;
    case 'N':
        return fld.qual == 'D' ? demo_Day(v.n) : std::to_string(v.n);
    case 'I':
        return fld.qual == 'D' ? demo_Day(v.i) : std::to_string(v.i);
    default:
        return std::to_string(static_cast<long long>(v.b));
    }
}

/* ---- the calls, each with the session's callback data for its length ----------------- */

template <class Fn>
ArcCS demo_With(ArcServer *s, void *cb, Fn fn)
{
    // The callbacks receive their target through the session's pri_cb. It is swapped in for this
    // one call and put back afterwards, so the session does not keep a pointer to a caller's local
    // variable.
    void *saved = s->pri_cb;
    s->pri_cb = cb;
    ArcCS rc = fn();
    s->pri_cb = saved;
    return rc;
}

// Holds its own copies of the texts, so a row does not depend on the ArcFolder that the callback
// was given.
struct FolderRow {
    ArcFid      fid;
    std::string name, desc;
};

ArcCS demo_Folders(ArcServer *s, std::vector<FolderRow> *out)
{
    return demo_With(s, out, [&] {
        return ArcCS_FolderQuery(
            s, nullptr, nullptr, nullptr, 0, nullptr, [](void *pri, ArcFolder *f) {
                static_cast<std::vector<FolderRow> *>(pri)->push_back({f->fid, f->name, f->desc});
                return 1;
            });
    });
}

// Looks the name up in the folder list, since the information call wants a folder id. The
// comparison is exact, case included. The caller releases the result with ArcCS_FolderFree; null
// means that the listing failed or that no folder of this name could be opened.
ArcFolder *demo_Open(ArcServer *s, const char *name)
{
    std::vector<FolderRow> rows;
    if (demo_Folders(s, &rows) != ARCCS_OKAY)
        return nullptr;
    for (const FolderRow &r : rows) {
        ArcFolder *f = nullptr;
        // The name is tested first, so the information call is made only for a matching row.
        if (r.name == name && ArcCS_FolderGetInfo(s, r.fid, nullptr, nullptr, &f) == ARCCS_OKAY)
            return f;
        // Reached with f still null for a row of another name, or with whatever a failed
        // information call left in it.
        ArcCS_FolderFree(f);
    }
    return nullptr;
}

// Collects the documents that the callback of demo_Search receives and frees them. The group is
// kept beside them because ArcCS_DocFree asks for both.
struct HitList {
    ArcApplGroup         *ag = nullptr;
    std::vector<ArcDoc *> docs;
    ~HitList()
    {
        for (ArcDoc *d : docs)
            ArcCS_DocFree(ag, d);
    }
};

ArcCS demo_Search(ArcServer *s, ArcApplGroup *ag, const std::string &sql, HitList *hits)
{
    // Set before the query runs, so that documents delivered by a query that fails later can still
    // be freed with their group.
    hits->ag = ag;
    // The query takes a writable buffer, so it gets a copy and the caller's condition stays
    // untouched.
    std::string text = sql;
    return demo_With(s, hits, [&] {
        return ArcCS_DocQuery(s, ag, &text[0], nullptr, nullptr, nullptr, 0, 'N', 0,
                              [](void *pri, ArcDoc *d) {
                                  static_cast<HitList *>(pri)->docs.push_back(d);
                                  // Answers 0, where the folder, note and document data callbacks
                                  // answer 1.
                                  return 0;
                              });
    });
}

// Works in two steps: the storage set is fetched by the group's sid, then the document is read
// with it. The answer is the first result that was not okay.
ArcCS demo_Retrieve(ArcServer *s, ArcApplGroup *ag, ArcDoc *doc, std::string *data)
{
    ArcStorageSet *sset = nullptr;
    // Here the callback data is the session itself, not a result container, because the callback
    // is the library's own ArcPRIV_SSetGetInfoFunc.
    ArcCS          rc = demo_With(s, s, [&] {
        return ArcCS_StorageSetGetInfo(s, ag->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset);
    });
    if (rc == ARCCS_OKAY)
        rc = demo_With(s, data, [&] {
            return ArcCS_DocGet(
                s, ag, &ag->appls[0], sset, doc, nullptr, ag->appls[0].doc_type, ARC_COMP_NONE, 'N',
                [](void *pri, char *buf, size_t len) {
                    // Appends by length, so data arriving in several pieces is joined in order and
                    // zero bytes in it are kept.
                    static_cast<std::string *>(pri)->append(buf, len);
                    return 1;
                },
                nullptr, 0);
        });
    ArcCS_StorageSetFree(sset);
    return rc;
}

/* Lists the document's notes, then answers the listing's result. */
ArcCS demo_Notes(ArcServer *s, ArcApplGroup *ag, ArcDoc *doc)
{
    // The callback has no captures, so it reaches this counter only through pri_cb.
    int   count = 0;
    ArcCS rc = demo_With(s, &count, [&] {
        return ArcCS_AnnQuery(s, ag->agid, nullptr, doc->handle, [](void *pri, ArcAnn *a) {
            char when[ARCDATE_STRING_SIZE] = "";
            ArcDate_DateToString(when, a->time_stamp, "%Y-%m-%d %H:%M", 'Z');
            // The time text has 16 characters, as in "2024-03-05 14:07", which is the width of its
            // column.
            printf("   %-16s %-8s %s\n", when, a->userid,
                   a->text_buf != nullptr ? a->text_buf : "");
            ++*static_cast<int *>(pri);
            return 1;
        });
    });
    // Also printed when the listing fails before any note arrives; the returned code tells the two
    // cases apart.
    if (count == 0)
        printf("   (none)\n");
    return rc;
}

/* ---- the road ------------------------------------------------------------------------------ */

void demo_FolderInfo(ArcFolder *f)
{
    printf("Folder \"%s\": %d fields over %d application groups\n", f->name, f->flds_num,
           f->appl_grp_num);
    for (int i = 0; i < f->flds_num; ++i) {
        std::string map;
        for (int g = 0; g < f->appl_grp_num; ++g) {
            // The mapping is indexed by group first and folder field second, and gives a position
            // in that group's own fields. A position at or beyond flds_num means the group has no
            // such field, shown as "-".
            ArcIndex gf = f->appl_flds[g][i].first;
            map += std::string(g == 0 ? "" : ", ") + f->appl_grps[g].name + "." +
                   (gf < f->appl_grps[g].flds_num ? f->appl_grps[g].flds[gf].db_name : "-");
        }
        // Without a qualifier four blanks are printed, as wide as " (D)", so the columns stay
        // aligned. The temporary string lives until printf returns.
        printf("   %-16s %c%s  %s\n", f->flds[i].name, f->flds[i].type,
               f->flds[i].qual != 0
                   ? std::string(" (").append(1, f->flds[i].qual).append(")").c_str()
                   : "    ",
               map.c_str());
    }
}

void demo_Table(ArcFolder *f, int g, const HitList &hits)
{
    // One width for each printed column. The loops stop at 5 to stay inside this array, so further
    // folder fields are not shown.
    const int widths[] = {14, 15, 24, 6, 15};
    for (int i = 0; i < f->flds_num && i < 5; ++i)
        printf("%s%-*s", i == 0 ? "   " : "  ", widths[i], f->flds[i].name);
    printf("\n");
    for (ArcDoc *d : hits.docs) {
        for (int i = 0; i < f->flds_num && i < 5; ++i) {
            ArcIndex    gf = f->appl_flds[g][i].first;
            // A hit's values stand in the order of the group's fields, not the folder's, so each
            // column goes through the mapping. An unmapped field leaves an empty cell.
            std::string v = gf < f->appl_grps[g].flds_num
                                ? demo_Value(f->flds[i], f->appl_grps[g].flds[gf], d->flds[gf])
                                : "";
            if (f->flds[i].type == 'D')
                printf("  %*s", widths[i], v.c_str());
            else
                printf("%s%-*s", i == 0 ? "   " : "  ", widths[i], v.c_str());
        }
        printf("\n");
    }
    printf("   %zu hits\n", hits.docs.size());
}

// Walks through all steps on one session, first as CLERK and then as NCLERK. The road text only
// goes into the added note, which shows the run it came from.
void demo_Road(ArcServer *s, const char *road)
{
    demo_Step("Logon NCLERK with a wrong password",
              ArcCS_ServerLogin(s, kNorthClerk.userid, "south24", nullptr), ARCCS_PERMISSIONS);
    ArcCS rc = ArcCS_ServerLogin(s, kClerk.userid, kClerk.passwd, nullptr);
    demo_Step("Logon CLERK", rc);
    // Without a logon the remaining steps have no session to work on; the failure is already
    // counted.
    if (rc != ARCCS_OKAY)
        return;

    std::vector<FolderRow> folders;
    demo_Step("Folder list of CLERK", demo_Folders(s, &folders));
    for (const FolderRow &r : folders)
        printf("   %4d  %-20s %s\n", static_cast<int>(r.fid), r.name.c_str(), r.desc.c_str());

    ArcFolder *all = demo_Open(s, "All Statements");
    // demo_Open answers only a pointer, so a result code is made up for the step line.
    demo_Step("Folder information of \"All Statements\"",
              all != nullptr ? ARCCS_OKAY : ARCCS_FAILED);
    if (all != nullptr)
        demo_FolderInfo(all);
    ArcCS_FolderFree(all);

    ArcFolder *f = demo_Open(s, "Retail Statements");
    if (f == nullptr) {
        demo_Step("Open \"Retail Statements\"", ARCCS_FAILED);
        // Leaves while still logged on; demo_FreeSession then does the logoff because sec_id is
        // set.
        return;
    }
    ArcApplGroup *ag = &f->appl_grps[0];
    // Dates are compared as day numbers, so the condition ends in BETWEEN 19724 AND 19905.
    std::string   sql = "CUST_NO = 'R10003' AND STMT_DATE BETWEEN " +
                      std::to_string(demo_DayOf("2024-01-01")) + " AND " +
                      std::to_string(demo_DayOf("2024-06-30"));
    HitList hits;
    printf("Search in \"%s\": Customer Number R10003, Statement Date 2024-01-01 to 2024-06-30\n"
           "   condition: %s\n",
           f->name, sql.c_str());
    demo_Step("Search", demo_Search(s, ag, sql, &hits));
    demo_Table(f, 0, hits);

    // The second hit is the one retrieved. With fewer than two, retrieval and notes are skipped
    // and no failure is counted.
    if (hits.docs.size() >= 2) {
        ArcDoc     *doc = hits.docs[1];
        std::string data;
        rc = demo_Retrieve(s, ag, doc, &data);
        // The date is taken by position from the group's first field, without the folder mapping.
        printf("Retrieve the statement of %s (object %s, %u bytes)\n",
               demo_Day(doc->flds[0].i).c_str(), doc->handle->name,
               static_cast<unsigned>(doc->handle->len));
        demo_Step("Retrieval", rc);
        size_t at = 0;
        for (int line = 0; line < 8 && at < data.size(); ++line) {
            size_t end = data.find('\n', at);
            // On a last line without a newline, end is npos and substr takes the rest; at then
            // moves to the end of the data, which stops the loop.
            printf("   | %s\n", data.substr(at, end == std::string::npos ? end : end - at).c_str());
            at = end == std::string::npos ? data.size() : end + 1;
        }
        printf("Notes of that statement:\n");
        demo_Step("Note list", demo_Notes(s, ag, doc));
        std::string text = std::string("Refund booked on 5 March (added on the ") + road + ").";
        // Zeroed, so that the text is the only field given.
        ArcAnn      ann = {};
        ann.text_buf = &text[0];
        demo_Step("Add a note", ArcCS_AnnAdd(s, ag, doc, &ann));
        printf("Notes of that statement:\n");
        demo_Step("Note list", demo_Notes(s, ag, doc));
    }
    ArcCS_FolderFree(f);
    demo_Step("Logoff CLERK", ArcCS_ServerLogoff(s));

    /* The clerk of the NORTH branch: a query restriction on the group. */
    demo_Step("Logon NCLERK",
              ArcCS_ServerLogin(s, kNorthClerk.userid, kNorthClerk.passwd, nullptr));
    std::vector<FolderRow> north;
    demo_Step("Folder list of NCLERK", demo_Folders(s, &north));
    for (const FolderRow &r : north)
        printf("   %4d  %-20s %s\n", static_cast<int>(r.fid), r.name.c_str(), r.desc.c_str());
    f = demo_Open(s, "Retail Statements");
    if (f != nullptr) {
        HitList     nh;
        // Asks for both branches on purpose: the OR must not widen what the restriction on NCLERK
        // allows.
        std::string wide = "BRANCH = 'SOUTH' OR BRANCH = 'NORTH'";
        demo_Step(("Search \"" + wide + "\"").c_str(), demo_Search(s, &f->appl_grps[0], wide, &nh));
        size_t north_hits = 0;
        // The two counts printed below agree only when every hit belongs to NORTH. The value is
        // trimmed first because it may be padded with blanks.
        for (ArcDoc *d : nh.docs)
            north_hits += demo_Trim(d->flds[3].str) == "NORTH" ? 1 : 0;
        printf("   %zu hits, %zu of them of branch NORTH: the restriction holds against the OR\n",
               nh.docs.size(), north_hits);
        ArcCS_FolderFree(f);
    }
    demo_Step("Logoff NCLERK", ArcCS_ServerLogoff(s));
}

void demo_FreeSession(ArcServer *s)
{
    // Still set when demo_Road returned early, so the logoff is made up for before the connection
    // goes.
    if (s->sec_id != nullptr)
        (void)ArcCS_ServerLogoff(s);
    // The type tells which part of u is in use, so it must be tested before either part is
    // touched.
    if (s->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
        free(s->con_info.u.local.yb_cfg);
        free(s->con_info.u.local.yb_name);
    } else if (s->con_info.u.net.pri_clnt != nullptr) {
        (void)ArcCS_ServerDisconnect(s);
    }
    free(s);
}

/* Runs the road on a session whose connection settings ini_file (null: the
 * installation's instance configuration) gives for instance name. */
bool demo_RunOn(const char *ini_file, const char *name, const char *road,
                ArcIconvStartupHandle startup)
{
    // Zeroed memory matters: demo_FreeSession tests sec_id and pri_clnt against null even if no
    // step ever set them.
    ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    if (s == nullptr)
        return false;
    int rc = ini_file != nullptr
                 ? ArcPRIVP_GetServerConnectionInfoFile(ini_file, name, 0, &s->con_info)
                 : ArcPRIV_GetServerConnectionInfo(name, 0, &s->con_info);
    // An okay result with the type still unset also counts as having no settings.
    if (rc != ARCCS_OKAY || s->con_info.type == ARC_CONNECT_TYPE_UNSET) {
        fprintf(stderr, "qeldemo: no connection settings for %s\n", name);
        free(s);
        return false;
    }
    snprintf(s->name, sizeof s->name, "%s", name);
    if (s->con_info.type == ARC_CONNECT_TYPE_LOCAL)
        s->con_info.flags2 |= ARC_FLAGS2_NO_ID_SWITCH;
    s->clnt_flags = ARC_CLIENT_ORDINARY;
    s->os_clnt.os = ARC_OS_LINUX_INTEL;
    s->os_clnt.cp = 819;
    s->iconv_startup_hndl = startup;
    demo_Road(s, road);
    demo_FreeSession(s);
    // True means only that the road was run; steps that went wrong are found in demo_failures.
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    long port = 0;
    // A port of 0 or less, which includes text that strtol reads as 0, leaves only the local road
    // to run.
    if (argc == 3 && strcmp(argv[1], "--port") == 0)
        port = strtol(argv[2], nullptr, 10);
    else if (argc != 1) {
        fprintf(stderr, "usage: %s [--port PORT]\n", argv[0]);
        return 2;
    }
    ArcIconvStartupHandle startup = nullptr;
    // One handle serves the sessions of both roads.
    if (ArcICONV_Startup(&startup, nullptr) != ARCICONV_OKAY) {
        fprintf(stderr, "qeldemo: the code-page layer does not start\n");
        return 1;
    }

    printf("== The local road: instance SAMPLE of the installation, served in-process\n");
    if (!demo_RunOn(nullptr, "SAMPLE", "local road", startup))
        return 1;

    if (port > 0) {
        printf("\n== The network road: the test host of the server half on 127.0.0.1 port %ld\n",
               port);
        /* The connection settings of the host, as an instance configuration
         * names a network server. */
        const char *tmp = getenv("TMPDIR");
        std::string base =
            std::string(tmp != nullptr && *tmp != '\0' ? tmp : "/tmp") + "/qeldemo.XXXXXX";
        // mkdtemp replaces the X characters in place, so the paths below can be built from base
        // only after this call.
        if (mkdtemp(&base[0]) == nullptr) {
            perror("qeldemo: mkdtemp");
            return 1;
        }
        std::string ini = base + "/qel.ini";
        std::string p = std::to_string(port);
        // The section is the prefix "@SRV@_" followed by the instance name that demo_RunOn is
        // given below.
        ArcPROF_WritePrivateProfileString("@SRV@_SAMPLENET", "PROTOCOL", "2", ini.c_str());
        ArcPROF_WritePrivateProfileString("@SRV@_SAMPLENET", "HOST", "127.0.0.1", ini.c_str());
        ArcPROF_WritePrivateProfileString("@SRV@_SAMPLENET", "PORT", p.c_str(), ini.c_str());
        // The result is held back until the temporary files are gone, so a failed run cleans up as
        // well.
        bool ok = demo_RunOn(ini.c_str(), "SAMPLENET", "network road", startup);
        unlink(ini.c_str());
        // A lock file beside the settings must go too, since rmdir removes only an empty
        // directory.
        unlink((ini + ".lck").c_str());
        rmdir(base.c_str());
        if (!ok)
            return 1;
    }
    printf("\n%s\n", demo_failures == 0 ? "Every step answered as expected."
                                        : "Some steps did not answer as expected.");
    // 0 when all steps matched, 1 for a mismatch or a road that could not start; wrong usage has
    // already answered 2.
    return demo_failures == 0 ? 0 : 1;
}
