/*
 * qelcommst.cpp - the state files of a user session: the server session
 * (".srv"), its folder list (".fnm"), the open folder (".fld") and the open
 * document (".idoc"), written after a request and rebuilt at the start of
 * the next one (see qelcomm.h for the result of each call).
 *
 * Every image is sealed by client services with the installation key and
 * the state file's own name (the part after the cache directory) as the
 * associated data, so an image that was changed, cut, written for another
 * user or session, or under another key does not open, and the request
 * then logs on or opens its folder anew. The ".idoc" name holds no user, so
 * its associated data is the file name and the user id: one user's document
 * image (its notes and user views) never opens for another.
 */
#include "qelcomm.h"

#include "qelhtml.h"
#include "sec/qelseckey.h"
#include "www/base/qelckey.h"
#include "www/base/qelesc.h"
#include "www/base/qelout.h"
#include "www/base/qelutil.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

#define COMM_LOG(c, ...)                                                                           \
    do {                                                                                           \
        if ((c)->bLog)                                                                             \
            log_message((c), __VA_ARGS__);                                                         \
    } while (0)

enum {
    COMM_ROW_OPEN_FILE = 235,     /* "Unable to open the file: %1$s" */
    COMM_ROW_SERVER_TIMEOUT = 423 /* the server session has timed out */
};

/* The save buffer starts at this size and grows to what an image needs. */
const size_t comm_SaveBufferMin = 65536;

/* The installation key, cleared when it goes out of scope. */
struct CommKey {
    ArcKey key;
    bool   ok;
    explicit CommKey(CONFIG *config) : key(), ok(QelWWW_GetInstallKey(config, &key)) {}
    ~CommKey() { ArcKEY_Clear(&key); }
    CommKey(const CommKey &) = delete;
    CommKey &operator=(const CommKey &) = delete;
};

/* The associated data of a state file's seal: its name without the cache
 * directory. */
const char *comm_SealName(const char *path)
{
    const char *slash = strrchr(path, '/');
    return slash != nullptr ? slash + 1 : path;
}

/* A growing buffer for the save calls, freed on every path. */
struct CommBuffer {
    unsigned char *bytes = nullptr;
    size_t         size = 0;
    ~CommBuffer() { free(bytes); }
    bool reserve(size_t want)
    {
        if (want <= size)
            return true;
        void *p = realloc(bytes, want);
        if (p == nullptr)
            return false;
        bytes = static_cast<unsigned char *>(p);
        size = want;
        return true;
    }
};

/* Runs save (a call of the CsvSave... form) into buffer, growing it once to
 * the length the image says it needs. */
template <typename Save>
CsvImageRC comm_Image(CommBuffer &buffer, size_t *length, Save save)
{
    CsvImageRC rc = save(buffer.bytes, buffer.size, length);
    if (rc == CSV_IMAGE_TOO_SMALL && *length > buffer.size) {
        if (!buffer.reserve(*length))
            return CSV_IMAGE_MEMORY;
        rc = save(buffer.bytes, buffer.size, length);
    }
    return rc;
}

void comm_NoMemory(SESSION *session, int line)
{
    char       file[] = "qelcommst.cpp";
    CsvMsgData d[2] = {{file, CSV_STRING}, {&line, CSV_INT}};
    char       text[QELHTML_MSG_SIZE];
    CmGuiFormatString(QELHTML_ROW_NO_MEMORY, 0, d, nullptr, text, nullptr);
    session->pOutDrv->addItem("%s<br>\n", QelWWW_EscapeStr(QELWWW_ESC_TEXT, text).c_str());
}

/* A state file that could not be written: row 235 with its name and the
 * system error into the page body. */
void comm_WriteFailed(CONFIG *config, SESSION *session, const char *name, int err)
{
    COMM_LOG(config, "Unable to write the state file '%s'", name);
    CsvMsgData d[1] = {{const_cast<char *>(name), CSV_STRING}};
    char       text[QELHTML_MSG_SIZE];
    CmGuiFormatString(COMM_ROW_OPEN_FILE, 0, d, nullptr, text, nullptr);
    session->pOutDrv->addItem("%s<br>\n", QelWWW_EscapeStr(QELWWW_ESC_TEXT, text).c_str());
    session->pOutDrv->addItem("errno: %d\n", err);
}

