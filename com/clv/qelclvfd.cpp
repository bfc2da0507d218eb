/*
 * qelclvfd.cpp - find in the viewer: the text find in a page, the find
 * expression evaluated on each line, and the initial find over all pages.
 *
 * Both finds build the page they search with the page code (qelclvdc) and
 * look at the line text that a client is shown (ClvGetLine, qelclvln), so
 * a field is found at the place where the composed line shows it.
 *
 * An expression is a postfix token list; its values live on a linked stack.
 * Every operator is one row of kOps: how many values it takes, how it
 * decides between its rule on numbers and its rule on texts, what kind
 * each operand is turned into, and the two rules. The evaluator trusts
 * nothing in the list: an unknown token type or operator, an operand count
 * that is not the operator's, too few values, values left over, a list
 * longer than CLV_EXP_MAX_TOKENS or a stack deeper than CLV_EXP_MAX_DEPTH
 * make the line not match. Every double that becomes an integer saturates
 * (NaN is 0), and every formatted text goes into a value sized for it.
 */
#include <charconv>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>

#include "com/clv/qelclvi.h"
#include "iconv/qeliconv.h"
#include "os/qelos.h"

using namespace qelclv;

namespace
{

/* ---- numbers and texts -------------------------------------------------------------------- */

template <typename T>
T Saturate(double d)
{
    if (std::isnan(d))
        return 0;
    if (d <= static_cast<double>(std::numeric_limits<T>::min()))
        return std::numeric_limits<T>::min();
    if (d >= static_cast<double>(std::numeric_limits<T>::max()))
        return std::numeric_limits<T>::max();
    return static_cast<T>(d);
}

bool IsDigit(char c)
{
    return ArcOS_isdigit(static_cast<unsigned char>(c)) != 0;
}

/* A decimal number at the start of p: [+-]digits[.digits][e[+-]digits]; 0
 * when no digit stands there. Read without the locale (the decimal point
 * is '.'); beyond the range of a double: infinity, or 0 for a tiny one. */
double ReadDecimal(const char *p)
{
    bool negative = false;
    if (*p == '+' || *p == '-')
        negative = *p++ == '-';
    const char *begin = p;
    size_t      digits = 0;
    bool        nonzero = false;
    for (; IsDigit(*p); ++p, ++digits)
        nonzero = nonzero || *p != '0';
    if (*p == '.')
        for (++p; IsDigit(*p); ++p, ++digits)
            nonzero = nonzero || *p != '0';
    if (digits == 0)
        return 0;
    bool negExp = false;
    if (*p == 'e' || *p == 'E') {
        const char *e = p + 1;
        if (*e == '+' || *e == '-')
            negExp = *e++ == '-';
        if (IsDigit(*e)) {
            p = e;
            while (IsDigit(*p))
                ++p;
        } else {
            negExp = false;
        }
    }
    double v = 0;
    auto   r = std::from_chars(begin, p, v, std::chars_format::general);
    if (r.ec == std::errc::result_out_of_range)
        v = (negExp || !nonzero) ? 0.0 : HUGE_VAL;
    else if (r.ec != std::errc())
        v = 0;
    return negative ? -v : v;
}

/* New values (null when memory runs out); a text value holds n bytes of
 * p, cut at CLV_EXP_TEXT_MAX. */
CommonLinedataValue *NewNumber(double n)
{
    auto *v = static_cast<CommonLinedataValue *>(calloc(1, sizeof(CommonLinedataValue)));
    if (v != nullptr) {
        v->Type = CSV_EXP_TYPE_NUMBER;
        v->Number = n;
    }
    return v;
}

/* Replaces v's contents by a text of n bytes from p. */
bool SetText(CommonLinedataValue *v, const char *p, size_t n)
{
    if (n > CLV_EXP_TEXT_MAX)
        n = CLV_EXP_TEXT_MAX;
    char *t = static_cast<char *>(malloc(n + 1));
    if (t == nullptr)
        return false;
    if (n > 0)
        memcpy(t, p, n);
    t[n] = '\0';
    free(v->pString);
    v->pString = t;
    v->Type = CSV_EXP_TYPE_STRING;
    v->Number = 0;
    return true;
}

bool SetText(CommonLinedataValue *v, const std::string &s)
{
    return SetText(v, s.data(), s.size());
}

void SetNumber(CommonLinedataValue *v, double n)
{
    free(v->pString);
    v->pString = nullptr;
    v->Type = CSV_EXP_TYPE_NUMBER;
    v->Number = n;
}

CommonLinedataValue *NewText(CsvExpType type, const char *p, size_t n)
{
    auto *v = static_cast<CommonLinedataValue *>(calloc(1, sizeof(CommonLinedataValue)));
    if (v == nullptr)
        return nullptr;
    if (!SetText(v, p, n)) {
        free(v);
        return nullptr;
    }
    v->Type = type;
    return v;
}

/* The text of a value formatted with printf: sized first, so no width or
 * number can write past it. */
template <typename... A>
bool SetFormatted(CommonLinedataValue *v, const char *fmt, A... args)
{
    int n = snprintf(nullptr, 0, fmt, args...);
    if (n < 0)
        return false;
    std::string s(static_cast<size_t>(n) + 1, '\0');
    snprintf(&s[0], s.size(), fmt, args...);
    s.resize(static_cast<size_t>(n));
    return SetText(v, s);
}

/* CreateStringFromNumber: a number value becomes the text of its "%f". */
bool CreateStringFromNumber(CommonLinedataValue *v)
{
    return SetFormatted(v, "%f", v->Number);
}

bool IsText(const CommonLinedataValue *v)
{
    return v->Type != CSV_EXP_TYPE_NUMBER;
}

size_t TextLen(const CommonLinedataValue *v)
{
    return strlen(v->pString);
}

/* ---- the evaluation ----------------------------------------------------------------------- */

/* What the rules read beyond their operands. */
struct EvalCtx {
    char        ThouSep;
    long        LineNumber;
    ArcDateType Today;
};

/* An operator's rule: a[] are its operands (deepest first), already turned
 * into the kinds its row names; r receives the result (a number value to
 * begin with). False when memory runs out. */
typedef bool (*ExpRuleFn)(const EvalCtx &c, CommonLinedataValue *const *a, CommonLinedataValue *r);

/* How a row chooses between its two rules. */
enum ExpChoice : unsigned char {
    CHOOSE_MIXED,  /* two operands: numbers or texts by the mixing rule */
    CHOOSE_DIGIT,  /* one operand: a number, or a text with a digit, is a number */
    CHOOSE_FIRST,  /* the first operand's kind */
    CHOOSE_NUMBER, /* always the rule on numbers */
    CHOOSE_TEXT    /* always the rule on texts */
};

/* One operator. Operands -1: as many as the token gives (0 to 5), none
 * read, and the result 0. Kinds, one letter per operand: 'x' the side the
 * choice made (a number for the rule on numbers, a text for the rule on
 * texts), 'n' a number, 't' a text, 'i' a number where a text counts as
 * 0, 'v' as it is. A text becomes a number by GetNumberFromString, a
 * number a text by its "%f". */
struct ExpOpRow {
    CsvExpOp    Op;
    int         Operands;
    ExpChoice   Choice;
    const char *Kinds;
    ExpRuleFn   OnNumbers;
    ExpRuleFn   OnTexts;
};

#define A0 (a[0]->Number)
#define A1 (a[1]->Number)
#define S0 (a[0]->pString)
#define S1 (a[1]->pString)

bool Truth(CommonLinedataValue *r, bool b)
{
    r->Number = b ? 1 : 0;
    return true;
}

bool One(const EvalCtx &, CommonLinedataValue *const *, CommonLinedataValue *r)
{
    return Truth(r, true);
}

bool Zero(const EvalCtx &, CommonLinedataValue *const *, CommonLinedataValue *r)
{
    return Truth(r, false);
}

bool CopyOf(CommonLinedataValue *r, const CommonLinedataValue *v)
{
    if (v->Type == CSV_EXP_TYPE_NUMBER) {
        SetNumber(r, v->Number);
        return true;
    }
    if (!SetText(r, v->pString, TextLen(v)))
        return false;
    r->Type = v->Type;
    return true;
}

bool First(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    return CopyOf(r, a[0]);
}

/* Text patterns of EQUAL: a leading and a trailing '*' are taken off;
 * "*p*" the text holds p, "*p" it ends with p, "p*" it begins with p, "p"
 * it has p's length and agrees wherever p does not hold '?'. */
bool PatternMatch(const char *text, const char *pattern)
{
    size_t tl = strlen(text), pl = strlen(pattern);
    bool   lead = pl > 0 && pattern[0] == '*';
    if (lead) {
        ++pattern;
        --pl;
    }
    bool trail = pl > 0 && pattern[pl - 1] == '*';
    if (trail)
        --pl;
    std::string p(pattern, pl);
    if (lead && trail)
        return strstr(text, p.c_str()) != nullptr;
    if (lead)
        return tl >= pl && memcmp(text + tl - pl, p.data(), pl) == 0;
    if (trail)
        return tl >= pl && memcmp(text, p.data(), pl) == 0;
    if (tl != pl)
        return false;
    for (size_t i = 0; i < pl; ++i)
        if (p[i] != '?' && p[i] != text[i])
            return false;
    return true;
}

// clang-format off
bool NumEq(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 == A1); }
bool NumNe(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 != A1); }
bool NumLt(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 < A1); }
bool NumLe(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 <= A1); }
bool NumGt(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 > A1); }
bool NumGe(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 >= A1); }
bool TxtEq(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, PatternMatch(S0, S1)); }
bool TxtNe(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, !PatternMatch(S0, S1)); }
bool TxtLt(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_strcmp(S0, S1) < 0); }
bool TxtLe(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_strcmp(S0, S1) <= 0); }
bool TxtGt(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_strcmp(S0, S1) > 0); }
bool TxtGe(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_strcmp(S0, S1) >= 0); }
bool NumAnd(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 != 0 && A1 != 0); }
bool NumOr(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 != 0 || A1 != 0); }
bool NumPlus(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = A0 + A1; return true; }
bool NumMinus(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = A0 - A1; return true; }
bool NumTimes(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = A0 * A1; return true; }
bool NumDiv(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = A1 == 0 ? A0 : A0 / A1; return true; }
bool NumNeg(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = -A0; return true; }
bool NumAbs(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = std::fabs(A0); return true; }
bool NumMin(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = A1 < A0 ? A1 : A0; return true; }
bool NumMax(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = A1 > A0 ? A1 : A0; return true; }
bool TxtMin(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return CopyOf(r, ArcOS_strcmp(S1, S0) < 0 ? a[1] : a[0]); }
bool TxtMax(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return CopyOf(r, ArcOS_strcmp(S1, S0) > 0 ? a[1] : a[0]); }
bool NumSqrt(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = std::sqrt(A0); return true; }
bool NumExp(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = std::exp(A0); return true; }
bool NumLineNo(const EvalCtx &c, CommonLinedataValue *const *, CommonLinedataValue *r) { r->Number = static_cast<double>(c.LineNumber) + 1; return true; }
bool NumIsZero(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, A0 == 0); }
bool TxtIsEmpty(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, StringIsEmpty(S0)); }
bool TxtLen(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { r->Number = static_cast<double>(TextLen(a[0])); return true; }
bool TxtIsAlpha(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_isalpha(static_cast<unsigned char>(S0[0])) != 0); }
bool TxtIsDigit(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_isdigit(static_cast<unsigned char>(S0[0])) != 0); }
bool TxtIsUpper(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_isupper(static_cast<unsigned char>(S0[0])) != 0); }
bool TxtIsLower(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r) { return Truth(r, ArcOS_islower(static_cast<unsigned char>(S0[0])) != 0); }
// clang-format on

