/*
 * Where-clause reader: predicates as buildSQLNode reads them, the condition
 * tree, and texts that must be refused as a whole.
 */
#include "sadb/qelsql.h"

#include "inc/qelcs.h"

#include <cstring>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace
{

/* F1 text, F2 32-bit, F3 16-bit, F4 double, F5 64-bit. */
struct Fields {
    FieldMap   names[QELSQL_MAX_FIELDS];
    FieldTypes types[QELSQL_MAX_FIELDS];
    Fields()
    {
        // Slots past the fifth keep an empty name, so F9 in the tests finds no field.
        memset(names, 0, sizeof names);
        const char      *n[] = {"F1", "F2", "F3", "F4", "F5"};
        const FieldTypes t[] = {CHARFIELD, INTFIELD, SINTFIELD, DECFIELD, BIGINTFIELD};
        for (unsigned i = 0; i < QELSQL_MAX_FIELDS; ++i)
            types[i] = CHARFIELD;
        for (int i = 0; i < 5; ++i) {
            strcpy(names[i].name, n[i]);
            types[i] = t[i];
        }
    }
};

const char *opName(SQLTypes op)
{
    // Indexed by the value of the operator, so the order must follow the SQLTypes enumeration. An
    // entry out of place would mislabel every later one.
    static const char *n[] = {"AND", "OR",  "EQ", "NEQ", "NOT", "LIKE", "BETWEEN",
                              "LT",  "LTE", "GT", "GTE", "IN",  "ANY",  "UNK"};
    return n[op];
}

// The prefix shows which member of the value holds the number: d for a double, b for 64 bits, none
// for the 32-bit one. A wrongly chosen type therefore changes the text.
std::string valueText(const NdxField *v)
{
    if (v == nullptr)
        return "-";
    switch (v->type) {
    case CHARFIELD:
        return "'" + std::string(v->field.charField) + "'";
    case DECFIELD:
        return "d" + std::to_string(v->field.decField);
    case BIGINTFIELD:
        return "b" + std::to_string(v->field.bigintField);
    default:
        return std::to_string(v->field.numField);
    }
}

/* "EQ 0 'A B'" style: operator, field number, values; "!" for negation. */
std::string nodeText(const SQLNode &n)
{
    // There is no operator text of its own for <>; it appears as a negated EQ.
    std::string s = std::string(n._not() != 0 ? "!" : "") + opName(n.op()) + " " +
                    std::to_string(n.fieldNumber()) + " " + valueText(n.value1);
    if (n.value2 != nullptr)
        s += " " + valueText(n.value2);
    // An IN node carries both the raw list text in value1 and the separate values here.
    for (const auto &v : n.inList)
        s += " [" + valueText(v.get()) + "]";
    return s;
}

std::string treeText(const SQLExpr *e)
{
    // A null tree stands for a condition that lets all rows through.
    if (e == nullptr)
        return "ALL";
    if (e->kind == SQLExpr::PRED)
        return nodeText(*e->pred);
    std::string s = e->kind == SQLExpr::AND ? "AND(" : "OR(";
    for (size_t i = 0; i < e->kids.size(); ++i)
        s += (i != 0 ? ", " : "") + treeText(e->kids[i].get());
    return s + ")";
}

// The 5 is the number of named fields. On failure the shape is empty and not "ALL", so a refused
// text cannot look like one without a condition.
int parse(const Fields &f, const std::string &text, std::string *shape = nullptr)
{
    std::unique_ptr<SQLExpr> tree;
    int                      rc = qelsql_Parse(text.data(), text.size(), f.types, f.names, 5, tree);
    if (shape != nullptr)
        *shape = rc == 0 ? treeText(tree.get()) : "";
    return rc;
}

/* All nodes buildSQLNode gives, each with the connective after it. */
std::vector<std::string> buildAll(Fields &f, const char *text, bool *stoppedEarly)
{
    // The reader takes a writable pointer, so it works on a copy that includes the terminator.
    std::vector<char>        buf(text, text + strlen(text) + 1);
    char                    *p = buf.data();
    SQLTypes                 lOp = SQL_UNK;
    std::vector<std::string> out;
    for (;;) {
        // Each call moves p past a predicate and its connective and stores the connective in lOp.
        // Where none follows, lOp keeps its former value: in the first case of the next test "F2 >
        // 5" is last, yet still shows AND.
        SQLNode *n = buildSQLNode(p, lOp, f.types, f.names);
        if (n == nullptr)
            break;
        out.push_back(nodeText(*n) + " /" + opName(lOp));
        // The caller owns the nodes.
        delete n;
    }
    *stoppedEarly = *p != '\0';
    // Null comes back both at the end of the text and at a part that cannot be read; only the text
    // left at p tells them apart.
    return out;
}

} // namespace

