/*
 * qelcsvsq.cpp - the condition text of one application group of a folder
 * search: the criteria's checked values become conditions over the group's
 * columns, placed in the main text (the segment-date condition in front)
 * and in the always-AND group of fixed defaults, with the segment, text and
 * annotation searches beside them.
 *
 * Both texts live in buffers of CS_CONDITION_SIZE bytes. Every piece goes
 * through one appender that knows the room left: a condition that would not
 * fit refuses the search for its criterion, nothing is cut.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include "cs/api/qelcsdq.h"
#include "date/qeldate.h"
#include "os/qelos.h"

#include <ctype.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <wchar.h>

#include <memory>
#include <new>
#include <algorithm>
#include <string>
#include <vector>

namespace
{

/* Layout of the main text: "WHERE ", the room of the segment-date
 * condition up to byte 200, " AND " at 201, " ( " at 206, conditions from
 * 209 on. */
const size_t SQ_SEG_END = 201;
const size_t SQ_OPEN = 206;
const size_t SQ_BODY = 209;

/* Application-group type bit of a group whose documents come from the
 * installation's search-folder exit instead of the archive. */
const ArcApplGroupType SQ_EXIT_GROUP = 0x02;

/* Appends to a fixed buffer while room is left; once a piece did not fit
 * the buffer keeps its text and every later append is refused too. */
struct Appender {
    char  *p;
    size_t len;
    size_t cap;
    bool   over;
    void   add(const char *s, size_t n)
    {
        if (over || len + n + 1 > cap) {
            over = true;
            return;
        }
        memcpy(p + len, s, n);
        len += n;
        p[len] = 0;
    }
    void add(const char *s) { add(s, strlen(s)); }
    void add(const std::string &s) { add(s.data(), s.size()); }
};

void sq_Num(std::string &out, long long v)
{
    char b[32];
    snprintf(b, sizeof b, "%lld", v);
    out += b;
}

/* Characters of the value texts and of the strip sets are stepped in the
 * locale's code set, the one the front end's texts arrive in: one byte in a
 * single-byte set, whole characters in UTF-8 and in the multi-byte EUC and
 * Shift-JIS sets. A byte that begins no character of the set counts as
 * one character, so a damaged text is still walked to its end. */
size_t sq_CharLen(const char *p, size_t left)
{
    if (left == 0)
        return 0;
    if (static_cast<unsigned char>(*p) < 0x80 || MB_CUR_MAX == 1)
        return 1;
    mbstate_t st{};
    size_t    n = mbrlen(p, left, &st);
    return n == 0 || n > left ? 1 : n; /* (size_t)-1 and -2 are above left */
}

/* The starting places of the characters of s, and s.size() last. */
std::vector<size_t> sq_Chars(const std::string &s)
{
    std::vector<size_t> at;
    for (size_t i = 0; i < s.size(); i += sq_CharLen(s.data() + i, s.size() - i))
        at.push_back(i);
    at.push_back(s.size());
    return at;
}

/* Whether the n bytes at c are one whole character of the set (a field's
 * set of at most 8 bytes, not always terminated). */
bool sq_InSet(const char *set, size_t cap, const char *c, size_t n)
{
    size_t len = strnlen(set, cap);
    for (size_t i = 0; i < len;) {
        size_t k = sq_CharLen(set + i, len - i);
        if (k == n && memcmp(set + i, c, n) == 0)
            return true;
        i += k;
    }
    return false;
}

/* Whether the text holds the single-byte character ch (never a byte inside
 * a multi-byte character). */
bool sq_HasChar(const std::string &t, char ch)
{
    std::vector<size_t> at = sq_Chars(t);
    for (size_t k = 0; k + 1 < at.size(); k++)
        if (at[k + 1] - at[k] == 1 && t[at[k]] == ch)
            return true;
    return false;
}

/* Cuts t to at most max bytes without splitting a character. */
void sq_CutTo(std::string &t, size_t max)
{
    if (t.size() <= max)
        return;
    std::vector<size_t> at = sq_Chars(t);
    size_t              keep = 0;
    for (size_t a : at)
        if (a <= max)
            keep = a;
    t.resize(keep);
}

/* A string value prepared for the group field and quoted. pOp points to the
 * operator text already written in out (or npos); a plain like becomes an
 * equality of the same width when the text holds no wildcard. */
void sq_String(std::string &out, size_t opAt, const char *pText, const ArcFieldFixedInfo &gf,
               const ArcFieldInfo &ff, const CsvCrit &crit, bool mayTurnLike)
{
    std::string t(pText != nullptr ? pText : "");
    sq_CutTo(t, CSV_MAX_VALUE_CHARS);
    /* The locale's case mapping keeps the length (byte-wise otherwise). */
    if (gf.info.str.s_case == 'L')
        ArcOS_strlwr(&t[0]);
    else if (gf.info.str.s_case == 'U')
        ArcOS_strupr(&t[0]);

    std::vector<size_t> at = sq_Chars(t);
    std::string         s;
    std::vector<size_t> kept; /* starts of the characters kept in s */
    for (size_t k = 0; k + 1 < at.size(); k++) {
        size_t n = at[k + 1] - at[k];
        if (!sq_InSet(gf.q_strip, sizeof gf.q_strip, t.data() + at[k], n)) {
            kept.push_back(s.size());
            s.append(t, at[k], n);
        }
    }
    kept.push_back(s.size());
    size_t b = 0, e = kept.size() - 1; /* characters b .. e-1 stay */
    while (b < e &&
           sq_InSet(gf.q_leading, sizeof gf.q_leading, s.data() + kept[b], kept[b + 1] - kept[b]))
        b++;
    while (e > b && sq_InSet(gf.q_trailing, sizeof gf.q_trailing, s.data() + kept[e - 1],
                             kept[e] - kept[e - 1]))
        e--;
    t = s.substr(kept[b], kept[e] - kept[b]);

    if (crit.SearchOperator == CSV_OP_LIKE || crit.SearchOperator == CSV_OP_NOT_LIKE) {
        char   w = static_cast<char>(ff.id_info.info.str.wild);
        bool   bidi = qelcsv::Bidi != 0;
        bool   front = w == 'B' || (w == 'P' && !bidi) || (w == 'A' && bidi);
        bool   back = w == 'B' || (w == 'A' && !bidi) || (w == 'P' && bidi);
        size_t before = t.size();
        bool   room = static_cast<long>(before) < crit.MaxEntryChars;
        /* A full text gives up its last character to the '%'. */
        auto makeRoom = [&t]() {
            if (t.size() + 1 > CSV_MAX_VALUE_CHARS)
                sq_CutTo(t, sq_Chars(t).end()[-2]);
        };
        if (front && room && (t.empty() || t[0] != '%')) {
            makeRoom();
            t.insert(t.begin(), '%');
        }
        if (back && room && (t.empty() || t.back() != '%')) {
            makeRoom();
            t += '%';
        }
    }
    if (mayTurnLike && opAt != std::string::npos && !sq_HasChar(t, '%') && !sq_HasChar(t, '_')) {
        if (out.compare(opAt, 6, " LIKE ") == 0)
            out.replace(opAt, 6, " =    ");
        else if (out.compare(opAt, 10, " NOT LIKE ") == 0)
            out.replace(opAt, 10, " <>       ");
    }
    out += '\'';
    at = sq_Chars(t);
    for (size_t k = 0; k + 1 < at.size(); k++) {
        size_t n = at[k + 1] - at[k];
        out.append(t, at[k], n);
        if (n == 1 && t[at[k]] == '\'')
            out += '\'';
    }
    out += '\'';
}

