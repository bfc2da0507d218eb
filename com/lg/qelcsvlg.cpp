/*
 * qelcsvlg.cpp - the client-services layer: process set-up and shut-down,
 * the process globals, the one-global setters, and the small routines that
 * the search and document modules share (yield, shorthand words, character
 * sets).
 *
 * CsvInit and CsvTerm run while no other thread is inside client services.
 * CsvInit takes a borrowed start-up handle as it is and never shuts it down;
 * one it makes itself it owns until CsvTerm.
 */
#include "com/lg/qelcsvi.h"

#include <limits.h>
#include <stdlib.h>
#include <string.h>

#include "cs/base/qelparms.h"
#include "date/qeldate.h"
#include "iconv/qeliconv.h"
#include "os/qelos.h"
#include "qelbuild.h"

namespace qelcsv
{

CsvGuiType  TypeOfGui = 0;
CsvBool     FoldersSupported = 0;
CsvBool     NamedQueriesSupported = 0;
CsvBool     AnnotationsSupported = 0;
CsvBool     LogicalViewsSupported = 0;
CsvBool     HitlistSortDuringSearchSupported = 0;
CsvBool     HitListLocationSupported = 0;
CsvBool     SecondaryLogInstsSupported = 0;
CsvBool     SuppressDuplicatesOnFolderSearchAppend = 1;
CsvBool     IncludeDocTypeNoneOnFolderSearch = 1;
CsvBool     OpenFolderWithApplGroups = 1;
CsvBool     CommentsSupported = 0;
CsvBool     Bidi = 0;
int32_t     GuiCodepage = 0;
char        CharacterForDecimalPoint = '.';
char        CharacterForThouSep = ',';
char        CharacterForToday[CSV_SHORTHAND_SIZE] = "";
char        CharacterForDays[CSV_SHORTHAND_SIZE] = "";
char        CharacterForMonths[CSV_SHORTHAND_SIZE] = "";
char        CharacterForYears[CSV_SHORTHAND_SIZE] = "";
char        StringForLatest[CSV_SHORTHAND_SIZE] = "";
char        NotesDateTimeFmt[CSV_FORMAT_SIZE] = "";
ArcDateInfo DateInfo;
char        pInstallBinPath[CSV_INSTALL_BIN_SIZE] = "";

ArcIconvStartupHandle pIconvStartupHandle = nullptr;
int                   pIconvStartupHandleInit = 0;

void *pMutexServer = nullptr;
void *pMutexResGrp = nullptr;

CommonServerInternalServer     *pSrvFirst = nullptr;
CommonServerInternalServer     *pSrvLast = nullptr;
CommonServerInternalServerName *pServerNameFirst = nullptr;
CommonServerInternalServerName *pServerNameLast = nullptr;
CommonServerInternalResGrp     *pResGrpFirst = nullptr;
CommonServerInternalResGrp     *pResGrpLast = nullptr;
int32_t                         NumResGrps = 0;

ArcConnectFlags1        ConnectionFlags1 = 0;
ArcConnectFlags2        ConnectionFlags2 = 0;
CsvLocalMessageFunction pLocalMessageFunction = nullptr;

thread_local CsvYieldCB pYieldControlCallback = nullptr;

CsvFolderDestructExit   pFolderDestructExit = nullptr;
CsvHitDestructExit      pHitDestructExit = nullptr;
CsvDocDestructExit      pDocDestructExit = nullptr;
CsvResGrpDestructExit   pResGrpDestructExit = nullptr;
CsvNoteDestructExit     pNoteDestructExit = nullptr;
CsvUserDestructExit     pUserDestructExit = nullptr;
CsvGroupDestructExit    pGroupDestructExit = nullptr;
CsvPrinterDestructExit  pPrinterDestructExit = nullptr;
CsvStringConversionExit pStringConversionExit = nullptr;

CsvLogonExit           pLogonExit = nullptr;
CsvLogoffExit          pLogoffExit = nullptr;
CsvChangePasswordExit  pChangePasswordExit = nullptr;
CsvOpenFolderExit      pOpenFolderExit = nullptr;
CsvSearchFolderExit    pSearchFolderExit = nullptr;
CsvCloseFolderExit     pCloseFolderExit = nullptr;
CsvOpenDocExit         pOpenDocExit = nullptr;
CsvPrintDocExit        pPrintDocExit = nullptr;
CsvRetrieveNotesExit   pRetrieveNotesExit = nullptr;
CsvSaveNoteExit        pSaveNoteExit = nullptr;
CsvDeleteNoteExit      pDeleteNoteExit = nullptr;
CsvFreeNoteExit        pFreeNoteExit = nullptr;
CsvCloseDocExit        pCloseDocExit = nullptr;
CsvFreeDocExit         pFreeDocExit = nullptr;
CsvCancelOperationExit pCancelOperationExit = nullptr;

} // namespace qelcsv

