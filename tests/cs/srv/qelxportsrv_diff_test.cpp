/*
 * The whole road twice: every operation of the end-to-end local-road tests
 * runs once on the local road over a freshly built sample archive and once
 * over the network road through the test host, which serves an identical
 * copy of it on 127.0.0.1. Each run writes a transcript (return codes,
 * records, hit lists, document bytes, notes, named queries, System Log
 * messages); the two transcripts must be equal, line for line.
 *
 * The runs cover the protocol levels 2114, 2208, 2219 and 7100, compression
 * on and off on both sides, and clients that disconnect after every request
 * (at the levels whose logons the host keeps across connections). A hit
 * list of 192 crosses the acknowledgements of a document query; a document
 * of 300,000 bytes goes up as an upload and comes back in several data
 * responses; a wrong password ends its connection; a cancel from the data
 * callback stops a download.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "cs/priv/qelpriv.h"
#include "e2e/e2e_sample.h"
#include "srv_fixture.h"
#include "srv_road.h"

namespace
{

using Lines = std::vector<std::string>;

/* How a road makes a session: local over the sample, or network to the
 * host. */
struct Road {
    // Each call makes a new session that has not logged on yet. The caller owns it, and the
    // scenario hands it straight to a Ses, so one road can serve several sessions side by side.
    std::function<ArcServer *()> make;
};

// Owns one session of a road for the length of a scope. The destructor logs off, if a logon is
// still held, and then frees the session, so the end of the scope decides when the logoff reaches
// the archive.
struct Ses {
    ArcServer *s;
    explicit Ses(const Road &r) : s(r.make()) {}
    ~Ses()
    {
        // A session without a security id has no logon to end. The return code is dropped here; a
        // part that wants it on the transcript calls the logoff itself, as SystemLog does.
        if (s->sec_id != nullptr)
            (void)ArcCS_ServerLogoff(s);
        // The two strings belong to the local form of the connection info, so the type is tested
        // before they are touched. They go before the session does, and the pointers are cleared
        // so that nothing after this finds them dangling.
        bool local = s->con_info.type == ARC_CONNECT_TYPE_LOCAL;
        if (local) {
            free(s->con_info.u.local.yb_cfg);
            free(s->con_info.u.local.yb_name);
            s->con_info.u.local.yb_cfg = nullptr;
        }
        srvt::FreeSession(s);
    }
    // A copy would log off and free the same session a second time.
    Ses(const Ses &) = delete;
    Ses &operator=(const Ses &) = delete;

    // Runs fn with cb as the private pointer of the session's callbacks: what is passed here
    // arrives as their first argument. The type must therefore match the cast inside the callback,
    // such as a vector of strings for the notes or a Bulk for the bulk calls.
    template <class Fn>
    ArcCS With(void *cb, Fn fn)
    {
        return srvt::With(s, cb, fn);
    }
};

using srvt::Data;
using srvt::GroupOf;
using srvt::HitList;

ArcCS Search(Ses &ses, ArcApplGroup *ag, const std::string &sql, HitList *hits)
{
    return srvt::Search(ses.s, ag, sql, hits);
}
std::vector<std::pair<ArcFid, std::string>> Folders(Ses &ses, ArcCS *rc)
{
    return srvt::Folders(ses.s, rc);
}
ArcCS Retrieve(Ses &ses, ArcApplGroup *ag, ArcDoc *doc, Data *data)
{
    return srvt::Retrieve(ses.s, ag, doc, data);
}

// Codes go on the transcript as plain numbers, for example "logoff rc=0", so a call that fails in
// the same way on both roads still gives equal lines.
std::string Rc(const char *what, ArcCS rc)
{
    return std::string(what) + " rc=" + std::to_string(static_cast<int>(rc));
}

/* The folder of that name, opened, or none with a line of the failure. */
srvt::FolderPtr OpenOr(Ses &ses, const std::string &name, Lines &t)
{
    ArcCS           rc;
    srvt::FolderPtr f(srvt::Open(ses.s, name, &rc));
    // The failure becomes a line of its own, so a folder that opens on one road alone shows up as
    // a difference. Callers then return or skip, which also changes the number of lines.
    if (f == nullptr)
        t.push_back(Rc(("open " + name).c_str(), rc));
    return f;
}