TEST(WhereClause, BuildSQLNodeReadsEachPredicateAndItsConnective)
{
    // Points the cases fix: NOT in front of <> cancels out, LIKE with a lone % becomes ANY, a
    // doubled quote stands for one quote, and parentheses are skipped without grouping. Field
    // names and the leading WHERE are taken in either case.
    struct Case {
        const char              *text;
        std::vector<std::string> nodes;
    } cases[] = {
        {"WHERE F1 = 'A B' AND F2 > 5", {"EQ 0 'A B' /AND", "GT 1 5 /AND"}},
        {"( F1 <> 'X' )", {"!EQ 0 'X' /UNK"}},
        {"F1 NOT <> 'X'", {"EQ 0 'X' /UNK"}},
        {"F1 LIKE '%'", {"ANY 0 '%' /UNK"}},
        {"F1 LIKE 'AB%'", {"LIKE 0 'AB%' /UNK"}},
        {"F2 BETWEEN 1 AND 9 OR F1 = 'Z'", {"BETWEEN 1 1 9 /OR", "EQ 0 'Z' /OR"}},
        {"F2 IN ( 1, 2, 3 )", {"IN 1 '1, 2, 3' [1] [2] [3] /UNK"}},
        {"F1 IN ( 'a' , 'b''c' )", {"IN 0 ''a' , 'b''c'' ['a'] ['b'c'] /UNK"}},
        {"F3 = 7", {"EQ 2 7 /UNK"}},
        {"where f1 = 'O''Brien'", {"EQ 0 'O'Brien' /UNK"}},
        {"F4 >= 1.5 AND F5 < -9000000000", {"GTE 3 d1.500000 /AND", "LT 4 b-9000000000 /AND"}},
        {"F2 NOT BETWEEN '1' AND '2'", {"!BETWEEN 1 1 2 /UNK"}},
        {"F2 NOT IN ( 4 )", {"!IN 1 '4' [4] /UNK"}},
        {"   ", {}},
    };
    Fields f;
    for (const Case &c : cases) {
        bool early = false;
        EXPECT_EQ(c.nodes, buildAll(f, c.text, &early)) << c.text;
        EXPECT_FALSE(early) << c.text;
    }
    /* a small-integer value is held as a 32-bit value */
    char             *p = const_cast<char *>("F3 = 7");
    // Six characters and the terminator.
    std::vector<char> buf(p, p + 7);
    p = buf.data();
    SQLTypes l = SQL_AND;
    SQLNode *n = buildSQLNode(p, l, f.types, f.names);
    ASSERT_NE(nullptr, n);
    EXPECT_EQ(INTFIELD, n->value1->type);
    delete n;
}

TEST(WhereClause, BuildSQLNodeStopsWhereTheTextIsNoPredicate)
{
    /* Lower-case keywords are no keywords; the reader stops there instead
     * of dropping the rest. */
    const char *cases[] = {
        "F2 between 1 and 9", "F2 = 1 and F2 = 2", "F2 = 1 AND F2 =", "F1 = 'open", "F9 = 1",
        "F2 = 1 F2 = 2"};
    Fields f;
    for (const char *c : cases) {
        bool early = false;
        // The nodes are not looked at: "F2 = 1 AND F2 =" yields a good first node before the
        // reader stops.
        buildAll(f, c, &early);
        EXPECT_TRUE(early) << c;
    }
    EXPECT_EQ(SQL_LTE, SQLNode::getOp("<="));
    EXPECT_EQ(SQL_UNK, SQLNode::getOp("like"));
}