/* The value text of a number or string value. */
void sq_Value(std::string &out, size_t opAt, const qelcsv::Value *v, const ArcFieldFixedInfo &gf,
              const ArcFieldInfo &ff, const CsvCrit &crit, bool mayTurnLike)
{
    char b[400];
    switch (gf.type) {
    case 'B':
        sq_Num(out, v->ArcFld.b);
        return;
    case 'I':
        sq_Num(out, v->ArcFld.i);
        return;
    case 'N':
        sq_Num(out, v->ArcFld.n);
        return;
    case 'D':
        snprintf(b, sizeof b, "%.*f", static_cast<int>(ff.id_info.info.d.right), v->ArcFld.d);
        out += b;
        return;
    default:
        sq_String(out, opAt, v->pString, gf, ff, crit, mayTurnLike);
        return;
    }
}

/* Operator text and values of one group field; answers the text written
 * after the operator text (the part repeated for the second field). */
bool sq_Operand(std::string &out, CsvOp op, const qelcsv::Opr_Info &oi, const qelcsv::Value *v,
                const ArcFieldFixedInfo &gf, const ArcFieldInfo &ff, const CsvCrit &crit,
                bool mapPair, std::string *pAfterOp, std::string *pLast)
{
    if (CsIsDateQual(gf.qual)) {
        const qelcsv::Value *v2 = v->pNext != nullptr ? v->pNext : v;
        std::string          t;
        switch (op) {
        case CSV_OP_EQUAL:
        case CSV_OP_NOT_EQUAL:
            if (v->DatetimeMin == v->DatetimeMax) {
                out += oi.SqlOperator;
                sq_Num(t, v->DatetimeMin);
                *pLast = t;
            } else {
                out += op == CSV_OP_EQUAL ? " BETWEEN " : " NOT BETWEEN ";
                sq_Num(t, v->DatetimeMin);
                t += " AND ";
                std::string m;
                sq_Num(m, v->DatetimeMax);
                t += m;
                *pLast = m;
            }
            break;
        case CSV_OP_BETWEEN:
        case CSV_OP_NOT_BETWEEN:
            if (v->DatetimeMin == v2->DatetimeMax) {
                out += op == CSV_OP_BETWEEN ? " = " : " <> ";
                sq_Num(t, v->DatetimeMin);
                *pLast = t;
            } else {
                out += oi.SqlOperator;
                sq_Num(t, v->DatetimeMin);
                t += " AND ";
                std::string m;
                sq_Num(m, v2->DatetimeMax);
                t += m;
                *pLast = m;
            }
            break;
        case CSV_OP_LESS:
        case CSV_OP_GREATER_EQUAL:
            out += oi.SqlOperator;
            sq_Num(t, v->DatetimeMin);
            *pLast = t;
            break;
        case CSV_OP_LESS_EQUAL:
        case CSV_OP_GREATER:
            out += oi.SqlOperator;
            sq_Num(t, v->DatetimeMax);
            *pLast = t;
            break;
        default:
            /* In, not in, like and not like have no text on a date. */
            return false;
        }
        out += t;
        *pAfterOp = t;
        return true;
    }
    size_t opAt = out.size();
    out += oi.SqlOperator;
    size_t from = out.size();
    out += oi.SqlBeginGroup;
    for (const qelcsv::Value *x = v; x != nullptr; x = x->pNext) {
        if (x != v)
            out += oi.SqlSeparator;
        size_t at = out.size();
        sq_Value(out, opAt, x, gf, ff, crit, !mapPair);
        /* The operator may have been widened in place; the value follows. */
        *pLast = out.substr(at);
        if (op != CSV_OP_IN && op != CSV_OP_NOT_IN && op != CSV_OP_BETWEEN &&
            op != CSV_OP_NOT_BETWEEN)
            break;
    }
    out += oi.SqlEndGroup;
    *pAfterOp = out.substr(from);
    return true;
}

/* Frees a value list made for one group when it goes out of scope. */
struct SqValues {
    qelcsv::Value *p = nullptr;
    SqValues() = default;
    ~SqValues() { qelcsv::FreeValues(p); }
    SqValues(const SqValues &) = delete;
    SqValues &operator=(const SqValues &) = delete;
};

/* The internal text of an alias as a value of the group field: numbers by
 * the field type, a date-qualified number from the minimum of the date it
 * reads as (the folder field's default format, then today's shorthand).
 * False when such a date does not read. */
bool sq_AliasValue(qelcsv::Value *v, const ArcFieldFixedInfo &gf, const ArcFieldInfo &ff)
{
    const char *t = v->pString;
    if ((gf.type == 'B' || gf.type == 'I' || gf.type == 'N') && CsIsDateQual(ff.qual)) {
        const ArcFieldDateInfo *di = CsFieldDateInfo(&ff);
        ArcDateType             lo = 0, hi = 0;
        if (ArcDate_StringToDate(t, di->def_fmt, ff.qual, &lo, &hi) != 0 &&
            CsTryShorthandForToday(t, di->def, ff.qual, di->def_fmt, &lo, &hi) != 0)
            return false;
        v->DatetimeMin = lo;
        v->DatetimeMax = hi;
        if (gf.type == 'B')
            v->ArcFld.b = lo;
        else if (gf.type == 'I')
            v->ArcFld.i = static_cast<int32_t>(lo);
        else
            v->ArcFld.n = static_cast<int16_t>(lo);
        return true;
    }
    switch (gf.type) {
    case 'B':
        v->ArcFld.b = ArcOS_strtol64(t, nullptr, 10);
        break;
    case 'I':
        v->ArcFld.i = static_cast<int32_t>(strtol(t, nullptr, 10));
        break;
    case 'N':
        v->ArcFld.n = static_cast<int16_t>(strtol(t, nullptr, 10));
        break;
    case 'D':
        v->ArcFld.d = strtod(t, nullptr);
        break;
    default:
        v->ArcFld.str = v->pString;
        break;
    }
    return true;
}