std::string Field(const ArcApplGroup *ag, const ArcDoc *d, int i)
{
    // The type letter of the group's field selects which member of the document's value is read,
    // so ag has to be the group the document was searched in. Amounts are printed with two
    // decimals, and a null string prints as <null> to keep it apart from an empty one.
    char buf[64];
    switch (ag->flds[i].type) {
    case 'I':
        snprintf(buf, sizeof buf, "%d", d->flds[i].i);
        return buf;
    case 'N':
        snprintf(buf, sizeof buf, "%d", d->flds[i].n);
        return buf;
    case 'B':
        snprintf(buf, sizeof buf, "%lld", static_cast<long long>(d->flds[i].b));
        return buf;
    case 'D':
        snprintf(buf, sizeof buf, "%.2f", d->flds[i].d);
        return buf;
    default:
        return d->flds[i].str != nullptr ? d->flds[i].str : "<null>";
    }
}

/* A hit: its fields and its handle. */
std::string HitLine(const ArcApplGroup *ag, const ArcDoc *d)
{
    std::string line;
    // Every value is followed by a bar, so an empty value still holds its place: "R10003" followed
    // by an empty string gives "R10003||".
    for (int i = 0; i < ag->flds_num; ++i)
        line += Field(ag, d, i) + "|";
    const ArcDocHandle *h = d->handle;
    if (h != nullptr) {
        char buf[160];
        // At most 12 characters of the name are read, so the line does not need a terminator
        // within them. A document without a handle ends after its fields.
        snprintf(buf, sizeof buf, "%.12s %u %u %u %u %d %d %d", h->name, h->off, h->len,
                 h->comp_off, h->comp_len, h->comp_type, h->pri_nid, h->sec_nid);
        line += buf;
    }
    return line;
}

// Shortens document bytes to a length and a 64-bit hash, so a transcript line stays readable even
// for 300,000 bytes. Each byte is xored in and the result multiplied, wrapping modulo 2^64. The
// bytes are taken as unsigned, so values above 127 are not sign-extended before the xor.
std::string Digest(const std::string &bytes)
{
    uint64_t h = 1469598103934665603ull;
    for (unsigned char c : bytes)
        h = (h ^ c) * 1099511628211ull;
    char buf[64];
    snprintf(buf, sizeof buf, "%zu bytes fnv %016llx", bytes.size(),
             static_cast<unsigned long long>(h));
    return buf;
}

// Gives the day as a decimal number in text, ready to be put into a search without quotes, since
// the searches compare STMT_DATE with numbers.
std::string Day(const char *ymd)
{
    return std::to_string(e2e::Day(ymd));
}

/* ---- the scenario -------------------------------------------------------------------------- */

void FoldersOfUsers(const Road &road, Lines &t)
{
    for (const e2e::Login &who : {e2e::kAdmin, e2e::kClerk, e2e::kNorthClerk}) {
        Ses ses(road);
        t.push_back(Rc(who.userid, ArcCS_ServerLogin(ses.s, who.userid, who.passwd, nullptr)));
        ArcCS       rc;
        std::string names;
        for (auto &f : Folders(ses, &rc))
            names += f.second + ";";
        t.push_back(Rc("folders", rc) + " " + names);
    }
    // A user who may not see a folder in the list might still ask for it by name. Either outcome
    // is recorded: a refusal gives two lines, the one from OpenOr with the code and the "none"
    // line, while success gives one.
    Ses north(road);
    ArcCS_ServerLogin(north.s, e2e::kNorthClerk.userid, e2e::kNorthClerk.passwd, nullptr);
    srvt::FolderPtr all = OpenOr(north, "All Statements", t);
    t.push_back(std::string("north opens all:") + (all == nullptr ? " none" : " opened"));
}

void FolderFields(Ses &ses, Lines &t)
{
    srvt::FolderPtr f = OpenOr(ses, "All Statements", t);
    if (f == nullptr)
        return;
    t.push_back("folder " + std::string(f->name) + " fields " + std::to_string(f->flds_num) +
                " groups " + std::to_string(f->appl_grp_num));
    for (int i = 0; i < f->flds_num; ++i) {
        std::string line = std::string(f->flds[i].name) + " " + f->flds[i].type + " " +
                           std::to_string(static_cast<int>(f->flds[i].qual)) + " " +
                           std::to_string(f->flds[i].id_info.query_order);
        // The mapping is indexed by group first and by folder field second, so each folder field's
        // line carries one pair of numbers for each group of the folder.
        for (int g = 0; g < f->appl_grp_num; ++g)
            line += " " + std::to_string(f->appl_flds[g][i].first) + "/" +
                    std::to_string(f->appl_flds[g][i].second);
        t.push_back(line);
    }
    for (int g = 0; g < f->appl_grp_num; ++g) {
        const ArcApplGroup &ag = f->appl_grps[g];
        std::string         line = std::string(ag.name) + " agid " + std::to_string(ag.agid);
        for (int i = 0; i < ag.flds_num; ++i)
            line += " " + std::string(ag.flds[i].db_name) + ":" + ag.flds[i].type;
        for (int a = 0; a < ag.appl_num; ++a)
            line += " appl " + std::string(ag.appls[a].name);
        t.push_back(line);
    }
}

