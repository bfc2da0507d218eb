/*
 * bed.h - the client-services test bed on the real local archive: the
 * archive built from tests/com/bed/bed.ini by the sample-archive builder in
 * the test's own directory, its users, sessions through CsvLogon on the
 * local road (World, Session), and a fixed clock for
 * "today".
 *
 * What the bed holds (bed.ini explains each part): folder "Bed Statements"
 * of ten fields over groups "Retail Statements" (three segments) and
 * "Business Statements" (two): a date field with a week's default
 * interval, equal query orders, a decimal field with a default, a field
 * whose aliases both groups repeat, the application field, a numeric field
 * no group maps, a segment field and a group field; folder "Retail Only";
 * one public named query; user RCLERK restricted to NORTH statements, five
 * hits and no named queries.
 */
#ifndef QEL_TESTS_COM_BED_H
#define QEL_TESTS_COM_BED_H

#include <string>

#include <cstring>
#include <stdexcept>

#include "com/bed/bedinit.h"
#include "com/lg/sess/sess_fixture.h"
#include "com/lg/qelcsvi.h"
#include "date/qeldate.h"
#include "qelbuild.h"

namespace bedt
{

constexpr e2e::Login kAdmin = {"ADMIN", "Arch1ve!"};
constexpr e2e::Login kClerk = {"CLERK", "Ledger24"};
constexpr e2e::Login kRestricted = {"RCLERK", "Restr24"};

constexpr const char *kBedFolder = "Bed Statements";
constexpr const char *kRetailFolder = "Retail Only";

inline std::string Description()
{
    return std::string(QEL_SOURCE_DIR) + "/tests/com/bed/bed.ini";
}

/* Client services started with InitInfo and the bed archive built and named
 * in the installation's instance configuration (as csvt::World does for the
 * sample); CsvLogon reaches it on the local road. */
class World
{
  public:
    explicit World(const CsvInitInfo &info = InitInfo()) : sample_(-1, Description())
    {
        sesst::ConfigDir();
        CsvInitInfo copy = info;
        if (CsvInit(&copy) == 0)
            throw std::runtime_error("client services do not start");
        root_ = sample_.Root();
        if (!root_.empty() && root_.back() == '/')
            root_.pop_back();
        instance_ = "BED" + std::to_string(getpid());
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

    CsvRtn Logon(const e2e::Login &l, CsvServer **srv)
    {
        return CsvLogon(instance_.c_str(), instance_.c_str(), l.userid, l.passwd, 'L', 0,
                        root_.c_str(), srv);
    }

  private:
    e2e::Sample sample_;
    std::string root_, instance_, cfg_;
};

/* A session on the bed, logged off (its folder list emptied first) at the
 * end. */
struct Session {
    CsvServer                  *handle = nullptr;
    CommonServerInternalServer *pS = nullptr;

    Session(World &w, const e2e::Login &l)
    {
        CsvRtn rc = w.Logon(l, &handle);
        pS = CsServerRecord(handle);
        if (rc.RC != CSV_RC_OKAY || pS == nullptr)
            throw std::runtime_error(std::string("no logon for ") + l.userid);
    }
    ~Session()
    {
        CsvDestroyFoldersList(handle);
        CsvLogoff(handle, 0);
    }
    Session(const Session &) = delete;
    Session   &operator=(const Session &) = delete;
    CsvServer *srv() { return handle; }
};

} // namespace bedt

#endif /* QEL_TESTS_COM_BED_H */
