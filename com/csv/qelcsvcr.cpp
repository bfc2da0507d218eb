/*
 * qelcsvcr.cpp - criterion values: the texts of a search form (defaults,
 * date formats, the ending date of a between pair, segment choices), the
 * today shorthand, decimal texts, and the value checks of administration
 * tools.
 *
 * Texts answered to the front end live in the session's Misc (500
 * characters) until the next such call; every copy into Misc, into a
 * caller's date buffer or into a saved-insert slot is bounded and cut at a
 * character boundary. "Today" comes from one clock that tests may replace.
 */
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "date/qeldate.h"
#include "os/qelos.h"

using namespace qelcsv;

namespace
{

// Null means that ArcDate_GetCurrent supplies the time. The pointer is atomic so that one thread
// can replace the clock while another reads it.
std::atomic<CsClockFunc> cr_Clock{nullptr};

char cr_Empty[1] = "";

// Starts from the CsOkay result and overrides only the code and the message number, so every other
// field stays as CsOkay filled it. Callers that add details, such as NumDecPoints in
// cr_CheckValue, do so on the returned copy.
CsvRtn cr_Refuse(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

// The text answers of the form functions end here. The result points into the session record, so a
// caller that needs two answers at once must copy the first one. Without a session a static empty
// text is returned, never null.
const char *cr_Misc(CommonServerInternalServer *pS, const char *text)
{
    if (pS == nullptr)
        return cr_Empty;
    return CsCopyCut(pS->Misc, sizeof pS->Misc, text);
}

/* The folder record and definition of an open folder, and criterion c's
 * field; null when any is missing or c is out of range. */
const ArcFieldInfo *cr_Field(CsvFolder *cf, CsvNum c, ArcFolder **ppDef = nullptr)
{
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    // The number c is held against both counts because callers use it to index both the folder's
    // Crit array and the definition's flds array.
    if (f == nullptr || f->pArcFolder == nullptr || c < 0 || c >= cf->NumCrit ||
        c >= f->pArcFolder->flds_num)
        return nullptr;
    if (ppDef != nullptr)
        *ppDef = f->pArcFolder;
    return &f->pArcFolder->flds[c];
}

bool cr_IsDateField(const ArcFieldInfo *f)
{
    return (f->type == 'B' || f->type == 'I' || f->type == 'N') && CsIsDateQual(f->qual);
}

bool cr_Between(CsvOp op)
{
    return op == CSV_OP_BETWEEN || op == CSV_OP_NOT_BETWEEN;
}

/* Default value k of a date field as a number. */
int64_t cr_DefaultNumber(const ArcFieldInfo *f, int k)
{
    const ArcField &v = f->id_info.def_value[k];
    return f->type == 'B' ? v.b : f->type == 'I' ? v.i : v.n;
}

/* t moved by n units of the unit letter (D, M, Y, H, I, S); -1 for any
 * other letter. */
ArcDateType cr_Move(ArcDateType t, char unit, int n, ArcDateQual qual)
{
    // The letter is folded to upper case first, so a definition may hold either case. For example,
    // unit 'm' with n = 3 moves t three months forward, and a negative n moves it back.
    switch (ArcOS_toupper(static_cast<unsigned char>(unit))) {
    case 'D':
        return ArcDate_DateAdd(t, n, 0, 0, 0, 0, 0, qual);
    case 'M':
        return ArcDate_DateAdd(t, 0, n, 0, 0, 0, 0, qual);
    case 'Y':
        return ArcDate_DateAdd(t, 0, 0, n, 0, 0, 0, qual);
    case 'H':
        return ArcDate_DateAdd(t, 0, 0, 0, n, 0, 0, qual);
    case 'I':
        return ArcDate_DateAdd(t, 0, 0, 0, 0, n, 0, qual);
    case 'S':
        return ArcDate_DateAdd(t, 0, 0, 0, 0, 0, n, qual);
    default:
        return -1;
    }
}

/* A date text with fmt, or "" when it does not format. */
void cr_Date(char *out, size_t size, ArcDateType t, const char *fmt, ArcDateQual qual)
{
    char text[ARCDATE_STRING_SIZE];
    // The conversion takes no buffer size, so it writes into a full-sized local text first, and
    // the bounded copy then fits the result to the caller's buffer.
    CsCopyCut(out, size, ArcDate_DateToString(text, t, fmt, qual) != nullptr ? text : "");
}

/* The default text of a date field, value k (see the form's defaults). */
void cr_DateDefault(char *out, size_t size, const ArcFieldInfo *f, const CsvCrit &c, int k)
{
    const ArcFieldDateInfo *di = CsFieldDateInfo(f);
    ArcDateType             today = CsGetCurrent(f->qual);
    int64_t                 mine = cr_DefaultNumber(f, k);
    bool                    between = cr_Between(c.DefSearchOperator);
    // A stored default of zero or less counts as not set, and the current time takes its place.
    ArcDateType             a = mine > 0 ? mine : today;
    ArcDateType             b;
    if (between && di->def_i != 0)
        b = cr_Move(a, di->def, di->def_i, f->qual);
    else if (cr_DefaultNumber(f, 1) > 0)
        b = mine;
    else if (between)
        b = today;
    else
        b = a;
    ArcDateType v = b;
    // The two ends are put in order, so value 0 is the earlier and value 1 the later even when the
    // offset is negative. With no stored defaults, unit D, def_i = -7 and today 10 March, b is 3
    // March: value 0 answers 3 March and value 1 answers 10 March.
    if (between)
        v = k == 0 ? (a < b ? a : b) : (a < b ? b : a);
    cr_Date(out, size, v, di->def_fmt, f->qual);
}

/* The group field that folder field i maps to in group g, or null. */
const ArcFieldFixedInfo *cr_Mapped(const ArcFolder *d, int g, int i)
{
    if (d->appl_flds == nullptr || d->appl_flds[g] == nullptr || i < 0 || i >= d->flds_num)
        return nullptr;
    // The map may hold an index that stands for no field, or one beyond the group's field count,
    // so it is checked before it is used. Callers must pass a valid g, which is not checked here.
    ArcIndex k = d->appl_flds[g][i].first;
    if (!CsFieldIsUsed(k) || k >= d->appl_grps[g].flds_num || d->appl_grps[g].flds == nullptr)
        return nullptr;
    return &d->appl_grps[g].flds[k];
}

// Finds a group by exact, case-sensitive comparison; the first match wins. A null or unknown name
// gives -1, which the value checks turn into CSV_MSG_NO_APPL_GROUPS.
int cr_GroupByName(const ArcFolder *d, const char *name)
{
    for (int g = 0; name != nullptr && g < d->appl_grp_num; ++g)
        if (strcmp(d->appl_grps[g].name, name) == 0)
            return g;
    return -1;
}

/* The first folder field mapped (first index) to field k of group g. */
const ArcFieldInfo *cr_FolderFieldOf(const ArcFolder *d, int g, int k)
{
    // This is the reverse of cr_Mapped. When several folder fields map to the same group field,
    // the one with the lowest index is returned, so its limits and formats are the ones that
    // count.
    for (int i = 0; d->appl_flds != nullptr && d->appl_flds[g] != nullptr && i < d->flds_num; ++i)
        if (d->appl_flds[g][i].first == k)
            return &d->flds[i];
    return nullptr;
}

/* A copy of a number text with the decimal character read as '.'. */
void cr_DecimalCopy(char *out, size_t size, const char *text)
{
    CsCopyCut(out, size, text);
    // Only the first decimal character is replaced. With ',' as that character, "1,5" becomes
    // "1.5", while "1,2,3" becomes "1.2,3", where strtod stops at the second comma and the check
    // refuses the rest.
    char *p = strchr(out, CharacterForDecimalPoint);
    if (p != nullptr)
        *p = '.';
}

// Used after a number conversion: trailing blanks are accepted, as in "12 ", while any other
// leftover, as in "12x", makes the value invalid.
bool cr_OnlySpaceLeft(const char *p)
{
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p)))
        ++p;
    return *p == '\0';
}

