/*
 * Administration answers the local archive cannot give, through the fake of
 * the client/server API (tests/com/fakecs): segments with deleted rows, and
 * records in test memory for the letter maps and an alias past 32 bits.
 * The parameter getters run over texts written by the parameter engine.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"
#include "cs/base/qelparms.h"

namespace
{

/* A group record of the session in test memory (not linked into the
 * session's list, so its end frees nothing of it). */
struct MemGroup {
    ArcApplGroup                  ag{};
    CommonServerInternalApplGroup g{};
    // The handle's Reserved pointer leads back to the internal record and from there to ag, which
    // is how the getters reach the data that a test puts into ag. Both pointers aim at members of
    // this same object, so a copied or moved MemGroup would still refer to the old one.
    explicit MemGroup(CommonServerInternalServer *pS, ArcAgid agid)
    {
        ag.agid = agid;
        g.pArcApplGroup = &ag;
        g.aCsvApplGroup.Reserved = &g;
        g.pServer = pS;
    }
    CsvApplGroup *h() { return &g.aCsvApplGroup; }
};

// Brackets every test with CsvInit and CsvTerm and resets the fake on both sides, so that answers
// scripted by one test do not reach the next. The reset in TearDown comes before CsvTerm.
class AdmFake : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        // CsvInit reports success as a nonzero value, unlike the calls that return a CsvRtn. A
        // fatal failure here makes the framework skip the test body, but TearDown still runs.
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
    }
    void TearDown() override
    {
        fakecs::Reset();
        CsvTerm();
    }
    // The table name is built from the inserted count alone, so 10 gives "SEG10" and two segments
    // with equal counts share a name.
    static ArcSegment Segment(ArcAgid agid, uint32_t ins, uint32_t del)
    {
        ArcSegment s{};
        s.agid = agid;
        snprintf(s.table_name, sizeof s.table_name, "SEG%u", ins);
        s.ins_rows = ins;
        s.del_rows = del;
        return s;
    }
};

TEST_F(AdmFake, LoadedDocumentsAreInsertedMinusDeletedRows)
{
    fakecs::Session s;
    MemGroup        g(s.pS, 7001);
    // For group 7001 the result is (10 - 3) + (5 - 0) = 12. The 99 rows of group 7002 must stay
    // out of it.
    fakecs::script().segments = {Segment(7001, 10, 3), Segment(7001, 5, 0), Segment(7002, 99, 0)};
    long n = -1;
    ASSERT_EQ(CsvGetNumLoadedDocs(s.srv, g.h(), &n).RC, CSV_RC_OKAY);
    EXPECT_EQ(n, 12);
    // One call costs one query, limited to the group's own agid.
    ASSERT_EQ(fakecs::requests().size(), 1u);
    EXPECT_EQ(fakecs::requests()[0].text, "AGID = 7001");
    /* A load of five more documents into a new segment adds five. */
    fakecs::script().segments.push_back(Segment(7001, 5, 0));
    // The segments are asked for again on each call: 7 + 5 + 5 = 17. A count kept from the first
    // call would still give 12. The new segment has the same table name as the second one, and
    // both still count.
    ASSERT_EQ(CsvGetNumLoadedDocs(s.srv, g.h(), &n).RC, CSV_RC_OKAY);
    EXPECT_EQ(n, 17);
    /* A failed query reports the failure. */
    fakecs::script().segment_rc = ARCCS_FAILED;
    // Only the return code and the message are checked here; n is not looked at after a failure.
    CsvRtn r = CsvGetNumLoadedDocs(s.srv, g.h(), &n);
    EXPECT_EQ(r.RC, CSV_RC_MISC_ERROR);
    EXPECT_EQ(r.Msg.ID, CSV_MSG_SERVER_FAILED_SEARCH);
}

