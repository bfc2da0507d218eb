/*
 * qelcsvst.cpp - storing and adding documents, deleting a hit's document,
 * and load ids: finding a hit's load id in the System Log and parsing one.
 *
 * File data goes to the server in pieces of at most CS_STORE_CHUNK bytes
 * read from the caller's stream into a buffer of the session.
 */
#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"

#include <ctype.h>
#include <errno.h>
#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "cs/api/qelcsadd.h"
#include "cs/api/qelcsdq.h"
#include "cs/api/qelcssto.h"
#include "date/qeldate.h"
#include "os/qelos.h"

namespace
{

// Sizes both the buffer allocated in CsvAddStoreDoc and the fread in CsStoreDocCallback, so the
// two must keep using the same constant.
constexpr size_t  CS_STORE_CHUNK = 32000;
constexpr int64_t ST_LAST_SECOND_OF_1994 = 788943599;
// Caps the window array in CsvGetLoadIDString. Nearly all windows span 90 days, so 1024 of them
// reach back more than 200 years and the cap leaves ample room.
constexpr int     ST_MAX_WINDOWS = 1024;

// Starts from the CsOkay result and changes only the return code and message id. A caller that
// needs another return code overwrites RC afterwards, as CsvDeleteDoc does.
CsvRtn st_Failed(CommonServerInternalServer *pS, CsvMsgID id)
{
    CsvRtn r = CsOkay(pS);
    r.RC = CSV_RC_MISC_ERROR;
    r.Msg.ID = id;
    return r;
}

CsvRtn st_TextFailure(CommonServerInternalServer *pS, CsvMsgID id, const char *pText)
{
    // Old inserts are cleared first so the message carries only this text. The insert is the
    // pointer returned by CsSaveInsertText, not the caller's own.
    CsClearInserts(pS);
    CsSetInsert(pS, 0, const_cast<char *>(CsSaveInsertText(pS, 0, pText)), CSV_STRING);
    return st_Failed(pS, id);
}

// Writes the member that matches the field's type. The casts check nothing, so the integer branch
// of st_StoreValue calls st_InTypeRange first.
void st_SetNumber(ArcField *pOut, ArcFieldType type, int64_t v)
{
    if (type == 'B')
        pOut->b = v;
    else if (type == 'I')
        pOut->i = static_cast<int32_t>(v);
    else
        pOut->n = static_cast<int16_t>(v);
}

// Tells whether a parsed number fits the field's width: 40000 fits type 'I' but not type 'N'. Type
// 'B' needs no test here because v already has 64 bits; overflow in parsing shows up as ERANGE in
// the caller.
bool st_InTypeRange(ArcFieldType type, int64_t v)
{
    if (type == 'I')
        return v >= INT32_MIN && v <= INT32_MAX;
    if (type == 'N')
        return v >= INT16_MIN && v <= INT16_MAX;
    return true;
}

/* The application's alias as the value of the application-id field. */
bool st_Alias(const ArcFieldFixedInfo *f, const ArcAppl *a, ArcField *pOut)
{
    const char *t = a->alias.str != nullptr ? a->alias.str : "";
    switch (f->type) {
    case 'B':
    case 'I':
    case 'N':
        st_SetNumber(pOut, f->type, ArcOS_strtol64(t, nullptr, 10));
        return true;
    case 'D':
        pOut->d = strtod(t, nullptr);
        return true;
    case 'S':
        // The copy belongs to the value array and is released by st_FreeValues. A failed strdup is
        // the only way this function returns false.
        return (pOut->str = strdup(t)) != nullptr;
    default:
        return true;
    }
}

/* A value of a store (and the values of an add that no criterion maps):
 * the storing conversion by the field's type. */
CsvRtn st_StoreValue(CommonServerInternalServer *pS, const ArcFieldFixedInfo *f,
                     const ArcFieldInfo *c, const char *pText, ArcField *pOut)
{
    bool empty = pText == nullptr || *pText == '\0';
    // Dates live in integer fields and are told apart only by the qualifier, so this test must
    // come before the plain integer branch, which would refuse date text.
    if ((f->type == 'B' || f->type == 'I' || f->type == 'N') && CsIsDateQual(f->qual)) {
        if (empty) {
            st_SetNumber(pOut, f->type, 0);
            return CsOkay(pS);
        }
        const ArcFieldDateInfo *di = c != nullptr ? CsFieldDateInfo(c) : nullptr;
        ArcDateType             mn = 0, mx = 0;
        // The field's own default format is tried first when there is a criterion to supply it.
        // The shorthand is tried only after that fails, and the text is refused only when both
        // fail.
        if (ArcDate_StringToDate(pText, di != nullptr ? di->def_fmt : nullptr, f->qual, &mn, &mx) !=
                0 &&
            CsTryShorthandForToday(pText, 'D', f->qual, nullptr, &mn, &mx) != 0)
            return st_TextFailure(pS, CSV_MSG_INVALID_DATE, pText);
        // The conversion yields a pair of bounds; a stored document has one date, so the first is
        // kept and mx is dropped.
        st_SetNumber(pOut, f->type, mn);
        return CsOkay(pS);
    }
    switch (f->type) {
    case 'B':
    case 'I':
    case 'N': {
        if (empty) {
            st_SetNumber(pOut, f->type, 0);
            return CsOkay(pS);
        }
        char *end = nullptr;
        // strtol-style functions set errno on failure but do not reset it on success, so a
        // leftover ERANGE would reject a good number.
        errno = 0;
        int64_t v = ArcOS_strtol64(pText, &end, 10);
        // The whole text must be a number: "12x" stops at the x and fails, and so does 40000 for a
        // type 'N' field.
        if (end == pText || *end != '\0' || errno == ERANGE || !st_InTypeRange(f->type, v))
            return st_TextFailure(pS, CSV_MSG_INVALID_INTEGER, pText);
        st_SetNumber(pOut, f->type, v);
        return CsOkay(pS);
    }
    case 'D': {
        if (empty) {
            pOut->d = 0;
            return CsOkay(pS);
        }
        char *end = nullptr;
        errno = 0;
        double v = strtod(pText, &end);
        // Same rule as for integers: trailing characters fail, and so does an overflowing number
        // such as 1e999.
        if (end == pText || *end != '\0' || errno == ERANGE)
            return st_TextFailure(pS, CSV_MSG_INVALID_DECIMAL, pText);
        pOut->d = v;
        return CsOkay(pS);
    }
    case 'S': {
        // A null string leaves the slot as it was, while an empty one goes on and is stored as an
        // allocated empty string.
        if (pText == nullptr)
            return CsOkay(pS);
        // The length is counted in bytes, and a text of exactly the maximum length passes. Testing
        // before the copy means nothing has to be freed on this failure.
        if (strlen(pText) > f->info.str.len)
            return st_TextFailure(pS, CSV_MSG_TOO_MANY_VALUE_CHARS, pText);
        char *copy = strdup(pText);
        if (copy == nullptr)
            return st_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        // Folds the copy and never the caller's text. Only 'L' and 'U' change anything; with other
        // settings the characters stay as given. The unsigned char cast is needed because tolower
        // and toupper are undefined for negative values other than EOF.
        for (char *p = copy; *p != '\0'; ++p) {
            if (f->info.str.s_case == 'L')
                *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
            else if (f->info.str.s_case == 'U')
                *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
        }
        // The slot may already hold the alias that st_Alias placed there for the application-id
        // field. It is freed so that a given text replaces it without a leak; otherwise the slot
        // is null and free does nothing.
        free(pOut->str);
        pOut->str = copy;
        return CsOkay(pS);
    }
    default:
        return st_TextFailure(pS, CSV_MSG_VALUE_NOT_SPECIFIED, f->db_name);
    }
}

// Releases the array and the strings it owns. It can be called on a half-filled array because the
// slots start out zeroed, and it must get the same group the array was sized for.
void st_FreeValues(const ArcApplGroup *ag, ArcField *v)
{
    if (v == nullptr)
        return;
    for (ArcIndex i = 0; i < ag->flds_num; i++)
        if (ag->flds[i].type == 'S')
            free(v[i].str);
    free(v);
}

// Shared body of CsvStoreDoc and CsvAddDoc. With add off, ppValues follows the folder's fields;
// with add on, it follows the application group's fields. The values are built first, so a bad one
// ends the call before the storage set is read or ArcCS_DocAdd is reached. On a bad value *pError
// gets its zero-based position in ppValues; otherwise it is left untouched.
CsvRtn CsvAddStoreDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                      const char *pApplName, char **ppValues, CsvBool CompressData, FILE *pFile,
                      int *pError, CsvHit *pCsvHit, CsvBool add)
{
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    if (pFolder == nullptr || pFolder->pArcFolder == nullptr || pApplGroupName == nullptr ||
        pApplName == nullptr)
        return st_Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);
    ArcFolder *d = pFolder->pArcFolder;
    int        g = -1;
    for (int i = 0; i < d->appl_grp_num; i++)
        if (strcmp(d->appl_grps[i].name, pApplGroupName) == 0) {
            g = i;
            break;
        }
    if (g < 0)
        return st_Failed(pS, CSV_MSG_NO_APPL_GROUPS);
    ArcApplGroup *ag = &d->appl_grps[g];
    ArcAppl      *appl = nullptr;
    for (ArcIndex i = 0; i < ag->appl_num; i++)
        if (strcmp(ag->appls[i].name, pApplName) == 0) {
            appl = &ag->appls[i];
            break;
        }
    if (appl == nullptr)
        return st_Failed(pS, CSV_MSG_INVALID_FOLDER_NAME);
    CommonServerInternalHit *pHit = pCsvHit != nullptr ? CsHitRecord(pCsvHit) : nullptr;
    // An add without a file refers to a document already held by the server, so the hit must have
    // a handle and must not be an exit document.
    if (add && pFile == nullptr &&
        (pHit == nullptr || pHit->pADoc == nullptr || pHit->pADoc->handle == nullptr ||
         CsIsExitDoc(pHit->pADoc)))
        return st_Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);

    // At least one element is requested because calloc may return null for a size of zero, which
    // would look like a memory failure. Zeroing gives fields that receive no value a 0 or a null
    // string.
    ArcField *v = static_cast<ArcField *>(calloc(ag->flds_num > 0 ? ag->flds_num : 1, sizeof *v));
    if (v == nullptr)
        return st_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    // Aliases go in before the caller's values so that an explicit application-id text can still
    // override them.
    for (ArcIndex i = 0; i < ag->flds_num; i++)
        if ((ag->flds[i].mask & ARC_FLD_APPL_ID) && !st_Alias(&ag->flds[i], appl, &v[i])) {
            st_FreeValues(ag, v);
            return st_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        }

    CsvRtn r = CsOkay(pS);
    int    n = add ? ag->flds_num : d->flds_num;
    // Stops at the first value that fails, so the reported position is the lowest bad one.
    for (int k = 0; k < n && r.RC == CSV_RC_OKAY; k++) {
        int                 fn = k;
        const ArcFieldInfo *c = nullptr;
        if (!add) {
            fn = d->appl_flds[g][k].first;
            // A folder field with no counterpart in this group is skipped, and its text in
            // ppValues is ignored without an error.
            if (!qelcsv::CsFieldIsUsed(d->appl_flds[g][k].first) || fn >= ag->flds_num)
                continue;
            c = &d->flds[k];
        } else {
            // A negative result means no criterion maps this group field; c stays null and the
            // value takes the plain storing conversion below.
            int ck = CsCritOfGroupField(d, g, fn);
            c = ck >= 0 ? &d->flds[ck] : nullptr;
        }
        const ArcFieldFixedInfo *f = &ag->flds[fn];
        const char              *text = ppValues != nullptr ? ppValues[k] : nullptr;
        // No text for the application id keeps the alias set earlier. Without this skip, an empty
        // text would overwrite it with 0 or an empty string.
        if ((f->mask & ARC_FLD_APPL_ID) && (text == nullptr || *text == '\0'))
            continue;
        bool date = (f->type == 'B' || f->type == 'I' || f->type == 'N') && CsIsDateQual(f->qual);
        // An add insists on a pointer for every date field. An empty text is still accepted and
        // ends up as 0 through st_StoreValue.
        if (add && date && text == nullptr) {
            r = st_TextFailure(pS, CSV_MSG_VALUE_NOT_SPECIFIED, f->db_name);
        } else if (add && c != nullptr && text != nullptr && *text != '\0') {
            r = CsConvertIndexValue(pS, d, g, fn, text, &v[fn], 0);
        } else {
            r = st_StoreValue(pS, f, c, text, &v[fn]);
        }
        if (r.RC != CSV_RC_OKAY && pError != nullptr)
            *pError = k;
    }
    if (r.RC != CSV_RC_OKAY) {
        st_FreeValues(ag, v);
        return r;
    }

    /* The group's storage set: read for the data of a file. */
    ArcStorageSet *sset = nullptr;
    if (pFile != nullptr) {
        ArcCS rc = ArcCS_StorageSetGetInfo(&pS->Server, ag->sid, ag->migr_srvr, nullptr, &sset);
        if (rc != ARCCS_OKAY) {
            st_FreeValues(ag, v);
            return CsConvertReturnCode(pS, rc, ACTIVITY_DOC_STORAGE);
        }
        // The session holds the buffer and the stream only for the length of this call, because
        // CsStoreDocCallback finds both there.
        pS->pCallbackBuffer = static_cast<char *>(malloc(CS_STORE_CHUNK));
        if (pS->pCallbackBuffer == nullptr) {
            ArcCS_StorageSetFree(sset);
            st_FreeValues(ag, v);
            return st_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
        }
        pS->pFileCallback = pFile;
        // The caller may have left the stream at any position; the data sent starts at its
        // beginning.
        rewind(pFile);
    }
    ArcDocHandle  hndl;
    ArcDocHandle *ph = nullptr;
    if (add && pFile == nullptr) {
        // Works on a copy, so clearing extra_info does not touch the handle that belongs to the
        // hit.
        hndl = *pHit->pADoc->handle;
        hndl.extra_info = nullptr;
        ph = &hndl;
    }
    // The callback casts its argument to the session, so pri_cb has to point there during the
    // call. The earlier value is put back afterwards for whoever set it.
    void *saved = pS->Server.pri_cb;
    pS->Server.pri_cb = pS;
    ArcCS rc = ArcCS_DocAdd(&pS->Server, ag, sset, v, ph, CompressData ? 'N' : 'D',
                            appl->doc_comp_type, pFile != nullptr ? CsStoreDocCallback : nullptr);
    pS->Server.pri_cb = saved;
    r = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_STORAGE);
    // This cleanup runs for success and failure alike. Resetting both pointers makes a later call
    // of CsStoreDocCallback return -1 rather than read into freed memory.
    free(pS->pCallbackBuffer);
    pS->pCallbackBuffer = nullptr;
    pS->pFileCallback = nullptr;
    ArcCS_StorageSetFree(sset);
    st_FreeValues(ag, v);
    return r;
}

