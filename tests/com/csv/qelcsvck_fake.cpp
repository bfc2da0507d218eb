/*
 * qelcsvck_fake.cpp - the check and conversion of search values, as one
 * table of (criteria set, operator, texts) -> converted values or the
 * refusal (message, criterion, value), over a folder of the fake.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "com/bed/bedinit.h"
#include "com/fakecs/fakecs.h"

namespace
{

/* Criterion numbers of the check folder. */
enum {
    // The numbers double as indexes into cf->Crit, the folder's flds and values.pValues, so their
    // order must match the order of the def.Field calls in SetUp; a criterion inserted in one
    // place only shifts the ones after it.
    kNum,    /* I, -10 to 10, ops = in between equal */
    kDate,   /* I with qualifier D */
    kDec,    /* D, precision 1 */
    kText,   /* S of 8 */
    kReq,    /* S, a value is required */
    kColour, /* annotation colour */
    kKind,   /* aliases in group A only */
    kGroup,  /* the application group */
    kShort,  /* N, -10 to 10 */
    kBig,    /* B, every operator */
    kNote,   /* annotation text */
    kHalf,   /* I mapped by group A only */
    // Sizes the text buffer of the table test, which also compares it with NumQueryCrit to catch
    // an enum that no longer matches the folder.
    kCount
};

// Sets up a folder with one criterion per kind of check and two groups, A and B, that differ only
// in the aliases of KIND and in whether Half is mapped. Those two differences are what the choice,
// group and latest rows of the tests rest on.
class FakeCheck : public ::testing::Test
{
  protected:
    // A member rather than a local of SetUp, because the fake's script keeps the folder built from
    // it for the whole test.
    fakecs::FolderDef def{41, "Check"};