/* Writes one sealed image; a save that makes no image writes nothing and
 * removes the file it would have replaced, so no stale image stays in its
 * place. False after the failure was reported. */
template <typename Save>
bool comm_WriteImage(CONFIG *config, SESSION *session, CommBuffer &buffer, const char *name,
                     Save save)
{
    size_t     length = 0;
    CsvImageRC rc = comm_Image(buffer, &length, save);
    if (rc != CSV_IMAGE_OKAY) {
        COMM_LOG(config, "No image for '%s', rc=%d", name, static_cast<int>(rc));
        RemoveFile(config, session, name);
        comm_WriteFailed(config, session, name, 0);
        return false;
    }
    errno = 0;
    if (!WriteDataToFile(config, session, name, reinterpret_cast<const char *>(buffer.bytes),
                         length)) {
        comm_WriteFailed(config, session, name, errno);
        return false;
    }
    return true;
}

/* Logs the session off (ending its logon on the server) and clears the
 * handles that went with it. */
void comm_Logoff(SESSION *session)
{
    if (session->csv.pServer != nullptr)
        CsvLogoff(session->csv.pServer, 0);
    session->csv.pServer = nullptr;
    session->csv.pFolder = nullptr;
    session->csv.pDoc = nullptr;
}

/* The folder-names and folder parts of a restore; the RestoreState bits
 * they add. */
int comm_RestoreFolders(CONFIG *config, SESSION *session, const ArcKey *key, time_t srv_time,
                        bool folder_names, bool folder, char *fld)
{
    CsvServer *srv = session->csv.pServer;
    if (folder_names) {
        char   fnm[QELCOMM_NAME_SIZE];
        size_t len = 0;
        char  *img = Util_GetFoldernamesFilename(config, session, fnm)
                         ? ReadDataFromFile(config, session, fnm, nullptr, &len, false)
                         : nullptr;
        if (img == nullptr)
            return QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER;
        CsvImageRC rc = CsvRestoreFolderNames(srv, key, comm_SealName(fnm),
                                              reinterpret_cast<unsigned char *>(img), len);
        free(img);
        if (rc != CSV_IMAGE_OKAY) {
            COMM_LOG(config, "CsvRestoreFolderNames returned rc=%d", static_cast<int>(rc));
            return QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER;
        }
    }
    if (!folder)
        return 0;
    time_t fld_time = 0;
    size_t len = 0;
    char  *img = Util_GetFolderFilename(config, session, fld)
                     ? ReadDataFromFile(config, session, fld, &fld_time, &len, false)
                     : nullptr;
    if (img == nullptr)
        return QELCOMM_RESTORE_FOLDER;
    if (fld_time < srv_time) {
        /* Written before the server session it would belong to. */
        free(img);
        return QELCOMM_RESTORE_FOLDER;
    }
    CsvFolder *f = nullptr;
    CsvImageRC rc = CsvRestoreFolder(srv, key, comm_SealName(fld),
                                     reinterpret_cast<unsigned char *>(img), len, &f);
    free(img);
    if (rc != CSV_IMAGE_OKAY || f == nullptr) {
        COMM_LOG(config, "CsvRestoreFolder returned rc=%d", static_cast<int>(rc));
        return QELCOMM_RESTORE_FOLDER;
    }
    session->csv.pFolder = f;
    return 0;
}

/* The ".idoc" seal's associated data: the file's name and the user. */
std::string comm_DocSealName(SESSION *session, const char *path)
{
    return std::string(comm_SealName(path)) + '\n' + session->szUser;
}

} // namespace