/* The load-id search's record callback: the text between "LoadId(" and the
 * next ")" of the message (the fifth field, a text) into Misc. */
int st_LoadIdCallback(void *pServerVoid, ArcDoc *pADoc)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    const ArcApplGroup         *ag = pS->pCallbackApplGroup;
    // A filled Misc means an earlier record already matched, so the first match wins. The field
    // checks guard the reads of flds[4] below.
    if (pS->Misc[0] != '\0' || ag == nullptr || ag->flds_num < 5 || ag->flds[4].type != 'S' ||
        pADoc->flds == nullptr || pADoc->flds[4].str == nullptr)
        return 1;
    const char *p = strstr(pADoc->flds[4].str, "LoadId(");
    if (p == nullptr)
        return 1;
    p += strlen("LoadId(");
    const char *e = strchr(p, ')');
    if (e == nullptr)
        return 1;
    // For "LoadId(5012-1-0-12FAA-100-200)" the 22 characters between the parentheses are copied. A
    // longer text is cut to leave room for the terminator, and "LoadId()" leaves Misc empty, so
    // the search goes on.
    size_t n = static_cast<size_t>(e - p);
    if (n >= sizeof pS->Misc)
        n = sizeof pS->Misc - 1;
    memcpy(pS->Misc, p, n);
    pS->Misc[n] = '\0';
    return 1;
}