/* The check of a value against a group field (and the folder field whose
 * limits and formats apply, or null). */
CsvRtn cr_CheckValue(CommonServerInternalServer *pS, const ArcFieldFixedInfo *gf,
                     const ArcFieldInfo *ff, const char *pValue, bool display)
{
    CsvRtn rc = CsOkay(pS);
    // Inserts of an earlier message are dropped first, so a refusal below cannot be shown with
    // values from another call.
    CsClearInserts(pS);
    const char *value = pValue != nullptr ? pValue : "";
    void       *field = const_cast<ArcFieldFixedInfo *>(gf);
    bool        number = gf->type == 'B' || gf->type == 'I' || gf->type == 'N';
    if (number && CsIsDateQual(gf->qual)) {
        // Without a folder field of date kind there is no format or unit to use, so the format is
        // empty and a shorthand count means days. The display flag picks between the display
        // format and the default format.
        const ArcFieldDateInfo *di =
            ff != nullptr && CsIsDateQual(ff->qual) ? CsFieldDateInfo(ff) : nullptr;
        const char *fmt = di == nullptr ? "" : display ? di->dspl_fmt : di->def_fmt;
        char        def = di == nullptr ? 'D' : di->def;
        ArcDateType lo = 0, hi = 0;
        // The shorthand is tried only after the ordinary conversion fails, so a text that is valid
        // in the format is never reread as a shorthand.
        bool        ok = ArcDate_StringToDate(value, fmt, gf->qual, &lo, &hi) == 0 ||
                  CsTryShorthandForToday(value, def, gf->qual, fmt, &lo, &hi) == 0;
        int64_t min = ff != nullptr ? CsFieldMin(ff) : INT64_MIN;
        int64_t max = ff != nullptr ? CsFieldMax(ff) : INT64_MAX;
        // A text can stand for a span of time, so the whole span from lo to hi must lie within the
        // limits, not just its start.
        if (ok && lo >= min && hi <= max)
            return rc;
        rc = cr_Refuse(pS, CSV_MSG_INVALID_DATE);
        CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, value)), CSV_STRING);
        CsSetInsert(pS, 1, field, CSV_STRING);
        // This buffer is used for both limits in turn. Each result is saved into its own slot of
        // the session before the next one is formatted, because the inserts keep pointers that
        // must outlive this call.
        char text[ARCDATE_STRING_SIZE];
        CsFormatDateLimit(text, sizeof text, min, fmt, gf->qual);
        CsSetInsert(pS, 2, const_cast<char *>(CsSaveInsertText(pS, 1, text)), CSV_STRING);
        CsFormatDateLimit(text, sizeof text, max, fmt, gf->qual);
        CsSetInsert(pS, 3, const_cast<char *>(CsSaveInsertText(pS, 2, text)), CSV_STRING);
        return rc;
    }
    if (number) {
        // Without a folder field the limits are those of the storage type: a field of type N then
        // accepts -32768 to 32767.
        int64_t min = ff != nullptr     ? CsFieldMin(ff)
                      : gf->type == 'B' ? INT64_MIN
                      : gf->type == 'I' ? INT32_MIN
                                        : INT16_MIN;
        int64_t max = ff != nullptr     ? CsFieldMax(ff)
                      : gf->type == 'B' ? INT64_MAX
                      : gf->type == 'I' ? INT32_MAX
                                        : INT16_MAX;
        char   *end = nullptr;
        // errno is cleared because the conversion reports overflow through it, and a value left
        // from an earlier call would refuse a good number.
        errno = 0;
        int64_t n = ArcOS_strtol64(value, &end, 10);
        // An unmoved end pointer means that no digits were read, so an empty or null value is
        // refused here and not taken as 0.
        if (end != value && errno == 0 && cr_OnlySpaceLeft(end) && n >= min && n <= max)
            return rc;
        rc = cr_Refuse(pS, CSV_MSG_INVALID_INTEGER);
        CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, value)), CSV_STRING);
        CsSetInsert(pS, 1, field, CSV_STRING);
        // The insert type has to agree with the slot member written below, because the reader of
        // the insert relies on it to interpret the bytes.
        CsvDataType type = gf->type == 'B' ? CSV_BIGINT : gf->type == 'I' ? CSV_LONG : CSV_SHORT;
        for (int k = 0; k < 2; ++k) {
            // Slot 0 holds the refused value, so the limits use slots 1 and 2, while their inserts
            // are numbers 2 and 3, after the field in insert 1.
            SAVED_SUB &slot = pS->pSavedSubs[1 + k];
            int64_t    v = k == 0 ? min : max;
            if (type == CSV_BIGINT) {
                memcpy(slot.Slot, &v, sizeof v);
            } else if (type == CSV_LONG) {
                slot.Long = static_cast<long>(v);
            } else {
                slot.Short = static_cast<short>(v);
            }
            CsSetInsert(pS, 2 + k, slot.Slot, type);
        }
        return rc;
    }
    if (gf->type == 'D') {
        char copy[CSV_FLOAT_STRING_SIZE];
        cr_DecimalCopy(copy, sizeof copy, value);
        double      min = ff != nullptr ? ff->id_info.info.d.min : -1e300;
        double      max = ff != nullptr ? ff->id_info.info.d.max : 1e300;
        int         right = ff != nullptr ? ff->id_info.info.d.right : CSV_FLOAT_MAX_DECIMALS;
        char       *end = nullptr;
        double      v = strtod(copy, &end);
        const char *point = strchr(copy, '.');
        int         digits = 0;
        // Counts the digits after the decimal point, trailing zeros included. "12.340" counts 3
        // and is refused where right is 2, although its value would fit.
        for (const char *p = point != nullptr ? point + 1 : copy;
             point != nullptr && isdigit(static_cast<unsigned char>(*p)); ++p)
            ++digits;
        if (end != copy && cr_OnlySpaceLeft(end) && v >= min && v <= max && digits <= right)
            return rc;
        rc = cr_Refuse(pS, CSV_MSG_INVALID_DECIMAL);
        rc.Msg.NumDecPoints = right;
        CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, value)), CSV_STRING);
        CsSetInsert(pS, 1, field, CSV_STRING);
        // The limits are put into the session's slots because the inserts hold addresses that are
        // read after this function has returned.
        pS->pSavedSubs[1].Double = min;
        pS->pSavedSubs[2].Double = max;
        CsSetInsert(pS, 2, &pS->pSavedSubs[1].Double, CSV_DOUBLE);
        CsSetInsert(pS, 3, &pS->pSavedSubs[2].Double, CSV_DOUBLE);
        CsSetConstantInsert(pS, 4, right);
        return rc;
    }
    // Fields marked ARC_FLD_APPL_ID are held to the general limit instead of their own stored
    // length. The length compared is in bytes, since strlen does the counting.
    long limit = (gf->mask & ARC_FLD_APPL_ID) != 0 ? CSV_MAX_VALUE_CHARS : gf->info.str.len;
    if (static_cast<long>(strlen(value)) <= limit)
        return rc;
    rc = cr_Refuse(pS, CSV_MSG_TOO_MANY_VALUE_CHARS);
    CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, value)), CSV_STRING);
    CsSetInsert(pS, 1, field, CSV_STRING);
    CsSetConstantInsert(pS, 2, limit);
    return rc;
}

} // namespace

