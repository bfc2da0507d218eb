/*
 * qelcsvck.cpp - the check and conversion of a folder search's values.
 *
 * Before a search writes any condition, every criterion that the folder
 * asks for is checked: a value where one is required, a permitted operator,
 * both values of a between pair, texts of at most 254 characters, and each
 * text converted to the field's type within the field's limits. The
 * converted values become one list per criterion; choice criteria narrow
 * the application groups that the search reads; the latest keyword is
 * recognised. The first refusal ends the check: its message and inserts,
 * and where it is (criterion and value), so the front end can point there;
 * nothing made so far survives a refusal.
 *
 * The texts are the front end's (typed by a user): they are read only up to
 * their terminator, copied before they are split, and trimmed in place
 * only where the search asks for it (the blanks around numbers).
 */
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "date/qeldate.h"
#include "os/qelos.h"

using namespace qelcsv;

namespace
{

/* A refusal: its message, where it is, and the inserts already set. */
struct Refusal {
    // Keeps its no-message value until ck_Refuse overwrites it, and is read only after a check has
    // returned false.
    CsvMsgID id = CSV_MSG_NO_MESSAGE;
    CsvNum   crit = 0;
    CsvNum   value = 0;
    // Set only by ck_Decimal and handed back in Msg.NumDecPoints; it stays 0 for other refusals.
    int      decimals = 0;
};

// Passed by reference through the whole check. CsCheckSearchValues fills it by position, so the
// order of the members up to r must match that initialiser.
struct Check {
    CommonServerInternalServer *pS;
    CommonServerInternalFolder *pFolder;
    ArcFolder                  *d;
    CsvFolder                  *cf;
    CsSearchValues             *out;
    Refusal                     r;
    // ck_Latest refuses a second use once this is 0 or more; ck_Criterion compares it with the
    // current criterion to skip the steps that need a value list.
    CsvNum                      latest = -1;   /* the criterion that used the keyword */
    // Gives ck_Choice the earlier criterion to name when two choices leave no group in common.
    CsvNum                      narrower = -1; /* the criterion that last narrowed groups */
};

bool ck_Between(CsvOp op)
{
    return op == CSV_OP_BETWEEN || op == CSV_OP_NOT_BETWEEN;
}

// Blanks count as text here, which is why ck_Criterion trims numeric fields before it asks.
bool ck_Empty(const char *t)
{
    return t == nullptr || t[0] == '\0';
}

// Works in the caller's buffer and accepts null. Only the space character is removed. For "  12 ",
// b is 2 and n is 3; "12 " moves to the front, and the loop then cuts it to "12".
void ck_Trim(char *t)
{
    if (t == nullptr)
        return;
    size_t b = 0;
    while (t[b] == ' ')
        ++b;
    size_t n = strlen(t + b);
    // Source and target overlap, so memcpy would not do; n + 1 takes the terminator along.
    memmove(t, t + b, n + 1);
    while (n > 0 && t[n - 1] == ' ')
        t[--n] = '\0';
}

/* Sets the refusal; inserts: the field as insert at place k. */
bool ck_Refuse(Check &c, CsvMsgID id, CsvNum crit, CsvNum value)
{
    // The false result lets a caller refuse and return in one statement. The inserts must be set
    // separately by the caller.
    c.r.id = id;
    c.r.crit = crit;
    c.r.value = value;
    return false;
}

// Criterion numbers and folder field numbers are the same index, so crit must be below flds_num;
// CsCheckSearchValues skips the others beforehand.
void ck_FieldInsert(Check &c, int k, CsvNum crit)
{
    CsSetInsert(c.pS, k, &c.d->flds[crit], CSV_STRING);
}

// Two texts in the same message need different slots; ck_Date, for example, uses 0, 1 and 2.
void ck_TextInsert(Check &c, int k, int slot, const char *text)
{
    CsSetInsert(c.pS, k, const_cast<char *>(CsSaveInsertText(c.pS, slot, text)), CSV_STRING);
}

/* The group field that folder field i maps to in group g, or null. */
const ArcFieldFixedInfo *ck_Mapped(const ArcFolder *d, int g, int i)
{
    if (d->appl_flds == nullptr || d->appl_flds[g] == nullptr)
        return nullptr;
    ArcIndex k = d->appl_flds[g][i].first;
    // The index comes from the folder's mapping, so it is tested against the group's own field
    // count before use. Callers read the null differently: ck_Latest refuses, ck_String passes
    // over the group, ck_Choice drops it.
    if (!CsFieldIsUsed(k) || k >= d->appl_grps[g].flds_num || d->appl_grps[g].flds == nullptr)
        return nullptr;
    return &d->appl_grps[g].flds[k];
}

// Adds at the end so that the list keeps the order of entry; ck_Order and the value number in a
// refusal depend on that. If no memory is left the list is unchanged.
bool ck_Append(Value **head, const char *text)
{
    Value *v = AllocateValue(text);
    if (v == nullptr)
        return false;
    // Moving the address of the link, not the node, makes an empty list and a filled one the same
    // case.
    while (*head != nullptr)
        head = &(*head)->pNext;
    *head = v;
    return true;
}

/* Steps 5: the value list of criterion i, lengths checked. */
bool ck_Values(Check &c, CsvNum i, const CsvCrit &crit)
{
    // Nodes are linked straight into the result, so those added before a refusal are released by
    // CsFreeSearchValues.
    Value **head = &c.out->pValues[i];
    CsvOp   op = crit.SearchOperator;
    auto    tooLong = [&](const char *text, CsvNum which) {
        ck_TextInsert(c, 0, 0, text);
        ck_FieldInsert(c, 1, i);
        CsSetConstantInsert(c.pS, 2, CSV_MAX_VALUE_CHARS);
        return ck_Refuse(c, CSV_MSG_TOO_MANY_VALUE_CHARS, i, which);
    };
    // A list of values is typed as one text and split at blanks: "A1 B2" gives two nodes. The 254
    // limit applies to each part, not to the whole text, and a refusal reports value 0 because all
    // parts share one entry field.
    if (op == CSV_OP_IN || op == CSV_OP_NOT_IN) {
        char *copy = strdup(crit.pSearchValue[0]);
        if (copy == nullptr)
            return ck_Refuse(c, CSV_MSG_NOT_ENOUGH_MEMORY, i, 0);
        char *last = nullptr;
        bool  ok = true;
        // A failure clears ok instead of returning, so that the copy is still freed below.
        for (char *t = ArcOS_strtok(copy, " ", &last); t != nullptr && ok;
             t = ArcOS_strtok(nullptr, " ", &last)) {
            if (strlen(t) > CSV_MAX_VALUE_CHARS)
                ok = tooLong(t, 0);
            else if (!ck_Append(head, t))
                ok = ck_Refuse(c, CSV_MSG_NOT_ENOUGH_MEMORY, i, 0);
        }
        free(copy);
        return ok;
    }
    // Both texts are present here, because ck_Criterion has already refused a pair with one side
    // empty.
    if (ck_Between(op)) {
        for (CsvNum k = 0; k < 2; ++k) {
            if (strlen(crit.pSearchValue[k]) > CSV_MAX_VALUE_CHARS)
                return tooLong(crit.pSearchValue[k], k);
            if (!ck_Append(head, crit.pSearchValue[k]))
                return ck_Refuse(c, CSV_MSG_NOT_ENOUGH_MEMORY, i, k);
        }
        return true;
    }
    // This type carries its value in pSearchSegment, so its list stays empty; the final test for
    // any value looks at the segment instead.
    if (crit.Type == 'S')
        return true;
    if (strlen(crit.pSearchValue[0]) > CSV_MAX_VALUE_CHARS)
        return tooLong(crit.pSearchValue[0], 0);
    // ck_Refuse returns false, so the result is true only when the append succeeded.
    return ck_Append(head, crit.pSearchValue[0]) || ck_Refuse(c, CSV_MSG_NOT_ENOUGH_MEMORY, i, 0);
}

/* The latest keyword on criterion i: accepted only once, with equal, on a
 * field without mask bits that every group maps. */
bool ck_Latest(Check &c, CsvNum i, const CsvCrit &crit, const char *text)
{
    const ArcFieldInfo &f = c.d->flds[i];
    bool ok = crit.SearchOperator == CSV_OP_EQUAL && c.latest < 0 && f.id_info.mask == 0 &&
              c.d->appl_grp_num > 0;
    for (int g = 0; ok && g < c.d->appl_grp_num; ++g)
        ok = ck_Mapped(c.d, g, i) != nullptr;
    if (!ok) {
        // The text belongs to a value node that is freed after the refusal, so the insert goes
        // through the server's Misc buffer.
        CsSetInsert(c.pS, 0, CsCopyCut(c.pS->Misc, sizeof c.pS->Misc, text), CSV_STRING);
        ck_FieldInsert(c, 1, i);
        return ck_Refuse(c, CSV_MSG_LATEST_CANNOT_BE_USED, i, 0);
    }
    c.latest = i;
    c.pS->LatestCritNum = i;
    // The keyword leaves no value behind. The caller's node is gone after this, so ck_Convert must
    // return at once and not step to pNext.
    FreeValues(c.out->pValues[i]);
    c.out->pValues[i] = nullptr;
    return true;
}

bool ck_Date(Check &c, CsvNum i, Value *v, CsvNum which)
{
    const ArcFieldInfo     &f = c.d->flds[i];
    const ArcFieldDateInfo *di = CsFieldDateInfo(&f);
    ArcDateType             lo = 0, hi = 0;
    // The shorthand is tried only when the text does not read as a date in the field's default
    // format; 0 means success for both calls.
    bool ok = ArcDate_StringToDate(v->pString, di->def_fmt, f.qual, &lo, &hi) == 0 ||
              CsTryShorthandForToday(v->pString, di->def, f.qual, di->def_fmt, &lo, &hi) == 0;
    int64_t min = CsFieldMin(&f), max = CsFieldMax(&f);
    // A date text stands for a span from lo to hi, and both ends must be within the limits. With
    // limits 100 to 200, a span of 150 to 210 is refused although it starts inside.
    if (ok && min <= lo && hi <= max) {
        v->DatetimeMin = lo;
        v->DatetimeMax = hi;
        if (f.type == 'B')
            v->ArcFld.b = lo;
        else if (f.type == 'I')
            v->ArcFld.i = static_cast<int32_t>(lo);
        else
            v->ArcFld.n = static_cast<int16_t>(lo);
        return true;
    }
    // Inserts 0 to 3 are the text, the field, the lower limit and the upper limit, with the limits
    // written in the field's own date format.
    ck_TextInsert(c, 0, 0, v->pString);
    ck_FieldInsert(c, 1, i);
    char text[ARCDATE_STRING_SIZE];
    CsFormatDateLimit(text, sizeof text, min, di->def_fmt, f.qual);
    ck_TextInsert(c, 2, 1, text);
    CsFormatDateLimit(text, sizeof text, max, di->def_fmt, f.qual);
    ck_TextInsert(c, 3, 2, text);
    return ck_Refuse(c, CSV_MSG_INVALID_DATE, i, which);
}

bool ck_Integer(Check &c, CsvNum i, Value *v, CsvNum which)
{
    const ArcFieldInfo &f = c.d->flds[i];
    char               *end = nullptr;
    // strtol sets errno on overflow but does not clear it on success, so an old error would
    // otherwise refuse a good number.
    errno = 0;
    int64_t n = f.type == 'B' ? ArcOS_strtol64(v->pString, &end, 10)
                              : static_cast<int64_t>(strtol(v->pString, &end, 10));
    int64_t min = CsFieldMin(&f), max = CsFieldMax(&f);
    // The first test refuses a text without digits, the second one with a remainder: for "12a" end
    // stops at the "a". Both limits are themselves permitted values.
    if (end != v->pString && *end == '\0' && errno == 0 && n >= min && n <= max) {
        if (f.type == 'B')
            v->ArcFld.b = n;
        else if (f.type == 'I')
            v->ArcFld.i = static_cast<int32_t>(n);
        else
            v->ArcFld.n = static_cast<int16_t>(n);
        return true;
    }
    ck_TextInsert(c, 0, 0, v->pString);
    ck_FieldInsert(c, 1, i);
    CsvDataType type = f.type == 'B' ? CSV_BIGINT : f.type == 'I' ? CSV_LONG : CSV_SHORT;
    // The limits become inserts 2 and 3, from saved slots 1 and 2. They are kept in the server
    // object because CsSetInsert is given their addresses, and each is stored in the width that
    // its insert type names.
    for (int k = 0; k < 2; ++k) {
        SAVED_SUB &slot = c.pS->pSavedSubs[1 + k];
        int64_t    x = k == 0 ? min : max;
        if (type == CSV_BIGINT)
            memcpy(slot.Slot, &x, sizeof x);
        else if (type == CSV_LONG)
            slot.Long = static_cast<long>(x);
        else
            slot.Short = static_cast<short>(x);
        CsSetInsert(c.pS, 2 + k, slot.Slot, type);
    }
    return ck_Refuse(c, CSV_MSG_INVALID_INTEGER, i, which);
}

bool ck_Decimal(Check &c, CsvNum i, Value *v, CsvNum which)
{
    const ArcFieldInfo &f = c.d->flds[i];
    // The configured decimal character is replaced by a point inside the value's own copy, so that
    // strtod, in the "C" locale, reads the fraction. The front end's text is not changed.
    char               *point =
        CharacterForDecimalPoint != '\0' ? strchr(v->pString, CharacterForDecimalPoint) : nullptr;
    if (point != nullptr)
        *point = '.';
    char  *end = nullptr;
    double x = strtod(v->pString, &end);
    int    digits = 0;
    // Counts the digits after the point up to the first other character, or none without a point.
    // With a comma as decimal character and lim.right of 2, "12,345" counts 3 and is refused even
    // when 12.345 is within the limits.
    for (const char *p = point != nullptr ? point + 1 : ""; *p >= '0' && *p <= '9'; ++p)
        ++digits;
    const ArcFieldDoubleInfo &lim = f.id_info.info.d;
    // A "nan" that strtod accepts is refused too, since its comparisons with the limits are false.
    if (end != v->pString && *end == '\0' && x >= lim.min && x <= lim.max && digits <= lim.right) {
        v->ArcFld.d = x;
        return true;
    }
    ck_TextInsert(c, 0, 0, v->pString);
    ck_FieldInsert(c, 1, i);
    c.pS->pSavedSubs[1].Double = lim.min;
    c.pS->pSavedSubs[2].Double = lim.max;
    CsSetInsert(c.pS, 2, &c.pS->pSavedSubs[1].Double, CSV_DOUBLE);
    CsSetInsert(c.pS, 3, &c.pS->pSavedSubs[2].Double, CSV_DOUBLE);
    CsSetConstantInsert(c.pS, 4, lim.right);
    c.r.decimals = lim.right;
    return ck_Refuse(c, CSV_MSG_INVALID_DECIMAL, i, which);
}

bool ck_String(Check &c, CsvNum i, const CsvCrit &crit, Value *v, CsvNum which)
{
    bool edited = false;
    // One mapped group with a q_strip, q_leading or q_trailing text is enough to lift the
    // MaxEntryChars limit for the field; the general limit from ck_Values still holds.
    for (int g = 0; g < c.d->appl_grp_num && !edited; ++g) {
        const ArcFieldFixedInfo *x = ck_Mapped(c.d, g, i);
        edited = x != nullptr &&
                 (x->q_strip[0] != '\0' || x->q_leading[0] != '\0' || x->q_trailing[0] != '\0');
    }
    if (!edited && static_cast<CsvNum>(strlen(v->pString)) > crit.MaxEntryChars) {
        ck_TextInsert(c, 0, 0, v->pString);
        ck_FieldInsert(c, 1, i);
        CsSetConstantInsert(c.pS, 2, crit.MaxEntryChars);
        return ck_Refuse(c, CSV_MSG_TOO_MANY_VALUE_CHARS, i, which);
    }
    // Shares the node's text rather than owning a second one, so FreeValues releases pString
    // alone.
    v->ArcFld.str = v->pString;
    return true;
}

/* Step 6, value by value. */
bool ck_Convert(Check &c, CsvNum i, const CsvCrit &crit)
{
    const ArcFieldInfo &f = c.d->flds[i];
    CsvNum              which = 0;
    for (Value *v = c.out->pValues[i]; v != nullptr; v = v->pNext, ++which) {
        // Only a between pair has a second entry field to point at; any other operator reports
        // place 0, whatever the position in the list.
        CsvNum place = ck_Between(crit.SearchOperator) ? which : 0;
        switch (f.type) {
        case 'B':
        case 'I':
        case 'N':
            // Tested before the conversion, since the keyword would fail as a number or a date.
            // Case is ignored, and an empty keyword turns the test off.
            if (StringForLatest[0] != '\0' && strcasecmp(v->pString, StringForLatest) == 0)
                return ck_Latest(c, i, crit, v->pString);
            if (CsIsDateQual(f.qual) ? !ck_Date(c, i, v, place) : !ck_Integer(c, i, v, place))
                return false;
            break;
        case 'D':
            if (!ck_Decimal(c, i, v, place))
                return false;
            break;
        case 'S':
            if (!ck_String(c, i, crit, v, place))
                return false;
            break;
        case 'A':
        case 'T':
            v->ArcFld.str = v->pString;
            break;
        case 'C': {
            static const char kColours[] = "WBRLGYMCO";
            // The first character alone decides, and the result counts from 1: "R" gives 3, an
            // unlisted letter 0. An empty text must be caught first, because strchr would find the
            // terminator and give 10.
            const char *at = v->pString[0] != '\0' ? strchr(kColours, v->pString[0]) : nullptr;
            v->ArcFld.i = at != nullptr ? static_cast<int32_t>(at - kColours) + 1 : 0;
            break;
        }
        default:
            break;
        }
    }
    return true;
}

/* Step 7: the first value of a between pair may not be above the second. */
bool ck_Order(Check &c, CsvNum i)
{
    const ArcFieldInfo &f = c.d->flds[i];
    const Value        *a = c.out->pValues[i];
    const Value        *b = a != nullptr ? a->pNext : nullptr;
    if (b == nullptr)
        return true;
    bool wrong = false;
    switch (f.type) {
    case 'B':
    case 'I':
    case 'N':
        // The start of the first span is compared with the end of the second, so overlapping spans
        // pass: 10 to 19 followed by 15 to 15 is accepted.
        if (CsIsDateQual(f.qual))
            wrong = a->DatetimeMin > b->DatetimeMax;
        else
            wrong = f.type == 'B'   ? a->ArcFld.b > b->ArcFld.b
                    : f.type == 'I' ? a->ArcFld.i > b->ArcFld.i
                                    : a->ArcFld.n > b->ArcFld.n;
        break;
    case 'D':
        wrong = a->ArcFld.d > b->ArcFld.d;
        break;
    case 'S':
        // Compares bytes, so upper and lower case differ and no language order applies.
        wrong = strcmp(a->pString, b->pString) > 0;
        break;
    default:
        break;
    }
    if (!wrong)
        return true;
    ck_FieldInsert(c, 0, i);
    return ck_Refuse(c, CSV_MSG_INVALID_RANGE, i, 1);
}

/* Step 8: a choice must be listed; it narrows the groups searched. */
bool ck_Choice(Check &c, CsvNum i, const CsvCrit &crit)
{
    const char *text = crit.pSearchValue[0];
    CsvNum      pos = -1;
    // The match is exact, including case, and the first of equal choices counts.
    for (CsvNum k = 0; k < crit.NumChoices && pos < 0; ++k)
        if (strcmp(crit.ppChoices[k], text) == 0)
            pos = k;
    if (pos < 0) {
        ck_TextInsert(c, 0, 0, text);
        ck_FieldInsert(c, 1, i);
        return ck_Refuse(c, CSV_MSG_INVALID_CHOICE, i, 0);
    }
    const ArcFieldInfo &f = c.d->flds[i];
    bool                internal = (f.id_info.mask & ARC_FLDID_ALIAS_INT) != 0;
    bool                excluded = false;
    for (int g = 0; g < c.d->appl_grp_num; ++g) {
        // A group dropped by an earlier choice is never taken back, so several choices leave only
        // the groups that suit them all.
        if (!c.out->pInclude[g])
            continue;
        bool keep;
        if (f.type == 'G') {
            // For this field type the position in the choice list is itself the group index, so
            // both lists must have the same order.
            keep = g == pos;
        } else {
            const ArcFieldFixedInfo *x = ck_Mapped(c.d, g, i);
            // A group that does not map the field, or has no alias list for it, is dropped.
            // Otherwise one alias equal to the text keeps it; the field's mask decides whether
            // internal or external values are compared.
            keep = false;
            const ArcField *list = x != nullptr ? (internal ? x->internal : x->external) : nullptr;
            for (int k = 0; x != nullptr && list != nullptr && k < x->alias_num && !keep; ++k)
                keep = strcmp(list[k].str != nullptr ? list[k].str : "", text) == 0;
        }
        if (!keep) {
            c.out->pInclude[g] = 0;
            // Lowered with each flag cleared, so that it stays the number of groups still
            // included.
            c.out->NumIncluded--;
            excluded = true;
        }
    }
    // With three groups, a first choice that keeps 0 and 1 and a second that matches only 2 end
    // here; the message names the second and, through narrower, the first. Without an earlier
    // narrowing the criterion is named twice.
    if (c.out->NumIncluded <= 0) {
        CsvNum      by = c.narrower >= 0 ? c.narrower : i;
        const char *byText =
            c.cf->Crit[by].pSearchValue[0] != nullptr ? c.cf->Crit[by].pSearchValue[0] : "";
        ck_TextInsert(c, 0, 0, text);
        ck_FieldInsert(c, 1, i);
        ck_TextInsert(c, 2, 1, byText);
        ck_FieldInsert(c, 3, by);
        return ck_Refuse(c, CSV_MSG_INCOMPATIBLE_VALUES, i, 0);
    }
    // A choice that dropped nothing is not remembered, since it cannot be the cause of a later
    // conflict.
    if (excluded)
        c.narrower = i;
    return true;
}

bool ck_Criterion(Check &c, CsvNum i)
{
    CsvCrit            &crit = c.cf->Crit[i];
    const ArcFieldInfo &f = c.d->flds[i];
    CsvOp               op = crit.SearchOperator;
    // Must come before the test for a value, so that a numeric entry of blanks alone counts as
    // empty.
    if (f.type == 'I' || f.type == 'B' || f.type == 'N' || f.type == 'D') {
        ck_Trim(crit.pSearchValue[0]);
        if (ck_Between(op))
            ck_Trim(crit.pSearchValue[1]);
    }
    // One filled side is enough for a pair to count as given, so that a half-filled pair reaches
    // its own message below.
    bool has = crit.Type == 'S' ? crit.pSearchSegment != nullptr
               : ck_Between(op) ? !ck_Empty(crit.pSearchValue[0]) || !ck_Empty(crit.pSearchValue[1])
                                : !ck_Empty(crit.pSearchValue[0]);
    if (!has) {
        // An empty optional criterion is accepted before its operator is looked at, so an
        // unsuitable operator there does no harm.
        if ((f.id_info.mask & ARC_FLDID_REQUIRED) == 0)
            return true;
        ck_FieldInsert(c, 0, i);
        return ck_Refuse(c, CSV_MSG_VALUE_NOT_SPECIFIED, i, 0);
    }
    // Operators are bits, so the permitted set is tested with a mask; an operator without an entry
    // in the operator table is refused as well.
    if (GetOprInfoIndex(op) >= CSV_NUM_OPR || (op & crit.PermittedSearchOperators) == 0) {
        ck_FieldInsert(c, 0, i);
        return ck_Refuse(c, CSV_MSG_INVALID_OPERATOR, i, 0);
    }
    if (ck_Between(op) && (ck_Empty(crit.pSearchValue[0]) || ck_Empty(crit.pSearchValue[1]))) {
        ck_FieldInsert(c, 0, i);
        // Points at the side that is missing.
        return ck_Refuse(c, CSV_MSG_ONLY_ONE_VALUE_GIVEN, i,
                         ck_Empty(crit.pSearchValue[0]) ? 0 : 1);
    }
    if (!ck_Values(c, i, crit))
        return false;
    if (crit.Type == 'A' || crit.Type == 'N' || crit.Type == 'T' || crit.Type == 'Z') {
        if (!ck_Convert(c, i, crit))
            return false;
        if (c.latest == i)
            return true;
    }
    // Comes after the conversion because numbers and dates are compared by their converted
    // members, not by their texts.
    if (ck_Between(op) && !ck_Order(c, i))
        return false;
    if (crit.Type == 'C' && !ck_Choice(c, i, crit))
        return false;
    return true;
}

} // namespace

