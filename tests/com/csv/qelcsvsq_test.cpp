/*
 * Condition texts of one group: the criteria of the hit bed with values as
 * the value check leaves them, as one table of (criteria, AND/OR) -> exact
 * text. Every text is read again by the local where-clause reader over the
 * bed's columns. Refusals name the criterion.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "hit_bed.h"
#include "sadb/qelsql.h"

namespace
{

using hitbed::Bed;
using qelcsv::Value;

// One criterion as a test states it. n indexes the folder's criteria, the value lists and the
// group's fields alike. Only one of texts and numbers is filled; with both empty the criterion
// gets an operator but no value.
struct Crit {
    int                      n;
    CsvOp                    op;
    std::vector<std::string> texts;   /* string values */
    std::vector<long long>   numbers; /* number values (also date min = max) */
};

/* The values of the criteria, as the value check leaves them. */
struct Search {
    // Zeroed, so a criterion that a test does not list keeps a null value list.
    qelcsv::CsSearchValues v{};
    // Needs the bed fully set up, because the type letter of each field decides which member of a
    // value is filled.
    Search(Bed &b, const std::vector<Crit> &crits)
    {
        for (const Crit &c : crits) {
            b.cf.Crit[c.n].SearchOperator = c.op;
            // The folder borrows the buffer of the text, so the criteria have to stay alive as
            // long as the folder's text is read.
            if (!c.texts.empty()) /* the front end's text, as a choice reads it */
                b.cf.Crit[c.n].pSearchValue[0] = const_cast<char *>(c.texts[0].c_str());
            // end points at the link to fill next: first the list head, then the pNext of the last
            // value. Values so keep their order, and {"a", "b", "c"} comes out as 'a' , 'b' , 'c'
            // in an IN list.
            Value **end = &v.pValues[c.n];
            size_t  count = c.texts.empty() ? c.numbers.size() : c.texts.size();
            for (size_t i = 0; i < count; i++) {
                Value *x = qelcsv::AllocateValue(c.texts.empty() ? "" : c.texts[i].c_str());
                if (!c.numbers.empty()) {
                    long long k = c.numbers[i];
                    // The number goes into the member that belongs to the field's type, narrowed
                    // to 32 bits for 'I' and 16 bits for 'N'. Other letters take the 64-bit
                    // member.
                    switch (b.agf[c.n].type) {
                    case 'I':
                        x->ArcFld.i = static_cast<int32_t>(k);
                        break;
                    case 'N':
                        x->ArcFld.n = static_cast<int16_t>(k);
                        break;
                    case 'D':
                        x->ArcFld.d = static_cast<double>(k);
                        break;
                    default:
                        x->ArcFld.b = k;
                    }
                    // Set for number fields too, so a date criterion needs no case of its own: its
                    // single number is both ends of the range.
                    x->DatetimeMin = x->DatetimeMax = k;
                }
                *end = x;
                end = &x->pNext;
            }
        }
    }
    ~Search()
    {
        // Criteria without values are still null here, so FreeValues is also called with null.
        for (Value *x : v.pValues)
            qelcsv::FreeValues(x);
    }
};

// The golden texts are compared character by character, so the number of blanks counts: Where(7,
// "( KIND = 'B' ) ") is WHERE, seven blanks and the rest with its trailing blank.
std::string Where(size_t blanks, const std::string &rest)
{
    return "WHERE" + std::string(blanks, ' ') + rest;
}

/* Reads the text with the local where-clause reader over the bed's group. */
int Parse(const Bed &b, const std::string &text)
{
    // Both arrays run parallel in the group's field order, because the reader pairs a column's
    // name and type by position. The tree is dropped on return; callers look at the return code
    // only, where 0 means the text was read.
    FieldTypes types[hitbed::NUM_AG_FIELDS];
    FieldMap   names[hitbed::NUM_AG_FIELDS];
    for (int i = 0; i < hitbed::NUM_AG_FIELDS; i++) {
        types[i] = qelsql_TypeOfLetter(b.agf[i].type);
        snprintf(names[i].name, sizeof names[i].name, "%s", b.agf[i].db_name);
    }
    std::unique_ptr<SQLExpr> tree;
    return qelsql_Parse(text.data(), text.size(), types, names, hitbed::NUM_AG_FIELDS, tree);
}