/* ---- shared helpers ------------------------------------------------------------------------ */

void CsSetClock(CsClockFunc pClock)
{
    // Passing null goes back to the clock of ArcDate_GetCurrent.
    cr_Clock.store(pClock);
}

ArcDateType CsGetCurrent(ArcDateQual qual)
{
    // The pointer is loaded once, so the null test and the call see the same clock even if it is
    // replaced in between.
    CsClockFunc clock = cr_Clock.load();
    return clock != nullptr ? clock(qual) : ArcDate_GetCurrent(qual);
}

// Copies as many whole characters as fit and always terminates the text, except when dst is null
// or size is 0, where nothing is written. A null src counts as empty. With size 5, "abcdef"
// becomes "abcd".
char *CsCopyCut(char *dst, size_t size, const char *src)
{
    if (dst == nullptr || size == 0)
        return dst;
    if (src == nullptr)
        src = "";
    size_t n = 0;
    /* Whole characters only: a double-byte character that does not fit is
     * left out with everything after it. */
    while (src[n] != '\0') {
        size_t step = static_cast<size_t>(ArcOS_NextChar(src + n) - (src + n));
        // A character step of zero would keep the loop in place forever, so it counts as one byte.
        if (step == 0)
            step = 1;
        // One byte is kept back for the terminator, which is why the comparison is with size - 1.
        if (n + step > size - 1)
            break;
        n += step;
    }
    // memmove allows src to lie inside dst, for example when a text already in Misc is answered
    // again.
    memmove(dst, src, n);
    dst[n] = '\0';
    return dst;
}

