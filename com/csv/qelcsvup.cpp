/*
 * qelcsvup.cpp - index update: new index values of a hit's document checked
 * and converted field by field, sent to the server with the old document,
 * and the hit rebuilt at its place in the list.
 *
 * The value conversion (CsConvertIndexValue) is shared with the document add
 * of the storing module, which checks its values the same way.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "cs/api/qelcsadd.h"
#include "date/qeldate.h"
#include "os/qelos.h"

namespace
{

// Replaces index values of a document behind a hit, without touching the old record until the new
// one is complete. Both public calls pass through up_Ready, take a full copy of the record from
// up_NewDoc, write converted values into that copy and hand it to up_Replace, which sends old and
// new together and swaps the hit. A conversion failure therefore only has to free the copy.
// CsvUpdateDoc converts through CsConvertIndexValue, whose failures carry message inserts kept in
// the session; CsvChangeCritValueInHit converts in its own code and answers one common error.
CsvRtn up_Failed(CommonServerInternalServer *pS, CsvRC rc, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = rc;
    r.Msg.ID = id;
    return r;
}

// Decides whether the rest after a parsed number is harmless: "42 " leaves " " and passes, "42x"
// leaves "x" and fails. An empty rest passes too, so callers test separately that any digits were
// read.
bool up_OnlyBlanks(const char *p)
{
    while (*p != '\0' && isspace(static_cast<unsigned char>(*p)))
        ++p;
    return *p == '\0';
}

/* The number of digits after the point in a decimal text. */
int up_Decimals(const char *p)
{
    // A point wins over a comma: "12.345" gives 3, "7,50" gives 2, "1,234.5" gives 1, and a text
    // with neither gives 0. Counting stops at the first character that is not a digit, so an
    // exponent or trailing blanks do not count.
    const char *dot = strchr(p, '.');
    if (dot == nullptr)
        dot = strchr(p, ',');
    if (dot == nullptr)
        return 0;
    int n = 0;
    for (const char *q = dot + 1; isdigit(static_cast<unsigned char>(*q)); ++q)
        ++n;
    return n;
}

/* The text and field-name inserts of a value failure. */
void up_TextInserts(CommonServerInternalServer *pS, const char *pText, const ArcFieldFixedInfo *f)
{
    // Old inserts are cleared first, so that none from an earlier message shows up beside these.
    // Slots 0 and 1 are taken here; callers add their limits from slot 2 on.
    CsClearInserts(pS);
    CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, pText)), CSV_STRING);
    CsSetInsert(pS, 1, const_cast<char *>(CsSaveInsertText(pS, 1, f->db_name)), CSV_STRING);
}

// Sets insert k to a number. The insert holds a pointer, and the message is formatted after the
// call has returned, so the value is put into the session's pSavedSubs slot and not into a local.
// The slot member and the insert type must agree: 'N' uses Short, the other types use Long.
// Without the slots the insert is left out.
void up_NumberInsert(CommonServerInternalServer *pS, int k, int64_t v, ArcFieldType type)
{
    if (pS->pSavedSubs == nullptr)
        return;
    SAVED_SUB &s = pS->pSavedSubs[k];
    if (type == 'N') {
        s.Short = static_cast<short>(v);
        CsSetInsert(pS, k, &s.Short, CSV_SHORT);
    } else if (type == 'I') {
        s.Long = static_cast<long>(v);
        CsSetInsert(pS, k, &s.Long, CSV_LONG);
    } else {
        s.Long = static_cast<long>(v);
        CsSetInsert(pS, k, &s.Long, CSV_BIGINT);
    }
}

// Works like up_NumberInsert, with the value kept in the Double member of the slot.
void up_DoubleInsert(CommonServerInternalServer *pS, int k, double v)
{
    if (pS->pSavedSubs == nullptr)
        return;
    pS->pSavedSubs[k].Double = v;
    CsSetInsert(pS, k, &pS->pSavedSubs[k].Double, CSV_DOUBLE);
}

/* The room of a text field inside a record made by ArcCS_DocAllocate (its
 * texts live in the record itself). */
