/*
 * qelobjhold.cpp - objects handed out but not yet named by a row
 * (sadb/qeldb.h).
 *
 * A load id handed out for an object is held by its process until a load
 * commits a row that names it: an open-file-description lock on one byte
 * of "qelobj.lck" in the table directory (the byte from the group and the
 * name), and a marker file "<agid>.<name>" in the directory "qelpend" of
 * the table directory. The lock dies with its process; the marker stays.
 * A marker whose byte nobody holds is thus an object whose add or load
 * ended without its row, or whose process died between the row's commit
 * and the marker's removal; the rows of the group tell the two apart.
 *
 * The lock descriptor is the process's own: a child of a fork opens its
 * own (locks of a description that parent and child share would be one
 * set).
 */
#include "sadb/qeldb.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr const char *kHoldFile = "qelobj.lck";
constexpr const char *kPendDir = "qelpend";

/* One lock descriptor per archive (by its lock file's path): a process may
 * serve several. The holds of this process by file, group and name. */
using QelHold = std::tuple<std::string, ArcAgid, std::string>;
std::mutex                 qelobjhold_mutex;
std::map<std::string, int> qelobjhold_fds;
pid_t                      qelobjhold_pid = 0;
std::set<QelHold>          qelobjhold_held;

bool qelobjhold_NameOk(const char *name)
{
    size_t n = name != nullptr ? strnlen(name, 12) : 0;
    if (n == 0 || n >= 12)
        return false;
    for (size_t i = 0; i < n; i++)
        if (!((name[i] >= '0' && name[i] <= '9') || (name[i] >= 'A' && name[i] <= 'Z') ||
              (name[i] >= 'a' && name[i] <= 'z')))
            return false;
    return true;
}

/* The byte of an object: the group in the high bits, the name's hash
 * below. Two objects that share a byte only keep each other. */
off_t qelobjhold_Byte(ArcAgid agid, const char *name)
{
    uint64_t h = 1469598103934665603ull;
    for (const char *p = name; *p != '\0'; ++p)
        h = (h ^ static_cast<unsigned char>(*p)) * 1099511628211ull;
    uint64_t g = static_cast<uint16_t>(agid);
    return static_cast<off_t>((g << 40) | (h & ((1ull << 40) - 1)));
}

std::string qelobjhold_Path(const char *leaf)
{
    const char *dir = ArcDBP_Dir(ARCDB_DIR_TABLE);
    return dir != nullptr ? std::string(dir) + leaf : std::string();
}

std::string qelobjhold_Marker(ArcAgid agid, const char *name)
{
    std::string d = qelobjhold_Path(kPendDir);
    return d.empty() ? d : d + "/" + std::to_string(agid) + "." + name;
}

int qelobjhold_Open(const std::string &p)
{
    if (p.empty())
        return -1;
    return open(p.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
}

/* The process's lock descriptor of lock file p (the mutex held). */
int qelobjhold_Fd(const std::string &p)
{
    if (qelobjhold_pid != getpid()) {
        /* inherited: the parent's descriptions and locks stay the parent's */
        for (auto &e : qelobjhold_fds)
            close(e.second);
        qelobjhold_fds.clear();
        qelobjhold_held.clear();
        qelobjhold_pid = getpid();
    }
    auto it = qelobjhold_fds.find(p);
    if (it != qelobjhold_fds.end())
        return it->second;
    int fd = qelobjhold_Open(p);
    if (fd >= 0)
        qelobjhold_fds[p] = fd;
    return fd;
}

int qelobjhold_Lock(int fd, short type, off_t at, int cmd)
{
    struct flock fl;
    memset(&fl, 0, sizeof fl);
    fl.l_type = type;
    fl.l_whence = SEEK_SET;
    fl.l_start = at;
    fl.l_len = 1;
    int rc;
    do {
        rc = fcntl(fd, cmd, &fl);
    } while (rc != 0 && errno == EINTR);
    if (rc == 0 && cmd == F_OFD_GETLK)
        return fl.l_type == F_UNLCK ? 0 : 1;
    return rc;
}

/* Ends this process's hold of the object; the marker too when asked. */
void qelobjhold_End(ArcAgid agid, const char *name, bool marker)
{
    if (!qelobjhold_NameOk(name))
        return;
    std::lock_guard<std::mutex> g(qelobjhold_mutex);
    const std::string           file = qelobjhold_Path(kHoldFile);
    auto                        it = qelobjhold_held.find(QelHold(file, agid, name));
    if (qelobjhold_pid != getpid() || it == qelobjhold_held.end())
        return;
    /* the marker first: a crash between the two leaves a marker whose
     * rows say it is settled */
    if (marker)
        (void)unlink(qelobjhold_Marker(agid, name).c_str());
    int fd = qelobjhold_Fd(file);
    if (fd >= 0)
        (void)qelobjhold_Lock(fd, F_UNLCK, qelobjhold_Byte(agid, name), F_OFD_SETLK);
    qelobjhold_held.erase(it);
}

} // namespace

