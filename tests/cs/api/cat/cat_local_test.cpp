/*
 * The local road of the group, folder and storage calls over a real local
 * archive in a temporary directory, its catalogue made through the API's
 * own administration calls: opening a folder linked to one application of a
 * group, the permission exit through the stand-in exit library, rights
 * taken from the session's own ids, the folder count, groups of 0, 1 and 3
 * applications, application entries, storage sets and segment lists.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "cat_fixture.h"
#include "cs/api/qelcsag.h"
#include "cs/api/qelcsfol.h"
#include "cs/api/qelcssto.h"
#include "cs/rec/qelxdrcs.h"
#include "inc/qelarcdb.h"
#include "inc/qelcsup.h"

namespace
{

// Application i of a group takes name i from here and alias A(i+1), which limits a group to three
// applications.
const char *const kAppNames[] = {"Invoices", "Statements", "Memos"};

/* A local archive with one group of n applications (the application-id
 * field APPLID with aliases A1.., own entry {own_perms, doc 0x1}), and a
 * folder "Inv" of one field mapped to the group's second field, its own
 * entry {folder_perms}; the creator (uid 1, an administrator) holds 0xEF.
 * link_aid_index: the application (1-based) the folder is limited to, 0 for
 * no limit. */
struct Catalogue {
    std::unique_ptr<cat::Session> l;
    ArcAgid                       agid = 0;
    // Filled by each AddGroup in order of creation, so a second group's applications follow the
    // first group's and back() is the newest.
    std::vector<ArcAid>           aids;
    ArcFid                        fid = 0;

    // The order matters: the folder's link needs the agid, and LimitTo needs the folder id and the
    // application ids. The session stays logged on as user 1, so a test calls As before it checks
    // another user's rights. The checks are EXPECT because ASSERT cannot be used in a constructor;
    // after a failed add the test therefore runs on.
    explicit Catalogue(unsigned n = 3, unsigned link_aid_index = 2, unsigned folder_perms = 0x1,
                       const char *restrict = nullptr, const char *group = "Billing")
        : l(cat::Session::Local())
    {
        l->Logon(1, "= 1", ARC_ADMIN_CATALOGUE);
        agid = AddGroup(group, n, restrict);
        ArcFolder    f = {};
        ArcFieldInfo fld = {};
        cat::put(f.name, "Inv");
        cat::put(f.desc, "Invoices folder");
        cat::put(fld.name, "Account");
        fld.type = 'S';
        fld.id_info.ops = 0x1;
        f.flds_num = 1;
        f.flds = &fld;
        // Id 0 is the folder's own entry, which answers for a user who has none; the creator's
        // entry is not given here but comes from the add itself.
        f.id_info = {0, static_cast<ArcFolderIdPerms>(folder_perms), 100};
        EXPECT_EQ(ArcCS_FolderAdd(l->s, &f), ARCCS_OKAY);
        fid = f.fid;
        Link(agid);
        if (link_aid_index != 0)
            LimitTo(agid, {aids[link_aid_index - 1]});
    }

    // Adds the group first, since ArcCS_ApplAdd takes its agid, then one application per alias. n
    // may be 0 to 3, the size of the local arrays. With fields = 1 the group gets RDATE alone and
    // the APPLID entry prepared in f[1] is not passed on. The strings and arrays live on the stack
    // and are needed just for the calls made here.
    ArcAgid AddGroup(const char *name, unsigned n, const char *restrict = nullptr,
                     unsigned fields = 2)
    {
        ArcApplGroup      ag = {};
        ArcFieldFixedInfo f[2] = {};
        ArcField          in[3] = {}, ex[3] = {};
        char              a[3][4] = {"A1", "A2", "A3"};
        cat::put(ag.name, name);
        ag.db_seg = 'Y';
        ag.ann_type = 'N';
        ag.exp_type = 'N';
        ag.seg_rows = 1000;
        ag.sm_cache_mgrt = -1;
        cat::put(f[0].db_name, "RDATE");
        f[0].type = 'I';
        f[0].qual = 'D';
        f[0].mask = ARC_FLD_SEG_DATE;
        cat::put(f[1].db_name, "APPLID");
        f[1].type = 'S';
        f[1].info.str.type = 'F';
        f[1].info.str.len = 2;
        f[1].mask = ARC_FLD_APPL_ID | ARC_FLD_QUERY1;
        for (unsigned i = 0; i < n; ++i) {
            in[i].str = a[i];
            ex[i].str = const_cast<char *>(kAppNames[i]);
        }
        // Without applications the alias arrays are null to match the count of 0.
        f[1].alias_num = static_cast<ArcIndex>(n);
        f[1].internal = n != 0 ? in : nullptr;
        f[1].external = n != 0 ? ex : nullptr;
        ag.flds_num = static_cast<ArcIndex>(fields);
        ag.flds = f;
        ag.id_info = {0, 0x1, 0x1, 0x0, const_cast<char *>(restrict)};
        EXPECT_EQ(ArcCS_ApplGroupAdd(l->s, &ag, 0), ARCCS_OKAY);
        for (unsigned i = 0; i < n; ++i) {
            ArcAppl app = {};
            cat::put(app.name, kAppNames[i]);
            app.alias.str = a[i];
            app.doc_type = 'L';
            app.doc_comp_type = 'N';
            app.res_comp_type = 'N';
            app.fixed_view = const_cast<char *>("[@_FIXED_@]\n");
            EXPECT_EQ(ArcCS_ApplAdd(l->s, ag.agid, &app), ARCCS_OKAY);
            aids.push_back(app.aid);
        }
        return ag.agid;
    }