size_t up_Room(const ArcFieldFixedInfo &f)
{
    // Twice the field length plus the terminator, capped at 255: a length of 20 gives 41, a length
    // of 200 gives 255. Meaningful for type 'S' only, since it reads the string part of the
    // field's info.
    size_t c = 2 * static_cast<size_t>(f.info.str.len) + 1;
    return c < 255 ? c : 255;
}

/* Copies the handle, table name, location and every field value of From
 * into To (a fresh record of the same group). False without memory. */
bool up_CopyDoc(const ArcApplGroup *ag, const ArcDoc *From, ArcDoc *To)
{
    *To->handle = *From->handle;
    // The structure copy above also copied the pointer to the extra text. It is cleared and the
    // text duplicated, so that the two records do not share one allocation; when the duplication
    // fails the pointer is null and the half-filled record can still be freed.
    To->handle->extra_info = nullptr;
    if (From->handle->extra_info != nullptr &&
        (To->handle->extra_info = strdup(From->handle->extra_info)) == nullptr)
        return false;
    memcpy(To->table_name, From->table_name, sizeof To->table_name);
    To->location = From->location;
    for (ArcIndex i = 0; i < ag->flds_num; i++) {
        switch (ag->flds[i].type) {
        case 'S':
            // Text is copied into the new record's own room, because copying the field value would
            // copy the pointer and tie both records to one text. A missing source text becomes an
            // empty one.
            if (To->flds[i].str != nullptr)
                CsCopyCut(To->flds[i].str, up_Room(ag->flds[i]),
                          From->flds[i].str != nullptr ? From->flds[i].str : "");
            break;
        default:
            To->flds[i] = From->flds[i];
        }
    }
    return true;
}

/* A fresh record of the hit's group with room for the hit, filled from the
 * old one; null with *pRtn set on failure. */
ArcDoc *up_NewDoc(CommonServerInternalServer *pS, CommonServerInternalHit *pHit, CsvRtn *pRtn)
{
    ArcDoc *pNew = nullptr;
    ArcCS   rc =
        ArcCS_DocAllocate(pHit->pApplGroup, &pNew, CS_HIT_EXTRA, ARC_DOC_ALLOC_METHOD_CREATE);
    // An okay code with a null record is turned into ARCCS_FAILED, so the caller never gets a null
    // record together with a success result.
    if (rc != ARCCS_OKAY || pNew == nullptr) {
        *pRtn =
            CsConvertReturnCode(pS, rc != ARCCS_OKAY ? rc : ARCCS_FAILED, ACTIVITY_DOC_ALLOCATE);
        return nullptr;
    }
    // From here the record belongs to the caller, which must free it or pass it on to up_Replace;
    // a failed copy is freed here.
    if (!up_CopyDoc(pHit->pApplGroup, pHit->pADoc, pNew)) {
        CsFreeArcDoc(pHit->pApplGroup, pNew);
        *pRtn = up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    return pNew;
}

/* Sends the update and puts the rebuilt hit where the old one stood. */
CsvRtn up_Replace(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder,
                  CsvHit **ppCsvHit, ArcDoc *pNew)
{
    // Takes over pNew on every path: it is freed on failure and otherwise becomes the document of
    // the new hit.
    CommonServerInternalHit *pHit = CsHitRecord(*ppCsvHit);
    ArcCS                    rc = ArcCS_DocUpdate(&pS->Server, pHit->pApplGroup, pHit->pADoc, pNew);
    CsvRtn                   r = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_UPDATE);
    // The server is asked before the list is changed, so a refused update leaves the old hit and
    // *ppCsvHit as they were.
    if (rc != ARCCS_OKAY) {
        CsFreeArcDoc(pHit->pApplGroup, pNew);
        return r;
    }
    // The 0-based place has to be found while the old hit is still in the list; two hits ahead of
    // the match give 2.
    long where = 0;
    for (CommonServerInternalHit *h = CsGetFirstHit(pS, pFolder); h != nullptr; h = h->pNext) {
        if (CsvCompareHits(&h->UserHit, &pHit->UserHit) == 0)
            break;
        ++where;
    }
    // What is still needed from the old hit is saved before CsDeleteHit, after which pHit must not
    // be used. The group pointer is needed to free pNew should the rebuild fail.
    void         *pUserData = pHit->UserHit.pUserData;
    CsvNum        Ag = pHit->Ag;
    ArcApplGroup *ag = pHit->pApplGroup;
    CsDeleteHit(pS, pFolder, pHit);
    CsvHit *pNewHit = CsvRecreateHit(pS, pFolder, pNew, Ag, where);
    if (pNewHit == nullptr) {
        // At this point the server already holds the new values and the old hit is gone, so the
        // caller's pointer is set to null rather than left pointing at a deleted hit.
        CsFreeArcDoc(ag, pNew);
        *ppCsvHit = nullptr;
        return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
    }
    pNewHit->pUserData = pUserData;
    *ppCsvHit = pNewHit;
    return r;
}