using namespace qelcsv;

namespace
{

/* Copies a NUL-terminated text of at most size - 1 bytes from an array that
 * may lack its terminator. */
void CsCopyText(char *dst, const char *src, size_t size)
{
    size_t n = strnlen(src, size - 1);
    memcpy(dst, src, n);
    dst[n] = '\0';
}

/* The time-zone text "letters number letters" (EST5EDT, CET-1CEST, UTC): the
 * leading letters are the standard zone's name, the number that follows (as
 * strtol reads it) the hours, then everything that is not a letter is
 * skipped and the rest is the daylight zone's name; daylight saving is on
 * exactly when that name is not empty. Names are cut to their arrays. */
void CsParseTimezone(const char *text, size_t size, ArcDateInfo *info)
{
    char tz[CSV_TZ_SIZE];
    CsCopyText(tz, text, size < sizeof tz ? size : sizeof tz);
    const char *p = tz;
    size_t      n = 0;
    while (p[n] != '\0' && ArcOS_isalpha(static_cast<unsigned char>(p[n])))
        n++;
    memset(info->tz_name, 0, sizeof info->tz_name);
    memcpy(info->tz_name[0], p, n < ARCDATE_TZNAME_SIZE ? n : ARCDATE_TZNAME_SIZE - 1);
    p += n;
    char *end = nullptr;
    long  hours = strtol(p, &end, 10);
    if (end != nullptr && end != p)
        p = end;
    if (hours > INT_MAX)
        hours = INT_MAX; /* saturate rather than wrap */
    if (hours < INT_MIN)
        hours = INT_MIN;
    info->hours = static_cast<int>(hours);
    while (*p != '\0' && !ArcOS_isalpha(static_cast<unsigned char>(*p)))
        p++;
    CsCopyText(info->tz_name[1], p, ARCDATE_TZNAME_SIZE);
    info->is_dst = info->tz_name[1][0] != '\0' ? 1 : 0;
}

/* Copies one shorthand word and upper-cases it. */
void CsCopyShorthand(char *dst, const char *src)
{
    CsCopyText(dst, src, CSV_SHORTHAND_SIZE);
    ArcOS_strupr(dst);
}

void CsClearHooks()
{
    pFolderDestructExit = nullptr;
    pHitDestructExit = nullptr;
    pDocDestructExit = nullptr;
    pResGrpDestructExit = nullptr;
    pNoteDestructExit = nullptr;
    pUserDestructExit = nullptr;
    pGroupDestructExit = nullptr;
    pPrinterDestructExit = nullptr;
    pStringConversionExit = nullptr;
    CsvSetExternalExits(nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
                        nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr);
    pYieldControlCallback = nullptr;
    pLocalMessageFunction = nullptr;
}

} // namespace

