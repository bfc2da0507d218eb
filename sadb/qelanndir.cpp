/*
 * qelanndir.cpp - the owners' directories of notes and named queries
 * (sadb/qelann.h): where "QEL.INI" is, what QEL names, the directory of one
 * owner and the owners a listing reads.
 */
#include "sadb/qelann.h"

#include "config/qelyb.h"
#include "profile/qelprof.h"
#include "sadb/qeldb.h"
#include "sadb/qeltab.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "os/qelos.h"

namespace
{

constexpr const char *kUserIni = "QEL.INI";
// Longest QEL value kept; the buffer that takes it has one more byte for the terminator.
constexpr size_t      kPathValueMax = 4095;
// Also sizes the name buffer in ArcDBP_UserOwners, where a longer directory entry is passed over.
constexpr size_t      kPieceMax = 255;
constexpr mode_t      kDirMode = 0750;
// Five digits give 100000 names (00000 to 99999), so this many tries covers one full round of a
// "%05d" format.
constexpr long        kFileTries = 100000;

// Indexed by ArcDBUserKind, so the order must stay that of the enum: note 0, query 1. The words
// are also the directory names on disk.
const char *const qelanndir_kind_names[] = {"note", "query"};

// Guards qelanndir_profile, which one thread may replace while another is building a path from it.
std::mutex  qelanndir_mutex;
std::string qelanndir_profile; /* empty: the installation's */

std::string qelanndir_ConfigDir()
{
    char dir[4096];
    QelYb_GetConfigDir(dir, sizeof dir);
    return dir;
}

// Hands out a copy made while the mutex is held, so a later ArcDBP_SetUserProfile cannot change
// the string under the caller. The configuration directory is looked up after the mutex is
// released.
std::string qelanndir_ProfilePath()
{
    {
        std::lock_guard<std::mutex> hold(qelanndir_mutex);
        if (!qelanndir_profile.empty())
            return qelanndir_profile;
    }
    // No separator is put in here: the configuration directory must come with its trailing slash.
    return qelanndir_ConfigDir() + kUserIni;
}

/* The QEL directory with a trailing slash, or empty when none is named. */
std::string qelanndir_QelDir()
{
    std::string ini = qelanndir_ProfilePath();
    char        value[kPathValueMax + 1];
    ArcPROF_GetPrivateProfileString("PATHS", "QEL", "", value, sizeof value, ini.c_str());
    std::string dir = value;
    if (dir.empty())
        return dir;
    if (dir[0] != '/') {
        /* Below the file that names it, never below the current directory. */
        std::string base = ini.substr(0, ini.find_last_of('/') + 1);
        dir = base + dir;
    }
    // Callers append "note/" or "query/" directly, so the slash has to be there.
    if (dir.back() != '/')
        dir += '/';
    return dir;
}

/* Makes dir (mode 0750) unless a directory is there already. */
bool qelanndir_Make(const std::string &dir)
{
    if (mkdir(dir.c_str(), kDirMode) == 0)
        return true;
    if (errno != EEXIST)
        return false;
    // EEXIST is also the result for a plain file of that name, so the type is checked. stat
    // follows links, so a link to a directory counts as one.
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool qelanndir_IsDir(const std::string &dir)
{
    struct stat st;
    return stat(dir.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

/* An owner directory's name: the canonical decimal form of a 32-bit id. */
bool qelanndir_OwnerName(const char *name, long *owner)
{
    char   *end = nullptr;
    int64_t v = ArcOS_strtol64(name, &end, 10);
    // Rejects entries without digits (such as "." and ".."), with text after the number, or
    // outside the 32-bit range of an id.
    if (end == name || *end != '\0' || v < INT32_MIN || v > INT32_MAX)
        return false;
    // Turning the number back into text catches second spellings: "007" and "+7" both parse as 7
    // but differ from "7". Without this, an owner would be listed for a directory that
    // ArcDBP_UserDir, which writes std::to_string(owner), would not open.
    if (std::to_string(v) != name)
        return false;
    *owner = static_cast<long>(v);
    return true;
}

} // namespace

// Takes effect at the next path lookup, since nothing derived from the profile is cached. Null or
// an empty path goes back to the installation's file.
void ArcDBP_SetUserProfile(const char *path)
{
    std::lock_guard<std::mutex> hold(qelanndir_mutex);
    qelanndir_profile = path != nullptr ? path : "";
}

// The pointer is the handle's own name, not a copy, so it must not be freed or kept beyond the
// handle. Null stands for no server, no started archive or no volume set.
const char *ArcDBP_SetName(const ArcServer *srvr)
{
    if (srvr == nullptr)
        return nullptr;
    const auto *h = static_cast<const ArcDBHandle *>(srvr->con_info.u.local.pri_db);
    return h != nullptr ? h->set_name : nullptr;
}

int ArcDBP_FilePiece(const std::string &name)
{
    if (name.empty() || name.size() > kPieceMax || name == "." || name == "..")
        return 0;
    // The cast matters where char is signed: a byte of 0x80 or more would be negative there and
    // would count as a control character.
    for (char c : name)
        if (c == '/' || static_cast<unsigned char>(c) < 0x20)
            return 0;
    return 1;
}

// Builds the path step by step and checks or makes the steps from the top down. For owner 7 and
// volume set "A1" the steps are <QEL>/note/, <QEL>/note/7/ and <QEL>/note/7/A1/. dir is assigned
// just on success; on failure the caller's string keeps its value, though some upper directories
// may have been made.
ArcCS ArcDBP_UserDir(const ArcServer *srvr, ArcDBUserKind kind, long owner, bool make,
                     std::string &dir)
{
    try {
        std::string qel = qelanndir_QelDir();
        if (qel.empty())
            return ARCCS_FAILED;
        std::vector<std::string> steps;
        steps.push_back(qel + qelanndir_kind_names[kind] + "/");
        steps.push_back(steps.back() + std::to_string(owner) + "/");
        if (const char *set = ArcDBP_SetName(srvr)) {
            // The set name becomes a directory name, so a '/' or ".." in it would lead out of the
            // owner's directory.
            if (!ArcDBP_FilePiece(set))
                return ARCCS_FAILED;
            steps.push_back(steps.back() + set + "/");
        }
        // mkdir makes a single level, so a parent must come before its child. The QEL directory
        // itself is no step and must exist already.
        for (const std::string &step : steps) {
            if (make ? !qelanndir_Make(step) : !qelanndir_IsDir(step))
                return make ? ARCCS_FAILED : ARCCS_NOT_EXIST;
        }
        dir = steps.back();
        return ARCCS_OKAY;
    } catch (const std::bad_alloc &) {
        return ARCCS_MEMORY;
    }
}

std::vector<long> ArcDBP_UserOwners(ArcDBUserKind kind, const char *ids)
{
    std::vector<long> owners;
    if (ids != nullptr) {
        // The 0 adds the public owner to the ids that the text names.
        owners = ArcDBP_Candidates(ids, 0);
    } else {
        std::string qel = qelanndir_QelDir();
        if (qel.empty())
            return owners;
        std::string  base = qel + qelanndir_kind_names[kind] + "/";
        arcos_dir_t *d = ArcOS_DirOpen(base.c_str());
        if (d == nullptr)
            return owners;
        char name[kPieceMax + 1];
        for (;;) {
            if (ArcOS_DirRead(d, name, sizeof name) != 0) {
                // The entry's name did not fit the buffer. It cannot be a decimal id, so reading
                // goes on; another nonzero result ends the listing.
                if (errno == ENAMETOOLONG)
                    continue;
                break;
            }
            long owner = 0;
            if (qelanndir_OwnerName(name, &owner) && qelanndir_IsDir(base + name))
                owners.push_back(owner);
        }
        ArcOS_DirClose(d);
    }
    // std::unique drops equal neighbours, so the sort has to come first: 0, 12, 5, 12 becomes 0,
    // 5, 12.
    std::sort(owners.begin(), owners.end());
    owners.erase(std::unique(owners.begin(), owners.end()), owners.end());
    return owners;
}

// The public owner is accepted before the session is looked at, so 0 passes even without a server
// or security data; another owner is refused then.
bool ArcDBP_OwnerAllowed(const ArcServer *srvr, long owner)
{
    if (owner == 0)
        return true;
    if (srvr == nullptr || srvr->sec_id == nullptr)
        return false;
    const ArcSecId *sec = srvr->sec_id;
    if ((sec->admin & (ARC_ADMIN_SYSTEM | ARC_ADMIN_CATALOGUE)) != 0)
        return true;
    for (long id : ArcDBP_Candidates(sec->ids, sec->uid))
        if (id == owner)
            return true;
    return false;
}

ArcCS ArcDBP_UserIniRead(const std::string &path, ArcDBIni &ini)
{
    char  *buf = nullptr;
    size_t len = 0;
    int    rc = ArcPROFP_ReadFile(path.c_str(), &buf, &len);
    // A table that was never written is normal for an owner without notes or queries, so it reads
    // as empty text and not as a failure.
    if (rc == ENOENT) {
        ArcDBP_IniParse(ini, std::string());
        return ARCCS_OKAY;
    }
    if (rc != 0)
        return rc == ENOMEM ? ARCCS_MEMORY : ARCCS_FAILED;
    // Copying the text or parsing it may run out of memory. The exception is caught here so that
    // buf is freed and the caller gets a code.
    try {
        ArcDBP_IniParse(ini, std::string(buf, len));
    } catch (const std::bad_alloc &) {
        free(buf);
        return ARCCS_MEMORY;
    }
    free(buf);
    return ARCCS_OKAY;
}

ArcCS ArcDBP_UserIniPut(const std::string &path, const char *section, const char *key,
                        const char *value)
{
    return ArcPROF_WritePrivateProfileString(section, key, value, path.c_str()) == 0 ? ARCCS_OKAY
                                                                                     : ARCCS_FAILED;
}

std::string ArcDBP_IntText(long v)
{
    // The longest result, "-2147483648", takes 12 bytes with its terminator.
    char buf[24];
    snprintf(buf, sizeof buf, "%i", static_cast<int>(v));
    return buf;
}

// With format "tpz%05d.nt2" and *number 7, an existing tpz00007.nt2 leads to tpz00008.nt2 and
// leaves *number at 8. The caller owns the descriptor and must close it. The formatted name has to
// fit 31 characters, and dir must end in a slash.
int ArcDBP_UserNewFile(const std::string &dir, const char *format, long *number, std::string &name)
{
    for (long tries = 0; tries < kFileTries; ++tries, ++*number) {
        char buf[32];
        snprintf(buf, sizeof buf, format, static_cast<int>(*number));
        std::string path = dir + buf;
        // O_EXCL makes the test for an existing name and the creation one step, so two processes
        // cannot both get the same file.
        int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
        if (fd >= 0) {
            name = buf;
            return fd;
        }
        // Just a taken name is worth another number; a missing directory or a full disk would fail
        // again with the next one.
        if (errno != EEXIST)
            return -1;
    }
    // Tells the caller that the tries ran out because the names were taken.
    errno = EEXIST;
    return -1;
}

// write may take fewer bytes than asked, so the loop goes on from where it stopped. After false,
// part of the data may already be in the file. Zero bytes count as written.
bool ArcDBP_WriteAll(int fd, const unsigned char *p, size_t n)
{
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR)
            continue;
        // A result of 0 is a failure too; retrying it could loop without end.
        if (w <= 0)
            return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}
