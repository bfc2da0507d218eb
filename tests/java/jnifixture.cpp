/*
 * jnifixture.cpp - the fixture of the Java tests, made before the VM runs
 * and removed after it:
 *   jnifixture setup <dir> <cgi>
 *                             builds the bed archive in <dir>/arch from
 *                             its own copy <dir>/bed.ini of
 *                             tests/com/bed/bed.ini, which adds a folder
 *                             whose name, description and criteria have
 *                             letters beyond ASCII (in the archive's page
 *                             819); names it as server JNIBED in
 *                             the installation's instance configuration,
 *                             resets CLERK's password as the administrator
 *                             (so CLERK's next logon must change it), adds
 *                             a note to NORTH's R10001 statement of
 *                             2024-02-29 through client services (which
 *                             marks the document as one with notes), and
 *                             writes the web configuration <dir>/cfg with
 *                             its cache, template and log directories, an
 *                             empty <dir>/nocfg and the archive root in
 *                             <dir>/root, and puts a copy of the CGI
 *                             program <cgi> beside the configuration as
 *                             <dir>/cfg/qel3wcgi (where it reads it);
 *   jnifixture cleanup <dir>  removes the server's instance section;
 *   jnifixture with-notes <dir> <program> <args>...
 *                             runs the program while the installation's
 *                             notes directory ([PATHS] QEL of its QEL.INI,
 *                             one for the whole installation) is the
 *                             archive's, so that a process without a
 *                             profile of its own finds the archive's notes;
 *                             answers the program's exit status.
 */
#include "com/bed/bed.h"
#include "config/qelyb.h"
#include "cs/srv/srv_fixture.h"
#include "profile/qelprof.h"
#include "tools/qelmkarch.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

const char *const kServer = "JNIBED";

std::string InstanceConfig()
{
    sesst::ConfigDir();
    char cfg[4096];
    QelYb_GetCommandPath(QELYB_QELINI_CFG, cfg, sizeof cfg);
    return cfg;
}

int Fail(const std::string &why)
{
    fprintf(stderr, "jnifixture: %s\n", why.c_str());
    return 1;
}

bool Write(const std::string &path, const std::string &text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    return static_cast<bool>(out);
}