/* A choice from aliases in one group: the internal texts of every alias of
 * the group field whose shown text (stored text when the folder field says
 * so) equals the choice, in alias order. An alias whose stored text holds
 * '%' is a pattern that covers the others: it alone is searched. The list
 * stays empty when no alias matches (the group is then not searched, the
 * value check saw to that). CSV_MSG_NO_MESSAGE, memory, or
 * CSV_MSG_INVALID_DATE with *ppBad the alias text. */
CsvMsgID sq_ChoiceValues(const char *pChoice, const ArcFieldFixedInfo &gf, const ArcFieldInfo &ff,
                         qelcsv::Value **ppOut, const char **ppBad)
{
    bool                      byInternal = (ff.id_info.mask & ARC_FLDID_ALIAS_INT) != 0;
    const ArcField           *shown = byInternal ? gf.internal : gf.external;
    std::vector<const char *> texts;
    for (ArcIndex k = 0; shown != nullptr && gf.internal != nullptr && k < gf.alias_num; k++) {
        const char *s = shown[k].str != nullptr ? shown[k].str : "";
        if (strcmp(s, pChoice != nullptr ? pChoice : "") != 0)
            continue;
        const char *in = gf.internal[k].str != nullptr ? gf.internal[k].str : "";
        if (!CsIsDateQual(ff.qual) && strchr(in, '%') != nullptr) {
            texts.assign(1, in);
            break;
        }
        texts.push_back(in);
    }
    qelcsv::Value **end = ppOut;
    for (const char *t : texts) {
        qelcsv::Value *v = qelcsv::AllocateValue(t);
        if (v == nullptr)
            return CSV_MSG_NOT_ENOUGH_MEMORY;
        *end = v;
        end = &v->pNext;
        if (!sq_AliasValue(v, gf, ff)) {
            *ppBad = t;
            return CSV_MSG_INVALID_DATE;
        }
    }
    return CSV_MSG_NO_MESSAGE;
}

} // namespace

