/* Folders of the local catalogue: folders, fields, links to groups,
 * permission entries and field settings. */
#include "inc/qelarcdb.h"

#include "sadbfix.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace
{

/* Folder 4 "Search" with a string field "Account" and a date field "Date". */
struct SampleFolder {
    ArcFolder    folder = {};
    ArcFieldInfo f[2] = {};
    char         d1[3] = "A1", d2[3] = "B2";

    // The folder points into this same object: flds at f, and the first field's two default
    // strings at d1 and d2. A copied SampleFolder would still point into the one it came from, so
    // the tests build a new one each time. None of this is heap memory, so it must not be passed
    // to FreeFolder.
    SampleFolder()
    {
        folder.fid = 4;
        snprintf(folder.name, sizeof folder.name, "Search");
        snprintf(folder.desc, sizeof folder.desc, "All");
        // Letters are stored as their decimal character codes, so 'N' here becomes ANN_SEARCH=78
        // in the table, and 'S', 'I' and 'D' below become 83, 73 and 68.
        folder.search_type = 'N';
        snprintf(f[0].name, sizeof f[0].name, "Account");
        f[0].type = 'S';
        f[0].map_type = 1;
        f[0].id_info.query_order = 1;
        f[0].id_info.dspl_order = 2;
        f[0].id_info.sort_type = 'A';
        f[0].id_info.ops = 0x3F;
        f[0].id_info.def_op = 1;
        f[0].id_info.def_value[0].str = d1;
        f[0].id_info.def_value[1].str = d2;
        f[0].id_info.info.str.wild = 1;
        snprintf(f[1].name, sizeof f[1].name, "Date");
        f[1].type = 'I';
        f[1].qual = 'D';
        f[1].id_info.query_order = 2;
        f[1].id_info.def_value[0].i = 10;
        f[1].id_info.def_value[1].i = 20;
        f[1].id_info.info.i.min = -5;
        f[1].id_info.info.i.max = 99999;
        // The doubled percent signs are for snprintf; the field receives %m/%d/%y. The limit of 61
        // allows 60 characters and the terminator.
        snprintf(f[1].id_info.info.i.qual.date.def_fmt, 61, "%%m/%%d/%%y");
        f[1].id_info.info.i.qual.date.def = 'T';
        f[1].id_info.info.i.qual.date.def_i = 3;
        folder.flds_num = 2;
        folder.flds = f;
        folder.id_info.id_perms = 0x10;
        folder.id_info.hits = -1;
    }
};

// Releases what ArcDB_FolderGetInfo allocated. The strings go first because the pointers to them
// live in the flds array. The type decides which member of def_value is in use, so free is applied
// to fields of type S and not to a number such as the 10 and 20 of the date field.
void FreeFolder(ArcFolder *f)
{
    // A folder whose read failed may have no array at all, and the null test keeps the loop out of
    // it. free(nullptr) does nothing, and because flds is cleared at the end, a second call is
    // harmless too.
    for (int i = 0; i < f->flds_num && f->flds != nullptr; ++i)
        if (f->flds[i].type == 'S')
            for (ArcField &v : f->flds[i].id_info.def_value)
                free(v.str);
    free(f->flds);
    f->flds = nullptr;
}

// Collects the folder ids that a query yields. Without a group condition it walks the list until a
// call answers something other than ARCCS_OKAY. With one it takes a single row, because such a
// query moves on within a list that an earlier query began.
std::vector<ArcFid> Folders(ArcServer *s, const char *ag_ws, ArcCS *end = nullptr,
                            const char *names = nullptr)
{
    std::vector<ArcFid> out;
    ArcFolder           f = {};
    ArcCS rc = ArcDB_FolderQuery(s, const_cast<char *>(names), const_cast<char *>(ag_ws), &f);
    if (rc == ARCCS_OKAY)
        out.push_back(f.fid);
    /* one row only when a condition continues the list */
    while (rc == ARCCS_OKAY && ag_ws == nullptr) {
        // A cleared folder for each row, so no value of the previous row can pass for one of this
        // row.
        f = ArcFolder{};
        rc = ArcDB_FolderQueryNext(s, &f);
        if (rc == ARCCS_OKAY)
            out.push_back(f.fid);
    }
    // The last code tells a finished list (ARCCS_NOT_EXIST) from a refused query (ARCCS_FAILED);
    // both can leave the vector empty. With a group condition that found a row it is ARCCS_OKAY.
    if (end != nullptr)
        *end = rc;
    return out;
}

TEST(LocalFolders, RoundTripAndTheTablesLaidDown)
{
    LocalArchive a;
    a.Open();
    SampleFolder sf;
    ASSERT_EQ(ArcDB_FolderAdd(a.s(), &sf.folder), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderIdAdd(a.s(), &sf.folder, 0), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderIdFldsAdd(a.s(), &sf.folder, 0), ARCCS_OKAY);
    // 65535 stands once on each side of the map, the largest value 16 bits hold, so the text
    // "0,65535" and the values read back show that neither side loses its top bit.
    ArcFolAgFld map[2] = {{0, 65535}, {65535, 3}};
    ASSERT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 0, map, 2), ARCCS_OKAY);

    EXPECT_EQ(a.Plain("fol"), "[FOLDERS]\nFOLDERS=\"4\"\n\n"
                              "[4]\nNAME=\"Search\"\nDESCRIPTION=All\nANN_SEARCH=78\nFLDS_NUM=2\n"
                              "UPD_UID=\nUPD_DATE=0\nAPPLICATION_GROUPS=\"12\"\n\n");
    EXPECT_EQ(a.Plain("folfld"),
              "[4|0]\nNAME=\"Account\"\nDESCRIPTION=\nTYPE=83\nQUAL=0\nMAP_TYPE=1\n\n"
              "[4|1]\nNAME=\"Date\"\nDESCRIPTION=\nTYPE=73\nQUAL=68\nMAP_TYPE=0\n\n");
    // A link is written in two places: its field pairs here, under folder and group, and the group
    // id in APPLICATION_GROUPS of the folder's section in "fol".
    EXPECT_EQ(a.Plain("ag2fol"), "[4|12]\n0=\"0,65535\"\n1=\"65535,3\"\n\n");
    EXPECT_EQ(a.Plain("folperms"), "[4]\nIDS=\"0\"\n\n[0|4]\nPERMS=\"16\"\nHITS=-1\n\n");
    // Section [4] lists the ids that have settings, and each field then has a section named id,
    // folder and field position. The first nine keys of a field here are shared by both types;
    // after them a string field has STRING_WILD, while the date field has its range and four date
    // keys. For example, ops 0x3F is written as 63 and sort type 'A' as 65.
    EXPECT_EQ(a.Plain("folfldus"),
              "[4]\nIDS=\"0\"\nFLDS_NUM=\"2\"\n\n"
              "[0|4|0]\nQUERY_ORDER=\"1\"\nDSPL_ORDER=2\nSORT_ORDER=0\nSORT_TYPE=65\nUSR_MASK=0\n"
              "OPS=63\nDEF_OP=1\nDEF_VALUE1=\"A1\"\nDEF_VALUE2=\"B2\"\nSTRING_WILD=1\n\n"
              "[0|4|1]\nQUERY_ORDER=\"2\"\nDSPL_ORDER=0\nSORT_ORDER=0\nSORT_TYPE=0\nUSR_MASK=0\n"
              "OPS=0\nDEF_OP=0\nDEF_VALUE1=\"10\"\nDEF_VALUE2=\"20\"\nMIN=-5\nMAX=99999\n"
              "DSPL_DATEFMT=\nDATEFMT=%m/%d/%y\nDATEDEF_TYPE=84\nDATEDEF_ARG=3\n\n");

    /* Read back: the folder with its fields and settings, the map. */
    ArcFolder back = {};
    ASSERT_EQ(ArcDB_FolderGetInfo(a.s(), 4, 0, &back), ARCCS_OKAY);
    EXPECT_STREQ(back.name, "Search");
    EXPECT_EQ(back.search_type, 'N');
    ASSERT_EQ(back.flds_num, 2);
    EXPECT_STREQ(back.flds[0].name, "Account");
    EXPECT_EQ(back.flds[0].map_type, 1);
    EXPECT_STREQ(back.flds[0].id_info.def_value[1].str, "B2");
    EXPECT_EQ(back.flds[0].id_info.info.str.wild, 1);
    EXPECT_EQ(back.flds[0].id_info.ops, 0x3F);
    EXPECT_EQ(back.flds[1].id_info.def_value[1].i, 20);
    EXPECT_EQ(back.flds[1].id_info.info.i.min, -5);
    EXPECT_STREQ(back.flds[1].id_info.info.i.qual.date.def_fmt, "%m/%d/%y");
    EXPECT_EQ(back.flds[1].id_info.info.i.qual.date.def, 'T');
    // The strings and the array belong to the caller after a successful read, so each read in this
    // test is paired with a FreeFolder before back is used again.
    FreeFolder(&back);
    ArcFolAgFld got[2] = {};
    ASSERT_EQ(ArcDB_FolderApplGroupFields(a.s(), 4, 12, 2, got), ARCCS_OKAY);
    EXPECT_EQ(got[0].second, 65535);
    // The cast gives -1 for 65535 whether the member is signed or unsigned, so the check does not
    // depend on its sign.
    EXPECT_EQ(static_cast<int16_t>(got[1].first), -1);
    EXPECT_EQ(got[1].second, 3);
    // Asking for three pairs where two are stored fails; the caller has to know the number. Asking
    // for none succeeds and needs no array.
    EXPECT_EQ(ArcDB_FolderApplGroupFields(a.s(), 4, 12, 3, got), ARCCS_FAILED);
    EXPECT_EQ(ArcDB_FolderApplGroupFields(a.s(), 4, 12, 0, nullptr), ARCCS_OKAY);

    /* Update the folder and the settings. */
    snprintf(sf.folder.name, sizeof sf.folder.name, "Find");
    // The string is a member of sf, so dropping the pointer leaks nothing. A null default has to
    // survive the update as null and not come back as an empty string.
    sf.f[0].id_info.def_value[0].str = nullptr;
    ASSERT_EQ(ArcDB_FolderUpdate(a.s(), &sf.folder), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderIdFldsUpdate(a.s(), &sf.folder, 0), ARCCS_OKAY);
    back = ArcFolder{};
    ASSERT_EQ(ArcDB_FolderGetInfo(a.s(), 4, 0, &back), ARCCS_OKAY);
    EXPECT_STREQ(back.name, "Find");
    EXPECT_EQ(back.flds[0].id_info.def_value[0].str, nullptr);
    FreeFolder(&back);

    /* Take it all apart again. */
    ASSERT_EQ(ArcDB_FolderApplGroupDelete(a.s(), 12, 4, 0), ARCCS_OKAY);
    // An id of 0 matches the one the settings and the permission entry were added under. The parts
    // are removed before the folder itself, the reverse of the order in which they were added.
    ASSERT_EQ(ArcDB_FolderIdFldsDelete(a.s(), 4, 0), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderIdDelete(a.s(), 4, 0), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderDelete(a.s(), 4), ARCCS_OKAY);
    // The master section stays with an empty FOLDERS list after its last folder is gone, while the
    // four other tables keep no section at all.
    EXPECT_EQ(a.Plain("fol"), "[FOLDERS]\nFOLDERS=\n\n");
    for (const char *t : {"folfld", "ag2fol", "folperms", "folfldus"})
        EXPECT_EQ(a.Plain(t), "") << t;
}

