/*
 * qelcsvfa_fake.cpp - the folder readers and the folder administration
 * through the fake of the client/server API: every field type's empty
 * values and number formats, the search types, group ids at the boundary,
 * and the records that the export calls send.
 */
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <string>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

// Fixture for the tests below. A test describes a folder in a FolderDef, Serve puts it into the
// fake's script, Open opens it through the real call, and Last finds what was sent. The script is
// shared between tests, so it is reset before and after each one.
class FakeAccess : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        // A fatal failure here makes gtest skip the test body, so no test opens a folder without a
        // successful CsvInit. TearDown still runs.
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
    }
    void TearDown() override
    {
        fakecs::Reset();
        CsvTerm();
    }
    // Takes the definition by non-const reference because it may change it: a folder without
    // groups gets one named "Only" with id 99 before it is built. The same built record goes into
    // both the list and the infos of the script.
    void Serve(fakecs::FolderDef &def)
    {
        if (def.groups.empty())
            def.Group("Only", 99);
        ArcFolder *f = def.Build();
        fakecs::script().list.push_back(f);
        fakecs::script().infos.push_back(f);
    }
    // Pass serve as false when the definition has already been served, otherwise it would be put
    // into the script a second time. A failed open is only a non-fatal failure here, so callers
    // must check the pointer for null before using it.
    CsvFolder *Open(fakecs::Session &s, fakecs::FolderDef &def, bool serve = true)
    {
        if (serve)
            Serve(def);
        CsvFolder *cf = nullptr;
        CsvRtn     r = CsvOpenFolder(s.srv, def.f.name, &cf);
        EXPECT_EQ(r.RC, CSV_RC_OKAY) << r.Msg.ID;
        return cf;
    }
    // Keeps overwriting r while scanning forward, so the latest request with that op wins, and
    // null means none was sent. The result refers to one recorded request; fetch it again after
    // another call to see the newer one.
    const fakecs::Request *Last(const std::string &op)
    {
        const fakecs::Request *r = nullptr;
        for (const auto &q : fakecs::requests())
            if (q.op == op)
                r = &q;
        return r;
    }
};

std::string Get(void (*fn)(CsvFolder *, CsvFolderPerms *, CsvNum, char *), CsvFolder *cf, CsvNum n)
{
    char buf[CSV_FOLDER_FIELD_VALUE_SIZE];
    // The filler shows whether the getter wrote anything: a getter that left the buffer alone
    // could not pass for one that answered an empty text. The getter must write the terminator
    // itself, as buf is returned as a C string.
    memset(buf, 'x', sizeof buf);
    fn(cf, nullptr, n, buf);
    return buf;
}

/* One field per row: its type and qualifier, its four values as set, and
 * the texts the four getters answer. */
struct ValueCase {
    char        type, qual;
    int64_t     def1, def2, min, max;
    double      d1, d2, dmin, dmax;
    const char *s1, *s2;
    const char *want[4];
};