/* Parses a decimal number at *pp (sign allowed, at least one digit). */
bool st_Number(const char **pp, long *pOut)
{
    const char *p = *pp;
    // strtol would skip leading blanks, so the first character is tested here to refuse them. On
    // failure neither *pp nor *pOut changes.
    if (!isdigit(static_cast<unsigned char>(*p)) &&
        !((*p == '-' || *p == '+') && isdigit(static_cast<unsigned char>(p[1]))))
        return false;
    char *end = nullptr;
    errno = 0;
    long v = strtol(p, &end, 10);
    if (errno == ERANGE)
        return false;
    *pOut = v;
    *pp = end;
    return true;
}

} // namespace

/* Hands the next piece of the session's stream to the server; at the end
 * of the stream no piece, and the stream is back at its start. A read
 * error is a failure, never the end of the data. */
int CsStoreDocCallback(void *pServerVoid, char **pBuffer, size_t *pDataLen)
{
    CommonServerInternalServer *pS = static_cast<CommonServerInternalServer *>(pServerVoid);
    if (pS == nullptr || pS->pFileCallback == nullptr || pS->pCallbackBuffer == nullptr)
        return -1;
    // A file of 70000 bytes goes out as 32000, 32000 and 6000 bytes; the fourth call reads nothing
    // and reports the end.
    size_t n = fread(pS->pCallbackBuffer, 1, CS_STORE_CHUNK, pS->pFileCallback);
    if (n == 0 && ferror(pS->pFileCallback))
        return -1;
    if (n == 0) {
        *pBuffer = nullptr;
        *pDataLen = 0;
        rewind(pS->pFileCallback);
        return 0;
    }
    *pBuffer = pS->pCallbackBuffer;
    *pDataLen = n;
    return 0;
}