/* The field settings by type letter, with and without a date qualifier:
 * the keys written on add, and what reads back. */
TEST(LocalFolders, FieldSettingsByType)
{
    struct Case {
        char        type;
        char        qual;
        const char *keys; /* after the seven common keys */
        bool        text_back;
    };
    // The date keys depend on both type and qualifier: 'B' with 'Z' and 'N' with 'T' have them,
    // 'B' and 'I' without a qualifier do not, and 'D' has DECIMAL_PT_POS even when qualified.
    // Types A and T are written like strings but read back empty, and C writes no keys of its own.
    // The string cases set one default, so there is no DEF_VALUE2.
    const Case cases[] = {
        {'B', 0, "DEF_VALUE1=\"-7\"\nDEF_VALUE2=\"8\"\nMIN=-1\nMAX=5000000000\n", false},
        {'B', 'Z',
         "DEF_VALUE1=\"-7\"\nDEF_VALUE2=\"8\"\nMIN=-1\nMAX=5000000000\nDSPL_DATEFMT=%Y\n"
         "DATEFMT=\nDATEDEF_TYPE=84\nDATEDEF_ARG=2\n",
         false},
        {'D', 'D',
         "DEF_VALUE1=\"1.500000\"\nDEF_VALUE2=\"0.000000\"\nMIN=-1.000000\n"
         "MAX=2.250000\nDECIMAL_PT_POS=2\n",
         false},
        {'I', 0, "DEF_VALUE1=\"-7\"\nDEF_VALUE2=\"8\"\nMIN=-1\nMAX=100\n", false},
        {'N', 'T',
         "DEF_VALUE1=\"-7\"\nDEF_VALUE2=\"8\"\nMIN=-1\nMAX=100\nDSPL_DATEFMT=%Y\n"
         "DATEFMT=\nDATEDEF_TYPE=84\nDATEDEF_ARG=2\n",
         false},
        {'S', 0, "DEF_VALUE1=\"one\"\nSTRING_WILD=1\n", true},
        {'A', 0, "DEF_VALUE1=\"one\"\nSTRING_WILD=1\n", false},
        {'T', 'D', "DEF_VALUE1=\"one\"\nSTRING_WILD=1\n", false},
        {'C', 0, "", false},
    };
    for (const Case &c : cases) {
        // Every case adds settings for the same folder 4 and id 7. In a shared archive the second
        // case would be refused with ARCCS_EXISTS, so each one starts with its own.
        LocalArchive a;
        a.Open();
        char         one[] = "one";
        ArcFieldInfo f = {};
        f.type = c.type;
        f.qual = c.qual;
        ArcFieldIdInfo &id = f.id_info;
        switch (c.type) {
        case 'B':
            id.def_value[0].b = -7;
            id.def_value[1].b = 8;
            id.info.b.min = -1;
            // Five thousand million does not fit in 32 bits, so a value narrowed on the way to the
            // table or back would show.
            id.info.b.max = 5000000000LL;
            snprintf(id.info.b.qual.date.dspl_fmt, 61, "%%Y");
            // The date members are filled even when the case has no qualifier. That way the
            // missing DATEDEF keys prove that the qualifier, and not an empty value, keeps them
            // out.
            id.info.b.qual.date.def = 'T';
            id.info.b.qual.date.def_i = 2;
            break;
        case 'D':
            id.def_value[0].d = 1.5;
            id.info.d.min = -1;
            id.info.d.max = 2.25;
            id.info.d.right = 2;
            break;
        case 'I':
        case 'N':
            // The defaults go to i or n according to the type, but both types fill the range and
            // date through info.i. The check for N below looks at info.n, so the case relies on
            // the two members lining up.
            if (c.type == 'I') {
                id.def_value[0].i = -7;
                id.def_value[1].i = 8;
            } else {
                id.def_value[0].n = -7;
                id.def_value[1].n = 8;
            }
            id.info.i.min = -1;
            id.info.i.max = 100;
            snprintf(id.info.i.qual.date.dspl_fmt, 61, "%%Y");
            id.info.i.qual.date.def = 'T';
            id.info.i.qual.date.def_i = 2;
            break;
        // Types S, A, T and C all get a string default and the wild flag, so C's empty list of
        // keys shows that the values were left out, not that there were none.
        default:
            id.def_value[0].str = one;
            id.info.str.wild = 1;
        }
        ArcFolder folder = {};
        folder.fid = 4;
        folder.flds_num = 1;
        folder.flds = &f;
        ASSERT_EQ(ArcDB_FolderIdFldsAdd(a.s(), &folder, 7), ARCCS_OKAY) << c.type;
        std::string want = std::string("[4]\nIDS=\"7\"\nFLDS_NUM=\"1\"\n\n[7|4|0]\n") +
                           "QUERY_ORDER=\"0\"\nDSPL_ORDER=0\nSORT_ORDER=0\nSORT_TYPE=0\n"
                           "USR_MASK=0\nOPS=0\nDEF_OP=0\n" +
                           c.keys + "\n";
        EXPECT_EQ(a.Plain("folfldus"), want) << c.type << (c.qual ? c.qual : '-');

        /* Read back into a folder of the same field. */
        a.WriteTable("fol", "[FOLDERS]\nFOLDERS=4\n[4]\nNAME=F\nANN_SEARCH=78\nFLDS_NUM=1\n");
        // The table holds the letter as a number: 'B' becomes TYPE=66, and a missing qualifier
        // becomes QUAL=0. The type has to match the one used on add, because it decides how the
        // setting keys are read.
        char typ[8], qual[8];
        snprintf(typ, sizeof typ, "%d", c.type);
        snprintf(qual, sizeof qual, "%d", c.qual);
        a.WriteTable("folfld", std::string("[4|0]\nNAME=f\nTYPE=") + typ + "\nQUAL=" + qual +
                                   "\nMAP_TYPE=0\n");
        ArcFolder back = {};
        ASSERT_EQ(ArcDB_FolderGetInfo(a.s(), 4, 7, &back), ARCCS_OKAY) << c.type;
        const ArcFieldIdInfo &r = back.flds[0].id_info;
        switch (c.type) {
        case 'B':
            EXPECT_EQ(r.info.b.max, 5000000000LL);
            EXPECT_EQ(r.def_value[0].b, -7);
            // Without a qualifier no DATEDEF_ARG was written, so the 2 set before the add comes
            // back as 0.
            EXPECT_EQ(r.info.b.qual.date.def_i, c.qual ? 2 : 0);
            break;
        case 'D':
            // 2.25 and 1.5 are exact in binary and in six decimals, so an exact comparison holds
            // after the trip through text.
            EXPECT_EQ(r.info.d.max, 2.25);
            EXPECT_EQ(r.def_value[0].d, 1.5);
            EXPECT_EQ(r.info.d.right, 2);
            break;
        case 'I':
            EXPECT_EQ(r.def_value[1].i, 8);
            EXPECT_EQ(r.info.i.max, 100);
            break;
        case 'N':
            EXPECT_EQ(r.def_value[0].n, -7);
            EXPECT_EQ(r.info.n.qual.date.def, 'T');
            break;
        default:
            if (c.text_back) {
                EXPECT_STREQ(r.def_value[0].str, "one");
                EXPECT_EQ(r.def_value[1].str, nullptr);
                EXPECT_EQ(r.info.str.wild, 1);
            } else {
                EXPECT_EQ(r.def_value[0].str, nullptr) << c.type;
                EXPECT_EQ(r.info.str.wild, 0) << c.type;
            }
        }
        FreeFolder(&back);
    }
}