    void Link(ArcAgid g)
    {
        // The folder's single field maps to index 1, counted from 0, which is APPLID; 0xFFFF means
        // there is no second field.
        ArcFolAgFld map = {1, 0xFFFF};
        EXPECT_EQ(ArcCS_FolderApplGroupAdd(l->s, fid, g, 0, 1, &map), ARCCS_OKAY);
    }

    /* The folder's limit to some applications of a group, as the catalogue
     * holds it. */
    void LimitTo(ArcAgid g, const std::vector<ArcAid> &list)
    {
        // Writes the limit straight into the table file as a section keyed by folder and group.
        // For folder 1, group 2 and applications 4 and 5 the result is [1|2] followed by
        // APPLICATIONS=4,5.
        std::string text;
        for (ArcAid a : list)
            text += (text.empty() ? "" : ",") + std::to_string(a);
        std::string path = "arch/table/folagapp.tbl";
        std::string old = TestDir::read(l->dir->file(path));
        // The marker for an absent file must not end up as text in the table.
        if (old == "<missing>")
            old.clear();
        // The old text goes in front of the new section, so a limit for a second group keeps the
        // one of the first.
        l->dir->write(path, old + "[" + std::to_string(fid) + "|" + std::to_string(g) +
                                "]\nAPPLICATIONS=" + text + "\n");
    }

    // Logon frees the previous security id, so a copy of the sec_id pointer taken before this call
    // is stale afterwards and has to be taken again.
    void       As(ArcId uid, const char *ids, ArcUsrAdmin admin = 0) { l->Logon(uid, ids, admin); }
    ArcServer *s() { return l->s; }
};

std::vector<std::string> aliases(const ArcFieldFixedInfo &f, bool external)
{
    std::vector<std::string> out;
    for (unsigned i = 0; i < f.alias_num; ++i)
        out.push_back((external ? f.external : f.internal)[i].str);
    return out;
}

/* Sets an environment variable of the stand-in exit for one test. */
struct ExitEnv {
    // The environment belongs to the whole process. The destructor clears both variables even when
    // an ASSERT leaves the test early, so the next case starts without them; a null rc leaves that
    // variable unset.
    ExitEnv(const char *access, const char *rc = nullptr)
    {
        setenv("QEL_STANDIN_EXIT_ACCESS", access, 1);
        if (rc != nullptr)
            setenv("QEL_STANDIN_EXIT_RC", rc, 1);
    }
    ~ExitEnv()
    {
        unsetenv("QEL_STANDIN_EXIT_ACCESS");
        unsetenv("QEL_STANDIN_EXIT_RC");
    }
};

/* ---- opening a folder ----------------------------------------------------------------------- */