void Searches(Ses &ses, Lines &t)
{
    srvt::FolderPtr f = OpenOr(ses, "All Statements", t);
    if (f == nullptr)
        return;
    ArcApplGroup *retail = GroupOf(f.get(), "Retail Statements");
    ArcApplGroup *business = GroupOf(f.get(), "Business Statements");
    // The searches cover a customer alone, a customer within a range of days, a range that starts
    // and ends on the same day, and a business customer number looked up in the retail group. The
    // hit count is recorded in each case, so an empty result is compared as well.
    const struct {
        ArcApplGroup *ag;
        std::string   sql;
    } cases[] = {
        {retail, "CUST_NO = 'R10003'"},
        {retail, "CUST_NO = 'R10003' AND STMT_DATE BETWEEN " + Day("2024-01-01") + " AND " +
                     Day("2024-03-31")},
        {business, "CUST_NO = 'B20004' AND STMT_DATE BETWEEN " + Day("2024-09-01") + " AND " +
                       Day("2024-11-15")},
        {business, "STMT_DATE BETWEEN " + Day("2024-06-30") + " AND " + Day("2024-06-30")},
        {retail, "CUST_NO = 'B20004'"},
    };
    for (const auto &c : cases) {
        HitList hits;
        ArcCS   src = Search(ses, c.ag, c.sql, &hits);
        t.push_back(Rc(c.sql.c_str(), src) + " hits " + std::to_string(hits.docs.size()));
        for (ArcDoc *d : hits.docs)
            t.push_back(HitLine(c.ag, d));
    }
}

void Restriction(const Road &road, Lines &t)
{
    // All but the last of these have an OR at the top level. AND binds tighter than OR, so if a
    // user's own condition were joined to such a text without brackets, "cond AND a OR b" would be
    // read as "(cond AND a) OR b" and the rows of b would escape it. The same texts run for two
    // users, so their results can be set side by side.
    const char *const cases[] = {"CUST_NO = 'R10002' OR CUST_NO = 'R10004'",
                                 "BRANCH = 'SOUTH' OR BRANCH = 'NORTH'",
                                 "BRANCH = 'SOUTH' OR STMT_DATE > 0",
                                 "(BRANCH = 'SOUTH') OR (BRANCH <> 'SOUTH')", "BRANCH = 'SOUTH'"};
    for (const e2e::Login &who : {e2e::kClerk, e2e::kNorthClerk}) {
        Ses ses(road);
        t.push_back(Rc(who.userid, ArcCS_ServerLogin(ses.s, who.userid, who.passwd, nullptr)));
        srvt::FolderPtr f = OpenOr(ses, "Retail Statements", t);
        if (f == nullptr)
            continue;
        for (const char *sql : cases) {
            HitList     hits;
            ArcCS       src = Search(ses, &f->appl_grps[0], sql, &hits);
            // Field 1 is the customer number. The list of numbers shows which rows a user got, not
            // just how many, and in which order.
            std::string custs;
            for (ArcDoc *d : hits.docs)
                custs += Field(&f->appl_grps[0], d, 1) + ",";
            t.push_back(Rc(sql, src) + " hits " + std::to_string(hits.docs.size()) + " " + custs);
        }
    }
}

void Retrievals(Ses &ses, Lines &t)
{
    srvt::FolderPtr f = OpenOr(ses, "All Statements", t);
    if (f == nullptr)
        return;
    const struct {
        const char *group, *cust_no, *report, *day;
    } cases[] = {
        {"Retail Statements", "R10001", "retail-2024-01.txt", "2024-01-31"},
        {"Retail Statements", "R10003", "retail-2024-02.txt", "2024-02-29"},
        {"Retail Statements", "R10024", "retail-2024-12.txt", "2024-12-31"},
        {"Business Statements", "B20012", "business-2024-07.txt", "2024-07-31"},
    };
    for (const auto &c : cases) {
        ArcApplGroup *ag = GroupOf(f.get(), c.group);
        HitList       hits;
        std::string   sql =
            std::string("CUST_NO = '") + c.cust_no + "' AND STMT_DATE = " + Day(c.day);
        ArcCS src = Search(ses, ag, sql, &hits);
        t.push_back(Rc(sql.c_str(), src) + " hits " + std::to_string(hits.docs.size()));
        // The retrieval needs one certain document. Any other count is already on the transcript,
        // and the case ends there.
        if (hits.docs.size() != 1)
            continue;
        Data  data;
        ArcCS drc = Retrieve(ses, ag, hits.docs[0], &data);
        t.push_back(Rc("retrieve", drc) + " " + Digest(data.bytes));
        // The transcripts only show that the roads agree. This compares the bytes with the
        // statement in the sample itself, on each road, so an error that both share is caught too.
        EXPECT_EQ(data.bytes, e2e::Statement(c.report, c.cust_no)) << c.report;
    }
}

