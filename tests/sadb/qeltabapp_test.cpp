/* Applications of the local catalogue, their parameter files and the
 * users' views. */
#include "inc/qelarcdb.h"
#include "sadb/qeltab.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

namespace
{

/* Group 12 whose application-id field is a string of length 3 (or, with
 * numeric, an integer field). */
void AddGroup(ArcServer *s, bool numeric = false)
{
    ArcFieldFixedInfo f = {};
    snprintf(f.db_name, sizeof f.db_name, "appid");
    f.type = numeric ? 'I' : 'S';
    // The length decides how an application's alias reads back: "7" becomes "7  " for the string
    // field and stays "7" for the integer field.
    f.info.str.len = numeric ? 0 : 3;
    f.mask = ARC_FLD_APPL_ID;
    ArcApplGroup ag = {};
    ag.agid = 12;
    snprintf(ag.name, sizeof ag.name, "Group");
    snprintf(ag.agid_name, sizeof ag.agid_name, "AAA");
    ag.flds_num = 1;
    ag.flds = &f;
    // A failed ASSERT in a helper leaves just the helper; the calling test would run on without
    // its group.
    ASSERT_EQ(ArcDB_ApplGroupAdd(s, &ag), ARCCS_OKAY);
}

// The text pointers lead into the object's own arrays, so a test changes a SampleAppl in place or
// builds a new one. The preprocessor stays null, and the stored application has no key for it.
struct SampleAppl {
    ArcAppl appl = {};
    char    alias[2] = "7";
    char    view[8] = "VIEW 1";
    char    indexer[8] = "CC=YES";