namespace qelcsv
{

void CsInitGroupCondition(CsGroupCondition *pC)
{
    pC->Main[0] = 0;
    pC->MainLen = 0;
    pC->And[0] = 0;
    pC->AndLen = 0;
    pC->NumMain = 0;
    pC->NumAnd = 0;
    pC->Started = 0;
    memset(&pC->Seg, 0, sizeof pC->Seg);
    pC->Seg.type = 'B';
    pC->Seg.op = CSV_OP_BETWEEN;
    pC->Seg.val[0].b = -1;
    pC->Seg.val[1].b = 0;
    pC->pTextSearch = nullptr;
    memset(&pC->Ann, 0, sizeof pC->Ann);
    pC->AnnUsed = 0;
}

void CsFreeGroupCondition(CsGroupCondition *pC)
{
    for (ArcTextSearch *t = pC->pTextSearch; t != nullptr;) {
        ArcTextSearch *n = t->next;
        free(t->str);
        free(t);
        t = n;
    }
    pC->pTextSearch = nullptr;
}

CsvMsgID CsBuildGroupCondition(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                               const CsSearchValues *pValues, CsvNum Ag, CsvBool OrSearchCriteria,
                               CsGroupCondition *pC, CsvNum *pCritNum)
{
    CsvFolder       *cf = pFolder->pCsvFolder;
    const ArcFolder *d = pFolder->pArcFolder;
    ArcApplGroup    *ag = &d->appl_grps[Ag];
    CsInitGroupCondition(pC);
    *pCritNum = -1;
    pS->ApplCritNum = -1;
    for (ArcIndex i = 0; i < ag->flds_num; i++)
        if (ag->flds[i].mask & ARC_FLD_APPL_ID) {
            pS->ApplCritNum = i;
            break;
        }
    Appender main{pC->Main, 0, CS_CONDITION_SIZE, false};
    Appender and_{pC->And, 0, CS_CONDITION_SIZE, false};

    for (CsvNum q = 0; q < cf->NumQueryCrit; q++) {
        CsvNum              n = cf->QueryOrder[q];
        CsvCrit            &crit = cf->Crit[n];
        const ArcFieldInfo &ff = d->flds[n];
        const Value        *v = pValues->pValues[n];
        const ArcFolAgFld  *map =
            d->appl_flds != nullptr && d->appl_flds[Ag] != nullptr ? &d->appl_flds[Ag][n] : nullptr;
        bool mapped = map != nullptr && CsFieldIsUsed(map->first) && map->first < ag->flds_num;
        if (ff.type == 'R' ? crit.pSearchSegment == nullptr : v == nullptr)
            continue;
        if (ff.type == 'G' || n == pS->LatestCritNum)
            continue;
        if (ff.type != 'T' && ff.type != 'A' && ff.type != 'C' && !mapped)
            continue;
        *pCritNum = n;
        if (ff.type == 'R') {
            const CommonServerInternalSegment *seg =
                static_cast<const CommonServerInternalSegment *>(crit.pSearchSegment->Reserved);
            if (seg != nullptr && seg->pArcSegment != nullptr)
                snprintf(pC->Seg.table_name, sizeof pC->Seg.table_name, "%.*s",
                         static_cast<int>(sizeof pC->Seg.table_name - 1),
                         seg->pArcSegment->table_name);
            continue;
        }
        if (ff.type == 'A') {
            pC->Ann.text = v->pString;
            pC->AnnUsed = 1;
            continue;
        }
        if (ff.type == 'C') {
            pC->Ann.search_color = 1;
            pC->Ann.color = static_cast<ArcAnnColor>(v->ArcFld.i);
            pC->AnnUsed = 1;
            continue;
        }
        const ArcFieldFixedInfo &gf = ag->flds[map->first];
        /* A choice from aliases is searched as this group's internal values
         * of the chosen text; several make the criterion an in (not in for
         * not equal: the choice stays excluded), which the folder keeps. */
        SqValues choice;
        if (crit.Type == 'C') {
            const char *bad = nullptr;
            CsvMsgID    id =
                sq_ChoiceValues(crit.pSearchValue[0] != nullptr ? crit.pSearchValue[0] : v->pString,
                                gf, ff, &choice.p, &bad);
            if (id == CSV_MSG_INVALID_DATE) {
                CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, bad)), CSV_STRING);
                CsSetInsert(pS, 1, const_cast<ArcFieldInfo *>(&ff), CSV_STRING);
            }
            if (id != CSV_MSG_NO_MESSAGE)
                return id;
            if (choice.p == nullptr)
                continue;
            v = choice.p;
            if (v->pNext != nullptr)
                crit.SearchOperator =
                    crit.SearchOperator == CSV_OP_NOT_EQUAL || crit.SearchOperator == CSV_OP_NOT_IN
                        ? CSV_OP_NOT_IN
                        : CSV_OP_IN;
        }
        if (ff.type == 'T') {
            ArcTextSearch *t = static_cast<ArcTextSearch *>(calloc(1, sizeof *t));
            char          *s = v->pString != nullptr ? strdup(v->pString) : nullptr;
            if (t == nullptr || s == nullptr) {
                free(t);
                free(s);
                return CSV_MSG_NOT_ENOUGH_MEMORY;
            }
            t->appl_grp_fld = map->first;
            t->str = s;
            ArcTextSearch **end = &pC->pTextSearch;
            while (*end != nullptr)
                end = &(*end)->next;
            *end = t;
            continue;
        }
        if (gf.mask & ARC_FLD_SEG_DATE) {
            const Value *v2 = v->pNext != nullptr ? v->pNext : v;
            pC->Seg.val[0].b = v->DatetimeMin;
            pC->Seg.val[1].b = v2->DatetimeMax;
        }
        if (!(gf.mask & (ARC_FLD_QUERY1 | ARC_FLD_QUERY2)))
            continue;

        CsvOp op = crit.SearchOperator;
        if (ff.map_type == 2)
            op = CSV_OP_LESS_EQUAL;
        else if (crit.Type == 'C' && op != CSV_OP_IN && gf.type == 'S' && v->pString != nullptr &&
                 strchr(v->pString, '%') != nullptr)
            op = op == CSV_OP_NOT_EQUAL || op == CSV_OP_NOT_IN ? CSV_OP_NOT_LIKE : CSV_OP_LIKE;
        int oi = GetOprInfoIndex(op);
        if (oi >= CSV_NUM_OPR)
            return CSV_MSG_INVALID_OPERATOR;

        std::string c;
        if (ff.map_type != 1)
            c += " ( ";
        c += gf.db_name;
        std::string afterOp, last;
        if (!sq_Operand(c, op, OprInfo[oi], v, gf, ff, crit, ff.map_type == 2, &afterOp, &last))
            return CSV_MSG_INVALID_OPERATOR;
        if (ff.map_type != 1) {
            if (CsFieldIsUsed(map->second) && map->second < ag->flds_num) {
                c += ff.map_type == 2 ? " AND " : " OR ";
                c += ag->flds[map->second].db_name;
                if (ff.map_type == 2) {
                    c += " >= ";
                    c += last;
                } else {
                    c += OprInfo[oi].SqlOperator;
                    c += afterOp;
                }
            }
            c += " ) ";
        }

        if (!pC->Started) {
            char head[SQ_BODY + 1];
            memcpy(head, "WHERE ", 6);
            memset(head + 6, ' ', 200);
            memcpy(head + SQ_OPEN, " ( ", 3);
            main.add(head, SQ_BODY);
            pC->Started = 1;
        }
        if (gf.mask & ARC_FLD_SEG_DATE) {
            if (6 + c.size() > SQ_SEG_END - 1)
                return CSV_MSG_TOO_MANY_VALUE_CHARS;
            memset(pC->Main + 6, ' ', SQ_SEG_END - 6);
            memcpy(pC->Main + SQ_SEG_END, " AND ", 5);
            memcpy(pC->Main + 6, c.data(), c.size());
        } else if (OrSearchCriteria && (ff.id_info.mask & ARC_FLDID_HAS_DEFAULT) &&
                   (ff.id_info.mask & ARC_FLDID_FIXED)) {
            and_.add(pC->NumAnd == 0 ? " ( " : " AND ");
            and_.add(c);
            pC->NumAnd++;
        } else {
            if (pC->NumMain > 0)
                main.add(OrSearchCriteria ? " OR " : " AND ");
            main.add(c);
            pC->NumMain++;
        }
        if (main.over || and_.over)
            return CSV_MSG_TOO_MANY_VALUE_CHARS;
    }
    *pCritNum = -1;

    pC->Searched = pC->Started || pC->Seg.table_name[0] != 0 || pC->Seg.val[0].b != -1 ||
                   pC->pTextSearch != nullptr || pC->AnnUsed;
    if (!pC->Started) {
        pC->MainLen = 0;
        return CSV_MSG_NO_MESSAGE;
    }
    if (pC->NumAnd > 0)
        and_.add(" ) ");
    if (pC->NumMain > 0) {
        main.add(" ) ");
        if (pC->NumAnd > 0) {
            main.add(" AND ");
            main.add(pC->And, and_.len);
        }
    } else if (pC->NumAnd > 0) {
        main.len = SQ_OPEN;
        main.add(pC->And, and_.len);
    } else {
        main.len = SQ_SEG_END;
    }
    if (main.over || and_.over)
        return CSV_MSG_TOO_MANY_VALUE_CHARS;
    pC->Main[main.len] = 0;
    /* The squeeze: one blank after the last word before byte 200, then the
     * text from byte 201 on. */
    size_t k = 200;
    while (k > 0 && isspace(static_cast<unsigned char>(pC->Main[k])))
        k--;
    size_t keep = k + 2;
    memmove(pC->Main + keep, pC->Main + SQ_SEG_END, main.len - SQ_SEG_END + 1);
    pC->MainLen = keep + (main.len - SQ_SEG_END);
    pC->AndLen = and_.len;
    return CSV_MSG_NO_MESSAGE;
}

} // namespace qelcsv

/* ---- the search run -------------------------------------------------------------------- */