// Row k of the table becomes field k of one folder, so a single open covers all rows and the row
// index is also the field number given to the getters.
TEST_F(FakeAccess, EmptyValuesAndNumberFormatsOfEveryType)
{
    const double    E9 = 1000000000.0;
    // Rows come in pairs around the edge of "empty". For N both -32768 and -32767 answer "" as
    // defaults while -32766 prints; for B INT64_MIN is empty but INT64_MIN + 1 prints. Plain zero
    // prints as "0", yet with qualifier D it is an empty date, and day 1 is 1970-01-01, so 32
    // gives 1970-02-01.
    const ValueCase cases[] = {
        /* the type's empty values answer "" */
        {'A', 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, {"", "", "", ""}},
        {'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, nullptr, nullptr, {"", "", "", ""}},
        {'B',
         0,
         INT64_MIN,
         INT64_MIN,
         INT64_MIN,
         INT64_MAX,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"", "", "", ""}},
        {'D', 0, 0, 0, 0, 0, -E9, E9, -E9, E9, nullptr, nullptr, {"", "", "", ""}},
        {'I',
         0,
         -2147483647,
         INT32_MIN,
         -2147483647,
         INT32_MAX,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"", "", "", ""}},
        {'N', 0, -32767, -32768, -32767, 32767, 0, 0, 0, 0, nullptr, nullptr, {"", "", "", ""}},
        {'N', 0, 0, 0, -32768, 0, 0, 0, 0, 0, nullptr, nullptr, {"0", "0", "", "0"}},
        {'I', 'D', 0, 0, 0, INT32_MAX, 0, 0, 0, 0, nullptr, nullptr, {"", "", "", ""}},
        {'N', 'D', 0, 0, 0, 32767, 0, 0, 0, 0, nullptr, nullptr, {"", "", "", ""}},
        /* values print in the type's format */
        {'S', 0, 0, 0, 0, 0, 0, 0, 0, 0, "abc", "def", {"abc", "def", "", ""}},
        {'B',
         'D',
         -5,
         9000000000LL,
         INT64_MIN + 1,
         INT64_MAX - 1,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"-5", "9000000000", "-9223372036854775807", "9223372036854775806"}},
        {'D',
         0,
         0,
         0,
         0,
         0,
         1.5,
         -2.25,
         -E9 + 1,
         7,
         nullptr,
         nullptr,
         {"1.50", "-2.25", "-999999999.00", "7.00"}},
        {'I',
         0,
         -2147483646,
         40000,
         1,
         2147483646,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"-2147483646", "40000", "1", "2147483646"}},
        {'N',
         0,
         -32766,
         7,
         -32766,
         32766,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"-32766", "7", "-32766", "32766"}},
        {'I',
         'D',
         1,
         32,
         1,
         365,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"1970-01-01", "1970-02-01", "1970-01-01", "1970-12-31"}},
        {'N',
         'D',
         32,
         0,
         1,
         32766,
         0,
         0,
         0,
         0,
         nullptr,
         nullptr,
         {"1970-02-01", "", "1970-01-01", "2059-09-16"}},
        /* 'I' with qualifier T is no date: numbers */
        {'I', 'T', 1, 0, 0, 5, 0, 0, 0, 0, nullptr, nullptr, {"1", "0", "0", "5"}},
    };
    fakecs::FolderDef def(31, "Types");
    // Two slots per row, 2k and 2k + 1; row 9 uses 18 and 19. The field records hold bare pointers
    // into these strings, so the array has a fixed size and must outlive the reads.
    std::string       texts[2 * (sizeof cases / sizeof cases[0])];
    int               k = 0;
    for (const ValueCase &c : cases) {
        ArcFieldInfo   &f = def.Field(("F" + std::to_string(k)).c_str(), c.type, c.qual);
        ArcFieldIdInfo &id = f.id_info;
        switch (c.type) {
        case 'A':
        case 'S':
            // A null text leaves the default as Field set it up, which is the case the first two
            // rows expect to read as "".
            if (c.s1 != nullptr) {
                texts[2 * k] = c.s1;
                id.def_value[0].str = &texts[2 * k][0];
            }
            if (c.s2 != nullptr) {
                texts[2 * k + 1] = c.s2;
                id.def_value[1].str = &texts[2 * k + 1][0];
            }
            break;
        case 'B':
            id.def_value[0].b = c.def1;
            id.def_value[1].b = c.def2;
            id.info.b.min = c.min;
            id.info.b.max = c.max;
            break;
        case 'D':
            id.def_value[0].d = c.d1;
            id.def_value[1].d = c.d2;
            id.info.d.min = c.dmin;
            id.info.d.max = c.dmax;
            // Two decimals, which is why 1.5 is expected as "1.50" and 7 as "7.00".
            id.info.d.right = 2;
            break;
        default:
            if (c.type == 'I') {
                id.def_value[0].i = static_cast<int32_t>(c.def1);
                id.def_value[1].i = static_cast<int32_t>(c.def2);
            } else {
                id.def_value[0].n = static_cast<int16_t>(c.def1);
                id.def_value[1].n = static_cast<int16_t>(c.def2);
            }
            id.info.i.min = static_cast<int32_t>(c.min);
            id.info.i.max = static_cast<int32_t>(c.max);
            strcpy(id.info.i.qual.date.def_fmt, "%Y-%m-%d");
            break;
        }
        ++k;
    }
    fakecs::Session s;
    CsvFolder      *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);
    // Guards the loop below: field numbers match the rows only if the folder has exactly one field
    // per row.
    ASSERT_EQ(CsvGetNumFolderFields(cf), k);
    for (int i = 0; i < k; ++i) {
        SCOPED_TRACE("field " + std::to_string(i));
        EXPECT_EQ(Get(CsvGetFolderFieldDefault1, cf, i), cases[i].want[0]);
        EXPECT_EQ(Get(CsvGetFolderFieldDefault2, cf, i), cases[i].want[1]);
        EXPECT_EQ(Get(CsvGetFolderFieldMinimum, cf, i), cases[i].want[2]);
        EXPECT_EQ(Get(CsvGetFolderFieldMaximum, cf, i), cases[i].want[3]);
    }
    /* Out of range: empty text, no read. */
    EXPECT_EQ(Get(CsvGetFolderFieldMinimum, cf, k), "");
    EXPECT_EQ(Get(CsvGetFolderFieldMinimum, cf, -1), "");
    /* Date formats only for the date kinds; 'I' with T has none. */
    EXPECT_EQ(Get(CsvGetFolderFieldDefFmt, cf, 14), "%Y-%m-%d");
    EXPECT_EQ(Get(CsvGetFolderFieldDefFmt, cf, 16), "");
    EXPECT_EQ(Get(CsvGetFolderFieldDefFmt, cf, 12), "");
}