void Notes(Ses &ses, Lines &t)
{
    srvt::FolderPtr f = OpenOr(ses, "Retail Statements", t);
    if (f == nullptr)
        return;
    ArcApplGroup *ag = &f->appl_grps[0];
    // Puts the notes of one document on a single line, each as "[user: text]", with a missing text
    // shown as empty. It is called before and after the note is added, so the transcript holds
    // both states.
    auto          list = [&](ArcDoc *doc) {
        std::vector<std::string> out;
        ArcCS                    qrc = ses.With(&out, [&] {
            return ArcCS_AnnQuery(ses.s, ag->agid, nullptr, doc->handle, [](void *pri, ArcAnn *a) {
                static_cast<std::vector<std::string> *>(pri)->push_back(
                                                std::string(a->userid) + ": " + (a->text_buf != nullptr ? a->text_buf : ""));
                return 1;
            });
        });
        std::string              line = Rc("notes", qrc);
        for (const std::string &n : out)
            line += " [" + n + "]";
        t.push_back(line);
    };
    HitList hits;
    t.push_back(
        Rc("search",
           Search(ses, ag, "CUST_NO = 'R10003' AND STMT_DATE = " + Day("2024-02-29"), &hits)));
    if (hits.docs.size() != 1)
        return;
    list(hits.docs[0]);
    // The text is kept in a local string because the note record holds only a pointer into it. It
    // has to outlive the add call.
    std::string text = "Refund of 14 February booked on 5 March.";
    ArcAnn      ann = {};
    ann.text_buf = &text[0];
    t.push_back(Rc("note add", ArcCS_AnnAdd(ses.s, ag, hits.docs[0], &ann)));
    list(hits.docs[0]);
    // The same customer's document of the next month, to which no note was added here. Its line
    // shows whether the new note stays with the document it was made for.
    HitList other;
    Search(ses, ag, "CUST_NO = 'R10003' AND STMT_DATE = " + Day("2024-03-31"), &other);
    if (!other.docs.empty())
        list(other.docs[0]);
}

void NamedQueries(const Road &road, Lines &t)
{
    // Both sessions are open together, so the second user can look at the folder's queries while
    // the first user's query exists.
    Ses ses(road), clerk(road);
    t.push_back(Rc("north", ArcCS_ServerLogin(ses.s, e2e::kNorthClerk.userid,
                                              e2e::kNorthClerk.passwd, nullptr)));
    t.push_back(
        Rc("clerk", ArcCS_ServerLogin(clerk.s, e2e::kClerk.userid, e2e::kClerk.passwd, nullptr)));
    srvt::FolderPtr f = OpenOr(ses, "Retail Statements", t);
    if (f == nullptr)
        return;
    auto list = [&](Ses &who) {
        std::vector<std::string> out;
        ArcCS                    qrc = who.With(&out, [&] {
            return ArcCS_NamedQueryQuery(who.s, f->fid, nullptr, [](void *pri, ArcNamedQuery *nq) {
                static_cast<std::vector<std::string> *>(pri)->push_back(
                                       std::string(nq->name) + "|" + (nq->buf != nullptr ? nq->buf : ""));
                return 1;
            });
        });
        std::string              line = Rc("named queries", qrc);
        for (const std::string &n : out)
            line += " [" + n + "]";
        t.push_back(line);
    };
    list(ses);
    std::string   text = "[Customer Number]\nOP=EQ\nVALUE=R10004\n";
    ArcNamedQuery nq = {};
    // The id chosen here is the one both deletes name below, together with the folder and the
    // query name, so the three have to stay in step.
    nq.id = 3;
    nq.fid = f->fid;
    strcpy(nq.name, "My customer");
    nq.buf = &text[0];
    t.push_back(Rc("named query add", ArcCS_NamedQueryAdd(ses.s, &nq)));
    list(ses);
    list(clerk);
    char name[] = "My customer";
    t.push_back(Rc("delete", ArcCS_NamedQueryDelete(ses.s, 3, f->fid, nullptr, name)));
    list(ses);
    // The query is gone by now, so this records the code for deleting a record that does not
    // exist.
    t.push_back(Rc("delete again", ArcCS_NamedQueryDelete(ses.s, 3, f->fid, nullptr, name)));
}