bool NumModulo(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    int64_t x = Saturate<int64_t>(A0), y = Saturate<int64_t>(A1);
    /* y = -1 always leaves 0 (and INT64_MIN % -1 would overflow). */
    r->Number = (y == 0 || y == -1) ? 0 : static_cast<double>(x % y);
    return true;
}

bool NumPower(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    r->Number = (A0 == 0 && A1 > 0) ? 0 : std::pow(A0, A1);
    return true;
}

bool TxtPlus(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    return SetText(r, std::string(S0) + S1);
}

bool TxtMinus(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    size_t n = TextLen(a[0]);
    while (n > 0 && ClvIsSpace(static_cast<unsigned char>(S0[n - 1])))
        --n;
    return SetText(r, std::string(S0, n) + S1);
}

/* ---- dates: day numbers of the date layer (qualifier 'D'); 0 is no date */

ArcDateType Moved(ArcDateType day, double days, double months, double years)
{
    if (day <= 0)
        return 0;
    ArcDateType t = ArcDate_DateAdd(day, Saturate<int>(days), Saturate<int>(months),
                                    Saturate<int>(years), 0, 0, 0, ARCDATE_QUAL_DATE);
    return t > 0 ? t : 0;
}

bool TxtDate(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    const char *b = S0;
    while (*b != '\0' && ClvIsSpace(static_cast<unsigned char>(*b)))
        ++b;
    size_t n = strlen(b);
    while (n > 0 && ClvIsSpace(static_cast<unsigned char>(b[n - 1])))
        --n;
    std::string text(b, n);
    ArcDateType lo = 0, hi = 0;
    if (ArcDate_StringToDate(text.c_str(), S1, ARCDATE_QUAL_DATE, &lo, &hi) != 0)
        lo = 0;
    r->Number = static_cast<double>(Moved(lo, a[2]->Number, a[3]->Number, a[4]->Number));
    return true;
}