// The text of 1000 characters has to be longer than CSV_FOLDER_FIELD_VALUE_SIZE for the cut to
// happen. The eight spare bytes let the test see a write past the named width: the terminator
// belongs at SIZE - 1, and the byte at SIZE must still be 'x'.
TEST_F(FakeAccess, LongDefaultTextIsCutToTheNamedWidth)
{
    fakecs::FolderDef def(32, "Long");
    std::string       big(1000, 'q');
    def.Field("S", 'S').id_info.def_value[0].str = &big[0];
    fakecs::Session s;
    CsvFolder      *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);
    char buf[CSV_FOLDER_FIELD_VALUE_SIZE + 8];
    memset(buf, 'x', sizeof buf);
    CsvGetFolderFieldDefault1(cf, nullptr, 0, buf);
    EXPECT_EQ(strlen(buf), static_cast<size_t>(CSV_FOLDER_FIELD_VALUE_SIZE - 1));
    EXPECT_EQ(buf[CSV_FOLDER_FIELD_VALUE_SIZE], 'x');
}

TEST_F(FakeAccess, SearchTypesAndFieldSettings)
{
    const struct {
        int  search_type;
        char want;
    } types[] = {{0x40 | 0x08 | 0x04 | 0x01, 'H'},
                 {0x40 | 0x04 | 0x01, 'D'},
                 {0x40 | 0x01, 'A'},
                 {0x40, 0},
                 {0x08 | 0x01, 0}};
    for (const auto &t : types) {
        fakecs::Reset();
        fakecs::FolderDef def(33, "Kinds");
        // 0x10 is added to all rows, so it must not change the letter; the document location is
        // expected to be shown in each.
        def.f.search_type = static_cast<ArcSearchType>(t.search_type | 0x10);
        ArcFieldInfo &f = def.Field("Amount", 'D');
        f.id_info.info.d.right = 3;
        // Three bits are set, 0x241 together, and the getter is expected to answer just the
        // highest, 0x200.
        f.id_info.def_op = 0x1 | 0x40 | 0x200;
        // Only the low twelve bits are expected back, 0xFFF.
        f.id_info.ops = 0xFFFF;
        f.id_info.sort_type = 'D';
        fakecs::Session s;
        CsvFolder      *cf = Open(s, def);
        ASSERT_NE(cf, nullptr);
        EXPECT_EQ(CsvGetFolderSearchType(cf), t.want) << t.search_type;
        EXPECT_EQ(CsvDocLocationShouldBeShown(cf), 1);
        EXPECT_EQ(CsvGetFolderFieldPrecision(cf, nullptr, 0), 3);
        EXPECT_EQ(CsvGetFolderFieldDefOp(cf, nullptr, 0), 0x200);
        EXPECT_EQ(CsvGetFolderFieldOps(cf, nullptr, 0), 0xFFF);
        EXPECT_EQ(CsvGetFolderFieldSortType(cf, nullptr, 0), 'D');
        EXPECT_EQ(CsvGetFolderFieldStrWild(cf, nullptr, 0), 0);
        // Closed inside the loop, while this round's definition and session still exist and before
        // the next round resets the fake.
        CsvCloseFolder(s.srv, cf, 1);
    }
}

