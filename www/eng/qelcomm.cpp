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
#include "os/qelos.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include <unistd.h>

namespace
{

// Wraps the Csv client calls for the web engine, with SESSION as the shared state: the logon fills
// csv.pServer, the folder open needs it and fills csv.pFolder, and later retrievals work on both.
// Start-up must come first, since it gives client services their texts and the callback that frees
// cached resource groups. The cache functions build a file name and pass it to the locked file
// operations, treating a name that cannot be made like a missing file. Later segments of a
// document pass through a callback that collects them in SESSION, in memory first and then in a
// temporary file. Arguments of the log macro are evaluated only while bLog is set.
#define COMM_LOG(c, ...)                                                                           \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

/* The message rows of the start-up texts. */
enum {
    // The order of these five rows must match the shorthand array in CS_Init, which adds its index
    // to this row.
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

// Fetches one catalog text into a buffer of the given size. The id is only there to satisfy the
// call and is dropped.
void comm_Row(int row, char *buffer, size_t size)
{
    int id = 0;
    CmGuiGetString(row, buffer, size, &id);
}

} // namespace

// Fills one CsvInitInfo and hands it to CsvInit. The message catalog and the iconv start-up handle
// must be ready before this call, because the names and formats are read from message rows here.
bool CS_Init(CONFIG *config, SESSION *session, int codepage)
{
    (void)session;
    CsvInitInfo info;
    // Members that are not set below reach CsvInit as zero.
    memset(&info, 0, sizeof info);
    info.GuiType = 'C';
    info.SupportFolders = 1;
    info.SupportNamedQueries = 0;
    info.SupportNotes = 1;
    info.SupportLogicalViews = 1;
    info.SupportHitlistSortDuringSearch = 1;
    info.SupportSecondaryLogInsts = 0;
    info.SupportHitListLocation = 1;
    // The argument wins over the configuration, and 819 is the last resort: codepage 0 with
    // iCodepage 850 gives 850, and 0 with 0 gives 819.
    info.Codepage = codepage != 0 ? codepage : config->iCodepage != 0 ? config->iCodepage : 819;
    // The row is the base plus the month index, so December (m = 11) reads rows 364 and 376.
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
    // An unset TZ gives an empty text. A value with daylight rules loses them at the comma:
    // "EST5EDT,M3.2.0,M11.1.0" becomes "EST5EDT".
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
    // These are pointers into CONFIG, not copies as with the texts above.
    info.pLocaleData = config->szLocaleDir;
    info.pIconvStartupHandle = pWWWIconvStartupHandle;
    info.pInstallBinPath = config->szInstallDir;
    // CsvInit reports failure with 0, unlike the CsvRtn calls below, whose RC is compared with
    // CSV_RC_OKAY.
    if (CsvInit(&info) == 0)
        return false;
    // From here on client services release a group's pUserData through this callback, so whatever
    // is stored there must be a RESOURCE_GROUP from malloc.
    CsvSetResGrpDestructExit(CS_ResGrpDestructExit);
    return true;
}

// The result is inverted against the other calls: false lets the request go on, true means that a
// message is already in the response.
bool CS_Logon(CONFIG *config, SESSION *session)
{
    // Both settings are made with a null server, because csv.pServer is filled only by the
    // CsvLogon that follows.
    CsvSetServerDisconnectMode(nullptr, 1);
    CsvSetServerCompressionMode(nullptr, 1, 0, 0);
    CsvRtn rtn =
        CsvLogon(session->szServer, session->szServer, session->szUser, session->szPassword,
                 session->cConnectType, session->iPort, session->szLocalDir, &session->csv.pServer);
    if (rtn.RC == CSV_RC_OKAY)
        return false;
    // An expired password is no failure when the request brings a new one under either name; false
    // then lets the logon action carry on. Without one the user gets the message to change it.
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

// A missing server session answers false without any message, while a failed open puts its message
// into the response first.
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

// Removes the server, folder-names and folder files in that order and stops at the first failure,
// so false does not mean that nothing was removed.
bool CS_RemoveCacheFiles(CONFIG *config, SESSION *session)
{
    if (session->szServer[0] == '\0' || session->szUser[0] == '\0')
        return false;
    char name[QELCOMM_NAME_SIZE];
    if (!Util_GetServerFilename(config, session, name) || !RemoveFile(config, session, name))
        return false;
    if (!Util_GetFoldernamesFilename(config, session, name) || !RemoveFile(config, session, name))
        return false;
    // Without an open folder the third name cannot be made. The first two files are already gone
    // at this point, yet the answer is false.
    if (session->szFolder[0] == '\0')
        return false;
    return Util_GetFolderFilename(config, session, name) && RemoveFile(config, session, name);
}

void CS_ResGrpDestructExit(CsvResGrp *pCsvResGrp)
{
    if (pCsvResGrp == nullptr || pCsvResGrp->pUserData == nullptr)
        return;
    RESOURCE_GROUP *group = static_cast<RESOURCE_GROUP *>(pCsvResGrp->pUserData);
    // The data goes first, since its only pointer lies in the group. Clearing pUserData afterwards
    // turns a second call for the same group into a no-op.
    free(group->pData);
    free(group);
    pCsvResGrp->pUserData = nullptr;
}

void CS_SaveEmailIndexes(CONFIG *config, SESSION *session, const char *doc_id, const char *data,
                         size_t size)
{
    char name[QELCOMM_NAME_SIZE];
    // A failed write is ignored: the index is then simply not found by the next restore.
    if (QelWWW_DocCaching(config) && Util_GetEmailIdxCacheFilename(config, session, name, doc_id))
        WriteDataToFile(config, session, name, data, size);
}

bool CS_RestoreEmailIndexes(CONFIG *config, SESSION *session, const char *doc_id, char **data,
                            size_t *size)
{
    *data = nullptr;
    *size = 0;
    char name[QELCOMM_NAME_SIZE];
    if (!QelWWW_DocCaching(config) || !Util_GetEmailIdxCacheFilename(config, session, name, doc_id))
        return false;
    *data = ReadDataFromFile(config, session, name, nullptr, size, true);
    // ReadDataFromFile gives null for an empty file too, so an empty index counts as not cached.
    return *data != nullptr;
}

void CS_SaveCacheFiles(CONFIG *config, SESSION *session, const char *doc_id, CsvHit *hit,
                       const char *doc_data, size_t doc_size, const char *res_data, size_t res_size)
{
    if (session->bExtNoHTML)
        return;
    char name[QELCOMM_NAME_SIZE];
    if (QelWWW_DocCaching(config) && doc_data != nullptr && doc_size != 0 &&
        Util_GetDocCacheFilename(config, session, name, doc_id))
        WriteDataToFile(config, session, name, doc_data, doc_size);
    // The resource part does not depend on document caching. It is named by application group and
    // resource id instead of doc_id, so documents of one group that share a resource id share one
    // file.
    if (res_data != nullptr && res_size != 0 && hit != nullptr) {
        long agid = 0, aid = 0, rid = 0;
        CsvGetApplGroupAndApplIds(hit, &agid, &aid);
        CsvGetRidForHit(hit, &rid);
        if (Util_GetResCacheFilename(config, session, name, static_cast<int>(agid),
                                     static_cast<int>(rid)))
            WriteDataToFile(config, session, name, res_data, res_size);
    }
}

void CS_RestoreCacheFiles(CONFIG *config, SESSION *session, const char *doc_id, CsvServer *server,
                          CsvHit *hit, char **doc_data, size_t *doc_size, ArcCompressType *doc_comp,
                          char **res_data, size_t *res_size, ArcCompressType *res_comp)
{
    // The data and size outputs are cleared before any return, so the caller can free and test
    // them in every case. The compression outputs are not: without a hit, or in extended no-HTML
    // mode, they keep the caller's values.
    for (char **p : {doc_data, res_data})
        if (p != nullptr)
            *p = nullptr;
    for (size_t *p : {doc_size, res_size})
        if (p != nullptr)
            *p = 0;
    if (session->bExtNoHTML || hit == nullptr)
        return;
    unsigned char rc = 0, dc = 0;
    // The resource type comes before the document type in this call, the reverse of this
    // function's own parameter order.
    CsvGetCompressionTypesForHit(server, hit, &rc, &dc);
    if (res_comp != nullptr)
        *res_comp = rc;
    if (doc_comp != nullptr)
        *doc_comp = dc;
    char name[QELCOMM_NAME_SIZE];
    long agid = 0, aid = 0, rid = 0;
    CsvGetApplGroupAndApplIds(hit, &agid, &aid);
    CsvGetRidForHit(hit, &rid);
    // A resource id of 0 or less means there is nothing to look up, and ASCII output skips the
    // resources as well.
    if (rid > 0 && res_data != nullptr && !session->bAscii &&
        Util_GetResCacheFilename(config, session, name, static_cast<int>(agid),
                                 static_cast<int>(rid)))
        *res_data = ReadDataFromFile(config, session, name, nullptr, res_size, true);
    if (QelWWW_DocCaching(config) && doc_data != nullptr &&
        Util_GetDocCacheFilename(config, session, name, doc_id))
        *doc_data = ReadDataFromFile(config, session, name, nullptr, doc_size, true);
}

namespace
{

/* What the segment collector needs: the callback gets only the folder. */
struct CommSegments {
    CONFIG  *config;
    SESSION *session;
};

/* Appends one chunk of a segment: in memory (pSegData, SegDataSize) up to
 * CONFIG.ulFileMemSize, then everything in the open temporary file. */
CsvBool comm_SegCallback(CsvFolder *folder, void *data, long length)
{
    // The folder's pUserData points to the CommSegments only while CS_GetSegmentsForDoc is inside
    // CsvGetDocSegment.
    CommSegments *seg = static_cast<CommSegments *>(folder->pUserData);
    SESSION      *s = seg->session;
    // An empty chunk counts as success. The test must precede the cast below, which would turn a
    // negative length into a huge size.
    if (length <= 0)
        return 1;
    // SegDataSize runs on over all segments, so have is the total collected so far, not the size
    // of the current segment.
    size_t have = static_cast<size_t>(s->SegDataSize), chunk = static_cast<size_t>(length);
    // The limit is inclusive: with ulFileMemSize 1048576 and 1048000 bytes held, a chunk of 576
    // stays in memory and one of 577 switches to the file. Once the file is in use, even a small
    // chunk goes there, which keeps the bytes in order.
    if (!s->DataWrittenToFile && have + chunk <= seg->config->ulFileMemSize) {
        if (have + chunk > static_cast<size_t>(s->iAllocSize)) {
            // Growing by twice the held size keeps reallocations few: a first chunk of 10000
            // allocates 42768 bytes, and a chunk of 10000 on top of 40000 asks for 122768. The cap
            // is INT32_MAX because iAllocSize is an int.
            size_t want = chunk + 32768 + 2 * have;
            void  *p = want <= INT32_MAX ? realloc(s->pSegData, want) : nullptr;
            if (p == nullptr) {
                // The old buffer stays valid when realloc fails; CS_GetSegmentsForDoc frees it at
                // its end.
                s->FileError = 1;
                return 0;
            }
            s->pSegData = static_cast<char *>(p);
            s->iAllocSize = static_cast<int>(want);
        }
        memcpy(s->pSegData + have, data, chunk);
        s->SegDataSize = static_cast<long>(have + chunk);
        return 1;
    }
    /* File mode from here on: what memory held goes first. */
    if (!s->DataWrittenToFile && have != 0 &&
        fwrite(s->pSegData, 1, have, s->pOutputFile) != have) {
        s->FileError = 1;
        return 0;
    }
    // On later chunks the pointer is already null and this does nothing.
    free(s->pSegData);
    s->pSegData = nullptr;
    s->iAllocSize = 0;
    if (fwrite(data, 1, chunk, s->pOutputFile) != chunk) {
        s->FileError = 1;
        return 0;
    }
    // Set only after both writes succeeded; from then on the flush of the memory part above is
    // skipped.
    s->DataWrittenToFile = 1;
    s->SegDataSize = static_cast<long>(have + chunk);
    return 1;
}

/* The temporary file's bytes in a new buffer; null when it cannot be read. */
char *comm_ReadBack(FILE *fp, size_t *size)
{
    // The seek also writes out buffered data and permits the change from writing to reading on the
    // same stream. A failed seek counts as -1 and is refused together with an empty file.
    int64_t end = ArcOS_fseek(fp, 0, SEEK_END) == 0 ? ArcOS_ftell(fp) : -1;
    if (end <= 0 || ArcOS_fseek(fp, 0, SEEK_SET) != 0)
        return nullptr;
    char *bytes = static_cast<char *>(malloc(static_cast<size_t>(end)));
    if (bytes == nullptr ||
        fread(bytes, 1, static_cast<size_t>(end), fp) != static_cast<size_t>(end)) {
        free(bytes);
        return nullptr;
    }
    *size = static_cast<size_t>(end);
    return bytes;
}

} // namespace

// Fetches the segments one by one through comm_SegCallback and hands the joined bytes over as a
// single buffer. SESSION.pSegData must be null on entry, as the end of this function leaves it:
// the callback reallocates it and a leftover would be taken for the result.
bool CS_GetSegmentsForDoc(CONFIG *config, SESSION *session, CsvDoc *doc, char **data, size_t *size)
{
    *data = nullptr;
    *size = 0;
    CsvFolder *folder = doc != nullptr ? CsvGetFolderForDoc(doc) : nullptr;
    if (folder == nullptr)
        return false;
    char  path[QELWWW_PATH_SIZE];
    int   fd = ArcOS_CreateTempFile(config->szTempDir, session->szTempPrefix, path, sizeof path);
    FILE *fp = fd >= 0 ? fdopen(fd, "w+b") : nullptr;
    if (fp == nullptr) {
        // When fdopen fails the descriptor still belongs to this function, so it is closed and the
        // file removed here.
        if (fd >= 0) {
            close(fd);
            ArcOS_unlink(path);
        }
        return false;
    }
    session->pOutputFile = fp;
    CsvServer *server = session->csv.pServer;
    // The option is 0 for the fetches and goes back to 1 after the loop whatever the result. A
    // return added in between would leave it off for later retrievals.
    CsvSetDataRetrievalOptions(server, CSV_DATA_OPTION_KEEP_COMPRESSION, 0);
    session->DataWrittenToFile = 0;
    session->SegDataSize = 0;
    session->iAllocSize = 0;
    COMM_LOG(config, "NumSegments=%d", static_cast<int>(doc->NumSegments));

    CommSegments seg = {config, session};
    // The folder's own user data is put back after each fetch, before the result is looked at.
    void        *kept = folder->pUserData;
    bool         ok = true;
    // Segments count from 0 and the first is not fetched here: NumSegments 4 fetches 1, 2 and 3,
    // and NumSegments 1 fetches none and succeeds with null data.
    for (long n = 1; ok && n < static_cast<long>(doc->NumSegments); ++n) {
        session->FileError = 0;
        folder->pUserData = &seg;
        CsvRtn rtn = CsvGetDocSegment(doc, static_cast<CsvSegNum>(n), comm_SegCallback, nullptr);
        folder->pUserData = kept;
        // FileError carries the collector's own failures, such as a full disk, so it is checked
        // beside the return code.
        ok = rtn.RC == CSV_RC_OKAY && !session->FileError;
        if (ok)
            COMM_LOG(config,
                     session->DataWrittenToFile ? "Segment written to file [%d] bytes"
                                                : "Segment written to memory [%d] bytes",
                     static_cast<int>(session->SegDataSize));
    }
    CsvSetDataRetrievalOptions(server, CSV_DATA_OPTION_KEEP_COMPRESSION, 1);
    if (ok && session->DataWrittenToFile) {
        *data = comm_ReadBack(fp, size);
        ok = *data != nullptr;
    } else if (ok && session->pSegData != nullptr) {
        *data = session->pSegData;
        *size = static_cast<size_t>(session->SegDataSize);
        // The buffer now belongs to the caller; clearing the pointer keeps the free below from
        // releasing it.
        session->pSegData = nullptr;
    }
    if (!ok)
        COMM_LOG(config, "CsvGetDocSegment() failed!");
    // Releases what a failed fetch left in memory. The resets that follow leave no pointer to the
    // closed stream or the freed buffer in the session.
    free(session->pSegData);
    session->pSegData = nullptr;
    session->SegDataSize = 0;
    session->iAllocSize = 0;
    session->pOutputFile = nullptr;
    // Closing the stream also closes fd; the temporary file is then removed on success and failure
    // alike.
    fclose(fp);
    ArcOS_unlink(path);
    return ok;
}