// Fills pWindows with adjoining, non-overlapping time ranges, newest first, and returns how many.
// The spans are one hour, one day, then 90 days each; once a window starts at or before the 1994
// constant, the next takes everything down to 1. For Now = 1700000000 the first is 1699996401 to
// 1700000000 and the second ends at 1699996400. Now below 1 gives no windows.
int CsLoadIdWindows(int64_t Now, int64_t (*pWindows)[2], int Capacity)
{
    int     n = 0;
    int64_t hi = Now;
    int64_t spans[2] = {3600, 86400};
    for (int step = 0; n < Capacity && hi >= 1; step++) {
        int64_t lo;
        // Both bounds are inclusive, hence the + 1. The first two passes need no earlier window,
        // so pWindows[n - 1] is read only once two exist.
        if (step < 2)
            lo = hi - spans[step] + 1;
        else if (pWindows[n - 1][0] > ST_LAST_SECOND_OF_1994)
            lo = hi - 7776000 + 1;
        else
            lo = 1;
        // With Now = 5000 the first window is 1401 to 5000. The second would start below zero, is
        // raised to 1, and ends the loop.
        if (lo < 1)
            lo = 1;
        pWindows[n][0] = lo;
        pWindows[n][1] = hi;
        n++;
        if (lo == 1)
            break;
        hi = lo - 1;
    }
    return n;
}

