/*
 * csv_fixture.h - client-services sessions and open-document records over a
 * freshly built sample archive, for the tests of the folder list, the
 * groups, the permissions and the logical views.
 *
 * A session is a session record (CommonServerInternalServer) whose
 * connection is a local logon to the sample through the client/server API,
 * as a client-services logon leaves it: the user, the saved-insert slots and
 * the logged-on mark. A document is the private document record with the
 * application group, application and user view of a real application of the
 * archive, as opening one of its documents leaves them.
 */
#ifndef QEL_TESTS_COM_CSV_FIXTURE_H
#define QEL_TESTS_COM_CSV_FIXTURE_H

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "com/lg/qelcsv.h"
#include "com/lg/qelcsvi.h"
#include "cs/api/qelcsag.h"
#include "cs/rec/qelcsfree.h"
#include "com/lg/sess/sess_fixture.h"
#include "e2e/e2e_sample.h"

namespace csvt
{

using e2e::kAdmin;
using e2e::kClerk;
using e2e::kNorthClerk;
using e2e::Login;
using e2e::Sample;

/* The sample's description with extra folders of the RETAIL group (name,
 * entries), written into the test's directory. */
inline std::string DescriptionWithFolders(const TestDir &dir, const std::vector<std::string> &names)
{
    std::string text = e2e::ReadFile(e2e::SampleDir() + "sample.ini");
    std::string list = "LIST=ALLSTMT,RETAIL,SYSLOG";
    size_t      at = text.find(list);
    if (at == std::string::npos)
        throw std::runtime_error("the sample's folder list moved");
    std::string extra, sections;
    for (size_t i = 0; i < names.size(); i++) {
        std::string id = "XF" + std::to_string(i);
        extra += "," + id;
        sections += "\n[FOLDER:" + id + "]\nNAME=" + names[i] +
                    "\nDESCRIPTION=Extra folder\nGROUPS=RETAIL\n"
                    "FIELDS=Statement Date=STMT_DATE;Customer Number=CUST_NO\n"
                    "ENTRIES=CLERKS=0x1,-1\n";
    }
    text.insert(at + list.size(), extra);
    size_t folders = text.find("[FOLDER:ALLSTMT]");
    text.insert(folders, sections.substr(1) + "\n");
    std::string path = dir.file("sample.ini");
    FILE       *f = fopen(path.c_str(), "w");
    fwrite(text.data(), 1, text.size(), f);
    fclose(f);
    /* The reports and AFP files are found beside the description. */
    for (const char *sub : {"reports", "afp"})
        if (symlink((e2e::SampleDir() + sub).c_str(), dir.file(sub).c_str()) != 0)
            throw std::runtime_error(std::string("no link to the sample's ") + sub);
    return path;
}

/* Client services started for code page 819 with folders supported, and
 * the sample named in the installation's instance configuration under an
 * instance name of this process (a local logon reaches only a configured
 * directory); the section is removed again at the end. */
class World
{
  public:
    explicit World(const std::string &description = "") : sample_(-1, description)
    {
        sesst::ConfigDir();
        CsvInitInfo info = sesst::InitInfo();
        if (CsvInit(&info) == 0)
            throw std::runtime_error("client services do not start");
        root_ = sample_.Root();
        if (!root_.empty() && root_.back() == '/')
            root_.pop_back();
        instance_ = "CSV" + std::to_string(getpid());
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

    CsvRtn Logon(const Login &l, CsvServer **srv)
    {
        return CsvLogon(instance_.c_str(), instance_.c_str(), l.userid, l.passwd, 'L', 0,
                        root_.c_str(), srv);
    }

    const std::string &root() const { return root_; }

  private:
    Sample      sample_;
    std::string root_, instance_, cfg_;
};

/* A session of client services on the sample, logged on with CsvLogon and
 * logged off (its folder list emptied first) at the end. */
struct Session {
    CsvServer                  *handle = nullptr;
    CommonServerInternalServer *pS = nullptr;
    CsvRtn                      logon{};