TEST_F(FakeAccess, ExportSendsACopyWithoutIdOrGroupsAndTheFirstEntrysRights)
{
    fakecs::FolderDef def(34, "Source");
    def.Field("Name", 'S');
    def.Group("G", 7).Field("name", 'S', 0, 10);
    def.Map(0, 0, 0);
    // Each entry is an id, its permission bits and its hit limit. The order matters: the export
    // further down must carry the rights of the first entry, 0x1F and 500, not those of 80001.
    fakecs::script().id_entries = {{2, 0x1F, 500}, {80001, 0x01, -1}};
    fakecs::Session s;
    CsvFolder      *cf = Open(s, def);
    ASSERT_NE(cf, nullptr);

    /* Before the entries are read the copy keeps the folder's own id_info. */
    ASSERT_EQ(CsvFolderExport(s.srv, cf).RC, CSV_RC_OKAY);
    const fakecs::Request *r = Last("FolderAdd");
    ASSERT_NE(r, nullptr);
    // The open folder has id 34 and one group; the copy must carry neither, while the name and the
    // field count stay.
    EXPECT_EQ(r->folder.fid, 0);
    EXPECT_EQ(r->folder.appl_grp_num, 0);
    EXPECT_EQ(r->folder.appl_grps, nullptr);
    EXPECT_EQ(r->folder.appl_flds, nullptr);
    EXPECT_STREQ(r->folder.name, "Source");
    EXPECT_EQ(r->folder.flds_num, 1);

    ASSERT_EQ(CsvFolderPermsQuery(s.srv, cf).RC, CSV_RC_OKAY);
    ASSERT_EQ(CsvFolderPermsQuery(s.srv, cf).RC, CSV_RC_OKAY);
    int queries = 0;
    for (const auto &q : fakecs::requests())
        queries += q.op == "FolderIdQuery";
    EXPECT_EQ(queries, 1); /* read once per folder */
    CsvFolderPerms *p = CsvGetFirstFolderPerms(cf);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->Id, 2);
    EXPECT_EQ(CsvGetFolderPermsIdHits(p), 500);
    EXPECT_EQ(CsvIdHasFolderFields(p), 1);
    /* 0x02 and 0x04 come together; the rest of the low bits stay. */
    EXPECT_EQ(CsvGetFolderPermsIdPerms(p), 0x1Fu);
    CsvFolderPerms *g = CsvGetNextFolderPerms(p);
    ASSERT_NE(g, nullptr);
    EXPECT_EQ(g->Id, 80001);
    EXPECT_EQ(CsvGetNextFolderPerms(g), nullptr);

    ASSERT_EQ(CsvFolderExport(s.srv, cf).RC, CSV_RC_OKAY);
    // Fetched again, since the earlier r belongs to the export made before the entries were read.
    r = Last("FolderAdd");
    // The rights are copied from entry 2 but its id is not: the record sent has id 0.
    EXPECT_EQ(r->folder.id_info.id, 0);
    EXPECT_EQ(r->folder.id_info.id_perms, 0x1F);
    EXPECT_EQ(r->folder.id_info.hits, 500);

    /* The group's field map goes to the import folder. */
    CsvApplGroup *ag = CsvGetApplGrpFromFolder(cf, 0);
    ASSERT_NE(ag, nullptr);
    EXPECT_EQ(CsvGetApplGrpFromFolder(cf, 1), nullptr);
    // The same folder serves as source and target, so the request names folder 34 and group id 7.
    // The last argument 0 is accepted; 1 is refused below, where the folder has a single group.
    ASSERT_EQ(CsvApplGroupToFolderExport(s.srv, cf, cf, ag, 0).RC, CSV_RC_OKAY);
    r = Last("FolderApplGroupAdd");
    EXPECT_EQ(r->id, 34);
    EXPECT_EQ(r->id2, 7);
    ASSERT_EQ(r->map.size(), 1u);
    EXPECT_EQ(r->map[0].first, 0);
    EXPECT_EQ(CsvApplGroupToFolderExport(s.srv, cf, cf, ag, 1).RC, CSV_RC_MISC_ERROR);
    // The group record obtained from the folder is released by the caller, here before the folder
    // itself is deleted.
    CsvApplGrpFromFolderFree(ag);

    /* A refusal of the server comes back as no permission. */
    fakecs::script().admin_rc = ARCCS_PERMISSIONS;
    EXPECT_EQ(CsvFolderExport(s.srv, cf).RC, CSV_RC_NO_PERMISSION);
    EXPECT_EQ(CsvFolderDelete(s.srv, cf).RC, CSV_RC_NO_PERMISSION);
    // The refused delete must leave the folder open, so cf is still good for the second try.
    EXPECT_EQ(CsvGetNumOpenFolders(s.srv), 1);
    fakecs::script().admin_rc = ARCCS_OKAY;
    /* A delete closes and frees the folder (its entries with it). */
    EXPECT_EQ(CsvFolderDelete(s.srv, cf).RC, CSV_RC_OKAY);
    EXPECT_EQ(Last("FolderDelete")->id, 34);
    EXPECT_EQ(CsvGetNumOpenFolders(s.srv), 0);
}