bool NumToday(const EvalCtx &c, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    r->Number = static_cast<double>(Moved(c.Today, A0, A1, a[2]->Number));
    return true;
}

/* A part of a date by its format directive; 0 when it cannot be formatted. */
double DatePart(double date, const char *fmt)
{
    char buf[ARCDATE_STRING_SIZE];
    if (ArcDate_DateToString(buf, Saturate<ArcDateType>(date), fmt, ARCDATE_QUAL_DATE) == nullptr)
        return 0;
    return ReadDecimal(buf);
}

bool NumDay(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    r->Number = DatePart(A0, "%d");
    return true;
}

bool NumMonth(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    r->Number = DatePart(A0, "%m");
    return true;
}

bool NumYear(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    r->Number = DatePart(A0, "%Y");
    return true;
}

/* A value that is no date has no quarter either: 0, as its month. */
bool NumQtr(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    int month = static_cast<int>(DatePart(A0, "%m"));
    r->Number = month < 1 ? 0 : (month - 1) / 3 + 1;
    return true;
}

/* ---- formatting -------------------------------------------------------------------------- */

int Decimals(double d)
{
    int n = Saturate<int>(d);
    return n > CLV_EXP_DECIMALS_MAX ? CLV_EXP_DECIMALS_MAX : n;
}

bool NumStr(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    int width = Saturate<int>(A1);
    if (width > CLV_EXP_WIDTH_MAX)
        width = CLV_EXP_WIDTH_MAX;
    if (width < -CLV_EXP_WIDTH_MAX)
        width = -CLV_EXP_WIDTH_MAX;
    return SetFormatted(r, "%*.*f", width, Decimals(a[2]->Number), A0);
}

/* ROUND: 0 or more digits through "%.*f"; negative digits d to a multiple
 * of 10^-d, half away from zero. Digits are held to -30 ... 30. */
bool NumRound(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    double v = A0;
    int    d = Decimals(A1);
    if (d < -CLV_EXP_DECIMALS_MAX)
        d = -CLV_EXP_DECIMALS_MAX;
    if (!std::isfinite(v)) {
        r->Number = v;
        return true;
    }
    if (d >= 0) {
        char buf[512]; /* 309 integer digits, a sign, a point and 30 decimals */
        snprintf(buf, sizeof buf, "%.*f", d, v);
        r->Number = ReadDecimal(buf);
        return true;
    }
    double unit = std::pow(10.0, -d);
    double half = 5 * std::pow(10.0, -d - 1);
    double moved = v < 0 ? v - half : v + half;
    r->Number = std::trunc(moved / unit) * unit;
    return true;
}