namespace
{

int sq_SearchType(const ArcFolder *d)
{
    int t = d->search_type;
    if (!qelcsv::HitListLocationSupported)
        t &= ~0x10;
    return t;
}

/* While it lives, every criterion of the query order whose default may
 * not be changed (a fixed default) holds that default and its default
 * operator, whatever the front end put there; the front end's texts and
 * operators come back at the end. */
struct SqFixedDefaults {
    CsvFolder               *cf;
    std::vector<CsvNum>      crits;
    std::vector<CsvOp>       ops;
    std::vector<char *>      values;
    std::vector<std::string> texts;
    SqFixedDefaults(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder)
        : cf(pFolder->pCsvFolder)
    {
        const ArcFolder *d = pFolder->pArcFolder;
        for (CsvNum q = 0; q < cf->NumQueryCrit; q++) {
            CsvNum n = cf->QueryOrder[q];
            if (n >= 0 && n < d->flds_num && (d->flds[n].id_info.mask & ARC_FLDID_FIXED) &&
                (d->flds[n].id_info.mask & ARC_FLDID_HAS_DEFAULT))
                crits.push_back(n);
        }
        texts.reserve(2 * crits.size());
        for (CsvNum n : crits) {
            ops.push_back(cf->Crit[n].SearchOperator);
            values.push_back(cf->Crit[n].pSearchValue[0]);
            values.push_back(cf->Crit[n].pSearchValue[1]);
            texts.push_back(CsvGetCritDefaultValue(&pS->UserServer, cf, n, 0));
            texts.push_back(CsvGetCritDefaultValue(&pS->UserServer, cf, n, 1));
        }
        for (size_t k = 0; k < crits.size(); k++) {
            CsvCrit &c = cf->Crit[crits[k]];
            c.SearchOperator = c.DefSearchOperator;
            c.pSearchValue[0] = &texts[2 * k][0];
            c.pSearchValue[1] = &texts[2 * k + 1][0];
        }
    }
    ~SqFixedDefaults()
    {
        for (size_t k = 0; k < crits.size(); k++) {
            CsvCrit &c = cf->Crit[crits[k]];
            c.SearchOperator = ops[k];
            c.pSearchValue[0] = values[2 * k];
            c.pSearchValue[1] = values[2 * k + 1];
        }
    }
    SqFixedDefaults(const SqFixedDefaults &) = delete;
    SqFixedDefaults &operator=(const SqFixedDefaults &) = delete;
};

/* Hands the documents held back for the latest value to the hit list. */
void sq_ReleaseLatest(CommonServerInternalServer *pS)
{
    CommonServerInternalHit *e = pS->pHitLatestFirst;
    pS->pHitLatestFirst = pS->pHitLatestLast = nullptr;
    while (e != nullptr) {
        CommonServerInternalHit *next = e->pNext;
        pS->ApplCritNum = static_cast<CsvNum>(e->UserHit.ReservedLong);
        pS->CallbackAg = e->Ag;
        pS->pCallbackApplGroup = e->pApplGroup;
        if (e->pADoc != nullptr && qelcsv::DocQueryCallback(pS, e->pADoc) == 1)
            CsFreeArcDoc(e->pApplGroup, e->pADoc);
        free(e);
        e = next;
    }
}

/* The folder's hit limit ended the search: CSV_RC_CANCEL with
 * CSV_MSG_TOO_MANY_HITS and the limit as insert. */
void sq_TooManyHits(CommonServerInternalServer *pS, const ArcFolder *d, CsvRtn *pR)
{
    SAVED_SUB &slot = pS->pSavedSubs[0];
    slot.Long = static_cast<long>(d->id_info.hits);
    CsSetInsert(pS, 0, slot.Slot, CSV_LONG);
    pR->RC = CSV_RC_CANCEL;
    pR->Msg.ID = CSV_MSG_TOO_MANY_HITS;
    pS->MaxHitsExceeded = 0;
}

/* One group's query with the session's callbacks around it. */
CsvRtn sq_Query(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder, CsvNum Ag,
                char *pSQL, ArcDBSeg *pSeg, ArcTextSearch *pText, ArcAnnSearch *pAnn, int AnnType,
                CsvYieldCB YieldCBFunc, bool Latest)
{
    const ArcFolder *d = pFolder->pArcFolder;
    pS->pCallbackApplGroup = &d->appl_grps[Ag];
    pS->CallbackAg = Ag;
    if (YieldCBFunc != nullptr) {
        qelcsv::pYieldControlCallback = YieldCBFunc;
        pS->Server.msg_hndlr = CsYieldControlCallback;
    }
    pS->Server.pri_cb = pS;
    CsOperationBegin(pS);
    ArcCS rc = ArcCS_DocQuery(&pS->Server, &d->appl_grps[Ag], pSQL, pSeg, pText, pAnn,
                              sq_SearchType(d), AnnType, CS_HIT_EXTRA,
                              Latest ? qelcsv::LatestDocQueryCallback : qelcsv::DocQueryCallback);
    CsOperationEnd(pS);
    pS->Server.pri_cb = nullptr;
    pS->Server.msg_hndlr = nullptr;
    qelcsv::pYieldControlCallback = nullptr;
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
    if (r.RC == CSV_RC_CANCEL && pS->MaxHitsExceeded)
        sq_TooManyHits(pS, d, &r);
    else if (pS->SearchCallbackStopped && r.RC == CSV_RC_OKAY)
        r.RC = CSV_RC_CANCEL; /* stopped by the caller, not ended */
    return r;
}

/* An exit group: its documents come from the installation's search-folder
 * exit, called with the group's condition, segment range and field table;
 * each document it hands to ExitSearchFolderCallback becomes a hit. Without
 * an exit (or a folder the open-folder exit gave no handle) the group has
 * nothing to search. */
CsvRtn sq_Exit(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder, CsvNum Ag,
               qelcsv::CsGroupCondition *pC, CsvYieldCB YieldCBFunc)
{
    CsvRtn r = CsOkay(pS);
    if (pFolder->ExitHandle <= 32 || qelcsv::pSearchFolderExit == nullptr)
        return r;
    ArcApplGroup                    *ag = &pFolder->pArcFolder->appl_grps[Ag];
    std::vector<qelcsv::CsExitField> rows(ag->flds != nullptr ? ag->flds_num : 0);
    for (size_t i = 0; i < rows.size(); i++) {
        rows[i].Info = ag->flds[i];
        rows[i].Type = static_cast<char>(ag->flds[i].type);
    }
    qelcsv::CsExitFieldTable table{static_cast<int32_t>(rows.size()), rows.data()};
    pS->pCallbackApplGroup = ag;
    pS->CallbackAg = Ag;
    qelcsv::pYieldControlCallback = YieldCBFunc;
    CsFlagSet(&pS->ExitOperationCancelled, 0);
    CsFlagSet(&pS->ExitOperationInProgress, 1);
    long ex = qelcsv::pSearchFolderExit(pFolder->ExitHandle, ag->name, &pC->Seg, pC->Main, &table,
                                        reinterpret_cast<void *>(qelcsv::ExitSearchFolderCallback),
                                        YieldCBFunc != nullptr ? CsYieldControlCallback : nullptr);
    CsFlagSet(&pS->ExitOperationInProgress, 0);
    qelcsv::pYieldControlCallback = nullptr;
    /* The hit limit and a cancel stop the exit as they stop a query, also
     * when the exit itself reports success. */
    if (pS->MaxHitsExceeded)
        sq_TooManyHits(pS, pFolder->pArcFolder, &r);
    else if (ex != 0)
        r = CsConvertExternalExitException(pS, ex, pS->Server.name);
    else if (CsFlagGet(&pS->ExitOperationCancelled))
        r.RC = CSV_RC_CANCEL;
    return r;
}

} // namespace