TEST(CatLocal, AFolderLimitedToOneApplicationOfThree)
{
    // The defaults apply: three applications, with the folder limited to the second one,
    // Statements with alias A2.
    Catalogue c;
    c.As(5, "= 5");
    char       ids[] = "= 5";
    ArcFolder *f = nullptr;
    ASSERT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, ids, &f), ARCCS_OKAY);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(f->name, "Inv");
    EXPECT_EQ(f->id_info.id, 0);
    // The folder's own entry was stored with 0x1, yet 0x11 comes back: an opened folder reports
    // worked-out rights, not the stored bits.
    EXPECT_EQ(f->id_info.id_perms, 0x11);
    ASSERT_EQ(f->appl_grp_num, 1);
    ArcApplGroup &g = f->appl_grps[0];
    EXPECT_EQ(g.agid, c.agid);
    // Set because one application is left of three; the alias lists below must shrink along with
    // the application list.
    EXPECT_EQ(g.partial, 1);
    ASSERT_EQ(g.appl_num, 1);
    EXPECT_EQ(g.appls[0].aid, c.aids[1]);
    EXPECT_STREQ(g.appls[0].name, "Statements");
    ASSERT_EQ(g.flds_num, 2);
    EXPECT_EQ(aliases(g.flds[1], false), std::vector<std::string>{"A2"});
    EXPECT_EQ(aliases(g.flds[1], true), std::vector<std::string>{"Statements"});
    ASSERT_NE(g.id_info.q_restrict, nullptr);
    // The limit also becomes a condition on the internal alias, which keeps documents of the other
    // two applications out of a query on this group.
    EXPECT_STREQ(g.id_info.q_restrict, "APPLID IN ('A2')");
    ASSERT_NE(f->appl_flds, nullptr);
    EXPECT_EQ(f->appl_flds[0][0].first, 1);
    EXPECT_EQ(f->appl_flds[0][0].second, 0xFFFF);
    ArcCS_FolderFree(f);
}

TEST(CatLocal, AnEarlierRestrictionStaysWholeAndAOneApplicationGroupStaysWhole)
{
    // The restriction contains an OR on purpose. AND binds tighter, so without the added
    // parentheses a row with RDATE above 10 would pass whatever its application.
    Catalogue c(3, 2, 0x1, "RDATE > 10 OR RDATE < 5");
    ArcAgid   single = c.AddGroup("Single", 1);
    c.Link(single);
    // The newest id belongs to the only application of Single, so this limit names everything the
    // group has and takes nothing away: partial stays 0 and no condition is added.
    c.LimitTo(single, {c.aids.back()});
    c.As(5, "= 5");
    ArcFolder *f = nullptr;
    ASSERT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, nullptr, &f), ARCCS_OKAY);
    ASSERT_EQ(f->appl_grp_num, 2);
    EXPECT_STREQ(f->appl_grps[0].id_info.q_restrict,
                 "(RDATE > 10 OR RDATE < 5) AND APPLID IN ('A2')");
    EXPECT_EQ(f->appl_grps[1].partial, 0);
    EXPECT_EQ(f->appl_grps[1].appl_num, 1);
    EXPECT_EQ(f->appl_grps[1].id_info.q_restrict, nullptr);
    ArcCS_FolderFree(f);
}

TEST(CatLocal, RightsComeFromTheSessionsOwnIdsNotFromTheCaller)
{
    Catalogue c(3, 0, 0x0); /* the folder's own entry grants nothing */
    c.As(5, "= 5");
    char       creator[] = "= 1";
    // A non-null start value proves that a refused call sets the pointer to null itself.
    ArcFolder *f = reinterpret_cast<ArcFolder *>(1);
    // The ids argument names the creator, but the session belongs to user 5; were the argument
    // believed, the creator's entry would open the folder.
    EXPECT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, creator, &f), ARCCS_PERMISSIONS);
    EXPECT_EQ(f, nullptr);
    int seen = 0;
    c.s()->pri_cb = &seen;
    // A folder without rights is left out of a query silently: the call succeeds and the callback
    // is not run. pri_cb is what the callback receives as its first argument.
    EXPECT_EQ(ArcCS_FolderQuery(c.s(), creator, nullptr, nullptr, 0, nullptr,
                                [](void *pri, ArcFolder *) {
                                    ++*static_cast<int *>(pri);
                                    return 1;
                                }),
              ARCCS_OKAY);
    EXPECT_EQ(seen, 0);
    /* The creator himself opens it. */
    c.As(1, "= 1");
    // No administrator bits are given here, so the 0xEF comes from the creator's entry alone.
    EXPECT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, nullptr, &f), ARCCS_OKAY);
    EXPECT_EQ(f->id_info.id, 1);
    EXPECT_EQ(f->id_info.id_perms, 0xEF);
    ArcCS_FolderFree(f);
    /* An administrator without an entry of his own opens it with 0xFF. */
    c.As(9, "= 9", ARC_ADMIN_CATALOGUE);
    EXPECT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, nullptr, &f), ARCCS_OKAY);
    EXPECT_EQ(f->id_info.id_perms, 0xFF);
    // The folder's own entry has 100 in this place; -1 shows that the administrator's rights were
    // not read from it.
    EXPECT_EQ(f->id_info.hits, -1);
    ArcCS_FolderFree(f);
}