void CsSetInsert(CommonServerInternalServer *pS, int k, void *pData, CsvDataType Type)
{
    // A number out of range is ignored without notice, so callers need not check how many inserts
    // exist.
    if (pS == nullptr || k < 0 || k >= CSV_NUM_MSG_SUBS)
        return;
    pS->MsgSubs[k].pData = pData;
    pS->MsgSubs[k].Type = Type;
}

const char *CsSaveInsertText(CommonServerInternalServer *pS, int k, const char *pText)
{
    // Without slots the message gets an empty text and not a null pointer.
    if (pS == nullptr || pS->pSavedSubs == nullptr || k < 0 || k >= CSV_NUM_MSG_SUBS)
        return "";
    return CsCopyCut(pS->pSavedSubs[k].String, sizeof pS->pSavedSubs[k].String, pText);
}

void CsSetConstantInsert(CommonServerInternalServer *pS, int k, long Value)
{
    // The number itself travels in the pointer field and needs no slot. A reader must look at the
    // type first and must not follow the pointer of a CSV_CONSTANT insert.
    CsSetInsert(pS, k, reinterpret_cast<void *>(static_cast<intptr_t>(Value)), CSV_CONSTANT);
}

void CsClearInserts(CommonServerInternalServer *pS)
{
    if (pS == nullptr)
        return;
    // The type is set back to CSV_STRING with a null pointer, so an unused insert is told by its
    // null data.
    for (CsvMsgData &m : pS->MsgSubs)
        m = CsvMsgData{nullptr, CSV_STRING};
}

CsvBool CsIsDateQual(ArcFieldTypeQual qual)
{
    return qual == 'D' || qual == 'T' || qual == 'C' || qual == 'Z' ? 1 : 0;
}

const ArcFieldDateInfo *CsFieldDateInfo(const ArcFieldInfo *f)
{
    if (f == nullptr)
        return nullptr;
    if (f->type == 'B')
        return &f->id_info.info.b.qual.date;
    if (f->type == 'I' || f->type == 'N')
        return &f->id_info.info.i.qual.date;
    return nullptr;
}

int64_t CsFieldMin(const ArcFieldInfo *f)
{
    return f->type == 'B' ? f->id_info.info.b.min : f->id_info.info.i.min;
}

int64_t CsFieldMax(const ArcFieldInfo *f)
{
    return f->type == 'B' ? f->id_info.info.b.max : f->id_info.info.i.max;
}

void CsFormatDateLimit(char *pText, size_t size, int64_t Value, const char *pFmt,
                       ArcFieldTypeQual qual)
{
    // Limits below 1 are shown as the date of the value 1. This covers INT64_MIN, which
    // cr_CheckValue uses when no folder field supplies a minimum.
    cr_Date(pText, size, Value < 1 ? 1 : Value, pFmt, qual);
}