void SystemLog(const Road &road, Lines &t)
{
    {
        // This session lives in a block of its own, so it has ended before the administrator reads
        // the log and its messages can be among those found.
        Ses ses(road);
        t.push_back(Rc("wrong password", ArcCS_ServerLogin(ses.s, "NCLERK", "north24", nullptr)));
        t.push_back(std::string("security id ") + (ses.s->sec_id == nullptr ? "none" : "kept"));
        // The same session is used again after the refused password, so the transcript also shows
        // that a failed logon leaves it fit for another one.
        t.push_back(Rc("right password", ArcCS_ServerLogin(ses.s, e2e::kNorthClerk.userid,
                                                           e2e::kNorthClerk.passwd, nullptr)));
        t.push_back(Rc("logoff", ArcCS_ServerLogoff(ses.s)));
    }
    Ses admin(road);
    t.push_back(
        Rc("admin", ArcCS_ServerLogin(admin.s, e2e::kAdmin.userid, e2e::kAdmin.passwd, nullptr)));
    srvt::FolderPtr f = OpenOr(admin, "System Log", t);
    if (f == nullptr)
        return;
    ArcApplGroup *ag = &f->appl_grps[0];
    // CLERK does not log on in this function. The messages found under that name come from the
    // earlier parts of the scenario, which makes this search a check on their trace in the log as
    // well.
    for (const char *who : {"NCLERK", "CLERK"}) {
        HitList     hits;
        ArcCS       src = Search(admin, ag, std::string("LOG_USER = '") + who + "'", &hits);
        std::string line = Rc(who, src);
        for (ArcDoc *d : hits.docs) {
            std::string text = d->flds[4].str != nullptr ? d->flds[4].str : "";
            // Cuts trailing blanks. For a text of blanks only, find_last_not_of gives npos, adding
            // 1 wraps to 0, and the whole text is erased, which is the wanted result.
            text.erase(text.find_last_not_of(' ') + 1);
            line += " [" + std::to_string(d->flds[3].n) + " " + text + "]";
        }
        t.push_back(line);
    }
}

void DocumentAddLoadAndRetrieve(Ses &ses, Lines &t)
{
    srvt::FolderPtr f = OpenOr(ses, "Retail Statements", t);
    if (f == nullptr)
        return;
    ArcApplGroup  *ag = &f->appl_grps[0];
    ArcStorageSet *sset = nullptr;
    // The callback that receives the storage set gets the session itself as its private pointer,
    // unlike the other calls here, which pass a collector. The set is released with
    // ArcCS_StorageSetFree after its last use.
    t.push_back(Rc("storage set", ses.With(ses.s, [&] {
        return ArcCS_StorageSetGetInfo(ses.s, ag->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset);
    })));

    /* A statement of 300,000 bytes: lines of text that repeat with a count. */
    srvt::Supply supply;
    // 300,000 bytes make seven pieces of 40,000 and a last one of 20,000, so a short final piece
    // is covered too.
    supply.piece = 40000; /* the data in pieces of 40,000 bytes */
    supply.data = "1 KESTROVA SAVINGS BANK\n0 CUSTOMER NO: R10025  BRANCH: WEST\n";
    for (int i = 0; supply.data.size() < 300000; ++i)
        supply.data += "  TRANSACTION " + std::to_string(i) + " CARD PAYMENT          1.00\n";
    // The loop stops at the first whole line that reaches 300,000 or more; the cut then makes the
    // length exact, and the last line may be broken. The text depends on nothing but the counter,
    // so both roads store the same bytes.
    supply.data.resize(300000);
    char     no[] = "R10025", name[] = "Upton, Iris", branch[] = "WEST", appl[] = "RST";
    // The values stand in the order of the group's fields, starting with the day and the customer
    // number. The strings are only pointed to, so the arrays above must live until the last call
    // that uses these fields.
    ArcField flds[6] = {};
    flds[0].i = static_cast<int32_t>(e2e::Day("2025-01-31"));
    flds[1].str = no;
    flds[2].str = name;
    flds[3].str = branch;
    flds[4].d = 12.0;
    flds[5].str = appl;
    ArcDocHandle hndl = {};
    t.push_back(Rc("document add", ses.With(&supply, [&] {
        return ArcCS_DocAdd(ses.s, ag, sset, flds, &hndl, ARC_COMP_NONE, ARC_COMP_NONE,
                            srvt::Supply::Func);
    })));
    // The handle is copied three times below. Its extra information is freed and cleared first,
    // because each copy would otherwise hold a pointer to the same block.
    free(hndl.extra_info);
    hndl.extra_info = nullptr;

    ArcField     vals[3][6] = {};
    ArcDocHandle hs[3] = {hndl, hndl, hndl};
    ArcDocList   list[3] = {};
    const char  *days[] = {"2025-02-28", "2025-03-31", "2025-04-30"};
    for (int i = 0; i < 3; ++i) {
        // Each row starts as a copy of the added document's fields and then gets a day of its own.
        // The copy takes the string pointers along, so all three rows share the same texts, and
        // the three handles name the same stored document.
        memcpy(vals[i], flds, sizeof flds);
        vals[i][0].i = static_cast<int32_t>(e2e::Day(days[i]));
        list[i].doc.flds = vals[i];
        list[i].doc.handle = &hs[i];
        // Chains the array into a list; the third entry ends it with null.
        list[i].next = i < 2 ? &list[i + 1] : nullptr;
    }
    ArcSegment    seg = {};
    ArcLoad       load = {};
    unsigned long rows = 0;
    load.agid = ag->agid;
    // The load's range is taken from the first and the last row, which holds only while the days
    // above stand in ascending order.
    load.start = vals[0][0].i;
    load.stop = vals[2][0].i;
    ArcCS lrc = ArcCS_DocLoad(ses.s, ag, list, nullptr, &seg, &load, &rows);
    t.push_back(Rc("load", lrc) + " rows " + std::to_string(rows) + " segment " + seg.table_name);

    HitList hits;
    ArcCS   src = Search(ses, ag, "CUST_NO = 'R10025'", &hits);
    t.push_back(Rc("search added", src) + " hits " + std::to_string(hits.docs.size()));
    for (ArcDoc *d : hits.docs)
        t.push_back(HitLine(ag, d));
    if (!hits.docs.empty()) {
        Data  data;
        ArcCS drc = Retrieve(ses, ag, hits.docs[0], &data);
        t.push_back(Rc("retrieve added", drc) + " " + Digest(data.bytes));
        // All rows of this load point at the one document added above, so whichever comes first
        // must give back exactly the bytes supplied.
        EXPECT_EQ(data.bytes, supply.data);
    }
    HitList all;
    // Day numbers are positive, so this matches every row, the loaded ones included. Only the
    // count is recorded.
    src = Search(ses, ag, "STMT_DATE > 0", &all);
    t.push_back(Rc("all", src) + " hits " + std::to_string(all.docs.size()));
    ArcCS_StorageSetFree(sset);

    /* A download cancelled from its data callback (last: the session's
     * connection ends with it). */
    if (!hits.docs.empty()) {
        Data part;
        part.stop_after = 1;
        // Only the return code is recorded, not the bytes that arrived before the stop.
        t.push_back(Rc("cancelled retrieve", Retrieve(ses, ag, hits.docs[0], &part)));
    }
}

