/*
 * usr_local.h - a real local archive in a private test directory and a
 * local session (connection type 1) on it, for the local road of the logon,
 * user and catalogue operations.
 *
 * The archive is made through the local server's own calls: the system
 * table names its code page, then the system parameters, users, groups and
 * memberships are stored with the ArcDB_* calls. Passwords are stored as the
 * system stores them, as their crypt hash.
 *
 * The session holds the system-log facility (flags1 0x200): the system log
 * is not started per call, and the rows that the operations write are
 * caught by the message hook (cs/rec/qelcsmsg.h) into Rows().
 */
#ifndef QEL_TESTS_CS_USR_LOCAL_H
#define QEL_TESTS_CS_USR_LOCAL_H

#include <cstdarg>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "cs/api/qelcsapi.h"
#include "cs/rec/qelcsmsg.h"
#include "cs/api/qelcsp.h"
#include "inc/qelarcdb.h"
#include "os/qelos.h"
#include "testdir.h"

/* One system-log row: its row number and its text inserts. */
struct LogRow {
    int                      row;
    std::vector<std::string> texts;
};

inline std::vector<LogRow> &LoggedRows()
{
    static std::vector<LogRow> rows;
    return rows;
}

inline ArcCS RecordRow(ArcServer *, int msg, int type, va_list va)
{
    LogRow r{msg, {}};
    for (int t = type; t != 'V';) {
        switch (t) {
        case 'S': {
            const char *s = va_arg(va, const char *);
            r.texts.push_back(s != nullptr ? s : "");
            break;
        }
        case 'B':
            (void)va_arg(va, int64_t);
            break;
        case 'D':
            (void)va_arg(va, double);
            break;
        default:
            (void)va_arg(va, int);
            break;
        }
        t = va_arg(va, int);
    }
    /* The last text is the caller's source file. */
    if (!r.texts.empty())
        r.texts.pop_back();
    LoggedRows().push_back(r);
    return ARCCS_OKAY;
}

/* The row numbers written since the last call. */
inline std::vector<int> TakeRows()
{
    std::vector<int> out;
    for (const LogRow &r : LoggedRows())
        out.push_back(r.row);
    LoggedRows().clear();
    return out;
}

struct LocalUser {
    ArcId       uid;
    const char *userid;
    const char *passwd; /* plain; null for an empty stored hash */
    ArcUsrAdmin admin;
    ArcDateType last_pw_chng;
};

struct LocalArc {
    TestDir     dir;
    std::string root;
    ArcServer  *s;

    explicit LocalArc(uint32_t flags1 = 0, uint32_t flags2 = 0)
        : root(dir.path() + "/arch/"), s(static_cast<ArcServer *>(calloc(1, sizeof(ArcServer))))
    {
        mkdir(root.c_str(), 0700);
        mkdir((root + "table").c_str(), 0700);
        dir.write("arch/table/system.tbl", "[SYSTEM]\nCODEPAGE=819\n");
        s->con_info.type = ARC_CONNECT_TYPE_LOCAL;
        std::string cfg = "[@SRV@_ARCHIVE]\nDIRECTORY=" + root + "\n";
        s->con_info.u.local.yb_cfg = strdup(cfg.c_str());
        s->con_info.flags1 = ARC_FLAGS1_MSGS_HELD | flags1;
        s->con_info.flags2 = flags2;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
        s->os_srvr.os = ARC_OS_LINUX_INTEL;
        s->os_srvr.cp = 819;
        /* The frame registers the system log's hook on its first call;
         * this one replaces it for the test. */
        ArcCSP_RegisterUpcalls();
        ArcCS_MsgSetHandler(RecordRow);
        LoggedRows().clear();
    }
    ~LocalArc()
    {
        if (s->sec_id != nullptr)
            (void)ArcCS_ServerLogoff(s);
        if (s->sec_id != nullptr)
            free(s->sec_id->ids);
        free(s->sec_id);
        ArcCS_SystemFree(s->system);
        ArcCS_GroupListFree(s->grp_list);
        ArcCS_PrinterListFree(s->prt_list);
        free(s->con_info.u.local.yb_cfg);
        free(s);
    }
    LocalArc(const LocalArc &) = delete;
    LocalArc &operator=(const LocalArc &) = delete;

    /* Runs fn between the local store's start and end, as one step. */
    template <class Fn>
    ArcCS Db(Fn fn)
    {
        ArcCS rc = ArcDB_Startup(s);
        if (rc == ARCCS_OKAY) {
            rc = ArcDB_Init(s);
            if (rc == ARCCS_OKAY)
                rc = fn(s);
            rc = ArcDB_Term(s, rc);
        }
        (void)ArcDB_Shutdown(s);
        return rc;
    }

    ArcCS System(int32_t passwd_exp, uint16_t min_len = 0, ArcSystemMask sys_mask = 0)
    {
        ArcSystem sys = {};
        sys.passwd_exp = passwd_exp;
        sys.passwd_min_len = min_len;
        sys.syslog_mask = 0x1;
        sys.exitlog_mask = 0;
        sys.sys_mask = sys_mask;
        return Db([&](ArcServer *t) { return ArcDB_SystemUpdate(t, &sys); });
    }

    ArcCS AddUser(const LocalUser &u)
    {
        ArcUser rec = {};
        rec.uid = u.uid;
        strcpy(rec.userid, u.userid);
        if (u.passwd != nullptr)
            ArcOS_crypt(u.passwd, "ab", rec.passwd);
        rec.admin = u.admin;
        rec.last_pw_chng = u.last_pw_chng;
        return Db([&](ArcServer *t) { return ArcDB_UserAdd(t, &rec); });
    }

    ArcCS AddGroup(ArcId gid, ArcId owner, const char *name)
    {
        ArcGroup g = {};
        g.gid = gid;
        g.id = owner;
        strcpy(g.name, name);
        return Db([&](ArcServer *t) { return ArcDB_GroupAdd(t, &g); });
    }

    ArcCS AddMember(ArcId gid, ArcId uid, const char *userid)
    {
        ArcGroup g = {};
        g.gid = gid;
        ArcUser u = {};
        u.uid = uid;
        strcpy(u.userid, userid);
        return Db([&](ArcServer *t) { return ArcDB_UserAddToGroup(t, &u, &g); });
    }

    /* The stored record of uid (through the store, not the API). */
    ArcCS Stored(ArcId uid, ArcUser *out)
    {
        std::string uids = std::to_string(uid);
        memset(out, 0, sizeof *out);
        return Db([&](ArcServer *t) {
            return ArcDB_UserQuery(t, &uids[0], nullptr, ARCDB_USRQ_UPD, out);
        });
    }

    ArcCS Logon(const char *userid, const char *passwd)
    {
        ArcUser user;
        return ArcCS_ServerLogin(s, userid, passwd, &user);
    }
};

#endif