CsvRtn CsvStoreDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                   const char *pApplName, char **ppCritValues, CsvBool CompressData, FILE *pFile,
                   int *pErrorCrit)
{
    // The null hit and the 0 select storing: values by folder field, data from pFile.
    return CsvAddStoreDoc(pCsvServer, pCsvFolder, pApplGroupName, pApplName, ppCritValues,
                          CompressData, pFile, pErrorCrit, nullptr, 0);
}

CsvRtn CsvAddDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, const char *pApplGroupName,
                 const char *pApplName, char **ppValues, CsvBool CompressData, FILE *pFile,
                 CsvHit *pCsvHit, int *pErrorNum)
{
    // The final 1 selects adding: values by group field, and the hit supplies the document when
    // pFile is null.
    return CsvAddStoreDoc(pCsvServer, pCsvFolder, pApplGroupName, pApplName, ppValues, CompressData,
                          pFile, pErrorNum, pCsvHit, 1);
}

CsvRtn CsvDeleteDoc(CsvServer *pCsvServer, CsvFolder *pCsvFolder, CsvHit *pCsvHit)
{
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    CommonServerInternalFolder *pFolder = CsFolderRecord(pCsvFolder);
    CommonServerInternalHit    *pHit = nullptr;
    // The caller's pointer is only compared with the hits in the folder's list and not followed,
    // so a hit that is no longer listed ends in an error.
    for (CommonServerInternalHit *h = CsGetFirstHit(pS, pFolder); h != nullptr; h = h->pNext)
        if (pCsvHit != nullptr && &h->UserHit == pCsvHit)
            pHit = h;
    if (pHit == nullptr)
        return st_Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    if (CsIsExitDoc(pHit->pADoc)) {
        CsvRtn r = st_Failed(pS, CSV_MSG_NO_PERMISSION);
        r.RC = CSV_RC_NO_PERMISSION;
        return r;
    }
    ArcCS  rc = ArcCS_DocDelete(&pS->Server, pHit->pApplGroup, pHit->pADoc);
    CsvRtn r = CsConvertReturnCode(pS, rc, ACTIVITY_DOC_DELETION);
    // The hit leaves the list only after the server has deleted the document; on failure it stays
    // in place.
    if (rc == ARCCS_OKAY)
        CsDeleteHit(pS, pFolder, pHit);
    return r;
}