bool NumSpace(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    long n = Saturate<long>(A0);
    n = n < 0 ? 0 : (n > long{CLV_EXP_WIDTH_MAX} ? long{CLV_EXP_WIDTH_MAX} : n);
    return SetText(r, std::string(static_cast<size_t>(n), ' '));
}

/* ---- texts ------------------------------------------------------------------------------- */

bool TxtSubstr(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    long len = static_cast<long>(TextLen(a[0]));
    long start = Saturate<long>(A1), n = Saturate<long>(a[2]->Number);
    if (start < 1)
        start = 1;
    if (n < 0 || start > len)
        return SetText(r, "", 0);
    if (n > len - start + 1)
        n = len - start + 1;
    return SetText(r, S0 + start - 1, static_cast<size_t>(n));
}

bool TxtInstr(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    const char *at = strstr(S0, S1);
    r->Number = at == nullptr ? 0 : static_cast<double>(at - S0 + 1);
    return true;
}

bool TxtLtrim(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    const char *p = S0;
    while (*p != '\0' && ClvIsSpace(static_cast<unsigned char>(*p)))
        ++p;
    return SetText(r, p, strlen(p));
}

bool TxtRtrim(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    size_t n = TextLen(a[0]);
    while (n > 0 && ClvIsSpace(static_cast<unsigned char>(S0[n - 1])))
        --n;
    return SetText(r, S0, n);
}

size_t Count(double d, size_t len)
{
    long n = Saturate<long>(d);
    if (n < 0)
        return 0;
    return static_cast<size_t>(n) > len ? len : static_cast<size_t>(n);
}

bool TxtLeft(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    return SetText(r, S0, Count(A1, TextLen(a[0])));
}

bool TxtRight(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    size_t len = TextLen(a[0]), n = Count(A1, len);
    return SetText(r, S0 + len - n, n);
}

/* LSPLIT: the text in at most count pieces at the separator's first
 * character (the last piece keeps the rest); piece index from 1. */
bool TxtLsplit(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    long count = Saturate<long>(A1), index = Saturate<long>(a[3]->Number);
    count = count > 100 ? 100 : count;
    index = index > 100 ? 100 : index;
    if (count < 1 || index < 1 || index > count)
        return SetText(r, "", 0);
    char        sep = a[2]->pString[0];
    const char *p = S0;
    for (long i = 1;; ++i) {
        const char *q = (i < count && sep != '\0') ? strchr(p, sep) : nullptr;
        if (i == index)
            return SetText(r, p, q != nullptr ? static_cast<size_t>(q - p) : strlen(p));
        if (q == nullptr)
            return SetText(r, "", 0);
        p = q + 1;
    }
}

bool TxtUpper(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    if (!SetText(r, S0, TextLen(a[0])))
        return false;
    ArcOS_strupr(r->pString);
    return true;
}

bool TxtLower(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    if (!SetText(r, S0, TextLen(a[0])))
        return false;
    ArcOS_strlwr(r->pString);
    return true;
}

bool TxtRmChars(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    bool drop[256] = {};
    for (const char *p = S1; *p != '\0'; ++p)
        drop[static_cast<unsigned char>(*p)] = true;
    std::string out;
    for (const char *p = S0; *p != '\0'; ++p)
        if (!drop[static_cast<unsigned char>(*p)])
            out += *p;
    return SetText(r, out);
}

/* IF: a copy of the second operand when the condition is a number other
 * than 0 or a text that is not empty (StringIsEmpty), else of the third. */
bool AnyIf(const EvalCtx &, CommonLinedataValue *const *a, CommonLinedataValue *r)
{
    bool yes = a[0]->Type == CSV_EXP_TYPE_NUMBER ? A0 != 0 : !StringIsEmpty(S0);
    return CopyOf(r, yes ? a[1] : a[2]);
}

#undef A0
#undef A1
#undef S0
#undef S1