TEST(LocalFolders, FieldSettingsRefusedAndMissing)
{
    LocalArchive a;
    a.Open();
    SampleFolder sf;
    ASSERT_EQ(ArcDB_FolderIdFldsAdd(a.s(), &sf.folder, 7), ARCCS_OKAY);
    // The stored text serves twice: to prove that refused adds change nothing, and further down as
    // the source of a table that is cut short.
    std::string before = a.ReadTable("folfldus");
    EXPECT_EQ(ArcDB_FolderIdFldsAdd(a.s(), &sf.folder, 7), ARCCS_EXISTS);
    // The bad type is in the second field, after a valid first one. The comparison below therefore
    // also shows that no section of field 0 is left behind for id 8.
    sf.f[1].type = 'Q';
    EXPECT_EQ(ArcDB_FolderIdFldsAdd(a.s(), &sf.folder, 8), ARCCS_FAILED);
    EXPECT_EQ(a.ReadTable("folfldus"), before);

    /* A date field of type I without DATEDEF_TYPE does not read. */
    ASSERT_EQ(ArcDB_FolderAdd(a.s(), &sf.folder), ARCCS_OKAY);
    // The folder was just added with its second field still of type 'Q'. Writing the fields anew
    // as types 83 ('S') and 73 ('I') with qualifier 68 ('D') leaves the settings as the one reason
    // for the failure below.
    a.WriteTable("folfld", "[4|0]\nNAME=a\nTYPE=83\nQUAL=0\nMAP_TYPE=0\n"
                           "[4|1]\nNAME=b\nTYPE=73\nQUAL=68\nMAP_TYPE=0\n");
    // Only the date field has DATEDEF_TYPE, so cutting there keeps all of the string field and the
    // date field's earlier keys. DATEDEF_ARG is put back so that exactly one key is missing.
    a.WriteTable("folfldus", before.substr(0, before.find("DATEDEF_TYPE")) + "DATEDEF_ARG=3\r\n");
    ArcFolder back = {};
    EXPECT_EQ(ArcDB_FolderGetInfo(a.s(), 4, 7, &back), ARCCS_FAILED);
    // The first field was read in full before the second failed, yet its string is gone. The array
    // itself is still there after the failure, so the caller has to free it.
    EXPECT_EQ(back.flds[0].id_info.def_value[0].str, nullptr); /* released */
    FreeFolder(&back);
    back = ArcFolder{};
    EXPECT_EQ(ArcDB_FolderGetInfo(a.s(), 4, 9, &back), ARCCS_FAILED); /* no settings */
    FreeFolder(&back);

    /* Deleting settings of an id that has none. */
    EXPECT_EQ(ArcDB_FolderIdFldsDelete(a.s(), 4, 9), ARCCS_NOT_EXIST);
    // Folder 0 means every folder here, so the settings of id 7 go from folder 4. Its head section
    // stays, with an empty IDS and the old field count.
    EXPECT_EQ(ArcDB_FolderIdFldsDelete(a.s(), 0, 7), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("folfldus"), "[4]\nIDS=\nFLDS_NUM=\"2\"\n\n");
}