TEST(WhereClause, ConditionTreeKeepsConnectivesAndMovesNotDown)
{
    // AND binds tighter than OR unless parentheses say otherwise. NOT before a group swaps AND and
    // OR and negates each part. In "NOT ( F2 = 1 AND NOT F2 <> 2 )" the <> is a negated EQ, the
    // inner NOT makes it plain and the outer one negates it again. Nested groups with the same
    // connective merge into one node, so three nested ANDs give three kids.
    struct Case {
        const char *text;
        const char *tree;
    } cases[] = {
        {"", "ALL"},
        {"WHERE      ", "ALL"},
        {"where", "ALL"},
        {"F2 = 1 OR F2 = 2 AND F3 = 3", "OR(EQ 1 1, AND(EQ 1 2, EQ 2 3))"},
        {"( F2 = 1 OR F2 = 2 ) AND F3 = 3", "AND(OR(EQ 1 1, EQ 1 2), EQ 2 3)"},
        {"NOT ( F2 = 1 OR F2 = 2 )", "AND(!EQ 1 1, !EQ 1 2)"},
        {"NOT ( F2 = 1 AND NOT F2 <> 2 )", "OR(!EQ 1 1, !EQ 1 2)"},
        {"NOT NOT F2 = 1", "EQ 1 1"},
        {"( F2 = 1 AND ( F2 = 2 AND ( F2 = 3 ) ) )", "AND(EQ 1 1, EQ 1 2, EQ 1 3)"},
        {"F2=1 OR(F1<>'x')", "OR(EQ 1 1, !EQ 0 'x')"},
        /* the client's layout: segment-date condition, blanks, the group */
        {"WHERE F5 = 8309  AND  ( F1 = 'Smith' AND F2 BETWEEN 1 AND 5 ) ",
         "AND(EQ 4 b8309, EQ 0 'Smith', BETWEEN 1 1 5)"},
        {"WHERE ( F2 = 1 OR F3 = 1 ) ", "OR(EQ 1 1, EQ 2 1)"},
    };
    Fields f;
    for (const Case &c : cases) {
        std::string shape;
        EXPECT_EQ(0, parse(f, c.text, &shape)) << c.text;
        EXPECT_EQ(c.tree, shape) << c.text;
    }
}

TEST(WhereClause, BrokenConditionsFailAsAWhole)
{
    // The number cases lie just outside their types: 3000000000 is above 2147483647 and 40000
    // above 32767, while the F5 value exceeds 64 bits. The text with the zero byte is given with
    // its length, so the part behind that byte must not be dropped silently.
    const std::string cases[] = {
        "F1 = 'abc",
        "F2 IN ()",
        "F2 IN ( 1, 2",
        "F2 IN ( 1, )",
        "F2 BETWEEN 1",
        "F2 BETWEEN 1 AND",
        "F2 BETWEEN 1 OR 2",
        "F9 = 1",
        "F2 = 1 and F2 = 2",
        "F2 = 1 AND",
        "F2 = 1 )",
        "( F2 = 1",
        "F2 = abc",
        "F2 = 12abc",
        "F2 = 3000000000",
        "F3 = 40000",
        "F5 = 99999999999999999999",
        "F4 = nan",
        "F1 = abc",
        "F2 LIKE 'a%'",
        "F2 ~ 1",
        "F2 NOT NOT = 1",
        "F2 = 1 F2 = 2",
        "WHERE WHERE F2 = 1",
        "NOT",
        "()",
        std::string("F2 = 1\0 OR F2 = 2", 18),
        std::string(40, '(') + "F2 = 1" + std::string(40, ')'),
        [] {
            // Two NOTs in a row are accepted in the test above, forty are refused, as are forty
            // parentheses: nesting has a limit.
            std::string s;
            for (int i = 0; i < 40; ++i)
                s += "NOT ";
            return s + "F2 = 1";
        }(),
    };
    Fields f;
    for (const std::string &c : cases)
        EXPECT_EQ(ARCCS_FAILED, parse(f, c)) << c;
}

TEST(WhereClause, LongConditionsAreReadToTheirEnd)
{
    Fields      f;
    std::string ok;
    // Each round adds 10 characters, giving 10240 terms before the last one.
    while (ok.size() < 100 * 1024)
        ok += "F2 = 1 OR ";
    ok += "F1 = 'last'";
    std::unique_ptr<SQLExpr> tree;
    ASSERT_EQ(0, qelsql_Parse(ok.data(), ok.size(), f.types, f.names, 5, tree));
    // All terms become kids of a single OR, so a long condition does not count as a deep one.
    ASSERT_EQ(SQLExpr::OR, tree->kind);
    EXPECT_EQ("EQ 0 'last'", nodeText(*tree->kids.back()->pred));

    /* 100 KB inside an unterminated quote, or of opening parentheses */
    EXPECT_EQ(ARCCS_FAILED, parse(f, "F1 = '" + std::string(100 * 1024, 'x')));
    // Descending one level per parenthesis to this depth could exhaust the stack; the nesting
    // limit has to end it first.
    EXPECT_EQ(ARCCS_FAILED, parse(f, std::string(100 * 1024, '(')));
    /* the reader stops at the given length, not at a terminator behind it */
    std::string cut = "F2 = 1 OR F2 = 2";
    EXPECT_EQ(0, parse(f, cut.substr(0, 6)));
    // The first nine characters end in "OR", a connective with nothing after it.
    EXPECT_EQ(ARCCS_FAILED, parse(f, cut.substr(0, 9)));
}