/* The operators, one row each, in CsvExpOp order. */
constexpr ExpOpRow kOps[] = {
    {CSV_EXP_OP_EQUAL, 2, CHOOSE_MIXED, "xx", NumEq, TxtEq},
    {CSV_EXP_OP_NOT_EQUAL, 2, CHOOSE_MIXED, "xx", NumNe, TxtNe},
    {CSV_EXP_OP_LESS_THAN, 2, CHOOSE_MIXED, "xx", NumLt, TxtLt},
    {CSV_EXP_OP_LESS_THAN_EQUAL, 2, CHOOSE_MIXED, "xx", NumLe, TxtLe},
    {CSV_EXP_OP_GRTR_THAN, 2, CHOOSE_MIXED, "xx", NumGt, TxtGt},
    {CSV_EXP_OP_GRTR_THAN_EQUAL, 2, CHOOSE_MIXED, "xx", NumGe, TxtGe},
    {CSV_EXP_OP_AND, 2, CHOOSE_MIXED, "xx", NumAnd, One},
    {CSV_EXP_OP_OR, 2, CHOOSE_MIXED, "xx", NumOr, One},
    {CSV_EXP_OP_PLUS, 2, CHOOSE_MIXED, "xx", NumPlus, TxtPlus},
    {CSV_EXP_OP_MINUS, 2, CHOOSE_MIXED, "xx", NumMinus, TxtMinus},
    {CSV_EXP_OP_TIMES, 2, CHOOSE_MIXED, "xx", NumTimes, One},
    {CSV_EXP_OP_DIVIDED_BY, 2, CHOOSE_MIXED, "xx", NumDiv, One},
    {CSV_EXP_OP_MODULO, 2, CHOOSE_MIXED, "xx", NumModulo, One},
    {CSV_EXP_OP_POWER, 2, CHOOSE_MIXED, "xx", NumPower, One},
    {CSV_EXP_OP_UNARY_PLUS, 1, CHOOSE_DIGIT, "x", First, First},
    {CSV_EXP_OP_UNARY_MINUS, 1, CHOOSE_DIGIT, "x", NumNeg, First},
    {CSV_EXP_OP_MIN, 2, CHOOSE_MIXED, "xx", NumMin, TxtMin},
    {CSV_EXP_OP_MAX, 2, CHOOSE_MIXED, "xx", NumMax, TxtMax},
    {CSV_EXP_OP_DATE, 5, CHOOSE_FIRST, "xtnnn", Zero, TxtDate},
    {CSV_EXP_OP_TODAY, 3, CHOOSE_NUMBER, "nnn", NumToday, nullptr},
    {CSV_EXP_OP_DAY, 1, CHOOSE_NUMBER, "n", NumDay, nullptr},
    {CSV_EXP_OP_MONTH, 1, CHOOSE_NUMBER, "n", NumMonth, nullptr},
    {CSV_EXP_OP_YEAR, 1, CHOOSE_NUMBER, "n", NumYear, nullptr},
    {CSV_EXP_OP_QTR, 1, CHOOSE_NUMBER, "n", NumQtr, nullptr},
    {CSV_EXP_OP_ABS, 1, CHOOSE_DIGIT, "x", NumAbs, First},
    {CSV_EXP_OP_NUM, 1, CHOOSE_NUMBER, "n", First, nullptr},
    {CSV_EXP_OP_STR, 3, CHOOSE_FIRST, "xnn", NumStr, First},
    {CSV_EXP_OP_SUBSTR, 3, CHOOSE_TEXT, "tnn", nullptr, TxtSubstr},
    {CSV_EXP_OP_INSTR, 2, CHOOSE_TEXT, "tt", nullptr, TxtInstr},
    {CSV_EXP_OP_LEN, 1, CHOOSE_FIRST, "x", Zero, TxtLen},
    {CSV_EXP_OP_LTRIM, 1, CHOOSE_TEXT, "t", nullptr, TxtLtrim},
    {CSV_EXP_OP_RTRIM, 1, CHOOSE_TEXT, "t", nullptr, TxtRtrim},
    {CSV_EXP_OP_LEFT, 2, CHOOSE_TEXT, "tn", nullptr, TxtLeft},
    {CSV_EXP_OP_RIGHT, 2, CHOOSE_TEXT, "tn", nullptr, TxtRight},
    {CSV_EXP_OP_LSPLIT, 4, CHOOSE_TEXT, "tntn", nullptr, TxtLsplit},
    {CSV_EXP_OP_UPPER, 1, CHOOSE_TEXT, "t", nullptr, TxtUpper},
    {CSV_EXP_OP_LOWER, 1, CHOOSE_TEXT, "t", nullptr, TxtLower},
    {CSV_EXP_OP_LINENO, 0, CHOOSE_NUMBER, "", NumLineNo, nullptr},
    {CSV_EXP_OP_SQRT, 1, CHOOSE_DIGIT, "x", NumSqrt, One},
    {CSV_EXP_OP_EXP, 1, CHOOSE_DIGIT, "x", NumExp, One},
    {CSV_EXP_OP_ROUND, 2, CHOOSE_NUMBER, "ni", NumRound, nullptr},
    {CSV_EXP_OP_SPACE, 1, CHOOSE_NUMBER, "n", NumSpace, nullptr},
    {CSV_EXP_OP_ISALPHA, 1, CHOOSE_TEXT, "t", nullptr, TxtIsAlpha},
    {CSV_EXP_OP_ISDIGIT, 1, CHOOSE_TEXT, "t", nullptr, TxtIsDigit},
    {CSV_EXP_OP_ISEMPTY, 1, CHOOSE_FIRST, "x", NumIsZero, TxtIsEmpty},
    {CSV_EXP_OP_ISUPPER, 1, CHOOSE_TEXT, "t", nullptr, TxtIsUpper},
    {CSV_EXP_OP_ISLOWER, 1, CHOOSE_TEXT, "t", nullptr, TxtIsLower},
    {CSV_EXP_OP_IF, 3, CHOOSE_NUMBER, "vvv", AnyIf, nullptr},
    {CSV_EXP_OP_RMCHARS, 2, CHOOSE_TEXT, "tt", nullptr, TxtRmChars},
    {CSV_EXP_OP_OPEN_PAREN, -1, CHOOSE_NUMBER, "", nullptr, nullptr},
    {CSV_EXP_OP_CLOSE_PAREN, -1, CHOOSE_NUMBER, "", nullptr, nullptr},
};
constexpr int kNumOps = static_cast<int>(sizeof kOps / sizeof kOps[0]);
static_assert(kNumOps == CSV_EXP_OP_CLOSE_PAREN + 1, "one row per operator");