    Session(World &w, const Login &l)
    {
        logon = w.Logon(l, &handle);
        pS = CsServerRecord(handle);
        if (logon.RC != CSV_RC_OKAY || pS == nullptr)
            throw std::runtime_error(std::string("no logon for ") + l.userid);
    }
    ~Session()
    {
        CsvDestroyFoldersList(handle);
        CsvLogoff(handle, 0);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    CsvServer *srv() { return handle; }

    /* Ends the connection underneath while the session still counts as
     * logged on: any request made afterwards fails, so a call that answers
     * success made none. */
    void CutConnection() { (void)ArcCS_ServerLogoff(&pS->Server); }

    std::vector<std::string> FolderNames() const
    {
        std::vector<std::string> out;
        for (CommonServerInternalFolder *f = pS->pFolderFirst; f != nullptr; f = f->pNext)
            out.push_back(f->Name);
        return out;
    }

    /* The folder of that name opened through the API (ArcCS_FolderFree), or
     * none. */
    ArcFolder *OpenFolder(const std::string &name)
    {
        ArcFolder                                  *found = nullptr;
        std::vector<std::pair<ArcFid, std::string>> list;
        void                                       *saved = pS->Server.pri_cb;
        pS->Server.pri_cb = &list;
        ArcCS rc = ArcCS_FolderQuery(
            &pS->Server, pS->Server.sec_id->ids, nullptr, nullptr, 0, nullptr,
            [](void *pri, ArcFolder *f) {
                static_cast<std::vector<std::pair<ArcFid, std::string>> *>(pri)->push_back(
                    {f->fid, f->name});
                return 1;
            });
        pS->Server.pri_cb = saved;
        for (auto &f : list)
            if (rc == ARCCS_OKAY && f.second == name &&
                ArcCS_FolderGetInfo(&pS->Server, f.first, nullptr, pS->Server.sec_id->ids,
                                    &found) == ARCCS_OKAY)
                return found;
        return nullptr;
    }
};

struct FolderFree {
    void operator()(ArcFolder *f) const { ArcCS_FolderFree(f); }
};
using FolderPtr = std::unique_ptr<ArcFolder, FolderFree>;

/* An open-document record of application `appl` of group `group` of an
 * opened folder, with the session's user view of it as opening leaves it:
 * the user's view text of the application, or a new empty one (NewBuffer). */
struct Doc {
    CommonServerInternalDoc      d{};
    CommonServerInternalUserView uv{};

    Doc(Session &s, ArcApplGroup *group, ArcAppl *appl, CsvNum NumLDFields = 0)
    {
        d.UserDoc.Reserved = &d;
        d.UserDoc.NumLDFields = NumLDFields;
        d.pApplGroup = group;
        d.pAppl = appl;
        d.pServer = s.pS;
        d.pUserView = &uv;
        uv.pAppl = appl;
        uv.agid = group->agid;
        uv.aid = appl->aid;
        /* Without an entry of the user's own (id 0 is the application's
         * entry for everybody) the user has no view text yet. */
        if (appl->id_info.view == nullptr || appl->id_info.id != s.pS->User.uid) {
            free(appl->id_info.view);
            appl->id_info.view = static_cast<char *>(calloc(1, 1));
            uv.NewBuffer = 1;
        }
        uv.pIdInfoView = appl->id_info.view;
    }
    CsvDoc *doc() { return &d.UserDoc; }
};

/* The group of that name in an opened folder, and an application of it. */
inline ArcApplGroup *GroupOf(ArcFolder *f, const char *name)
{
    return e2e::GroupOf(f, name);
}
inline ArcAppl *ApplOf(ArcApplGroup *g, const char *name)
{
    for (int i = 0; g != nullptr && i < g->appl_num; i++)
        if (strcmp(g->appls[i].name, name) == 0)
            return &g->appls[i];
    return nullptr;
}

} // namespace csvt

#endif /* QEL_TESTS_COM_CSV_FIXTURE_H */
