/*
 * qelresv.cpp - the owners of segment row reservations (sadb/qeldb.h).
 *
 * A reservation names its process by id and start time. The start time is
 * field 22 of /proc/<pid>/stat; where it cannot be read the owner's start
 * is 0 and only the process id is compared.
 */
#include "sadb/qeldb.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <signal.h>
#include <sys/types.h>
#include <unistd.h>

namespace
{

/* The start time of process pid, 0 when it cannot be read. */
unsigned long long qelresv_StartOf(long pid)
{
    char path[64];
    snprintf(path, sizeof path, "/proc/%ld/stat", pid);
    FILE *f = fopen(path, "re");
    if (f == nullptr)
        return 0;
    char   buf[1024];
    size_t n = fread(buf, 1, sizeof buf - 1, f);
    fclose(f);
    buf[n] = '\0';
    /* The command name is in parentheses and may hold blanks: the fields
     * are counted from its closing one (field 2). */
    const char *p = strrchr(buf, ')');
    if (p == nullptr)
        return 0;
    int field = 2;
    while (*p != '\0' && field < 22) {
        if (*p == ' ')
            ++field;
        ++p;
    }
    return field == 22 ? strtoull(p, nullptr, 10) : 0;
}

bool qelresv_SplitOwner(const std::string &owner, long &pid, unsigned long long &start)
{
    char *e = nullptr;
    errno = 0;
    pid = strtol(owner.c_str(), &e, 10);
    if (errno != 0 || e == owner.c_str() || *e != '.' || pid <= 0)
        return false;
    const char *s = e + 1;
    start = strtoull(s, &e, 10);
    return errno == 0 && e != s && *e == '\0';
}

} // namespace

std::string ArcDBP_ResvOwner(void)
{
    long pid = static_cast<long>(getpid());
    return std::to_string(pid) + "." + std::to_string(qelresv_StartOf(pid));
}

bool ArcDBP_ResvAlive(const std::string &owner)
{
    long               pid = 0;
    unsigned long long start = 0;
    if (!qelresv_SplitOwner(owner, pid, start))
        return false;
    if (pid == static_cast<long>(getpid()))
        return owner == ArcDBP_ResvOwner();
    if (kill(static_cast<pid_t>(pid), 0) != 0 && errno != EPERM)
        return false;
    unsigned long long now = qelresv_StartOf(pid);
    /* An unreadable start keeps the owner: a reservation is given back
     * only when its owner is surely gone. */
    return start == 0 || now == 0 || now == start;
}

std::vector<ArcDBResv> ArcDBP_ResvParse(const std::string &text)
{
    std::vector<ArcDBResv> out;
    size_t                 i = 0;
    while (i < text.size()) {
        size_t j = text.find(' ', i);
        if (j == std::string::npos)
            j = text.size();
        std::string item = text.substr(i, j - i);
        i = j + 1;
        size_t colon = item.find(':');
        if (colon == std::string::npos || colon == 0 || colon + 1 >= item.size())
            continue;
        char         *e = nullptr;
        const char   *r = item.c_str() + colon + 1;
        unsigned long rows = strtoul(r, &e, 10);
        if (e == r || *e != '\0' || *r == '-')
            continue;
        ArcDBResv v;
        v.owner = item.substr(0, colon);
        v.rows = rows;
        out.push_back(v);
    }
    return out;
}

std::string ArcDBP_ResvFormat(const std::vector<ArcDBResv> &items)
{
    std::string out;
    for (const ArcDBResv &v : items) {
        if (!out.empty())
            out += ' ';
        out += v.owner + ":" + std::to_string(v.rows);
    }
    return out;
}