constexpr int KindsLen(const char *k)
{
    int n = 0;
    while (k[n] != '\0')
        ++n;
    return n;
}

/* Every row stands at its operator's value and names one kind per operand. */
constexpr bool RowsInOrder()
{
    for (int i = 0; i < kNumOps; ++i)
        if (static_cast<int>(kOps[i].Op) != i ||
            (kOps[i].Operands >= 0 && KindsLen(kOps[i].Kinds) != kOps[i].Operands))
            return false;
    return true;
}

/* The rule side of a row for these operands: true for numbers. */
bool ChooseNumbers(const ExpOpRow &row, CommonLinedataValue *const *a)
{
    switch (row.Choice) {
    case CHOOSE_MIXED: {
        bool an = !IsText(a[0]), bn = !IsText(a[1]);
        if (an && bn)
            return true;
        if (!an && !bn)
            return a[0]->Type == CSV_EXP_TYPE_FIELD && a[1]->Type == CSV_EXP_TYPE_FIELD &&
                   NumberFoundInString(a[0]->pString) && NumberFoundInString(a[1]->pString);
        const char *text = an ? a[1]->pString : a[0]->pString;
        return NumberFoundInString(text) || StringIsEmpty(text);
    }
    case CHOOSE_DIGIT:
        return !IsText(a[0]) || NumberFoundInString(a[0]->pString);
    case CHOOSE_FIRST:
        return !IsText(a[0]);
    case CHOOSE_NUMBER:
        return true;
    case CHOOSE_TEXT:
    default:
        return false;
    }
}

bool ToNumber(CommonLinedataValue *v, char sep)
{
    if (IsText(v))
        SetNumber(v, GetNumberFromString(v->pString, sep));
    return true;
}

bool ToText(CommonLinedataValue *v)
{
    return IsText(v) || CreateStringFromNumber(v);
}

/* Applies one operator row to the n values a[] (deepest first). */
CommonLinedataValue *Apply(const EvalCtx &c, const ExpOpRow &row, CommonLinedataValue **a, int n)
{
    if (row.Operands < 0)
        return NewNumber(0);
    bool numbers = ChooseNumbers(row, a);
    for (int i = 0; i < n; ++i) {
        bool ok = true;
        switch (row.Kinds[i]) {
        case 'x':
            ok = numbers ? ToNumber(a[i], c.ThouSep) : ToText(a[i]);
            break;
        case 'n':
            ok = ToNumber(a[i], c.ThouSep);
            break;
        case 't':
            ok = ToText(a[i]);
            break;
        case 'i':
            if (IsText(a[i]))
                SetNumber(a[i], 0);
            break;
        default:
            break;
        }
        if (!ok)
            return nullptr;
    }
    ExpRuleFn            fn = numbers ? row.OnNumbers : row.OnTexts;
    CommonLinedataValue *r = NewNumber(0);
    if (r == nullptr || fn == nullptr || !fn(c, a, r)) {
        FreeValue(r);
        return nullptr;
    }
    return r;
}

void FreeStack(CommonLinedataValue **ppTop, CommonLinedataValue **ppBottom)
{
    while (CommonLinedataValue *v = PopValueOffStack(ppTop, ppBottom))
        FreeValue(v);
}

/* ---- the text find ----------------------------------------------------------------------- */

/* The text must fit both the window and the line from the window's start
 * up to the window's end; then it is looked for within the window. */
bool FoundInWindow(const char *line, long winStart, long winWidth, const char *text, long textLen,
                   bool caseSensitive)
{
    if (line == nullptr)
        return false;
    long len = static_cast<long>(strlen(line));
    long end = winStart + winWidth < len ? winStart + winWidth : len;
    if (textLen > winWidth || textLen > end - winStart)
        return false;
    const char *from = CharToByte(line, winStart);
    size_t      width = static_cast<size_t>(winWidth);
    return (caseSensitive ? ArcOS_strnstr(from, text, width) : ArcOS_strnistr(from, text, width)) !=
           nullptr;
}

bool LineMatchesText(ClvDoc *pDoc, const CommonLinedataLine *line, long winStart, long winWidth,
                     const char *text, long textLen, bool caseSensitive)
{
    const char *shown = ClvGetLine(pDoc, line->Number, 0, 0, 0, 0, 0);
    if (FoundInWindow(shown, winStart, winWidth, text, textLen, caseSensitive))
        return true;
    if (ClvOverstrikeMode(pDoc->pCsvDoc) != 'F')
        return false;
    for (int i = 1; i <= line->NumOverstrikes; ++i)
        if (FoundInWindow(ClvGetOverstruckLine(pDoc, line->Number, i, 0), winStart, winWidth, text,
                          textLen, caseSensitive))
            return true;
    return false;
}

bool LineMatchesExpression(ClvDoc *pDoc, const CommonLinedataInternalDoc *doc,
                           const CommonLinedataLine *line, const CsvExpToken *pFirst,
                           ArcDateType today)
{
    const char *shown = ClvGetLine(pDoc, line->Number, 0, 0, 0, 0, 0);
    if (shown == nullptr)
        return false;
    CommonLinedataValue *v = ClvEvaluateExpression(doc, pFirst, shown, line->Number, today);
    bool                 match = v != nullptr && v->Type == CSV_EXP_TYPE_NUMBER && v->Number != 0;
    FreeValue(v);
    return match;
}

} // namespace

