/*
 * qelcomm.cpp - client services between requests: start-up for the
 * process, the logon, a fresh log id, the folder open and the removal of a
 * session's state files (see qelcomm.h for the result of each).
 */
#include "qelcomm.h"

#include "qelhtml.h"
#include "www/base/qelparse.h"
#include "www/base/qelutil.h"

#include "com/lg/qelcsv.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{

#define COMM_LOG(c, ...)                                                                           \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* The message rows of the start-up texts. */
enum {
    COMM_ROW_CHAR_TODAY = 348, /* "T", "D", "M", "Y", "L": 348-352 */
    COMM_ROW_FULL_MONTH = 353, /* 353-364 */
    COMM_ROW_ABRV_MONTH = 365, /* 365-376 */
    COMM_ROW_FULL_DAY = 377,   /* 377-383 */
    COMM_ROW_ABRV_DAY = 384,   /* 384-390 */
    COMM_ROW_NOTES_FORMAT = 391,
    COMM_ROW_CHANGE_PASSWORD = 396,
    COMM_ROW_AM = 539,
    COMM_ROW_PM = 540
};

void comm_Row(int row, char *buffer, size_t size)
{
    int id = 0;
    CmGuiGetString(row, buffer, size, &id);
}

} // namespace

bool CS_Init(CONFIG *config, SESSION *session, int codepage)
{
    (void)session;
    CsvInitInfo info;
    memset(&info, 0, sizeof info);
    info.GuiType = 'C';
    info.SupportFolders = 1;
    info.SupportNamedQueries = 0;
    info.SupportNotes = 1;
    info.SupportLogicalViews = 1;
    info.SupportHitlistSortDuringSearch = 1;
    info.SupportSecondaryLogInsts = 0;
    info.SupportHitListLocation = 1;
    info.Codepage = codepage != 0 ? codepage : config->iCodepage != 0 ? config->iCodepage : 819;
    for (int m = 0; m < 12; m++) {
        comm_Row(COMM_ROW_FULL_MONTH + m, info.FullMonthName[m], sizeof info.FullMonthName[m]);
        comm_Row(COMM_ROW_ABRV_MONTH + m, info.AbrvMonthName[m], sizeof info.AbrvMonthName[m]);
    }
    for (int d = 0; d < 7; d++) {
        comm_Row(COMM_ROW_FULL_DAY + d, info.FullDayName[d], sizeof info.FullDayName[d]);
        comm_Row(COMM_ROW_ABRV_DAY + d, info.AbrvDayName[d], sizeof info.AbrvDayName[d]);
    }
    comm_Row(COMM_ROW_AM, info.AmName, sizeof info.AmName);
    comm_Row(COMM_ROW_PM, info.PmName, sizeof info.PmName);
    /* At most 30 characters, up to the first ','. */
    const char *tz = getenv("TZ");
    snprintf(info.TimezoneInfo, sizeof info.TimezoneInfo, "%.30s", tz != nullptr ? tz : "");
    char *comma = strchr(info.TimezoneInfo, ',');
    if (comma != nullptr)
        *comma = '\0';
    strcpy(info.DefaultDateFormat, "%m/%d/%y");
    strcpy(info.DefaultTimeFormat, "%H:%M:%S");
    strcpy(info.DefaultDateTimeFormat, "%m/%d/%y %H:%M:%S");
    comm_Row(COMM_ROW_NOTES_FORMAT, info.NotesDateTimeFormat, sizeof info.NotesDateTimeFormat);
    info.CharForDecimalPoint = '.';
    info.CharForThouSep = ',';
    char *shorthand[5] = {info.CharForToday, info.CharForDays, info.CharForMonths,
                          info.CharForYears, info.CharForLatest};
    for (int i = 0; i < 5; i++)
        comm_Row(COMM_ROW_CHAR_TODAY + i, shorthand[i], CSV_SHORTHAND_SIZE);
    info.pLocaleData = config->szLocaleDir;
    info.pIconvStartupHandle = pWWWIconvStartupHandle;
    info.pInstallBinPath = config->szInstallDir;
    return CsvInit(&info) != 0;
}