CsvRtn CsvSearchFolder(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvBool OrSearchCriteria,
                       CsvBool AppendHits, CsvValidSearchCB ValidSearchCBFunc,
                       CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc,
                       CsvInvlSearchInfo *pInvalidSearchInfo)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    CsvRtn                      r{};
    if (pS == nullptr || pFolder == nullptr || pFolder->pArcFolder == nullptr ||
        pInvalidSearchInfo == nullptr) {
        r.RC = CSV_RC_MISC_ERROR;
        r.Msg.ID = CSV_MSG_NO_MESSAGE;
        return r;
    }
    const ArcFolder *d = pFolder->pArcFolder;
    sq_ReleaseLatest(pS); /* nothing is normally left; never lose a record */
    pS->LatestCritNum = -1;
    pS->pFolderCallback = pFolder;
    pS->MaxHitsExceeded = 0;

    /* Fixed defaults stand in the criteria until every condition is made. */
    std::unique_ptr<SqFixedDefaults> fixed(new SqFixedDefaults(pS, pFolder));
    qelcsv::CsSearchValues           v{};
    r = qelcsv::CsCheckSearchValues(pS, pFolder, &v, pInvalidSearchInfo);
    if (r.RC != CSV_RC_OKAY)
        return r;

    /* Every included group's condition is built before the first query, so
     * that a refusal leaves the hit list as it was. */
    std::vector<std::unique_ptr<qelcsv::CsGroupCondition>> conds(d->appl_grp_num);
    for (ArcIndex g = 0; g < d->appl_grp_num; g++) {
        if (v.pInclude != nullptr && !v.pInclude[g])
            continue;
        conds[g].reset(new (std::nothrow) qelcsv::CsGroupCondition);
        CsvNum   crit = -1;
        CsvMsgID id = conds[g] == nullptr
                          ? CSV_MSG_NOT_ENOUGH_MEMORY
                          : qelcsv::CsBuildGroupCondition(pS, pFolder, &v, g, OrSearchCriteria,
                                                          conds[g].get(), &crit);
        if (id != CSV_MSG_NO_MESSAGE) {
            for (auto &c : conds)
                if (c != nullptr)
                    qelcsv::CsFreeGroupCondition(c.get());
            qelcsv::CsFreeSearchValues(&v);
            r = CsOkay(pS);
            r.RC = id == CSV_MSG_NOT_ENOUGH_MEMORY ? CSV_RC_MISC_ERROR : CSV_RC_INVALID_SEARCH;
            r.Msg.ID = id;
            if (id == CSV_MSG_TOO_MANY_VALUE_CHARS) {
                SAVED_SUB &slot = pS->pSavedSubs[0];
                slot.Long = CS_CONDITION_SIZE;
                CsSetInsert(pS, 0, slot.Slot, CSV_LONG);
            }
            pInvalidSearchInfo->CritNum = crit < 0 ? 0 : crit;
            pInvalidSearchInfo->ValueNum = 0;
            return r;
        }
    }

    fixed.reset();

    pS->AppendToHitlist = AppendHits;
    if (!AppendHits)
        CsDestroyHits(pS, pFolder);
    if (CsAllocateHitInfo(pS, pFolder) == nullptr) {
        for (auto &c : conds)
            if (c != nullptr)
                qelcsv::CsFreeGroupCondition(c.get());
        qelcsv::CsFreeSearchValues(&v);
        r = CsOkay(pS);
        r.RC = CSV_RC_MISC_ERROR;
        r.Msg.ID = CSV_MSG_NOT_ENOUGH_MEMORY;
        return r;
    }
    pS->NumAppendedHits = 0;
    pS->pSearchFolderCallback = SearchCBFunc;
    pS->SearchCallbackStopped = 0;
    if (ValidSearchCBFunc != nullptr)
        ValidSearchCBFunc(pCsvFolder);

    r = CsOkay(pS);
    for (ArcIndex g = 0; g < d->appl_grp_num && r.RC == CSV_RC_OKAY; g++) {
        qelcsv::CsGroupCondition *c = conds[g].get();
        if (c == nullptr || !c->Searched)
            continue;
        /* ApplCritNum of this group. */
        pS->ApplCritNum = -1;
        for (ArcIndex i = 0; i < d->appl_grps[g].flds_num; i++)
            if (d->appl_grps[g].flds[i].mask & ARC_FLD_APPL_ID) {
                pS->ApplCritNum = i;
                break;
            }
        if (d->appl_grps[g].type & SQ_EXIT_GROUP) {
            r = sq_Exit(pS, pFolder, g, c, YieldCBFunc);
            continue;
        }
        int ann = qelcsv::AnnotationsSupported && (d->search_type & 0x40) && (d->search_type & 0x08)
                      ? 'Y'
                      : 'N';
        r = sq_Query(pS, pFolder, g, c->Main, &c->Seg, c->pTextSearch,
                     c->AnnUsed ? &c->Ann : nullptr, ann, YieldCBFunc, pS->LatestCritNum >= 0);
        if (r.RC == CSV_RC_OKAY)
            sq_ReleaseLatest(pS);
    }
    /* Held records of a failed search are still handed on, never lost. */
    sq_ReleaseLatest(pS);
    for (auto &c : conds)
        if (c != nullptr)
            qelcsv::CsFreeGroupCondition(c.get());
    qelcsv::CsFreeSearchValues(&v);
    return r;
}