static_assert(RowsInOrder(), "kOps rows stand in CsvExpOp order");

namespace qelclv
{

void PushValueOnStack(CommonLinedataValue *pValue, CommonLinedataValue **ppTop,
                      CommonLinedataValue **ppBottom)
{
    pValue->pNext = nullptr;
    pValue->pPrev = *ppTop;
    if (*ppTop != nullptr)
        (*ppTop)->pNext = pValue;
    else
        *ppBottom = pValue;
    *ppTop = pValue;
}

CommonLinedataValue *PopValueOffStack(CommonLinedataValue **ppTop, CommonLinedataValue **ppBottom)
{
    CommonLinedataValue *v = *ppTop;
    if (v == nullptr)
        return nullptr;
    *ppTop = v->pPrev;
    if (*ppTop != nullptr)
        (*ppTop)->pNext = nullptr;
    else
        *ppBottom = nullptr;
    v->pPrev = v->pNext = nullptr;
    return v;
}

void FreeValue(CommonLinedataValue *pValue)
{
    if (pValue == nullptr)
        return;
    free(pValue->pString);
    free(pValue);
}

double GetNumberFromString(const char *pText, char ThouSep)
{
    if (pText == nullptr)
        return 0;
    const char *p = strpbrk(pText, "0123456789+-");
    if (p == nullptr)
        return 0;
    std::string s(p, strnlen(p, CLV_EXP_TEXT_MAX));
    if (ThouSep != '\0' && s.find(ThouSep) != std::string::npos) {
        std::string kept;
        for (size_t i = 0; i < s.size(); ++i) {
            bool between = i > 0 && i + 1 < s.size() && IsDigit(s[i - 1]) && IsDigit(s[i + 1]);
            if (s[i] == ThouSep && between)
                continue;
            kept += s[i];
        }
        s.swap(kept);
    }
    return ReadDecimal(s.c_str());
}

bool NumberFoundInString(const char *pText)
{
    if (pText == nullptr)
        return false;
    for (; *pText != '\0'; ++pText)
        if (IsDigit(*pText))
            return true;
    return false;
}

bool StringIsEmpty(const char *pText)
{
    if (pText == nullptr)
        return true;
    for (; *pText != '\0'; ++pText)
        if (!ClvIsSpace(static_cast<unsigned char>(*pText)))
            return false;
    return true;
}

bool ClvFieldWindow(const CommonLinedataInternalDoc *pDoc, long FieldIndex, long *pStart,
                    long *pWidth)
{
    const CsvDoc *d = pDoc->pCsvDoc;
    if (FieldIndex < 0 || FieldIndex >= d->NumLDFields)
        return false;
    long start = 0;
    for (int k = 0; k < pDoc->NumViewFields; ++k) {
        if (d->LogView.LDFieldDisplayOrders[k] == FieldIndex + 1) {
            *pStart = start;
            *pWidth = pDoc->ViewFields[k].Width;
            return true;
        }
        start += pDoc->ViewFields[k].Width;
    }
    return false;
}

CommonLinedataValue *ClvEvaluateExpression(const CommonLinedataInternalDoc *pDoc,
                                           const CsvExpToken *pFirst, const char *pComposed,
                                           long LineNumber, ArcDateType Today)
{
    if (pDoc == nullptr || pFirst == nullptr || pComposed == nullptr)
        return nullptr;
    EvalCtx              c{pDoc->pPriHandle->CharForThouSep, LineNumber, Today};
    CommonLinedataValue *top = nullptr, *bottom = nullptr;
    int                  depth = 0, tokens = 0;
    size_t               composedLen = strlen(pComposed);
    bool                 ok = true;

    for (const CsvExpToken *t = pFirst; t != nullptr && ok; t = t->pNext) {
        if (++tokens > CLV_EXP_MAX_TOKENS) {
            ok = false;
            break;
        }
        CommonLinedataValue *v = nullptr;
        switch (static_cast<int>(t->Type)) {
        case CSV_EXP_TYPE_FIELD: {
            long start = 0, width = 0;
            if (!ClvFieldWindow(pDoc, t->FieldNum, &start, &width) ||
                static_cast<size_t>(start) > composedLen)
                start = width = 0;
            if (static_cast<size_t>(start + width) > composedLen)
                width = static_cast<long>(composedLen) - start;
            v = NewText(CSV_EXP_TYPE_FIELD, pComposed + start, static_cast<size_t>(width));
            break;
        }
        case CSV_EXP_TYPE_NUMBER:
            v = NewNumber(t->Number);
            break;
        case CSV_EXP_TYPE_STRING: {
            const char *s = t->pString != nullptr ? t->pString : "";
            v = NewText(CSV_EXP_TYPE_STRING, s, strnlen(s, CLV_EXP_TEXT_MAX));
            break;
        }
        case CSV_EXP_TYPE_OPERATOR: {
            int op = static_cast<int>(t->Operator);
            int n = t->NumOperands;
            if (op < 0 || op >= kNumOps || n < 0 || n > CSV_EXP_MAX_OPERANDS ||
                (kOps[op].Operands >= 0 && n != kOps[op].Operands) || n > depth) {
                ok = false;
                break;
            }
            CommonLinedataValue *a[CSV_EXP_MAX_OPERANDS] = {};
            for (int i = n - 1; i >= 0; --i)
                a[i] = PopValueOffStack(&top, &bottom);
            depth -= n;
            v = Apply(c, kOps[op], a, n);
            for (int i = 0; i < n; ++i)
                FreeValue(a[i]);
            break;
        }
        default:
            continue; /* parser tokens and functions' own tokens: passed over */
        }
        if (!ok)
            break;
        if (v == nullptr || depth >= CLV_EXP_MAX_DEPTH) {
            FreeValue(v);
            ok = false;
            break;
        }
        PushValueOnStack(v, &top, &bottom);
        ++depth;
    }
    CommonLinedataValue *result = nullptr;
    if (ok && depth == 1)
        result = PopValueOffStack(&top, &bottom);
    FreeStack(&top, &bottom);
    return result;
}

} // namespace qelclv