/* ---- values --------------------------------------------------------------------------------- */

Value *qelcsv::AllocateValue(const char *pText)
{
    if (pText == nullptr)
        pText = "";
    // Zeroed memory leaves pNext null, which ck_Append needs for the new end of the list.
    Value *v = static_cast<Value *>(calloc(1, sizeof(Value)));
    if (v == nullptr)
        return nullptr;
    size_t n = strlen(pText);
    // The zeroed bytes beyond n supply the terminator, so the copy below takes only the
    // characters.
    v->pString = static_cast<char *>(calloc(n + 2, 1));
    if (v->pString == nullptr) {
        free(v);
        return nullptr;
    }
    memcpy(v->pString, pText, n);
    return v;
}

void qelcsv::FreeValues(Value *pValue)
{
    while (pValue != nullptr) {
        // The link is read before its node is freed.
        Value *next = pValue->pNext;
        free(pValue->pString);
        free(pValue);
        pValue = next;
    }
}

// Releases the contents but not the structure, which belongs to the caller. Pointers are cleared,
// so a second call finds nothing to free.
void qelcsv::CsFreeSearchValues(CsSearchValues *pValues)
{
    if (pValues == nullptr)
        return;
    for (Value *&v : pValues->pValues) {
        FreeValues(v);
        v = nullptr;
    }
    free(pValues->pInclude);
    pValues->pInclude = nullptr;
    pValues->NumIncluded = 0;
}