/* What a bulk run hands out and what it is told: the documents in turn
 * (retail, business, retail again: the group changes back), each
 * document's place in the data, and the data. */
struct Bulk {
    // The pointers are borrowed from hit lists, which have to live as long as the run does.
    std::vector<std::pair<ArcApplGroup *, ArcDoc *>> items;
    size_t                                           next = 0;
    Lines                                           *t = nullptr;
    std::map<unsigned long, std::string>             data; /* by the id of its handle */
    // Set by BulkHandle and read by BulkData. The data callback carries no id, so the bytes are
    // credited to the document whose handle was announced last.
    unsigned long                                    current = 0;
    Lines                                            handles;
};

int BulkNext(void *pri, ArcApplGroup **ag, ArcDoc **doc, unsigned long *id)
{
    Bulk *b = static_cast<Bulk *>(pri);
    *ag = nullptr;
    *doc = nullptr;
    *id = 0;
    // The end of the list is told by a null document, not by the return value, which is 0 in both
    // cases. The outputs are cleared beforehand for that reason.
    if (b->next >= b->items.size())
        return 0;
    *ag = b->items[b->next].first;
    *doc = b->items[b->next].second;
    *id = 100 + b->next++;
    return 0;
}

void BulkHandle(void *pri, unsigned long off, unsigned long len, int ann_type, unsigned long id)
{
    Bulk *b = static_cast<Bulk *>(pri);
    b->current = id;
    b->handles.push_back("handle " + std::to_string(id) + " " + std::to_string(off) + " " +
                         std::to_string(len) + " " + std::to_string(ann_type));
}

int BulkData(void *pri, char *buf, size_t len)
{
    Bulk *b = static_cast<Bulk *>(pri);
    // A document may come in several pieces, so they are appended. The entry is made when the
    // first piece arrives.
    b->data[b->current].append(buf, len);
    return 1;
}

// Gives the text search the same documents and ids as the bulk retrieval, and adds the first
// application of the document's group. At the end of the list the application stays null.
int SearchNext(void *pri, ArcApplGroup **ag, ArcAppl **appl, ArcDoc **doc, unsigned long *id)
{
    *appl = nullptr;
    if (BulkNext(pri, ag, doc, id) == 0 && *doc != nullptr && *ag != nullptr)
        *appl = &(*ag)->appls[0];
    return 0;
}