    SampleAppl()
    {
        appl.aid = 21;
        snprintf(appl.name, sizeof appl.name, "Statements");
        appl.alias.str = alias;
        appl.doc_type = 'L';
        appl.doc_comp_type = 'O';
        appl.res_comp_type = 'O';
        appl.idx_type = 'A';
        appl.comp_obj_size = 102400;
        appl.fixed_view = view;
        appl.indexer = indexer;
    }
};

// Frees the texts that a query put into the record. It also suits a record read without the extra
// information, since free accepts null. It must not be given a SampleAppl, whose pointers lead to
// member arrays.
void FreeAppl(ArcAppl *a)
{
    free(a->alias.str);
    free(a->fixed_view);
    free(a->indexer);
    free(a->preprocessor);
    free(a->id_info.view);
}

bool Exists(const std::string &p)
{
    struct stat st;
    return stat(p.c_str(), &st) == 0;
}

TEST(LocalAppls, RoundTripFilesAndViews)
{
    LocalArchive a;
    // APP_CNT is the number the next parameter file gets, and views and indexers share it. The
    // view takes 1 and the indexer 2, which leaves 3.
    a.Open("ID=1\nAPP_CNT=1\n");
    AddGroup(a.s());
    SampleAppl sa;
    ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &sa.appl), ARCCS_OKAY);
    // The application's section holds the names of the parameter files and not their text.
    // Characters are stored as codes here too: 76 is 'L', 79 is 'O' and 65 is 'A'.
    EXPECT_EQ(a.Plain("app"), "[APPLICATIONS]\nAPPLICATIONS=\"21\"\n\n"
                              "[21]\nDOC_TYPE=\"76\"\nNAME=\"Statements\"\nDESCRIPTION=\n"
                              "ALIAS=\"7\"\nDOC_COMP_TYPE=79\nRES_COMP_TYPE=79\nIDX_TYPE=65\n"
                              "COMP_OBJSIZE=102400\nPID=0\nUPD_UID=\nUPD_DATE=0\n"
                              "FIXED_VIEW=\"view0001.fvw\"\nINDEXER=\"indx0002.lsv\"\n\n");
    // The group keeps its own list of applications, so an add has to change ag as well as app.
    EXPECT_NE(a.Plain("ag").find("UPD_DATE=0\nAPPLICATIONS=\"21\"\n"), std::string::npos);
    // A view file starts with a byte of value 1, which a read takes off again; the indexer file
    // has no such mark. The escape ends at V because V is not a hex digit, so a view text starting
    // with A to F would need the literal split.
    EXPECT_EQ(TestDir::read(a.root + "view/view0001.fvw"), "\x01VIEW 1");
    EXPECT_EQ(TestDir::read(a.root + "load/indx0002.lsv"), "CC=YES");
    EXPECT_NE(a.Plain("system").find("APP_CNT=\"3\""), std::string::npos);

    /* Read back with the extra information: the alias padded to the
     * string field's length; user 5 has no entry, so the fixed view stands
     * in with id 0. */
    ArcAppl back = {};
    ASSERT_EQ(ArcDB_ApplQuery(a.s(), 12, 5, 1, &back), ARCCS_OKAY);
    EXPECT_EQ(back.aid, 21);
    EXPECT_STREQ(back.name, "Statements");
    EXPECT_EQ(back.doc_type, 'L');
    EXPECT_EQ(back.idx_type, 'A');
    EXPECT_STREQ(back.alias.str, "7  ");
    EXPECT_STREQ(back.fixed_view, "VIEW 1");
    EXPECT_STREQ(back.indexer, "CC=YES");
    EXPECT_EQ(back.preprocessor, nullptr);
    EXPECT_EQ(back.id_info.id, 0);
    EXPECT_STREQ(back.id_info.view, "VIEW 1");
    FreeAppl(&back);
    back = ArcAppl{};
    EXPECT_EQ(ArcDB_ApplQueryNext(a.s(), 12, 5, 1, &back), ARCCS_NOT_EXIST);
    // The 0 in place of 1 leaves out the extra information, so the text pointers stay null.
    ASSERT_EQ(ArcDB_ApplQuery(a.s(), 12, 5, 0, &back), ARCCS_OKAY);
    EXPECT_EQ(back.alias.str, nullptr);
    EXPECT_EQ(back.fixed_view, nullptr);
    FreeAppl(&back);

    /* A user's own view. */
    char      uview[] = "MINE";
    ArcIdAppl entry = {5, uview};
    ASSERT_EQ(ArcDB_ApplIdAdd(a.s(), 12, 21, 5, &entry), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_ApplIdAdd(a.s(), 12, 21, 5, &entry), ARCCS_EXISTS);
    // The user's view takes its file number from the same counter, now at 3. The section [12|21]
    // lists the users who have an entry for this application.
    EXPECT_EQ(a.Plain("appusr"), "[12|21|5]\nUSER_VIEW=\"view0003.fvw\"\n\n"
                                 "[12|21]\nIDS=\"5\"\n\n");
    ArcIdAppl got = {};
    ASSERT_EQ(ArcDB_ApplIdGetInfo(a.s(), 12, 21, 5, &got), ARCCS_OKAY);
    EXPECT_EQ(got.id, 5);
    EXPECT_STREQ(got.view, "MINE");
    free(got.view);
    /* Updating an entry that is not there adds it. */
    char other[] = "OTHER";
    entry.view = other;
    // The added entry uses up number 4, which is why the next new view file is view0005.
    ASSERT_EQ(ArcDB_ApplIdUpdate(a.s(), 12, 21, 6, &entry), ARCCS_OKAY);
    std::vector<ArcId> ids;
    got = ArcIdAppl{};
    ArcCS rc = ArcDB_ApplIdQuery(a.s(), 12, 21, &got);
    while (rc == ARCCS_OKAY) {
        ids.push_back(got.id);
        free(got.view);
        got = ArcIdAppl{};
        rc = ArcDB_ApplIdQueryNext(a.s(), &got);
    }
    EXPECT_EQ(ids, (std::vector<ArcId>{5, 6}));

    /* Update: a new fixed view, no indexer any more; the old files go. */
    char newview[] = "VIEW 2";
    sa.appl.fixed_view = newview;
    sa.appl.indexer = nullptr;
    // A changed view goes into a new file with the next number instead of over the old one. A null
    // indexer removes both the key and its file.
    ASSERT_EQ(ArcDB_ApplUpdate(a.s(), 12, &sa.appl), ARCCS_OKAY);
    std::string app = a.Plain("app");
    EXPECT_NE(app.find("FIXED_VIEW=\"view0005.fvw\""), std::string::npos);
    EXPECT_EQ(app.find("INDEXER"), std::string::npos);
    EXPECT_FALSE(Exists(a.root + "view/view0001.fvw"));
    EXPECT_FALSE(Exists(a.root + "load/indx0002.lsv"));
    SampleAppl ghost;
    ghost.appl.aid = 22;
    // Unlike the update of a user's entry, this update does not add what is missing.
    EXPECT_EQ(ArcDB_ApplUpdate(a.s(), 12, &ghost.appl), ARCCS_NOT_EXIST);

    /* Delete the entries, then the application. */
    ASSERT_EQ(ArcDB_ApplIdDelete(a.s(), 12, 21, 5), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_ApplIdDelete(a.s(), 12, 21, 5), ARCCS_NOT_EXIST);
    EXPECT_FALSE(Exists(a.root + "view/view0003.fvw"));
    // User 0 stands for all entries of the application. Entry 6 goes, and with it the list, so the
    // table ends up empty.
    ASSERT_EQ(ArcDB_ApplIdDelete(a.s(), 12, 21, 0), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("appusr"), "");
    ASSERT_EQ(ArcDB_ApplDelete(a.s(), 12, 21), ARCCS_OKAY);
    // The list key stays behind with an empty value when its last application goes.
    EXPECT_EQ(a.Plain("app"), "[APPLICATIONS]\nAPPLICATIONS=\n\n");
    EXPECT_FALSE(Exists(a.root + "view/view0005.fvw"));
    EXPECT_NE(a.Plain("ag").find("APPLICATIONS=\n"), std::string::npos);
    EXPECT_EQ(ArcDB_ApplDelete(a.s(), 12, 21), ARCCS_FAILED); /* the group lists none */
}