    void SetUp() override
    {
        CsvInitInfo info = bedt::InitInfo();
        // A comma instead of a point, so "1,5" has to be read as 1.5 and a check that ignores the
        // setting fails the decimal rows.
        info.CharForDecimalPoint = ',';
        // CsvInit answers nonzero on success; the assertion ends SetUp before a folder is built on
        // a library that did not start.
        ASSERT_NE(CsvInit(&info), 0);
        fakecs::Reset();
        ArcFieldInfo &num = def.Field("Num", 'I');
        // Num alone has its operators narrowed here, which is why not equal is refused on it with
        // CSV_MSG_INVALID_OPERATOR while the same operator on Big gets as far as the latest check.
        num.id_info.ops = CSV_OP_EQUAL | CSV_OP_IN | CSV_OP_BETWEEN;
        num.id_info.info.i.min = -10;
        num.id_info.info.i.max = 10;
        ArcFieldInfo &date = def.Field("Date", 'I', 'D');
        date.id_info.info.i.min = 1;
        date.id_info.info.i.max = 2147483647;
        strcpy(date.id_info.info.i.qual.date.def_fmt, "%Y-%m-%d");
        strcpy(date.id_info.info.i.qual.date.dspl_fmt, "%Y-%m-%d");
        // The unit for a today shorthand that names none itself.
        date.id_info.info.i.qual.date.def = 'D';
        ArcFieldInfo &dec = def.Field("Dec", 'D');
        dec.id_info.info.d.min = -1000;
        dec.id_info.info.d.max = 1000;
        // One decimal place: "1,5" passes, "1,55" is refused although 1.55 lies well within -1000
        // to 1000.
        dec.id_info.info.d.right = 1;
        def.Field("Text", 'S');
        // Makes a search without a value here fail, so the tests fill this criterion in unless the
        // missing value is their subject.
        def.Field("Req", 'S').id_info.mask = ARC_FLDID_REQUIRED;
        def.Field("Colour", 'C');
        def.Field("Kind", 'S');
        def.Field("Group", 'G');
        ArcFieldInfo &shrt = def.Field("Short", 'N');
        // The narrow range matters for the text "65537": cut to 16 bits it would become 1, which
        // lies between -10 and 10. The row passes only if the range is checked before the value is
        // narrowed.
        shrt.id_info.info.n.min = -10;
        shrt.id_info.info.n.max = 10;
        ArcFieldInfo &big = def.Field("Big", 'B');
        big.id_info.info.b.min = 0;
        // Ten to the twelfth, far above 32 bits, so the accepted 999999999999 shows that the value
        // is kept in 64 bits.
        big.id_info.info.b.max = 1000000000000LL;
        def.Field("Note", 'A');
        ArcFieldInfo &half = def.Field("Half", 'I');
        half.id_info.info.i.max = 100;
        // Builds A with id 10 and B with id 11, adding the same fields in the same order so that
        // one map table serves both.
        for (int g = 0; g < 2; ++g) {
            fakecs::GroupDef &x = def.Group(g == 0 ? "A" : "B", 10 + g);
            x.Field("NUM", 'I');
            x.Field("DAY", 'I', 'D');
            x.Field("DEC", 'D');
            // Length 8 is what refuses the nine characters of "123456789"; the limit comes from
            // the group field, since the folder field Text is given none.
            x.Field("TXT", 'S', 0, 8);
            x.Field("REQ", 'S', 0, 8);
            // Only A knows the choices Open and Shut. A value of Kind that matches an alias
            // therefore leaves A as the one group to search.
            if (g == 0)
                x.Field("KIND", 'S', 0, 2, {{"Open", "O"}, {"Shut", "S"}});
            else
                x.Field("KIND", 'S', 0, 2);
            x.Field("SHORT", 'N');
            x.Field("BIG", 'B');
            x.Field("HALF", 'I');
            // Pairs of criterion and group field position. Colour, Group and Note are left out
            // because no group field stands behind them, and Half because only A maps it.
            const int map[][2] = {{kNum, 0}, {kDate, 1}, {kDec, 2},   {kText, 3},
                                  {kReq, 4}, {kKind, 5}, {kShort, 6}, {kBig, 7}};
            for (const auto &m : map)
                def.Map(static_cast<size_t>(g), static_cast<size_t>(m[0]),
                        static_cast<ArcIndex>(m[1]));
            // Field 8 is HALF, which B has too; it is the missing mapping and not a missing field
            // that makes the latest keyword unusable on this criterion.
            if (g == 0)
                def.Map(0, kHalf, 8);
        }
        // Built last, after the fields, groups and maps are in place.
        ArcFolder *f = def.Build();
        // The same folder goes into both vectors of the script, so the listed folder and its
        // details agree.
        fakecs::script().list.push_back(f);
        fakecs::script().infos.push_back(f);
    }
    void TearDown() override
    {
        // The script is emptied before CsvTerm and before def is destroyed with the fixture, so it
        // does not outlive the folder it refers to.
        fakecs::Reset();
        CsvTerm();
    }
};

/* One criterion's input. */
struct Input {
    int         crit;
    CsvOp       op;
    // Null and "" are kept apart: null leaves the criterion's pointer null, while "" hands over an
    // empty text, as the between row with only a second value does.
    const char *v0, *v1;
};

/* A row: inputs (the required criterion gets "r" unless `req` is false),
 * then either the values of criterion `crit` (printed, '|' between) or the
 * refusal. */
struct Row {
    // Shown by SCOPED_TRACE when a check of the row fails, so it should be distinct.
    const char        *what;
    std::vector<Input> in;
    // False leaves the required criterion without a value, which is how the row for the missing
    // value provokes its refusal.
    bool               req;
    CsvMsgID           msg; /* 0: accepted */
    int                crit;
    int                value;  /* the refused value, or the criterion printed */
    // Null in the refusal rows, where it is not read. An empty string is a real expectation:
    // accepted, but with no converted value for the criterion.
    const char        *values; /* when accepted */
};