/* The checks every public call of this module makes first. */
bool up_Ready(CommonServerInternalServer *pS, CommonServerInternalFolder *pFolder, CsvHit **pp,
              CsvRtn *pRtn)
{
    // The session is checked first because the later failures build their result from it;
    // CsNotLoggedOn needs none.
    if (pS == nullptr || !CsLoggedOn(pS)) {
        *pRtn = CsNotLoggedOn();
        return false;
    }
    // The folder and hit pointers must be proved before CsHitRecord reads through *pp.
    if (pFolder == nullptr || pFolder->pArcFolder == nullptr || pp == nullptr || *pp == nullptr) {
        *pRtn = up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_FOLDER_NAME);
        return false;
    }
    CommonServerInternalHit *pHit = CsHitRecord(*pp);
    // A document held by an exit is refused as a missing permission, before its group is looked
    // at.
    if (CsIsExitDoc(pHit->pADoc)) {
        *pRtn = up_Failed(pS, CSV_RC_NO_PERMISSION, CSV_MSG_NO_PERMISSION);
        return false;
    }
    // Ag later indexes the folder's groups and field maps, so it must lie between 0 and
    // appl_grp_num - 1.
    if (pHit->pApplGroup == nullptr || pHit->Ag < 0 ||
        pHit->Ag >= pFolder->pArcFolder->appl_grp_num) {
        *pRtn = up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_NO_APPL_GROUPS);
        return false;
    }
    return true;
}

/* Puts the text, case-folded by the field, into *pOut: into its room in
 * the record when Room is not 0 (the text fits: it was checked against the
 * field's length), else as a fresh copy that replaces the old one. */
bool up_PutText(ArcField *pOut, const char *pText, const ArcFieldFixedInfo *f, size_t Room)
{
    // Room decides who owns the text. With Room 0 the old str must be null or a heap text, as it
    // is passed to free; with a Room it is a buffer that is overwritten in place and never freed.
    char *dst;
    if (Room != 0) {
        if (pOut->str == nullptr)
            return false;
        dst = CsCopyCut(pOut->str, Room, pText);
    } else {
        // The copy is made before the old text is freed, so running out of memory leaves the field
        // unchanged.
        dst = strdup(pText);
        if (dst == nullptr)
            return false;
        free(pOut->str);
        pOut->str = dst;
    }
    // Folding runs on the stored copy, as the caller's text is const. Any s_case other than 'L' or
    // 'U' keeps the text as typed.
    for (char *p = dst; *p != '\0'; ++p) {
        if (f->info.str.s_case == 'L')
            *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
        else if (f->info.str.s_case == 'U')
            *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
    }
    return true;
}

} // namespace

// Looks up the field map backwards: from a group field to the first folder field whose first
// mapping names it. If folder fields 0, 1 and 2 map to group fields 4, 2 and 2, group field 2
// gives 1. Bad arguments and unmapped fields give -1.
int CsCritOfGroupField(const ArcFolder *d, int g, int FieldNum)
{
    if (d == nullptr || g < 0 || g >= d->appl_grp_num || d->appl_flds == nullptr ||
        d->appl_flds[g] == nullptr || FieldNum < 0)
        return -1;
    for (int k = 0; k < d->flds_num; k++)
        if (qelcsv::CsFieldIsUsed(d->appl_flds[g][k].first) && d->appl_flds[g][k].first == FieldNum)
            return k;
    return -1;
}