TEST(LocalAppls, EdgeCases)
{
    struct Case {
        const char *name;
        bool        numeric;   /* the group's application-id field */
        const char *view_file; /* the fixed view file's bytes, null: as stored */
        const char *alias;
        const char *view;
    };
    // A view file without the mark is read whole. A file with nothing but the mark gives an empty
    // string and not a null pointer, which the null in the last column stands for.
    const Case cases[] = {
        {"string id field", false, nullptr, "7  ", "VIEW 1"},
        {"numeric id field", true, nullptr, "7", "VIEW 1"},
        {"view without its mark", false, "PLAIN", "7  ", "PLAIN"},
        {"view of the mark alone", false, "\x01", "7  ", nullptr},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.Open();
        AddGroup(a.s(), c.numeric);
        SampleAppl sa;
        char       empty[] = "";
        sa.appl.indexer = empty;
        ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &sa.appl), ARCCS_OKAY) << c.name;
        /* No indexer: no key, and no number taken for it. */
        EXPECT_EQ(a.Plain("app").find("INDEXER"), std::string::npos);
        // The view alone took a number, so the count goes from 1 to 2 and not to 3.
        EXPECT_NE(a.Plain("system").find("APP_CNT=\"2\""), std::string::npos);
        // The stored file is overwritten in place, so the query reads these bytes under the name
        // already in the table.
        if (c.view_file != nullptr)
            a.dir.write("arch/view/view0001.fvw", c.view_file);
        ArcAppl back = {};
        ASSERT_EQ(ArcDB_ApplQuery(a.s(), 12, 0, 1, &back), ARCCS_OKAY) << c.name;
        EXPECT_STREQ(back.alias.str, c.alias) << c.name;
        if (c.view == nullptr) {
            EXPECT_STREQ(back.fixed_view, "") << c.name;
        } else {
            EXPECT_STREQ(back.fixed_view, c.view) << c.name;
        }
        EXPECT_EQ(back.indexer, nullptr);
        FreeAppl(&back);
    }

    /* An application whose fixed-view file is already gone can still be
     * deleted, and leaves no trace. */
    LocalArchive a;
    a.Open();
    AddGroup(a.s());
    SampleAppl sa;
    ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &sa.appl), ARCCS_OKAY);
    ASSERT_EQ(unlink((a.root + "view/view0001.fvw").c_str()), 0);
    EXPECT_EQ(ArcDB_ApplDelete(a.s(), 12, 21), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("app"), "[APPLICATIONS]\nAPPLICATIONS=\n\n");
    EXPECT_FALSE(Exists(a.root + "load/indx0002.lsv"));
    // Both ids 0 would name no application at all and is refused. Group 0 with an id that is
    // already gone succeeds, while asking for all applications of a group that has none reports
    // ARCCS_NOT_EXIST.
    EXPECT_EQ(ArcDB_ApplDelete(a.s(), 0, 0), ARCCS_FAILED);
    EXPECT_EQ(ArcDB_ApplDelete(a.s(), 0, 21), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_ApplDelete(a.s(), 12, 0), ARCCS_NOT_EXIST);
    /* All of a group's applications at once. */
    SampleAppl two;
    two.appl.aid = 22;
    ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &sa.appl), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &two.appl), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_ApplDelete(a.s(), 12, 0), ARCCS_OKAY);
    // A list with entries is written in quotes and an empty one without, so the opening quote in
    // the search tells them apart.
    EXPECT_EQ(a.Plain("ag").find("APPLICATIONS=\""), std::string::npos);
    EXPECT_EQ(a.Plain("app"), "[APPLICATIONS]\nAPPLICATIONS=\n\n");
}

/* Deleting a group deletes its applications with their files. */
TEST(LocalAppls, GroupDeleteTakesItsApplications)
{
    LocalArchive a;
    a.Open();
    AddGroup(a.s());
    SampleAppl one, two;
    two.appl.aid = 22;
    ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &one.appl), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_ApplAdd(a.s(), 12, &two.appl), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_ApplGroupDelete(a.s(), 12), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("app"), "[APPLICATIONS]\nAPPLICATIONS=\n\n");
    EXPECT_EQ(a.Plain("ag"), "[APPLICATION_GROUPS]\nAPPLICATION_GROUPS=\n\n");
    // The first application took numbers 1 and 2, so view0003 is the second one's view. Its
    // absence shows that the files of both were removed.
    for (const char *f : {"view/view0001.fvw", "load/indx0002.lsv", "view/view0003.fvw"})
        EXPECT_FALSE(Exists(a.root + f)) << f;
}

} // namespace
