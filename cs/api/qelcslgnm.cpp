/*
 * qelcslgnm.cpp - the migration servers of a logon (cs/api/qelcslgn.h): each
 * entry of the text becomes a session of its own, logged on with the
 * primary's user id and password and kept in the primary's migr_srvr list
 * when that succeeds; the names of the others go into srvr_msg.
 */
#include "cs/api/qelcslgn.h"

#include "config/qelcfg.h"
#include "cs/api/qelcsp.h"
#include "cs/api/qelcsusrp.h"
#include "cs/priv/qelpriv.h"
#include "profile/qelprof.h"

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace
{

/* Fields of one entry, separated by single blanks (no trimming). */
std::vector<std::string> lgnm_Fields(const std::string &entry)
{
    std::vector<std::string> out;
    size_t                   start = 0;
    for (;;) {
        size_t blank = entry.find(' ', start);
        out.push_back(entry.substr(start, blank == std::string::npos ? blank : blank - start));
        if (blank == std::string::npos)
            return out;
        start = blank + 1;
    }
}

long lgnm_Number(const std::string &text)
{
    return strtol(text.c_str(), nullptr, 10);
}

/* The connection that an entry describes itself: host, type, then the port
 * (types 2 and 4) or the instance directory (type 1). */
void lgnm_Describe(ArcServer *primary, ArcServer *s, const std::vector<std::string> &f)
{
    ArcConnectInfo &ci = s->con_info;
    long            type = f.size() >= 3 ? lgnm_Number(f[2]) : 0;
    if (type == ARC_CONNECT_TYPE_TCPIP || type == ARC_CONNECT_TYPE_NETWORK) {
        ci.type = static_cast<ArcConnectType>(type);
        ArcCSP_Put(ci.u.net.hostname, f[1].c_str());
        uint16_t port = 0;
        if (primary->con_info.type == ci.type)
            port = primary->con_info.u.net.u.tcpip.port;
        if (f.size() >= 4) {
            long p = lgnm_Number(f[3]);
            port = p > 0 && p <= 0xFFFF ? static_cast<uint16_t>(p) : 0;
        }
        ci.u.net.u.tcpip.port = port;
    } else if (type == ARC_CONNECT_TYPE_LOCAL) {
        ci.type = ARC_CONNECT_TYPE_LOCAL;
        ArcConnectLocal &loc = ci.u.local;
        loc.yb_name = strdup("LOCAL");
        if (ArcCSP_IsLocal(primary))
            loc.local_msg_hndlr = primary->con_info.u.local.local_msg_hndlr;
        if (f.size() >= 4 && !f[3].empty()) {
            std::string section(strlen(s->instance_name) + 16, '\0');
            section.resize(
                static_cast<size_t>(ArcCFG_GetSectionName(s->instance_name, &section[0])));
            char *cfg = nullptr;
            if (ArcPROF_BufferWritePrivateProfileString(section.c_str(), "DIRECTORY", f[3].c_str(),
                                                        &cfg) == 0)
                loc.yb_cfg = cfg;
            else
                free(cfg);
        }
    }
    ci.flags1 = ArcCS_Flags1Get(primary) & 0x800C0000u;
    ci.flags2 = ArcCS_Flags2Get(primary) & 0x480u;
}

/* Adds a sentence to the primary's message when it fits whole. */
void lgnm_Say(ArcServer *primary, size_t *len, const std::string &sentence)
{
    if (*len + sentence.size() + 1 > sizeof primary->srvr_msg)
        return;
    memcpy(primary->srvr_msg + *len, sentence.c_str(), sentence.size() + 1);
    *len += sentence.size();
}

void lgnm_FreeNode(ArcMigrServer *m)
{
    if (ArcCSP_IsLocal(&m->srvr)) {
        free(m->srvr.con_info.u.local.yb_cfg);
        free(m->srvr.con_info.u.local.yb_name);
    }
    free(m);
}

} // namespace

ArcCS ArcCSP_ParseMigrServers(ArcServer *srvr, const char *userid, const char *passwd,
                              const char *migr_srvrs)
{
    if (srvr == nullptr || migr_srvrs == nullptr)
        return ARCCS_FAILED;
    /* A local primary's text is its own configuration; a network primary's
     * came with the server's answer, whose hosts and directories are not
     * used (cs/api/qelcslgn.h). */
    const bool  described_ok = ArcCSP_IsLocal(srvr);
    ArcCS       status = ARCCS_OKAY;
    bool        any_failed = false;
    size_t      msg_len = 0;
    std::string text(migr_srvrs);
    size_t      start = 0;
    while (start <= text.size()) {
        size_t      comma = text.find(',', start);
        std::string entry =
            text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        start = comma == std::string::npos ? text.size() + 1 : comma + 1;
        std::vector<std::string> f = lgnm_Fields(entry);
        if (f[0].empty())
            continue; /* no name: nothing to log on to */

        status = ARCCS_OKAY;
        ArcMigrServer *m = static_cast<ArcMigrServer *>(calloc(1, sizeof(ArcMigrServer)));
        if (m == nullptr) {
            status = ARCCS_MEMORY;
        } else {
            ArcServer *s = &m->srvr;
            ArcCSP_Put(s->name, f[0].c_str());
            ArcCSP_Put(s->instance_name, f[0].c_str());
            s->clnt_flags = srvr->clnt_flags;
            s->os_clnt = srvr->os_clnt;
            s->msg_hndlr = srvr->msg_hndlr;
            s->pri_cb = srvr->pri_cb;
            s->msg_func = srvr->msg_func;
            s->pri_msg_cb = srvr->pri_msg_cb;
            s->iconv_startup_hndl = srvr->iconv_startup_hndl;
            bool described = described_ok && f.size() >= 2;
            if (described)
                lgnm_Describe(srvr, s, f);
            else
                status = static_cast<ArcCS>(
                    ArcPRIV_GetServerConnectionInfo(f[0].c_str(), 0, &s->con_info));
            bool unified = described && f.size() >= 5 && lgnm_Number(f[4]) != 0;
            bool mainframe = described && f.size() >= 6 && lgnm_Number(f[5]) != 0;
            if (unified)
                status = ArcCS_ServerUnifiedLogin(s, &s->user);
            m->ybTarvosv2 = mainframe ? 1 : 0;
            if (mainframe)
                ArcCS_Flags1Set(s, ARC_FLAGS1_DISCONNECT);
            /* The migration server's own migration servers are not
             * followed: two configurations that name each other would
             * otherwise log on without end. */
            if (unified ? status != ARCCS_OKAY : status == ARCCS_OKAY)
                status = ArcCSP_ServerLogin(s, userid, passwd, &s->user, nullptr);
            if (status == ARCCS_PASSWD_CHNG)
                m->upd_passwd = 1;
        }
        if (status == ARCCS_OKAY || status == ARCCS_PASSWD_CHNG) {
            ArcMigrServer **tail = &srvr->migr_srvr;
            while (*tail != nullptr)
                tail = &(*tail)->next;
            *tail = m;
            continue;
        }
        if (!any_failed) {
            any_failed = true;
            msg_len = 0;
            srvr->srvr_msg[0] = '\0';
            lgnm_Say(srvr, &msg_len, "Login succeeded, however additional server logons failed");
        }
        lgnm_Say(srvr, &msg_len, ".  Unable to logon to >" + f[0] + "<");
        if (m != nullptr)
            lgnm_FreeNode(m);
    }
    return status;
}