/* The entry that applies to a user: the user's own, then the user's groups
 * in order, then the id named (0: the folder's own). */
TEST(LocalFolders, PermissionLookupOrder)
{
    // The user comes first, then the groups in the order they are to be tried; the entries in the
    // table need not be in that order.
    const char *ids = "IN (5, 80001, 80002)";
    struct Case {
        const char *entries;
        ArcCS       rc;
        ArcId       id;
        int32_t     hits;
    };
    // In the second row 80001 wins although 80002 stands first in the table, and without a HITS
    // key hits is -1. In the third row the entries with PERMS of -1 and 65535 are passed over,
    // which leaves the folder's own. In the last row the entry belongs to folder 9, so nothing is
    // found and info keeps its starting values.
    const Case cases[] = {
        {"[5|4]\nPERMS=1\nHITS=10\n[80001|4]\nPERMS=2\n[0|4]\nPERMS=16\n", ARCCS_OKAY, 5, 10},
        {"[80002|4]\nPERMS=2\n[80001|4]\nPERMS=4\n[0|4]\nPERMS=16\n", ARCCS_OKAY, 80001, -1},
        {"[5|4]\nPERMS=-1\n[80001|4]\nPERMS=65535\n[0|4]\nPERMS=16\n", ARCCS_OKAY, 0, -1},
        {"[5|9]\nPERMS=1\n", ARCCS_NOT_EXIST, -7, 0},
    };
    for (const Case &c : cases) {
        LocalArchive a;
        a.Open();
        a.WriteTable("folperms", c.entries);
        // -7 is no id in any row, so finding it afterwards means the lookup did not touch the
        // entry. A start of 0 would look like the folder's own entry.
        ArcIdFolder info = {-7, 0, 0};
        EXPECT_EQ(ArcDB_FolderIdGetInfo(a.s(), 4, const_cast<char *>(ids), 0, &info), c.rc)
            << c.entries;
        EXPECT_EQ(info.id, c.id) << c.entries;
        EXPECT_EQ(info.hits, c.hits) << c.entries;
    }
}