TEST(CatLocal, ThePermissionExitDecidesForTheFoldersOwnEntry)
{
    Catalogue c;
    c.As(5, "= 5");
    ArcCS_Flags2Set(c.s(), ARC_FLAGS2_FOLDER_APPLGRP_EXIT);
    // Each row holds the answer, an optional return code and what must follow. Access 0 is a
    // refusal, reported as ARCCS_PERMISSIONS, while a return code of 4 gives ARCCS_FAILED although
    // access 1 would have opened the folder. The group's document rights follow the exit as well:
    // 0x1 for access 1, but 0x71 for 3 and 7.
    struct Case {
        const char *access;
        const char *exit_rc;
        ArcCS       rc;
        unsigned    perms;
        unsigned    group_doc;
    } cases[] = {
        {"0", nullptr, ARCCS_PERMISSIONS, 0, 0}, {"1", nullptr, ARCCS_OKAY, 0x11, 0x1},
        {"3", nullptr, ARCCS_OKAY, 0x1F1, 0x71}, {"7", nullptr, ARCCS_OKAY, 0xF1, 0x71},
        {"1", "4", ARCCS_FAILED, 0, 0},
    };
    for (const Case &k : cases) {
        SCOPED_TRACE(std::string(k.access) + (k.exit_rc ? " rc" : ""));
        ExitEnv    env(k.access, k.exit_rc);
        ArcFolder *f = nullptr;
        EXPECT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, nullptr, &f), k.rc);
        if (k.rc == ARCCS_OKAY) {
            ASSERT_NE(f, nullptr);
            EXPECT_EQ(f->id_info.id_perms, k.perms);
            ASSERT_EQ(f->appl_grp_num, 1);
            EXPECT_EQ(f->appl_grps[0].id_info.doc_perms, k.group_doc);
        } else {
            EXPECT_EQ(f, nullptr);
        }
        // In the refused cases f is null here, so the call relies on ArcCS_FolderFree accepting
        // null.
        ArcCS_FolderFree(f);
    }
    /* An administrator is not asked. */
    ExitEnv env("0");
    c.As(9, "= 9", ARC_ADMIN_CATALOGUE);
    ArcFolder *f = nullptr;
    EXPECT_EQ(ArcCS_FolderGetInfo(c.s(), c.fid, nullptr, nullptr, &f), ARCCS_OKAY);
    ArcCS_FolderFree(f);
}

/* ---- groups and applications ---------------------------------------------------------------- */

struct Groups {
    std::vector<std::string> names;
    std::vector<unsigned>    appls;
    std::vector<bool>        appls_none;
};

// Copies what the test compares, so nothing refers to the group after the return. With a result of
// 1 the query goes on to the next group.
int take_group(void *pri, ArcApplGroup *g)
{
    Groups *got = static_cast<Groups *>(pri);
    got->names.push_back(g->name);
    got->appls.push_back(g->appl_num);
    got->appls_none.push_back(g->appls == nullptr);
    return 1;
}

TEST(CatLocal, GroupsOfNoneOneAndThreeApplications)
{
    Catalogue c(3, 0);
    c.AddGroup("Empty", 0);
    c.AddGroup("One", 1);
    c.As(5, "= 5");
    Groups got;
    c.s()->pri_cb = &got;
    ASSERT_EQ(ArcCS_ApplGroupQuery(c.s(), 0, nullptr, nullptr, 0, take_group), ARCCS_OKAY);
    EXPECT_EQ(got.names, (std::vector<std::string>{"Billing", "Empty", "One"}));
    EXPECT_EQ(got.appls, (std::vector<unsigned>{3, 0, 1}));
    // A group without applications must arrive with a null array, not just with a count of 0.
    EXPECT_EQ(got.appls_none, (std::vector<bool>{false, true, false}));

    ArcApplGroup *ag = nullptr;
    ASSERT_EQ(ArcCS_ApplGroupGetInfo(c.s(), c.agid, nullptr, &ag), ARCCS_OKAY);
    EXPECT_EQ(ag->appl_num, 3);
    EXPECT_EQ(ag->flds_num, 2);
    ASSERT_NE(ag->appls, nullptr);
    EXPECT_NE(ag->appls[0].fixed_view, nullptr);
    // User 5 has no entry in this group, so the entry with id 0 and its 0x1 is reported.
    EXPECT_EQ(ag->id_info.id, 0);
    EXPECT_EQ(ag->id_info.id_perms, 0x1);
    ArcCS_ApplGroupFree(ag);
}