CsvRtn qelcsv::CsCheckSearchValues(CommonServerInternalServer *pS,
                                   CommonServerInternalFolder *pFolder, CsSearchValues *pValues,
                                   CsvInvlSearchInfo *pInvalid)
{
    CsvRtn rc = CsOkay(pS);
    if (pValues == nullptr)
        return rc;
    // Done before the first refusal, so the caller may pass the structure to CsFreeSearchValues
    // whatever the result. Lists from an earlier check must be freed beforehand, or their pointers
    // are lost here.
    memset(pValues, 0, sizeof *pValues);
    if (pFolder == nullptr || pFolder->pArcFolder == nullptr || pFolder->pCsvFolder == nullptr) {
        rc.RC = CSV_RC_MISC_ERROR;
        rc.Msg.ID = CSV_MSG_INVALID_FOLDER_NAME;
        return rc;
    }
    Check c{pS, pFolder, pFolder->pArcFolder, pFolder->pCsvFolder, pValues, {}};
    CsClearInserts(pS);
    int groups = c.d->appl_grps != nullptr ? c.d->appl_grp_num : 0;
    // At least one element is requested, because calloc may return null for a size of 0 and that
    // would look like a lack of memory.
    pValues->pInclude = static_cast<CsvBool *>(calloc(groups > 0 ? groups : 1, sizeof(CsvBool)));
    bool ok = pValues->pInclude != nullptr;
    if (!ok)
        ck_Refuse(c, CSV_MSG_NOT_ENOUGH_MEMORY, 0, 0);
    for (int g = 0; ok && g < groups; ++g)
        pValues->pInclude[g] = 1;
    pValues->NumIncluded = groups;

    const CsvFolder *cf = c.cf;
    // Follows the query order, which therefore decides which of several errors is reported and
    // which choice narrows first.
    for (CsvNum k = 0; ok && k < cf->NumQueryCrit; ++k) {
        CsvNum i = cf->QueryOrder[k];
        if (i < 0 || i >= cf->NumCrit || i >= c.d->flds_num)
            continue;
        ok = ck_Criterion(c, i);
    }
    if (ok) {
        bool any = false;
        for (CsvNum k = 0; k < cf->NumQueryCrit && !any; ++k) {
            CsvNum i = cf->QueryOrder[k];
            any = i >= 0 && i < cf->NumCrit &&
                  (pValues->pValues[i] != nullptr ||
                   (cf->Crit[i].Type == 'S' && cf->Crit[i].pSearchSegment != nullptr));
        }
        if (!any)
            ok = ck_Refuse(c, CSV_MSG_NO_VALUES_SPECIFIED,
                           cf->NumQueryCrit > 0 ? cf->QueryOrder[0] : 0, 0);
    }
    if (ok)
        return rc;
    CsFreeSearchValues(pValues);
    // Lack of memory is not the user's error, so it gets a different return code from a refused
    // value.
    rc.RC = c.r.id == CSV_MSG_NOT_ENOUGH_MEMORY ? CSV_RC_MISC_ERROR : CSV_RC_INVALID_SEARCH;
    rc.Msg.ID = c.r.id;
    rc.Msg.NumDecPoints = c.r.decimals;
    // Optional for the caller, and written only here: after a successful check or a missing folder
    // it keeps its old contents.
    if (pInvalid != nullptr) {
        CsvNum crit = c.r.crit;
        pInvalid->CritNum = crit < 0 ? 0 : crit > cf->NumCrit ? cf->NumCrit : crit;
        pInvalid->ValueNum = c.r.value < 0 ? 0 : c.r.value > 1 ? 1 : c.r.value;
    }
    return rc;
}
