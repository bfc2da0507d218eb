/*
 * sess_fixture.h - client-services sessions over a freshly built sample
 * archive, on both roads.
 *
 * World: client services started (CsvInit) for code page 819, a sample
 * archive built by the sample-archive builder in the test's own directory,
 * and that archive named in the installation's instance configuration under
 * an instance name of this process (a local logon reaches only a configured
 * directory); the section is removed again at the end. The network road is
 * the test host (tools/qelsrvhost) serving the same archive on 127.0.0.1,
 * started on first use.
 */
#ifndef QEL_TESTS_COM_LG_SESS_FIXTURE_H
#define QEL_TESTS_COM_LG_SESS_FIXTURE_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>

#include "com/lg/qelcsvi.h"
#include "config/qelyb.h"
#include "e2e/e2e_sample.h"
#include "profile/qelprof.h"
#include "cs/srv/srv_fixture.h"

namespace sesst
{

enum Road { kLocal, kNet };

inline const char *RoadName(Road r)
{
    return r == kLocal ? "local" : "net";
}

inline CsvInitInfo InitInfo()
{
    CsvInitInfo info;
    memset(&info, 0, sizeof info);
    info.GuiType = 'C';
    info.SupportFolders = 1;
    info.Codepage = 819;
    strcpy(info.DefaultDateFormat, "%Y-%m-%d");
    strcpy(info.DefaultTimeFormat, "%H:%M:%S");
    strcpy(info.DefaultDateTimeFormat, "%Y-%m-%d %H:%M:%S");
    strcpy(info.TimezoneInfo, "UTC");
    return info;
}

/* The installation's configuration directory, made when missing. */
inline std::string ConfigDir()
{
    char dir[4096];
    QelYb_GetConfigDir(dir, sizeof dir);
    std::string path;
    std::string d = dir;
    for (size_t at = 1; at <= d.size(); ++at)
        if (at == d.size() || d[at] == '/')
            mkdir(d.substr(0, at).c_str(), 0700);
    return d;
}

class World
{
  public:
    explicit World(long generate = -1) : sample_(generate)
    {
        ConfigDir();
        CsvInitInfo info = InitInfo();
        inited_ = CsvInit(&info) != 0;
        root_ = sample_.Root();
        if (!root_.empty() && root_.back() == '/')
            root_.pop_back();
        instance_ = "SESS" + std::to_string(getpid());
        char cfg[4096];
        QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
        cfg_ = cfg;
        std::string section = "@SRV@_" + instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg_.c_str());
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root_.c_str(),
                                          cfg_.c_str());
        ArcDBP_SetUserProfile(sample_.UserProfile().c_str());
    }
    ~World()
    {
        CsvTerm();
        ArcDate_SetInfo(nullptr);
        std::string section = "@SRV@_" + instance_;
        ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, cfg_.c_str());
    }
    World(const World &) = delete;
    World &operator=(const World &) = delete;

    bool               inited() const { return inited_; }
    const std::string &instance() const { return instance_; }
    const std::string &root() const { return root_; }
    const e2e::Sample &sample() const { return sample_; }

    uint16_t Port()
    {
        if (!host_)
            host_.reset(new srvt::Host(sample_.Root(), {"--user-profile", sample_.UserProfile()}));
        return host_->port();
    }
    /* The host text of the network road. */
    std::string NetHost() { return "NETSRV:" + std::to_string(Port()); }

    CsvRtn Logon(Road road, const char *user, const char *pw, CsvServer **srv)
    {
        if (road == kLocal)
            return CsvLogon(instance_.c_str(), instance_.c_str(), user, pw, 'L', 0, root_.c_str(),
                            srv);
        std::string host = NetHost();
        return CsvLogon(host.c_str(), "127.0.0.1", user, pw, 'T', 0, nullptr, srv);
    }
    CsvRtn Logon(Road road, const e2e::Login &l, CsvServer **srv)
    {
        return Logon(road, l.userid, l.passwd, srv);
    }

  private:
    e2e::Sample                 sample_;
    bool                        inited_ = false;
    std::string                 root_, instance_, cfg_;
    std::unique_ptr<srvt::Host> host_;
};

inline CommonServerInternalServer *Rec(CsvServer *srv)
{
    return CsServerRecord(srv);
}

/* Runs fn() on the session's connection with pri_cb set to cb. */
template <class Fn>
ArcCS With(CsvServer *srv, void *cb, Fn fn)
{
    ArcServer *s = &Rec(srv)->Server;
    void      *saved = s->pri_cb;
    s->pri_cb = cb;
    ArcCS rc = fn(s);
    s->pri_cb = saved;
    return rc;
}

/* A copy of the session's connection, as a saved session restored in
 * another request would hold it: its own security id and system
 * parameters, no lists, no live connection. Freed with srvt::FreeSession. */
inline ArcServer *CopyConnection(CsvServer *srv)
{
    const ArcServer *s = &Rec(srv)->Server;
    ArcServer       *c = static_cast<ArcServer *>(calloc(1, sizeof(ArcServer)));
    *c = *s;
    c->pri_cb = nullptr;
    c->msg_hndlr = nullptr;
    c->iconv_startup_hndl = srvt::Startup(); /* outlives CsvTerm's */
    c->migr_srvr = nullptr;
    c->grp_list = nullptr;
    c->prt_list = nullptr;
    if (c->con_info.type == ARC_CONNECT_TYPE_LOCAL) {
        c->con_info.u.local.yb_cfg = strdup(s->con_info.u.local.yb_cfg);
        c->con_info.u.local.yb_name = nullptr;
    } else {
        c->con_info.u.net.dll_name = nullptr; /* it named the original's buffer */
        c->con_info.u.net.pri_clnt = nullptr;
        c->con_info.u.net.cancel_mutex = nullptr;
        c->con_info.u.net.init = 0;
    }
    if (s->sec_id != nullptr) {
        c->sec_id = static_cast<ArcSecId *>(malloc(sizeof(ArcSecId)));
        *c->sec_id = *s->sec_id;
        c->sec_id->ids = s->sec_id->ids != nullptr ? strdup(s->sec_id->ids) : nullptr;
    }
    if (s->system != nullptr) {
        c->system = static_cast<ArcSystem *>(malloc(sizeof(ArcSystem)));
        *c->system = *s->system;
    }
    return c;
}

/* The folders that a connection may open (0 when the server answers). */
inline ArcCS FolderCount(ArcServer *s, int *n)
{
    *n = 0;
    void *saved = s->pri_cb;
    s->pri_cb = n;
    ArcCS rc =
        ArcCS_FolderQuery(s, nullptr, nullptr, nullptr, 0, nullptr, [](void *pri, ArcFolder *) {
            ++*static_cast<int *>(pri);
            return 1;
        });
    s->pri_cb = saved;
    return rc;
}

/* The insert text of a result's first insert. */
inline std::string Insert0(const CsvRtn &r)
{
    if (r.Msg.pMsgData == nullptr || r.Msg.pMsgData[0].pData == nullptr ||
        r.Msg.pMsgData[0].Type != CSV_STRING)
        return "";
    return static_cast<const char *>(r.Msg.pMsgData[0].pData);
}

} // namespace sesst

#endif