/* ---- a caller's condition text --------------------------------------------------------- */

namespace
{

/* The always-AND group of the folder's fixed defaults for every group (a
 * text per group, empty when the group has none): the criteria whose
 * default may not be changed are searched with their defaults, by the
 * same code as a folder search. The front end's criteria are left as they
 * were. */
CsvRtn sq_FixedDefaults(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                        std::vector<std::string> *pTexts, std::vector<bool> *pExcluded)
{
    CsvFolder       *cf = pFolder->pCsvFolder;
    const ArcFolder *d = pFolder->pArcFolder;
    pTexts->assign(d->appl_grp_num, std::string());
    pExcluded->assign(d->appl_grp_num, false);
    CsvRtn r = CsOkay(pS);

    std::vector<CsvNum> fixed;
    for (CsvNum q = 0; q < cf->NumQueryCrit; q++) {
        CsvNum n = cf->QueryOrder[q];
        if (n >= 0 && n < d->flds_num && (d->flds[n].id_info.mask & ARC_FLDID_FIXED) &&
            (d->flds[n].id_info.mask & ARC_FLDID_HAS_DEFAULT))
            fixed.push_back(n);
    }
    if (fixed.empty())
        return r;

    CsvNum                   savedNum = cf->NumQueryCrit;
    std::vector<CsvNum>      savedOrder(cf->QueryOrder, cf->QueryOrder + savedNum);
    std::vector<CsvOp>       savedOp;
    std::vector<char *>      savedValue;
    std::vector<std::string> defaults;
    defaults.reserve(2 * fixed.size());
    for (CsvNum n : fixed) {
        savedOp.push_back(cf->Crit[n].SearchOperator);
        savedValue.push_back(cf->Crit[n].pSearchValue[0]);
        savedValue.push_back(cf->Crit[n].pSearchValue[1]);
    }
    for (size_t k = 0; k < fixed.size(); k++) {
        CsvNum n = fixed[k];
        defaults.push_back(CsvGetCritDefaultValue(&pS->UserServer, cf, n, 0));
        defaults.push_back(CsvGetCritDefaultValue(&pS->UserServer, cf, n, 1));
    }
    cf->NumQueryCrit = static_cast<CsvNum>(fixed.size());
    for (size_t k = 0; k < fixed.size(); k++) {
        CsvNum n = fixed[k];
        cf->QueryOrder[k] = n;
        cf->Crit[n].SearchOperator = cf->Crit[n].DefSearchOperator;
        cf->Crit[n].pSearchValue[0] = &defaults[2 * k][0];
        cf->Crit[n].pSearchValue[1] = &defaults[2 * k + 1][0];
    }
    CsvNum latest = pS->LatestCritNum;
    pS->LatestCritNum = -1;
    qelcsv::CsSearchValues v{};
    CsvInvlSearchInfo      bad{};
    r = qelcsv::CsCheckSearchValues(pS, pFolder, &v, &bad);
    if (r.RC == CSV_RC_OKAY) {
        auto c =
            std::unique_ptr<qelcsv::CsGroupCondition>(new (std::nothrow) qelcsv::CsGroupCondition);
        for (ArcIndex g = 0; g < d->appl_grp_num && r.RC == CSV_RC_OKAY; g++) {
            /* A fixed choice that the group has no alias for leaves it out. */
            if (v.pInclude != nullptr && !v.pInclude[g]) {
                (*pExcluded)[g] = true;
                continue;
            }
            CsvNum   crit = -1;
            CsvMsgID id =
                c == nullptr ? CSV_MSG_NOT_ENOUGH_MEMORY
                             : qelcsv::CsBuildGroupCondition(pS, pFolder, &v, g, 1, c.get(), &crit);
            if (id != CSV_MSG_NO_MESSAGE) {
                r.RC = id == CSV_MSG_NOT_ENOUGH_MEMORY ? CSV_RC_MISC_ERROR : CSV_RC_INVALID_SEARCH;
                r.Msg.ID = id;
                break;
            }
            if (c->NumAnd > 0)
                (*pTexts)[g].assign(c->And, c->AndLen);
            qelcsv::CsFreeGroupCondition(c.get());
        }
        qelcsv::CsFreeSearchValues(&v);
    }
    pS->LatestCritNum = latest;
    cf->NumQueryCrit = savedNum;
    std::copy(savedOrder.begin(), savedOrder.end(), cf->QueryOrder);
    for (size_t k = 0; k < fixed.size(); k++) {
        CsvNum n = fixed[k];
        cf->Crit[n].SearchOperator = savedOp[k];
        cf->Crit[n].pSearchValue[0] = savedValue[2 * k];
        cf->Crit[n].pSearchValue[1] = savedValue[2 * k + 1];
    }
    return r;
}

CsvRtn sq_Refuse(CommonServerInternalServer *pS, CsvRC rc, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = rc;
    r.Msg.ID = id;
    return r;
}

/* A date of the range: true with the value, or false with the refusal's
 * inserts: the text, the group field, and for a number field the folder
 * field's limits in the date format (below 1 shown as 1). The field's
 * name goes to Misc, the limits to the second and third saved slots. */
bool sq_RangeDate(CommonServerInternalServer *pS, const char *pText, const char *pFormat,
                  const ArcFieldFixedInfo &gf, const ArcFieldInfo &ff, bool upper, int64_t *pOut)
{
    ArcDateType lo = 0, hi = 0;
    if (pText == nullptr || pText[0] == 0 ||
        ArcDate_StringToDate(pText, pFormat, static_cast<ArcDateQual>(gf.qual), &lo, &hi) != 0) {
        CsSetInsert(pS, 0,
                    const_cast<char *>(CsSaveInsertText(pS, 0, pText != nullptr ? pText : "")),
                    CSV_STRING);
        CsSetInsert(pS, 1, CsCopyCut(pS->Misc, sizeof pS->Misc, gf.db_name), CSV_STRING);
        if (ff.type == 'B' || ff.type == 'I' || ff.type == 'N') {
            char text[ARCDATE_STRING_SIZE];
            CsFormatDateLimit(text, sizeof text, CsFieldMin(&ff), pFormat, gf.qual);
            CsSetInsert(pS, 2, const_cast<char *>(CsSaveInsertText(pS, 1, text)), CSV_STRING);
            CsFormatDateLimit(text, sizeof text, CsFieldMax(&ff), pFormat, gf.qual);
            CsSetInsert(pS, 3, const_cast<char *>(CsSaveInsertText(pS, 2, text)), CSV_STRING);
        }
        return false;
    }
    int64_t v = upper ? hi : lo;
    *pOut = !upper && v < 1 ? 1 : v;
    return true;
}

} // namespace