extern "C" CsvBool CsvInit(CsvInitInfo *pInfo)
{
    if (pInfo == nullptr)
        return 0;

    /* 1. The code-page layer: borrowed, or started here and owned. */
    if (pInfo->pIconvStartupHandle != nullptr) {
        pIconvStartupHandle = pInfo->pIconvStartupHandle;
        pIconvStartupHandleInit = 0;
    } else {
        ArcIconvStartupHandle h = nullptr;
        if (ArcICONV_Startup(&h, pInfo->pLocaleData) != ARCICONV_OKAY || h == nullptr)
            return 0;
        pIconvStartupHandle = h;
        pIconvStartupHandleInit = 1;
    }

    /* 2. The two locks. A start-up handle made above stays up until CsvTerm. */
    pMutexServer = ArcOS_CreateMutex();
    pMutexResGrp = ArcOS_CreateMutex();
    if (pMutexServer == nullptr || pMutexResGrp == nullptr)
        return 0;

    /* 3. Front-end kind, switches, code page. */
    TypeOfGui = pInfo->GuiType;
    FoldersSupported = pInfo->SupportFolders;
    NamedQueriesSupported = pInfo->SupportNamedQueries;
    AnnotationsSupported = pInfo->SupportNotes;
    LogicalViewsSupported = pInfo->SupportLogicalViews;
    HitlistSortDuringSearchSupported = pInfo->SupportHitlistSortDuringSearch;
    HitListLocationSupported = pInfo->SupportHitListLocation;
    SecondaryLogInstsSupported = 0;
    GuiCodepage = pInfo->Codepage;
    CommentsSupported = 0;
    Bidi = 0;

    /* 4. Number characters, shorthand words (upper-cased), notes format. */
    CharacterForDecimalPoint = pInfo->CharForDecimalPoint;
    CharacterForThouSep = pInfo->CharForThouSep;
    CsCopyShorthand(CharacterForToday, pInfo->CharForToday);
    CsCopyShorthand(CharacterForDays, pInfo->CharForDays);
    CsCopyShorthand(CharacterForMonths, pInfo->CharForMonths);
    CsCopyShorthand(CharacterForYears, pInfo->CharForYears);
    CsCopyShorthand(StringForLatest, pInfo->CharForLatest);
    CsCopyText(NotesDateTimeFmt, pInfo->NotesDateTimeFormat, sizeof NotesDateTimeFmt);

    /* 5. The national date words and the time zone. */
    memset(&DateInfo, 0, sizeof DateInfo);
    for (int i = 0; i < 12; i++) {
        CsCopyText(DateInfo.full_mon[i], pInfo->FullMonthName[i], ARCDATE_NAME_SIZE);
        CsCopyText(DateInfo.abbv_mon[i], pInfo->AbrvMonthName[i], ARCDATE_NAME_SIZE);
    }
    for (int i = 0; i < 7; i++) {
        CsCopyText(DateInfo.full_wd[i], pInfo->FullDayName[i], ARCDATE_NAME_SIZE);
        CsCopyText(DateInfo.abbv_wd[i], pInfo->AbrvDayName[i], ARCDATE_NAME_SIZE);
    }
    CsCopyText(DateInfo.am, pInfo->AmName, ARCDATE_AMPM_SIZE);
    CsCopyText(DateInfo.pm, pInfo->PmName, ARCDATE_AMPM_SIZE);
    CsCopyText(DateInfo.def_time_fmt, pInfo->DefaultTimeFormat, ARCDATE_FORMAT_SIZE);
    CsCopyText(DateInfo.def_date_fmt, pInfo->DefaultDateFormat, ARCDATE_FORMAT_SIZE);
    CsCopyText(DateInfo.def_datetime_fmt, pInfo->DefaultDateTimeFormat, ARCDATE_FORMAT_SIZE);
    CsParseTimezone(pInfo->TimezoneInfo, sizeof pInfo->TimezoneInfo, &DateInfo);

    /* 6. The date layer keeps the table by reference: DateInfo is process-wide. */
    ArcDate_SetInfo(&DateInfo);
    ParmsInit(pIconvStartupHandle, static_cast<unsigned long>(GuiCodepage));

    /* 7. The installation program directory, cut to 511 characters. */
    if (pInfo->pInstallBinPath != nullptr)
        CsCopyText(pInstallBinPath, pInfo->pInstallBinPath, sizeof pInstallBinPath);
    else
        pInstallBinPath[0] = '\0';

    /* 8. Modes, empty lists, no hooks, no connection flags. */
    SuppressDuplicatesOnFolderSearchAppend = 1;
    IncludeDocTypeNoneOnFolderSearch = 1;
    OpenFolderWithApplGroups = 1;
    pSrvFirst = pSrvLast = nullptr;
    pServerNameFirst = pServerNameLast = nullptr;
    pResGrpFirst = pResGrpLast = nullptr;
    NumResGrps = 0;
    CsClearHooks();
    ConnectionFlags1 = 0;
    ConnectionFlags2 = 0;
    return 1;
}