void SearchFound(void *pri, unsigned long id, int found)
{
    Bulk *b = static_cast<Bulk *>(pri);
    // Written straight to the transcript, so unlike the handles the order of these answers is
    // compared as well.
    b->t->push_back("found " + std::to_string(id) + " " + std::to_string(found));
}

void BulkRuns(Ses &ses, Lines &t)
{
    srvt::FolderPtr f = OpenOr(ses, "All Statements", t);
    if (f == nullptr)
        return;
    ArcApplGroup *retail = GroupOf(f.get(), "Retail Statements");
    ArcApplGroup *business = GroupOf(f.get(), "Business Statements");
    // Declared in this scope because the items below point at their documents.
    HitList       r1, b1, r2;
    Search(ses, retail, "CUST_NO = 'R10003'", &r1);
    Search(ses, business, "CUST_NO = 'B20004'", &b1);
    Search(ses, retail, "CUST_NO = 'R10010'", &r2);
    Bulk b;
    b.t = &t;
    // At most four documents are taken from each search. With four found each time, the ids are
    // 100 to 103 for R10003, 104 to 107 for B20004 and 108 to 111 for R10010, and the table of
    // runs below relies on that. Fewer hits in one search would shift the ids after it.
    for (HitList *h : {&r1, &b1, &r2})
        for (size_t i = 0; i < h->docs.size() && i < 4; ++i)
            b.items.push_back({h->ag, h->docs[i]});
    ArcStorageSet *sset = nullptr;
    ses.With(ses.s, [&] {
        return ArcCS_StorageSetGetInfo(ses.s, retail->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset);
    });
    ArcCS brc = ses.With(&b, [&] {
        return ArcCS_DocBulkProcess(ses.s, sset, b.items[0].second, 0, 'N', BulkNext, BulkHandle,
                                    BulkData);
    });
    /* The storage manager orders a run by where the documents lie, which
     * its in-memory form for a served session may change: the handles and
     * each document's data are compared, not their order. */
    t.push_back(Rc("bulk retrieval", brc));
    std::sort(b.handles.begin(), b.handles.end());
    t.insert(t.end(), b.handles.begin(), b.handles.end());
    // The map is walked in order of id, so these lines need no sorting.
    for (const auto &d : b.data)
        t.push_back("data " + std::to_string(d.first) + " " + Digest(d.second));
    /* Each document's data is its statement, whatever its group. */
    const struct {
        unsigned long first_id;
        const char   *report, *cust_no;
    } runs[] = {{100, "retail", "R10003"}, {104, "business", "B20004"}, {108, "retail", "R10010"}};
    for (const auto &run : runs)
        for (int m = 1; m <= 4; ++m) {
            char rep[64];
            snprintf(rep, sizeof rep, "%s-2024-%02d.txt", run.report, m);
            // The hits are expected in month order from January. For the business run and m = 3
            // the id is 104 + 3 - 1 = 106, which must hold the customer's part of
            // business-2024-03.txt.
            EXPECT_EQ(b.data[run.first_id + m - 1], e2e::Statement(rep, run.cust_no))
                << run.cust_no << " month " << m;
        }

    /* A text search over the same documents. */
    char          who[] = "Corvin";
    ArcTextSearch ts = {};
    ts.appl_grp_fld = 2;
    ts.str = who;
    // Starts the list again from its first document, since the retrieval has used it up. The ids
    // come out as before.
    b.next = 0;
    ArcCS src =
        ses.With(&b, [&] { return ArcCS_DocBulkSearch(ses.s, &ts, SearchNext, SearchFound); });
    t.push_back(Rc("bulk search", src));
    ArcCS_StorageSetFree(sset);
}

// The order of the parts matters. SystemLog follows the clerk's first session, whose logoff comes
// at the end of its block, so the log already holds it. The part that adds documents runs last: it
// puts new rows into the retail group, which would change what earlier searches find, and it
// finishes by breaking off a download.
Lines Scenario(const Road &road)
{
    Lines t;
    FoldersOfUsers(road, t);
    {
        Ses clerk(road);
        t.push_back(Rc(
            "clerk", ArcCS_ServerLogin(clerk.s, e2e::kClerk.userid, e2e::kClerk.passwd, nullptr)));
        FolderFields(clerk, t);
        Searches(clerk, t);
        Retrievals(clerk, t);
        Notes(clerk, t);
        BulkRuns(clerk, t);
    }
    Restriction(road, t);
    NamedQueries(road, t);
    SystemLog(road, t);
    {
        Ses clerk(road);
        t.push_back(Rc(
            "clerk", ArcCS_ServerLogin(clerk.s, e2e::kClerk.userid, e2e::kClerk.passwd, nullptr)));
        DocumentAddLoadAndRetrieve(clerk, t);
    }
    return t;
}