TEST(LocalFolders, PermissionEntries)
{
    LocalArchive a;
    a.Open();
    a.WriteTable("fol", "[FOLDERS]\nFOLDERS=4,5\n[4]\nNAME=a\n[5]\nNAME=b\n");
    SampleFolder sf;
    ASSERT_EQ(ArcDB_FolderIdAdd(a.s(), &sf.folder, 5), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderIdAdd(a.s(), &sf.folder, 0), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_FolderIdAdd(a.s(), &sf.folder, 5), ARCCS_EXISTS);
    // The same id in another folder is not a duplicate: an entry is known by id and folder
    // together.
    sf.folder.fid = 5;
    ASSERT_EQ(ArcDB_FolderIdAdd(a.s(), &sf.folder, 5), ARCCS_OKAY);
    std::vector<ArcId> walked;
    ArcIdFolder        e = {};
    ArcCS              rc = ArcDB_FolderIdQuery(a.s(), 4, &e);
    while (rc == ARCCS_OKAY) {
        walked.push_back(e.id);
        rc = ArcDB_FolderIdQueryNext(a.s(), &e);
    }
    EXPECT_EQ(rc, ARCCS_NOT_EXIST);
    // Id 5 was added before 0, so the walk shows that the ids are kept in ascending order and not
    // in order of adding.
    EXPECT_EQ(walked, (std::vector<ArcId>{0, 5}));
    // The update finds its entry through folder.fid and the id passed, so fid has to go back to 4
    // first.
    sf.folder.fid = 4;
    sf.folder.id_info.hits = 50;
    ASSERT_EQ(ArcDB_FolderIdUpdate(a.s(), &sf.folder, 5), ARCCS_OKAY);
    ArcIdFolder info = {};
    ASSERT_EQ(ArcDB_FolderIdGetInfo(a.s(), 4, nullptr, 5, &info), ARCCS_OKAY);
    EXPECT_EQ(info.hits, 50);

    /* An id not in IDS: 11 and nothing changes. */
    std::string before = a.ReadTable("folperms");
    EXPECT_EQ(ArcDB_FolderIdDelete(a.s(), 4, 9), ARCCS_NOT_EXIST);
    EXPECT_EQ(a.ReadTable("folperms"), before);
    /* One id in every folder, then all of a folder. */
    EXPECT_EQ(ArcDB_FolderIdDelete(a.s(), 0, 5), ARCCS_OKAY);
    // Folder 5 had no other entry, and its section remains with an empty IDS. Removing by folder,
    // as below, takes the head section as well.
    EXPECT_EQ(a.Plain("folperms"),
              "[4]\nIDS=\"0\"\n\n[0|4]\nPERMS=\"16\"\nHITS=-1\n\n[5]\nIDS=\n\n");
    EXPECT_EQ(ArcDB_FolderIdDelete(a.s(), 4, 0), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("folperms"), "[5]\nIDS=\n\n");
}

