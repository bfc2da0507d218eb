/*
 * exptokens.h - find-expression token lists for tests, from a postfix
 * text such as "F1 'ABC' EQUAL" (nothing in the system builds them).
 *
 * Words are separated by blanks:
 *   F<n>        a field token for the document's n-th field (FieldNum n-1)
 *   a number    a number token ("12", "-2", "1234.5", "1e3")
 *   'text'      a string token; '' stands for one quote, blanks are kept
 *   NAME        an operator token: the operator's name without CSV_EXP_OP_
 *               ("EQUAL", "LSPLIT", ...), taking its usual operand count
 *   NAME/<k>    the same operator claiming k operands
 *   ( ) , END   the parser's own tokens, which evaluation passes over
 * A word that is none of these makes Parse fail (the test's own mistake).
 * The list and its texts live as long as the ExpTokens.
 */
#ifndef QEL_EXPTOKENS_H
#define QEL_EXPTOKENS_H

#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>

#include "com/lg/qelcsv.h"

namespace exptokens
{

struct OpName {
    const char *name;
    CsvExpOp    op;
    int         operands;
};

/* The operators by name with the operand counts a parser gives them. */
inline const OpName *FindOp(const std::string &name)
{
    static const OpName kNames[] = {
        {"EQUAL", CSV_EXP_OP_EQUAL, 2},
        {"NOT_EQUAL", CSV_EXP_OP_NOT_EQUAL, 2},
        {"LESS_THAN", CSV_EXP_OP_LESS_THAN, 2},
        {"LESS_THAN_EQUAL", CSV_EXP_OP_LESS_THAN_EQUAL, 2},
        {"GRTR_THAN", CSV_EXP_OP_GRTR_THAN, 2},
        {"GRTR_THAN_EQUAL", CSV_EXP_OP_GRTR_THAN_EQUAL, 2},
        {"AND", CSV_EXP_OP_AND, 2},
        {"OR", CSV_EXP_OP_OR, 2},
        {"PLUS", CSV_EXP_OP_PLUS, 2},
        {"MINUS", CSV_EXP_OP_MINUS, 2},
        {"TIMES", CSV_EXP_OP_TIMES, 2},
        {"DIVIDED_BY", CSV_EXP_OP_DIVIDED_BY, 2},
        {"MODULO", CSV_EXP_OP_MODULO, 2},
        {"POWER", CSV_EXP_OP_POWER, 2},
        {"UNARY_PLUS", CSV_EXP_OP_UNARY_PLUS, 1},
        {"UNARY_MINUS", CSV_EXP_OP_UNARY_MINUS, 1},
        {"MIN", CSV_EXP_OP_MIN, 2},
        {"MAX", CSV_EXP_OP_MAX, 2},
        {"DATE", CSV_EXP_OP_DATE, 5},
        {"TODAY", CSV_EXP_OP_TODAY, 3},
        {"DAY", CSV_EXP_OP_DAY, 1},
        {"MONTH", CSV_EXP_OP_MONTH, 1},
        {"YEAR", CSV_EXP_OP_YEAR, 1},
        {"QTR", CSV_EXP_OP_QTR, 1},
        {"ABS", CSV_EXP_OP_ABS, 1},
        {"NUM", CSV_EXP_OP_NUM, 1},
        {"STR", CSV_EXP_OP_STR, 3},
        {"SUBSTR", CSV_EXP_OP_SUBSTR, 3},
        {"INSTR", CSV_EXP_OP_INSTR, 2},
        {"LEN", CSV_EXP_OP_LEN, 1},
        {"LTRIM", CSV_EXP_OP_LTRIM, 1},
        {"RTRIM", CSV_EXP_OP_RTRIM, 1},
        {"LEFT", CSV_EXP_OP_LEFT, 2},
        {"RIGHT", CSV_EXP_OP_RIGHT, 2},
        {"LSPLIT", CSV_EXP_OP_LSPLIT, 4},
        {"UPPER", CSV_EXP_OP_UPPER, 1},
        {"LOWER", CSV_EXP_OP_LOWER, 1},
        {"LINENO", CSV_EXP_OP_LINENO, 0},
        {"SQRT", CSV_EXP_OP_SQRT, 1},
        {"EXP", CSV_EXP_OP_EXP, 1},
        {"ROUND", CSV_EXP_OP_ROUND, 2},
        {"SPACE", CSV_EXP_OP_SPACE, 1},
        {"ISALPHA", CSV_EXP_OP_ISALPHA, 1},
        {"ISDIGIT", CSV_EXP_OP_ISDIGIT, 1},
        {"ISEMPTY", CSV_EXP_OP_ISEMPTY, 1},
        {"ISUPPER", CSV_EXP_OP_ISUPPER, 1},
        {"ISLOWER", CSV_EXP_OP_ISLOWER, 1},
        {"IF", CSV_EXP_OP_IF, 3},
        {"RMCHARS", CSV_EXP_OP_RMCHARS, 2},
        {"OPEN_PAREN", CSV_EXP_OP_OPEN_PAREN, 0},
        {"CLOSE_PAREN", CSV_EXP_OP_CLOSE_PAREN, 0},
    };
    for (const OpName &n : kNames)
        if (name == n.name)
            return &n;
    return nullptr;
}

class ExpTokens
{
  public:
    /* False (with the list empty) when a word cannot be read. */
    bool Parse(const std::string &text)
    {
        tokens_.clear();
        texts_.clear();
        size_t i = 0;
        while (i < text.size()) {
            if (text[i] == ' ') {
                ++i;
                continue;
            }
            CsvExpToken t{};
            if (text[i] == '\'') {
                std::string s;
                for (++i;; ++i) {
                    if (i >= text.size())
                        return Fail();
                    if (text[i] == '\'') {
                        if (i + 1 < text.size() && text[i + 1] == '\'') {
                            s += '\'';
                            ++i;
                            continue;
                        }
                        ++i;
                        break;
                    }
                    s += text[i];
                }
                texts_.push_back(s);
                t.Type = CSV_EXP_TYPE_STRING;
                t.pString = &texts_.back()[0];
                tokens_.push_back(t);
                continue;
            }
            size_t      end = text.find(' ', i);
            std::string w = text.substr(i, end == std::string::npos ? std::string::npos : end - i);
            i = end == std::string::npos ? text.size() : end;
            if (!Word(w, &t))
                return Fail();
            tokens_.push_back(t);
        }
        Link();
        return true;
    }