TEST_F(AdmFake, AccessorLettersAndWholeAliases)
{
    fakecs::Session s;
    MemGroup        g(s.pS, 7003);
    /* Document types as client services name them. */
    const struct {
        // from is the letter stored in the record, to the one the getter must return, with 0 for
        // no letter. The mapping must be applied exactly once: a stored 'P' reads as 'X', but a
        // stored 'X' reads as 'C', and 'J' reads as 'F' while a stored 'F' gives 0.
        char from, to;
    } docs[] = {{'A', 'A'}, {'L', 'L'}, {'U', 'U'}, {'J', 'F'}, {'P', 'X'},
                {'R', 'P'}, {'X', 'C'}, {'K', 0},   {'F', 0},   {0, 0}};
    ArcAppl appls[sizeof docs / sizeof docs[0]] = {};
    for (size_t i = 0; i < sizeof docs / sizeof docs[0]; i++)
        appls[i].doc_type = docs[i].from;
    // The group only borrows this array, and later the field record f, both of which live on the
    // test's stack.
    g.ag.appls = appls;
    g.ag.appl_num = sizeof docs / sizeof docs[0];
    for (size_t i = 0; i < sizeof docs / sizeof docs[0]; i++)
        EXPECT_EQ(CsvGetApplDocType(g.h(), static_cast<CsvNum>(i)), docs[i].to) << docs[i].from;
    // The ten entries have indexes 0 to 9, so appl_num is the first index outside the array and
    // must give 0 without a read past its end.
    EXPECT_EQ(CsvGetApplDocType(g.h(), g.ag.appl_num), 0) << "at appl_num";
    // For each kind of letter one known value is passed through, while the unknown 'Q' reads as 0.
    appls[0].idx_type = 'X';
    appls[1].idx_type = 'Q';
    appls[0].doc_comp_type = 'Z';
    appls[1].res_comp_type = 'Q';
    EXPECT_EQ(CsvGetApplIndexerType(g.h(), 0), 'X');
    EXPECT_EQ(CsvGetApplIndexerType(g.h(), 1), 0);
    EXPECT_EQ(CsvGetApplDocCompType(g.h(), 0), 'Z');
    EXPECT_EQ(CsvGetApplResCompType(g.h(), 1), 0);

    /* A 64-bit alias value reads back whole. */
    ArcField in[1] = {}, ex[1] = {};
    // Both values need more than 32 bits. Cut to 32 bits, 5000000000 would become 705032704, and 1
    // << 40 would become 0, the same as the answer for a missing alias.
    in[0].b = 5000000000LL;
    ex[0].b = 1LL << 40;
    ArcFieldFixedInfo f{};
    strcpy(f.db_name, "BIGKEY");
    f.type = 'B';
    f.alias_num = 1;
    f.internal = in;
    f.external = ex;
    f.mask = 0xFFFF;
    g.ag.flds = &f;
    g.ag.flds_num = 1;
    EXPECT_EQ(CsvGetApplGrpFieldAliasInternal(g.h(), 0, 0).b, 5000000000LL);
    EXPECT_EQ(CsvGetApplGrpFieldAliasExternal(g.h(), 0, 0).b, 1LL << 40);
    // With alias_num 1 the only valid alias index is 0, so index 1 gives a zero value.
    EXPECT_EQ(CsvGetApplGrpFieldAliasInternal(g.h(), 0, 1).b, 0);
    // Of the mask's sixteen set bits only the low ten come back: 0xFFFF becomes 0x3FF.
    EXPECT_EQ(CsvGetApplGrpFieldMask(g.h(), 0), 0x3FF);
    EXPECT_EQ(CsvGetApplGrpFieldType(g.h(), 0), 'B');

    /* Group letters and bits. */
    const struct {
        // Bits 0x2 and 0x4 are shown together: either one alone reads as 0x6. Bits 0x1 and 0x8
        // stand for themselves, and 0x10 is dropped.
        uint16_t id_perms, shown;
    } perms[] = {{0x1, 0x1}, {0x2, 0x6}, {0x4, 0x6}, {0x8, 0x8}, {0xF, 0xF}, {0x10, 0}};
    for (const auto &p : perms) {
        g.ag.id_info.id_perms = p.id_perms;
        EXPECT_EQ(CsvGetApplGroupIdPerms(g.h()), p.shown) << p.id_perms;
    }
    g.ag.type = 0x1FF;
    // Only the low seven bits of the type are passed on, so 0x1FF becomes 0x7F.
    EXPECT_EQ(CsvGetApplGroupType(g.h()), 0x7F);
    g.ag.exp_type = 'Q';
    EXPECT_EQ(CsvGetApplGroupExpType(g.h()), 0);
    g.ag.ann_type = 'Y';
    EXPECT_EQ(CsvGetApplGroupAnnType(g.h()), 'Y');
}