extern "C" void CsvTerm(void)
{
    /* 1. A full logoff of every session; each unlinks itself. The list head
     * is read under the lock, the logoff takes the lock itself. */
    for (;;) {
        CommonServerInternalServer *pS = nullptr;
        if (pMutexServer != nullptr)
            ArcOS_WaitForMutex(pMutexServer);
        pS = pSrvFirst;
        if (pMutexServer != nullptr)
            ArcOS_ReleaseMutex(pMutexServer);
        if (pS == nullptr)
            break;
        CsvLogoff(&pS->UserServer, 0);
        if (pSrvFirst == pS) /* a logoff that could not unlink: never loop on it */
            pSrvFirst = pS->pNext;
    }
    pSrvLast = nullptr;

    /* 2. The resource-group cache, first to last; the exit sees only groups
     * with a real resource id. */
    CommonServerInternalResGrp *pR = pResGrpFirst;
    while (pR != nullptr) {
        CommonServerInternalResGrp *pNext = pR->pNext;
        if (pResGrpDestructExit != nullptr && pR->Rid >= 0)
            pResGrpDestructExit(&pR->UserResGrp);
        free(pR);
        pR = pNext;
    }
    pResGrpFirst = pResGrpLast = nullptr;
    NumResGrps = 0;

    /* 3. The server names. */
    CommonServerInternalServerName *pN = pServerNameFirst;
    while (pN != nullptr) {
        CommonServerInternalServerName *pNext = pN->pNext;
        free(pN);
        pN = pNext;
    }
    pServerNameFirst = pServerNameLast = nullptr;

    /* 4. The locks. */
    if (pMutexServer != nullptr)
        ArcOS_DestroyMutex(pMutexServer);
    if (pMutexResGrp != nullptr)
        ArcOS_DestroyMutex(pMutexResGrp);
    pMutexServer = pMutexResGrp = nullptr;

    /* 5. The code-page layer, only when CsvInit started it. */
    if (pIconvStartupHandleInit && pIconvStartupHandle != nullptr)
        ArcICONV_Shutdown(pIconvStartupHandle);
    pIconvStartupHandle = nullptr;
    pIconvStartupHandleInit = 0;
}

extern "C" ArcIconvStartupHandle CsvGetIconvHandle(void)
{
    return pIconvStartupHandle;
}

extern "C" const char *CsvGetProductVersionString(void)
{
    return QEL_VERSION;
}

/* The sessions module (Server sessions) defines CsvLogoff; this weak stand-in
 * lets a program that links the layer without that module end the process:
 * it unlinks the record from the session list and frees it. */
extern "C" __attribute__((weak)) void CsvLogoff(CsvServer *pCsvServer, CsvBool Disconnect)
{
    (void)Disconnect;
    CommonServerInternalServer *pS = CsServerRecord(pCsvServer);
    if (pS == nullptr)
        return;
    if (pMutexServer != nullptr)
        ArcOS_WaitForMutex(pMutexServer);
    for (CommonServerInternalServer *p = pSrvFirst; p != nullptr; p = p->pNext) {
        if (p != pS)
            continue;
        if (pS->pPrev != nullptr)
            pS->pPrev->pNext = pS->pNext;
        else
            pSrvFirst = pS->pNext;
        if (pS->pNext != nullptr)
            pS->pNext->pPrev = pS->pPrev;
        else
            pSrvLast = pS->pPrev;
        break;
    }
    if (pMutexServer != nullptr)
        ArcOS_ReleaseMutex(pMutexServer);
    free(pS->pSavedSubs);
    free(pS);
}

/* ---- one-global setters ------------------------------------------------------------ */

