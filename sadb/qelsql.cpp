/*
 * qelsql.cpp - the where-clause reader: a bounded tokenizer, the predicate
 * reader shared by buildSQLNode and the condition tree, and the tree reader.
 *
 * The tokenizer works on [p, end) and never looks past end; a quoted text
 * that reaches end without its closing quote, and a NUL before end, are
 * errors. Each predicate is read completely or refused, and the tree reader
 * insists on the end of the text after the condition, so nothing is ever
 * dropped silently.
 */
#include "qelsql.h"

#include "inc/qelcs.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <string>
#include <strings.h>

/* ---- values ------------------------------------------------------------------------------ */

NdxField::NdxField(const char *text, size_t len) : type(CHARFIELD), length(len)
{
    // One byte more than length is reserved for the closing NUL, so length never counts it. A
    // failed malloc leaves charField null, and since a constructor returns nothing, the readers
    // below ask ok() before they use a new value.
    field.charField = static_cast<char *>(malloc(len + 1));
    if (field.charField != nullptr) {
        // A null text arrives here with length 0 from the one-argument constructor; the test keeps
        // that null pointer out of memcpy, and the field becomes an empty text.
        if (len > 0)
            memcpy(field.charField, text, len);
        field.charField[len] = '\0';
    }
}

NdxField::NdxField(const char *text) : NdxField(text, text != nullptr ? strlen(text) : 0) {}

// A type other than BIGINTFIELD or SINTFIELD is stored as INTFIELD. The cast to 32 bits checks no
// range, so the value must fit beforehand; Reader::convert refuses numbers that do not.
NdxField::NdxField(int64_t value, FieldTypes t) : type(t), length(0)
{
    if (t == BIGINTFIELD) {
        field.bigintField = value;
    } else {
        type = t == SINTFIELD ? SINTFIELD : INTFIELD;
        field.numField = static_cast<int32_t>(value);
    }
}

NdxField::NdxField(double value) : type(DECFIELD), length(0)
{
    field.decField = value;
}

NdxField::~NdxField()
{
    // The type tells which member of field is in use. Just the text form owns memory, so freeing
    // on another type would hand a number to free().
    if (type == CHARFIELD)
        free(field.charField);
}

/* ---- nodes ------------------------------------------------------------------------------- */

SQLNode::SQLNode(unsigned fieldNumber, SQLTypes op, int16_t neg)
    : fieldNumber_(fieldNumber), indexType(SQL_NDX_UNSET), notOp(neg), sqlOp(op)
{
}

// Base for ExtSQLNode, which keeps its own two field numbers and operators; the single field
// number and operator here therefore stay 0 and SQL_UNK. The node takes ownership of both values.
SQLNode::SQLNode(NdxField *v1, NdxField *v2)
    : value1(v1), value2(v2), fieldNumber_(0), indexType(SQL_NDX_UNSET), notOp(0), sqlOp(SQL_UNK)
{
}

// A node owns its two values. Code that moves a value to another node must first set the pointer
// here to null, as buildExtSQLNode does, or the value would be freed twice.
SQLNode::~SQLNode()
{
    delete value1;
    delete value2;
}

// Field f1 is compared by op1 with v1, and f2 by op2 with v2; the values go to the base class,
// which frees them.
ExtSQLNode::ExtSQLNode(unsigned f1, unsigned f2, SQLTypes op1, SQLTypes op2, NdxField *v1,
                       NdxField *v2)
    : SQLNode(v1, v2), fieldNum1(f1), fieldNum2(f2), sqlOp1(op1), sqlOp2(op2)
{
}

ExtSQLNode::~ExtSQLNode() = default;

namespace
{

struct OpToken {
    const char *token;
    SQLTypes    op;
};

// Tokens are compared whole and with regard to case, so the order of the entries does not matter
// and "like" is not found. AND and OR are absent because they join predicates and are recognized
// by the callers.
const OpToken kOpTokens[] = {
    {"=", SQL_EQ},      {"<>", SQL_NEQ},          {"NOT", SQL_NOT}, {"IN", SQL_IN},
    {"LIKE", SQL_LIKE}, {"BETWEEN", SQL_BETWEEN}, {"<", SQL_LT},    {">", SQL_GT},
    {"<=", SQL_LTE},    {">=", SQL_GTE},
};

} // namespace