// The validity checks work on the folder that CsvOpenFolder returns, so the fake must be scripted
// with the folder before it is opened.
TEST_F(AdmFake, ValidityTestsOverAnOpenFoldersGroups)
{
    fakecs::FolderDef def(31, "Valid");
    def.Field("Name", 'S');
    // Group A is filled before Group B is added, so the reference is not used after the definition
    // has grown.
    fakecs::GroupDef &a = def.Group("Group A", 5101);
    a.Appl("First", "F1");
    a.Appl("Second", "S2");
    def.Group("Group B", 5102);
    fakecs::script().list = {def.Build()};
    fakecs::script().infos = {def.Build()};
    fakecs::Session s;
    CsvFolder      *folder = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Valid", &folder).RC, CSV_RC_OKAY);
    EXPECT_TRUE(CsvApplGrpIsValidForFolder(folder, "Group A"));
    EXPECT_FALSE(CsvApplGrpIsValidForFolder(folder, "group a")) << "case-sensitive";
    EXPECT_TRUE(CsvApplGrpAgidIsValidForFolder(folder, 5102));
    // 5103 is one past the last agid of the folder and belongs to neither group.
    EXPECT_FALSE(CsvApplGrpAgidIsValidForFolder(folder, 5103));
    EXPECT_TRUE(CsvApplIsValidForApplGrpInFolder(folder, "Group A", "Second"));
    EXPECT_FALSE(CsvApplIsValidForApplGrpInFolder(folder, "Group A", "Third"));
    // "First" does exist in the folder, but under Group A. The lookup must stay within the named
    // group.
    EXPECT_FALSE(CsvApplIsValidForApplGrpInFolder(folder, "Group B", "First"))
        << "a group without applications";
    CsvCloseFolder(s.srv, folder, 1);
}