// One row of the golden table. setup changes a fresh bed before the values are made, what names
// the row in a failure, and orSearch joins the criteria with OR instead of AND.
struct Case {
    const char                *what;
    std::function<void(Bed &)> setup;
    std::vector<Crit>          crits;
    CsvBool                    orSearch;
    std::string                text;
};

// Gives every criterion the same map type. Type 1 yields the short form ( KIND = 'R' ); tests that
// leave the bed's own type in place expect a further pair of parentheses, as in (  ( KIND = 'R' )
// ).
void MapType(Bed &b, int t)
{
    for (auto &f : b.ff)
        f.map_type = static_cast<ArcFieldMapType>(t);
}

// Runs each row on its own bed and checks the exact text, its stored length, and that the local
// reader accepts it.
TEST(ConditionTextTest, GoldenTexts)
{
    const std::string smithAmount = "( CUST = 'Smith' AND BIG BETWEEN 1 AND 5 ) ";
    auto              plain = [](Bed &b) { MapType(b, 1); };
    // The flag is added to the mask, so the date is still queried as a column. Its condition then
    // stands first and outside the parentheses: WHERE SDATE = 8309  AND  ( ... ).
    auto              segDate = [](Bed &b) {
        MapType(b, 1);
        b.agf[hitbed::SDATE].mask |= ARC_FLD_SEG_DATE;
    };
    // Criteria with a fixed default stay joined by AND even in an OR search. The free criteria get
    // parentheses of their own in front, so an OR among them cannot loosen the fixed ones.
    auto fixed = [](Bed &b) {
        MapType(b, 1);
        b.ff[hitbed::CUST].id_info.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED;
        b.ff[hitbed::BIG].id_info.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED;
    };
    // Answers a setup for one wildcard letter; w is captured by value since the setup runs long
    // after this call returned. The limit of 20 characters leaves room for a '%' on either side of
    // "abc".
    auto wild = [](char w) {
        return [w](Bed &b) {
            MapType(b, 1);
            b.ff[hitbed::CUST].id_info.info.str.wild = static_cast<ArcFieldStringWild>(w);
            b.cf.Crit[hitbed::CUST].MaxEntryChars = 20;
        };
    };
    // Bidi is a global of the library, not part of the bed, so the loop below has to clear it
    // after each row. With it on, the letters 'P' and 'A' change sides while 'B' stays the same.
    auto bidi = [wild](char w) {
        return [w, wild](Bed &b) {
            wild(w)(b);
            qelcsv::Bidi = 1;
        };
    };
    /* Three aliases shown as "Retail". */
    auto threeRetail = [](Bed &b) {
        // The third internal value is replaced because the bed's own is a pattern, which would be
        // written with LIKE. With R3 all three are plain values and fit into one IN list.
        MapType(b, 1);
        b.external[1].str = const_cast<char *>("Retail");
        b.external[2].str = const_cast<char *>("Retail");
        b.internal[2].str = const_cast<char *>("R3");
    };
    const Crit smith{hitbed::CUST, CSV_OP_EQUAL, {"Smith"}, {}};
    const Crit amount{hitbed::BIG, CSV_OP_BETWEEN, {}, {1, 5}};
    const Crit day{hitbed::SDATE, CSV_OP_EQUAL, {}, {8309}};
    const Case cases[] = {
        {"and", plain, {smith, amount}, 0, Where(7, smithAmount)},
        {"segment date first",
         segDate,
         {smith, amount, day},
         0,
         "WHERE SDATE = 8309  AND  " + smithAmount},
        {"segment date alone", segDate, {day}, 0, "WHERE SDATE = 8309 "},
        {"or", plain, {smith, amount}, 1, Where(7, "( CUST = 'Smith' OR BIG BETWEEN 1 AND 5 ) ")},
        {"or with only fixed defaults", fixed, {smith, amount}, 1, Where(7, smithAmount)},
        {"or with fixed defaults beside",
         fixed,
         {smith, amount, {hitbed::KIND, CSV_OP_EQUAL, {"Retail"}, {}}},
         1,
         Where(7, "( KIND = 'R' )  AND  ( CUST = 'Smith' AND BIG BETWEEN 1 AND 5 ) ")},
        {"like both sides",
         wild('B'),
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST LIKE '%abc%' ) ")},
        {"like front",
         wild('P'),
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST LIKE '%abc' ) ")},
        {"like own wildcard",
         wild('N'),
         {{hitbed::CUST, CSV_OP_LIKE, {"a%c"}, {}}},
         0,
         Where(7, "( CUST LIKE 'a%c' ) ")},
        {"like without wildcard",
         wild('N'),
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST =    'abc' ) ")},
        {"not like without wildcard",
         wild('N'),
         {{hitbed::CUST, CSV_OP_NOT_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST <>       'abc' ) ")},
        {"doubled quote",
         plain,
         {{hitbed::CUST, CSV_OP_EQUAL, {"O'Brien"}, {}}},
         0,
         Where(7, "( CUST = 'O''Brien' ) ")},
        {"in list",
         plain,
         {{hitbed::CUST, CSV_OP_IN, {"a", "b", "c"}, {}}},
         0,
         Where(7, "( CUST IN  ( 'a' , 'b' , 'c' )  ) ")},
        {"pair of map type 2",
         [](Bed &b) {
             // With map type 2 the two columns hold the ends of a range, and the value must lie
             // between them: 7 becomes BIG <= 7 AND SMALL >= 7.
             b.ff[hitbed::BIG].map_type = 2;
             b.map[hitbed::BIG].second = hitbed::SMALL;
         },
         {{hitbed::BIG, CSV_OP_EQUAL, {}, {7}}},
         0,
         Where(7, "(  ( BIG <= 7 AND SMALL >= 7 )  ) ")},
        {"pair of another map type",
         [](Bed &b) {
             // With this map type either column may hold the value, so the whole condition is
             // written once per column and joined with OR.
             b.ff[hitbed::BIG].map_type = 3;
             b.map[hitbed::BIG].second = hitbed::SMALL;
         },
         {{hitbed::BIG, CSV_OP_IN, {}, {7, 8}}},
         0,
         Where(7, "(  ( BIG IN  ( 7 , 8 )  OR SMALL IN  ( 7 , 8 )  )  ) ")},
        {"date range",
         plain,
         {{hitbed::SDATE, CSV_OP_BETWEEN, {}, {10, 20}}},
         0,
         Where(7, "( SDATE BETWEEN 10 AND 20 ) ")},
        {"decimal with its places",
         plain,
         {{hitbed::AMOUNT, CSV_OP_GREATER, {}, {3}}},
         0,
         Where(7, "( AMOUNT > 3.00 ) ")},
        {"unmapped criterion skipped",
         [](Bed &b) {
             // 65535 as the first column means the criterion has no field in this group. It is
             // left out without a refusal, even though it has a value.
             MapType(b, 1);
             b.map[hitbed::KIND].first = 65535;
         },
         {smith, {hitbed::KIND, CSV_OP_EQUAL, {"Retail"}, {}}},
         0,
         Where(7, "( CUST = 'Smith' ) ")},
        {"choice of one internal value",
         plain,
         {{hitbed::KIND, CSV_OP_EQUAL, {"Business"}, {}}},
         0,
         Where(7, "( KIND = 'B' ) ")},
        {"choice of three internal values",
         threeRetail,
         {{hitbed::KIND, CSV_OP_EQUAL, {"Retail"}, {}}},
         0,
         Where(7, "( KIND IN  ( 'R' , 'B' , 'R3' )  ) ")},
        {"choice of three, not equal",
         threeRetail,
         {{hitbed::KIND, CSV_OP_NOT_EQUAL, {"Retail"}, {}}},
         0,
         Where(7, "( KIND NOT IN  ( 'R' , 'B' , 'R3' )  ) ")},
        {"choice by stored text",
         [](Bed &b) {
             // With this flag the entered text is compared with the stored values instead of the
             // shown ones, so "B" is found directly and needs no "Business".
             MapType(b, 1);
             b.ff[hitbed::KIND].id_info.mask = ARC_FLDID_ALIAS_INT;
         },
         {{hitbed::KIND, CSV_OP_EQUAL, {"B"}, {}}},
         0,
         Where(7, "( KIND = 'B' ) ")},
        {"choice of a pattern",
         plain,
         {{hitbed::KIND, CSV_OP_EQUAL, {"Experimental"}, {}}},
         0,
         Where(7, "( KIND LIKE 'X%' ) ")},
        {"choice of a pattern, not equal",
         plain,
         {{hitbed::KIND, CSV_OP_NOT_EQUAL, {"Experimental"}, {}}},
         0,
         Where(7, "( KIND NOT LIKE 'X%' ) ")},
        {"choice on a number field",
         [](Bed &b) {
             // Turns a number field into a choice that borrows the bed's alias arrays. Both
             // aliases are shown as "Retail", so both match, and their stored texts are written as
             // numbers without quotes: 12 , -7.
             MapType(b, 1);
             b.cf.Crit[hitbed::SMALL].Type = 'C';
             b.agf[hitbed::SMALL].alias_num = 2;
             b.agf[hitbed::SMALL].internal = b.internal;
             b.agf[hitbed::SMALL].external = b.external;
             b.internal[0].str = const_cast<char *>("12");
             b.internal[1].str = const_cast<char *>("-7");
             b.external[1].str = const_cast<char *>("Retail");
         },
         {{hitbed::SMALL, CSV_OP_EQUAL, {"Retail"}, {}}},
         0,
         Where(7, "( SMALL IN  ( 12 , -7 )  ) ")},
        {"latest keyword writes nothing",
         [](Bed &b) {
             // The criterion that holds the latest keyword is skipped in the text although it has
             // an operator and a value.
             MapType(b, 1);
             b.pS->LatestCritNum = hitbed::BIG;
         },
         {smith, {hitbed::BIG, CSV_OP_EQUAL, {}, {7}}},
         0,
         Where(7, "( CUST = 'Smith' ) ")},
        {"bidi: front letter puts it at the end",
         bidi('P'),
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST LIKE 'abc%' ) ")},
        {"bidi: end letter puts it in front",
         bidi('A'),
         {{hitbed::CUST, CSV_OP_NOT_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST NOT LIKE '%abc' ) ")},
        {"end letter without bidi",
         wild('A'),
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST LIKE 'abc%' ) ")},
        {"bidi: both sides",
         bidi('B'),
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST LIKE '%abc%' ) ")},
        {"no room for a wildcard",
         [](Bed &b) {
             // "abc" already fills the 3 permitted characters, so no '%' is added and the pattern
             // becomes a plain comparison. The operator keeps the width of the one it replaces:
             // '=' and four blanks are five characters, as many as "LIKE ".
             MapType(b, 1);
             b.ff[hitbed::CUST].id_info.info.str.wild = static_cast<ArcFieldStringWild>('B');
             b.cf.Crit[hitbed::CUST].MaxEntryChars = 3;
         },
         {{hitbed::CUST, CSV_OP_LIKE, {"abc"}, {}}},
         0,
         Where(7, "( CUST =    'abc' ) ")},
        {"strip, leading and trailing sets; upper case",
         [](Bed &b) {
             // Upper case gives "0 0AB-C.D0X", the strip set leaves "0 0ABCD0X", the leading set
             // "ABCD0X" and the trailing set "ABCD0". The last 0 stays because only the leading
             // set holds it.
             MapType(b, 1);
             strcpy(b.agf[hitbed::CUST].q_strip, "-.");
             strcpy(b.agf[hitbed::CUST].q_leading, "0 ");
             strcpy(b.agf[hitbed::CUST].q_trailing, "X");
             b.agf[hitbed::CUST].info.str.s_case = 'U';
         },
         {{hitbed::CUST, CSV_OP_EQUAL, {"0 0ab-c.d0X"}, {}}},
         0,
         Where(7, "( CUST = 'ABCD0' ) ")},
    };
    // A new bed per row keeps one setup from reaching the next. The setup comes before Search,
    // which reads the field types.
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bed b;
        c.setup(b);
        Search s(b, c.crits);
        auto   cond = std::make_unique<qelcsv::CsGroupCondition>();
        // -2 is a value the builder does not leave on success, so the -1 checked below shows that
        // it really wrote "no criterion at fault".
        CsvNum bad = -2;
        ASSERT_EQ(
            qelcsv::CsBuildGroupCondition(b.pS, &b.folder, &s.v, 0, c.orSearch, cond.get(), &bad),
            CSV_MSG_NO_MESSAGE);
        EXPECT_EQ(bad, -1);
        EXPECT_TRUE(cond->Searched);
        EXPECT_EQ(std::string(cond->Main), c.text);
        EXPECT_EQ(cond->MainLen, c.text.size());
        EXPECT_EQ(Parse(b, cond->Main), 0) << cond->Main;
        qelcsv::CsFreeGroupCondition(cond.get());
        qelcsv::Bidi = 0;
    }
}

/* Builds group 0's condition; answers its text, or the refusal's id. */
std::string Build(Bed &b, const std::vector<Crit> &crits, CsvMsgID *pId = nullptr,
                  CsvNum *pBad = nullptr)
{
    // Always group 0 with AND. The values live until this function returns, so they cover the
    // whole build.
    Search   s(b, crits);
    auto     cond = std::make_unique<qelcsv::CsGroupCondition>();
    CsvNum   bad = -2;
    CsvMsgID id = qelcsv::CsBuildGroupCondition(b.pS, &b.folder, &s.v, 0, 0, cond.get(), &bad);
    if (pId != nullptr)
        *pId = id;
    if (pBad != nullptr)
        *pBad = bad;
    // Copied before the condition is freed. A refusal answers an empty text, so a caller that
    // expects one has to ask for the id through pId.
    std::string text = id == CSV_MSG_NO_MESSAGE ? cond->Main : "";
    qelcsv::CsFreeGroupCondition(cond.get());
    return text;
}

// The builder also writes to the folder: when the chosen text stands for several stored values,
// the criterion's operator changes from equal to IN.
TEST(ConditionTextTest, ChoiceOfSeveralValuesStaysAnInInTheFolder)
{
    Bed b;
    b.external[1].str = const_cast<char *>("Retail");
    EXPECT_EQ(Build(b, {{hitbed::KIND, CSV_OP_EQUAL, {"Retail"}, {}}}),
              Where(7, "(  ( KIND IN  ( 'R' , 'B' )  )  ) "));
    EXPECT_EQ(b.cf.Crit[hitbed::KIND].SearchOperator, CSV_OP_IN);
    /* One value leaves the operator as the front end set it. */
    Bed one;
    EXPECT_EQ(Build(one, {{hitbed::KIND, CSV_OP_EQUAL, {"Retail"}, {}}}),
              Where(7, "(  ( KIND = 'R' )  ) "));
    EXPECT_EQ(one.cf.Crit[hitbed::KIND].SearchOperator, CSV_OP_EQUAL);
}

/* Texts in UTF-8: the sets remove whole characters, the case mapping is
 * the locale's, and a full text gives up a whole character to the '%'. */
TEST(ConditionTextTest, MultiByteCharactersAreSteppedWhole)
{
    // Copied at once, because the next setlocale call may overwrite the string that this one
    // returns.
    std::string saved = setlocale(LC_CTYPE, nullptr);
    if (setlocale(LC_CTYPE, "C.UTF-8") == nullptr)
        GTEST_SKIP() << "no UTF-8 locale";
    {
        Bed b;
        MapType(b, 1);
        ArcFieldFixedInfo &f = b.agf[hitbed::CUST];
        // The sets hold capitals while the text is in small letters, so they match only after the
        // case mapping. É goes anywhere, both Ö in front, then À and Ü at the end, which leaves
        // AÃB.
        strcpy(f.q_strip, "\xc3\x89");            /* É */
        strcpy(f.q_leading, "\xc3\x96");          /* Ö */
        strcpy(f.q_trailing, "\xc3\x80\xc3\x9c"); /* À Ü */
        f.info.str.s_case = 'U';
        /* "ööaéãbüà" upper-cased is "ÖÖAÉÃBÜÀ"; the Ã shares its first
         * byte with every set character and stays. */
        EXPECT_EQ(Build(b, {{hitbed::CUST,
                             CSV_OP_EQUAL,
                             {"\xc3\xb6\xc3\xb6"
                              "a\xc3\xa9\xc3\xa3"
                              "b\xc3\xbc\xc3\xa0"},
                             {}}}),
                  Where(7, "( CUST = 'A\xc3\x83"
                           "B' ) "));
    }
    {
        Bed b;
        MapType(b, 1);
        b.ff[hitbed::CUST].id_info.info.str.wild = static_cast<ArcFieldStringWild>('A');
        // Set above the 254-byte limit of a text, so that this limit decides here and not the
        // entry length.
        b.cf.Crit[hitbed::CUST].MaxEntryChars = 300;
        // 252 letters and the two bytes of é are exactly 254, with no byte left for the '%'.
        // Dropping only one byte would leave half a character, so é goes whole and 252 letters and
        // the '%' remain.
        std::string full = std::string(252, 'a') + "\xc3\xa9";
        EXPECT_EQ(Build(b, {{hitbed::CUST, CSV_OP_LIKE, {full}, {}}}),
                  Where(7, "( CUST LIKE '" + std::string(252, 'a') + "%' ) "));
        /* Cut at 254 bytes: the character across the cut goes whole. */
        std::string over = std::string(253, 'a') + "\xc3\xa9";
        EXPECT_EQ(Build(b, {{hitbed::CUST, CSV_OP_EQUAL, {over}, {}}}),
                  Where(7, "( CUST = '" + std::string(253, 'a') + "' ) "));
    }
    // The locale belongs to the whole process, so later tests would otherwise run in UTF-8.
    setlocale(LC_CTYPE, saved.c_str());
}

TEST(ConditionTextTest, SegmentRangeAndNothingToSearch)
{
    Bed b;
    // Assigned, not added as in the golden table, so the other mask bits are gone. The range then
    // goes only to the segment limits, Main stays empty, and Searched alone tells that there is
    // something to search.
    b.agf[hitbed::SDATE].mask = ARC_FLD_SEG_DATE; /* not queried itself */
    Search s(b, {{hitbed::SDATE, CSV_OP_BETWEEN, {}, {100, 200}}});
    auto   cond = std::make_unique<qelcsv::CsGroupCondition>();
    CsvNum bad;
    ASSERT_EQ(qelcsv::CsBuildGroupCondition(b.pS, &b.folder, &s.v, 0, 0, cond.get(), &bad),
              CSV_MSG_NO_MESSAGE);
    EXPECT_EQ(cond->Seg.val[0].b, 100);
    EXPECT_EQ(cond->Seg.val[1].b, 200);
    EXPECT_STREQ(cond->Main, "");
    EXPECT_TRUE(cond->Searched);

    Bed    e;
    // cond still holds the range 100 to 200 and Searched from the build above, so this also shows
    // that the builder resets both; -1 stands for no segment range.
    Search none(e, {});
    ASSERT_EQ(qelcsv::CsBuildGroupCondition(e.pS, &e.folder, &none.v, 0, 0, cond.get(), &bad),
              CSV_MSG_NO_MESSAGE);
    EXPECT_FALSE(cond->Searched);
    EXPECT_EQ(cond->Seg.val[0].b, -1);
}

TEST(ConditionTextTest, Refusals)
{
    {
        // A pattern is refused on a date. The first criterion is valid, so bad has to name the
        // second one and not simply the first with a value.
        Bed    b;
        Search s(b,
                 {{hitbed::CUST, CSV_OP_EQUAL, {"x"}, {}}, {hitbed::SDATE, CSV_OP_LIKE, {}, {5}}});
        auto   cond = std::make_unique<qelcsv::CsGroupCondition>();
        CsvNum bad = -2;
        EXPECT_EQ(qelcsv::CsBuildGroupCondition(b.pS, &b.folder, &s.v, 0, 0, cond.get(), &bad),
                  CSV_MSG_INVALID_OPERATOR);
        EXPECT_EQ(bad, hitbed::SDATE);
    }
    {
        Bed                      b;
        // 200 values of 200 characters are 40000 characters before quotes and commas. Each value
        // alone is within the length limit; it is their sum that is refused.
        std::vector<std::string> many(200, std::string(200, 'v'));
        Search                   s(b, {{hitbed::CUST, CSV_OP_IN, many, {}}});
        auto                     cond = std::make_unique<qelcsv::CsGroupCondition>();
        CsvNum                   bad = -2;
        EXPECT_EQ(qelcsv::CsBuildGroupCondition(b.pS, &b.folder, &s.v, 0, 0, cond.get(), &bad),
                  CSV_MSG_TOO_MANY_VALUE_CHARS);
        EXPECT_EQ(bad, hitbed::CUST);
    }
}

// The choice itself is found, but its stored text must be read as a date before it can be compared
// with the column. That failure is reported against the criterion.
TEST(ConditionTextTest, ChoiceWhoseAliasDateDoesNotRead)
{
    Bed b;
    b.cf.Crit[hitbed::SDATE].Type = 'C';
    b.agf[hitbed::SDATE].alias_num = 1;
    b.agf[hitbed::SDATE].internal = b.internal;
    b.agf[hitbed::SDATE].external = b.external;
    b.internal[0].str = const_cast<char *>("not a date");
    CsvMsgID id = CSV_MSG_NO_MESSAGE;
    CsvNum   bad = -2;
    Build(b, {{hitbed::SDATE, CSV_OP_EQUAL, {"Retail"}, {}}}, &id, &bad);
    EXPECT_EQ(id, CSV_MSG_INVALID_DATE);
    EXPECT_EQ(bad, hitbed::SDATE);
}

/* ---- an exit group through the whole search ------------------------------------------- */

struct ExitCall {
    // What the exit was given, copied during the call so that the test can check it after the
    // search has returned.
    long                             handle = 0;
    std::string                      group, sql;
    ArcDBSeg                         seg{};
    std::vector<qelcsv::CsExitField> fields;
    bool                             yield = false, inProgress = false;
    int                              calls = 0;
};
// The exit is a plain function without a context argument, so the test passes its input and
// collects its record through these globals.
ExitCall                    g_call;
long                        g_answer = 0;
std::vector<QelExitDoc>    *g_docs = nullptr;
CommonServerInternalServer *g_session = nullptr;
int                         g_yields = 0;

// Stands in for an installed search exit: records its arguments, yields once if it can, hands over
// the prepared documents and returns the prepared answer.
long SearchExit(long FolderExitHandle, const char *pGroup, void *pSeg, const char *pSQL,
                void *pFields, void *pCallback, int (*pYield)(void))
{
    g_call.calls++;
    g_call.handle = FolderExitHandle;
    g_call.group = pGroup;
    g_call.sql = pSQL;
    g_call.seg = *static_cast<ArcDBSeg *>(pSeg);
    auto *t = static_cast<qelcsv::CsExitFieldTable *>(pFields);
    g_call.fields.assign(t->pFields, t->pFields + t->NumFields);
    g_call.yield = pYield != nullptr;
    // Has to be read inside the call, since the flag is cleared again by the time the search
    // returns.
    g_call.inProgress = CsFlagGet(&g_session->ExitOperationInProgress) != 0;
    if (pYield != nullptr)
        pYield();
    // The callback arrives as an untyped pointer, so this type must match the library's function
    // exactly. Its answer 0 ends the delivery, which is how the hit limit stops the exit.
    auto cb = reinterpret_cast<CsvBool (*)(QelExitHandle, QelExitDoc *)>(pCallback);
    for (QelExitDoc &d : *g_docs)
        if (!cb(g_session->ExitLogonHandle, &d))
            break;
    return g_answer;
}

void CountYield(void)
{
    g_yields++;
}

TEST(ConditionTextTest, ExitGroupIsSearchedByTheExit)
{
    Bed b;
    MapType(b, 1);
    b.ag.type = 0x02;
    b.folder.ExitHandle = 40;
    b.pS->ExitLogonHandle = 77;
    // The bed's session goes to the head of the library's session list. The old head is kept and
    // put back at the end, because the session does not outlive this test.
    CommonServerInternalServer *saved = qelcsv::pSrvFirst;
    b.pS->pNext = saved;
    qelcsv::pSrvFirst = b.pS;
    g_session = b.pS;
    CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, SearchExit, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);

    char            cust[] = "Smith", appl[] = "ST", nCust[] = "CUST", nAppl[] = "APPL_ID";
    // Only the first two entries are named; the rest stay zero. Both documents share these fields
    // and differ only in their handles, 901 and 902.
    QelExitDocField f[hitbed::NUM_AG_FIELDS]{};
    f[0].pDatabaseName = nCust;
    f[0].Value.str = cust;
    f[1].pDatabaseName = nAppl;
    f[1].Value.str = appl;
    std::vector<QelExitDoc> docs = {{901, f}, {902, f}};
    g_docs = &docs;
    char smith[] = "Smith";
    // CsvSearchFolder takes the folder and no value lists, so the text, the operator and the
    // limits must be set in the criterion itself, as a front end would do.
    b.cf.Crit[hitbed::CUST].pSearchValue[0] = smith;
    b.cf.Crit[hitbed::CUST].SearchOperator = CSV_OP_EQUAL;
    b.cf.Crit[hitbed::CUST].PermittedSearchOperators = CSV_OP_EQUAL;
    b.cf.Crit[hitbed::CUST].MaxEntryChars = 20;

    CsvInvlSearchInfo bad{};
    CsvRtn rc = CsvSearchFolder(b.srv(), &b.cf, 0, 0, nullptr, nullptr, CountYield, &bad);
    EXPECT_EQ(rc.RC, CSV_RC_OKAY);
    EXPECT_EQ(g_call.calls, 1);
    EXPECT_EQ(g_call.handle, 40);
    EXPECT_EQ(g_call.group, "Bed Statements");
    EXPECT_EQ(g_call.sql, Where(7, "( CUST = 'Smith' ) "));
    EXPECT_EQ(g_call.seg.val[0].b, -1);
    // The table describes every field of the group, not just the one that is searched.
    ASSERT_EQ(g_call.fields.size(), static_cast<size_t>(hitbed::NUM_AG_FIELDS));
    EXPECT_STREQ(g_call.fields[hitbed::SDATE].Info.db_name, "SDATE");
    EXPECT_EQ(g_call.fields[hitbed::SDATE].Type, 'I');
    EXPECT_EQ(g_call.fields[hitbed::KIND].Info.alias_num, 3);
    EXPECT_TRUE(g_call.yield);
    EXPECT_TRUE(g_call.inProgress);
    EXPECT_GE(g_yields, 1);
    EXPECT_FALSE(CsFlagGet(&b.pS->ExitOperationInProgress));
    // The yield function is held by the library only while the search runs.
    EXPECT_EQ(qelcsv::pYieldControlCallback, nullptr);
    std::vector<CommonServerInternalHit *> hits = b.Hits();
    ASSERT_EQ(hits.size(), 2u);
    EXPECT_EQ(CsGetExitHandleFromHit(hits[0]), 901);
    EXPECT_EQ(CsGetExitHandleFromHit(hits[1]), 902);

    /* The exit's refusal is the search's result; the hits of the exit stay. */
    g_answer = 6;
    // The exit answers 6 after it has delivered both documents, which becomes the no-permission
    // result. Two hits and not four show that a new search replaces the hits of the last one.
    // Without a yield function the exit gets null.
    rc = CsvSearchFolder(b.srv(), &b.cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    EXPECT_EQ(rc.RC, CSV_RC_NO_PERMISSION);
    EXPECT_FALSE(g_call.yield);
    EXPECT_EQ(b.Hits().size(), 2u);
    g_answer = 0;

    /* The folder's hit limit stops the exit as it stops a query. */
    SAVED_SUB subs[CSV_NUM_MSG_SUBS]{};
    // Storage for the values that go with a message; the refusal below puts the limit, 1, into the
    // first of them.
    b.pS->pSavedSubs = subs;
    b.def.id_info.hits = 1;
    rc = CsvSearchFolder(b.srv(), &b.cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    EXPECT_EQ(rc.RC, CSV_RC_CANCEL);
    EXPECT_EQ(rc.Msg.ID, CSV_MSG_TOO_MANY_HITS);
    EXPECT_EQ(*static_cast<long *>(rc.Msg.pMsgData[0].pData), 1);
    EXPECT_EQ(b.Hits().size(), 1u);
    EXPECT_FALSE(b.pS->MaxHitsExceeded);
    b.def.id_info.hits = -1;
    // subs is destroyed before the bed, so the session must not keep pointing at it.
    b.pS->pSavedSubs = nullptr;

    /* A folder without an exit handle has nothing to search in the group. */
    g_call = ExitCall{};
    // g_call was just cleared, so a count of 0 belongs to this search alone. The result is still
    // okay, and the hit of the previous search is gone.
    b.folder.ExitHandle = 32;
    rc = CsvSearchFolder(b.srv(), &b.cf, 0, 0, nullptr, nullptr, nullptr, &bad);
    EXPECT_EQ(rc.RC, CSV_RC_OKAY);
    EXPECT_EQ(g_call.calls, 0);
    EXPECT_TRUE(b.Hits().empty());

    // The hook is removed before g_docs is cleared, since SearchExit reads the documents through
    // it.
    CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    g_docs = nullptr;
    qelcsv::pSrvFirst = saved;
}

} // namespace