// Converts one text into *pOut by the type of the group field, using the folder field mapped to it
// for formats, limits and decimal places. The group index g must be valid on entry. StrRoom is
// passed to up_PutText and matters for text fields only. On failure *pOut is not written.
CsvRtn CsConvertIndexValue(CommonServerInternalServer *pS, const ArcFolder *d, int g, int FieldNum,
                           const char *pText, ArcField *pOut, size_t StrRoom)
{
    const ArcApplGroup *ag = &d->appl_grps[g];
    int                 k = CsCritOfGroupField(d, g, FieldNum);
    // A field that no folder field maps to is refused as well, since formats and limits would be
    // missing. The field name becomes an insert only when the number is inside the group.
    if (FieldNum < 0 || FieldNum >= ag->flds_num || k < 0 || pText == nullptr) {
        CsClearInserts(pS);
        if (FieldNum >= 0 && FieldNum < ag->flds_num)
            CsSetInsert(pS, 0,
                        const_cast<char *>(CsSaveInsertText(pS, 0, ag->flds[FieldNum].db_name)),
                        CSV_STRING);
        return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_VALUE_NOT_SPECIFIED);
    }
    const ArcFieldFixedInfo *f = &ag->flds[FieldNum];
    const ArcFieldInfo      *c = &d->flds[k];
    // Dates are stored in integer fields and are told apart by the qualifier, so this test must
    // come before the plain integer cases.
    if ((f->type == 'B' || f->type == 'I' || f->type == 'N') && CsIsDateQual(f->qual)) {
        const ArcFieldDateInfo *di = CsFieldDateInfo(c);
        ArcDateType             mn = 0, mx = 0;
        int64_t                 lo = CsFieldMin(c), hi = CsFieldMax(c);
        // The text is read in the display format first and then as today shorthand such as "T-7".
        // Either way it yields a span from mn to mx.
        bool                    ok = di != nullptr &&
                  (ArcDate_StringToDate(pText, di->dspl_fmt, f->qual, &mn, &mx) == 0 ||
                   CsTryShorthandForToday(pText, di->def, f->qual, di->def_fmt, &mn, &mx) == 0);
        // The whole span has to lie within the folder field's limits. Limits with lo not below hi
        // count as no limits.
        if (ok && lo < hi && (mn < lo || mx > hi))
            ok = false;
        if (!ok) {
            up_TextInserts(pS, pText, f);
            char text[ARCDATE_STRING_SIZE];
            CsFormatDateLimit(text, sizeof text, lo, di != nullptr ? di->def_fmt : "", f->qual);
            CsSetInsert(pS, 2, const_cast<char *>(CsSaveInsertText(pS, 2, text)), CSV_STRING);
            CsFormatDateLimit(text, sizeof text, hi, di != nullptr ? di->def_fmt : "", f->qual);
            CsSetInsert(pS, 3, const_cast<char *>(CsSaveInsertText(pS, 3, text)), CSV_STRING);
            return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_DATE);
        }
        // The start of the span is what gets stored, and never less than 1: 0 and negative values
        // become 1, 2 stays 2.
        if (mn < 2)
            mn = 1;
        if (f->type == 'B')
            pOut->b = mn;
        else if (f->type == 'I')
            pOut->i = static_cast<int32_t>(mn);
        else
            pOut->n = static_cast<int16_t>(mn);
        return CsOkay(pS);
    }
    switch (f->type) {
    case 'B':
    case 'I':
    case 'N': {
        char *end = nullptr;
        // errno is cleared because the conversion sets it only on overflow; an old ERANGE would
        // otherwise refuse a good number.
        errno = 0;
        int64_t v = ArcOS_strtol64(pText, &end, 10);
        // The accepted range is that of the storage type, so the casts below lose nothing: type
        // 'N' takes 32767 and refuses 32768.
        int64_t tmin = f->type == 'B' ? INT64_MIN : f->type == 'I' ? INT32_MIN : INT16_MIN;
        int64_t tmax = f->type == 'B' ? INT64_MAX : f->type == 'I' ? INT32_MAX : INT16_MAX;
        if (end == pText || errno == ERANGE || !up_OnlyBlanks(end) || v < tmin || v > tmax) {
            up_TextInserts(pS, pText, f);
            up_NumberInsert(pS, 2, CsFieldMin(c), f->type);
            up_NumberInsert(pS, 3, CsFieldMax(c), f->type);
            return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_INTEGER);
        }
        if (f->type == 'B')
            pOut->b = v;
        else if (f->type == 'I')
            pOut->i = static_cast<int32_t>(v);
        else
            pOut->n = static_cast<int16_t>(v);
        return CsOkay(pS);
    }
    case 'D': {
        char *end = nullptr;
        errno = 0;
        double                    v = strtod(pText, &end);
        const ArcFieldDoubleInfo &di = c->id_info.info.d;
        // The decimal places are compared only when the folder field is itself of type 'D', as
        // only then is its double info filled in: with right at 2, "12.34" passes and "12.345" is
        // refused.
        if (end == pText || errno == ERANGE || !up_OnlyBlanks(end) ||
            (c->type == 'D' && up_Decimals(pText) > di.right)) {
            up_TextInserts(pS, pText, f);
            up_DoubleInsert(pS, 2, c->type == 'D' ? di.min : 0.0);
            up_DoubleInsert(pS, 3, c->type == 'D' ? di.max : 0.0);
            CsSetConstantInsert(pS, 4, c->type == 'D' ? di.right : 0);
            return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_INVALID_DECIMAL);
        }
        pOut->d = v;
        return CsOkay(pS);
    }
    case 'S': {
        size_t n = strlen(pText);
        // A text exactly as long as the field is accepted; the terminator is not counted.
        if (n > f->info.str.len) {
            up_TextInserts(pS, pText, f);
            CsSetConstantInsert(pS, 2, f->info.str.len);
            return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_TOO_MANY_VALUE_CHARS);
        }
        if (!up_PutText(pOut, pText, f, StrRoom))
            return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_NOT_ENOUGH_MEMORY);
        return CsOkay(pS);
    }
    default:
        up_TextInserts(pS, pText, f);
        return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_VALUE_NOT_SPECIFIED);
    }
}