TEST(LocalFolders, TheNameConditionNarrowsTheList)
{
    LocalArchive a;
    a.Open();
    SampleFolder one, two, three;
    two.folder.fid = 5;
    snprintf(two.folder.name, sizeof two.folder.name, "Two");
    three.folder.fid = 6;
    // The quotes in the name have to be doubled inside a condition, which the rows with
    // O''Brien''s and O''% exercise.
    snprintf(three.folder.name, sizeof three.folder.name, "O'Brien's");
    for (SampleFolder *f : {&one, &two, &three})
        ASSERT_EQ(ArcDB_FolderAdd(a.s(), &f->folder), ARCCS_OKAY);

    // A pattern has to cover the whole name: 'Tw' finds nothing, while 'T_o' finds "Two" because
    // the underscore takes one character. '%e%' finds "Search" and "O'Brien's", which both contain
    // an e.
    const struct {
        const char         *cond;
        std::vector<ArcFid> fids;
        ArcCS               end;
    } rows[] = {
        {"", {4, 5, 6}, ARCCS_NOT_EXIST},
        {"IN ('Two')", {5}, ARCCS_NOT_EXIST},
        {"IN ('two')", {}, ARCCS_NOT_EXIST}, /* names are matched as written */
        {"IN ('Search', 'O''Brien''s')", {4, 6}, ARCCS_NOT_EXIST},
        {"LIKE 'T%'", {5}, ARCCS_NOT_EXIST},
        {"LIKE '%e%'", {4, 6}, ARCCS_NOT_EXIST},
        {"LIKE 'T_o'", {5}, ARCCS_NOT_EXIST},
        {"LIKE 'O''%'", {6}, ARCCS_NOT_EXIST},
        {"LIKE 'Tw'", {}, ARCCS_NOT_EXIST},
        /* A condition that does not read lists nothing, never everything. */
        {"IN ('Two'", {}, ARCCS_FAILED},
        {"= 'Two'", {}, ARCCS_FAILED},
        {"IN ('Two') OR 1=1", {}, ARCCS_FAILED},
    };
    for (const auto &r : rows) {
        SCOPED_TRACE(r.cond);
        ArcCS end = ARCCS_OKAY;
        EXPECT_EQ(Folders(a.s(), nullptr, &end, r.cond), r.fids);
        EXPECT_EQ(end, r.end);
    }
}