TEST(CatLocal, ApplicationEntryReadsAndTheOwnEntryRule)
{
    Catalogue c(3, 0);
    c.As(5, "= 5");
    /* No entry of his own: the store answers the application's own. */
    ArcIdAppl *e = reinterpret_cast<ArcIdAppl *>(1);
    EXPECT_EQ(ArcCS_ApplIdGetInfo(c.s(), c.agid, c.aids[0], 5, &e), ARCCS_NOT_EXIST);
    EXPECT_EQ(e, nullptr);
    /* Another user's entry needs 0x2 or 0x4 on the group. */
    EXPECT_EQ(ArcCS_ApplIdGetInfo(c.s(), c.agid, c.aids[0], 6, &e), ARCCS_PERMISSIONS);
    ArcIdApplGroup *ge = nullptr;
    EXPECT_EQ(ArcCS_ApplGroupIdGetInfo(c.s(), c.agid, 6, &ge), ARCCS_PERMISSIONS);

    /* A user whose own group entry has only 0x8 manages his own
     * application entries and no others. */
    c.As(1, "= 1", ARC_ADMIN_CATALOGUE);
    // The second value holds the rights on the group, here 0x8 and nothing else; the third holds
    // the document rights.
    ArcIdApplGroup own = {5, 0x8, 0x1, 0x0, nullptr};
    ASSERT_EQ(ArcCS_ApplGroupIdAdd(c.s(), c.agid, &own, 5), ARCCS_OKAY);
    c.As(5, "= 5");
    char      view[] = "[@_VIEW_@]\n";
    ArcIdAppl mine = {5, view};
    EXPECT_EQ(ArcCS_ApplIdAdd(c.s(), c.agid, nullptr, c.aids[0], &mine, 5), ARCCS_OKAY);
    ArcIdAppl theirs = {6, view};
    EXPECT_EQ(ArcCS_ApplIdAdd(c.s(), c.agid, nullptr, c.aids[0], &theirs, 6), ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_ApplIdGetInfo(c.s(), c.agid, c.aids[0], 5, &e), ARCCS_OKAY);
    ASSERT_NE(e, nullptr);
    EXPECT_EQ(e->id, 5);
    EXPECT_STREQ(e->view, view);
    ArcCS_ApplIdFree(e);
    EXPECT_EQ(ArcCS_ApplIdDelete(c.s(), c.agid, nullptr, c.aids[0], 5), ARCCS_OKAY);
    /* Without 0x2 or 0x4 the group itself stays his to read only. */
    ArcApplGroup upd = {};
    upd.agid = c.agid;
    EXPECT_EQ(ArcCS_ApplGroupUpdate(c.s(), &upd, 0), ARCCS_PERMISSIONS);
    EXPECT_EQ(ArcCS_ApplGroupDelete(c.s(), &upd), ARCCS_PERMISSIONS);
    /* His own entry (0x8 only) stands in for the group's: no access. */
    ArcApplGroup *ag = reinterpret_cast<ArcApplGroup *>(1);
    // The group's own 0x1 would let user 5 read it, as the test above shows for a user without an
    // entry. A personal entry replaces those rights and is not added to them.
    EXPECT_EQ(ArcCS_ApplGroupGetInfo(c.s(), c.agid, nullptr, &ag), ARCCS_PERMISSIONS);
    EXPECT_EQ(ag, nullptr);
}

struct Entries {
    std::vector<ArcId> ids;
};

TEST(CatLocal, EntryQueriesShowWhatTheCallerMaySee)
{
    Catalogue   c(3, 0);
    ArcIdFolder e7 = {7, 0x1, 5};
    ArcFolder   f = {};
    f.fid = c.fid;
    f.id_info = e7;
    // The session is still user 1 from the constructor. With this entry the folder has three: 0
    // from the definition, 1 for its creator and 7.
    ASSERT_EQ(ArcCS_FolderIdAdd(c.s(), &f, 7), ARCCS_OKAY);
    Entries got;
    auto    take = [](void *pri, ArcIdFolder *e) {
        static_cast<Entries *>(pri)->ids.push_back(e->id);
        return 1;
    };
    /* Users are seen by a user administrator (0x4 or 0x8) or themselves. */
    struct Case {
        ArcId              uid;
        ArcUsrAdmin        admin;
        // Entry 0 is shown in all four cases. Catalogue rights alone do not reveal other users, so
        // user 1 sees entry 7 only with the user administrator bit as well; user 8 has no entry
        // and sees just 0.
        std::vector<ArcId> seen;
    } cases[] = {{1, ARC_ADMIN_CATALOGUE | ARC_ADMIN_USER, {0, 1, 7}},
                 {1, ARC_ADMIN_CATALOGUE, {0, 1}},
                 {7, 0, {0, 7}},
                 {8, 0, {0}}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.uid);
        std::string ids = "= " + std::to_string(k.uid);
        c.As(k.uid, ids.c_str(), k.admin);
        c.s()->pri_cb = &got;
        // The callback appends, so the ids of the previous case must go first.
        got.ids.clear();
        ASSERT_EQ(ArcCS_FolderIdQuery(c.s(), c.fid, take), ARCCS_OKAY);
        EXPECT_EQ(got.ids, k.seen);
    }
}