SQLTypes SQLNode::getOp(const char *token)
{
    if (token == nullptr)
        return SQL_UNK;
    for (const OpToken &t : kOpTokens)
        if (strcmp(t.token, token) == 0)
            return t.op;
    return SQL_UNK;
}

// Comparison function in the form qsort expects: the array elements are node pointers, so each
// argument is a pointer to a pointer. Sorts by ascending ndxType; nodes of equal type compare as 0
// and get no defined order among themselves. A null element is not allowed.
int SQLNodeSort(const void *a, const void *b)
{
    const SQLNode *x = *static_cast<const SQLNode *const *>(a);
    const SQLNode *y = *static_cast<const SQLNode *const *>(b);
    int            kx = static_cast<int>(x->ndxType());
    int            ky = static_cast<int>(y->ndxType());
    return kx < ky ? -1 : (kx > ky ? 1 : 0);
}

// Letters count in upper case only; any other character, a lower-case 'i' included, makes a text
// field.
FieldTypes qelsql_TypeOfLetter(char letter)
{
    switch (letter) {
    case 'B':
        return BIGINTFIELD;
    case 'D':
        return DECFIELD;
    case 'I':
        return INTFIELD;
    case 'N':
        return SINTFIELD;
    default:
        return CHARFIELD;
    }
}

/* ---- tokenizer ---------------------------------------------------------------------------- */