TEST(LocalFolders, ListsLinksAndDeletion)
{
    LocalArchive a;
    a.Open();
    SampleFolder one, two, three;
    two.folder.fid = 5;
    snprintf(two.folder.name, sizeof two.folder.name, "Two");
    three.folder.fid = 6;
    snprintf(three.folder.name, sizeof three.folder.name, "Three");
    // The count decides how many fields are stored; flds still points at the two sample fields.
    three.folder.flds_num = 0;
    for (SampleFolder *f : {&one, &two, &three})
        ASSERT_EQ(ArcDB_FolderAdd(a.s(), &f->folder), ARCCS_OKAY);
    // Id 7 is free, but the name "Search" is already taken by folder 4, and that alone refuses the
    // add.
    SampleFolder dup;
    dup.folder.fid = 7;
    EXPECT_EQ(ArcDB_FolderAdd(a.s(), &dup.folder), ARCCS_EXISTS);

    /* A group condition goes on with the list in progress. */
    EXPECT_EQ(Folders(a.s(), nullptr), (std::vector<ArcFid>{4, 5, 6}));
    ArcFolder f = {};
    // This query starts the list and stands on folder 4. The calls with a condition then give 5, 6
    // and the end, though each passes a new ArcFolder, so the position is kept between calls and
    // not in that structure.
    ASSERT_EQ(ArcDB_FolderQuery(a.s(), nullptr, nullptr, &f), ARCCS_OKAY);
    EXPECT_EQ(Folders(a.s(), "x"), std::vector<ArcFid>{5});
    EXPECT_EQ(Folders(a.s(), "x"), std::vector<ArcFid>{6});
    ArcCS end = ARCCS_OKAY;
    EXPECT_TRUE(Folders(a.s(), "x", &end).empty());
    EXPECT_EQ(end, ARCCS_NOT_EXIST);

    /* A folder without fields is listed but cannot be opened. */
    f = ArcFolder{};
    EXPECT_EQ(ArcDB_FolderGetInfo(a.s(), 6, 0, &f), ARCCS_FAILED);
    EXPECT_EQ(f.flds_num, 0);

    /* A link with an application limits a linked group: none before the
     * group is linked. The same group twice. */
    ArcFolAgFld map[2] = {{0, 0}, {1, 1}};
    EXPECT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 21, map, 2), ARCCS_NOT_EXIST);
    // The refused link leaves no trace: the table has not even been created.
    EXPECT_EQ(a.ReadTable("ag2fol"), "<missing>");
    ArcAid aid = 0;
    EXPECT_EQ(ArcDB_FolderApplQuery(a.s(), 4, 12, &aid), ARCCS_NOT_EXIST);
    ASSERT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 0, map, 2), ARCCS_OKAY);
    ASSERT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 0, map, 2), ARCCS_OKAY);
    EXPECT_NE(a.Plain("fol").find("APPLICATION_GROUPS=\"12,12\""), std::string::npos);
    // One delete undoes one of the two links, so "12,12" becomes "12" and the group is still
    // linked.
    ASSERT_EQ(ArcDB_FolderApplGroupDelete(a.s(), 12, 4, 0), ARCCS_OKAY);
    EXPECT_NE(a.Plain("fol").find("APPLICATION_GROUPS=\"12\""), std::string::npos);
    // An update replaces the whole map. Passing one pair where two were stored leaves no key 1
    // behind.
    ASSERT_EQ(ArcDB_FolderApplGroupUpdate(a.s(), 12, 4, map, 1), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("ag2fol"), "[4|12]\n0=\"0,0\"\n\n");
    EXPECT_EQ(ArcDB_FolderApplGroupDelete(a.s(), 0, 0, 0), ARCCS_FAILED);

    /* The applications a folder is limited to: as the table holds them,
     * then written by links with an application id. */
    auto limits = [&] {
        std::vector<ArcAid> aids;
        ArcAid              id = 0;
        ArcCS               rc = ArcDB_FolderApplQuery(a.s(), 4, 12, &id);
        while (rc == ARCCS_OKAY) {
            aids.push_back(id);
            rc = ArcDB_FolderApplQueryNext(a.s(), &id);
        }
        return aids;
    };
    a.WriteTable("folagapp", "[4|12]\nAPPLICATIONS=21,23\n");
    EXPECT_EQ(limits(), (std::vector<ArcAid>{21, 23}));
    // A link with an application needs no field map. 22 lands between 21 and 23, so the list is
    // kept in ascending order, and unlike a repeated group link a repeated application is refused.
    EXPECT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 22, nullptr, 0), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 22, nullptr, 0), ARCCS_EXISTS);
    EXPECT_EQ(limits(), (std::vector<ArcAid>{21, 22, 23}));
    EXPECT_EQ(ArcDB_FolderApplGroupDelete(a.s(), 12, 4, 21), ARCCS_OKAY);
    EXPECT_EQ(ArcDB_FolderApplGroupDelete(a.s(), 12, 4, 99), ARCCS_NOT_EXIST);
    EXPECT_EQ(limits(), (std::vector<ArcAid>{22, 23}));
    EXPECT_NE(a.Plain("ag2fol").find("[4|12]"), std::string::npos); /* the link stays */
    /* Unlinking the group takes its limits with it, so a new link of the
     * group starts unlimited. */
    ASSERT_EQ(ArcDB_FolderApplGroupDelete(a.s(), 12, 4, 0), ARCCS_OKAY);
    EXPECT_TRUE(limits().empty());
    ASSERT_EQ(ArcDB_FolderApplGroupAdd(a.s(), 12, 4, 0, map, 1), ARCCS_OKAY);
    EXPECT_TRUE(limits().empty());

    /* A folder missing from the master list still loses its parts. */
    a.WriteTable("fol",
                 "[FOLDERS]\nFOLDERS=5\n" + a.Plain("fol").substr(a.Plain("fol").find("[4]")));
    // The section of folder 4 was carried over but its id is not in FOLDERS any more, and the
    // delete still has to succeed and clear the fields and links too.
    ASSERT_EQ(ArcDB_FolderDelete(a.s(), 4), ARCCS_OKAY);
    EXPECT_EQ(a.Plain("fol").find("[4]"), std::string::npos);
    EXPECT_EQ(a.Plain("folfld").find("[4|"), std::string::npos);
    EXPECT_EQ(a.Plain("ag2fol"), "");
    EXPECT_EQ(Folders(a.s(), nullptr), std::vector<ArcFid>{5});
}

} // namespace
