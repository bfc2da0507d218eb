/*
 * The restore road over damaged state files: the input is the content of
 * the session's server file, folder-names file, folder file and document
 * file (".srv", ".fnm", ".fld", ".idoc"), in this order, separated by the
 * four bytes "QSEP" (missing parts are missing files). They are written
 * under their own names into a cache directory and the session is restored
 * from them with an installation key of the target's own. Whatever the
 * bytes, the restore answers "log on again" (RestoreState 3) with no server
 * handle and no session left listed, and the document does not come back:
 * no file the engine did not seal with this key opens, and nothing of it is
 * used. (The image decoders below the seal have targets of their own.)
 */
#include "fuzz_workdir.h"
#include "www_fuzz.h"

#include "com/lg/qelcsv.h"
#include "www/base/qelout.h"
#include "www/eng/qelcomm.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char fuzz_Server[] = "ARCH";
const char fuzz_User[] = "JOE";

struct Restore {
    CONFIG  config{};
    SESSION session{};
    Restore()
    {
        wwwfuzz::env();
        CsvInitInfo info;
        memset(&info, 0, sizeof info);
        info.GuiType = 'C';
        info.SupportFolders = 1;
        info.Codepage = 819;
        info.pIconvStartupHandle = pWWWIconvStartupHandle;
        if (CsvInit(&info) == 0)
            abort();
        const std::string &dir = fuzzwork::Dir();
        std::string        key = dir + "/fuzz.key";
        int                fd = open(key.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0600);
        unsigned char      bytes[32];
        memset(bytes, 0x5a, sizeof bytes);
        if (fd < 0 || write(fd, bytes, sizeof bytes) != static_cast<ssize_t>(sizeof bytes))
            abort();
        close(fd);
        snprintf(config.szKeyFile, sizeof config.szKeyFile, "%s", key.c_str());
        snprintf(config.szCacheDir, sizeof config.szCacheDir, "%s", dir.c_str());
        snprintf(config.szCgiLockFile, sizeof config.szCgiLockFile, "%s/qelwww.lck",
                 dir.substr(0, sizeof config.szCgiLockFile - 16).c_str());
        config.ulCacheSize = 1UL << 30;
        config.iCacheMax = 80;
        config.iCacheMin = 40;
        config.bDocCaching = 1;
        config.thread_mutex = ArcOS_CreateMutex();
    }
    /* A fresh request of user JOE with log id 7 and an open folder name. */
    SESSION *next()
    {
        session = SESSION{};
        session.process_lock = -1;
        strcpy(session.szServer, fuzz_Server);
        strcpy(session.szUser, fuzz_User);
        strcpy(session.szPassword, "secret");
        strcpy(session.szFolder, "Loans");
        session.cConnectType = 'L';
        session.lLogID = 7;
        return &session;
    }
};

Restore &fuzz_Env()
{
    static Restore *r = new Restore();
    return *r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Restore &r = fuzz_Env();
    SESSION *s = r.next();
    char     names[4][QELCOMM_NAME_SIZE];
    if (!Util_GetServerFilename(&r.config, s, names[0]) ||
        !Util_GetFoldernamesFilename(&r.config, s, names[1]) ||
        !Util_GetFolderFilename(&r.config, s, names[2]) ||
        !Util_GetIdocFilename(&r.config, s, names[3], "DOC1"))
        abort();
    std::string in(reinterpret_cast<const char *>(data), size);
    size_t      at = 0;
    for (int i = 0; i < 4; ++i) {
        unlink(names[i]);
        if (at > in.size())
            continue;
        size_t      end = in.find("QSEP", at);
        std::string part = in.substr(at, end == std::string::npos ? std::string::npos : end - at);
        at = end == std::string::npos ? in.size() + 1 : end + 4;
        int fd = open(names[i], O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (fd < 0 || write(fd, part.data(), part.size()) != static_cast<ssize_t>(part.size()))
            abort();
        close(fd);
    }
    if (CS_RestoreStateFromFile(&r.config, s, true, true, false) != 3)
        abort();
    if (s->csv.pServer != nullptr || s->csv.pFolder != nullptr ||
        CsvGetServer(fuzz_Server, fuzz_User) != nullptr)
        abort();
    if (CS_RestoreCsvDocument(&r.config, s, true, "DOC1", nullptr))
        abort();
    return 0;
}