// Builds a text pattern from the hit's handle and searches the log's messages window by window
// until st_LoadIdCallback finds a load id. When nothing matches, the call still succeeds and
// pLoadIDString is empty, so callers must test the string as well as the return code.
CsvRtn CsvGetLoadIDString(CsvServer *pCsvServer, CsvFolder *pSystemLogFolder, CsvHit *pCsvHit,
                          char *pLoadIDString)
{
    CommonServerInternalServer *pS = CsLiveServer(pCsvServer);
    if (pS == nullptr)
        return CsNotLoggedOn();
    // Cleared early so the later error returns leave an empty string rather than old contents.
    if (pLoadIDString != nullptr)
        pLoadIDString[0] = '\0';
    CommonServerInternalFolder *pFolder = CsFolderRecord(pSystemLogFolder);
    if (pCsvHit == nullptr || pLoadIDString == nullptr)
        return st_Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    if (pFolder == nullptr || pFolder->pArcFolder == nullptr ||
        pFolder->pArcFolder->appl_grp_num < 1)
        return st_Failed(pS, CSV_MSG_NO_APPL_GROUPS);
    CommonServerInternalHit *pHit = CsHitRecord(pCsvHit);
    if (pHit->pApplGroup == nullptr || pHit->pADoc == nullptr || pHit->pADoc->handle == nullptr)
        return st_Failed(pS, CSV_MSG_VALUE_NOT_SPECIFIED);
    const ArcDocHandle *h = pHit->pADoc->handle;
    // The handle's name may fill its array without a terminator, hence strnlen and the extra byte.
    char                name[sizeof h->name + 1];
    size_t              len = strnlen(h->name, sizeof h->name);
    memcpy(name, h->name, len);
    name[len] = '\0';
    /* The object name goes into the LIKE text: the condition language has
     * no escape, so a name holding a wildcard or a quote is refused. */
    if (len < 1 || strpbrk(name, "%_*?'\"\\") != nullptr)
        return st_TextFailure(pS, CSV_MSG_DATA_CONVERSION_ERROR, name);
    // Drops the last character, so "12FAAA" is searched as "12FAA" and the trailing wildcard
    // accepts whatever follows.
    name[len - 1] = '\0';

    ArcApplGroup *log = &pFolder->pArcFolder->appl_grps[0];
    // The query compares the fourth field with bare numbers and the fifth with a quoted pattern,
    // so their types must suit that.
    if (log->flds_num < 5 || log->flds[4].type != 'S' || log->flds[3].type == 'S')
        return st_Failed(pS, CSV_MSG_NO_APPL_GROUPS);
    // The first field serves as the time column unless a field is marked as the segment date.
    const char *time_name = log->flds[0].db_name;
    for (ArcIndex i = 0; i < log->flds_num; i++)
        if (log->flds[i].mask & ARC_FLD_SEG_DATE) {
            time_name = log->flds[i].db_name;
            break;
        }
    int64_t(*w)[2] = static_cast<int64_t(*)[2]>(malloc(sizeof(int64_t[2]) * ST_MAX_WINDOWS));
    if (w == nullptr)
        return st_Failed(pS, CSV_MSG_NOT_ENOUGH_MEMORY);
    // Newest windows come first, so a recent load is found without searching the older ranges.
    int nw = CsLoadIdWindows(CsGetCurrent('Z'), w, ST_MAX_WINDOWS);

    // Misc carries the result out of the callback, which ignores every record while it is filled;
    // a leftover text would also stop the loop before its first query.
    pS->Misc[0] = '\0';
    ArcApplGroup *savedAg = pS->pCallbackApplGroup;
    void         *savedCb = pS->Server.pri_cb;
    pS->pCallbackApplGroup = log;
    pS->Server.pri_cb = pS;
    CsvRtn r = CsOkay(pS);
    for (int i = 0; i < nw && pS->Misc[0] == '\0'; i++) {
        char sql[1024];
        // The doubled percent signs become single ones. For group 5012, node ids 1 and 0 and name
        // "12FAA" the pattern is '%LoadId(5012-1-0-12FAA%'.
        snprintf(sql, sizeof sql,
                 "%s IN ( 87, 88 ) AND %s LIKE '%%LoadId(%ld-%hd-%hd-%s%%' AND %s BETWEEN %lld "
                 "AND %lld",
                 log->flds[3].db_name, log->flds[4].db_name,
                 static_cast<long>(pHit->pApplGroup->agid), static_cast<short>(h->pri_nid),
                 static_cast<short>(h->sec_nid), name, time_name, static_cast<long long>(w[i][0]),
                 static_cast<long long>(w[i][1]));
        // Passes the same two bounds as the BETWEEN condition, so both must change together.
        ArcDBSeg seg;
        memset(&seg, 0, sizeof seg);
        seg.type = 'B';
        seg.op = 0x400;
        seg.val[0].b = w[i][0];
        seg.val[1].b = w[i][1];
        ArcCS rc = ArcCS_DocQuery(&pS->Server, log, sql, &seg, nullptr, nullptr, 0, 'N', 0,
                                  st_LoadIdCallback);
        // A failed window ends the search, and the output string then stays empty.
        if (rc != ARCCS_OKAY) {
            r = CsConvertReturnCode(pS, rc, ACTIVITY_SEARCH_OPERATION);
            break;
        }
    }
    free(w);
    // Both session fields are restored on success and failure alike, before the result is copied.
    pS->Server.pri_cb = savedCb;
    pS->pCallbackApplGroup = savedAg;
    if (r.RC == CSV_RC_OKAY)
        CsCopyCut(pLoadIDString, CSV_LOAD_ID_SIZE, pS->Misc);
    return r;
}