void CsCreateFloatString(char *pBuffer, int num_dec_points, double value)
{
    // The buffer must hold CSV_FLOAT_STRING_SIZE characters, as no size is passed. A negative
    // count of decimals gives the six of "%f", and a large one is held to CSV_FLOAT_MAX_DECIMALS.
    // For example, 2.5 with 3 decimals and ',' as decimal character gives "2,500".
    if (pBuffer == nullptr)
        return;
    if (num_dec_points < 0)
        snprintf(pBuffer, CSV_FLOAT_STRING_SIZE, "%f", value);
    else
        snprintf(pBuffer, CSV_FLOAT_STRING_SIZE, "%.*f",
                 num_dec_points > CSV_FLOAT_MAX_DECIMALS ? CSV_FLOAT_MAX_DECIMALS : num_dec_points,
                 value);
    char *p = strchr(pBuffer, '.');
    if (p != nullptr && CharacterForDecimalPoint != '\0')
        *p = CharacterForDecimalPoint;
}

// Reads two kinds of shorthand: the today character with an optional count and unit, or a date
// text in which the day, month or year character stands for today's part. Returns 0 with the span
// in the two outputs, or -1.
int CsTryShorthandForToday(const char *pString, char def, ArcDateQual qual, const char *format,
                           ArcDateType *pDatetimeMin, ArcDateType *pDatetimeMax)
{
    if (pString == nullptr)
        return -1;
    const char *p = pString;
    while (isspace(static_cast<unsigned char>(*p)))
        ++p;
    char       *next = nullptr;
    ArcDateType today = CsGetCurrent(qual);
    if (CsShorthandCharacter(p, CharacterForToday, &next)) {
        const char *q = next;
        while (*q == ' ')
            ++q;
        ArcDateType date = today;
        if (*q != '\0') {
            char *end = nullptr;
            errno = 0;
            long n = strtol(q, &end, 10);
            // The bound on the count keeps it well within int for the conversion passed to
            // cr_Move.
            if (end == q || errno != 0 || n > 100000 || n < -100000)
                return -1;
            q = end;
            while (*q == ' ')
                ++q;
            // A count without a unit character uses the caller's def. The today character followed
            // by "-3" with def 'D' is the date three days ago.
            char unit = static_cast<char>(ArcOS_toupper(static_cast<unsigned char>(def)));
            if (*q != '\0') {
                if (CsShorthandCharacter(q, CharacterForDays, &next))
                    unit = 'D';
                else if (CsShorthandCharacter(q, CharacterForMonths, &next))
                    unit = 'M';
                else if (CsShorthandCharacter(q, CharacterForYears, &next))
                    unit = 'Y';
                else
                    return -1;
                q = next;
                while (*q == ' ')
                    ++q;
                if (*q != '\0')
                    return -1;
            }
            // The default unit can come from a field definition and may be an hour, minute or
            // second letter, which this shorthand does not accept.
            if (unit != 'D' && unit != 'M' && unit != 'Y')
                return -1;
            date = cr_Move(today, unit, static_cast<int>(n), qual);
        }
        char text[ARCDATE_STRING_SIZE];
        // The date is turned into text and read back, so the outputs hold the same span that the
        // typed date would give in this format, and not the exact current time.
        if (date < 0 || ArcDate_DateToString(text, date, format, qual) == nullptr)
            return -1;
        return ArcDate_StringToDate(text, format, qual, pDatetimeMin, pDatetimeMax) == 0 ? 0 : -1;
    }
    /* The day, month and year shorthands stand for today's. */
    char mdy[ARCDATE_STRING_SIZE];
    // The pieces below are taken at fixed positions, so the text must have exactly eight
    // characters. For 5 March 2024 it is "03/05/24": the month starts at 0, the day at 3 and the
    // year at 6.
    if (ArcDate_DateToString(mdy, today, "%m/%d/%y", qual) == nullptr || strlen(mdy) != 8)
        return -1;
    char   out[ARCDATE_STRING_SIZE * 2];
    size_t n = 0;
    bool   replaced = false;
    for (const char *c = p; *c != '\0';) {
        const char *piece = nullptr;
        if (CsShorthandCharacter(c, CharacterForDays, &next))
            piece = mdy + 3;
        else if (CsShorthandCharacter(c, CharacterForMonths, &next))
            piece = mdy;
        else if (CsShorthandCharacter(c, CharacterForYears, &next))
            piece = mdy + 6;
        if (piece != nullptr) {
            // Both length tests in this loop leave room for the terminator written after it.
            if (n + 2 >= sizeof out)
                return -1;
            out[n++] = piece[0];
            out[n++] = piece[1];
            replaced = true;
            c = next;
            continue;
        }
        // The loop moves by whole characters, so the second byte of a double-byte character is
        // never compared with a shorthand character.
        const char *after = ArcOS_NextChar(c);
        if (after == c)
            after = c + 1;
        size_t len = static_cast<size_t>(after - c);
        if (n + len >= sizeof out)
            return -1;
        memcpy(out + n, c, len);
        n += len;
        c = after;
    }
    out[n] = '\0';
    // A text in which nothing was replaced is not a shorthand and gives -1, even if it would
    // convert as a date.
    if (replaced && ArcDate_StringToDate(out, format, qual, pDatetimeMin, pDatetimeMax) == 0)
        return 0;
    return -1;
}