extern "C" void CsvSetFolderDestructExit(CsvFolderDestructExit pExit)
{
    pFolderDestructExit = pExit;
}
extern "C" void CsvSetHitDestructExit(CsvHitDestructExit pExit)
{
    pHitDestructExit = pExit;
}
extern "C" void CsvSetDocDestructExit(CsvDocDestructExit pExit)
{
    pDocDestructExit = pExit;
}
extern "C" void CsvSetResGrpDestructExit(CsvResGrpDestructExit pExit)
{
    pResGrpDestructExit = pExit;
}
extern "C" void CsvSetNoteDestructExit(CsvNoteDestructExit pExit)
{
    pNoteDestructExit = pExit;
}
extern "C" void CsvSetUserDestructExit(CsvUserDestructExit pExit)
{
    pUserDestructExit = pExit;
}
extern "C" void CsvSetGroupDestructExit(CsvGroupDestructExit pExit)
{
    pGroupDestructExit = pExit;
}
extern "C" void CsvSetPrinterDestructExit(CsvPrinterDestructExit pExit)
{
    pPrinterDestructExit = pExit;
}
extern "C" void CsvSetStringConversionExit(CsvStringConversionExit pExit)
{
    pStringConversionExit = pExit;
}
extern "C" void CsvSetBidiState(CsvBool State)
{
    Bidi = State;
}
extern "C" void CsvSetLocalMessageFunction(CsvLocalMessageFunction pFunction)
{
    pLocalMessageFunction = pFunction;
}
extern "C" void CsvSetFolderSearchDuplicateSuppressionMode(CsvBool Suppress)
{
    SuppressDuplicatesOnFolderSearchAppend = Suppress;
}
extern "C" void CsvSetFolderSearchIncludeDocTypeNoneMode(CsvBool Include)
{
    IncludeDocTypeNoneOnFolderSearch = Include;
}
extern "C" void CsvSetOpenFolderWithApplGroupsMode(CsvBool WithApplGroups)
{
    OpenFolderWithApplGroups = WithApplGroups;
}
extern "C" void CsvSetHitlistSortDuringSearchSupported(CsvBool Supported)
{
    HitlistSortDuringSearchSupported = Supported;
}
extern "C" void CsvSetCommentsSupported(CsvBool Supported)
{
    CommentsSupported = Supported;
}

extern "C" void CsvSetExternalExits(
    CsvLogonExit pLogon, CsvLogoffExit pLogoff, CsvChangePasswordExit pChangePassword,
    CsvOpenFolderExit pOpenFolder, CsvSearchFolderExit pSearchFolder,
    CsvCloseFolderExit pCloseFolder, CsvOpenDocExit pOpenDoc, CsvPrintDocExit pPrintDoc,
    CsvRetrieveNotesExit pRetrieveNotes, CsvSaveNoteExit pSaveNote, CsvDeleteNoteExit pDeleteNote,
    CsvFreeNoteExit pFreeNote, CsvCloseDocExit pCloseDoc, CsvFreeDocExit pFreeDoc,
    CsvCancelOperationExit pCancelOperation)
{
    pLogonExit = pLogon;
    pLogoffExit = pLogoff;
    pChangePasswordExit = pChangePassword;
    pOpenFolderExit = pOpenFolder;
    pSearchFolderExit = pSearchFolder;
    pCloseFolderExit = pCloseFolder;
    pOpenDocExit = pOpenDoc;
    pPrintDocExit = pPrintDoc;
    pRetrieveNotesExit = pRetrieveNotes;
    pSaveNoteExit = pSaveNote;
    pDeleteNoteExit = pDeleteNote;
    pFreeNoteExit = pFreeNote;
    pCloseDocExit = pCloseDoc;
    pFreeDocExit = pFreeDoc;
    pCancelOperationExit = pCancelOperation;
}

/* ---- small shared routines --------------------------------------------------------- */

int CsYieldControlCallback(void)
{
    CsvYieldCB cb = pYieldControlCallback;
    if (cb != nullptr)
        cb();
    return 0;
}

CsvBool CsShorthandCharacter(const char *pChar, const char *pShorthand, char **ppNextChar)
{
    if (pChar == nullptr || pShorthand == nullptr || pChar[0] == '\0' || pShorthand[0] == '\0')
        return 0;
    bool match;
    if (ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(pChar[0])))
        match = strncmp(pChar, pShorthand, strlen(pShorthand)) == 0;
    else
        match = ArcOS_toupper(static_cast<unsigned char>(pChar[0])) ==
                static_cast<unsigned char>(pShorthand[0]);
    if (!match)
        return 0;
    if (ppNextChar != nullptr)
        *ppNextChar = ArcOS_NextChar(pChar);
    return 1;
}

char *CsCharInSet(const char *pChar, const char *pString)
{
    if (pChar == nullptr || pString == nullptr || pChar[0] == '\0')
        return nullptr;
    bool wide = ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(pChar[0])) && pChar[1] != '\0';
    for (const char *p = pString; *p != '\0'; p = ArcOS_NextChar(p)) {
        bool pwide = ArcOS_IsDBCSLeadByte(static_cast<unsigned char>(p[0])) && p[1] != '\0';
        if (pwide != wide || p[0] != pChar[0])
            continue;
        if (!wide || p[1] == pChar[1])
            return const_cast<char *>(p);
    }
    return nullptr;
}
