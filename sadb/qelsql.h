/*
 * qelsql.h - the where-clause reader of the local segment index.
 *
 * A document query on a local server carries its search condition as text:
 * "WHERE", predicates "field operator value", the connectives AND and OR,
 * NOT and parentheses. The segment index (sadb/qelndx.h) does not evaluate
 * the text itself; it reads it here into typed predicates (SQLNode) joined by
 * a tree of connectives (SQLExpr), over the field names and types of the
 * segment, and evaluates that tree against its keys and records.
 *
 * Grammar (tokens are separated by blanks, tabs, carriage returns and line
 * feeds; '(', ')', ',', the operators and quoted texts separate themselves):
 *
 *   condition := [ WHERE ] [ or ]             WHERE in any case
 *   or        := and { OR and }
 *   and       := unary { AND unary }
 *   unary     := NOT unary | "(" or ")" | predicate
 *   predicate := field [ NOT ] operator value-part
 *   operator  := "=" "<>" "<" "<=" ">" ">=" | IN | LIKE | BETWEEN
 *   value-part:= value                         (=, <>, <, <=, >, >=, LIKE)
 *              | "(" value { "," value } ")"   (IN)
 *              | value AND value               (BETWEEN)
 *   value     := 'text' (a doubled quote stands for one quote) | word
 *
 * Connectives and operator words are recognized in upper case only ("and",
 * "between" are not keywords). The field is a name of the segment's field
 * map, compared without regard to case. A text field takes quoted values; a
 * numeric field takes a number, bare or quoted, converted by the field's
 * type and refused when it is not a whole number of that type (or does not
 * fit it). "<>" is an equality with the negation flag; NOT before "<>" makes
 * it a plain equality again. LIKE with the pattern "%" or "*" alone is
 * SQL_ANY (every record); any other LIKE needs a text field.
 *
 * Every scan is bounded by the length of the text. The reader never guesses:
 * an unterminated quote or IN list, an empty IN list, a BETWEEN without its
 * second value, an unknown field or operator, a NUL inside the text, nesting
 * deeper than QELSQL_MAX_DEPTH, or anything left over after the condition
 * fails the whole text, so that no prefix of a condition is ever searched.
 *
 * Ownership: the caller owns every node and tree it gets; an SQLNode owns its
 * values, an SQLExpr its predicate and its children.
 */
#ifndef QELSQL_H
#define QELSQL_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

/* Operator of a predicate; SQL_AND and SQL_OR are also the connective that
 * follows a predicate. */
enum SQLTypes {
    SQL_AND = 0,
    SQL_OR = 1,
    SQL_EQ = 2,
    SQL_NEQ = 3,
    SQL_NOT = 4,
    SQL_LIKE = 5,
    SQL_BETWEEN = 6,
    SQL_LT = 7,
    SQL_LTE = 8,
    SQL_GT = 9,
    SQL_GTE = 10,
    SQL_IN = 11,
    SQL_ANY = 12,
    SQL_UNK = 13
};

/* How the segment index evaluates a predicate: by key lookups, as a test of
 * the segment field on each marked record, or as a test on each marked
 * record. The reader leaves it unset (0); the segment index sets it. */
enum NDXTypes { SQL_NDX_UNSET = 0, SQL_NDX_INDEX = 1, SQL_NDX_SEGMENT = 2, SQL_NDX_FILTER = 3 };

/* Type of an index field and of a value. */
enum FieldTypes { CHARFIELD = 0, DECFIELD = 1, INTFIELD = 2, SINTFIELD = 3, BIGINTFIELD = 4 };

/* The most fields of a segment index, and the field-name width. */
constexpr unsigned QELSQL_MAX_FIELDS = 32;
constexpr size_t   QELSQL_NAME_SIZE = 19;
/* The deepest nesting of parentheses and NOT that a condition may have. */
constexpr int QELSQL_MAX_DEPTH = 32;

union NdxItem {
    char   *charField; /* owned text (CHARFIELD) */
    int32_t numField;  /* INTFIELD, SINTFIELD */
    double  decField;  /* DECFIELD */
    int64_t bigintField;
};

/* One typed value. A CHARFIELD value owns a copy of its text; ok() is false
 * when that copy could not be made. */
class NdxField
{
  public:
    NdxField(const char *text, size_t len);
    explicit NdxField(const char *text);
    /* INTFIELD and SINTFIELD keep a 32-bit value, BIGINTFIELD all 64 bits. */
    NdxField(int64_t value, FieldTypes type);
    explicit NdxField(double value);
    ~NdxField();
    NdxField(const NdxField &) = delete;
    NdxField &operator=(const NdxField &) = delete;

    bool ok() const { return type != CHARFIELD || field.charField != nullptr; }

    FieldTypes type;
    NdxItem    field;
    size_t     length; /* CHARFIELD: length of the text */
};