/* ---- the form's texts ------------------------------------------------------------------------ */

const char *CsvGetCritDefaultValue(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvNum CritNum,
                                   CsvNum ValueNum)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    ArcFolder                  *d = nullptr;
    const ArcFieldInfo         *f = cr_Field(pCsvFolder, CritNum, &d);
    if (pS == nullptr || f == nullptr || (ValueNum != 0 && ValueNum != 1))
        return cr_Misc(pS, "");
    // Only criteria listed in the query order get a default; a criterion outside it is answered
    // with an empty text.
    bool asked = false;
    for (CsvNum k = 0; k < pCsvFolder->NumQueryCrit; ++k)
        asked = asked || pCsvFolder->QueryOrder[k] == CritNum;
    const CsvCrit &c = pCsvFolder->Crit[CritNum];
    // The second value exists only for a between pair; for any other operator it is empty.
    if (!asked || (f->id_info.mask & ARC_FLDID_HAS_DEFAULT) == 0 ||
        (ValueNum == 1 && !cr_Between(c.DefSearchOperator)))
        return cr_Misc(pS, "");
    char text[CSV_FLOAT_STRING_SIZE] = "";
    switch (f->type) {
    case 'A':
    case 'S':
    case 'T':
        CsCopyCut(text, sizeof text, f->id_info.def_value[ValueNum].str);
        break;
    case 'G':
        break;
    case 'R':
        // Only the first segment is used. The answer lies in the session's Misc, so it is copied
        // to the local text before Misc is written again below.
        if (c.NumSegments > 0)
            CsCopyCut(text, sizeof text, CsvGetSegmentSelectedText(pCsvServer, &c.pSegments[0]));
        break;
    case 'D':
        CsCreateFloatString(text, f->id_info.info.d.right, f->id_info.def_value[ValueNum].d);
        break;
    case 'B':
    case 'I':
    case 'N':
        if (CsIsDateQual(f->qual))
            cr_DateDefault(text, sizeof text, f, c, ValueNum);
        else
            snprintf(text, sizeof text, "%lld",
                     static_cast<long long>(cr_DefaultNumber(f, ValueNum)));
        break;
    default:
        break;
    }
    /* A choice from aliases shows the alias whose stored text is the
     * default. */
    if (c.Type == 'C' && f->type != 'G' && (f->id_info.mask & ARC_FLDID_ALIAS_INT) == 0) {
        const char *shown = "";
        // The groups are searched in order until one supplies a text that is not empty. If no
        // alias matches, the answer is empty and the stored value is not shown.
        for (int g = 0; g < d->appl_grp_num && shown[0] == '\0'; ++g) {
            const ArcFieldFixedInfo *x = cr_Mapped(d, g, CritNum);
            for (int k = 0; x != nullptr && x->internal != nullptr && k < x->alias_num; ++k) {
                const char *in = x->internal[k].str != nullptr ? x->internal[k].str : "";
                if (strcmp(in, text) == 0) {
                    shown = x->external != nullptr && x->external[k].str != nullptr
                                ? x->external[k].str
                                : "";
                    break;
                }
            }
        }
        return cr_Misc(pS, shown);
    }
    return cr_Misc(pS, text);
}

int CsvGetCritDefaultAndDisplayFormats(CsvFolder *pCsvFolder, CsvNum CritNum, char *pDefaultFmt,
                                       unsigned char *pDefaultFmtQual, char *pDisplayFmt,
                                       unsigned char *pDisplayFmtQual)
{
    const ArcFieldInfo *f = cr_Field(pCsvFolder, CritNum);
    // Returns -1 for a field that is not a date and leaves the outputs untouched. Each output may
    // be null; the format buffers must hold CSV_FORMAT_SIZE characters.
    if (f == nullptr || !cr_IsDateField(f))
        return -1;
    const ArcFieldDateInfo *di = CsFieldDateInfo(f);
    if (pDefaultFmt != nullptr)
        CsCopyCut(pDefaultFmt, CSV_FORMAT_SIZE, di->def_fmt);
    if (pDisplayFmt != nullptr)
        CsCopyCut(pDisplayFmt, CSV_FORMAT_SIZE, di->dspl_fmt);
    if (pDefaultFmtQual != nullptr)
        *pDefaultFmtQual = f->qual;
    if (pDisplayFmtQual != nullptr)
        *pDisplayFmtQual = f->qual;
    return 0;
}