namespace
{

// TK_BAD is kept apart from TK_END so that a stray NUL or an unclosed quote cannot pass for the
// regular end of the text. No grammar rule accepts it, so it makes the reading fail.
enum TokKind { TK_END, TK_WORD, TK_TEXT, TK_LPAREN, TK_RPAREN, TK_COMMA, TK_OP, TK_BAD };

// The two pointers refer to the caller's text, which must outlive the token. For a quoted text
// they include the quotes while the text member does not: 'A' spans three characters but holds
// one.
struct Token {
    TokKind     kind = TK_END;
    const char *start = nullptr; /* first character in the text */
    const char *stop = nullptr;  /* one past the last character */
    std::string text;            /* word or operator as written; a quoted text unquoted */
};

bool sqlp_Blank(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Signs, dots, '%' and '*' are no delimiters, so -12.5 or a bare * comes out as one word. A NUL
// ends a word and is then reported as the next token.
bool sqlp_Delimiter(char c)
{
    return sqlp_Blank(c) || c == '(' || c == ')' || c == ',' || c == '=' || c == '<' || c == '>' ||
           c == '\'' || c == '\0';
}

// The read position is the whole state of the tokenizer. Readers that share one Lexer by reference
// therefore continue where the last one stopped, and going back means restoring that one pointer.
class Lexer
{
  public:
    Lexer(const char *p, const char *end) : p_(p), end_(end) {}

    const char *pos() const { return p_; }
    const char *end() const { return end_; }

    Token next()
    {
        Token t;
        while (p_ < end_ && sqlp_Blank(*p_))
            ++p_;
        t.start = p_;
        if (p_ == end_) {
            t.kind = TK_END;
            t.stop = p_;
            return t;
        }
        char c = *p_;
        // The position does not move past the NUL, so each later call reports TK_BAD again and
        // reading cannot resume behind it.
        if (c == '\0') {
            t.kind = TK_BAD;
        } else if (c == '(' || c == ')' || c == ',') {
            t.kind = c == '(' ? TK_LPAREN : (c == ')' ? TK_RPAREN : TK_COMMA);
            ++p_;
        } else if (c == '=' || c == '<' || c == '>') {
            t.kind = TK_OP;
            t.text.assign(1, c);
            ++p_;
            // Takes the longer operator where there is one: "A<=5" gives A, <= and 5. The
            // characters must be adjacent, so "< =" gives two operators, which the predicate
            // reader refuses.
            if (p_ < end_ && ((c == '<' && (*p_ == '>' || *p_ == '=')) || (c == '>' && *p_ == '=')))
                t.text.push_back(*p_++);
        } else if (c == '\'') {
            readQuoted(t);
        } else {
            // The current character is no delimiter at this point, so the word has at least one
            // character and the position always advances.
            const char *s = p_;
            while (p_ < end_ && !sqlp_Delimiter(*p_))
                ++p_;
            t.kind = TK_WORD;
            t.text.assign(s, static_cast<size_t>(p_ - s));
        }
        t.stop = p_;
        return t;
    }

    // Scans the token and puts the position back; the following next() scans it again and returns
    // the same token.
    Token peek()
    {
        const char *save = p_;
        Token       t = next();
        p_ = save;
        return t;
    }

  private:
    /* A quoted text runs to the next single quote that is not doubled; a
     * doubled quote inside stands for one quote (the form the condition
     * writer of the client uses). */
    void readQuoted(Token &t)
    {
        // Collects the text piece by piece. For 'it''s' the first round appends it, the doubled
        // quote adds one quote, and the second round appends s and finds the closing quote. Two
        // quotes alone give an empty text, which is still a valid TK_TEXT.
        ++p_;
        for (;;) {
            const char *q = p_;
            while (q < end_ && *q != '\'' && *q != '\0')
                ++q;
            t.text.append(p_, static_cast<size_t>(q - p_));
            if (q == end_ || *q == '\0') {
                t.kind = TK_BAD; /* no closing quote before the end of the text */
                p_ = q;
                return;
            }
            // The bound is tested before the character after the quote is read; a quote in the
            // last position therefore closes the text.
            if (q + 1 < end_ && q[1] == '\'') {
                t.text.push_back('\'');
                p_ = q + 2;
                continue;
            }
            p_ = q + 1;
            t.kind = TK_TEXT;
            return;
        }
    }

    const char *p_;
    const char *end_;
};

// Keywords match in upper case only, and a quoted 'AND' is a value because its kind is TK_TEXT.
bool sqlp_IsWord(const Token &t, const char *w)
{
    return t.kind == TK_WORD && t.text == w;
}

/* ---- number conversion -------------------------------------------------------------------- */

/* The text without surrounding blanks; false when nothing is left. */
bool sqlp_Trim(const std::string &s, std::string &out)
{
    size_t b = 0, e = s.size();
    while (b < e && sqlp_Blank(s[b]))
        ++b;
    while (e > b && sqlp_Blank(s[e - 1]))
        --e;
    out.assign(s, b, e - b);
    return !out.empty();
}

bool sqlp_ToInt64(const std::string &s, int64_t &v)
{
    std::string t;
    if (!sqlp_Trim(s, t))
        return false;
    // strtoll reports overflow through errno and does not clear it on success, so an old ERANGE
    // would make a good number fail.
    errno = 0;
    char     *e = nullptr;
    long long x = strtoll(t.c_str(), &e, 10);
    // Refuses text without digits, text with a rest such as "12x", and numbers outside 64 bits.
    // The base is fixed at 10, so "010" is ten.
    if (e == t.c_str() || *e != '\0' || errno == ERANGE)
        return false;
    v = static_cast<int64_t>(x);
    return true;
}

bool sqlp_ToDouble(const std::string &s, double &v)
{
    std::string t;
    if (!sqlp_Trim(s, t))
        return false;
    errno = 0;
    char  *e = nullptr;
    double x = strtod(t.c_str(), &e);
    // The finite test covers overflow ("1e400" becomes infinite) as well as the words inf and nan,
    // which strtod accepts. errno is not tested, so a number too small to represent is taken as
    // the tiny or zero result.
    if (e == t.c_str() || *e != '\0' || !std::isfinite(x))
        return false;
    v = x;
    return true;
}

/* ---- predicate reader -------------------------------------------------------------------- */

class Reader
{
  public:
    // The count is capped at QELSQL_MAX_FIELDS, and within it both arrays are indexed without
    // further checks. They are borrowed and must stay valid while the reader is in use.
    Reader(const FieldTypes *iFT, const FieldMap *names, unsigned numFields)
        : iFT_(iFT), names_(names),
          numFields_(numFields > QELSQL_MAX_FIELDS ? QELSQL_MAX_FIELDS : numFields)
    {
    }

    /* Reads the predicate whose field token is field; 0, 6 or 9. */
    int predicate(Lexer &lx, const Token &field, std::unique_ptr<SQLNode> &out)
    {
        int fn = fieldNumber(field);
        if (fn < 0)
            return ARCCS_FAILED;
        FieldTypes ft = iFT_[fn];
        Token      t = lx.next();
        int16_t    neg = 0;
        if (sqlp_IsWord(t, "NOT")) {
            neg = 1;
            t = lx.next();
        }
        // Just an operator or a bare word can name an operation; a quoted 'LIKE' has another kind
        // and gives SQL_UNK.
        SQLTypes op =
            t.kind == TK_OP || t.kind == TK_WORD ? SQLNode::getOp(t.text.c_str()) : SQL_UNK;
        // There is no separate "not equal" node: "F <> 5" becomes SQL_EQ with the negation set,
        // and "F NOT <> 5" cancels out to a plain SQL_EQ.
        if (op == SQL_NEQ) {
            op = SQL_EQ;
            neg = static_cast<int16_t>(neg != 0 ? 0 : 1);
        }
        // SQL_NOT can turn up here only as a second NOT, as in "F NOT NOT = 5", because the first
        // was consumed above.
        if (op == SQL_UNK || op == SQL_NOT)
            return ARCCS_FAILED;

        // The parts stay in owning pointers until the node exists, so each early return frees what
        // has been read so far.
        std::unique_ptr<NdxField>              v1, v2;
        std::vector<std::unique_ptr<NdxField>> list;
        int                                    rc = ARCCS_OKAY;
        switch (op) {
        case SQL_IN:
            rc = inList(lx, ft, v1, list);
            break;
        case SQL_BETWEEN:
            rc = value(lx, ft, v1);
            // The AND between the bounds is consumed here. In "A BETWEEN 1 AND 5 AND B = 2" the
            // tree reader thus sees just the second AND as a connection of predicates.
            if (rc == ARCCS_OKAY && !sqlp_IsWord(lx.next(), "AND"))
                rc = ARCCS_FAILED;
            if (rc == ARCCS_OKAY)
                rc = value(lx, ft, v2);
            break;
        case SQL_LIKE:
            // The call may change op to SQL_ANY, which is why the node is built after the switch
            // and not before it.
            rc = pattern(lx, ft, op, v1);
            break;
        default:
            rc = value(lx, ft, v1);
            break;
        }
        if (rc != ARCCS_OKAY)
            return rc;
        std::unique_ptr<SQLNode> node(new (std::nothrow)
                                          SQLNode(static_cast<unsigned>(fn), op, neg));
        if (!node)
            return ARCCS_MEMORY;
        // The node takes the values over only after its allocation succeeded; releasing them
        // earlier would lose them on a failure.
        node->value1 = v1.release();
        node->value2 = v2.release();
        node->inList = std::move(list);
        out = std::move(node);
        return ARCCS_OKAY;
    }

  private:
    /* Index of the field: the first of the names that equals the token
     * without regard to case, or without a name map the token's decimal
     * value; -1 when it is none of the fields. */
    int fieldNumber(const Token &t) const
    {
        if (t.kind != TK_WORD)
            return -1;
        // Without names the field token must be a number from 0 to numFields_ - 1; with 10 fields
        // "9" is accepted and "10" is refused.
        if (names_ == nullptr) {
            int64_t v = 0;
            if (!sqlp_ToInt64(t.text, v) || v < 0 || v >= static_cast<int64_t>(numFields_))
                return -1;
            return static_cast<int>(v);
        }
        if (t.text.size() >= QELSQL_NAME_SIZE)
            return -1;
        // Entries with an empty name are skipped. The result also indexes the type array, so both
        // arrays must list the fields in the same order.
        for (unsigned i = 0; i < numFields_; ++i)
            if (names_[i].name[0] != '\0' && strcasecmp(names_[i].name, t.text.c_str()) == 0)
                return static_cast<int>(i);
        return -1;
    }

    /* One value converted by the field's type: a text field takes a quoted
     * text; a numeric one a bare or quoted number that fits its type. */
    static int convert(const Token &t, FieldTypes ft, std::unique_ptr<NdxField> &out)
    {
        // A text field refuses a bare word, so NAME = Smith fails while NAME = 'Smith' is read.
        // For a numeric field 12 and '12' are equal, but an empty quoted text fails because no
        // number is left after trimming.
        NdxField *f = nullptr;
        if (ft == CHARFIELD) {
            if (t.kind != TK_TEXT)
                return ARCCS_FAILED;
            f = new (std::nothrow) NdxField(t.text.data(), t.text.size());
        } else {
            if (t.kind != TK_TEXT && t.kind != TK_WORD)
                return ARCCS_FAILED;
            if (ft == DECFIELD) {
                double d = 0;
                if (!sqlp_ToDouble(t.text, d))
                    return ARCCS_FAILED;
                f = new (std::nothrow) NdxField(d);
            } else {
                int64_t v = 0;
                if (!sqlp_ToInt64(t.text, v))
                    return ARCCS_FAILED;
                // Out-of-range numbers are refused, not cut: 40000 is valid for INTFIELD but fails
                // for SINTFIELD, whose largest value is 32767.
                if (ft == INTFIELD && (v < std::numeric_limits<int32_t>::min() ||
                                       v > std::numeric_limits<int32_t>::max()))
                    return ARCCS_FAILED;
                if (ft == SINTFIELD && (v < std::numeric_limits<int16_t>::min() ||
                                        v > std::numeric_limits<int16_t>::max()))
                    return ARCCS_FAILED;
                /* a small-integer value is held as a 32-bit value */
                f = new (std::nothrow) NdxField(v, ft == BIGINTFIELD ? BIGINTFIELD : INTFIELD);
            }
        }
        // Covers both a failed new and a field whose text buffer could not be allocated; delete
        // accepts the null of the first case.
        if (f == nullptr || !f->ok()) {
            delete f;
            return ARCCS_MEMORY;
        }
        out.reset(f);
        return ARCCS_OKAY;
    }

    static int value(Lexer &lx, FieldTypes ft, std::unique_ptr<NdxField> &out)
    {
        return convert(lx.next(), ft, out);
    }

    /* LIKE: the pattern "%" or "*" alone matches every record (SQL_ANY, on
     * any field); any other pattern needs a text field. */
    static int pattern(Lexer &lx, FieldTypes ft, SQLTypes &op, std::unique_ptr<NdxField> &out)
    {
        Token t = lx.next();
        if (t.kind != TK_TEXT && t.kind != TK_WORD)
            return ARCCS_FAILED;
        // This test comes before the type check, so LIKE '%' also works on a numeric field. The
        // wildcard may be bare or quoted; any other pattern must be quoted, because convert takes
        // nothing else for a text field.
        if (t.text == "%" || t.text == "*") {
            op = SQL_ANY;
            out.reset(new (std::nothrow) NdxField(t.text.data(), t.text.size()));
            return out && out->ok() ? ARCCS_OKAY : ARCCS_MEMORY;
        }
        if (ft != CHARFIELD)
            return ARCCS_FAILED;
        return convert(t, ft, out);
    }

    /* IN ( v1 , v2 , ... ): at least one value; value1 keeps the list as
     * written between the parentheses, each entry is converted. */
    static int inList(Lexer &lx, FieldTypes ft, std::unique_ptr<NdxField> &text,
                      std::vector<std::unique_ptr<NdxField>> &list)
    {
        if (lx.next().kind != TK_LPAREN)
            return ARCCS_FAILED;
        const char *first = nullptr, *last = nullptr;
        for (;;) {
            Token t = lx.next();
            // The first token's start and the last value's stop bound the copy made below. For "IN
            // ( 1 , 2 )" value1 becomes "1 , 2", without the outer blanks; quotes around text
            // values are kept.
            if (first == nullptr)
                first = t.start;
            std::unique_ptr<NdxField> v;
            int                       rc = convert(t, ft, v);
            // An empty list or a trailing comma fails here, since the closing parenthesis arrives
            // where a value is due and convert refuses it.
            if (rc != ARCCS_OKAY)
                return rc;
            last = t.stop;
            list.push_back(std::move(v));
            Token sep = lx.next();
            if (sep.kind == TK_RPAREN)
                break;
            if (sep.kind != TK_COMMA)
                return ARCCS_FAILED;
        }
        text.reset(new (std::nothrow) NdxField(first, static_cast<size_t>(last - first)));
        return text && text->ok() ? ARCCS_OKAY : ARCCS_MEMORY;
    }

    const FieldTypes *iFT_;
    const FieldMap   *names_;
    unsigned          numFields_;
};

/* ---- condition tree ----------------------------------------------------------------------- */

class TreeReader
{
  public:
    TreeReader(Lexer &lx, Reader &rd) : lx_(lx), rd_(rd) {}

    /* or := and { OR and }. Under a negation the levels swap (De Morgan):
     * NOT (a OR b) is (NOT a) AND (NOT b). */
    int disjunction(int depth, bool neg, std::unique_ptr<SQLExpr> &out)
    {
        // Operands are read by conjunction, whose own operands come from unary, so AND binds
        // tighter than OR: "A = 1 OR B = 2 AND C = 3" groups the last two.
        return level(depth, neg, "OR", SQLExpr::OR, &TreeReader::conjunction, out);
    }

    int conjunction(int depth, bool neg, std::unique_ptr<SQLExpr> &out)
    {
        return level(depth, neg, "AND", SQLExpr::AND, &TreeReader::unary, out);
    }

  private:
    typedef int (TreeReader::*Step)(int, bool, std::unique_ptr<SQLExpr> &);

    // Reads one operand with step, then more for as long as word follows. A different word or a
    // closing parenthesis is only peeked at and left for the caller, which decides whether it fits
    // there.
    int level(int depth, bool neg, const char *word, SQLExpr::Kind kind, Step step,
              std::unique_ptr<SQLExpr> &out)
    {
        std::unique_ptr<SQLExpr> first;
        int                      rc = (this->*step)(depth, neg, first);
        if (rc != ARCCS_OKAY)
            return rc;
        // A single operand is passed up without a group around it, so a group made below has at
        // least two operands.
        if (!sqlp_IsWord(lx_.peek(), word)) {
            out = std::move(first);
            return ARCCS_OKAY;
        }
        // For NOT (A = 1 OR B = 2) neg is true, so the OR level builds an AND group; the negation
        // itself is applied to the two leaves in unary.
        SQLExpr::Kind k = neg ? (kind == SQLExpr::OR ? SQLExpr::AND : SQLExpr::OR) : kind;
        std::unique_ptr<SQLExpr> group(new (std::nothrow) SQLExpr);
        if (!group)
            return ARCCS_MEMORY;
        group->kind = k;
        adopt(*group, std::move(first));
        while (sqlp_IsWord(lx_.peek(), word)) {
            lx_.next();
            std::unique_ptr<SQLExpr> more;
            rc = (this->*step)(depth, neg, more);
            if (rc != ARCCS_OKAY)
                return rc;
            adopt(*group, std::move(more));
        }
        out = std::move(group);
        return ARCCS_OKAY;
    }

    /* A child of the same kind gives its children instead (AND into AND). */
    static void adopt(SQLExpr &group, std::unique_ptr<SQLExpr> kid)
    {
        // "A = 1 AND (B = 2 AND C = 3)" thus becomes one AND group with three children. The order
        // of the operands is kept, and the emptied inner group is freed on return.
        if (kid->kind == group.kind) {
            for (auto &k : kid->kids)
                group.kids.push_back(std::move(k));
        } else {
            group.kids.push_back(std::move(kid));
        }
    }

    int unary(int depth, bool neg, std::unique_ptr<SQLExpr> &out)
    {
        // Each NOT and each open parenthesis costs one level, which bounds the recursion on the
        // stack for hostile or very long nesting. The depth is passed by value, so conditions side
        // by side do not add up.
        if (depth >= QELSQL_MAX_DEPTH)
            return ARCCS_FAILED;
        Token t = lx_.next();
        // NOT applies to the next operand alone: in "NOT A = 1 AND B = 2" just the first predicate
        // is negated. A second NOT turns neg back.
        if (sqlp_IsWord(t, "NOT"))
            return unary(depth + 1, !neg, out);
        if (t.kind == TK_LPAREN) {
            int rc = disjunction(depth + 1, neg, out);
            if (rc != ARCCS_OKAY)
                return rc;
            return lx_.next().kind == TK_RPAREN ? ARCCS_OKAY : ARCCS_FAILED;
        }
        std::unique_ptr<SQLNode> node;
        int                      rc = rd_.predicate(lx_, t, node);
        if (rc != ARCCS_OKAY)
            return rc;
        // The negation ends in the predicate, on top of a NOT or <> it already has, so the tree
        // needs no node kind for NOT.
        if (neg)
            node->negate();
        std::unique_ptr<SQLExpr> leaf(new (std::nothrow) SQLExpr);
        if (!leaf)
            return ARCCS_MEMORY;
        leaf->kind = SQLExpr::PRED;
        leaf->pred = std::move(node);
        out = std::move(leaf);
        return ARCCS_OKAY;
    }

    // Both objects are borrowed from qelsql_Parse. The predicate reader gets the same Lexer, so it
    // leaves the position just behind the predicate.
    Lexer  &lx_;
    Reader &rd_;
};

// WHERE is accepted in any case, unlike AND, OR and NOT.
bool sqlp_IsWhere(const Token &t)
{
    return t.kind == TK_WORD && strcasecmp(t.text.c_str(), "WHERE") == 0;
}

} // namespace

int qelsql_Parse(const char *text, size_t len, const FieldTypes *iFT, const FieldMap *nameMap,
                 unsigned numFields, std::unique_ptr<SQLExpr> &out)
{
    // Clearing first means that a failure leaves no old tree behind. A null tree together with
    // ARCCS_OKAY means there is no condition, which a caller must tell apart from an error by the
    // return code.
    out.reset();
    if (text == nullptr || len == 0)
        return ARCCS_OKAY;
    if (iFT == nullptr)
        return ARCCS_FAILED;
    try {
        Lexer  lx(text, text + len);
        Reader rd(iFT, nameMap, numFields);
        if (sqlp_IsWhere(lx.peek()))
            lx.next();
        // A text of blanks or a lone WHERE counts as no condition, like an empty text.
        if (lx.peek().kind == TK_END)
            return ARCCS_OKAY;
        TreeReader               tr(lx, rd);
        std::unique_ptr<SQLExpr> tree;
        int                      rc = tr.disjunction(0, false, tree);
        if (rc != ARCCS_OKAY)
            return rc;
        // Without this test "A = 1 )" or "A = 1 B = 2" would be accepted with its rest ignored.
        if (lx.next().kind != TK_END)
            return ARCCS_FAILED;
        out = std::move(tree);
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        // The explicit allocations use nothrow, but the strings and vectors inside the readers
        // throw; this turns both ways of running out of memory into the same code.
        return ARCCS_MEMORY;
    }
}

// Reads one predicate per call and moves p behind it and its AND or OR, so repeated calls walk
// through a condition. The caller owns the node. lOp is set only when a connecting word follows
// and otherwise keeps its value. Parentheses are skipped without being counted, so the grouping
// does not show in the result.
SQLNode *buildSQLNode(char *&p, SQLTypes &lOp, FieldTypes *iFT, const FieldMap *nameMap)
{
    if (p == nullptr || iFT == nullptr)
        return nullptr;
    char *end = p + strlen(p);
    try {
        Lexer lx(p, end);
        Token t = lx.next();
        if (sqlp_IsWhere(t))
            t = lx.next();
        while (t.kind == TK_LPAREN)
            t = lx.next();
        if (t.kind == TK_END) {
            // Null with p at the end of the text means nothing was left to read; after a syntax
            // error p points at the token where reading stopped instead.
            p = end;
            return nullptr;
        }
        // The offset is added to p because the token holds const pointers while p is a writable
        // one.
        char                    *start = p + (t.start - p);
        // No field count is passed in, so the limit is the full QELSQL_MAX_FIELDS and the caller's
        // arrays must be large enough for it.
        Reader                   rd(iFT, nameMap, QELSQL_MAX_FIELDS);
        std::unique_ptr<SQLNode> node;
        if (rd.predicate(lx, t, node) != ARCCS_OKAY) {
            p = start;
            return nullptr;
        }
        t = lx.next();
        while (t.kind == TK_RPAREN)
            t = lx.next();
        if (sqlp_IsWord(t, "AND") || sqlp_IsWord(t, "OR")) {
            lOp = t.text == "AND" ? SQL_AND : SQL_OR;
            p = p + (t.stop - p);
        } else if (t.kind == TK_END) {
            p = end;
        } else {
            // The predicate was valid but something other than a connection follows. The node is
            // freed by its owning pointer, and p shows the unexpected token.
            p = p + (t.start - p);
            return nullptr;
        }
        return node.release();
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}

// Reads exactly two simple comparisons joined by AND, such as "A >= 1 AND B < 5", into one node.
// Text of another form gives null with p and lOp unchanged, so the caller can still read it in
// another way.
SQLNode *buildExtSQLNode(char *&p, SQLTypes &lOp, FieldTypes *iFT, const FieldMap *nameMap)
{
    if (p == nullptr || iFT == nullptr)
        return nullptr;
    char *end = p + strlen(p);
    try {
        Lexer                    lx(p, end);
        Reader                   rd(iFT, nameMap, QELSQL_MAX_FIELDS);
        std::unique_ptr<SQLNode> part[2];
        unsigned                 field[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            if (i == 1 && !sqlp_IsWord(lx.next(), "AND"))
                return nullptr;
            Token t = lx.next();
            if (i == 0 && t.kind == TK_END) {
                p = end;
                return nullptr;
            }
            /* one plain predicate per field: no negation, one value; the
             * names compare case-sensitively */
            if (rd.predicate(lx, t, part[i]) != ARCCS_OKAY || part[i]->_not() != 0 ||
                part[i]->value1 == nullptr || part[i]->value2 != nullptr ||
                part[i]->op() == SQL_IN || part[i]->op() == SQL_ANY)
                return nullptr;
            field[i] = part[i]->fieldNumber();
            if (nameMap != nullptr && strcmp(nameMap[field[i]].name, t.text.c_str()) != 0)
                return nullptr;
        }
        Token t = lx.next();
        if (sqlp_IsWord(t, "AND") || sqlp_IsWord(t, "OR")) {
            lOp = t.text == "AND" ? SQL_AND : SQL_OR;
            p = p + (t.stop - p);
        } else if (t.kind == TK_END) {
            p = end;
        } else {
            return nullptr;
        }
        // The pointers in the two parts are cleared before the parts go out of scope, because
        // their destructors would otherwise free values that the new node holds.
        NdxField *v1 = part[0]->value1, *v2 = part[1]->value1;
        part[0]->value1 = part[1]->value1 = nullptr;
        ExtSQLNode *node =
            new (std::nothrow) ExtSQLNode(field[0], field[1], part[0]->op(), part[1]->op(), v1, v2);
        // The values have no owner when the allocation failed, so they are freed here.
        if (node == nullptr) {
            delete v1;
            delete v2;
        }
        return node;
    } catch (const std::bad_alloc &) {
        return nullptr;
    }
}
