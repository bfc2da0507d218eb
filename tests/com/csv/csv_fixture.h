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
#include "cs/qelcsag.h"
#include "cs/qelcsfree.h"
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
    /* The reports are found beside the description. */
    std::string reports = dir.file("reports");
    if (symlink((e2e::SampleDir() + "reports").c_str(), reports.c_str()) != 0)
        throw std::runtime_error("no link to the sample reports");
    return path;
}

/* A logged-on client-services session on the sample. */
struct Session {
    CommonServerInternalServer *pS;
    ArcCS                       logon = ARCCS_FAILED;

    Session(const Sample &sample, const Login &l)
        : pS(static_cast<CommonServerInternalServer *>(
              calloc(1, sizeof(CommonServerInternalServer))))
    {
        pS->UserServer.Reserved = pS;
        ArcServer *s = &pS->Server;
        if (ArcPRIVP_GetServerConnectionInfoFile(sample.Config().c_str(), "SAMPLE", 0,
                                                 &s->con_info) != ARCCS_OKAY)
            throw std::runtime_error("no connection settings for SAMPLE");
        strcpy(s->name, "SAMPLE");
        strcpy(s->instance_name, "SAMPLE");
        s->con_info.flags2 |= ARC_FLAGS2_NO_ID_SWITCH;
        s->clnt_flags = ARC_CLIENT_ORDINARY;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
        ArcDBP_SetUserProfile(sample.UserProfile().c_str());
        logon = ArcCS_ServerLogin(s, l.userid, l.passwd, nullptr);
        if (logon == ARCCS_OKAY) {
            pS->User = s->user;
            pS->LoggedOn = 1;
        }
        pS->pSavedSubs = static_cast<SAVED_SUB *>(calloc(CSV_NUM_MSG_SUBS, sizeof(SAVED_SUB)));
        qelcsv::FoldersSupported = 1;
    }
    ~Session()
    {
        CsvDestroyFoldersList(&pS->UserServer);
        CsFreeGroupsForUser(pS);
        if (pS->Server.sec_id != nullptr)
            (void)ArcCS_ServerLogoff(&pS->Server);
        free(pS->Server.con_info.u.local.yb_cfg);
        free(pS->Server.con_info.u.local.yb_name);
        free(pS->pSavedSubs);
        free(pS);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    CsvServer *srv() { return &pS->UserServer; }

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