namespace
{
// Looks a field up by its query_order value and not by its position, so QueryNum is a different
// number from the CritNum used by the other form functions.
const ArcFieldInfo *cr_ByQueryNum(CsvFolder *cf, CsvNum QueryNum)
{
    CommonServerInternalFolder *f = CsFolderRecord(cf);
    if (f == nullptr || f->pArcFolder == nullptr || QueryNum < 0)
        return nullptr;
    for (int i = 0; i < f->pArcFolder->flds_num; ++i)
        if (f->pArcFolder->flds[i].id_info.query_order == QueryNum)
            return &f->pArcFolder->flds[i];
    return nullptr;
}
} // namespace

CsvBool CsvIsCritDataTypeDate(CsvFolder *pCsvFolder, CsvNum QueryNum)
{
    const ArcFieldInfo *f = cr_ByQueryNum(pCsvFolder, QueryNum);
    return f != nullptr && CsIsDateQual(f->qual) ? 1 : 0;
}

CsvBool CsvIsCritDataTypeApplGrp(CsvFolder *pCsvFolder, CsvNum QueryNum)
{
    const ArcFieldInfo *f = cr_ByQueryNum(pCsvFolder, QueryNum);
    return f != nullptr && f->type == 'G' ? 1 : 0;
}

// Works out the second date of a between pair from the typed first one. The outputs are cleared at
// the start, so each early return leaves an empty text and no swap.
void CsvGetBetweenEndingText(CsvFolder *pCsvFolder, CsvNum CritNum, const char *pStartingText,
                             char *pEndingText, CsvBool *pSwapDates)
{
    if (pEndingText != nullptr)
        pEndingText[0] = '\0';
    if (pSwapDates != nullptr)
        *pSwapDates = 0;
    const ArcFieldInfo *f = cr_Field(pCsvFolder, CritNum);
    if (f == nullptr || pEndingText == nullptr || !cr_IsDateField(f) || pStartingText == nullptr ||
        pStartingText[0] == '\0')
        return;
    const ArcFieldDateInfo *di = CsFieldDateInfo(f);
    ArcDateType             lo = 0, hi = 0;
    if (ArcDate_StringToDate(pStartingText, di->def_fmt, f->qual, &lo, &hi) != 0 &&
        CsTryShorthandForToday(pStartingText, di->def, f->qual, di->def_fmt, &lo, &hi) != 0)
        return;
    // Fields stored in the smaller types are compared and moved as 32-bit numbers.
    if (f->type != 'B') {
        lo = static_cast<int32_t>(lo);
        hi = static_cast<int32_t>(hi);
    }
    // A start that stands for a span of time gives no single date to count from, so no ending is
    // offered.
    if (lo != hi)
        return;
    ArcDateType end;
    if (di->def_i != 0) {
        // With unit D and def_i = 7 a start of 10 March gives 17 March. With -7 it gives 3 March,
        // and the swap flag then tells the caller that the ending lies before the start.
        end = cr_Move(lo, di->def, di->def_i, f->qual);
    } else {
        end = cr_DefaultNumber(f, 1);
        if (end < 0)
            end = 0;
    }
    // The caller's buffer must hold CSV_DATE_TEXT_SIZE characters.
    cr_Date(pEndingText, CSV_DATE_TEXT_SIZE, end, di->def_fmt, f->qual);
    if (pSwapDates != nullptr)
        *pSwapDates = di->def_i < 0 ? 1 : 0;
}

// Index 1 answers the start date and 2 the post date; any other index answers both, separated by a
// tab.
const char *CsvGetSegmentSelectionLineText(CsvServer *pCsvServer, CsvSegment *pCsvSegment,
                                           int index)
{
    CommonServerInternalServer  *pS = CsServerRecord(pCsvServer);
    CommonServerInternalSegment *s =
        pCsvSegment != nullptr ? static_cast<CommonServerInternalSegment *>(pCsvSegment->Reserved)
                               : nullptr;
    if (s == nullptr || s->pArcSegment == nullptr)
        return cr_Misc(pS, "");
    char start[ARCDATE_STRING_SIZE], post[ARCDATE_STRING_SIZE];
    cr_Date(start, sizeof start, s->pArcSegment->start_date, nullptr, s->StartDateQualifier);
    cr_Date(post, sizeof post, s->pArcSegment->post_date, nullptr, 'C');
    if (index == 1)
        return cr_Misc(pS, start);
    if (index == 2)
        return cr_Misc(pS, post);
    char both[2 * ARCDATE_STRING_SIZE + 2];
    snprintf(both, sizeof both, "%s\t%s", start, post);
    return cr_Misc(pS, both);
}

const char *CsvGetSegmentSelectedText(CsvServer *pCsvServer, CsvSegment *pCsvSegment)
{
    return CsvGetSegmentSelectionLineText(pCsvServer, pCsvSegment, 2);
}