ArcCS ArcDBP_ObjectHold(ArcAgid agid, const char *name)
{
    if (!qelobjhold_NameOk(name))
        return ARCCS_OKAY; /* a name of another form is not tracked */
    std::lock_guard<std::mutex> g(qelobjhold_mutex);
    const std::string           file = qelobjhold_Path(kHoldFile);
    int                         fd = qelobjhold_Fd(file);
    if (fd < 0 || qelobjhold_Lock(fd, F_WRLCK, qelobjhold_Byte(agid, name), F_OFD_SETLKW) != 0)
        return ARCCS_FAILED;
    std::string dir = qelobjhold_Path(kPendDir);
    std::string marker = qelobjhold_Marker(agid, name);
    const int   flags = O_WRONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW;
    int         m = open(marker.c_str(), flags, 0600);
    if (m < 0 && errno == ENOENT) {
        (void)mkdir(dir.c_str(), 0700);
        m = open(marker.c_str(), flags, 0600);
    }
    if (m < 0) {
        (void)qelobjhold_Lock(fd, F_UNLCK, qelobjhold_Byte(agid, name), F_OFD_SETLK);
        return ARCCS_FAILED;
    }
    close(m);
    qelobjhold_held.insert(QelHold(file, agid, name));
    return ARCCS_OKAY;
}

void ArcDBP_ObjectSettle(ArcAgid agid, const char *name)
{
    qelobjhold_End(agid, name, true);
}

void ArcDBP_ObjectRelease(ArcAgid agid, const char *name)
{
    qelobjhold_End(agid, name, false);
}

bool ArcDBP_ObjectHeld(ArcAgid agid, const char *name)
{
    int fd = qelobjhold_Open(qelobjhold_Path(kHoldFile));
    if (fd < 0)
        return true; /* unknown: kept */
    int r = qelobjhold_Lock(fd, F_WRLCK, qelobjhold_Byte(agid, name), F_OFD_GETLK);
    close(fd);
    return r != 0;
}

std::vector<std::string> ArcDBP_ObjectMarkers(ArcAgid agid)
{
    std::vector<std::string> out;
    std::string              dir = qelobjhold_Path(kPendDir);
    DIR                     *d = dir.empty() ? nullptr : opendir(dir.c_str());
    if (d == nullptr)
        return out;
    std::string prefix = std::to_string(agid) + ".";
    while (struct dirent *e = readdir(d)) {
        const char *n = e->d_name;
        if (strncmp(n, prefix.c_str(), prefix.size()) == 0 && qelobjhold_NameOk(n + prefix.size()))
            out.push_back(n + prefix.size());
    }
    closedir(d);
    return out;
}

void ArcDBP_ObjectForget(ArcAgid agid, const char *name)
{
    if (qelobjhold_NameOk(name))
        (void)unlink(qelobjhold_Marker(agid, name).c_str());
}