TEST(CatLocal, TheOwnEntryMayChangeItsFieldSettingsOnly)
{
    Catalogue c(3, 0);
    ArcFolder f = {};
    f.fid = c.fid;
    f.id_info = {7, 0x8, 5};
    ASSERT_EQ(ArcCS_FolderIdAdd(c.s(), &f, 7), ARCCS_OKAY);
    c.As(7, "= 7");
    EXPECT_EQ(ArcCS_FolderIdUpdate(c.s(), &f, 7), ARCCS_OKAY); /* the same bits */
    // More bits than the entry holds are refused, otherwise a user could raise his own rights.
    f.id_info.id_perms = 0xF;
    EXPECT_EQ(ArcCS_FolderIdUpdate(c.s(), &f, 7), ARCCS_PERMISSIONS);
    // The old bits are restored so that the next refusal comes from the foreign id and not from
    // changed rights.
    f.id_info.id_perms = 0x8;
    EXPECT_EQ(ArcCS_FolderIdUpdate(c.s(), &f, 1), ARCCS_PERMISSIONS); /* another's entry */
    // Unlike application entries, which a user with 0x8 on the group may delete for himself, his
    // own folder entry cannot be removed by him.
    EXPECT_EQ(ArcCS_FolderIdDelete(c.s(), c.fid, 7), ARCCS_PERMISSIONS);
    ArcFolder upd = {};
    upd.fid = c.fid;
    EXPECT_EQ(ArcCS_FolderUpdate(c.s(), &upd), ARCCS_PERMISSIONS);
}

/* ---- the folder count ----------------------------------------------------------------------- */

struct Counted {
    std::vector<std::string> names;
};

int take_counted(void *pri, ArcFolder *f)
{
    static_cast<Counted *>(pri)->names.push_back(f->name);
    return 1;
}

TEST(CatLocal, FolderCountsByMarkOverThePrimaryAndALocalMigrationServer)
{
    // Both servers hold a folder Inv with rights 0x101, and the primary also gets Plain with 0x1
    // only. The callback receives all three folders whatever the query type; only the count
    // differs, 2 for type 1 and 1 for type 2.
    Catalogue primary(3, 0, 0x101);
    Catalogue migr(3, 0, 0x101);
    ArcFolder plain = {};
    cat::put(plain.name, "Plain");
    ArcFieldInfo fld = {};
    cat::put(fld.name, "F");
    fld.type = 'S';
    plain.flds_num = 1;
    plain.flds = &fld;
    plain.id_info = {0, 0x1, -1};
    ASSERT_EQ(ArcCS_FolderAdd(primary.s(), &plain), ARCCS_OKAY);

    ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    // This copies the structure with its pointers, so migr still owns what they point to and must
    // outlive m. At the end m alone is freed.
    m->srvr = *migr.s();
    primary.s()->migr_srvr = m;
    primary.As(5, "= 5");
    migr.As(5, "= 5");
    // The copy was made before As, which freed the security id it points to, so the pointer has to
    // be taken again.
    m->srvr.sec_id = migr.s()->sec_id;
    struct Case {
        int           query_type;
        unsigned long count;
    } cases[] = {{1, 2}, {2, 1}, {3, 0}, {0, 0}};
    for (const Case &k : cases) {
        SCOPED_TRACE(k.query_type);
        Counted got;
        primary.s()->pri_cb = &got;
        // A start value that no case expects, so a count of 0 must really have been written.
        unsigned long remaining = 99;
        ASSERT_EQ(ArcCS_FolderQuery(primary.s(), nullptr, nullptr, nullptr, k.query_type,
                                    &remaining, take_counted),
                  ARCCS_OKAY);
        EXPECT_EQ(got.names, (std::vector<std::string>{"Inv", "Inv", "Plain"}));
        EXPECT_EQ(remaining, k.count);
    }
    // Detached first, so the primary keeps no pointer to the freed block.
    primary.s()->migr_srvr = nullptr;
    free(m);
}