int CS_RestoreStateFromFile(CONFIG *config, SESSION *session, bool folder_names, bool folder,
                            bool password_from_request)
{
    const int anew = QELCOMM_RESTORE_SERVER | QELCOMM_RESTORE_FOLDER;
    session->csv.pServer = nullptr;
    session->csv.pFolder = nullptr;
    /* A password that came with the request always logs on anew. */
    if (password_from_request && !session->bCacheUserID)
        return anew;
    CommKey key(config);
    char    srv[QELCOMM_NAME_SIZE];
    if (!key.ok || !Util_GetServerFilename(config, session, srv))
        return anew;
    time_t srv_time = 0;
    size_t len = 0;
    char  *img = ReadDataFromFile(config, session, srv, &srv_time, &len, false);
    if (img == nullptr)
        return anew;
    CsvServer *server = nullptr;
    CsvImageRC rc =
        CsvRestoreServer(&key.key, comm_SealName(srv), reinterpret_cast<unsigned char *>(img), len,
                         pWWWIconvStartupHandle, &server);
    free(img);
    if (rc != CSV_IMAGE_OKAY || server == nullptr) {
        COMM_LOG(config, "CsvRestoreServer returned rc=%d", static_cast<int>(rc));
        return anew;
    }
    session->csv.pServer = server;

    if (config->bReportServerTimeout)
        CsvSetServerLastUsed(server, session->lLastUsed);
    int  bits = 0;
    char fld[QELCOMM_NAME_SIZE] = "";
    if (CsvServerHasTimedout(server))
        bits = config->bReportServerTimeout ? QELCOMM_RESTORE_TIMEOUT : anew;
    else if (CsvComparePassword(server, session->szPassword) != 0)
        bits = anew;
    else
        bits = comm_RestoreFolders(config, session, &key.key, srv_time, folder_names, folder, fld);

    if (bits & QELCOMM_RESTORE_SERVER)
        comm_Logoff(session);
    else if (CsvIsTarvosV2(server) && fld[0] != '\0')
        Util_CleanupFolderFiles(config, session, fld);
    return bits;
}

bool CS_RestoreState(CONFIG *config, SESSION *session, bool folder_names, bool folder,
                     bool password_from_request)
{
    session->RestoreState = static_cast<unsigned char>(
        CS_RestoreStateFromFile(config, session, folder_names, folder, password_from_request));
    if (session->RestoreState & QELCOMM_RESTORE_TIMEOUT) {
        comm_Logoff(session);
        CmGuiIssueMessage(config, session, 0, COMM_ROW_SERVER_TIMEOUT, 0, nullptr);
        return false;
    }
    if (session->RestoreState & QELCOMM_RESTORE_SERVER) {
        if (CS_Logon(config, session))
            return false;
        if (folder_names && folder && !CS_OpenFolder(config, session)) {
            comm_Logoff(session);
            return false;
        }
        session->bSendLogidCookie = 1;
        session->bSendPWCookie = 1;
        session->lLogID = CsvGetLogId(session->csv.pServer);
        return true;
    }
    if (password_from_request) {
        if (CS_GetLogId(config, session, &session->lLogID) != 0)
            return false;
        session->bSendLogidCookie = 1;
    }
    if (session->lLogID == -1)
        session->lLogID = CsvGetLogId(session->csv.pServer);
    else
        CsvSetLogId(session->csv.pServer, session->lLogID);
    if (folder_names && folder && (session->RestoreState & QELCOMM_RESTORE_FOLDER) &&
        !CS_OpenFolder(config, session)) {
        comm_Logoff(session);
        return false;
    }
    return true;
}