CsvRtn CsvSearchFolderWithSQL(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pSQL,
                              const char *pDate1, const char *pDate2, const char *pFormat,
                              const char *pApplGrpName, CsvBool AppendHits,
                              CsvSearchFolderCB SearchCBFunc, CsvYieldCB YieldCBFunc)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || pFolder == nullptr || pFolder->pArcFolder == nullptr)
        return CsvRtn{CSV_RC_MISC_ERROR, {}};
    const ArcFolder *d = pFolder->pArcFolder;

    /* The caller's text without a leading WHERE; empty is refused. */
    const char *t = pSQL != nullptr ? pSQL : "";
    size_t      len = strnlen(t, CS_CONDITION_SIZE);
    if (len >= CS_CONDITION_SIZE) {
        SAVED_SUB &slot = pS->pSavedSubs[0];
        slot.Long = CS_CONDITION_SIZE;
        CsSetInsert(pS, 0, slot.Slot, CSV_LONG);
        return sq_Refuse(pS, CSV_RC_INVALID_SEARCH, CSV_MSG_TOO_MANY_VALUE_CHARS);
    }
    while (len > 0 && isspace(static_cast<unsigned char>(*t))) {
        t++;
        len--;
    }
    if (len >= 5 && strncmp(t, "WHERE", 5) == 0 &&
        (len == 5 || isspace(static_cast<unsigned char>(t[5])) || t[5] == '(')) {
        t += 5;
        len -= 5;
    }
    std::string text(t, len);
    text.erase(text.find_last_not_of(" \t\r\n") + 1);
    text.erase(0, text.find_first_not_of(" \t\r\n") == std::string::npos
                      ? text.size()
                      : text.find_first_not_of(" \t\r\n"));
    if (text.empty())
        return sq_Refuse(pS, CSV_RC_INVALID_SEARCH, CSV_MSG_NO_VALUES_SPECIFIED);

    std::vector<std::string> fixed;
    std::vector<bool>        excluded;
    CsvRtn                   r = sq_FixedDefaults(pS, pFolder, &fixed, &excluded);
    if (r.RC != CSV_RC_OKAY)
        return r;
    /* Every group's text is made before the first query. */
    std::vector<std::string> sql(d->appl_grp_num);
    for (ArcIndex g = 0; g < d->appl_grp_num; g++) {
        sql[g] = "WHERE ( " + text + " )";
        if (!fixed[g].empty())
            sql[g] += " AND" + fixed[g]; /* " ( ... ) " */
        if (sql[g].size() + 1 > CS_CONDITION_SIZE) {
            SAVED_SUB &slot = pS->pSavedSubs[0];
            slot.Long = CS_CONDITION_SIZE;
            CsSetInsert(pS, 0, slot.Slot, CSV_LONG);
            return sq_Refuse(pS, CSV_RC_INVALID_SEARCH, CSV_MSG_TOO_MANY_VALUE_CHARS);
        }
    }

    /* The date range, per group, before anything is changed. */
    std::vector<ArcDBSeg> segs(d->appl_grp_num);
    std::vector<bool>     skip(d->appl_grp_num, false);
    for (ArcIndex g = 0; g < d->appl_grp_num; g++) {
        ArcDBSeg &s = segs[g];
        memset(&s, 0, sizeof s);
        s.type = 'B';
        s.op = CSV_OP_BETWEEN;
        s.val[0].b = -1;
        s.val[1].b = 0;
        if (excluded[g] ||
            (pApplGrpName != nullptr && strcmp(d->appl_grps[g].name, pApplGrpName) != 0)) {
            skip[g] = true;
            continue;
        }
        if (pDate1 == nullptr || pDate1[0] == 0)
            continue;
        const ArcFieldFixedInfo *gf = nullptr;
        const ArcFieldInfo      *ff = nullptr;
        for (ArcIndex i = 0; i < d->flds_num && gf == nullptr && d->appl_flds != nullptr &&
                             d->appl_flds[g] != nullptr;
             i++) {
            ArcIndex k = d->appl_flds[g][i].first;
            if (qelcsv::CsFieldIsUsed(k) && k < d->appl_grps[g].flds_num &&
                (d->appl_grps[g].flds[k].mask & ARC_FLD_SEG_DATE)) {
                gf = &d->appl_grps[g].flds[k];
                ff = &d->flds[i];
            }
        }
        if (gf == nullptr) {
            skip[g] = true;
            continue;
        }
        const char *fmt = pFormat != nullptr ? pFormat : ff->id_info.info.i.qual.date.dspl_fmt;
        int64_t     lo = 0, hi = 0;
        if (!sq_RangeDate(pS, pDate1, fmt, *gf, *ff, false, &lo) ||
            !sq_RangeDate(pS, pDate2, fmt, *gf, *ff, true, &hi))
            return sq_Refuse(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_DATE);
        s.val[0].b = lo;
        s.val[1].b = hi;
    }

    pS->pFolderCallback = pFolder;
    pS->AppendToHitlist = AppendHits;
    if (!AppendHits)
        CsDestroyHits(pS, pFolder);
    if (CsAllocateHitInfo(pS, pFolder) == nullptr)
        return sq_Refuse(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    pS->NumAppendedHits = 0;
    pS->pSearchFolderCallback = SearchCBFunc;
    pS->SearchCallbackStopped = 0;
    pS->LatestCritNum = -1;
    r = CsOkay(pS);
    for (ArcIndex g = 0; g < d->appl_grp_num && r.RC == CSV_RC_OKAY; g++) {
        if (skip[g])
            continue;
        pS->ApplCritNum = -1;
        for (ArcIndex i = 0; i < d->appl_grps[g].flds_num; i++)
            if (d->appl_grps[g].flds[i].mask & ARC_FLD_APPL_ID) {
                pS->ApplCritNum = i;
                break;
            }
        r = sq_Query(pS, pFolder, g, &sql[g][0], &segs[g], nullptr, nullptr, 'N', YieldCBFunc,
                     false);
    }
    return r;
}