/* ---- value checks of administration tools -------------------------------------------------- */

CsvRtn CsvIsCritValueValid(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                           const char *pValue, CsvNum QueryNum)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr)
        return cr_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    const ArcFolder *d = f->pArcFolder;
    int              i = 0;
    while (QueryNum >= 0 && i < d->flds_num && d->flds[i].id_info.query_order != QueryNum)
        ++i;
    // A query number that matches no field is accepted as valid, since there is nothing to check
    // it against, whereas an unknown group is an error.
    if (QueryNum < 0 || i >= d->flds_num)
        return CsOkay(pS);
    int g = cr_GroupByName(d, pApplGroupName);
    if (g < 0)
        return cr_Refuse(pS, CSV_MSG_NO_APPL_GROUPS);
    const ArcFieldFixedInfo *gf = cr_Mapped(d, g, i);
    // A field that is not mapped into this group puts no limits on the value.
    if (gf == nullptr)
        return CsOkay(pS);
    // The folder field is looked up again from the group field, so when two folder fields share
    // it, the limits of the first one apply.
    const ArcFieldInfo *ff = cr_FolderFieldOf(d, g, d->appl_flds[g][i].first);
    return cr_CheckValue(pS, gf, ff, pValue, false);
}

CsvRtn CsvIsIndexValueValid(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGrpName,
                            const char *pValue, CsvNum AGFieldOrder)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr)
        return cr_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    const ArcFolder *d = f->pArcFolder;
    int              g = cr_GroupByName(d, pApplGrpName);
    if (g < 0)
        return cr_Refuse(pS, CSV_MSG_NO_APPL_GROUPS);
    if (AGFieldOrder < 0 || AGFieldOrder >= d->appl_grps[g].flds_num ||
        d->appl_grps[g].flds == nullptr)
        return cr_Refuse(pS, CSV_MSG_SERVER_DATA_CHANGED);
    // AGFieldOrder counts the group's own fields, so no query order is involved. Dates are read in
    // the display format here, unlike in CsvIsCritValueValid, which uses the default format.
    return cr_CheckValue(pS, &d->appl_grps[g].flds[AGFieldOrder],
                         cr_FolderFieldOf(d, g, AGFieldOrder), pValue, true);
}

CsvRtn CsvGetInternalDate(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                          const char *pName, const char *pValue, char *internal_date)
{
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    CommonServerInternalFolder *f = CsFolderRecord(pCsvFolder);
    // The output is emptied before anything can fail, so a refusal leaves an empty text.
    if (internal_date != nullptr)
        internal_date[0] = '\0';
    if (pS == nullptr || f == nullptr || f->pArcFolder == nullptr || internal_date == nullptr)
        return cr_Refuse(pS, CSV_MSG_INVALID_FOLDER_NAME);
    const ArcFolder *d = f->pArcFolder;
    int              g = cr_GroupByName(d, pApplGroupName);
    if (g < 0)
        return cr_Refuse(pS, CSV_MSG_NO_APPL_GROUPS);
    const ArcApplGroup &ag = d->appl_grps[g];
    int                 k = 0;
    while (pName != nullptr && ag.flds != nullptr && k < ag.flds_num &&
           strcmp(ag.flds[k].db_name, pName) != 0)
        ++k;
    if (pName == nullptr || ag.flds == nullptr || k >= ag.flds_num)
        return cr_Refuse(pS, CSV_MSG_SERVER_DATA_CHANGED);
    const ArcFieldFixedInfo *gf = &ag.flds[k];
    /* Only a date field has an internal date; any other is refused. */
    if (!CsIsDateQual(gf->qual) || (gf->type != 'B' && gf->type != 'I' && gf->type != 'N'))
        return cr_Refuse(pS, CSV_MSG_INVALID_DATE);
    const ArcFieldInfo *ff = cr_FolderFieldOf(d, g, k);
    // Validity and limits are settled first; the conversion below repeats the same two attempts
    // only because the check does not hand back the date.
    CsvRtn              rc = cr_CheckValue(pS, gf, ff, pValue, true);
    if (rc.RC != CSV_RC_OKAY)
        return rc;
    const ArcFieldDateInfo *di =
        ff != nullptr && CsIsDateQual(ff->qual) ? CsFieldDateInfo(ff) : nullptr;
    const char *fmt = di != nullptr ? di->dspl_fmt : "";
    ArcDateType lo = 0, hi = 0;
    if (ArcDate_StringToDate(pValue, fmt, gf->qual, &lo, &hi) != 0)
        CsTryShorthandForToday(pValue, di != nullptr ? di->def : 'D', gf->qual, fmt, &lo, &hi);
    // The start of the span is written as a decimal number, into a buffer that must hold
    // CSV_INTERNAL_DATE_SIZE characters.
    snprintf(internal_date, CSV_INTERNAL_DATE_SIZE, "%lld", static_cast<long long>(lo));
    return rc;
}