TEST(CatLocal, AMigratedGroupJoinsTheFolderWithItsMapCutToItsFields)
{
    Catalogue primary(1, 0);
    Catalogue migr(1, 0, 0x1, nullptr, "Archive");
    // Billing now exists on both servers. Here it is added after Archive and has one field instead
    // of two, so the copy needs its own agid and its own field map.
    ArcAgid   copy = migr.AddGroup("Billing", 1, nullptr, 1);
    ASSERT_NE(copy, 0);
    /* The primary's group names the migration server that holds its older
     * documents. */
    ArcApplGroup *ag = nullptr;
    ASSERT_EQ(ArcCS_ApplGroupGetInfo(primary.s(), primary.agid, nullptr, &ag), ARCCS_OKAY);
    cat::put(ag->migr_srvr_str, "MIGR");
    ag->last_doc_date = 777;
    // Puts the group's own entry, id 0, back into the structure before the update, in place of the
    // entry that was read for user 1.
    ag->id_info = {0, 0x1, 0x1, 0x0, nullptr};
    ASSERT_EQ(ArcCS_ApplGroupUpdate(primary.s(), ag, 0), ARCCS_OKAY);
    ArcCS_ApplGroupFree(ag);

    ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
    m->srvr = *migr.s();
    // Every Session is named SRV; the copy must bear the name stored in migr_srvr_str to be found,
    // while migr itself keeps its name.
    cat::put(m->srvr.name, "MIGR");
    primary.s()->migr_srvr = m;
    primary.As(5, "= 5");
    migr.As(5, "= 5");
    m->srvr.sec_id = migr.s()->sec_id;
    ArcFolder *f = nullptr;
    ASSERT_EQ(ArcCS_FolderGetInfo(primary.s(), primary.fid, nullptr, nullptr, &f), ARCCS_OKAY);
    // One linked group opens as two: the primary's, then the migrated one. The date 777 moves to
    // the second, and the first reports 0.
    ASSERT_EQ(f->appl_grp_num, 2);
    EXPECT_EQ(f->appl_grps[0].migr_srvr, nullptr);
    EXPECT_EQ(f->appl_grps[0].last_doc_date, 0);
    EXPECT_EQ(f->appl_grps[1].migr_srvr, m);
    EXPECT_EQ(f->appl_grps[1].agid, copy);
    EXPECT_EQ(f->appl_grps[1].last_doc_date, 777);
    EXPECT_EQ(f->appl_flds[0][0].first, 1);
    // The folder field maps to index 1. The primary's group has indexes 0 and 1, the copy only 0,
    // so the mapping must turn into no field instead of pointing past the end.
    EXPECT_EQ(f->appl_flds[1][0].first, 0xFFFF); /* the copy has one field */
    EXPECT_EQ(f->appl_flds[1][0].second, 0xFFFF);
    ArcCS_FolderFree(f);
    primary.s()->migr_srvr = nullptr;
    free(m);
}

/* ---- storage sets --------------------------------------------------------------------------- */

TEST(CatLocal, StorageSetsAndNodes)
{
    Catalogue     c(1, 0);
    ArcStorageSet set = {};
    cat::put(set.name, "Disk");
    set.type = 'F';
    ASSERT_EQ(ArcCS_StorageSetAdd(c.s(), &set), ARCCS_OKAY);
    ASSERT_NE(set.sid, 0);
    // The nodes are passed with nid 0 and get their ids from the add. Their hosts differ only in
    // case, and the shared srvr pointer expected below shows that the two spellings count as one
    // server.
    ArcStorageNode n1 = cat::node(0, 0x0E, "objsrv:1445"), n2 = cat::node(0, 0x08, "OBJSRV:1445");
    cat::put(n1.logon, "OBJUSER");
    cat::put(n1.passwd, "s3cret");
    ASSERT_EQ(ArcCS_StorageNodeAdd(c.s(), &n1, set.sid), ARCCS_OKAY);
    ASSERT_EQ(ArcCS_StorageNodeAdd(c.s(), &n2, set.sid), ARCCS_OKAY);
    EXPECT_NE(n1.nid, n2.nid);
    EXPECT_STREQ(n1.upd_userid, "USER1");

    // The administrator goes first, so the session is left as user 5 for the checks after the
    // loop. An ordinary user gets the same set with the logon blanked.
    for (bool admin : {true, false}) {
        SCOPED_TRACE(admin);
        c.As(admin ? 1 : 5, admin ? "= 1" : "= 5", admin ? ARC_ADMIN_CATALOGUE : 0);
        ArcStorageSet *got = nullptr;
        ASSERT_EQ(ArcCS_StorageSetGetInfo(c.s(), set.sid, nullptr, nullptr, &got), ARCCS_OKAY);
        ASSERT_EQ(got->node_num, 2);
        EXPECT_EQ(got->nodes[0].srvr, got->nodes[1].srvr);
        // The port given after the colon is split off the host name.
        EXPECT_STREQ(got->nodes[0].hostname, "objsrv");
        EXPECT_STREQ(got->nodes[0].logon, admin ? "OBJUSER" : "");
        ArcCS_StorageSetFree(got);
    }
    /* The storage manager's own road keeps the node's account. */
    const ArcCSUpcalls *up = ArcCSUP_Get();
    ASSERT_NE(up->StorageSetGetInfo, nullptr);
    ArcStorageSet *got = nullptr;
    // Still user 5, for whom the public call returned an empty logon; the set is released through
    // the same table that supplied it.
    ASSERT_EQ(up->StorageSetGetInfo(c.s(), set.sid, nullptr, nullptr, &got), ARCCS_OKAY);
    EXPECT_STREQ(got->nodes[0].logon, "OBJUSER");
    up->StorageSetFree(got);

    EXPECT_EQ(ArcCS_StorageSetDelete(c.s(), &set), ARCCS_PERMISSIONS); /* user 5 */
    c.As(1, "= 1", ARC_ADMIN_CATALOGUE);
    ASSERT_EQ(ArcCS_StorageNodeDelete(c.s(), &n1, set.sid), ARCCS_OKAY);
    /* The set's node list still names the node already gone. */
    set.node_num = 2;
    // The copies carry the ids given by the add, so n1 names a node deleted just before; the set
    // must still be removed.
    ArcStorageNode both[2] = {n1, n2};
    set.nodes = both;
    EXPECT_EQ(ArcCS_StorageSetDelete(c.s(), &set), ARCCS_OKAY);
    set.nodes = nullptr;
    EXPECT_NE(ArcCS_StorageSetGetInfo(c.s(), set.sid, nullptr, nullptr, &got), ARCCS_OKAY);
    EXPECT_EQ(got, nullptr);
}

