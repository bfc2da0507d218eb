/*
 * Condition texts of one group: the criteria of the hit bed with values as
 * the value check leaves them, as one table of (criteria, AND/OR) -> exact
 * text. Every text is read again by the local where-clause reader over the
 * bed's columns. Refusals name the criterion.
 */
#include <gtest/gtest.h>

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

struct Crit {
    int                      n;
    CsvOp                    op;
    std::vector<std::string> texts;   /* string values */
    std::vector<long long>   numbers; /* number values (also date min = max) */
};

/* The values of the criteria, as the value check leaves them. */
struct Search {
    qelcsv::CsSearchValues v{};
    Search(Bed &b, const std::vector<Crit> &crits)
    {
        for (const Crit &c : crits) {
            b.cf.Crit[c.n].SearchOperator = c.op;
            Value **end = &v.pValues[c.n];
            size_t  count = c.texts.empty() ? c.numbers.size() : c.texts.size();
            for (size_t i = 0; i < count; i++) {
                Value *x = qelcsv::AllocateValue(c.texts.empty() ? "" : c.texts[i].c_str());
                if (!c.numbers.empty()) {
                    long long k = c.numbers[i];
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
                    x->DatetimeMin = x->DatetimeMax = k;
                }
                *end = x;
                end = &x->pNext;
            }
        }
    }
    ~Search()
    {
        for (Value *x : v.pValues)
            qelcsv::FreeValues(x);
    }
};

std::string Where(size_t blanks, const std::string &rest)
{
    return "WHERE" + std::string(blanks, ' ') + rest;
}

/* Reads the text with the local where-clause reader over the bed's group. */
int Parse(const Bed &b, const std::string &text)
{
    FieldTypes types[hitbed::NUM_AG_FIELDS];
    FieldMap   names[hitbed::NUM_AG_FIELDS];
    for (int i = 0; i < hitbed::NUM_AG_FIELDS; i++) {
        types[i] = qelsql_TypeOfLetter(b.agf[i].type);
        snprintf(names[i].name, sizeof names[i].name, "%s", b.agf[i].db_name);
    }
    std::unique_ptr<SQLExpr> tree;
    return qelsql_Parse(text.data(), text.size(), types, names, hitbed::NUM_AG_FIELDS, tree);
}

struct Case {
    const char                *what;
    std::function<void(Bed &)> setup;
    std::vector<Crit>          crits;
    CsvBool                    orSearch;
    std::string                text;
};

void MapType(Bed &b, int t)
{
    for (auto &f : b.ff)
        f.map_type = static_cast<ArcFieldMapType>(t);
}

TEST(ConditionTextTest, GoldenTexts)
{
    const std::string smithAmount = "( CUST = 'Smith' AND BIG BETWEEN 1 AND 5 ) ";
    auto              plain = [](Bed &b) { MapType(b, 1); };
    auto              segDate = [](Bed &b) {
        MapType(b, 1);
        b.agf[hitbed::SDATE].mask |= ARC_FLD_SEG_DATE;
    };
    auto fixed = [](Bed &b) {
        MapType(b, 1);
        b.ff[hitbed::CUST].id_info.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED;
        b.ff[hitbed::BIG].id_info.mask = ARC_FLDID_HAS_DEFAULT | ARC_FLDID_FIXED;
    };
    auto wild = [](char w) {
        return [w](Bed &b) {
            MapType(b, 1);
            b.ff[hitbed::CUST].id_info.info.str.wild = static_cast<ArcFieldStringWild>(w);
            b.cf.Crit[hitbed::CUST].MaxEntryChars = 20;
        };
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
         {smith, amount, {hitbed::KIND, CSV_OP_EQUAL, {"R"}, {}}},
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
             b.ff[hitbed::BIG].map_type = 2;
             b.map[hitbed::BIG].second = hitbed::SMALL;
         },
         {{hitbed::BIG, CSV_OP_EQUAL, {}, {7}}},
         0,
         Where(7, "(  ( BIG <= 7 AND SMALL >= 7 )  ) ")},
        {"pair of another map type",
         [](Bed &b) {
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
             MapType(b, 1);
             b.map[hitbed::KIND].first = 65535;
         },
         {smith, {hitbed::KIND, CSV_OP_EQUAL, {"R"}, {}}},
         0,
         Where(7, "( CUST = 'Smith' ) ")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        Bed b;
        c.setup(b);
        Search s(b, c.crits);
        auto   cond = std::make_unique<qelcsv::CsGroupCondition>();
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
    }
}

TEST(ConditionTextTest, SegmentRangeAndNothingToSearch)
{
    Bed b;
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
    Search none(e, {});
    ASSERT_EQ(qelcsv::CsBuildGroupCondition(e.pS, &e.folder, &none.v, 0, 0, cond.get(), &bad),
              CSV_MSG_NO_MESSAGE);
    EXPECT_FALSE(cond->Searched);
    EXPECT_EQ(cond->Seg.val[0].b, -1);
}

TEST(ConditionTextTest, Refusals)
{
    {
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
        std::vector<std::string> many(200, std::string(200, 'v'));
        Search                   s(b, {{hitbed::CUST, CSV_OP_IN, many, {}}});
        auto                     cond = std::make_unique<qelcsv::CsGroupCondition>();
        CsvNum                   bad = -2;
        EXPECT_EQ(qelcsv::CsBuildGroupCondition(b.pS, &b.folder, &s.v, 0, 0, cond.get(), &bad),
                  CSV_MSG_TOO_MANY_VALUE_CHARS);
        EXPECT_EQ(bad, hitbed::CUST);
    }
}

} // namespace