/* ---- the runs ------------------------------------------------------------------------------ */

struct DiffRun {
    const char *name;
    // The highest level the host may use. The client always asks for the newest one, so this value
    // is what brings a run down to an older level.
    int32_t     level;
    bool        compress;
    bool        disconnect;
};

class Diff : public ::testing::TestWithParam<DiffRun>
{
};

/* Local sessions over the sample, filled from the instance configuration
 * the builder wrote, as client services fill one. */
Road LocalRoad(const e2e::Sample &sample)
{
    std::string config = sample.Config();
    // The configuration text is captured by value because the road is used after this function has
    // returned.
    return Road{[config] {
        // Zeroed memory leaves every field not set here at null or 0, among them the security id,
        // which Ses tests before it logs off.
        ArcServer *s = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
        ArcPRIVP_GetServerConnectionInfoFile(config.c_str(), "SAMPLE", 0, &s->con_info);
        strcpy(s->name, "SAMPLE");
        strcpy(s->instance_name, "SAMPLE");
        // Added to the flags with an or, after the configuration has been read, so that whatever
        // it set in them stays.
        s->con_info.flags2 |= ARC_FLAGS2_NO_ID_SWITCH;
        s->clnt_flags = ARC_CLIENT_ORDINARY;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
        s->iconv_startup_hndl = srvt::Startup();
        return s;
    }};
}

Road NetRoad(uint16_t port, const DiffRun &run)
{
    return Road{[port, run] {
        uint32_t   f1 = ARC_FLAGS1_NEWEST_LEVEL, f2 = ARC_FLAGS2_NEWEST_LEVEL;
        ArcServer *s = srvt::NewNet(port, f1, f2);
        // Switches compression off on the client's side; the test gives the host its own option
        // for the same run.
        if (!run.compress) {
            ArcCS_Flags1Set(s, ARC_FLAGS1_COMPRESS_MISC_OFF | ARC_FLAGS1_COMPRESS_OFF);
            ArcCS_Flags2Set(s, ARC_FLAGS2_COMPRESS_DOCQ_OFF);
        }
        if (run.disconnect)
            ArcCS_Flags1Set(s, ARC_FLAGS1_DISCONNECT);
        return s;
    }};
}

TEST_P(Diff, TheNetworkRoadAnswersAsTheLocalRoad)
{
    const DiffRun &run = GetParam();
    setenv("QELSOCK_RESOLVE_CLIENT_NAME", "0", 1);
    // Each road has a sample of its own because the scenario writes notes, named queries,
    // documents and log messages. On a shared one the second run would start from what the first
    // had left behind.
    e2e::Sample local_sample;
    e2e::Sample served_sample;

    // The local road works inside this process, so the user profile is set here. The host is given
    // the profile of its own sample as an argument.
    ArcDBP_SetUserProfile(local_sample.UserProfile().c_str());
    Lines local = Scenario(LocalRoad(local_sample));

    std::vector<std::string> args = {"--user-profile", served_sample.UserProfile(), "--max-level",
                                     std::to_string(run.level)};
    if (!run.compress)
        args.push_back("--compress-off");
    srvt::Host host(served_sample.Root(), args);
    ASSERT_NE(host.port(), 0);
    Lines net = Scenario(NetRoad(host.port(), run));
    // The scenario includes a refused password and a broken-off download, and the host has to
    // outlive both.
    EXPECT_TRUE(host.alive());

    // The sizes have to match before the loop, which uses one index for both transcripts. The
    // first differing line then points to the step where the roads part.
    ASSERT_EQ(local.size(), net.size());
    for (size_t i = 0; i < local.size(); ++i)
        EXPECT_EQ(local[i], net[i]) << "line " << i;
}

const DiffRun kRuns[] = {
    {"L210", 210, true, false},
    {"L2114", 2114, true, false},
    {"L2114_NoCompression", 2114, false, false},
    {"L2208", 2208, true, false},
    {"L2208_NoCompression", 2208, false, false},
    {"L2219", 2219, true, false},
    {"L2219_NoCompression", 2219, false, false},
    {"L2219_Disconnect", 2219, true, true},
    {"L7100", 7100, true, false},
    {"L7100_NoCompression", 7100, false, false},
    {"L7100_Disconnect", 7100, true, true},
    {"L7100_DisconnectNoCompression", 7100, false, true},
};

// The name becomes part of the test's name, so each has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Runs, Diff, ::testing::ValuesIn(kRuns),
                         [](const ::testing::TestParamInfo<DiffRun> &i) { return i.param.name; });

} // namespace