bool CS_Logon(CONFIG *config, SESSION *session)
{
    CsvSetServerDisconnectMode(nullptr, 1);
    CsvSetServerCompressionMode(nullptr, 1, 0, 0);
    CsvRtn rtn =
        CsvLogon(session->szServer, session->szServer, session->szUser, session->szPassword,
                 session->cConnectType, session->iPort, session->szLocalDir, &session->csv.pServer);
    if (rtn.RC == CSV_RC_OKAY)
        return false;
    if (rtn.RC == CSV_RC_PASSWORD_CHANGE) {
        /* The logon action changes it with the new password of the request. */
        if (session->pQueryList != nullptr && (session->pQueryList->itemExists("_np") ||
                                               session->pQueryList->itemExists("_new_password")))
            return false;
        CmGuiIssueMessage(config, session, 0, COMM_ROW_CHANGE_PASSWORD, 0, nullptr);
        return true;
    }
    COMM_LOG(config, "CsvLogon returned rc=%d msgid=%d", static_cast<int>(rtn.RC),
             static_cast<int>(rtn.Msg.ID));
    DisplayMsg(config, session, rtn);
    return true;
}

int CS_GetLogId(CONFIG *config, SESSION *session, long *log_id)
{
    CsvSetServerDisconnectMode(nullptr, 1);
    CsvRtn rtn = CsvGetNewLogId(session->szServer, session->szServer, session->szUser,
                                session->cConnectType, session->iPort, session->szLocalDir, log_id);
    if (rtn.RC != CSV_RC_OKAY) {
        DisplayMsg(config, session, rtn);
        return 1;
    }
    return 0;
}

bool CS_OpenFolder(CONFIG *config, SESSION *session)
{
    if (session->csv.pServer == nullptr)
        return false;
    CsvRtn rtn = CsvOpenFolder(session->csv.pServer, session->szFolder, &session->csv.pFolder);
    if (rtn.RC != CSV_RC_OKAY) {
        COMM_LOG(config, "CsvOpenFolder returned rc=%d msgid=%d", static_cast<int>(rtn.RC),
                 static_cast<int>(rtn.Msg.ID));
        DisplayMsg(config, session, rtn);
        return false;
    }
    return true;
}

bool CS_RemoveCacheFiles(CONFIG *config, SESSION *session)
{
    if (session->szServer[0] == '\0' || session->szUser[0] == '\0')
        return false;
    char name[QELCOMM_NAME_SIZE];
    if (!Util_GetServerFilename(config, session, name) || !RemoveFile(config, session, name))
        return false;
    if (!Util_GetFoldernamesFilename(config, session, name) || !RemoveFile(config, session, name))
        return false;
    if (session->szFolder[0] == '\0')
        return false;
    return Util_GetFolderFilename(config, session, name) && RemoveFile(config, session, name);
}

void CS_ResGrpDestructExit(CsvResGrp *pCsvResGrp)
{
    if (pCsvResGrp == nullptr || pCsvResGrp->pUserData == nullptr)
        return;
    RESOURCE_GROUP *group = static_cast<RESOURCE_GROUP *>(pCsvResGrp->pUserData);
    free(group->pData);
    free(group);
    pCsvResGrp->pUserData = nullptr;
}

void CS_SaveEmailIndexes(CONFIG *config, SESSION *session, const char *doc_id, const char *data,
                         size_t size)
{
    char name[QELCOMM_NAME_SIZE];
    if (config->bDocCaching && Util_GetEmailIdxCacheFilename(config, session, name, doc_id))
        WriteDataToFile(config, session, name, data, size);
}

bool CS_RestoreEmailIndexes(CONFIG *config, SESSION *session, const char *doc_id, char **data,
                            size_t *size)
{
    *data = nullptr;
    *size = 0;
    char name[QELCOMM_NAME_SIZE];
    if (!config->bDocCaching || !Util_GetEmailIdxCacheFilename(config, session, name, doc_id))
        return false;
    *data = ReadDataFromFile(config, session, name, nullptr, size, true);
    return *data != nullptr;
}