CsvRtn CsvUpdateDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit **ppCsvHit, int Num_Fields,
                    const int *Field_Nums, char **ppField_Values, int *pErrorNum)
{
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    CsvRtn                      r;
    if (!up_Ready(pS, pFolder, ppCsvHit, &r))
        return r;
    // Zero fields is allowed, even with null arrays; the record is then sent with its values
    // unchanged.
    if (Num_Fields < 0 || (Num_Fields > 0 && (Field_Nums == nullptr || ppField_Values == nullptr)))
        return up_Failed(pS, CSV_RC_MISC_ERROR, CSV_MSG_VALUE_NOT_SPECIFIED);
    CommonServerInternalHit *pHit = CsHitRecord(*ppCsvHit);
    ArcDoc                  *pNew = up_NewDoc(pS, pHit, &r);
    if (pNew == nullptr)
        return r;
    for (int i = 0; i < Num_Fields; i++) {
        // An out-of-range number is replaced by 0 only to form valid addresses for the arguments.
        // The conversion gets the original number and refuses it before writing.
        int fn =
            Field_Nums[i] >= 0 && Field_Nums[i] < pHit->pApplGroup->flds_num ? Field_Nums[i] : 0;
        r = CsConvertIndexValue(pS, pFolder->pArcFolder, pHit->Ag, Field_Nums[i], ppField_Values[i],
                                &pNew->flds[fn], up_Room(pHit->pApplGroup->flds[fn]));
        // The first bad value ends the call: the copy is dropped, nothing was sent and the hit
        // stays as it was. A field listed twice keeps its later value.
        if (r.RC != CSV_RC_OKAY) {
            if (pErrorNum != nullptr)
                *pErrorNum = i;
            CsFreeArcDoc(pHit->pApplGroup, pNew);
            return r;
        }
    }
    return up_Replace(pS, pFolder, ppCsvHit, pNew);
}

