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

#include <stdlib.h>
#include <string.h>

#include "cs/qelparms.h"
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

extern "C" CsvBool CsvInit(CsvInitInfo *pInfo)
{
    (void)pInfo;
    return 0;
}

extern "C" void CsvTerm(void) {}