TEST(WhereClause, SortPutsIndexNodesFirstAndTwoFieldNodesOwnTheirValues)
{
    SQLNode a(0, SQL_EQ, 0), b(1, SQL_LIKE, 0), c(2, SQL_EQ, 0);
    a.ndxType(SQL_NDX_FILTER);
    b.ndxType(SQL_NDX_SEGMENT);
    c.ndxType(SQL_NDX_INDEX);
    SQLNode *v[] = {&a, &b, &c};
    // The array holds pointers, so the comparison receives pointers to node pointers. qsort is not
    // stable, which is why the three kinds all differ here.
    qsort(v, 3, sizeof v[0], SQLNodeSort);
    EXPECT_EQ(&c, v[0]);
    EXPECT_EQ(&b, v[1]);
    EXPECT_EQ(&a, v[2]);

    // The node takes over both values, so the test does not delete them.
    ExtSQLNode e(1, 2, SQL_LT, SQL_GT, new NdxField("x"), new NdxField(int64_t{5}, INTFIELD));
    // With two operators in sqlOp1 and sqlOp2 there is no single one to report.
    EXPECT_EQ(SQL_UNK, e.op());
    EXPECT_EQ(2u, e.fieldNum2);
    EXPECT_EQ(5, e.value2->field.numField);
}

TEST(WhereClause, BuildExtSQLNodeReadsTwoFieldPredicates)
{
    Fields f;
    // A pair is made from two plain comparisons joined by AND. The connective is the one behind
    // the pair, or SQL_UNK where the text ends; other forms give null and leave l alone.
    struct Case {
        const char *text;
        bool        made;
        unsigned    f1, f2;
        SQLTypes    op1, op2, connective;
    } const cases[] = {
        {"F1 = 'A B' AND F2 > 5 OR F3 = 1", true, 0, 1, SQL_EQ, SQL_GT, SQL_OR},
        {"F4 <= 2.5 AND F5 >= -7", true, 3, 4, SQL_LTE, SQL_GTE, SQL_UNK},
        {"F2 NOT = 1 AND F3 = 2", false, 0, 0, SQL_UNK, SQL_UNK, SQL_UNK},  /* no negation */
        {"f1 = 'A' AND F2 = 1", false, 0, 0, SQL_UNK, SQL_UNK, SQL_UNK},    /* names as written */
        {"F1 = 'A' OR F2 = 1", false, 0, 0, SQL_UNK, SQL_UNK, SQL_UNK},     /* AND between them */
        {"F2 IN ( 1 ) AND F3 = 1", false, 0, 0, SQL_UNK, SQL_UNK, SQL_UNK}, /* one value each */
        {"F2 = 1 AND", false, 0, 0, SQL_UNK, SQL_UNK, SQL_UNK},
    };
    for (const Case &c : cases) {
        std::string text = c.text;
        char       *p = &text[0];
        SQLTypes    l = SQL_UNK;
        SQLNode    *n = buildExtSQLNode(p, l, f.types, f.names);
        EXPECT_EQ(c.made, n != nullptr) << c.text;
        // The function returns the base type, so the cast is needed to reach the second field and
        // operator. It gives null for a refused text.
        auto *e = dynamic_cast<ExtSQLNode *>(n);
        if (c.made && e != nullptr) {
            EXPECT_EQ(c.f1, e->fieldNum1) << c.text;
            EXPECT_EQ(c.f2, e->fieldNum2) << c.text;
            EXPECT_EQ(c.op1, e->sqlOp1) << c.text;
            EXPECT_EQ(c.op2, e->sqlOp2) << c.text;
            EXPECT_EQ(c.connective, l) << c.text;
            EXPECT_NE(e->value1, nullptr);
            EXPECT_NE(e->value2, nullptr);
        }
        // Deleting null is allowed, so the refused cases need no branch.
        delete n;
    }
    std::string first = "F1 = 'Q' AND F2 = 4 AND F3 = 5 AND F4 = 1.0";
    char       *p = &first[0];
    SQLTypes    l = SQL_UNK;
    SQLNode    *n = buildExtSQLNode(p, l, f.types, f.names);
    ASSERT_NE(n, nullptr);
    EXPECT_STREQ(n->value1->field.charField, "Q");
    EXPECT_EQ(n->value2->field.numField, 4);
    // The AND behind the pair is consumed too, so another call can start at p.
    EXPECT_STREQ(p, " F3 = 5 AND F4 = 1.0"); /* the next pair follows */
    delete n;
}