/* One field name of a segment's field map, in field-number order. */
struct FieldMap {
    char name[QELSQL_NAME_SIZE];
};

class Ndx;

/* One predicate. */
class SQLNode
{
  public:
    SQLNode(unsigned fieldNumber, SQLTypes op, int16_t notOp);
    SQLNode(NdxField *v1, NdxField *v2);
    virtual ~SQLNode();
    SQLNode(const SQLNode &) = delete;
    SQLNode &operator=(const SQLNode &) = delete;

    SQLTypes op() const { return sqlOp; }
    int16_t  _not() const { return notOp; }
    unsigned fieldNumber() const { return fieldNumber_; }
    NDXTypes ndxType() const { return indexType; }
    void     ndxType(NDXTypes t) { indexType = t; }
    /* Flips the negation (NOT pushed down onto the predicate). */
    void negate() { notOp = static_cast<int16_t>(notOp != 0 ? 0 : 1); }

    /* The operator of a token, compared case-sensitively; SQL_UNK for any
     * other token. */
    static SQLTypes getOp(const char *token);
    /* Whether no record of the segment can satisfy the predicate, judged
     * from the segment's minimum and maximum of the field (sadb/qelndx.h):
     * true only when that is certain. */
    bool outOfRange(const Ndx *ndx) const;

    NdxField *value1 = nullptr; /* owned; IN: the list text as written */
    NdxField *value2 = nullptr; /* owned; BETWEEN: the upper value */
    /* IN: each listed value, converted by the field's type. */
    std::vector<std::unique_ptr<NdxField>> inList;

  protected:
    unsigned fieldNumber_;
    NDXTypes indexType;
    int16_t  notOp;
    SQLTypes sqlOp;
};

/* A two-field predicate (value1 belongs to the first field, value2 to the
 * second). */
class ExtSQLNode : public SQLNode
{
  public:
    ExtSQLNode(unsigned f1, unsigned f2, SQLTypes op1, SQLTypes op2, NdxField *v1, NdxField *v2);
    ~ExtSQLNode() override;

    unsigned fieldNum1;
    unsigned fieldNum2;
    SQLTypes sqlOp1;
    SQLTypes sqlOp2;
};

/* Reads the predicate at p: skips a leading WHERE (any case) and opening
 * parentheses, reads field, operator and value(s), then skips closing
 * parentheses and the connective behind them, setting lOp to SQL_AND or
 * SQL_OR (left as it was at the end of the text). Answers the new node and
 * moves p past what it read. No node with p at the end of the text (or p
 * null): nothing more to read. No node with p elsewhere: the text does not
 * form a predicate there (p stands where reading stopped). iFT gives each
 * field's type, nameMap (may be null: fields are then written as their
 * numbers) the QELSQL_MAX_FIELDS field names. */
SQLNode *buildSQLNode(char *&p, SQLTypes &lOp, FieldTypes *iFT, const FieldMap *nameMap);

/* Reads a two-field predicate at p: field 1, its operator and value, the
 * word AND, field 2, its operator and value (each a plain comparison with
 * one value, no NOT; field names compared case-sensitively), then the
 * connective as buildSQLNode. Answers the new ExtSQLNode, or no node (p
 * unchanged unless at the end) when the text does not form one. */
SQLNode *buildExtSQLNode(char *&p, SQLTypes &lOp, FieldTypes *iFT, const FieldMap *nameMap);

/* qsort order of SQLNode pointers: by ndxType, ascending (index nodes,
 * then segment nodes, then filter nodes). */
int SQLNodeSort(const void *a, const void *b);

/* A condition read into a tree. NOT never appears in it: the reader moves
 * each NOT down onto the predicates (De Morgan), and folds AND into AND and
 * OR into OR, so the tree alternates AND and OR levels over predicates. */
struct SQLExpr {
    enum Kind { PRED = 0, AND = 1, OR = 2 };
    Kind                                  kind = PRED;
    std::unique_ptr<SQLNode>              pred; /* PRED */
    std::vector<std::unique_ptr<SQLExpr>> kids; /* AND, OR: two or more */
};

/* Reads the condition text[0, len) over numFields fields (types iFT, names
 * nameMap; a field not among the first numFields names is unknown). Answers
 * 0 with *out the tree, or null for an empty condition (nothing but blanks
 * and an optional WHERE: every record); 6 (ARCCS_FAILED) when the text does
 * not parse as a whole; 9 (ARCCS_MEMORY) when memory runs out. */
int qelsql_Parse(const char *text, size_t len, const FieldTypes *iFT, const FieldMap *nameMap,
                 unsigned numFields, std::unique_ptr<SQLExpr> &out);

/* The type of an index field by its type letter: 'B' BIGINTFIELD, 'D'
 * DECFIELD, 'I' INTFIELD, 'N' SINTFIELD, any other letter CHARFIELD. */
FieldTypes qelsql_TypeOfLetter(char letter);

#endif /* QELSQL_H */