// Turns a list of converted values into one text, so that a row can state its number, order and
// contents at once; 1, 2 and 3 become "1|2|3", and a null list becomes "".
std::string Show(const qelcsv::Value *v, char type, bool date)
{
    std::string out;
    for (; v != nullptr; v = v->pNext) {
        char text[64];
        // Asked before the type, since a date criterion has type 'I' as well and would otherwise
        // print the integer member instead of its range.
        if (date)
            snprintf(text, sizeof text, "%lld..%lld", static_cast<long long>(v->DatetimeMin),
                     static_cast<long long>(v->DatetimeMax));
        else if (type == 'I' || type == 'C')
            snprintf(text, sizeof text, "%d", v->ArcFld.i);
        else if (type == 'N')
            snprintf(text, sizeof text, "%d", v->ArcFld.n);
        else if (type == 'B')
            snprintf(text, sizeof text, "%lld", static_cast<long long>(v->ArcFld.b));
        else if (type == 'D')
            snprintf(text, sizeof text, "%g", v->ArcFld.d);
        else
            text[0] = '\0';
        // String types are taken straight from pString because they can be longer than the 64
        // bytes of text; the 254-character row depends on that.
        out += (out.empty() ? "" : "|") + (type == 'S' || type == 'A' || type == 'T'
                                               ? std::string(v->pString)
                                               : std::string(text));
    }
    return out;
}