CsvRtn CsvChangeCritValueInHit(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit **ppCsvHit,
                               CsvNum CritNum, const char *pNewValue)
{
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    CsvRtn                      r;
    if (!up_Ready(pS, pFolder, ppCsvHit, &r))
        return r;
    CommonServerInternalHit *pHit = CsHitRecord(*ppCsvHit);
    const ArcFolder         *d = pFolder->pArcFolder;
    // CritNum is tested before it indexes the field map. Only the first group field mapped to the
    // criterion is changed.
    if (CritNum < 0 || CritNum >= d->flds_num || pNewValue == nullptr ||
        !qelcsv::CsFieldIsUsed(d->appl_flds[pHit->Ag][CritNum].first) ||
        d->appl_flds[pHit->Ag][CritNum].first >= pHit->pApplGroup->flds_num)
        return up_Failed(pS, CSV_RC_DATA_CONVERSION_ERROR, CSV_MSG_DATA_CONVERSION_ERROR);
    ArcDoc *pNew = up_NewDoc(pS, pHit, &r);
    if (pNew == nullptr)
        return r;
    const ArcFieldInfo      *c = &d->flds[CritNum];
    int                      fn = d->appl_flds[pHit->Ag][CritNum].first;
    const ArcFieldFixedInfo *f = &pHit->pApplGroup->flds[fn];
    ArcField                *out = &pNew->flds[fn];
    bool                     ok = true;
    char                    *end = nullptr;
    if ((f->type == 'B' || f->type == 'I' || f->type == 'N') && CsIsDateQual(f->qual)) {
        const ArcFieldDateInfo *di = CsFieldDateInfo(c);
        ArcDateType             mn = 0, mx = 0;
        // Values in this and the next branches are written before ok is examined; that is possible
        // because they go into the copy, which is freed below when ok is false.
        ok = di != nullptr &&
             (ArcDate_StringToDate(pNewValue, di->dspl_fmt, f->qual, &mn, &mx) == 0 ||
              CsTryShorthandForToday(pNewValue, di->def, f->qual, di->dspl_fmt, &mn, &mx) == 0);
        if (mn < 2)
            mn = 1;
        if (f->type == 'B')
            out->b = mn;
        else if (f->type == 'I')
            out->i = static_cast<int32_t>(mn);
        else
            out->n = static_cast<int16_t>(mn);
    } else if (f->type == 'B' || f->type == 'I' || f->type == 'N') {
        errno = 0;
        int64_t v = ArcOS_strtol64(pNewValue, &end, 10);
        int64_t tmin = f->type == 'B' ? INT64_MIN : f->type == 'I' ? INT32_MIN : INT16_MIN;
        int64_t tmax = f->type == 'B' ? INT64_MAX : f->type == 'I' ? INT32_MAX : INT16_MAX;
        // The number must end the text here, so "42 " is refused, unlike in CsConvertIndexValue.
        ok = end != pNewValue && *end == '\0' && errno != ERANGE && v >= tmin && v <= tmax;
        if (f->type == 'B')
            out->b = v;
        else if (f->type == 'I')
            out->i = static_cast<int32_t>(v);
        else
            out->n = static_cast<int16_t>(v);
    } else if (f->type == 'D') {
        errno = 0;
        out->d = strtod(pNewValue, &end);
        ok = end != pNewValue && *end == '\0' && errno != ERANGE;
    } else if (f->type == 'S') {
        // Both limits apply, and a MaxEntryChars of 0 or less sets none: with 10 and a field
        // length of 20, 12 characters are refused. up_PutText stands last in the chain so that it
        // runs only for a text that passed both.
        CsvNum max = pCsvFolder->Crit[CritNum].MaxEntryChars;
        size_t n = strlen(pNewValue);
        ok = (max <= 0 || n <= static_cast<size_t>(max)) && n <= f->info.str.len &&
             up_PutText(out, pNewValue, f, up_Room(*f));
    } else {
        ok = false;
    }
    if (!ok) {
        CsFreeArcDoc(pHit->pApplGroup, pNew);
        return up_Failed(pS, CSV_RC_DATA_CONVERSION_ERROR, CSV_MSG_DATA_CONVERSION_ERROR);
    }
    return up_Replace(pS, pFolder, ppCsvHit, pNew);
}