std::string Replaced(std::string text, const std::string &from, const std::string &to)
{
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

/* The bed's description with the fixture's additions; its report patterns
 * made absolute, as the copy lives elsewhere. */
bool WriteDescription(const std::string &path)
{
    std::ifstream in(bedt::Description(), std::ios::binary);
    std::string   text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (!in.good() && !in.eof())
        return false;
    const std::string folders = "[FOLDERS]\nLIST=BED,RETAIL\n";
    if (text.find(folders) == std::string::npos)
        return false;
    text = Replaced(text, "FILES=../../../examples/",
                    "FILES=" + std::string(QEL_SOURCE_DIR) + "/examples/");
    text = Replaced(text, folders, "[FOLDERS]\nLIST=BED,RETAIL,UMLAUT\n");
    /* Latin-1 bytes: u and a umlaut, sharp s. */
    text += "\n[FOLDER:UMLAUT]\n"
            "NAME=Kontoausz\xFCge Z\xFCrich\n"
            "DESCRIPTION=Ausz\xFCge f\xFCr Privatkunden, gro\xDF und klein\n"
            "GROUPS=RETAIL\n"
            "FIELDS=Datum=STMT_DATE;Kundennummer=CUST_NO;Filialk\xFCrzel=BRANCH;"
            "Schlu\xDFsaldo=BALANCE;W\xE4hrungsgebiet=REGION\n"
            "ENTRIES=CLERKS=0x81,-1\n";
    return Write(path, text);
}

/* The administrator's note on R10001's statement of 2024-02-29. */
bool AddNote(CsvServer *admin)
{
    CsvFolder *cf = nullptr;
    if (CsvOpenFolder(admin, bedt::kBedFolder, &cf).RC != CSV_RC_OKAY)
        return false;
    bool   added = false;
    CsvRtn rc = CsvSearchFolderWithSQL(admin, cf, "cust_no = 'R10001'", nullptr, nullptr, nullptr,
                                       nullptr, 0, nullptr, nullptr);
    for (CsvHit *hit = rc.RC == CSV_RC_OKAY ? CsvGetFirstHit(admin, cf) : nullptr;
         hit != nullptr && !added; hit = CsvGetNextHit(hit)) {
        const char *date = CsvGetHitValue(admin, cf, hit, 0);
        if (date == nullptr || strcmp(date, "29.02.2024") != 0)
            continue;
        CsvDoc *doc = nullptr;
        if (CsvOpenDoc(admin, cf, hit, &doc, 1, 0, nullptr, nullptr).RC != CSV_RC_OKAY)
            break;
        added =
            CsvAddNote(doc, 1, 1, 1, 0, 0, 'R', "Address confirmed at the branch counter.").RC ==
            CSV_RC_OKAY;
        CsvCloseDoc(doc);
    }
    CsvCloseFolder(admin, cf, 1);
    return added;
}

int Setup(const std::string &dir, const std::string &cgi)
{
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ec)
        return Fail("cannot clear " + dir);
    for (const char *sub : {"", "/cfg", "/nocfg", "/cache", "/templates", "/log"})
        if (mkdir((dir + sub).c_str(), 0700) != 0)
            return Fail("cannot make " + dir + sub);

    QelMkArchOptions opt;
    opt.description = dir + "/bed.ini";
    if (!WriteDescription(opt.description))
        return Fail("cannot write the description " + opt.description);
    opt.out_dir = dir + "/arch";
    std::string err;
    if (QelMkArch_Build(opt, &err) != 0)
        return Fail("the archive does not build: " + err);
    std::string root = QelMkArch_ArchiveDir(opt.out_dir);
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();

    std::string cfg = InstanceConfig();
    std::string section = std::string("@SRV@_") + kServer;
    if (ArcPROF_WritePrivateProfileString(section.c_str(), "PROTOCOL", "1", cfg.c_str()) != 0 ||
        ArcPROF_WritePrivateProfileString(section.c_str(), "DIRECTORY", root.c_str(),
                                          cfg.c_str()) != 0)
        return Fail("cannot name the archive in " + cfg);
    ArcDBP_SetUserProfile(QelMkArch_UserProfile(opt.out_dir).c_str());

    /* CLERK's password reset by the administrator. */
    CsvInitInfo info = sesst::InitInfo();
    if (CsvInit(&info) == 0)
        return Fail("client services do not start");
    CsvServer *admin = nullptr;
    CsvRtn     rc = CsvLogon(kServer, kServer, bedt::kAdmin.userid, bedt::kAdmin.passwd, 'L', 0,
                             root.c_str(), &admin);
    if (rc.RC != CSV_RC_OKAY)
        return Fail("no administrator logon: rc " + std::to_string(rc.RC));
    std::vector<ArcUser> users;
    ArcCS                arc = sesst::With(admin, &users, [](ArcServer *s) {
        return ArcCS_UserQuery(s, "'CLERK'", nullptr, 0, 0, srvt::CollectUser);
    });
    ArcPasswdRC          prc = ARC_PASSWD_OKAY;
    if (arc != ARCCS_OKAY || users.size() != 1 ||
        ArcCS_UserUpdate(&sesst::Rec(admin)->Server, &users[0], "Reset123", &prc) != ARCCS_OKAY)
        return Fail("cannot reset CLERK's password");
    if (!AddNote(admin))
        return Fail("cannot add the note on R10001's statement of 2024-02-29");
    CsvLogoff(admin, 0);
    CsvTerm();

    std::string ini = "[configuration]\n"
                      "CacheDir=" +
                      dir +
                      "/cache\n"
                      "TemplateDir=" +
                      dir +
                      "/templates\n"
                      "Codepage=819\n"
                      "[debug]\n"
                      "Log=1\n"
                      "LogDir=" +
                      dir +
                      "/log\n"
                      "[" +
                      section +
                      "]\n"
                      "PROTOCOL=1\n"
                      "DIRECTORY=" +
                      root + "\n";
    if (!Write(dir + "/cfg/qelwww.ini", ini) || !Write(dir + "/root", root + "\n"))
        return Fail("cannot write the configuration");
    if (!std::filesystem::copy_file(cgi, dir + "/cfg/qel3wcgi", ec))
        return Fail("cannot copy the CGI program " + cgi);
    return 0;
}

int WithNotes(const std::string &dir, char **argv)
{
    char config[4096];
    QelYb_GetConfigDir(config, sizeof config);
    std::string ini = config;
    if (ini.empty() || ini.back() != '/')
        ini += '/';
    ini += "QEL.INI";
    std::string notes = dir + "/arch/user";
    if (ArcPROF_WritePrivateProfileString("PATHS", "QEL", notes.c_str(), ini.c_str()) != 0)
        return Fail("cannot name the notes directory in " + ini);
    int   status = 0;
    pid_t pid = fork();
    if (pid == 0) {
        execv(argv[0], argv);
        fprintf(stderr, "jnifixture: cannot run %s: %s\n", argv[0], strerror(errno));
        _exit(127);
    }
    if (pid < 0)
        status = -1;
    else
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    /* The name goes again unless another run has named its own since. */
    char now[4096] = "";
    ArcPROF_GetPrivateProfileString("PATHS", "QEL", "", now, sizeof now, ini.c_str());
    if (notes == now)
        ArcPROF_WritePrivateProfileString("PATHS", "QEL", nullptr, ini.c_str());
    if (pid < 0)
        return Fail("cannot start " + std::string(argv[0]));
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

int Cleanup()
{
    std::string section = std::string("@SRV@_") + kServer;
    ArcPROF_WritePrivateProfileString(section.c_str(), nullptr, nullptr, InstanceConfig().c_str());
    return 0;
}

} // namespace

int main(int argc, char **argv)
{
    if (argc < 3)
        return Fail("usage: jnifixture setup <dir> <cgi> | cleanup <dir>");
    std::string what = argv[1];
    if (what == "setup" && argc == 4)
        return Setup(argv[2], argv[3]);
    if (what == "cleanup")
        return Cleanup();
    if (what == "with-notes" && argc >= 4)
        return WithNotes(argv[2], argv + 3);
    return Fail("unknown step " + what);
}