// Runs each row through CsCheckSearchValues on one open folder and compares either the converted
// values or the complete refusal. Since the rows share the folder and the session, the loop first
// undoes what the previous row left there.
TEST_F(FakeCheck, ValuesAsOneTable)
{
    // Pins today to 2024-03-15, so the shorthand "T" has a known result and lies after 2024-03-01
    // in the row with dates out of order.
    bedt::FixedClock  today("2024-03-15");
    // Day numbers as text. A single day converts to a range whose two ends are equal, hence the
    // d1..d1 form below.
    const std::string d1 = std::to_string(bedt::FixedClock::DayOf("2024-03-01"));
    const std::string d15 = std::to_string(bedt::FixedClock::DayOf("2024-03-15"));
    // The limit lies between 254 and 255 characters. In in255 the first token "a" is no integer
    // either, yet the row expects the length message, so token lengths have to be checked before
    // anything is converted. These strings stand ahead of the table because its rows keep their
    // c_str() pointers.
    const std::string s254(254, 'x'), s255(255, 'x'), in255 = "a " + s255;
    const std::string dayOf1 = d1 + ".." + d1, dayOf15 = d15 + ".." + d15;

    // Some rows need a second look. The latest keyword is accepted in any case ("la", "LA", "La")
    // but yields no converted value, hence the "". It is refused when used twice, with not equal,
    // or on Half, which B does not map. "1000,1" is 1000.1, just over the maximum of 1000. In the
    // last row "Open" keeps only group A and then "B" excludes it, so the refusal names the group
    // criterion, where nothing remained.
    const Row rows[] = {
        {"blanks around an integer go",
         {{kNum, CSV_OP_EQUAL, "  7 ", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kNum,
         0,
         "7"},
        {"a string keeps its blanks",
         {{kText, CSV_OP_EQUAL, " ab ", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kText,
         0,
         " ab "},
        {"in splits at blanks",
         {{kNum, CSV_OP_IN, "1 2  3", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kNum,
         0,
         "1|2|3"},
        {"required value missing",
         {{kNum, CSV_OP_EQUAL, "1", nullptr}},
         false,
         CSV_MSG_VALUE_NOT_SPECIFIED,
         kReq,
         0,
         nullptr},
        {"operator not permitted",
         {{kNum, CSV_OP_NOT_EQUAL, "1", nullptr}},
         true,
         CSV_MSG_INVALID_OPERATOR,
         kNum,
         0,
         nullptr},
        {"no operator at all",
         {{kNum, 0, "1", nullptr}},
         true,
         CSV_MSG_INVALID_OPERATOR,
         kNum,
         0,
         nullptr},
        {"between, second only",
         {{kNum, CSV_OP_BETWEEN, "", "5"}},
         true,
         CSV_MSG_ONLY_ONE_VALUE_GIVEN,
         kNum,
         0,
         nullptr},
        {"between, first only",
         {{kNum, CSV_OP_BETWEEN, "5", " "}},
         true,
         CSV_MSG_ONLY_ONE_VALUE_GIVEN,
         kNum,
         1,
         nullptr},
        {"between out of order",
         {{kNum, CSV_OP_BETWEEN, "5", "3"}},
         true,
         CSV_MSG_INVALID_RANGE,
         kNum,
         1,
         nullptr},
        {"between in order",
         {{kNum, CSV_OP_BETWEEN, "-3", "5"}},
         true,
         CSV_MSG_NO_MESSAGE,
         kNum,
         0,
         "-3|5"},
        {"integer above the maximum",
         {{kNum, CSV_OP_EQUAL, "11", nullptr}},
         true,
         CSV_MSG_INVALID_INTEGER,
         kNum,
         0,
         nullptr},
        {"integer with a tail",
         {{kNum, CSV_OP_EQUAL, "4x", nullptr}},
         true,
         CSV_MSG_INVALID_INTEGER,
         kNum,
         0,
         nullptr},
        {"short refuses 65537",
         {{kShort, CSV_OP_EQUAL, "65537", nullptr}},
         true,
         CSV_MSG_INVALID_INTEGER,
         kShort,
         0,
         nullptr},
        {"64-bit number",
         {{kBig, CSV_OP_EQUAL, "999999999999", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kBig,
         0,
         "999999999999"},
        {"254 characters",
         {{kNote, CSV_OP_EQUAL, s254.c_str(), nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kNote,
         0,
         s254.c_str()},
        {"255 characters",
         {{kNote, CSV_OP_EQUAL, s255.c_str(), nullptr}},
         true,
         CSV_MSG_TOO_MANY_VALUE_CHARS,
         kNote,
         0,
         nullptr},
        {"255 characters, second between text",
         {{kBig, CSV_OP_BETWEEN, "1", s255.c_str()}},
         true,
         CSV_MSG_TOO_MANY_VALUE_CHARS,
         kBig,
         1,
         nullptr},
        {"a 255-character token of in",
         {{kNum, CSV_OP_IN, in255.c_str(), nullptr}},
         true,
         CSV_MSG_TOO_MANY_VALUE_CHARS,
         kNum,
         0,
         nullptr},
        {"a text longer than its field",
         {{kText, CSV_OP_EQUAL, "123456789", nullptr}},
         true,
         CSV_MSG_TOO_MANY_VALUE_CHARS,
         kText,
         0,
         nullptr},
        {"decimal character",
         {{kDec, CSV_OP_EQUAL, "1,5", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kDec,
         0,
         "1.5"},
        {"too many decimals",
         {{kDec, CSV_OP_EQUAL, "1,55", nullptr}},
         true,
         CSV_MSG_INVALID_DECIMAL,
         kDec,
         0,
         nullptr},
        {"decimal above the maximum",
         {{kDec, CSV_OP_EQUAL, "1000,1", nullptr}},
         true,
         CSV_MSG_INVALID_DECIMAL,
         kDec,
         0,
         nullptr},
        {"a date",
         {{kDate, CSV_OP_EQUAL, "2024-03-01", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kDate,
         0,
         dayOf1.c_str()},
        {"today's shorthand",
         {{kDate, CSV_OP_EQUAL, "T", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kDate,
         0,
         dayOf15.c_str()},
        {"no date",
         {{kDate, CSV_OP_EQUAL, "someday", nullptr}},
         true,
         CSV_MSG_INVALID_DATE,
         kDate,
         0,
         nullptr},
        {"dates out of order",
         {{kDate, CSV_OP_BETWEEN, "T", "2024-03-01"}},
         true,
         CSV_MSG_INVALID_RANGE,
         kDate,
         1,
         nullptr},
        {"the latest keyword",
         {{kBig, CSV_OP_EQUAL, "la", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kBig,
         0,
         ""},
        {"the latest keyword twice",
         {{kBig, CSV_OP_EQUAL, "LA", nullptr}, {kShort, CSV_OP_EQUAL, "La", nullptr}},
         true,
         CSV_MSG_LATEST_CANNOT_BE_USED,
         kBig,
         0,
         nullptr},
        {"latest with not equal",
         {{kBig, CSV_OP_NOT_EQUAL, "LA", nullptr}},
         true,
         CSV_MSG_LATEST_CANNOT_BE_USED,
         kBig,
         0,
         nullptr},
        {"latest on a field one group lacks",
         {{kHalf, CSV_OP_EQUAL, "LA", nullptr}},
         true,
         CSV_MSG_LATEST_CANNOT_BE_USED,
         kHalf,
         0,
         nullptr},
        {"colour letter",
         {{kColour, CSV_OP_EQUAL, "R", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kColour,
         0,
         "3"},
        {"other colour letter",
         {{kColour, CSV_OP_EQUAL, "x", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kColour,
         0,
         "0"},
        {"a choice",
         {{kKind, CSV_OP_EQUAL, "Shut", nullptr}},
         true,
         CSV_MSG_NO_MESSAGE,
         kKind,
         0,
         "Shut"},
        {"no such choice",
         {{kKind, CSV_OP_EQUAL, "Ajar", nullptr}},
         true,
         CSV_MSG_INVALID_CHOICE,
         kKind,
         0,
         nullptr},
        {"choices that leave no group",
         {{kKind, CSV_OP_EQUAL, "Open", nullptr}, {kGroup, CSV_OP_EQUAL, "B", nullptr}},
         true,
         CSV_MSG_INCOMPATIBLE_VALUES,
         kGroup,
         0,
         nullptr},
    };
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    // Opened once for the whole table; the assertion guards the loop, which uses cf without a
    // further check.
    ASSERT_EQ(CsvOpenFolder(s.srv, "Check", &cf).RC, CSV_RC_OKAY);
    ASSERT_EQ(cf->NumQueryCrit, kCount);
    for (const Row &r : rows) {
        SCOPED_TRACE(r.what);
        // Two slots per criterion: value v of criterion c is at 2 * c + v, so the second value of
        // kDate (1) is texts[3]. The copies are needed because the check trims in place and the
        // rows point at literals. The vector gets its full size at once, so the addresses handed
        // out by put stay valid.
        std::vector<std::string> texts(2 * kCount);
        for (int i = 0; i < kCount; ++i) {
            // The pointers still refer to the previous row's texts, which are gone by now; they
            // must be cleared before the check can read them.
            cf->Crit[i].pSearchValue[0] = cf->Crit[i].pSearchValue[1] = nullptr;
            cf->Crit[i].SearchOperator = CSV_OP_EQUAL;
        }
        // Copies one input into its slots and points the criterion at the copies.
        auto put = [&](const Input &x) {
            texts[2 * x.crit] = x.v0 != nullptr ? x.v0 : "";
            texts[2 * x.crit + 1] = x.v1 != nullptr ? x.v1 : "";
            // Taking the address of the first character gives a writable pointer, and for an empty
            // string one to its terminator, so "" arrives as an empty text and not as null.
            cf->Crit[x.crit].pSearchValue[0] = x.v0 != nullptr ? &texts[2 * x.crit][0] : nullptr;
            cf->Crit[x.crit].pSearchValue[1] =
                x.v1 != nullptr ? &texts[2 * x.crit + 1][0] : nullptr;
            cf->Crit[x.crit].SearchOperator = x.op;
        };
        // Put in before the row's own inputs, so a row that gives kReq a value overrides this one.
        if (r.req)
            put({kReq, CSV_OP_EQUAL, "r", nullptr});
        for (const Input &x : r.in)
            put(x);
        // The check notes the latest criterion in the session, even for a search it refuses;
        // without the reset a row could find the one of an earlier row.
        s.pS->LatestCritNum = -1;
        qelcsv::CsSearchValues values;
        // Starts at -1 so that a refusal which fails to fill it in cannot pass for criterion 0 or
        // value 0.
        CsvInvlSearchInfo      where = {-1, -1};
        CsvRtn rc = qelcsv::CsCheckSearchValues(s.pS, CsFolderRecord(cf), &values, &where);
        // The assertion on the next line leaves the whole test and not just this row, because the
        // values of a refused search must not be read.
        if (r.msg == CSV_MSG_NO_MESSAGE) {
            ASSERT_EQ(rc.RC, CSV_RC_OKAY) << rc.Msg.ID;
            const ArcFieldInfo &f = CsFolderRecord(cf)->pArcFolder->flds[r.crit];
            EXPECT_EQ(Show(values.pValues[r.crit], f.type, CsIsDateQual(f.qual)), r.values);
            // Kind stands for the only accepted row that narrows the groups: "Shut" exists in A
            // alone, so one group remains. The other accepted rows keep both. A new accepted row
            // that narrows by another criterion needs this expectation changed.
            EXPECT_EQ(values.NumIncluded, r.crit == kKind ? 1 : 2);
            // Accepted values belong to the caller and are freed per row; the refusal branch
            // expects pInclude to be null instead.
            qelcsv::CsFreeSearchValues(&values);
        } else {
            EXPECT_EQ(rc.RC, CSV_RC_INVALID_SEARCH);
            EXPECT_EQ(rc.Msg.ID, r.msg);
            EXPECT_EQ(where.CritNum, r.crit);
            EXPECT_EQ(where.ValueNum, r.value);
            // The message inserts live in the session and not in the returned structure, so they
            // have to be read before the next check on the same session.
            EXPECT_EQ(rc.Msg.pMsgData, s.pS->MsgSubs);
            EXPECT_EQ(values.pInclude, nullptr);
        }
    }
}

// Looks at what the table leaves out: the in-place trimming and the contents of the message
// inserts. The three checks use one session and folder, each clearing the criteria of the one
// before while the required "r" stays.
TEST_F(FakeCheck, TrimmingChangesTheCallersTextAndInsertsNameTheField)
{
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Check", &cf).RC, CSV_RC_OKAY);
    // Arrays and not literals, since the check writes into the caller's buffer.
    char num[] = "  42 ", req[] = "r";
    cf->Crit[kNum].pSearchValue[0] = num;
    cf->Crit[kNum].SearchOperator = CSV_OP_EQUAL;
    cf->Crit[kReq].pSearchValue[0] = req;
    cf->Crit[kReq].SearchOperator = CSV_OP_EQUAL;
    qelcsv::CsSearchValues values;
    CsvInvlSearchInfo      where;
    CsvRtn rc = qelcsv::CsCheckSearchValues(s.pS, CsFolderRecord(cf), &values, &where);
    // The text is trimmed even though the value is then refused: 42 is over the maximum of 10.
    EXPECT_STREQ(num, "42");
    ASSERT_EQ(rc.Msg.ID, CSV_MSG_INVALID_INTEGER);
    // The inserts come in the order value, field name, minimum, maximum, and the value is shown as
    // trimmed.
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[0].pData), "42");
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[1].pData), "Num");
    // The limits are passed as long although the field holds 32-bit integers; reading them through
    // another type would be wrong where the sizes differ.
    EXPECT_EQ(rc.Msg.pMsgData[2].Type, CSV_LONG);
    EXPECT_EQ(*static_cast<long *>(rc.Msg.pMsgData[2].pData), -10);
    EXPECT_EQ(*static_cast<long *>(rc.Msg.pMsgData[3].pData), 10);

    /* Two choices that exclude each other name the one that narrowed. */
    char open[] = "Open", b[] = "B";
    // Takes the refused 42 out, which would otherwise stop the check before it reached the
    // choices.
    cf->Crit[kNum].pSearchValue[0] = nullptr;
    cf->Crit[kKind].pSearchValue[0] = open;
    cf->Crit[kKind].SearchOperator = CSV_OP_EQUAL;
    cf->Crit[kGroup].pSearchValue[0] = b;
    cf->Crit[kGroup].SearchOperator = CSV_OP_EQUAL;
    rc = qelcsv::CsCheckSearchValues(s.pS, CsFolderRecord(cf), &values, &where);
    ASSERT_EQ(rc.Msg.ID, CSV_MSG_INCOMPATIBLE_VALUES);
    // The first pair of inserts is the value that left no group, with its criterion. The second
    // pair is the earlier value that had already reduced the groups to A.
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[0].pData), "B");
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[1].pData), "Group");
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[2].pData), "Open");
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[3].pData), "Kind");

    /* "1,55" with precision 1: the refusal carries the precision. */
    char dec[] = "1,55";
    // Both choices go, or their conflict would be reported instead of the decimal.
    cf->Crit[kKind].pSearchValue[0] = cf->Crit[kGroup].pSearchValue[0] = nullptr;
    cf->Crit[kDec].pSearchValue[0] = dec;
    cf->Crit[kDec].SearchOperator = CSV_OP_EQUAL;
    rc = qelcsv::CsCheckSearchValues(s.pS, CsFolderRecord(cf), &values, &where);
    ASSERT_EQ(rc.Msg.ID, CSV_MSG_INVALID_DECIMAL);
    // The number of places the field permits, not the two that were typed.
    EXPECT_EQ(rc.Msg.NumDecPoints, 1);
    // The insert has a point where the user typed a comma: it carries the text after the decimal
    // character was replaced.
    EXPECT_STREQ(static_cast<const char *>(rc.Msg.pMsgData[0].pData), "1.55");
}

// The latest keyword restricts which documents are returned but does not count as a value, so a
// search with nothing else is refused.
TEST_F(FakeCheck, NothingToSearchFor)
{
    fakecs::Session s;
    CsvFolder      *cf = nullptr;
    ASSERT_EQ(CsvOpenFolder(s.srv, "Check", &cf).RC, CSV_RC_OKAY);
    /* Only the required criterion, with the latest keyword elsewhere: the
     * required value counts; clear it from the field and nothing is left. */
    CsFolderRecord(cf)->pArcFolder->flds[kReq].id_info.mask = 0;
    char la[] = "LA";
    // The only criterion filled in. With the required mask cleared above, the check gets past the
    // missing value of kReq and reaches the test for an empty search.
    cf->Crit[kBig].pSearchValue[0] = la;
    cf->Crit[kBig].SearchOperator = CSV_OP_EQUAL;
    qelcsv::CsSearchValues values;
    CsvInvlSearchInfo      where = {-1, -1};
    CsvRtn rc = qelcsv::CsCheckSearchValues(s.pS, CsFolderRecord(cf), &values, &where);
    EXPECT_EQ(rc.RC, CSV_RC_INVALID_SEARCH);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_NO_VALUES_SPECIFIED);
    // No single criterion is at fault, so the refusal points at the first one in query order.
    EXPECT_EQ(where.CritNum, cf->QueryOrder[0]);
    EXPECT_EQ(where.ValueNum, 0);
    // Recorded although the search was refused, which is why the table test resets this member for
    // each row.
    EXPECT_EQ(s.pS->LatestCritNum, kBig);
}

} // namespace