    /* The first token, or null for an empty list. */
    CsvExpToken *First() { return tokens_.empty() ? nullptr : &tokens_.front(); }
    size_t       Size() const { return tokens_.size(); }

  private:
    bool Word(const std::string &w, CsvExpToken *t)
    {
        static const struct {
            const char *word;
            CsvExpType  type;
        } kParser[] = {{"(", CSV_EXP_TYPE_OPEN_PAREN},
                       {")", CSV_EXP_TYPE_CLOSE_PAREN},
                       {",", CSV_EXP_TYPE_ARG_SEP},
                       {"END", CSV_EXP_TYPE_END}};
        for (const auto &p : kParser)
            if (w == p.word) {
                t->Type = p.type;
                return true;
            }
        if (w.size() > 1 && w[0] == 'F' && w.find_first_not_of("0123456789", 1) == w.npos) {
            t->Type = CSV_EXP_TYPE_FIELD;
            t->FieldNum = static_cast<CsvNum>(atoi(w.c_str() + 1) - 1);
            return true;
        }
        if (strchr("0123456789+-.", w[0]) != nullptr && w != "+" && w != "-") {
            char  *end = nullptr;
            double n = strtod(w.c_str(), &end);
            if (end == nullptr || *end != '\0')
                return false;
            t->Type = CSV_EXP_TYPE_NUMBER;
            t->Number = n;
            return true;
        }
        size_t        slash = w.find('/');
        const OpName *op = FindOp(w.substr(0, slash));
        if (op == nullptr)
            return false;
        t->Type = CSV_EXP_TYPE_OPERATOR;
        t->Operator = op->op;
        t->NumOperands = slash == w.npos ? op->operands : atoi(w.c_str() + slash + 1);
        return true;
    }

    bool Fail()
    {
        tokens_.clear();
        texts_.clear();
        return false;
    }

    void Link()
    {
        for (size_t k = 0; k < tokens_.size(); ++k) {
            tokens_[k].Index = static_cast<int>(k);
            tokens_[k].pPrev = k > 0 ? &tokens_[k - 1] : nullptr;
            tokens_[k].pNext = k + 1 < tokens_.size() ? &tokens_[k + 1] : nullptr;
        }
    }

    std::deque<CsvExpToken> tokens_; /* a deque keeps the links valid while it grows */
    std::deque<std::string> texts_;
};

} // namespace exptokens

#endif /* QEL_EXPTOKENS_H */