void CS_SaveState(CONFIG *config, SESSION *session, bool save_folder)
{
    (void)save_folder; /* RestoreState says what was made anew */
    CsvServer *server = session->csv.pServer;
    if (server == nullptr)
        return;
    CommBuffer buffer;
    size_t     want = static_cast<size_t>(CsvGetNumFoldersNoQuery(server)) *
                      static_cast<size_t>(CsvFolderGetSize()) +
                  64 + ARCKEY_SEAL_OVERHEAD;
    if (!buffer.reserve(want > comm_SaveBufferMin ? want : comm_SaveBufferMin)) {
        comm_NoMemory(session, __LINE__);
        return;
    }
    CommKey key(config);
    char    name[QELCOMM_NAME_SIZE];
    if (session->RestoreState & QELCOMM_RESTORE_SERVER) {
        /* The file keeps only a verifier of the password, never the password. */
        if (CsvSetPassword(server, session->szPassword) != 0)
            COMM_LOG(config, "CsvSetPassword failed");
        if (!Util_GetServerFilename(config, session, name))
            return;
        auto srv = [&](unsigned char *b, size_t size, size_t *length) {
            return key.ok ? CsvSaveServer(server, &key.key, comm_SealName(name), b, size, length)
                          : CSV_IMAGE_BAD_ARGS;
        };
        if (!comm_WriteImage(config, session, buffer, name, srv))
            return;
        if (!Util_GetFoldernamesFilename(config, session, name))
            return;
        auto fnm = [&](unsigned char *b, size_t size, size_t *length) {
            return key.ok
                       ? CsvSaveFolderNames(server, &key.key, comm_SealName(name), b, size, length)
                       : CSV_IMAGE_BAD_ARGS;
        };
        if (!comm_WriteImage(config, session, buffer, name, fnm))
            return;
    }
    CsvFolder *folder = session->csv.pFolder;
    if ((session->RestoreState & QELCOMM_RESTORE_FOLDER) && folder != nullptr &&
        Util_GetFolderFilename(config, session, name)) {
        if (!buffer.reserve(CsvFolderCalculateSaveLength(server, folder))) {
            comm_NoMemory(session, __LINE__);
            return;
        }
        auto fld = [&](unsigned char *b, size_t size, size_t *length) {
            return key.ok ? CsvSaveFolder(server, folder, &key.key, comm_SealName(name), b, size,
                                          length)
                          : CSV_IMAGE_BAD_ARGS;
        };
        comm_WriteImage(config, session, buffer, name, fld);
    }
}

void CS_SaveCsvDocument(CONFIG *config, SESSION *session, bool large_object, const char *doc_name)
{
    /* The document image carries the large-object descriptor itself. */
    (void)large_object;
    CsvServer *server = session->csv.pServer;
    CsvDoc    *doc = session->csv.pDoc;
    char       name[QELCOMM_NAME_SIZE];
    if (!QelWWW_DocCaching(config) || server == nullptr || doc == nullptr ||
        !Util_GetIdocFilename(config, session, name, doc_name))
        return;
    CommKey key(config);
    if (!key.ok)
        return;
    CommBuffer  buffer;
    std::string ad = comm_DocSealName(session, name);
    size_t      length = 0;
    if (!buffer.reserve(comm_SaveBufferMin))
        return;
    CsvImageRC rc = comm_Image(buffer, &length, [&](unsigned char *b, size_t size, size_t *len) {
        return CsvSaveDoc(server, doc, &key.key, ad.c_str(), b, size, len);
    });
    if (rc != CSV_IMAGE_OKAY) {
        COMM_LOG(config, "CsvSaveDoc returned rc=%d", static_cast<int>(rc));
        RemoveFile(config, session, name);
        return;
    }
    WriteDataToFile(config, session, name, reinterpret_cast<const char *>(buffer.bytes), length);
}

bool CS_RestoreCsvDocument(CONFIG *config, SESSION *session, bool large_object,
                           const char *doc_name, CsvHit *hit)
{
    (void)large_object;
    CsvServer *server = session->csv.pServer;
    char       name[QELCOMM_NAME_SIZE];
    if (!QelWWW_DocCaching(config) || server == nullptr || session->csv.pFolder == nullptr ||
        hit == nullptr || !Util_GetIdocFilename(config, session, name, doc_name))
        return false;
    CommKey key(config);
    if (!key.ok)
        return false;
    size_t len = 0;
    char  *img = ReadDataFromFile(config, session, name, nullptr, &len, true);
    if (img == nullptr)
        return false;
    std::string ad = comm_DocSealName(session, name);
    CsvDoc     *doc = nullptr;
    CsvImageRC  rc = CsvRestoreDoc(server, session->csv.pFolder, hit, &key.key, ad.c_str(),
                                   reinterpret_cast<unsigned char *>(img), len, &doc);
    free(img);
    if (rc != CSV_IMAGE_OKAY || doc == nullptr) {
        COMM_LOG(config, "CsvRestoreDoc returned rc=%d", static_cast<int>(rc));
        return false;
    }
    session->csv.pDoc = doc;
    return true;
}
