/*
 * e2e_sample.h - a freshly built sample archive in a private test directory
 * and local sessions on it, for the end-to-end tests of the main road.
 *
 * The archive is made by the sample-archive builder (tools/qelmkarch.h)
 * from examples/sample/sample.ini; a session is a zeroed ArcServer whose
 * connection settings come from the instance configuration the builder
 * wrote beside the archive, as client services fill one for a configured
 * server. Everything lies below the test's own directory.
 */
#ifndef QEL_TESTS_E2E_SAMPLE_H
#define QEL_TESTS_E2E_SAMPLE_H

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "cs/api/qelcsapi.h"
#include "cs/priv/qelpriv.h"
#include "date/qeldate.h"
#include "qelbuild.h"
#include "sadb/qelann.h"
#include "testdir.h"
#include "tools/qelmkarch.h"

namespace e2e
{

/* The sample's description and its report files. */
inline std::string SampleDir()
{
    return std::string(QEL_SOURCE_DIR) + "/examples/sample/";
}

/* The users of the sample and their passwords, as the description has them. */
struct Login {
    const char *userid, *passwd;
};
constexpr Login kAdmin = {"ADMIN", "Arch1ve!"};
constexpr Login kClerk = {"CLERK", "Ledger24"};
constexpr Login kNorthClerk = {"NCLERK", "North24"};

/* A YYYY-MM-DD text as a day number, the value of the statement dates. */
inline ArcDateType Day(const char *ymd)
{
    ArcDateType lo = 0, hi = 0;
    if (ArcDate_StringToDateWithNoShortCuts(ymd, "%Y-%m-%d", 'D', &lo, &hi) != 0)
        throw std::runtime_error(std::string("no date: ") + ymd);
    return lo;
}

inline std::string ReadFile(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

struct Sample {
    TestDir     dir;
    std::string out;

    /* generate >= 0: the generated mode with that many statements. */
    explicit Sample(long generate = -1, const std::string &description = "")
        : out(dir.path() + "/sample")
    {
        QelMkArchOptions opt;
        opt.description = description.empty() ? SampleDir() + "sample.ini" : description;
        opt.out_dir = out;
        opt.generate = generate;
        std::string err;
        if (QelMkArch_Build(opt, &err) != 0)
            throw std::runtime_error("the sample archive does not build: " + err);
    }
    std::string Config() const { return QelMkArch_ConfigFile(out); }
    std::string UserProfile() const { return QelMkArch_UserProfile(out); }
    std::string Root() const { return QelMkArch_ArchiveDir(out); }
};

/* One hit of a search: its customer number and statement date, and the
 * document record (kept until the Hits are destroyed). */
struct Hit {
    std::string cust_no;
    ArcDateType date;
    ArcDoc     *doc;
};

struct Hits {
    ArcApplGroup    *ag = nullptr;
    std::vector<Hit> list;
    ~Hits()
    {
        for (Hit &h : list)
            ArcCS_DocFree(ag, h.doc);
    }
    std::vector<std::string> Customers() const
    {
        std::vector<std::string> out;
        for (const Hit &h : list)
            out.push_back(h.cust_no);
        return out;
    }
    std::vector<ArcDateType> Dates() const
    {
        std::vector<ArcDateType> out;
        for (const Hit &h : list)
            out.push_back(h.date);
        return out;
    }
};

/* An opened folder, freed with it. */
struct FolderFree {
    void operator()(ArcFolder *f) const { ArcCS_FolderFree(f); }
};
using FolderPtr = std::unique_ptr<ArcFolder, FolderFree>;

/* The data of a document to store: handed out once, then the end. */
struct Supply {
    std::string data;
    bool        given = false;

    static int Func(void *pri, char **data, size_t *len)
    {
        Supply *s = static_cast<Supply *>(pri);
        *data = s->given ? nullptr : &s->data[0];
        *len = s->given ? 0 : s->data.size();
        s->given = true;
        return 0;
    }
};

/* A local session on the sample, logged off and freed at the end. */
struct Session {
    ArcServer *s;

    explicit Session(const Sample &sample)
        : s(static_cast<ArcServer *>(calloc(1, sizeof(ArcServer))))
    {
        if (ArcPRIVP_GetServerConnectionInfoFile(sample.Config().c_str(), "SAMPLE", 0,
                                                 &s->con_info) != ARCCS_OKAY)
            throw std::runtime_error("no connection settings for SAMPLE");
        strcpy(s->name, "SAMPLE");
        strcpy(s->instance_name, "SAMPLE");
        s->con_info.flags2 |= ARC_FLAGS2_NO_ID_SWITCH;
        s->clnt_flags = ARC_CLIENT_ORDINARY;
        s->os_clnt.os = ARC_OS_LINUX_INTEL;
        /* The notes and named queries of this archive, not the installation's. */
        ArcDBP_SetUserProfile(sample.UserProfile().c_str());
    }
    ~Session()
    {
        if (s->sec_id != nullptr)
            (void)ArcCS_ServerLogoff(s);
        free(s->con_info.u.local.yb_cfg);
        free(s->con_info.u.local.yb_name);
        free(s);
    }
    Session(const Session &) = delete;
    Session &operator=(const Session &) = delete;

    ArcCS Logon(const Login &l) { return ArcCS_ServerLogin(s, l.userid, l.passwd, nullptr); }

    /* Runs fn() with pri_cb set to cb for its length. */
    template <class Fn>
    ArcCS With(void *cb, Fn fn)
    {
        void *saved = s->pri_cb;
        s->pri_cb = cb;
        ArcCS rc = fn();
        s->pri_cb = saved;
        return rc;
    }

    /* The folders the session may open: id and name, in catalogue order. */
    std::vector<std::pair<ArcFid, std::string>> Folders(ArcCS *rc_out = nullptr)
    {
        std::vector<std::pair<ArcFid, std::string>> out;
        ArcCS                                       rc = With(&out, [&] {
            return ArcCS_FolderQuery(
                                                      s, nullptr, nullptr, nullptr, 0, nullptr, [](void *pri, ArcFolder *f) {
                    static_cast<std::vector<std::pair<ArcFid, std::string>> *>(pri)->push_back(
                                                              {f->fid, f->name});
                    return 1;
                });
        });
        if (rc_out != nullptr)
            *rc_out = rc;
        return out;
    }
    std::vector<std::string> FolderNames()
    {
        std::vector<std::string> out;
        for (auto &f : Folders())
            out.push_back(f.second);
        return out;
    }

    /* Logs on and opens the folder of that name: none when either fails. */
    FolderPtr LogonAndOpen(const Login &l, const std::string &name)
    {
        if (Logon(l) != ARCCS_OKAY)
            return nullptr;
        return FolderPtr(Open(name));
    }

    /* The group's storage set with its node sessions (the caller frees it
     * with ArcCS_StorageSetFree), or none. */
    ArcStorageSet *StorageSet(const ArcApplGroup *ag)
    {
        ArcStorageSet *sset = nullptr;
        if (With(s, [&] {
                return ArcCS_StorageSetGetInfo(s, ag->sid, nullptr, ArcPRIV_SSetGetInfoFunc, &sset);
            }) != ARCCS_OKAY)
            return nullptr;
        return sset;
    }

    /* The folder of that name, opened (freed with ArcCS_FolderFree), or none. */
    ArcFolder *Open(const std::string &name)
    {
        for (auto &f : Folders()) {
            if (f.second != name)
                continue;
            ArcFolder *folder = nullptr;
            if (ArcCS_FolderGetInfo(s, f.first, nullptr, nullptr, &folder) == ARCCS_OKAY)
                return folder;
            ArcCS_FolderFree(folder);
        }
        return nullptr;
    }

    /* The hits of a condition in the group (the statement groups' field 0 is
     * the date, field 1 the customer number). */
    ArcCS Search(ArcApplGroup *ag, const std::string &sql, Hits *hits)
    {
        hits->ag = ag;
        std::string text = sql;
        return With(hits, [&] {
            return ArcCS_DocQuery(
                s, ag, &text[0], nullptr, nullptr, nullptr, 0, 'N', 0, [](void *pri, ArcDoc *d) {
                    Hits *h = static_cast<Hits *>(pri);
                    h->list.push_back(
                        {d->flds[1].str != nullptr ? std::string(d->flds[1].str) : std::string(),
                         d->flds[0].i, d});
                    return 0;
                });
        });
    }

    /* The data of one document, whole, as stored. */
    ArcCS Retrieve(ArcApplGroup *ag, ArcDoc *doc, std::string *data)
    {
        ArcStorageSet *sset = StorageSet(ag);
        if (sset == nullptr)
            return ARCCS_FAILED;
        ArcAppl *appl = ag->appl_num > 0 ? &ag->appls[0] : nullptr;
        ArcCS    rc = With(data, [&] {
            return ArcCS_DocGet(
                   s, ag, appl, sset, doc, nullptr, appl != nullptr ? appl->doc_type : 'L',
                   ARC_COMP_NONE, 'N',
                   [](void *pri, char *buf, size_t len) {
                    static_cast<std::string *>(pri)->append(buf, len);
                    return 1;
                },
                   nullptr, 0);
        });
        ArcCS_StorageSetFree(sset);
        return rc;
    }
};

/* The group of that name among the folder's groups, or none. */
inline ArcApplGroup *GroupOf(ArcFolder *f, const char *name)
{
    for (int i = 0; f != nullptr && i < f->appl_grp_num; ++i)
        if (strcmp(f->appl_grps[i].name, name) == 0)
            return &f->appl_grps[i];
    return nullptr;
}

/* The statement of customer cust_no in a report file of the sample, as its
 * bytes stand there: from the page eject before its customer line up to the
 * next page eject or the file's end. */
inline std::string Statement(const std::string &report, const std::string &cust_no)
{
    std::string text = ReadFile(SampleDir() + "reports/" + report);
    size_t      at = text.find("CUSTOMER NO: " + cust_no);
    if (at == std::string::npos)
        return "";
    size_t begin = text.rfind("\n1", at);
    begin = begin == std::string::npos ? 0 : begin + 1;
    size_t end = text.find("\n1", at);
    end = end == std::string::npos ? text.size() : end + 1;
    return text.substr(begin, end - begin);
}

} // namespace e2e

#endif /* QEL_TESTS_E2E_SAMPLE_H */