TEST_F(FakeAccess, OpenFolderWalksAndGroupReads)
{
    fakecs::FolderDef a(41, "A"), b(42, "B");
    a.Field("x", 'S');
    b.Field("y", 'S');
    fakecs::GroupDef &g = b.Group("BG", 9);
    g.g.exp_type = 'S';
    // 'M' differs from the 'S' that an unknown group name answers below, so the two results cannot
    // be confused. For the expire type the unknown name answers 0 instead.
    g.g.db_seg = 'M';
    g.Appl("afp", "1").doc_type = 'A';
    // Both folders are served before either is opened, hence the false given to Open. Folder A has
    // no groups of its own and gets the default one, with no AFP application in it.
    Serve(a);
    Serve(b);
    fakecs::Session s;
    CsvFolder      *ca = Open(s, a, false);
    CsvFolder      *cb = Open(s, b, false);
    ASSERT_NE(ca, nullptr);
    ASSERT_NE(cb, nullptr);
    EXPECT_EQ(CsvGetNumOpenFolders(s.srv), 2);
    EXPECT_EQ(CsvGetFirstOpenFolder(s.srv), ca);
    EXPECT_EQ(CsvGetLastOpenFolder(s.srv), cb);
    EXPECT_EQ(CsvGetNextOpenFolder(ca), cb);
    EXPECT_EQ(CsvGetPrevOpenFolder(cb), ca);
    EXPECT_EQ(CsvGetNextOpenFolder(cb), nullptr);
    EXPECT_STREQ(CsvGetFolderName(cb), "B");
    EXPECT_STREQ(CsvGetFirstApplGrpName(cb), "BG");
    EXPECT_EQ(CsvFolderHasApplsForAfp(cb), 1);
    EXPECT_EQ(CsvFolderHasApplsForAfp(ca), 0);
    EXPECT_EQ(CsvGetApplGrpExpireTypeFromFolder(cb, "BG"), 'S');
    EXPECT_EQ(CsvGetApplGrpExpireTypeFromFolder(cb, "none"), 0);
    EXPECT_EQ(CsvGetApplGrpDBSegFromFolder(cb, "BG"), 'M');
    EXPECT_EQ(CsvGetApplGrpDBSegFromFolder(cb, "none"), 'S');
    CsvCloseFolder(s.srv, ca, 0);
    // Before the close the next folder after ca was cb; now the answer must be null, and cb has
    // become the first in the list.
    EXPECT_EQ(CsvGetNextOpenFolder(ca), nullptr); /* not open */
    EXPECT_EQ(CsvGetFirstOpenFolder(s.srv), cb);
}

} // namespace