/* ---- segment lists -------------------------------------------------------------------------- */

TEST(CatLocal, ASegmentListGrowsFiveSlotsAtATime)
{
    Catalogue c(1, 0);
    // The ArcDB calls below are used directly, so the test starts the API and the database itself
    // and ends them in reverse order.
    ASSERT_EQ(ArcCS_Startup(c.s()), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_Init(c.s()), ARCCS_OKAY);
    ArcApplGroup ag = {};
    ASSERT_EQ(ArcDB_ApplGroupGetInfo(c.s(), c.agid, &ag), ARCCS_OKAY);
    // Makes seven segments with gaps between them: AAA1 covers 1 to 50, AAA2 101 to 150, AAA3 201
    // to 250, AAA4 301 to 350, and so on.
    for (int i = 0; i < 7; ++i) {
        ArcSegment seg = {};
        seg.agid = c.agid;
        snprintf(seg.table_name, sizeof seg.table_name, "AAA%d", i + 1);
        seg.start_date = 100 * i + 1;
        seg.stop_date = 100 * i + 50;
        ASSERT_EQ(ArcDB_SegmentAdd(c.s(), &ag, &seg), ARCCS_OKAY);
    }
    ArcSegmentList *list = nullptr;
    EXPECT_EQ(ArcCS_SegListCreate(c.s(), c.agid, 0, nullptr, &list), ARCCS_OKAY);
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->seg_num, 7);
    // Five slots are too few for seven segments, so the list has grown once more, to ten.
    EXPECT_EQ(list->max_segs, 10);
    ArcCS_SegListFree(list);
    /* A date range from a condition on 'I' values. */
    ArcDBSeg range = {};
    // The type selects the i member of both values.
    range.type = 'I';
    range.val[0].i = 150;
    range.val[1].i = 320;
    EXPECT_EQ(ArcCS_SegListCreate(c.s(), c.agid, 0, &range, &list), ARCCS_OKAY);
    ASSERT_NE(list, nullptr);
    std::vector<std::string> names;
    for (unsigned i = 0; i < list->seg_num; ++i)
        names.push_back(list->segs[i].table_name);
    // Both ends count. AAA2 stops exactly at 150 and is included, AAA4 starts at 301, before 320,
    // and AAA5 starts at 401, too late.
    EXPECT_EQ(names, (std::vector<std::string>{"AAA2", "AAA3", "AAA4"}));
    ArcCS_SegListFree(list);
    // Releases what the read allocated inside ag; the structure itself is on the stack.
    ArcXDR_Free(ArcXDR_ArcApplGroup, &ag);
    ArcDB_Term(c.s(), ARCCS_OKAY);
    ArcCS_Shutdown(c.s(), ARCCS_OKAY);
}

} // namespace