extern "C" {

CsvBool ClvFindString(ClvDoc *pDoc, CsvPageNum PageNumber, long StartingLineNumber, CsvBool Forward,
                      CsvNum FieldNumber, const void *pSearch, CsvBool CaseSensitive,
                      long *pLineNumber, CsvBool DoExpressionFind)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || pSearch == nullptr || pLineNumber == nullptr || PageNumber < 1 ||
        PageNumber > pDoc->NumPages || !ClvSetPage(pDoc, PageNumber - 1))
        return 0;
    bool byField = FieldNumber >= 0;
    if ((byField || DoExpressionFind) && !doc->PageValidForFields)
        return 0;

    long winStart = 0, winWidth = pDoc->MaxCharsOnLineForCurrentLogView;
    if (byField && !ClvFieldWindow(doc, FieldNumber, &winStart, &winWidth))
        return 0;

    CommonLinedataLine *line = StartingLineNumber < 0 ? (Forward ? doc->pLineFirst : doc->pLineLast)
                                                      : FindLine(doc, StartingLineNumber);

    if (DoExpressionFind) {
        const auto *first = static_cast<const CsvExpToken *>(pSearch);
        ArcDateType today = ArcDate_GetCurrent(ARCDATE_QUAL_DATE);
        for (; line != nullptr; line = Forward ? line->pNext : line->pPrev) {
            if (line->Number >= pDoc->NumHeaderRowsOnCurrentPage &&
                LineMatchesExpression(pDoc, doc, line, first, today)) {
                *pLineNumber = line->Number;
                return 1;
            }
        }
        return 0;
    }

    const char *text = static_cast<const char *>(pSearch);
    std::string visual;
    if (doc->pPriHandle->BidiSystem && *text != '\0') {
        /* A text typed in logical order, turned into the visual order of
         * the page; the text itself when that fails. */
        size_t      len = strlen(text);
        std::string out(2 * len + 2, '\0');
        size_t      outSize = out.size() - 1;
        if (ArcICONV_BIDIFindString(doc->pPriHandle->iconv_startup_hndl,
                                    static_cast<ArcIconvCP>(doc->pPriHandle->GuiCodepage), text,
                                    len, &out[0], &outSize) == ARCICONV_OKAY &&
            outSize < out.size()) {
            out.resize(strnlen(out.data(), outSize));
            visual.swap(out);
            text = visual.c_str();
        }
    }
    long textLen = static_cast<long>(strlen(text));
    if (textLen == 0)
        return 0;
    for (; line != nullptr; line = Forward ? line->pNext : line->pPrev) {
        if (byField && line->Number < pDoc->NumPageHeaderRowsOnCurrentPage)
            continue;
        if (LineMatchesText(pDoc, line, winStart, winWidth, text, textLen, CaseSensitive != 0)) {
            *pLineNumber = line->Number;
            return 1;
        }
    }
    return 0;
}

CsvBool ClvFindInitialLine(ClvDoc *pDoc, int NumValues, const CsvNum *pFieldIndexes,
                           const char *const *ppValues, CsvPageNum *pPageNumber, long *pLineNumber)
{
    CommonLinedataInternalDoc *doc = ClvPri(pDoc);
    if (doc == nullptr || NumValues < 1 || pFieldIndexes == nullptr || ppValues == nullptr ||
        pPageNumber == nullptr || pLineNumber == nullptr)
        return 0;
    const CsvDoc *d = doc->pCsvDoc;
    for (CsvPageNum page = 0; page < pDoc->NumPages; ++page) {
        if (!ClvSetPage(pDoc, page))
            continue;
        for (CommonLinedataLine *l = doc->pLineFirst; l != nullptr; l = l->pNext) {
            if (l->Number < pDoc->NumHeaderRowsOnCurrentPage)
                continue;
            for (int i = 0; i < NumValues; ++i) {
                CsvNum f = pFieldIndexes[i];
                if (f < 0 || f >= d->NumLDFields || d->pLDFields == nullptr ||
                    ppValues[i] == nullptr || ppValues[i][0] == '\0')
                    continue;
                const CsvLDField &fld = d->pLDFields[f];
                long col = static_cast<long>(fld.StartCol) - doc->FirstCharPosition - 1;
                long width = static_cast<long>(fld.EndCol) - fld.StartCol + 1;
                if (col < 0 || width < 1)
                    continue;
                if (col >= l->NumTextChars)
                    break;
                if (ArcOS_strnistr(CharToByte(l->pText, col), ppValues[i],
                                   static_cast<size_t>(width)) != nullptr) {
                    *pPageNumber = page;
                    *pLineNumber = l->Number;
                    return 1;
                }
            }
        }
    }
    return 0;
}

} // extern "C"