// Parses group, two node ids, name, start and stop joined by dashes, as in
// "5012-1-0-12FAA-9000-9100". Returns 0 at the first part that does not fit, and *load is written
// only when the whole text has passed.
CsvBool CsvLoadIDValid(const char *load_id, CsvLoad *load)
{
    if (load_id == nullptr || load == nullptr)
        return 0;
    const char *p = load_id;
    long        agid = 0, pri = 0, sec = 0, start = 0, stop = 0;
    if (!st_Number(&p, &agid) || *p++ != '-')
        return 0;
    // A dash right after a separator is read as a sign, so "5012--1-0" gives -1 for the first node
    // id. The ranges are tested on the long values, since the casts to 16 bits below would
    // silently change larger ones.
    if (!st_Number(&p, &pri) || *p++ != '-' || !st_Number(&p, &sec) || *p++ != '-' ||
        pri < INT16_MIN || pri > INT16_MAX || sec < INT16_MIN || sec > INT16_MAX)
        return 0;
    const char *dash = strchr(p, '-');
    // A name has 1 to 11 characters, which leaves the last of the 12 bytes as terminator.
    if (dash == nullptr || dash - p < 1 || dash - p > 11)
        return 0;
    char name[12] = "";
    // Letters are folded to upper case, so "12faa" and "12FAA" give the same name.
    for (int i = 0; i < dash - p; i++)
        name[i] = static_cast<char>(toupper(static_cast<unsigned char>(p[i])));
    p = dash + 1;
    // The text must end right after the stop value; trailing characters make the id invalid.
    if (!st_Number(&p, &start) || *p++ != '-' || !st_Number(&p, &stop) || *p != '\0')
        return 0;
    load->agid = agid;
    load->pri_nid = static_cast<int16_t>(pri);
    load->sec_nid = static_cast<int16_t>(sec);
    memcpy(load->name, name, sizeof load->name);
    load->start = static_cast<CsvDateType>(start);
    load->stop = static_cast<CsvDateType>(stop);
    return 1;
}