/* Every enumeration value the engine writes, read back as its letter. */
TEST(ParmsLetters, EveryEnumerationValueAsItsLetter)
{
    // The view's name appears again as a literal in the VIEW wrappers and must match it. The
    // wrappers cannot capture this array, because only a lambda without captures converts to the
    // function pointers in Row.
    char view[] = "Statement";
    struct Row {
        const char *what;
        int         value;
        char        letter;
        ParmsRC (*set)(char *, size_t, int);
        unsigned char (*get)(const char *);
    };
    /* Setters and getters of one kind, wrapped to one shape. */
#define FIXED(name, type)                                                                          \
    [](char *b, size_t c, int v) { return ParmsSet##name(b, c, static_cast<type>(v)); },           \
        [](const char *b) { return static_cast<unsigned char>(CsvParmsGet##name(b)); }
// Expands to two lambdas with a comma between them, which fill the set and get members of one Row.
// The name is pasted into both function names, so a setter is always paired with the getter of the
// same setting.
#define VIEW(name, type)                                                                           \
    [](char *b, size_t c, int v) {                                                                 \
        return ParmsSetView##name(b, c, "Statement", static_cast<type>(v));                        \
    },                                                                                             \
        [](const char *b) {                                                                        \
            return static_cast<unsigned char>(CsvParmsGetView##name(b, "Statement"));              \
        }
    // The letter is not always the initial of the value: blue is 'L', grey is 'O' and normal
    // intensity is 'M'. The orientations use their first digit, so 180 is '1' and 270 is '2'.
    const Row rows[] = {
        {"pages all", PAGES_ALL, 'A', FIXED(Pages, ParmsPages)},
        {"pages current", PAGES_CURRENT, 'C', FIXED(Pages, ParmsPages)},
        {"pages selected", PAGES_SELECTED, 'S', FIXED(Pages, ParmsPages)},
        {"fixed", RECFM_FIXED, 'F', FIXED(RecFm, ParmsRecFm)},
        {"variable", RECFM_VARIABLE, 'V', FIXED(RecFm, ParmsRecFm)},
        {"stream", RECFM_STREAM, 'S', FIXED(RecFm, ParmsRecFm)},
        {"0 degrees", ORIENT_0, '0', FIXED(Orient, ParmsOrient)},
        {"90 degrees", ORIENT_90, '9', FIXED(Orient, ParmsOrient)},
        {"180 degrees", ORIENT_180, '1', FIXED(Orient, ParmsOrient)},
        {"270 degrees", ORIENT_270, '2', FIXED(Orient, ParmsOrient)},
        {"no SO/SI", PRMODE_NONE, 'N', FIXED(PrMode, ParmsPrMode)},
        {"SO/SI 1", PRMODE_SOSI1, '1', FIXED(PrMode, ParmsPrMode)},
        {"SO/SI 3", PRMODE_SOSI3, '3', FIXED(PrMode, ParmsPrMode)},
        {"no carriage control", CCTYPE_NONE, 'N', FIXED(CCType, ParmsCCType)},
        {"ANSI", CCTYPE_ANSI, 'A', FIXED(CCType, ParmsCCType)},
        {"machine", CCTYPE_MACHINE, 'M', FIXED(CCType, ParmsCCType)},
        {"white", COLOR_WHITE, 'W', VIEW(BackgroundColor, ParmsColor)},
        {"blue", COLOR_BLUE, 'L', VIEW(BackgroundColor, ParmsColor)},
        {"grey", COLOR_GREY, 'O', VIEW(HeadingColor, ParmsColor)},
        {"default", COLOR_DEFAULT, 'D', VIEW(SelectedAreaColor, ParmsColor)},
        {"green bar", COLOR_GREEN_BAR, 'X', VIEW(ImageColor, ParmsColor)},
        {"no colour", COLOR_NONE, 'N', VIEW(ImageColor, ParmsColor)},
        {"separate", OVERSTRIKE_SEPARATE, 'S', VIEW(Overstrike, ParmsOverstrike)},
        {"full", OVERSTRIKE_FULL, 'F', VIEW(Overstrike, ParmsOverstrike)},
        {"normal intensity", IMAGE_INTENSITY_NORMAL, 'M', VIEW(ImageIntensity, ParmsImgInt)},
        {"no intensity", IMAGE_INTENSITY_NONE, 'N', VIEW(ImageIntensity, ParmsImgInt)},
        {"word", TEXT_FIDELITY_WORD, 'W', VIEW(TextFidelity, ParmsFidel)},
        {"240", TEXT_FIDELITY_240, '2', VIEW(TextFidelity, ParmsFidel)},
        {"grey scale", GRAYSCALE_SCALE, 'S', VIEW(Grayscale, ParmsGrayscale)},
        {"colour", GRAYSCALE_COLOR, 'C', VIEW(Grayscale, ParmsGrayscale)},
    };
#undef FIXED
#undef VIEW
    // Every row starts from an empty text that holds just the view, so a value left by an earlier
    // row cannot satisfy a later one. The view is added for the FIXED rows too, which lets one
    // loop serve both kinds.
    for (const Row &r : rows) {
        char text[512] = "";
        ASSERT_EQ(ParmsAddView(text, sizeof text, view), PARMS_OK);
        ASSERT_EQ(r.set(text, sizeof text, r.value), PARMS_OK) << r.what;
        EXPECT_EQ(r.get(text), static_cast<unsigned char>(r.letter)) << r.what;
    }
}

TEST(ParmsCopies, FieldsAndPreprocessorRules)
{
    char       text[1024] = "";
    // Each entry gives start column, end column, database name and description, in that order.
    ParmsField in[2] = {{1, 10, "CUST_NO", "Customer"}, {12, 20, "BRANCH", "Branch"}};
    ASSERT_EQ(ParmsSetFields(text, sizeof text, 2, in), PARMS_OK);
    ASSERT_EQ(CsvParmsGetNumFields(text), 2);
    // The getter hands the caller one block holding the whole array; a single free releases it.
    csvfield *out = CsvParmsGetFields(text);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out[0].start_col, 1);
    EXPECT_EQ(out[0].end_col, 10);
    EXPECT_STREQ(out[0].db_name, "CUST_NO");
    EXPECT_STREQ(out[1].desc, "Branch");
    free(out);

    char                 pre[1024] = "";
    ParmsPreProcessField rule{};
    strcpy(rule.fld_name, "BALANCE");
    strcpy(rule.strip, ",");
    strcpy(rule.def, "0");
    rule.divide_by = 100;
    // The field's name is given twice, as the key of the call and inside the rule.
    ASSERT_EQ(ParmsSetPreProcessField(pre, sizeof pre, "BALANCE", &rule), PARMS_OK);
    CsvParmsPreProcessFld *got = CsvParmsGetPreProcessField(pre, "BALANCE");
    ASSERT_NE(got, nullptr);
    EXPECT_STREQ(got->strip, ",");
    EXPECT_STREQ(got->def, "0");
    EXPECT_EQ(got->divide_by, 100);
    free(got);
    // A null field name gives a null result and no block to free.
    EXPECT_EQ(CsvParmsGetPreProcessField(pre, nullptr), nullptr);
}

} // namespace
